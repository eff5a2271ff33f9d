/*
 * One epoll loop accepts programs, reads their packets and passes each to the handler of its
 * operation, and does the timed work between rounds. Answers go through reply() and queue(), which
 * send at once or park the packet until the socket has room. A client that fails is only marked as
 * dropping, because callers up the stack still hold a reference to it; the loop removes it after
 * the current event. Hello has to be a connection's first message, as it ties the client to a
 * process record and hands out its first ids. Those ids come from counters whose upper mark is on
 * disk before an id is given away.
 */
#include "platform/server/server.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/base/text.h"

namespace platform::server {

namespace {

// What an epoll event is about: the top byte says which kind of descriptor.
constexpr std::uint64_t kTagListener = 1ull << 56;
// The low 56 bits carry the id: client 5 is registered as 0x0200000000000005, which run() takes
// apart with kTagMask.
constexpr std::uint64_t kTagClient = 2ull << 56;
constexpr std::uint64_t kTagProcess = 3ull << 56;
constexpr std::uint64_t kTagMask = 0xFFull << 56;

// A client whose socket does not drain is dropped beyond these.
constexpr std::size_t kMaxQueuedPackets = 4096;
constexpr std::size_t kMaxQueuedBytes = 32 * 1024 * 1024;
// Packets taken from one client before the others get their turn.
constexpr int kPacketsPerTurn = 64;

// Changes of the wall clock do not move this one, so it measures intervals; notification times are
// compared with CLOCK_REALTIME instead.
std::int64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

Server::Server(std::shared_ptr<Device> device, UniqueFd listener, UniqueFd root_fd)
    : device_(std::move(device)),
      listener_(std::move(listener)),
      root_fd_(std::move(root_fd)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      notifications_(device_->root() / "notifications.json") {
  // Without a listener nobody can connect, and clients come only through add_client_for_test().
  if (listener_) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kTagListener;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, listener_.get(), &ev);
  }
  load_ids();
  notifications_.load();
}

Server::~Server() = default;

// The open descriptor keeps naming the original folder, so a link count of 0 shows its removal
// even if a new folder has taken the same path. Without a descriptor the device never counts as
// gone.
bool Server::device_gone() const {
  if (!root_fd_) return false;
  struct stat st {};
  return ::fstat(root_fd_.get(), &st) != 0 || st.st_nlink == 0;
}

// A running child keeps the server up even while it has no connection, since the server is its
// parent. A program that was not started here counts only through its connection.
bool Server::idle() const {
  if (!clients_.empty()) return false;
  for (auto& [id, p] : processes_)
    if (p.child && !p.ended) return false;
  return !notifications_.next_due().has_value();
}

// Returns 0 when the device folder is gone or the server has been idle for a second, and 1 when
// epoll_wait fails. The first call catches up on notifications that came due before the loop
// began.
int Server::run() {
  fire_due_notifications();
  epoll_event events[32];
  std::int64_t device_checked_ms = 0;
  for (;;) {
    const std::int64_t now = monotonic_ms();
    // The device folder is looked at every 200 ms (the longest wait below), not on every packet.
    if (now - device_checked_ms >= 200) {
      device_checked_ms = now;
      if (device_gone()) {
        std::fprintf(stderr, "device-server: the device folder is gone, ending\n");
        return 0;
      }
    }
    if (idle()) {
      // Zero stands for busy, so the second is counted from the first idle pass and starts again
      // after a pass that finds work.
      if (!idle_since_ms_) idle_since_ms_ = now;
      if (now - idle_since_ms_ >= 1000) return 0;
    } else {
      idle_since_ms_ = 0;
    }
    int timeout = 200;
    if (auto due = notifications_.next_due()) {
      timespec ts{};
      clock_gettime(CLOCK_REALTIME, &ts);
      std::int64_t utc = static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
      // Something due in 50 ms gives a wait of 50, something overdue gives 0, and something ten
      // seconds away gives 200, so the folder and idle checks keep their pace. Clamping in 64 bits
      // comes first because a distant due time would not fit an int.
      timeout = static_cast<int>(std::clamp<std::int64_t>(*due - utc, 0, timeout));
    }
    int n = ::epoll_wait(epoll_.get(), events, 32, timeout);
    // After EINTR n is -1, so the event loop below is skipped and the timed work still runs.
    if (n < 0 && errno != EINTR) {
      std::perror("device-server: epoll_wait");
      return 1;
    }
    for (int i = 0; i < n; ++i) {
      const std::uint64_t tag = events[i].data.u64 & kTagMask;
      const std::uint64_t value = events[i].data.u64 & ~kTagMask;
      if (tag == kTagListener) {
        accept_clients();
      } else if (tag == kTagClient) {
        // The event holds an id and not a pointer because an earlier event of the same batch may
        // have dropped this client.
        Client* c = client(value);
        if (!c) continue;
        if (events[i].events & EPOLLOUT) flush_client(*c);
        // Hang-ups and errors are handled by reading too, so that packets still waiting in the
        // socket are served before the connection is given up.
        if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) read_client(value);
      } else if (tag == kTagProcess) {
        process_exited(static_cast<DWORD>(value));
      }
      // Clients that failed while others were served go now, at a safe point.
      std::vector<ClientId> failing;
      // The ids are collected first because drop_client() erases from clients_, which would
      // invalidate this loop's iterator.
      for (auto& [id, cl] : clients_)
        if (cl->dropping) failing.push_back(id);
      for (ClientId id : failing) drop_client(id, "its socket does not take what it is sent");
    }
    fire_due_notifications();
    expire_held();
    check_pending_syncs();
  }
}

