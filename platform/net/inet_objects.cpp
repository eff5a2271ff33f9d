/*
 * Puts the HTTP client's handle tree to work: objects enter the handle table under a parent, take
 * its callback, look up timeouts towards the root and are closed from the leaves up.
 * Request::send() gathers settings from the request, connection and session into a TransferSetup,
 * starts a Transfer and waits for the response head; read() and available() need that head first.
 * In a request, io_ is held for a whole blocking call but mutex_ just for short field accesses, so
 * that abort() can reach the transfer while a call blocks. Status callbacks run with mutex_
 * released, since they may call back into the object.
 */
#include "platform/net/inet_objects.h"

#include <algorithm>
#include <thread>

#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/net/net_text.h"
#include "platform/net/network_profile.h"

namespace platform::net {

namespace {

// The request whose asynchronous call the current thread runs, if any.
thread_local const Request* running_async = nullptr;

bool header_named(const std::string& line, std::string_view name) {
  auto colon = line.find(':');
  return colon != std::string::npos && equal_nocase_utf8(trim_blanks(std::string_view(line).substr(0, colon)), name);
}

std::string_view header_name(const std::string& line) {
  return trim_blanks(std::string_view(line).substr(0, line.find(':')));
}

// Without a colon, npos + 1 wraps to 0 and the whole line comes back as the value.
std::string_view header_value(const std::string& line) {
  return trim_blanks(std::string_view(line).substr(line.find(':') + 1));
}

}  // namespace

// Climbs to the object without a parent. The cast is unchecked, so the root of a tree must be a
// Session.
Session& InetObject::session() {
  InetObject* o = this;
  while (o->parent_) o = o->parent_.get();
  return static_cast<Session&>(*o);
}

bool InetObject::attach() {
  if (!parent_) {
    handle_ = static_cast<HINTERNET>(insert_handle(shared_from_this()));
    return true;
  }
  // Held from the closed_ check until the child is listed. close_tree() sets closed_ and collects
  // children under the same lock, so a new child is either refused here or closed with its parent.
  // Locks are taken parent first, then child.
  std::lock_guard g(parent_->mutex_);
  if (parent_->closed_) return false;
  {
    std::lock_guard own(mutex_);
    callback_ = parent_->callback_;
  }
  auto& siblings = parent_->children_;
  // Children don't unlist themselves when destroyed, so dead entries are dropped whenever a
  // sibling is added.
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [](const auto& w) { return w.expired(); }),
                 siblings.end());
  handle_ = static_cast<HINTERNET>(insert_handle(shared_from_this()));
  siblings.push_back(weak_from_this());
  return true;
}

INTERNET_STATUS_CALLBACK InetObject::set_callback(INTERNET_STATUS_CALLBACK callback) {
  std::lock_guard g(mutex_);
  return std::exchange(callback_, callback);
}

void InetObject::notify(DWORD status, void* info, DWORD length) {
  INTERNET_STATUS_CALLBACK cb;
  {
    std::lock_guard g(mutex_);
    cb = callback_;
  }
  if (cb && context_) cb(handle_, context_, status, info, length);
}

void InetObject::set_timeout(DWORD option, DWORD value) {
  std::lock_guard g(mutex_);
  // at() throws std::out_of_range for an option above 8, the last slot.
  timeouts_.at(option) = value;
}

std::optional<DWORD> InetObject::find_timeout(DWORD option) const {
  {
    std::lock_guard g(mutex_);
    // Tests whether a value is present, not whether it is nonzero: a stored 0 ends the search and
    // hides the parent's setting.
    if (auto v = timeouts_.at(option)) return v;
  }
  return parent_ ? parent_->find_timeout(option) : std::nullopt;
}

void close_tree(const std::shared_ptr<InetObject>& object) {
  std::vector<std::shared_ptr<InetObject>> children;
  {
    std::lock_guard g(object->mutex_);
    // A second or concurrent close stops here, so abort() and the closing report happen once.
    if (object->closed_.exchange(true)) return;
    for (auto& w : object->children_)
      if (auto c = w.lock()) children.push_back(std::move(c));
    object->children_.clear();
  }
  // Runs without this object's lock, because closing a child may wait for a thread and call
  // callbacks. Children thus report HANDLE_CLOSING before their parent does.
  for (auto& c : children) close_tree(c);
  close_handle(object->handle_);
  object->abort();
  HINTERNET h = object->handle_;
  object->notify(INTERNET_STATUS_HANDLE_CLOSING, &h, sizeof h);
}

std::shared_ptr<InetObject> find_inet(HINTERNET handle) {
  auto o = lookup_handle_as<InetObject>(handle);
  // An object is marked closed before its handle leaves the table; this check covers the time
  // between.
  return o && !o->closed() ? o : nullptr;
}

std::string Session::proxy() const {
  std::lock_guard g(mutex_);
  return proxy_;
}

