#include "platform/server/client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/api/errors.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/device/device.h"

extern char** environ;

namespace platform::server {

namespace {

constexpr DWORD kLost = ERROR_SERVICE_NOT_ACTIVE;
// How long a starting server may take to listen (sanitizer builds start slowly).
constexpr int kStartTimeoutMs = 30'000;

thread_local Connection* reader_of = nullptr;

// The highest ids this process has taken, from any device: a later device's server hands out
// only higher ones, so the threads of a process that meets several devices (a test program)
// never share an id.
std::atomic<DWORD> highest_thread{0};
std::atomic<DWORD> highest_window{0};

void note_highest(std::atomic<DWORD>& highest, DWORD id) {
  DWORD seen = highest.load();
  while (id > seen && !highest.compare_exchange_weak(seen, id)) {
  }
}

struct Registry {
  std::mutex m;
  std::map<std::uint16_t, Connection::Handler> handlers;
  std::map<std::uint16_t, Connection::QuickHandler> quick;  // run by the reader itself
  std::vector<std::function<void(Connection&)>> lost;
};
Registry& registry() {
  static Registry* r = new Registry;  // used by reader threads up to the process's end
  return *r;
}

std::mutex& current_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::shared_ptr<Connection>& current() {
  static auto* c = new std::shared_ptr<Connection>;
  return *c;
}

// Starts the server of the device at `root` and waits until it listens (or gave up).
bool start_server(const std::filesystem::path& root) {
  const std::string program = (executable_dir() / "device-server").string();
  if (::access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "platform: cannot start the device server: %s is missing\n", program.c_str());
    return false;
  }
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return false;
  UniqueFd ready_read(ready[0]);
  UniqueFd ready_write(ready[1]);

  const std::string log = (root / "run" / "server.log").string();
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  posix_spawn_file_actions_adddup2(&files, ready_write.get(), 3);
  posix_spawn_file_actions_addclosefrom_np(&files, 4);
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attrs, &none);
  posix_spawnattr_setsigdefault(&attrs, &all);
  // Its own session: a terminal's or a test runner's signals to this group do not reach it.
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "DEVICE_ROOT=", 12) != 0) env.emplace_back(*e);
  env.push_back("DEVICE_ROOT=" + root.string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = program, arg1 = "--ready-fd", arg2 = "3";
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  pid_t pid = 0;
  int err = posix_spawn(&pid, program.c_str(), &files, &attrs, argv, envp.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attrs);
  ready_write.reset();
  if (err != 0) return false;
  // The server forks away at once (so that it is nobody's child); reap the first half.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  pollfd p{ready_read.get(), POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, kStartTimeoutMs);
  } while (r < 0 && errno == EINTR);
  char answer = 0;
  return r > 0 && ::read(ready_read.get(), &answer, 1) == 1 && answer == 'R';
}