Server::Client* Server::client(ClientId id) {
  auto it = clients_.find(id);
  return it == clients_.end() ? nullptr : it->second.get();
}

// Takes connections until none is waiting. Leaving an iteration early closes the socket, since its
// UniqueFd goes out of scope.
void Server::accept_clients() {
  for (;;) {
    int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN, or a transient failure: the listener stays readable if anyone waits
    }
    UniqueFd socket(fd);
    auto peer = peer_of(fd);
    // Only programs of this user reach the device.
    if (!peer || peer->uid != ::geteuid()) continue;
    auto c = std::make_unique<Client>();
    // Client numbers count up and are not reused, so a late event of a dropped client cannot reach
    // a newer one that got the same descriptor.
    c->id = next_client_++;
    c->pid = peer->pid;
    c->fd = std::move(socket);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = kTagClient | c->id;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, c->fd.get(), &ev) != 0) continue;
    client_by_fd_[c->fd.get()] = c->id;
    clients_[c->id] = std::move(c);
  }
}

// Registers the client with neither epoll nor client_by_fd_, so its packets arrive only through
// receive_for_test().
ClientId Server::add_client_for_test(UniqueFd socket, pid_t pid) {
  auto c = std::make_unique<Client>();
  c->id = next_client_++;
  c->pid = pid;
  c->fd = std::move(socket);
  ClientId id = c->id;
  clients_[id] = std::move(c);
  return id;
}

// Handles one packet and then removes failed clients, in the same order as run() does after an
// event.
void Server::receive_for_test(ClientId id, Packet packet) {
  Client* c = client(id);
  if (!c) return;
  handle(*c, packet);
  std::vector<ClientId> failing;
  for (auto& [cid, cl] : clients_)
    if (cl->dropping) failing.push_back(cid);
  for (ClientId f : failing) drop_client(f, "test");
}

// Looks the client up again for each packet and stops once the last one marked it as dropping.
// Packets left after the 64th keep the socket readable, and since epoll is level-triggered here,
// the next wait reports it again.
void Server::read_client(ClientId id) {
  for (int turn = 0; turn < kPacketsPerTurn; ++turn) {
    Client* c = client(id);
    if (!c || c->dropping) return;
    Packet packet;
    switch (receive_packet(c->fd.get(), packet, true)) {
      case Received::WouldBlock:
        return;
      case Received::End:
        drop_client(id, nullptr);
        return;
      case Received::Malformed:
        drop_client(id, "a malformed packet");
        return;
      case Received::Packet:
        handle(*c, packet);
        break;
    }
  }
}