void Session::set_proxy(std::string proxy) {
  std::lock_guard g(mutex_);
  proxy_ = std::move(proxy);
}

// host16_ is converted from the member host_, as the parameter has been moved from by then. This
// relies on host_ being declared before host16_.
Connection::Connection(std::shared_ptr<InetObject> session, std::string host, INTERNET_PORT port, std::string user,
                       std::string password, DWORD_PTR context)
    : InetObject(std::move(session), context),
      host_(std::move(host)),
      host16_(utf8_to_utf16(host_)),
      port_(port),
      user_(std::move(user)),
      password_(std::move(password)) {}

Request::Request(std::shared_ptr<InetObject> connection, std::string verb, std::string target, bool http10,
                 DWORD flags, std::vector<std::string> headers, DWORD_PTR context)
    : InetObject(std::move(connection), context),
      verb_(std::move(verb)),
      target_(std::move(target)),
      http10_(http10),
      flags_(flags),
      headers_(std::move(headers)) {}

Connection& Request::connection() { return static_cast<Connection&>(*parent()); }

bool Request::async_mode() { return session().async() && context() != 0; }

StatusSink Request::sink() {
  // The pointer passed on refers to the lambda's own parameter, so it is valid only during the
  // callback.
  return [this](DWORD status, DWORD value) { notify(status, &value, sizeof value); };
}

std::shared_ptr<Transfer> Request::current_transfer() const {
  std::lock_guard g(mutex_);
  return transfer_;
}

std::optional<std::vector<std::string>> Request::response_head() const {
  std::lock_guard g(mutex_);
  return head_;
}

// Lines are applied in order, and an error leaves the earlier ones in effect. REPLACE takes
// precedence over ADD_IF_NEW and touches only the first header of that name; with an empty value,
// as in "Accept:", it removes that header.
DWORD Request::add_headers(const std::vector<std::string>& lines, DWORD modifiers) {
  std::lock_guard g(mutex_);
  for (const auto& line : lines) {
    auto name = header_name(line);
    auto found = std::find_if(headers_.begin(), headers_.end(), [&](const std::string& h) { return header_named(h, name); });
    if (modifiers & HTTP_ADDREQ_FLAG_REPLACE) {
      if (found == headers_.end()) {
        if (!(modifiers & HTTP_ADDREQ_FLAG_ADD)) return ERROR_HTTP_HEADER_NOT_FOUND;
        if (!header_value(line).empty()) headers_.push_back(line);
      } else if (header_value(line).empty()) {
        headers_.erase(found);
      } else {
        *found = line;
      }
    } else if (modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) {
      if (found != headers_.end()) return ERROR_HTTP_HEADER_ALREADY_EXISTS;
      headers_.push_back(line);
    } else {
      headers_.push_back(line);
    }
  }
  return 0;
}