UniqueFd connect_or_start(const std::filesystem::path& root) {
  const std::string name = socket_name(root);
  if (int fd = connect_to(name); fd >= 0) return UniqueFd(fd);
  std::error_code ec;
  std::filesystem::create_directories(root / "run", ec);
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all, ec);
  UniqueFd lock(::open((root / "run" / "start.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock) return {};
  while (::flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
  // Under the lock: whoever started a server meanwhile is found now.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (int fd = connect_to(name); fd >= 0) return UniqueFd(fd);
    if (!start_server(root)) {
      // A server that is just ending may still hold its lock: let it go, then try again.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  int fd = connect_to(name);
  return UniqueFd(fd);
}

// What this program is called on the device: its phone path, or else its host file name.
std::u16string program_name() {
  std::string name;
  if (const char* p = std::getenv("PHONE_PROGRAM")) name = p;
  if (name.empty()) {
    std::error_code ec;
    name = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
  }
  std::u16string out = utf8_to_utf16(name);
  if (out.size() > kMaxName) out.resize(kMaxName);
  return out;
}

void report_exit(int status, void*) {
  auto c = Connection::existing();
  if (!c) return;
  Writer w(Op::Exiting);
  w.u32(static_cast<std::uint32_t>(status));
  c->post(w);
}

}  // namespace

bool on_reader_thread() { return reader_of != nullptr; }
Connection* reader_connection() { return reader_of; }

Connection::Connection(UniqueFd socket, std::filesystem::path root) : socket_(std::move(socket)), root_(std::move(root)) {
  static std::atomic<std::uint64_t> next{1};
  serial_ = next++;
}

Connection::~Connection() = default;

void Connection::set_handler(Op op, Handler handler, QuickHandler quick) {
  auto& r = registry();
  std::lock_guard g(r.m);
  r.handlers[static_cast<std::uint16_t>(op)] = std::move(handler);
  if (quick) r.quick[static_cast<std::uint16_t>(op)] = std::move(quick);
  else r.quick.erase(static_cast<std::uint16_t>(op));
}

void Connection::on_lost(std::function<void(Connection&)> callback) {
  auto& r = registry();
  std::lock_guard g(r.m);
  r.lost.push_back(std::move(callback));
}

std::shared_ptr<Connection> Connection::existing() {
  std::lock_guard g(current_mutex());
  auto& c = current();
  return c && c->alive() ? c : nullptr;
}

Result<std::shared_ptr<Connection>> Connection::get() {
  auto device = current_device();
  if (!device) return Error{kLost};
  std::lock_guard g(current_mutex());
  auto& c = current();
  if (c && c->alive() && c->root_ == device->root()) return c;
  if (reader_of) return Error{kLost};  // a reader never makes a connection
  auto made = connect(device->root());
  if (!made) return made;
  if (c) {
    // The previous device's connection ends; its reader sees the end and stops.
    ::shutdown(c->socket_.get(), SHUT_RDWR);
  }
  c = *made;
  // The process's id is the one this device's server knows it by.
  set_current_process_id(c->process_id());
  static bool exit_hook = (::on_exit(report_exit, nullptr), true);
  (void)exit_hook;
  return c;
}

Result<std::shared_ptr<Connection>> Connection::connect(const std::filesystem::path& root) {
  UniqueFd socket = connect_or_start(root);
  if (!socket) return Error{kLost};
  // The other end must be a server of this user.
  auto peer = peer_of(socket.get());
  if (!peer || peer->uid != ::geteuid()) return Error{kLost};

  Writer hello(Op::Hello, 1);
  hello.u32(kProtocolVersion).str8(root.string()).u32(highest_thread.load() + 1).u32(highest_window.load() + 4);
  hello.str16(program_name());
  if (send_packet(socket.get(), hello.data()) != 0) return Error{kLost};
  Packet answer;
  if (receive_packet(socket.get(), answer, false) != Received::Packet) return Error{kLost};
  Header h{};
  if (!read_header(answer.bytes, h) || h.op != static_cast<std::uint16_t>(Op::Reply) || h.request != 1) return Error{kLost};
  Reader r(body_of(answer.bytes));
  DWORD error = r.u32();
  if (!r.ok() || error != ERROR_SUCCESS) return Error{kLost};
  auto c = std::shared_ptr<Connection>(new Connection(std::move(socket), root));
  c->process_id_ = r.u32();
  c->threads_.next = r.u32();
  c->threads_.left = r.u32();
  c->windows_.next = r.u32();
  c->windows_.left = r.u32();
  if (!r.done() || c->process_id_ == 0) return Error{kLost};
  {
    // The first thing the dispatch thread runs: what this process must tell a new server.
    Packet connected;
    connected.bytes = Writer(Op::Connected).data();
    std::lock_guard g(c->events_mutex_);
    c->events_.emplace_back(0, std::move(connected));
  }
  std::thread([c] {
    reader_of = c.get();
    c->read_loop();
  }).detach();
  std::thread([c] { c->dispatch_loop(); }).detach();
  return c;
}

Result<Reply> Connection::call(Writer& request, std::span<const int> fds) {
  if (reader_of) return Error{ERROR_POSSIBLE_DEADLOCK};
  const std::uint32_t id = next_request_.fetch_add(1) | 0x80000000u;  // never the hello's 1
  request.set_request(id);
  {
    std::lock_guard g(calls_mutex_);
    if (!alive()) return Error{kLost};
    calls_.emplace(id, std::nullopt);
  }
  int sent;
  {
    std::lock_guard g(send_mutex_);
    sent = send_packet(socket_.get(), request.data(), fds);
  }
  std::unique_lock lock(calls_mutex_);
  if (sent != 0) {
    calls_.erase(id);
    return Error{kLost};
  }
  calls_cv_.wait(lock, [&] { return calls_[id].has_value() || !alive(); });
  std::optional<Packet> answer = std::move(calls_[id]);
  calls_.erase(id);
  if (!answer) return Error{kLost};
  Reply reply{std::move(*answer)};
  Reader r(body_of(reply.packet.bytes));
  DWORD error = r.u32();
  if (!r.ok()) return Error{kLost};
  if (error != ERROR_SUCCESS) return Error{error};
  return reply;
}

bool Connection::post(const Writer& message, std::span<const int> fds) {
  if (!alive()) return false;
  std::lock_guard g(send_mutex_);
  return send_packet(socket_.get(), message.data(), fds) == 0;
}

DWORD Connection::allocate(IdKind kind) {
  if (kind == IdKind::Process) return process_id_;
  Block& block = kind == IdKind::Thread ? threads_ : windows_;
  const DWORD step = kind == IdKind::Thread ? 1 : 4;
  {
    std::lock_guard g(ids_mutex_);
    if (block.left > 0) {
      --block.left;
      DWORD id = block.next;
      block.next += step;
      note_highest(kind == IdKind::Thread ? highest_thread : highest_window, id);
      return id;
    }
  }
  if (reader_of) return 0;  // the reader cannot wait for its own answer
  Writer w(Op::LeaseIds);
  w.u8(static_cast<std::uint8_t>(kind == IdKind::Thread ? IdKindCode::Thread : IdKindCode::Window));
  auto answer = call(w);
  if (!answer) return 0;
  Reader r = answer->reader();
  DWORD first = r.u32();
  DWORD count = r.u32();
  if (!r.done() || count == 0) return 0;
  std::lock_guard g(ids_mutex_);
  // Another thread may have refilled meanwhile; the block leased here is used from now on
  // (the rest of the other one is simply never used).
  block.next = first + step;
  block.left = count - 1;
  note_highest(kind == IdKind::Thread ? highest_thread : highest_window, first);
  return first;
}

bool Connection::settled(std::uint64_t count) {
  if (!alive()) return true;
  std::lock_guard g(events_mutex_);
  if (received_ < count) return false;
  if (!events_.empty() && events_.front().first <= count) return false;  // the oldest queued one
  return !dispatching_ || dispatching_place_ > count;
}

void Connection::note_settled() {
  if (settle_waiters_.load() > 0) hub_notify();
}

void Connection::read_loop() {
  // Take this thread's own id now, while the first block is fresh.
  (void)current_thread_id();
  // Counts a packet that was handled here (or dropped).
  auto handled = [this] {
    {
      std::lock_guard g(events_mutex_);
      ++received_;
    }
    note_settled();
  };
  for (;;) {
    Packet packet;
    Received got = receive_packet(socket_.get(), packet, false);
    if (got == Received::End || (got != Received::Packet && !alive())) break;
    if (got != Received::Packet) {
      if (got == Received::Malformed) {  // nothing sane to do with it but skip it
        handled();
        continue;
      }
      break;
    }
    Header h{};
    if (!read_header(packet.bytes, h)) {
      handled();
      continue;
    }
    if (h.op == static_cast<std::uint16_t>(Op::Reply)) {
      {
        std::lock_guard g(calls_mutex_);
        auto it = calls_.find(h.request);
        if (it != calls_.end()) {
          it->second = std::move(packet);
          calls_cv_.notify_all();
        }
      }
      handled();
      continue;
    }
    QuickHandler quick;
    {
      auto& r = registry();
      std::lock_guard g(r.m);
      if (auto it = r.quick.find(h.op); it != r.quick.end()) quick = it->second;
    }
    std::unique_lock g(events_mutex_);
    if (quick && events_.empty() && !dispatching_) {  // nothing ahead of it: in order here too
      g.unlock();
      Reader body(body_of(packet.bytes));
      if (quick(*this, h, body)) {
        handled();
        continue;
      }
      g.lock();
    }
    const std::uint64_t place = ++received_;
    events_.emplace_back(place, std::move(packet));
    events_cv_.notify_one();
  }
  {
    std::lock_guard g(calls_mutex_);
    alive_ = false;
    calls_cv_.notify_all();
  }
  {
    std::lock_guard g(events_mutex_);
    events_.emplace_back(0, std::nullopt);
    events_cv_.notify_one();
  }
  note_settled();
}

void Connection::dispatch_loop() {
  for (;;) {
    std::optional<Packet> packet;
    {
      std::unique_lock lock(events_mutex_);
      dispatching_ = false;
      events_cv_.wait(lock, [&] { return !events_.empty(); });
      dispatching_place_ = events_.front().first;
      packet = std::move(events_.front().second);
      events_.pop_front();
      dispatching_ = packet.has_value();
    }
    if (!packet) break;
    Header h{};
    if (read_header(packet->bytes, h)) handle(h, *packet);
    {
      std::lock_guard lock(events_mutex_);
      dispatching_ = false;
    }
    note_settled();
  }
  lose();
}

void Connection::handle(const Header& h, const Packet& packet) {
  Handler handler;
  {
    auto& r = registry();
    std::lock_guard g(r.m);
    if (auto it = r.handlers.find(h.op); it != r.handlers.end()) handler = it->second;
  }
  if (handler) {
    Reader body(body_of(packet.bytes));
    handler(*this, h, body);
  }
}

void Connection::lose() {
  std::vector<std::function<void(Connection&)>> callbacks;
  {
    auto& r = registry();
    std::lock_guard g(r.m);
    callbacks = r.lost;
  }
  for (auto& f : callbacks) f(*this);
}

}  // namespace platform::server