// Asks for EPOLLOUT only while packets are parked. A socket with room is writable all the time, so
// a standing request would make epoll_wait return at once on every pass.
void Server::update_interest(Client& c) {
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | (c.out.empty() ? 0u : static_cast<std::uint32_t>(EPOLLOUT));
  ev.data.u64 = kTagClient | c.id;
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, c.fd.get(), &ev);
}

// Sends parked packets in order until the socket is full; the packet that did not fit stays at the
// front for the next EPOLLOUT.
void Server::flush_client(Client& c) {
  while (!c.out.empty()) {
    int e = send_prepared(c.fd.get(), c.out.front(), true);
    if (e == EAGAIN || e == EWOULDBLOCK) break;
    if (e != 0) {
      c.dropping = true;
      return;
    }
    // The size has to be read before pop_front() destroys the packet.
    c.out_bytes -= c.out.front().wire.size();
    c.out.pop_front();
  }
  update_interest(c);
}

// True means sent or parked, not received. False means the packet is lost and, if the client still
// had a socket, that it is marked as dropping.
bool Server::queue(Client& c, const Writer& w, std::span<const int> fds) {
  if (c.dropping || !c.fd) return false;
  Outgoing packet;
  if (!prepare_packet(w.data(), fds, packet)) {
    c.dropping = true;
    return false;
  }
  // Sending directly is allowed only with nothing parked; otherwise this packet would overtake
  // older ones.
  if (c.out.empty()) {
    int e = send_prepared(c.fd.get(), packet, true);
    if (e == 0) {
      ++c.queued;
      return true;
    }
    if (e != EAGAIN && e != EWOULDBLOCK) {
      c.dropping = true;
      return false;
    }
  }
  if (c.out.size() >= kMaxQueuedPackets || c.out_bytes + packet.wire.size() > kMaxQueuedBytes) {
    c.dropping = true;  // it stopped reading: it cannot be served
    return false;
  }
  c.out_bytes += packet.wire.size();
  c.out.push_back(std::move(packet));
  ++c.queued;
  update_interest(c);
  return true;
}

void Server::reply(Client& c, std::uint32_t request, DWORD error) {
  Writer w(Op::Reply, request);
  w.u32(error);
  queue(c, w);
}

// The caller has already written the error code as the first field of the body; only the request
// id in the header is filled in here.
void Server::reply(Client& c, std::uint32_t request, Writer& w, std::span<const int> fds) {
  w.set_request(request);
  queue(c, w, fds);
}

