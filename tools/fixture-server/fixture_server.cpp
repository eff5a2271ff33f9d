/*
 * Answers HTTP and HTTPS requests on loopback from a list of routes, and can delay, drip, gate,
 * cut, reset or stall a reply on purpose. The constructor opens the listeners and starts one
 * accepting thread for each; every accepted connection then gets its own thread, which reads a
 * request, logs it, picks a route and writes the reply until the connection ends. These threads
 * share one State, where a mutex guards the routes, log, observer and gates. Shutdown works
 * through a pipe that the socket waits watch and a flag for the gate waits, and joins the threads
 * before it closes what they use.
 */
#include "tools/fixture-server/fixture_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <list>
#include <set>
#include <stdexcept>
#include <thread>

namespace fixture {

namespace {

// Compares ASCII header names and tokens without case. The casts matter because std::tolower is
// undefined for negative char values.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Gives the value of the first line with this name, trimmed; a missing header and an empty value
// both give an empty string. `first` set to 1 skips the status line of a response head.
std::string header_of(const std::vector<std::string>& lines, std::string_view name, std::size_t first = 0) {
  for (std::size_t i = first; i < lines.size(); ++i) {
    auto colon = lines[i].find(':');
    if (colon != std::string::npos && iequal(trim(std::string_view(lines[i]).substr(0, colon)), name))
      return std::string(trim(std::string_view(lines[i]).substr(colon + 1)));
  }
  return {};
}

// Unlike header_of, this tells a header with an empty value from one that is absent.
bool has_header(const std::vector<std::string>& lines, std::string_view name, std::size_t first = 0) {
  for (std::size_t i = first; i < lines.size(); ++i) {
    auto colon = lines[i].find(':');
    if (colon != std::string::npos && iequal(trim(std::string_view(lines[i]).substr(0, colon)), name)) return true;
  }
  return false;
}

// Each three bytes become four letters, with '=' for the bytes that the last group lacks: "Ma"
// gives v = 0x4D6100, whose first three groups of six bits are 19, 22 and 4, so the result is
// "TWE=".
std::string base64(std::string_view in) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? alphabet[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? alphabet[v & 63] : '=';
  }
  return out;
}

// One accepted connection, plain or TLS, on a non-blocking socket. Every wait also watches the
// server's stop pipe, so that stopping the server ends every connection at once.
class Stream {
 public:
  // Takes over `fd`, but only borrows the stop pipe and the TLS context, which must outlive the
  // stream. SSL_set_fd does not make the SSL object close the socket, so the destructor does that
  // itself.
  Stream(int fd, int stop_fd, SSL_CTX* tls) : fd_(fd), stop_fd_(stop_fd) {
    if (tls) {
      ssl_ = SSL_new(tls);
      SSL_set_fd(ssl_, fd_);
    }
  }
  ~Stream() {
    if (ssl_) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
  }

  // 1 ready, 0 time-out, -1 stopped.
  int wait(bool for_write, int timeout_ms) {
    // A stop wins over a ready socket, because the pipe is looked at first. A hang-up or error on
    // the socket also counts as ready; the next read or write then reports it. A negative time-out
    // waits without limit.
    pollfd p[2] = {{fd_, static_cast<short>(for_write ? POLLOUT : POLLIN), 0}, {stop_fd_, POLLIN, 0}};
    for (;;) {
      int r = ::poll(p, 2, timeout_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || p[1].revents) return -1;
      return r == 0 ? 0 : 1;
    }
  }

  // TLS may need to read or to write at any step, so the wait follows what SSL_accept asks for.
  // The 30 seconds bound each wait, not the handshake as a whole.
  bool handshake() {
    for (;;) {
      int r = SSL_accept(ssl_);
      if (r == 1) return true;
      int e = SSL_get_error(ssl_, r);
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        if (wait(e == SSL_ERROR_WANT_WRITE, 30000) != 1) return false;
        continue;
      }
      ERR_clear_error();
      return false;
    }
  }

