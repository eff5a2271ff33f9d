// The windows of other programs, through the device server: this process's top-level windows
// go into the device's table, messages to windows and threads it does not own are routed, and
// what other programs post, send or type to this one is delivered here. A SendMessage to
// another program waits in the sending thread, which answers what is sent to it meanwhile.
#include "platform/server/client_windows.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/api/errors.h"
#include "platform/base/clock.h"
#include "platform/server/client.h"
#include "platform/win/input.h"
#include "platform/win/paint_dc.h"
#include "platform/win/remote.h"

namespace platform::server {

namespace {

DWORD handle_of(HWND h) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(h)); }
HWND hwnd_of(DWORD h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }

// A SendMessage to another program, waiting for its answer; guarded by the hub mutex.
struct PendingSend {
  bool done = false;
  // For an answer that came on the thread's answer channel: the packets of the connection to
  // handle before it (0 when it came on the connection).
  std::uint64_t before = 0;
  DWORD error = ERROR_SUCCESS;
  LRESULT result = 0;
  const Connection* connection = nullptr;
  DWORD sender = 0;  // the waiting thread
};
std::map<std::uint32_t, std::shared_ptr<PendingSend>>& pending_sends() {
  static auto* p = new std::map<std::uint32_t, std::shared_ptr<PendingSend>>;
  return *p;
}
std::atomic<std::uint32_t> next_send{1};

// A window's picture in shared memory, registered with the server.
struct SharedPicture {
  int fd = -1;
  std::uint8_t* pixels = nullptr;
  std::size_t size = 0;
  std::uint32_t width = 0, height = 0, stride = 0;
  std::uint64_t connection = 0;
  ~SharedPicture() {
    if (pixels) ::munmap(pixels, size);
    if (fd >= 0) ::close(fd);
  }
};
std::mutex pictures_mutex;
std::map<DWORD, std::unique_ptr<SharedPicture>>& pictures() {
  static auto* p = new std::map<DWORD, std::unique_ptr<SharedPicture>>;
  return *p;
}

void answer_delivery(Connection& c, std::uint32_t delivery, DWORD error, std::uint64_t result) {
  if (!delivery) return;
  Writer w(Op::RouteAnswer);
  w.u32(delivery).u32(error).u64(result);
  c.post(w);
}

