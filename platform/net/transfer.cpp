#include "platform/net/transfer.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/api/http.h"
#include "platform/base/text.h"
#include "platform/net/net_text.h"

namespace platform::net {

namespace {

constexpr long kMaxRedirects = 10;
constexpr std::size_t kBufferSize = 1 << 20;  // at least CURL_MAX_WRITE_SIZE

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURL* easy(void* p) { return static_cast<CURL*>(p); }
CURLM* multi(void* p) { return static_cast<CURLM*>(p); }

bool header_is(std::string_view line, std::string_view name) {
  auto colon = line.find(':');
  return colon != std::string_view::npos && equal_nocase_utf8(trim_blanks(line.substr(0, colon)), name);
}

bool has_header(const std::vector<std::string>& lines, std::string_view name) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return header_is(l, name); });
}

std::string header_value(const std::vector<std::string>& lines, std::string_view name) {
  for (const auto& l : lines)
    if (header_is(l, name)) return std::string(trim_blanks(std::string_view(l).substr(l.find(':') + 1)));
  return {};
}

long status_of(const std::string& status_line) {
  auto sp = status_line.find(' ');
  if (sp == std::string::npos) return 0;
  return std::strtol(status_line.c_str() + sp + 1, nullptr, 10);
}

// Adds the device's trusted certificates to the store curl verifies against (the system's
// bundle is already in it).
CURLcode add_trusted(CURL*, void* ssl_ctx, void* pem_text) {
  const auto* pem = static_cast<const std::string*>(pem_text);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
  if (!bio) return CURLE_OUT_OF_MEMORY;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);  // a certificate already there is no error
    X509_free(cert);
  }
  ERR_clear_error();  // the end of the text reads as an error
  BIO_free(bio);
  return CURLE_OK;
}

}  // namespace

DWORD map_curl_error(int code, long verify) {
  switch (code) {
    case CURLE_OK:
    case CURLE_PARTIAL_FILE:
      return 0;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_PEER_FAILED_VERIFICATION:
      switch (verify) {
        // The chain was fine and curl's own check of the name failed (it leaves no specific
        // result of the chain check behind).
        case X509_V_OK:
        case X509_V_ERR_UNSPECIFIED:
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
          return ERROR_INTERNET_SEC_CERT_CN_INVALID;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
          return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
        default:
          return ERROR_INTERNET_INVALID_CA;
      }
    case CURLE_SEND_ERROR:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_ABORTED_BY_CALLBACK:
      return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_OUT_OF_MEMORY:
      return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_LOGIN_DENIED:
      return ERROR_INTERNET_LOGIN_FAILURE;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

Transfer::Transfer() = default;

Transfer::~Transfer() {
  if (multi_ && easy_) curl_multi_remove_handle(multi(multi_), easy(easy_));
  if (easy_) curl_easy_cleanup(easy(easy_));
  if (multi_) curl_multi_cleanup(multi(multi_));
  if (header_list_) curl_slist_free_all(static_cast<curl_slist*>(header_list_));
}

Result<std::shared_ptr<Transfer>> Transfer::start(const TransferSetup& setup) {
  global_init();
  std::shared_ptr<Transfer> t(new Transfer);
  t->setup_ = setup;
  t->easy_ = curl_easy_init();
  t->multi_ = curl_multi_init();
  if (!t->easy_ || !t->multi_) return Error{ERROR_NOT_ENOUGH_MEMORY};
  CURL* e = easy(t->easy_);
  const TransferSetup& s = t->setup_;

  // The header list: the caller's lines as written. curl leaves out a header written with an
  // empty value, so such a line goes as "Name;" (curl's spelling of an empty header); and the
  // headers curl would add on its own that this platform does not send are switched off.
  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) { list = curl_slist_append(list, line.c_str()); };
  for (const auto& line : s.headers) {
    auto colon = line.find(':');
    if (trim_blanks(std::string_view(line).substr(colon + 1)).empty())
      append(std::string(trim_blanks(std::string_view(line).substr(0, colon))) + ";");
    else
      append(line);
  }
  if (!has_header(s.headers, "Expect")) append("Expect:");
  if (s.send_body && !has_header(s.headers, "Content-Type")) append("Content-Type:");
  t->header_list_ = list;

  curl_easy_setopt(e, CURLOPT_URL, s.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, s.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);  // the body as the server sent it
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, s.follow_redirects ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Only the caller's proxy; an empty text also keeps curl from the host's proxy variables.
  curl_easy_setopt(e, CURLOPT_PROXY, s.proxy.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
  if (!s.agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, s.agent.c_str());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout_ms));
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 64L * 1024);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  if (!s.trusted_pem.empty()) {
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, add_trusted);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t->setup_.trusted_pem);
  }
  if (!s.user.empty()) {
    // Several methods make curl ask first and answer the server's challenge, so that the
    // password goes out only to a server that asks for it.
    curl_easy_setopt(e, CURLOPT_USERNAME, s.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, s.password.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
  }

  if (s.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (s.method == "GET" && !s.send_body) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, s.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
    if (s.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, s.method.c_str());
  }

  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::on_connected);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, t.get());

  if (curl_multi_add_handle(multi(t->multi_), e) != CURLM_OK) return Error{ERROR_INTERNET_INTERNAL_ERROR};
  t->last_activity_ = Clock::now();
  return t;
}

