// One HTTP exchange on libcurl, driven by whichever thread asks for its next part: the caller
// pulls the response head and then the body, and curl reads from the socket only while
// someone waits for bytes. cancel() may come from any thread: it wakes the driving thread,
// whose call then fails with ERROR_INTERNET_OPERATION_CANCELLED.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/types.h"
#include "platform/base/result.h"

namespace platform::net {

struct TransferSetup {
  std::string url;  // scheme://host:port/path?query
  std::string method = "GET";
  bool http10 = false;
  std::vector<std::string> headers;  // "Name: value", sent in this order, as written
  bool send_body = false;
  std::string body;
  bool follow_redirects = true;
  std::string proxy;  // empty: direct, else "http://host:port"
  std::string user, password;  // server log-on, given once the server asks for it
  std::string agent;  // User-Agent, empty: none
  std::string trusted_pem;  // certificates trusted besides the system's bundle
  DWORD connect_timeout_ms = 60000;
  DWORD send_timeout_ms = 60000;
  DWORD receive_timeout_ms = 60000;
  DWORD data_receive_timeout_ms = 60000;
};

// Notifications for the status callback: (status, value), e.g. bytes received.
using StatusSink = std::function<void(DWORD status, DWORD value)>;

enum class ReadMode {
  Fill,    // until the buffer is full or the body ends
  Some,    // at least one byte unless the body ends
  NoWait,  // only what is buffered
};

class Transfer {
 public:
  static Result<std::shared_ptr<Transfer>> start(const TransferSetup& setup);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Any thread: makes the driving call return ERROR_INTERNET_OPERATION_CANCELLED.
  void cancel();

  // Sends the request and waits for the final response head (after the redirects and the
  // log-on answer that curl follows itself).
  DWORD await_head(const StatusSink& sink);
  // Status line first, then the header lines, each as received without its line end.
  const std::vector<std::string>& head() const { return head_; }

  // Copies body bytes into `out`; `got` is what was copied. 0 with got == 0 is the end.
  DWORD read(char* out, std::size_t size, ReadMode mode, std::size_t& got, const StatusSink& sink);
  // Bytes that can be read without waiting (waits for some unless `wait` is false).
  DWORD available(bool wait, std::size_t& count, const StatusSink& sink);
  // A read would not wait: bytes are buffered or the body has ended.
  bool ready() const;

 private:
  Transfer();
  using Clock = std::chrono::steady_clock;

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static int on_progress(void* self, long long dltotal, long long dlnow, long long ultotal, long long ulnow);
  static int on_connected(void* self, char* remote_ip, char* local_ip, int remote_port, int local_port);

  void end_of_head_block();
  // Runs curl until `satisfied` holds, the exchange ends, the caller's time-out passes or the
  // transfer is cancelled.
  DWORD drive(const std::function<bool()>& satisfied, const StatusSink& sink);
  void collect_results();
  void flush_status(const StatusSink& sink);
  std::optional<DWORD> idle_limit() const;
  DWORD finished_error() const;  // the error of a finished exchange, 0 when the body is whole
  std::size_t buffered() const { return buffered_; }
  void resume_if_drained();
  // Copies up to `size` buffered bytes out; the number copied.
  std::size_t take_buffered(char* out, std::size_t size);

  void* easy_ = nullptr;   // CURL*
  void* multi_ = nullptr;  // CURLM*
  void* header_list_ = nullptr;  // curl_slist*
  TransferSetup setup_;
  std::atomic<bool> cancelled_{false};

  // Touched only by the driving thread.
  bool connected_ = false;
  bool upload_done_ = false;
  bool head_done_ = false;
  bool done_ = false;
  int result_ = 0;  // CURLcode once done
  long verify_result_ = 0;
  long redirects_expected_ = 0;
  bool auth_answer_expected_ = false;
  long long uploaded_ = 0;
  std::vector<std::string> block_;  // the head being received
  std::vector<std::string> head_;
  // Received body bytes not yet read: [buffer_start_, buffer_start_ + buffered_) of one buffer
  // of a fixed size, made on first use and reused. A piece that does not fit pauses curl, so a
  // caller that reads slowly never makes it grow.
  std::unique_ptr<char[]> buffer_;
  std::size_t buffer_size_ = 0;
  std::size_t buffer_start_ = 0;
  std::size_t buffered_ = 0;
  // While a read waits: where its bytes go, so that curl's callback copies straight there.
  char* direct_out_ = nullptr;
  std::size_t direct_room_ = 0;
  std::size_t direct_got_ = 0;
  bool paused_ = false;
  std::size_t received_since_flush_ = 0;
  DWORD sticky_error_ = 0;
  Clock::time_point last_activity_;
};

// The platform's error for a curl result (`verify` is the certificate check's result).
DWORD map_curl_error(int curl_code, long verify);

}  // namespace platform::net