  // Bytes read; 0 at the end of the stream, on an error or when the server stops.
  std::size_t read(char* out, std::size_t size) {
    // Reads first and waits only when nothing is there: the SSL object may already hold decrypted
    // bytes that poll on the socket would not show.
    for (;;) {
      if (ssl_) {
        int r = SSL_read(ssl_, out, static_cast<int>(size));
        if (r > 0) return static_cast<std::size_t>(r);
        int e = SSL_get_error(ssl_, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
          if (wait(e == SSL_ERROR_WANT_WRITE, -1) != 1) return 0;
          continue;
        }
        // SSL_get_error also looks at the thread's OpenSSL error queue, so an old entry left there
        // could spoil the verdict on a later call.
        ERR_clear_error();
        return 0;
      }
      ssize_t r = ::recv(fd_, out, size, 0);
      if (r > 0) return static_cast<std::size_t>(r);
      if (r == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return 0;
      if (wait(false, -1) != 1) return 0;
    }
  }

  // Returns true once all bytes are handed over, at once for empty data. After a WANT result
  // `data` is unchanged, as OpenSSL expects a repeated SSL_write to get the same buffer and
  // length.
  bool write(std::string_view data) {
    while (!data.empty()) {
      if (ssl_) {
        int r = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
        if (r > 0) {
          data.remove_prefix(static_cast<std::size_t>(r));
          continue;
        }
        int e = SSL_get_error(ssl_, r);
        if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && wait(e == SSL_ERROR_WANT_WRITE, -1) == 1) continue;
        ERR_clear_error();
        return false;
      }
      ssize_t r = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (r > 0) {
        data.remove_prefix(static_cast<std::size_t>(r));
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait(true, -1) == 1) continue;
      return false;
    }
    return true;
  }

  // Sleeps, unless the server stops first (false then).
  bool pause(int ms) {
    // Returns early for zero and also for negative values, which poll would take as a wait without
    // end.
    if (ms <= 0) return true;
    pollfd p{stop_fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
  }

  // A clean end: TLS close notify, then FIN, then what the client still sends is drained so
  // that the close does not turn into a reset.
  void close_clean() {
    if (ssl_) SSL_shutdown(ssl_);
    ::shutdown(fd_, SHUT_WR);
    // The drain is bounded: at most 100 rounds of up to 4096 bytes, and a client that stays silent
    // for one second ends it. It reads the raw socket even under TLS, since the bytes are thrown
    // away.
    char sink[4096];
    for (int rounds = 0; rounds < 100; ++rounds) {
      ssize_t r = ::recv(fd_, sink, sizeof sink, 0);
      if (r == 0) break;
      if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
      if (r < 0 && wait(false, 1000) != 1) break;
    }
  }

  // Ends the connection with a reset.
  void reset() {
    // Linger switched on with a time of zero makes close send a reset instead of a FIN.
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd_);
    // Keeps the destructor from closing the same number again, which another thread may have been
    // given by then.
    fd_ = -1;
  }

  // Holds the connection until the client closes it or the server stops.
  void hold() {
    char sink[4096];
    while (read(sink, sizeof sink) > 0) {
    }
  }

 private:
  int fd_;
  int stop_fd_;
  SSL* ssl_ = nullptr;
};

// Lines come without their line ends, the request line first. `consumed` includes the blank line,
// so erasing that many bytes leaves the buffer at the start of the body.
struct ParsedHead {
  std::vector<std::string> lines;
  std::size_t consumed = 0;
};

// The request head at the start of `buffer`, once it is complete.
std::optional<ParsedHead> take_head(const std::string& buffer) {
  // Accepts heads that end in CRLF or in bare LF; when both endings occur, the earlier one counts,
  // so that a blank line inside the body is not taken for the end of the head.
  auto end = buffer.find("\r\n\r\n");
  std::size_t sep = 4;
  auto lf_end = buffer.find("\n\n");
  if (lf_end != std::string::npos && (end == std::string::npos || lf_end < end)) {
    end = lf_end;
    sep = 2;
  }
  if (end == std::string::npos) return std::nullopt;
  ParsedHead h;
  std::string_view text(buffer.data(), end);
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    h.lines.emplace_back(line);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  h.consumed = end + sep;
  return h;
}