void Transfer::cancel() {
  cancelled_ = true;
  curl_multi_wakeup(multi(multi_));
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  std::size_t n = size * count;
  if (!t->head_done_) {  // a body after a head that was not expected to be the last one
    t->head_ = t->block_;
    t->head_done_ = true;
  }
  std::size_t direct = 0;
  if (t->buffered_ == 0 && t->direct_room_ > 0) {  // a read waits and nothing is ahead of these bytes
    direct = std::min(n, t->direct_room_);
    std::memcpy(t->direct_out_ + t->direct_got_, data, direct);
    t->direct_got_ += direct;
    t->direct_room_ -= direct;
  }
  const std::size_t rest = n - direct;
  if (rest > 0) {
    if (!t->buffer_ || (t->buffered_ == 0 && rest > t->buffer_size_)) {  // a piece larger than curl's usual
      t->buffer_size_ = std::max(kBufferSize, rest);
      t->buffer_ = std::make_unique_for_overwrite<char[]>(t->buffer_size_);  // no zero-filling of pages never used
      t->buffer_start_ = 0;
    }
    if (t->buffered_ + rest > t->buffer_size_) {  // only when nothing went straight to a read
      t->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;  // curl keeps these bytes and gives them again when resumed
    }
    if (t->buffer_start_ + t->buffered_ + rest > t->buffer_size_) {  // move what is left to the front
      std::memmove(t->buffer_.get(), t->buffer_.get() + t->buffer_start_, t->buffered_);
      t->buffer_start_ = 0;
    }
    std::memcpy(t->buffer_.get() + t->buffer_start_ + t->buffered_, data + direct, rest);
    t->buffered_ += rest;
  }
  t->received_since_flush_ += n;
  t->last_activity_ = Clock::now();
  return n;
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  std::size_t n = size * count;
  t->received_since_flush_ += n;
  t->last_activity_ = Clock::now();
  if (t->head_done_) return n;  // trailers after a chunked body leave the head alone
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.compare(0, 5, "HTTP/") == 0) {
    t->block_.clear();
    t->block_.push_back(std::move(line));
  } else if (line.empty()) {
    if (!t->block_.empty()) t->end_of_head_block();
  } else if (!t->block_.empty()) {
    t->block_.push_back(std::move(line));
  }
  return n;
}

// Decides whether the head just received is the one the caller gets, or one that curl answers
// itself (an interim 1xx, a redirect it follows, the challenge before it sends the log-on).
void Transfer::end_of_head_block() {
  long status = status_of(block_.front());
  if (status >= 100 && status < 200) return;
  if (setup_.follow_redirects && status >= 300 && status < 400 && has_header(block_, "Location") &&
      redirects_expected_ < kMaxRedirects) {
    ++redirects_expected_;
    return;
  }
  if (status == 401 && !setup_.user.empty() && !auth_answer_expected_) {
    std::string challenge = ascii_lower(header_value(block_, "WWW-Authenticate"));
    if (challenge.rfind("basic", 0) == 0 || challenge.rfind("digest", 0) == 0) {
      auth_answer_expected_ = true;
      return;
    }
  }
  head_ = block_;
  head_done_ = true;
}

int Transfer::on_progress(void* self, long long, long long, long long ultotal, long long ulnow) {
  auto* t = static_cast<Transfer*>(self);
  if (t->cancelled_) return 1;
  if (ulnow != t->uploaded_) {
    t->uploaded_ = ulnow;
    t->last_activity_ = Clock::now();
  }
  if (!t->upload_done_ && t->connected_ && ulnow >= static_cast<long long>(t->setup_.body.size()) && ulnow >= ultotal)
    t->upload_done_ = true;
  return 0;
}

int Transfer::on_connected(void* self, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(self);
  t->connected_ = true;
  t->upload_done_ = !t->setup_.send_body || t->setup_.body.empty();
  t->uploaded_ = 0;
  t->last_activity_ = Clock::now();
  return CURL_PREREQFUNC_OK;
}

std::optional<DWORD> Transfer::idle_limit() const {
  DWORD limit;
  if (!connected_) return std::nullopt;  // curl's connect time-out governs
  if (!upload_done_) limit = setup_.send_timeout_ms;
  else if (!head_done_) limit = setup_.receive_timeout_ms;
  else limit = setup_.data_receive_timeout_ms;
  if (limit == INFINITE) return std::nullopt;
  return limit;
}