// Writes `picture` into the window's shared block (a new one when the size changed) and tells
// the server about a new block.
void publish_picture(Connection& c, DWORD window, const Surface& picture) {
  const auto width = static_cast<std::uint32_t>(picture.width());
  const auto height = static_cast<std::uint32_t>(picture.height());
  const auto stride = static_cast<std::uint32_t>(picture.stride());
  if (width > 4096 || height > 4096) return;  // larger than any screen: the server keeps none
  std::lock_guard g(pictures_mutex);
  auto& slot = pictures()[window];
  bool fresh = false;
  if (!slot || slot->width != width || slot->height != height || slot->stride != stride ||
      slot->connection != c.serial()) {
    auto p = std::make_unique<SharedPicture>();
    p->width = width;
    p->height = height;
    p->stride = stride;
    p->connection = c.serial();
    p->size = std::max<std::size_t>(static_cast<std::size_t>(stride) * height, 1);
    p->fd = ::memfd_create("window-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (p->fd < 0 || ::ftruncate(p->fd, static_cast<off_t>(p->size)) != 0) return;
    // Its size is fixed, so a reader never finds it shorter than it was told.
    ::fcntl(p->fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    void* m = ::mmap(nullptr, p->size, PROT_READ | PROT_WRITE, MAP_SHARED, p->fd, 0);
    if (m == MAP_FAILED) return;
    p->pixels = static_cast<std::uint8_t*>(m);
    slot = std::move(p);
    fresh = true;
  }
  for (std::uint32_t y = 0; y < height; ++y)
    std::memcpy(slot->pixels + static_cast<std::size_t>(y) * stride, picture.row(static_cast<int>(y)), stride);
  if (fresh) {
    Writer w(Op::SurfaceSet);
    w.u32(window).u32(width).u32(height).u32(stride);
    const int fd = slot->fd;
    c.post(w, std::span<const int>(&fd, 1));
  }
}

void send_window_update(Connection& c, const TopLevelWindowInfo& info);

// What the server hears of this process's top-level windows goes out under this lock, each
// report read under it as the window is when it is sent: reports made by different threads
// (the window's own, the dispatch thread's for a new connection, a sync's) cannot overtake one
// another, so the last one the server hears is the window as it is.
std::mutex reports_mutex;

void report_window(Connection& c, HWND window) {
  std::lock_guard g(reports_mutex);
  if (auto info = own_top_level(window)) send_window_update(c, *info);
}

// A sync: once this process is drained, every top-level window is reported as it is and its
// picture brought up to date, then the server hears the answer (after them, on the same
// connection). The report goes first, so the server knows every window before its picture.
void run_sync(std::shared_ptr<Connection> c, std::uint32_t delivery, DWORD timeout_ms, DWORD quiet_ms) {
  const bool drained = wait_until_drained(timeout_ms, quiet_ms);
  {
    std::lock_guard g(reports_mutex);
    for (const auto& info : own_top_levels()) {
      send_window_update(*c, info);
      Surface picture(0, 0, screen_pixel_format());
      if (picture_of(info.window, picture)) publish_picture(*c, handle_of(info.window), picture);
    }
  }
  answer_delivery(*c, delivery, drained ? ERROR_SUCCESS : ERROR_TIMEOUT, 0);
}

// Keeps the data of a WM_COPYDATA from another program alive while the receiver runs it.
struct CopyData {
  std::string bytes;
  COPYDATASTRUCT record{};
};

// What another program routed to a window or thread of this process.
struct Delivery {
  std::uint32_t id = 0;
  RouteKind kind{};
  DWORD target = 0;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  std::shared_ptr<CopyData> data;  // WM_COPYDATA's, for the length of the call
};

std::optional<Delivery> read_delivery(Reader& r) {
  Delivery d;
  d.id = r.u32();
  d.kind = static_cast<RouteKind>(r.u8());
  d.target = r.u32();
  d.message = r.u32();
  d.wparam = static_cast<WPARAM>(r.u64());
  d.lparam = static_cast<LPARAM>(r.u64());
  const bool copy = r.u8() != 0;
  if (copy) {
    d.data = std::make_shared<CopyData>();
    d.data->record.dwData = static_cast<ULONG_PTR>(r.u64());
    d.data->bytes = std::string(r.bytes());
    d.data->record.cbData = static_cast<DWORD>(d.data->bytes.size());
    d.data->record.lpData = d.data->bytes.empty() ? nullptr : d.data->bytes.data();
    d.lparam = reinterpret_cast<LPARAM>(&d.data->record);
  }
  if (!r.done()) return std::nullopt;
  return d;
}

// The answer to a sent message goes back on the connection it came from.
std::function<void(bool, LRESULT)> answer_to(std::shared_ptr<Connection> connection, const Delivery& d) {
  return [connection = std::move(connection), delivery = d.id, data = d.data](bool delivered, LRESULT result) {
    if (connection)
      answer_delivery(*connection, delivery, delivered ? ERROR_SUCCESS : ERROR_INVALID_WINDOW_HANDLE,
                      static_cast<std::uint64_t>(result));
  };
}

void on_deliver(Connection& c, const Header&, Reader& r) {
  auto d = read_delivery(r);
  if (!d) return;
  // A queued message is answered before the receiver can take it (see BeforeQueued).
  auto queued = [&c, delivery = d->id] { answer_delivery(c, delivery, ERROR_SUCCESS, 0); };
  switch (d->kind) {
    case RouteKind::Post:
      if (DWORD error = post_from_elsewhere(hwnd_of(d->target), d->message, d->wparam, d->lparam, queued))
        answer_delivery(c, d->id, error, 0);
      break;
    case RouteKind::PostThread:
      if (DWORD error = post_thread_from_elsewhere(d->target, d->message, d->wparam, d->lparam, queued))
        answer_delivery(c, d->id, error, 0);
      break;
    case RouteKind::Send:
      send_from_elsewhere(hwnd_of(d->target), d->message, d->wparam, d->lparam, answer_to(Connection::existing(), *d));
      break;
    default:
      answer_delivery(c, d->id, ERROR_INVALID_PARAMETER, 0);
      break;
  }
}

// On the reader thread: a message for a window goes straight into its thread's queue, when the
// windowing lock is free at once (a thread that holds it may be waiting for this very reader).
bool on_deliver_quick(Connection& c, const Header&, Reader& r) {
  Reader peek = r;
  const std::uint32_t id = peek.u32();
  const auto kind = static_cast<RouteKind>(peek.u8());
  (void)id;
  if (kind != RouteKind::Post && kind != RouteKind::Send) return false;
  auto connection = kind == RouteKind::Send ? Connection::existing() : nullptr;
  std::unique_lock lock(hub().mutex, std::try_to_lock);
  if (!lock) return false;
  auto d = read_delivery(r);
  if (!d) return true;  // malformed: dropped, as the dispatch thread would
  if (d->kind == RouteKind::Post) {
    auto queued = [&c, delivery = d->id] { answer_delivery(c, delivery, ERROR_SUCCESS, 0); };
    DWORD error = post_from_elsewhere(hwnd_of(d->target), d->message, d->wparam, d->lparam, queued, &lock);
    lock.unlock();
    if (error) answer_delivery(c, d->id, error, 0);
    return true;
  }
  auto answer = answer_to(std::move(connection), *d);
  if (!send_from_elsewhere(hwnd_of(d->target), d->message, d->wparam, d->lparam, answer, &lock)) {
    lock.unlock();
    answer(false, 0);
  }
  return true;
}

// The answer to a SendMessage of a thread of this process; the hub mutex is held.
void complete_send(std::uint32_t send, DWORD error, LRESULT result, std::uint64_t before = 0) {
  auto it = pending_sends().find(send);
  if (it == pending_sends().end()) return;  // the sender stopped waiting
  it->second->done = true;
  it->second->error = error;
  it->second->result = result;
  it->second->before = before;
  hub_wake_thread(it->second->sender);
}

// Each thread that sends to other programs has a socket of its own for the answers, so that an
// answer wakes the waiting thread itself instead of the connection's reader first.
struct AnswerChannel {
  std::uint64_t connection = 0;  // the serial of the connection it was registered on
  UniqueFd fd;
};
thread_local AnswerChannel answer_channel;

// The calling thread's answer channel on `c`, made and registered on first use; -1 when none.
int answer_channel_for(Connection& c) {
  AnswerChannel& ch = answer_channel;
  if (ch.fd && ch.connection == c.serial()) return ch.fd.get();
  ch.fd.reset();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  UniqueFd mine(pair[0]), theirs(pair[1]);
  Writer w(Op::AnswerChannel);
  w.u32(current_thread_id());
  const int fd = theirs.get();
  if (!c.post(w, std::span<const int>(&fd, 1))) return -1;
  ch.fd = std::move(mine);
  ch.connection = c.serial();
  return ch.fd.get();
}

// Takes what came on the thread's answer channel (with the hub mutex held); false when the
// channel is gone (the answers then come on the connection).
bool read_answer_channel() {
  AnswerChannel& ch = answer_channel;
  for (;;) {
    Packet packet;
    switch (receive_packet(ch.fd.get(), packet, true)) {
      case Received::WouldBlock: return true;
      case Received::Packet: break;
      default:
        ch.fd.reset();
        ch.connection = 0;
        return false;
    }
    Header h{};
    if (!read_header(packet.bytes, h) || h.op != static_cast<std::uint16_t>(Op::SendDirect)) continue;
    Reader r(body_of(packet.bytes));
    const std::uint32_t send = r.u32();
    const DWORD error = r.u32();
    const auto result = static_cast<LRESULT>(r.u64());
    const std::uint64_t before = r.u64();
    if (r.done()) complete_send(send, error, result, std::max<std::uint64_t>(before, 1));
  }
}

void on_send_done(Connection&, const Header&, Reader& r) {
  const std::uint32_t send = r.u32();
  const DWORD error = r.u32();
  const auto result = static_cast<LRESULT>(r.u64());
  if (!r.done()) return;
  std::lock_guard g(hub().mutex);
  complete_send(send, error, result);
}

bool on_send_done_quick(Connection&, const Header&, Reader& r) {
  std::unique_lock lock(hub().mutex, std::try_to_lock);
  if (!lock) return false;
  const std::uint32_t send = r.u32();
  const DWORD error = r.u32();
  const auto result = static_cast<LRESULT>(r.u64());
  if (r.done()) complete_send(send, error, result);
  return true;
}

void on_activate(Connection&, const Header&, Reader& r) {
  const DWORD window = r.u32();
  if (!r.done()) return;
  SetForegroundWindow(hwnd_of(window));
}

void on_deactivated(Connection&, const Header&, Reader& r) {
  if (!r.done()) return;
  foreground_moved_elsewhere();
}

void on_input(Connection& c, const Header&, Reader& r) {
  const std::uint32_t delivery = r.u32();
  const auto kind = static_cast<InputKind>(r.u8());
  const std::uint32_t a = r.u32();
  const std::uint32_t b = r.u32();
  const std::uint64_t data = r.u64();
  if (!r.done()) return;
  std::optional<LPARAM> key_data;
  if (data & kInputHasData) key_data = static_cast<LPARAM>(static_cast<std::uint32_t>(data));
  // Input that a window took is answered before the program can act on it (see BeforeQueued).
  auto queued = [&c, delivery] { answer_delivery(c, delivery, ERROR_SUCCESS, 0); };
  const int x = static_cast<int>(a), y = static_cast<int>(b);
  bool taken = false;
  switch (kind) {
    case InputKind::KeyDown: taken = inject_key(a, true, key_data, queued); break;
    case InputKind::KeyUp: taken = inject_key(a, false, key_data, queued); break;
    case InputKind::Char: taken = inject_char(static_cast<char16_t>(a), key_data, queued); break;
    case InputKind::PenDown: taken = inject_pen(WM_LBUTTONDOWN, x, y, queued); break;
    case InputKind::PenMove: taken = inject_pen(WM_MOUSEMOVE, x, y, queued); break;
    case InputKind::PenUp: taken = inject_pen(WM_LBUTTONUP, x, y, queued); break;
  }
  if (!taken) answer_delivery(c, delivery, ERROR_INVALID_WINDOW_HANDLE, 0);
}

void on_sync_request(Connection&, const Header&, Reader& r) {
  const std::uint32_t delivery = r.u32();
  const DWORD timeout = r.u32();
  const DWORD quiet = r.u32();
  if (!r.done()) return;
  auto c = Connection::existing();
  if (!c) return;
  // Its own thread: the announcements that the sync waits for keep flowing meanwhile.
  std::thread(run_sync, c, delivery, timeout, quiet).detach();
}

// A new server (a new device, for a process that meets several) hears about the threads and
// windows this process already has.
void on_connected(Connection& c, const Header&, Reader&) {
  for (DWORD thread : queue_threads()) {
    Writer w(Op::ClaimThread);
    w.u32(thread);
    c.post(w);
  }
  std::lock_guard g(reports_mutex);
  for (const auto& info : own_top_levels()) send_window_update(c, info);
}

void on_lost(Connection& c) {
  {
    std::lock_guard g(hub().mutex);
    for (auto& [id, p] : pending_sends())
      if (p->connection == &c && !p->done) {
        p->done = true;
        p->error = ERROR_INVALID_WINDOW_HANDLE;
      }
  }
  hub_notify();
}

Writer route(RouteKind kind, std::uint32_t send, DWORD target, UINT message, WPARAM wparam, LPARAM lparam) {
  Writer w(Op::Route);
  w.u8(static_cast<std::uint8_t>(kind)).u32(send).u32(target).u32(message);
  w.u64(static_cast<std::uint64_t>(wparam)).u64(static_cast<std::uint64_t>(lparam)).u32(0);
  return w;
}

// What the server knows of a window, or nullopt.
struct WindowRecord {
  DWORD window, thread, process, owner;
  bool visible;
  RECT rect;
  std::u16string class_name, title;
};

std::optional<WindowRecord> read_record(Reader& r) {
  WindowRecord w{};
  w.window = r.u32();
  w.thread = r.u32();
  w.process = r.u32();
  w.owner = r.u32();
  w.visible = r.u8() != 0;
  w.rect.left = r.i32();
  w.rect.top = r.i32();
  w.rect.right = r.i32();
  w.rect.bottom = r.i32();
  w.class_name = r.str16(kMaxName);
  w.title = r.str16(4096);
  (void)r.str16(kMaxName);  // its program
  if (!r.ok()) return std::nullopt;
  return w;
}

class ServerWindows final : public RemoteWindows {
 public:
  std::optional<DWORD> post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
    // The data of a WM_COPYDATA lives in the sender only while it sends it.
    if (message == WM_COPYDATA) return ERROR_INVALID_PARAMETER;
    return call(route(RouteKind::Post, 0, handle_of(window), message, wparam, lparam).u8(0).u32(0));
  }
  std::optional<DWORD> post_thread(DWORD thread, UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_COPYDATA) return ERROR_INVALID_PARAMETER;
    auto error = call(route(RouteKind::PostThread, 0, thread, message, wparam, lparam).u8(0).u32(0));
    if (error && *error == ERROR_INVALID_WINDOW_HANDLE) return ERROR_INVALID_THREAD_ID;
    return error;
  }
  std::optional<DWORD> send(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD timeout_ms,
                            LRESULT& result) override {
    return send_and_wait(RouteKind::Send, handle_of(window), message, wparam, lparam, timeout_ms, result);
  }
  void broadcast(UINT message, WPARAM wparam, LPARAM lparam, bool wait, DWORD timeout_ms) override {
    if (message == WM_COPYDATA || !Connection::get()) return;
    if (!wait) {
      call(route(RouteKind::BroadcastPost, 0, 0, message, wparam, lparam).u8(0).u32(0));
      return;
    }
    LRESULT ignored = 0;
    send_and_wait(RouteKind::BroadcastSend, 0, message, wparam, lparam, timeout_ms, ignored);
  }

  HWND find_top_level(const char16_t* class_name, const char16_t* title) override {
    if (class_name && IS_INTRESOURCE(class_name)) return nullptr;  // an atom of this process
    auto got = Connection::get();
    if (!got) return nullptr;
    auto& c = *got;
    Writer w(Op::WindowFind);
    w.u8(class_name ? 1 : 0).str16(class_name ? std::u16string_view(class_name) : std::u16string_view());
    w.u8(title ? 1 : 0).str16(title ? std::u16string_view(title) : std::u16string_view());
    auto answer = c->call(w);
    if (!answer) return nullptr;
    Reader r = answer->reader();
    return hwnd_of(r.u32());
  }
  bool exists(HWND window) override { return query(window).has_value(); }
  std::optional<std::u16string> title(HWND window) override {
    auto record = query(window);
    if (!record) return std::nullopt;
    return record->title;
  }
  DWORD owner_thread(HWND window, DWORD* process) override {
    auto record = query(window);
    if (!record) return 0;
    if (process) *process = record->process;
    return record->thread;
  }
  bool set_foreground(HWND window) override {
    auto c = Connection::get();
    if (!c) return false;
    Writer w(Op::SetForeground);
    w.u32(handle_of(window));
    return static_cast<bool>((*c)->call(w));
  }
  HWND foreground() override {
    auto got = Connection::get();
    if (!got) return nullptr;
    auto& c = *got;
    Writer w(Op::WindowList);
    auto answer = c->call(w);
    if (!answer) return nullptr;
    Reader r = answer->reader();
    const DWORD foreground = r.u32();
    const DWORD count = r.u32();
    for (DWORD i = 0; i < count && r.ok(); ++i) {
      auto record = read_record(r);
      if (record && record->window == foreground) return record->process != c->process_id() ? hwnd_of(foreground) : nullptr;
    }
    return nullptr;
  }

  void top_level_changed(const TopLevelWindowInfo& info) override {
    auto c = Connection::get();
    if (c) report_window(**c, info.window);
  }
  void top_level_gone(HWND window) override {
    std::lock_guard g(reports_mutex);
    {
      std::lock_guard p(pictures_mutex);
      pictures().erase(handle_of(window));
    }
    auto c = Connection::existing();
    if (!c) return;
    Writer w(Op::WindowGone);
    w.u32(handle_of(window));
    c->post(w);
  }
  void foreground_changed(HWND window) override {
    auto c = window ? Connection::get() : Result<std::shared_ptr<Connection>>(Connection::existing());
    if (!c || !*c) return;
    Writer w(Op::WindowActivated);
    w.u32(handle_of(window));
    (*c)->post(w);
  }

 private:
  // A request answered with an error only; nullopt when no server can be reached.
  static std::optional<DWORD> call(Writer& w) {
    auto c = Connection::get();
    if (!c) return std::nullopt;
    auto answer = (*c)->call(w);
    if (!answer) return answer.error() == ERROR_SERVICE_NOT_ACTIVE ? std::nullopt : std::optional<DWORD>(answer.error());
    return ERROR_SUCCESS;
  }
  static std::optional<DWORD> call(Writer&& w) { return call(w); }

  static std::optional<WindowRecord> query(HWND window) {
    if (!window) return std::nullopt;
    auto got = Connection::get();
    if (!got) return std::nullopt;
    auto& c = *got;
    Writer w(Op::WindowQuery);
    w.u32(handle_of(window));
    auto answer = c->call(w);
    if (!answer) return std::nullopt;
    Reader r = answer->reader();
    return read_record(r);
  }

  static std::optional<DWORD> send_and_wait(RouteKind kind, DWORD target, UINT message, WPARAM wparam, LPARAM lparam,
                                            DWORD timeout_ms, LRESULT& result) {
    auto c = Connection::get();
    if (!c) return std::nullopt;
    const std::uint32_t id = next_send++ | 0x80000000u;
    Writer w = route(kind, id, target, message, wparam, message == WM_COPYDATA ? 0 : lparam);
    if (message == WM_COPYDATA) {
      // The data goes along; the receiver gets its own copy for the length of the call.
      const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (!record || (record->cbData && !record->lpData) || record->cbData > kMaxMessage / 2) return ERROR_INVALID_PARAMETER;
      w.u8(1).u64(static_cast<std::uint64_t>(record->dwData));
      w.bytes(std::string_view(static_cast<const char*>(record->lpData), record->cbData));
    } else {
      w.u8(0);
    }
    const int channel = kind == RouteKind::Send ? answer_channel_for(**c) : -1;
    w.u32(channel >= 0 ? current_thread_id() : 0);
    auto pending = std::make_shared<PendingSend>();
    pending->connection = c->get();
    pending->sender = current_thread_id();
    {
      std::lock_guard g(hub().mutex);
      pending_sends()[id] = pending;
    }
    if (!(*c)->post(w)) {
      std::lock_guard g(hub().mutex);
      pending_sends().erase(id);
      return std::nullopt;
    }
    // An answer that came on the channel is taken once the connection has caught up with it:
    // what the other program posted here before it answered is queued by then.
    Connection& connection = **c;
    bool counted = false;
    auto done = [&] {
      if (!pending->done) return false;
      if (pending->before == 0 || connection.settled(pending->before)) return true;
      if (!counted) connection.want_settled(+1), counted = true;
      return connection.settled(pending->before);
    };
    const bool answered = channel >= 0 ? wait_handling_sent(done, timeout_ms, channel, read_answer_channel)
                                       : wait_handling_sent(done, timeout_ms);
    if (counted) connection.want_settled(-1);
    std::lock_guard g(hub().mutex);
    pending_sends().erase(id);
    if (!answered) return ERROR_TIMEOUT;
    result = pending->result;
    return pending->error;
  }
};