// A handler returns false for a malformed message, which costs the client its connection. A
// request that is merely refused gets an error reply and returns true, as in on_lease().
void Server::handle(Client& c, Packet& packet) {
  Header h{};
  if (!read_header(packet.bytes, h)) {
    c.dropping = true;
    return;
  }
  Reader r(body_of(packet.bytes));
  const Op op = static_cast<Op>(h.op);
  if (!c.greeted && op != Op::Hello) {
    c.dropping = true;
    return;
  }
  // Only a start, a window's surface and an answer channel hand over descriptors.
  if (op != Op::Spawn && op != Op::SurfaceSet && op != Op::AnswerChannel && !packet.fds.empty()) {
    c.dropping = true;
    return;
  }
  bool ok = false;
  switch (op) {
    // The greeted test comes first, so a second Hello is rejected before on_hello() can bind the
    // client to another process record.
    case Op::Hello: ok = !c.greeted && on_hello(c, h.request, r); break;
    case Op::LeaseIds: ok = on_lease(c, h.request, r); break;
    case Op::ObjectCreate: ok = on_object_create(c, h.request, r); break;
    case Op::ObjectOp: ok = on_object_op(c, h.request, r); break;
    case Op::ObjectClose: ok = on_object_close(c, r); break;
    case Op::Wait: ok = on_wait(c, r); break;
    case Op::WaitCancel:
    case Op::WaitAccept:
    case Op::WaitGiveBack:
    case Op::WaitRearm: ok = on_wait_change(c, op, r); break;
    case Op::ThreadEnded: ok = on_thread_ended(c, r); break;
    case Op::MappingCreate: ok = on_mapping_create(c, h.request, r); break;
    case Op::MappingClose: ok = on_mapping_close(c, r); break;
    case Op::Spawn: ok = on_spawn(c, h.request, r, packet); break;
    case Op::ProcessOpen: ok = on_process_open(c, h.request, r); break;
    case Op::ProcessClose: ok = on_process_close(c, r); break;
    case Op::ProcessTerminate: ok = on_process_terminate(c, h.request, r); break;
    case Op::ProcessList: ok = on_process_list(c, h.request, r); break;
    case Op::Exiting: ok = on_exiting(c, r); break;
    case Op::NotificationSet:
    case Op::NotificationClear:
    case Op::NotificationList:
    case Op::NotificationGet:
    case Op::NotificationEvent: ok = on_notification(c, op, h.request, r); break;
    case Op::WindowUpdate: ok = on_window_update(c, r); break;
    case Op::WindowGone: ok = on_window_gone(c, r); break;
    case Op::WindowActivated: ok = on_window_activated(c, r); break;
    case Op::WindowFind: ok = on_window_find(c, h.request, r); break;
    case Op::WindowQuery: ok = on_window_query(c, h.request, r); break;
    case Op::WindowList: ok = on_window_list(c, h.request, r); break;
    case Op::SetForeground: ok = on_set_foreground(c, h.request, r); break;
    case Op::Route: ok = on_route(c, h.request, r); break;
    case Op::RouteAnswer: ok = on_route_answer(c, r); break;
    case Op::Input: ok = on_input(c, h.request, r); break;
    case Op::Sync: ok = on_sync(c, h.request, r); break;
    case Op::SurfaceSet: ok = on_surface_set(c, r, packet); break;
    case Op::SurfaceGet: ok = on_surface_get(c, h.request, r); break;
    case Op::Painted:
      // The message has no body, so done() holds only if nothing follows the header.
      ok = r.done();
      if (ok) screen_changed();
      break;
    case Op::WatchScreen: ok = on_watch_screen(c, h.request, r); break;
    case Op::Clipboard: ok = on_clipboard(c, h.request, r); break;
    case Op::AnswerChannel: ok = on_answer_channel(c, r, packet); break;
    case Op::ClaimThread: {
      const DWORD thread = r.u32();
      ok = r.done();
      if (ok) claim_thread(c, thread);  // another program's thread stays its own
      break;
    }
    default: ok = false; break;
  }
  if (!ok) {
    std::fprintf(stderr, "device-server: dropping client %d: malformed message %u\n", static_cast<int>(c.pid), h.op);
    c.dropping = true;
  }
}

// Undoes everything the client held. `why` is null for an ordinary end, which is not logged.
void Server::drop_client(ClientId id, const char* why) {
  auto it = clients_.find(id);
  if (it == clients_.end()) return;
  Client& c = *it->second;
  if (why) std::fprintf(stderr, "device-server: dropping client %d: %s\n", static_cast<int>(c.pid), why);
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, c.fd.get(), nullptr);
  client_by_fd_.erase(c.fd.get());
  const DWORD process_id = c.process;
  // Taking the client out of the map before the cleanup makes client(id) find nothing from here
  // on, while `gone` keeps the object and its socket alive until the function returns.
  std::unique_ptr<Client> gone = std::move(it->second);
  clients_.erase(it);

  // Its windows leave the table, what it was to answer fails, its waits end, its mutexes
  // become abandoned, its handles close.
  forget_windows_of(id);
  if (clipboard_client_ == id) clipboard_client_ = 0, clipboard_thread_ = 0;  // closed with it
  fail_deliveries_to(id);
  forget_waits_of(id);
  abandon_mutexes(id, std::nullopt);
  std::vector<std::uint32_t> held;
  for (auto& [oid, o] : objects_)
    if (o.refs.count(id)) held.push_back(oid);
  for (auto oid : held) {
    objects_[oid].refs.erase(id);
    destroy_if_unused(oid);
  }
  std::vector<std::uint32_t> mapped;
  for (auto& [mid, m] : mappings_)
    if (m.refs.count(id)) mapped.push_back(mid);
  for (auto mid : mapped) {
    auto& m = mappings_[mid];
    m.refs.erase(id);
    if (m.refs.empty()) {
      // The name goes first because it is read from m, which the next line destroys.
      names_.erase(m.key);
      mappings_.erase(mid);
    }
  }
  std::vector<DWORD> opened;
  // erase() tells how many entries it removed, so only processes this client held a handle of are
  // collected.
  for (auto& [pid, p] : processes_)
    if (p.holders.erase(id)) opened.push_back(pid);
  for (DWORD pid : opened) drop_process_if_done(pid);

  // The record may have gone in the loop above, or may belong to another connection, so both are
  // checked before it is touched.
  if (ProcessRecord* p = process(process_id); p && p->client == id) {
    p->client = 0;
    // A program not started here is seen to end by its descriptor, or else now.
    if (!p->child && !p->pidfd && !p->ended) finish_process(*p, p->reported_code.value_or(0xFFFFFFFF));
    drop_process_if_done(process_id);
  }
  // This comes last so that the remaining waits are judged with this client's waits, mutexes and
  // handles already gone.
  satisfy_waits();
}