// Replaces "${port}" with the listener's own port and "${port:1}" with that of the second
// listener; an index past the list gives "0". Other keys that begin with "port" become empty, and
// a missing '}' stops the work. Inserted values are digits or nothing, so they cannot form a new
// placeholder by themselves.
std::string substitute(std::string line, std::uint16_t own_port, const std::vector<std::uint16_t>& ports) {
  for (std::size_t pos; (pos = line.find("${port")) != std::string::npos;) {
    auto close = line.find('}', pos);
    if (close == std::string::npos) break;
    std::string key = line.substr(pos + 2, close - pos - 2);
    std::string value;
    if (key == "port") {
      value = std::to_string(own_port);
    } else if (key.rfind("port:", 0) == 0) {
      std::size_t i = std::strtoul(key.c_str() + 5, nullptr, 10);
      value = i < ports.size() ? std::to_string(ports[i]) : "0";
    }
    line.replace(pos, close - pos + 1, value);
  }
  return line;
}

}  // namespace

std::string LoggedRequest::header(std::string_view name) const { return header_of(headers, name); }

// Drops scheme and host from an absolute target, as sent to a proxy, and then the query: "/a?x=1"
// gives "/a". An absolute target without a path counts as "/".
std::string LoggedRequest::path() const {
  std::string t = target;
  if (auto scheme = t.find("://"); scheme != std::string::npos) {
    auto slash = t.find('/', scheme + 3);
    t = slash == std::string::npos ? "/" : t.substr(slash);
  }
  return t.substr(0, t.find('?'));
}

struct Server::State {
  struct Bound {
    Listener listener;
    int fd = -1;
    std::uint16_t port = 0;
  };
  // `done` is shared between the thread, which sets it last, and the list entry, so the accepting
  // threads can tell which joins will not have to wait for a reply.
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  // `bound`, `ports` and `tls` are complete before the first thread starts and do not change until
  // the threads are joined, so they are read without a lock.
  std::vector<Bound> bound;
  std::vector<std::uint16_t> ports;
  SSL_CTX* tls = nullptr;
  // Nobody reads the stop byte: it stays in the pipe, so every present and later poll on this end
  // sees the stop.
  int stop_read = -1;
  int stop_write = -1;
  std::vector<std::thread> acceptors;
  std::mutex workers_mutex;
  std::list<Worker> workers;

  mutable std::mutex mutex;  // routes, log, observer
  mutable std::condition_variable logged;
  // A route as served: the body as it goes on the wire is made once, when the route is added.
  struct Served {
    Route route;
    std::string wire_body;
    mutable std::size_t answered = 0;  // under the state's mutex
  };
  std::vector<std::shared_ptr<const Served>> routes;
  std::vector<LoggedRequest> log;
  std::function<void(const LoggedRequest&)> observer;
  // Names stay in the set once opened, so a gate opened before a reply reaches it does not block.
  // Guarded by `mutex`, like `stopping`.
  std::set<std::string> open_gates;
  bool stopping = false;
  std::condition_variable gates;

  // Waits until the gate is open; false when the server stops first.
  bool pass_gate(const std::string& name) {
    // The wait releases the mutex, so other connections go on. A condition variable does not see
    // the stop pipe, which is why `stopping` exists beside it.
    std::unique_lock lk(mutex);
    gates.wait(lk, [&] { return stopping || open_gates.count(name) > 0; });
    return !stopping;
  }

  // The order matters. The flag is set under the mutex so that a gate waiter cannot miss it
  // between its check and its sleep. Acceptors are joined before workers, because they add
  // workers. Sockets, pipe and TLS context go last, when no thread can still use them.
  ~State() {
    {
      std::lock_guard g(mutex);
      stopping = true;
    }
    gates.notify_all();
    if (stop_write >= 0) {
      char c = 1;
      [[maybe_unused]] auto n = ::write(stop_write, &c, 1);
    }
    for (auto& t : acceptors)
      if (t.joinable()) t.join();
    {
      std::lock_guard g(workers_mutex);
      for (auto& w : workers)
        if (w.thread.joinable()) w.thread.join();
    }
    for (auto& b : bound)
      if (b.fd >= 0) ::close(b.fd);
    if (stop_read >= 0) ::close(stop_read);
    if (stop_write >= 0) ::close(stop_write);
    if (tls) SSL_CTX_free(tls);
  }