void send_window_update(Connection& c, const TopLevelWindowInfo& info) {
  Writer w(Op::WindowUpdate);
  const std::uint8_t flags = (info.visible ? kWindowVisible : 0) | (info.activates ? 0 : kWindowNoActivate);
  w.u32(handle_of(info.window)).u32(info.thread).u32(handle_of(info.owner)).u8(flags);
  w.i32(info.rect.left).i32(info.rect.top).i32(info.rect.right).i32(info.rect.bottom);
  std::u16string class_name = info.class_name.substr(0, kMaxName);
  std::u16string title = info.title.substr(0, 4096);
  w.str16(class_name).str16(title);
  c.post(w);
}

}  // namespace

void install_remote_windows() {
  Connection::set_handler(Op::Connected, on_connected);
  Connection::set_handler(Op::Deliver, on_deliver, on_deliver_quick);
  Connection::set_handler(Op::SendDone, on_send_done, on_send_done_quick);
  Connection::set_handler(Op::Activate, on_activate);
  Connection::set_handler(Op::Deactivated, on_deactivated);
  Connection::set_handler(Op::InputEvent, on_input);
  Connection::set_handler(Op::SyncRequest, on_sync_request);
  Connection::on_lost(on_lost);
  set_remote_windows(std::make_shared<ServerWindows>());
  // Whoever watches the device screen hears that this program painted.
  set_painted_hook([] {
    if (auto c = Connection::existing()) c->post(Writer(Op::Painted));
  });
  // A program with a message queue is reachable: it connects (off the calling thread, which
  // holds the windowing lock) so that what was posted to its threads comes through.
  set_first_queue_hook([] { std::thread([] { (void)Connection::get(); }).detach(); });
}

}  // namespace platform::server