// Checks version and device folder, finds or creates the process record, and answers with the
// process id and the first blocks of thread and window ids. A refusal also returns true, because
// the message itself was well formed.
bool Server::on_hello(Client& c, std::uint32_t request, Reader& r) {
  const std::uint32_t version = r.u32();
  const std::string root = r.str8(4096);
  const DWORD min_thread = r.u32();
  const DWORD min_window = r.u32();
  c.program = r.str16(kMaxName);
  if (!r.done()) return false;
  // Ids this process already uses (from another device) are not handed out again.
  if (min_thread < 0xF0000000u && min_thread > next_task_id_) next_task_id_ = min_thread;
  // The counters only move up, and a value from 0xF0000000 on is ignored because take_ids() hands
  // out nothing beyond that.
  if (min_window < 0xF0000000u && min_window > next_window_) next_window_ = min_window & ~3u;
  std::error_code ec;
  // equivalent() compares the folders themselves, so different spellings of one path match. With
  // `ec` a path that does not exist counts as a mismatch instead of throwing.
  if (version != kProtocolVersion || !std::filesystem::equivalent(root, device_->root(), ec)) {
    // The reply must come before the flag, since queue() sends nothing to a client that is
    // dropping.
    reply(c, request, ERROR_INVALID_PARAMETER);
    c.dropping = true;
    return true;
  }
  // A program started here is known by its host pid; any other gets a process id now.
  ProcessRecord* p = nullptr;
  // A pid can be reused and a child can already be connected, so ended records and those with a
  // client are passed over.
  for (auto& [id, rec] : processes_)
    if (rec.child && !rec.ended && rec.host_pid == c.pid && rec.client == 0) p = &rec;
  if (!p) {
    // Process ids come from the thread counter, so the two never share a number. Passing process 0
    // keeps this id out of thread_blocks_.
    auto id = take_ids(IdKindCode::Thread, 1, 0);
    if (!id) {
      reply(c, request, ERROR_WRITE_FAULT);
      c.dropping = true;
      return true;
    }
    ProcessRecord rec;
    rec.id = *id;
    rec.host_pid = c.pid;
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, c.pid, 0));
    // If the descriptor cannot be had, the record stays without one, and drop_client() takes the
    // end of the connection as the end of the program.
    if (pidfd >= 0) {
      ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
      rec.pidfd.reset(pidfd);
    }
    p = &(processes_[rec.id] = std::move(rec));
    watch_process(*p);
  }
  p->client = c.id;
  c.process = p->id;
  c.greeted = true;
  auto threads = take_ids(IdKindCode::Thread, 16, p->id);
  auto windows = take_ids(IdKindCode::Window, 16, p->id);
  if (!threads || !windows) {
    reply(c, request, ERROR_WRITE_FAULT);
    c.dropping = true;
    return true;
  }
  Writer w(Op::Reply);
  w.u32(ERROR_SUCCESS).u32(p->id).u32(*threads).u32(16).u32(*windows).u32(16);
  reply(c, request, w);
  // The reply goes first, so the client has its ids before anything sent from here on.
  release_held(*p);
  return true;
}