DWORD Request::send(const std::vector<std::string>& extra_headers, std::string body) {
  std::lock_guard io(io_);
  if (cancelled_) return ERROR_INTERNET_OPERATION_CANCELLED;
  Connection& c = connection();
  Session& s = session();
  if (auto f = injected_fault("net.connect", c.host16())) return *f;
  if (auto f = injected_fault("net.send", c.host16())) return *f;

  bool secure = flags_ & INTERNET_FLAG_SECURE;
  // Port 0 stands for the scheme's default, so a secure request then goes to 443.
  INTERNET_PORT port = c.port() ? c.port() : (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
  // A colon in the host means an IPv6 address: "::1" becomes "[::1]", which keeps it apart from
  // the port.
  std::string host = c.host().find(':') != std::string::npos ? "[" + c.host() + "]" : c.host();

  TransferSetup t;
  t.url = std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + target_;
  t.method = verb_;
  t.http10 = http10_;
  {
    std::lock_guard g(mutex_);
    t.headers = headers_;
  }
  // Added to the copy only, so these headers are not repeated by a later send.
  t.headers.insert(t.headers.end(), extra_headers.begin(), extra_headers.end());
  t.proxy = s.proxy();
  // Asks caches on the way to the origin server for a fresh answer.
  if (!t.proxy.empty() && (flags_ & INTERNET_FLAG_PRAGMA_NOCACHE) &&
      std::none_of(t.headers.begin(), t.headers.end(), [](const std::string& h) { return header_named(h, "Pragma"); }))
    t.headers.push_back("Pragma: no-cache");
  // Must precede the move of body below. A POST counts as having a body even when it is empty, a
  // GET only when one is given.
  t.send_body = (verb_ != "GET" && verb_ != "HEAD") || !body.empty();
  t.body = std::move(body);
  t.follow_redirects = !(flags_ & INTERNET_FLAG_NO_AUTO_REDIRECT);
  t.user = c.user();
  t.password = c.password();
  t.agent = s.agent();
  if (secure) t.trusted_pem = device_trusted_certificates();
  // Unset and 0 both give the fallback. With a receive timeout of 5000 and no data receive
  // timeout, both limits are 5000.
  auto limit = [](std::optional<DWORD> v, DWORD fallback) { return v && *v != 0 ? *v : fallback; };
  t.connect_timeout_ms = limit(find_timeout(INTERNET_OPTION_CONNECT_TIMEOUT), INTERNET_DEFAULT_TIMEOUT_MS);
  t.send_timeout_ms = limit(find_timeout(INTERNET_OPTION_SEND_TIMEOUT), INTERNET_DEFAULT_TIMEOUT_MS);
  t.receive_timeout_ms = limit(find_timeout(INTERNET_OPTION_RECEIVE_TIMEOUT), INTERNET_DEFAULT_TIMEOUT_MS);
  t.data_receive_timeout_ms = limit(find_timeout(INTERNET_OPTION_DATA_RECEIVE_TIMEOUT), t.receive_timeout_ms);
  if (t.connect_timeout_ms == INFINITE) t.connect_timeout_ms = 0;  // curl: no limit

  auto started = Transfer::start(t);
  if (!started) return started.error();
  {
    std::lock_guard g(mutex_);
    // abort() sets cancelled_ before it fetches transfer_ under this lock. So either the flag is
    // seen here or abort() finds the new transfer and cancels it.
    if (cancelled_) return ERROR_INTERNET_OPERATION_CANCELLED;
    transfer_ = *started;
    // Until the new head arrives, read() and available() refuse instead of working with the
    // previous response's head.
    head_.reset();
  }
  if (DWORD e = (*started)->await_head(sink())) return e;
  std::lock_guard g(mutex_);
  head_ = (*started)->head();
  return 0;
}

DWORD Request::read(char* out, std::size_t size, ReadMode mode, std::size_t& got) {
  got = 0;
  std::lock_guard io(io_);
  auto t = current_transfer();
  if (!t || !response_head()) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
  if (cancelled_) return ERROR_INTERNET_OPERATION_CANCELLED;
  if (auto f = injected_fault("net.receive", connection().host16())) return *f;
  return t->read(out, size, mode, got, sink());
}

DWORD Request::available(bool wait, std::size_t& count) {
  count = 0;
  std::lock_guard io(io_);
  auto t = current_transfer();
  if (!t || !response_head()) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
  if (cancelled_) return ERROR_INTERNET_OPERATION_CANCELLED;
  return t->available(wait, count, sink());
}

bool Request::busy_elsewhere() const {
  std::lock_guard g(mutex_);
  // A status callback made on the asynchronous call's own thread does not count as elsewhere.
  return op_pending_ && running_async != this;
}

bool Request::ready() {
  if (busy_elsewhere()) return false;
  std::lock_guard io(io_);
  auto t = current_transfer();
  // Without a transfer or head a read fails at once, which also counts as not blocking.
  return !t || !response_head() || t->ready();
}

DWORD Request::start_async(std::function<DWORD()> op) {
  {
    std::lock_guard g(mutex_);
    if (op_pending_) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    op_pending_ = true;
    // Counted before the thread exists, so that a close right after this already waits for it.
    ++live_ops_;
  }
  // The thread's own reference keeps the request alive until run_async() returns.
  auto self = std::static_pointer_cast<Request>(shared_from_this());
  try {
    std::thread([self, op = std::move(op)] { self->run_async(op); }).detach();
  } catch (const std::system_error&) {
    std::lock_guard g(mutex_);
    op_pending_ = false;
    --live_ops_;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return 0;
}

void Request::run_async(const std::function<DWORD()>& op) {
  running_async = this;
  DWORD e = op();
  {
    // Cleared before the report, so that the callback may start the next call.
    std::lock_guard g(mutex_);
    op_pending_ = false;
  }
  if (!closed()) {
    INTERNET_ASYNC_RESULT r{e == 0 ? DWORD_PTR(TRUE) : DWORD_PTR(FALSE), e};
    notify(INTERNET_STATUS_REQUEST_COMPLETE, &r, sizeof r);
  }
  running_async = nullptr;
  std::lock_guard g(mutex_);
  // Lowered only after the report, unlike op_pending_, so abort() also waits for the callback. If
  // that callback starts another call, live_ops_ reaches 2, hence a counter and not a flag.
  --live_ops_;
  ops_done_.notify_all();
}

void Request::abort() {
  cancelled_ = true;
  if (auto t = current_transfer()) t->cancel();
  // The asynchronous call ends promptly once cancelled; the one this thread runs (when the
  // handle is closed from its own callback) cannot be waited for.
  std::unique_lock lk(mutex_);
  // Closed from its own completion callback, the request has live_ops_ 1 and own 1, so the wait
  // ends at once; from another thread own is 0 and the count must reach 0.
  int own = running_async == this ? 1 : 0;
  ops_done_.wait(lk, [&] { return live_ops_ <= own; });
}

}  // namespace platform::net