  void accept_loop(std::size_t index);
  void serve(std::size_t index, int fd);
  bool respond(Stream& stream, std::size_t index, const LoggedRequest& request, bool keep_alive);
  std::shared_ptr<const Served> match(std::size_t index, const LoggedRequest& request) const;
  void record(const LoggedRequest& request);
};

namespace {

// The first certificate in the PEM text is the server's own; any that follow are sent along as its
// chain. The context keeps its own references to leaf and key, so both are freed here whether
// loading worked or not.
SSL_CTX* make_tls_context(const std::string& cert_pem, const std::string& key_pem) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw std::runtime_error("SSL_CTX_new failed");
  BIO* cb = BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size()));
  X509* leaf = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  bool ok = leaf && SSL_CTX_use_certificate(ctx, leaf) == 1;
  while (ok) {
    X509* extra = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    if (!extra) break;
    SSL_CTX_add_extra_chain_cert(ctx, extra);  // takes it over
  }
  X509_free(leaf);
  BIO_free(cb);
  BIO* kb = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  ok = ok && key && SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
  EVP_PKEY_free(key);
  BIO_free(kb);
  // The chain loop normally ends with a failed read at the end of the text, which leaves an entry
  // in the error queue.
  ERR_clear_error();
  if (!ok) {
    SSL_CTX_free(ctx);
    throw std::invalid_argument("the TLS certificate or key does not load");
  }
  return ctx;
}

}  // namespace

// Resources go into the state as soon as they are ready, so if a later step throws, the State
// destructor releases the pipe, the TLS context and the listeners opened so far.
Server::Server(ServerOptions options) : state_(std::make_shared<State>()) {
  State& s = *state_;
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  s.stop_read = p[0];
  s.stop_write = p[1];
  bool any_tls = std::any_of(options.listeners.begin(), options.listeners.end(), [](const Listener& l) { return l.tls; });
  if (any_tls) s.tls = make_tls_context(options.certificate_pem, options.key_pem);

  for (const auto& l : options.listeners) {
    State::Bound b{l};
    in_addr a{};
    if (::inet_pton(AF_INET, l.address.c_str(), &a) != 1) throw std::invalid_argument("not an IPv4 address: " + l.address);
    // The first octet decides, so the whole loopback block is allowed and listeners can have
    // different addresses, which a route's `host` can tell apart.
    if ((ntohl(a.s_addr) >> 24) != 127) throw std::invalid_argument("the fixture server listens on loopback only");
    b.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(b.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = a;
    // Port 0 lets the system choose a free port; getsockname reads back which one it was.
    sa.sin_port = 0;
    if (b.fd < 0 || ::bind(b.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(b.fd, 64) != 0) {
      // This socket is not in `bound` yet, so the State destructor would not close it.
      if (b.fd >= 0) ::close(b.fd);
      throw std::runtime_error("cannot listen on " + l.address + ": " + std::strerror(errno));
    }
    socklen_t len = sizeof sa;
    ::getsockname(b.fd, reinterpret_cast<sockaddr*>(&sa), &len);
    b.port = ntohs(sa.sin_port);
    s.ports.push_back(b.port);
    s.bound.push_back(b);
  }
  // Starts only after all listeners exist: the threads keep no lock on `bound`, and a growing
  // vector would move its elements under them.
  for (std::size_t i = 0; i < s.bound.size(); ++i) s.acceptors.emplace_back([&s, i] { s.accept_loop(i); });
}

Server::~Server() = default;

std::uint16_t Server::port(std::size_t listener) const { return state_->bound.at(listener).port; }

std::string Server::url(std::string_view path, std::size_t listener) const {
  const auto& b = state_->bound.at(listener);
  return std::string(b.listener.tls ? "https://" : "http://") + b.listener.address + ":" + std::to_string(b.port) +
         std::string(path);
}

void Server::add_route(std::string_view text) { add_route(parse_route(text)); }

// The body is compressed before the lock is taken and before `route` is moved from. Routes are
// kept in the order of adding, and the first that fits a request answers it.
void Server::add_route(Route route) {
  auto served = std::make_shared<State::Served>();
  served->wire_body = route.gzip ? gzip(route.body) : route.body;
  served->route = std::move(route);
  std::lock_guard g(state_->mutex);
  state_->routes.push_back(std::move(served));
}

void Server::add_routes_from(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() == ".route") files.push_back(e.path());
  // Directory order is unspecified, while route order decides which one answers, so the files are
  // sorted by path. If a file fails to parse, the routes of the files before it stay added.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      add_route(parse_route(text, folder));
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(f.filename().string() + ": " + e.what());
    }
  }
}