// Hands out 64 further ids and records them as this client's process's own. An unknown kind is
// malformed, while a failure to save the counters is only an error reply.
bool Server::on_lease(Client& c, std::uint32_t request, Reader& r) {
  auto kind = static_cast<IdKindCode>(r.u8());
  if (!r.done() || (kind != IdKindCode::Thread && kind != IdKindCode::Window)) return false;
  constexpr DWORD kBlock = 64;
  auto first = take_ids(kind, kBlock, c.process);
  if (!first) {
    reply(c, request, ERROR_WRITE_FAULT);
    return true;
  }
  Writer w(Op::Reply);
  w.u32(ERROR_SUCCESS).u32(*first).u32(kBlock);
  reply(c, request, w);
  return true;
}

// Ids: the counters live in run/ids. A server writes a high-water mark ahead of what it hands
// out, so no id is handed out twice while the device lives, whatever happens to the server.
void Server::load_ids() {
  next_task_id_ = 0x00400000;  // above any host pid, so the two are never confused
  next_window_ = 0x00010000;
  std::ifstream in(device_->run_dir() / "ids");
  std::string key;
  unsigned long value = 0;
  // A missing file leaves the starting values as they are, and reading stops at the first pair
  // that does not parse. Smaller values are ignored, so the counters never fall below their
  // floors.
  while (in >> key >> value) {
    if (key == "task" && value > next_task_id_) next_task_id_ = static_cast<DWORD>(value);
    if (key == "window" && value > next_window_) next_window_ = static_cast<DWORD>(value & ~3ul);
  }
  // With the mark equal to the counter, the first take_ids() has to write a new mark before it
  // gives anything away.
  saved_task_id_ = next_task_id_;
  saved_window_ = next_window_;
}

// Writes the marks to a second file and renames it over the first, so a reader finds either the
// old contents or the new, not half of them. Callers raise the marks before calling.
bool Server::save_ids() {
  auto path = device_->run_dir() / "ids";
  auto temp = device_->run_dir() / "ids.new";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "task " << saved_task_id_ << "\nwindow " << saved_window_ << "\n";
    // Flushing brings a write error to light here, before the rename replaces the good file.
    out.flush();
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

// Returns the first id of a block. On a new device the first request for 16 thread ids starts at
// 0x400000 and saves the mark 0x401010, so the next 4096 ids need no write. A server started after
// that begins at 0x401010 and skips whatever was left unused.
std::optional<DWORD> Server::take_ids(IdKindCode kind, DWORD count, DWORD process) {
  constexpr DWORD kReserve = 4096;
  if (kind == IdKindCode::Thread) {
    // Subtracting from the limit, rather than adding to the counter, keeps the test from
    // overflowing.
    if (next_task_id_ > 0xF0000000u - count) return std::nullopt;  // the space is spent
    if (next_task_id_ + count > saved_task_id_) {
      DWORD before = saved_task_id_;
      saved_task_id_ = next_task_id_ + count + kReserve;
      if (!save_ids()) {
        // The old mark is put back so that the next call tries to save again instead of trusting a
        // mark that is not on disk.
        saved_task_id_ = before;
        return std::nullopt;
      }
    }
    DWORD first = next_task_id_;
    next_task_id_ += count;
    if (process) thread_blocks_[first] = IdBlock{count, process};
    return first;
  }
  // Window ids are four apart: 16 of them from 0x10000 take up 64 numbers, and the next block
  // starts at 0x10040.
  const DWORD span = count * 4;
  if (next_window_ > 0xF0000000u - span) return std::nullopt;
  if (next_window_ + span > saved_window_) {
    DWORD before = saved_window_;
    saved_window_ = next_window_ + span + kReserve * 4;
    if (!save_ids()) {
      saved_window_ = before;
      return std::nullopt;
    }
  }
  DWORD first = next_window_;
  next_window_ += span;
  if (process) window_blocks_[first] = IdBlock{count, process};
  return first;
}

// Steps back from the first block beyond the thread to the one that could contain it. With 16 ids
// from 0x400001, thread 0x400005 lies at offset 4 and belongs to that process; 0x400020 lies at
// offset 31, outside the block, and gives 0.
DWORD Server::process_of_thread(DWORD thread) const {
  auto it = thread_blocks_.upper_bound(thread);
  if (it == thread_blocks_.begin()) return 0;
  --it;
  return thread - it->first < it->second.count ? it->second.process : 0;
}

}  // namespace platform::server
