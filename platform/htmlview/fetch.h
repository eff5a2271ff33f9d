// Getting pages and pictures for the view: addresses resolved against a page's address, files
// of the device, web addresses through the platform's HTTP client on a worker thread of the
// view, and page bytes decoded by the character set they name.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/api/types.h"

namespace platform::htmlview {

enum class Scheme { None, Http, Https, File, Other };

// The scheme an address starts with ("HTTP://" too); None for a relative address.
Scheme scheme_of(std::string_view address);

// `address` read from `base` (a page's address): absolute addresses as they stand, "//host",
// "/path", "#part" and relative paths against the base ("\" separates file paths as "/" does).
std::string resolve_address(std::string_view base, std::string_view address);

// The phone path a "file://" address names ("file://\Windows\a.htm", "file:///Windows/a.htm").
std::u16string file_path_of(std::string_view address);

// The bytes of a page as UTF-8: a byte-order mark, else the charset the reply names
// (`content_type`), else the one the page's <meta> names, else UTF-8 when the bytes are
// UTF-8, else the device's code page.
std::string page_text(std::string_view bytes, std::string_view content_type);

struct Fetched {
  bool ok = false;  // a 2xx reply (after redirects)
  std::string content_type;
  std::string body;
};

// One GET through the platform's HTTP client (its redirect default), body at most `max_bytes`.
Fetched http_get(const std::string& address, std::size_t max_bytes);

// The worker thread: runs fetches in order and announces each result with a message to a
// window (PostMessage, wParam 0); take() hands the results over.
class Fetcher {
 public:
  struct Job {
    std::uint64_t generation = 0;
    DWORD cookie = 0;  // 0: the page itself
    std::string address;
  };
  struct Result {
    Job job;
    Fetched fetched;
  };

  Fetcher(HWND window, UINT message);
  ~Fetcher();  // waits for the fetch under way
  void add(Job job);
  std::optional<Result> take();

 private:
  void run();

  HWND window_;
  UINT message_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  std::deque<Result> results_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace platform::htmlview