std::vector<LoggedRequest> Server::requests() const {
  std::lock_guard g(state_->mutex);
  return state_->log;
}

// Counts log entries since the last clear_log. A request is logged before its reply is written, so
// success here does not mean that the client has its answer.
bool Server::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lk(state_->mutex);
  return state_->logged.wait_for(lk, timeout, [&] { return state_->log.size() >= count; });
}

// Leaves the routes' answer counts alone, so a route that has used up its `times` stays used up.
void Server::clear_log() {
  std::lock_guard g(state_->mutex);
  state_->log.clear();
}

void Server::open_gate(const std::string& name) {
  {
    std::lock_guard g(state_->mutex);
    state_->open_gates.insert(name);
  }
  state_->gates.notify_all();
}

// The observer runs on the connection threads, possibly on several at once. A call already under
// way may still use the former one after this returns.
void Server::on_request(std::function<void(const LoggedRequest&)> observer) {
  std::lock_guard g(state_->mutex);
  state_->observer = std::move(observer);
}

void Server::State::accept_loop(std::size_t index) {
  // TLS writes to a client that went away would raise SIGPIPE; blocked here (and in the
  // connection threads, which inherit it) they fail with EPIPE instead.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  int listen_fd = bound[index].fd;
  for (;;) {
    pollfd p[2] = {{listen_fd, POLLIN, 0}, {stop_read, POLLIN, 0}};
    // The one-second time-out lets ended connections be joined even when no new client comes.
    int r = ::poll(p, 2, 1000);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || p[1].revents) return;
    {
      // Joins the connections that have ended, so that a long run does not pile them up.
      std::lock_guard g(workers_mutex);
      for (auto it = workers.begin(); it != workers.end();) {
        if (it->done->load()) {
          it->thread.join();
          it = workers.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (!(p[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Taken before the thread starts, so the list entry is in place before another acceptor can go
    // through the list.
    std::lock_guard g(workers_mutex);
    workers.push_back({std::thread([this, index, fd, done] {
                         serve(index, fd);
                         *done = true;
                       }),
                       done});
  }
}

// The observer is copied and called without the lock, so it may itself use the server, for example
// to read the log. It runs before the route is chosen, so a route it adds can already answer this
// request.
void Server::State::record(const LoggedRequest& request) {
  std::function<void(const LoggedRequest&)> observe;
  {
    std::lock_guard g(mutex);
    log.push_back(request);
    observe = observer;
  }
  logged.notify_all();
  if (observe) observe(request);
}

std::shared_ptr<const Server::State::Served> Server::State::match(std::size_t index, const LoggedRequest& request) const {
  std::lock_guard g(mutex);
  std::string path = request.path();
  std::string target = request.target;
  if (auto scheme = target.find("://"); scheme != std::string::npos) {
    auto slash = target.find('/', scheme + 3);
    target = slash == std::string::npos ? "/" : target.substr(slash);
  }
  // A route path with '?' must equal the whole target, while one without it ignores the query:
  // "/a" fits "/a?x=1". A route that has answered `times` requests is passed over, so a route with
  // times 1 followed by another for the same path gives two different replies in turn; times 0
  // sets no limit.
  for (const auto& served : routes) {
    const Route& r = served->route;
    bool path_ok = r.path.find('?') != std::string::npos ? r.path == target : r.path == path;
    if (!path_ok) continue;
    if (!r.method.empty() && r.method != request.method) continue;
    if (!r.host.empty() && r.host != bound[index].listener.address) continue;
    if (r.times != 0 && served->answered >= r.times) continue;
    // Counted at the choice, under the lock, so parallel requests cannot exceed `times`. A reply
    // of 401 therefore uses up one answer too.
    ++served->answered;
    return served;
  }
  return nullptr;
}

// The stream owns `fd`, so each return closes the connection. Bytes beyond the current request
// stay in `buffer` for the next one, which makes pipelined requests work.
void Server::State::serve(std::size_t index, int fd) {
  Stream stream(fd, stop_read, bound[index].listener.tls ? tls : nullptr);
  if (bound[index].listener.tls && !stream.handshake()) return;
  std::string buffer;
  char chunk[16384];
  auto fill = [&]() {
    std::size_t n = stream.read(chunk, sizeof chunk);
    buffer.append(chunk, n);
    return n > 0;
  };
  for (;;) {
    std::optional<ParsedHead> head;
    while (!(head = take_head(buffer))) {
      // A head still incomplete after more than 65536 bytes ends the connection without a reply.
      if (buffer.size() > 65536 || !fill()) return;
    }
    buffer.erase(0, head->consumed);
    LoggedRequest req;
    req.listener = index;
    req.local_address = bound[index].listener.address;
    req.tls = bound[index].listener.tls;
    req.line = head->lines.front();
    req.headers.assign(head->lines.begin() + 1, head->lines.end());
    {
      std::string_view l = req.line;
      // Splits at the first and the last space, so a target with spaces stays whole: "GET /a b
      // HTTP/1.1" gives "/a b". With a single space, target and version stay empty.
      auto sp1 = l.find(' ');
      auto sp2 = l.rfind(' ');
      req.method = std::string(l.substr(0, sp1));
      if (sp1 != std::string_view::npos && sp2 > sp1) {
        req.target = std::string(l.substr(sp1 + 1, sp2 - sp1 - 1));
        req.version = std::string(l.substr(sp2 + 1));
      }
    }
    // Sent before the body is read, because a client that asks for this may hold the body back
    // until it arrives.
    if (iequal(header_of(req.headers, "Expect"), "100-continue") && !stream.write("HTTP/1.1 100 Continue\r\n\r\n"))
      return;
    // The body: by its length, or in chunks.
    if (iequal(header_of(req.headers, "Transfer-Encoding"), "chunked")) {
      for (;;) {
        std::size_t eol;
        while ((eol = buffer.find("\r\n")) == std::string::npos)
          if (!fill()) return;
        // strtoul stops at the first character that is not a hex digit, so a chunk extension is
        // ignored. For "5\r\nhello\r\n" the size is 5; the loop then waits for 7 bytes, keeps 5
        // and drops the CRLF with them.
        std::size_t size = std::strtoul(buffer.substr(0, eol).c_str(), nullptr, 16);
        buffer.erase(0, eol + 2);
        while (buffer.size() < size + 2)
          if (!fill()) return;
        req.body += buffer.substr(0, size);
        buffer.erase(0, size + 2);
        if (size == 0) break;
      }
    } else if (auto cl = header_of(req.headers, "Content-Length"); !cl.empty()) {
      std::size_t size = std::strtoull(cl.c_str(), nullptr, 10);
      // A declared body above 64 MiB ends the connection; such a request is neither logged nor
      // answered.
      if (size > (64u << 20)) return;
      while (buffer.size() < size)
        if (!fill()) return;
      req.body = buffer.substr(0, size);
      buffer.erase(0, size);
    }
    record(req);

    std::string connection = header_of(req.headers, "Connection");
    // HTTP/1.1 keeps the connection unless told to close; other versions close unless the client
    // asks for keep-alive.
    bool keep = req.version == "HTTP/1.1" ? !iequal(connection, "close") : iequal(connection, "keep-alive");
    if (!respond(stream, index, req, keep)) return;
  }
}

// Returns true only if the connection can carry another request; on false, serve returns and the
// stream closes.
bool Server::State::respond(Stream& stream, std::size_t index, const LoggedRequest& request, bool keep_alive) {
  auto served = match(index, request);
  if (!served) {
    bool ok = stream.write("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nnot found");
    if (!keep_alive) stream.close_clean();
    return ok && keep_alive;
  }
  if (served->route.compute) {
    // `compute` works on a copy made for this request, so parallel requests do not change the
    // shared route. It may alter body and headers, so the wire body is made anew, and the checks
    // below use the computed route.
    auto computed = std::make_shared<Served>();
    computed->route = served->route;
    computed->route.compute = nullptr;
    served->route.compute(request, index, computed->route);
    computed->wire_body = computed->route.gzip ? gzip(computed->route.body) : computed->route.body;
    served = computed;
  }
  const Route* route = &served->route;
  if (!route->auth.empty() && request.header("Authorization") != "Basic " + base64(route->auth)) {
    std::string body = "unauthorized";
    bool ok = stream.write("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"" + route->realm +
                           "\"\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n" + body);
    if (!keep_alive) stream.close_clean();
    return ok && keep_alive;
  }
  if (!stream.pause(route->delay_ms)) return false;

  const std::string& full = served->wire_body;
  // A HEAD reply has no body, yet its Content-Length still comes from the full one.
  std::string_view body = request.method == "HEAD" ? std::string_view() : std::string_view(full);
  std::vector<std::string> head;
  for (const auto& line : route->head) head.push_back(substitute(line, bound[index].port, ports));
  bool chunked = route->length == Route::Length::Chunked;
  // The length is that of the wire body, after gzip. A length or transfer coding in the route's
  // own head takes precedence, so a route can announce a length of its choice.
  if (route->length == Route::Length::Auto && !has_header(head, "Content-Length", 1) &&
      !has_header(head, "Transfer-Encoding", 1))
    head.push_back("Content-Length: " + std::to_string(full.size()));
  if (chunked && !has_header(head, "Transfer-Encoding", 1)) head.push_back("Transfer-Encoding: chunked");
  std::string head_text;
  for (const auto& line : head) head_text += line + "\r\n";
  head_text += "\r\n";
  if (!stream.write(head_text)) return false;

  // With a body of 1000 bytes and a cut at 300, the limit is 300 while the automatic
  // Content-Length still says 1000, so the client sees a short body. Offsets past the end are
  // clamped to the body size.
  std::optional<std::size_t> stop_at = route->cut ? route->cut : route->reset ? route->reset : route->stall;
  std::size_t limit = stop_at ? std::min(*stop_at, body.size()) : body.size();
  // A plain body goes out in one piece unless a gate splits it; chunked and dripped bodies go in
  // pieces of chunk_size.
  std::size_t piece = (chunked || route->drip_ms) ? route->chunk_size : std::max<std::size_t>(limit, 1);
  // A gate at or past the limit is ignored, since sending never gets to it.
  bool gated = !route->gate.empty() && route->gate_at < limit;
  for (std::size_t sent = 0; sent < limit;) {
    if (gated && sent == route->gate_at) {
      if (!pass_gate(route->gate)) return false;
      gated = false;
    }
    // Pieces end exactly at the gate: with chunk_size 400, a gate at 500 and 1000 bytes, a chunked
    // body goes out as 400 and 100, waits, and then 400 and 100.
    std::size_t end = gated ? route->gate_at : limit;
    std::size_t n = std::min(piece, end - sent);
    std::string_view part(body.data() + sent, n);
    bool ok = chunked ? stream.write([&] {
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", n);
      return std::string(size) + std::string(part) + "\r\n";
    }())
                      : stream.write(part);
    if (!ok) return false;
    sent += n;
    // The drip pause falls between pieces only, not after the last one or right before a gate,
    // which does its own waiting.
    if (route->drip_ms && sent < limit && !(gated && sent == route->gate_at) && !stream.pause(route->drip_ms))
      return false;
  }
  // The planned failures return before the closing zero chunk, so a chunked body stays visibly
  // unfinished.
  if (route->reset) {
    stream.reset();
    return false;
  }
  if (route->cut) {
    stream.close_clean();
    return false;
  }
  if (route->stall) {
    stream.hold();
    return false;
  }
  if (chunked && !stream.write("0\r\n\r\n")) return false;
  bool route_closes = iequal(header_of(head, "Connection", 1), "close");
  // With Length::None the end of the connection is what marks the end of the body, so it closes
  // even if the client asked to keep it.
  if (route->length == Route::Length::None || route_closes || !keep_alive) {
    stream.close_clean();
    return false;
  }
  return true;
}

}  // namespace fixture