void Transfer::collect_results() {
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi(multi_), &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    done_ = true;
    result_ = m->data.result;
    curl_easy_getinfo(easy(easy_), CURLINFO_SSL_VERIFYRESULT, &verify_result_);
    if (!head_done_ && !block_.empty() && result_ == CURLE_OK) {
      head_ = block_;
      head_done_ = true;
    }
  }
}

void Transfer::flush_status(const StatusSink& sink) {
  if (received_since_flush_ == 0 || !sink) return;
  auto n = static_cast<DWORD>(std::min<std::size_t>(received_since_flush_, 0xFFFFFFFFu));
  received_since_flush_ = 0;
  sink(INTERNET_STATUS_RESPONSE_RECEIVED, n);
}

DWORD Transfer::drive(const std::function<bool()>& satisfied, const StatusSink& sink) {
  for (;;) {
    if (cancelled_) return ERROR_INTERNET_OPERATION_CANCELLED;
    if (done_ || satisfied()) return 0;
    int running = 0;
    if (curl_multi_perform(multi(multi_), &running) != CURLM_OK) return ERROR_INTERNET_INTERNAL_ERROR;
    collect_results();
    flush_status(sink);  // outside curl's callbacks: the status callback may close the handle
    if (cancelled_) return ERROR_INTERNET_OPERATION_CANCELLED;
    if (done_ || satisfied()) return 0;
    int wait_ms = 1000;
    if (auto limit = idle_limit()) {
      auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_activity_).count();
      if (idle >= static_cast<long long>(*limit)) return ERROR_INTERNET_TIMEOUT;
      wait_ms = static_cast<int>(std::clamp<long long>(*limit - idle, 1, 1000));
    }
    if (curl_multi_poll(multi(multi_), nullptr, 0, wait_ms, nullptr) != CURLM_OK) return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

DWORD Transfer::finished_error() const { return map_curl_error(result_, verify_result_); }

DWORD Transfer::await_head(const StatusSink& sink) {
  if (DWORD e = drive([this] { return head_done_; }, sink)) return e;
  if (head_done_) return 0;
  DWORD e = finished_error();
  return e ? e : ERROR_HTTP_INVALID_SERVER_RESPONSE;
}

bool Transfer::ready() const { return buffered() > 0 || done_ || sticky_error_ != 0; }

void Transfer::resume_if_drained() {
  if (paused_ && buffered_ <= buffer_size_ / 2) {
    paused_ = false;
    curl_easy_pause(easy(easy_), CURLPAUSE_CONT);  // may hand over the kept bytes at once
  }
}

DWORD Transfer::read(char* out, std::size_t size, ReadMode mode, std::size_t& got, const StatusSink& sink) {
  got = 0;
  for (;;) {
    got += take_buffered(out + got, size - got);
    resume_if_drained();
    if (got == size || (got > 0 && mode != ReadMode::Fill) || mode == ReadMode::NoWait) return 0;
    // What remains is reported after the bytes already copied.
    if (sticky_error_) return got ? 0 : sticky_error_;
    if (done_) {
      if (DWORD e = finished_error()) {
        sticky_error_ = e;
        return got ? 0 : e;
      }
      return 0;
    }
    // The bytes that arrive while this read waits go straight into `out`.
    direct_out_ = out + got;
    direct_room_ = size - got;
    direct_got_ = 0;
    DWORD e = drive([this] { return buffered() > 0 || direct_got_ > 0; }, sink);
    got += direct_got_;
    direct_out_ = nullptr;
    direct_room_ = direct_got_ = 0;
    if (e) {
      if (e == ERROR_INTERNET_OPERATION_CANCELLED) return e;
      sticky_error_ = e;
      return got ? 0 : e;
    }
  }
}

std::size_t Transfer::take_buffered(char* out, std::size_t size) {
  const std::size_t take = std::min(size, buffered_);
  if (take == 0) return 0;
  std::memcpy(out, buffer_.get() + buffer_start_, take);
  buffered_ -= take;
  buffer_start_ = buffered_ == 0 ? 0 : buffer_start_ + take;
  return take;
}

DWORD Transfer::available(bool wait, std::size_t& count, const StatusSink& sink) {
  count = 0;
  resume_if_drained();
  if (wait && !ready()) {
    if (DWORD e = drive([this] { return buffered() > 0; }, sink)) {
      if (e != ERROR_INTERNET_OPERATION_CANCELLED) sticky_error_ = e;
      return e;
    }
  }
  count = buffered();
  if (count == 0 && sticky_error_) return sticky_error_;
  if (count == 0 && done_) return finished_error();
  return 0;
}

}  // namespace platform::net
