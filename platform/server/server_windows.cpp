// The device's top-level windows, the foreground window, and what travels between programs:
// messages, input and syncs. The server only routes: each delivery goes into the target's
// bounded queue, and the answer comes back when the target gives it, so no client can make the
// server wait.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/base/text.h"
#include "platform/server/server.h"

namespace platform::server {

namespace {

// Deliveries beyond this many queued packets are refused: the target is not taking them.
constexpr std::size_t kDeliveryQueueLimit = 1024;
// How long thread messages wait for a program started here to connect (it connects when it
// makes its first message queue).
constexpr std::int64_t kHoldMs = 10'000;
// The largest window picture: a side of 4096 pixels at 32 bits.
constexpr std::uint32_t kMaxSurfaceSide = 4096;

bool same_name(const std::u16string& a, const std::u16string& b) { return fold_case(a) == fold_case(b); }

// What a program is called by: its phone path, its file name, or that name without ".exe".
bool program_matches(const std::u16string& program, const std::u16string& wanted) {
  if (program.empty() || wanted.empty()) return false;
  if (same_name(program, wanted)) return true;
  auto slash = program.find_last_of(u"\\/");
  std::u16string file = slash == std::u16string::npos ? program : program.substr(slash + 1);
  if (same_name(file, wanted)) return true;
  if (file.size() > 4 && same_name(file.substr(file.size() - 4), u".exe"))
    return same_name(file.substr(0, file.size() - 4), wanted);
  return false;
}

std::int64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

bool contains(const std::int32_t rect[4], std::int32_t x, std::int32_t y) {
  return x >= rect[0] && x < rect[2] && y >= rect[1] && y < rect[3];
}

}  // namespace

Server::TopWindow* Server::top_window(DWORD handle) {
  auto it = windows_.find(handle);
  return it == windows_.end() ? nullptr : &it->second;
}

bool Server::owns_window_handle(const Client& c, DWORD handle) const {
  if (handle == 0 || (handle & 3) != 0) return false;
  auto it = window_blocks_.upper_bound(handle);
  if (it == window_blocks_.begin()) return false;
  --it;
  return (handle - it->first) / 4 < it->second.count && it->second.process == c.process;
}

void Server::write_window(Writer& w, const TopWindow& t) const {
  w.u32(t.handle).u32(t.thread).u32(t.process).u32(t.owner).u8(t.visible ? 1 : 0);
  for (auto v : t.rect) w.i32(v);
  w.str16(t.class_name).str16(t.title);
  auto it = clients_.find(t.client);
  w.str16(it != clients_.end() ? std::u16string_view(it->second->program) : std::u16string_view());
}

void Server::screen_changed() {
  ++screen_frame_;
  for (auto& [id, c] : clients_) {
    if (!c->watching_screen || c->dropping) continue;
    c->watching_screen = false;
    Writer w(Op::ScreenChanged);
    w.u64(screen_frame_);
    queue(*c, w);
  }
}

bool Server::on_watch_screen(Client& c, std::uint32_t request, Reader& r) {
  if (!r.done()) return false;
  c.watching_screen = true;
  reply(c, request, ERROR_SUCCESS);
  return true;
}

void Server::raise(DWORD handle) {
  std::erase(z_order_, handle);
  z_order_.insert(z_order_.begin(), handle);
  // The windows it owns stay above it, and the ones they own above them (a dialog opened by a
  // dialog over the program's window), each in the order they had.
  std::vector<DWORD> owners{handle};
  std::vector<DWORD> above;
  for (std::size_t i = 0; i < owners.size() && owners.size() <= z_order_.size(); ++i)
    for (DWORD h : z_order_)
      if (TopWindow* t = top_window(h); t && t->owner == owners[i] && h != handle &&
                                        std::find(owners.begin(), owners.end(), h) == owners.end())
        owners.push_back(h);
  for (DWORD h : z_order_)
    if (h != handle && std::find(owners.begin(), owners.end(), h) != owners.end()) above.push_back(h);
  std::erase_if(z_order_, [&](DWORD h) { return std::find(above.begin(), above.end(), h) != above.end(); });
  z_order_.insert(z_order_.begin(), above.begin(), above.end());
}

void Server::make_foreground(DWORD handle, ClientId requester) {
  TopWindow* t = top_window(handle);
  if (!t) return;
  const DWORD previous = foreground_;
  foreground_ = handle;
  raise(handle);
  if (previous != handle) screen_changed();
  TopWindow* p = top_window(previous);
  if (p && p->client != t->client && p->client != requester)
    if (Client* pc = client(p->client)) queue(*pc, Writer(Op::Deactivated));
  if (t->client != requester && previous != handle)
    if (Client* tc = client(t->client)) {
      Writer w(Op::Activate);
      w.u32(handle);
      queue(*tc, w);
    }
}

// The foreground window's program let it go: the top visible window of another program that
// can be the foreground window takes over.
void Server::forget_windows_of(ClientId c) {
  const bool had_foreground = top_window(foreground_) && top_window(foreground_)->client == c;
  const auto before = windows_.size();
  std::erase_if(z_order_, [&](DWORD h) { return windows_.at(h).client == c; });
  std::erase_if(windows_, [&](auto& entry) { return entry.second.client == c; });
  if (windows_.size() != before) screen_changed();
  if (had_foreground) {
    foreground_ = 0;
    for (DWORD h : z_order_)
      if (windows_.at(h).visible && windows_.at(h).activates) {
        make_foreground(h, 0);
        break;
      }
  }
}

bool Server::on_window_update(Client& c, Reader& r) {
  TopWindow t;
  t.handle = r.u32();
  t.thread = r.u32();
  t.owner = r.u32();
  const std::uint8_t flags = r.u8();
  t.visible = flags & kWindowVisible;
  t.activates = !(flags & kWindowNoActivate);
  for (auto& v : t.rect) v = r.i32();
  t.class_name = r.str16(kMaxName);
  t.title = r.str16(4096);
  if (!r.done()) return false;
  if (!owns_window_handle(c, t.handle) || !claim_thread(c, t.thread)) {
    // A handle or thread this server did not give the program (one it made while no server
    // could be reached): the window stays out of the table.
    std::fprintf(stderr, "device-server: program %u reports window 0x%x it was not given\n", c.process, t.handle);
    return true;
  }
  t.process = c.process;
  t.client = c.id;
  if (TopWindow* old = top_window(t.handle)) {
    // A sync reports every window again: only a change is one of the screen.
    if (old->visible != t.visible || old->owner != t.owner || old->title != t.title ||
        !std::equal(std::begin(old->rect), std::end(old->rect), std::begin(t.rect)))
      screen_changed();
    t.surface = std::move(old->surface);
    t.width = old->width;
    t.height = old->height;
    t.stride = old->stride;
    *old = std::move(t);
  } else {
    // A new window comes up on top of the others.
    z_order_.insert(z_order_.begin(), t.handle);
    windows_[t.handle] = std::move(t);
    screen_changed();
  }
  check_pending_syncs();
  return true;
}

bool Server::on_window_gone(Client& c, Reader& r) {
  const DWORD handle = r.u32();
  if (!r.done()) return false;
  TopWindow* t = top_window(handle);
  if (!t || t->client != c.id) return true;  // already gone
  windows_.erase(handle);
  std::erase(z_order_, handle);
  screen_changed();
  // The program says which of its windows is active next (or none).
  if (foreground_ == handle) foreground_ = 0;
  return true;
}

bool Server::on_window_activated(Client& c, Reader& r) {
  const DWORD handle = r.u32();
  if (!r.done()) return false;
  if (handle) {
    TopWindow* t = top_window(handle);
    if (t && t->client == c.id) make_foreground(handle, c.id);
    return true;
  }
  TopWindow* f = top_window(foreground_);
  if (foreground_ && f && f->client != c.id) return true;  // it had already lost it
  foreground_ = 0;
  for (DWORD h : z_order_) {
    const TopWindow& t = windows_.at(h);
    if (t.visible && t.activates && t.client != c.id) {
      make_foreground(h, c.id);
      break;
    }
  }
  return true;
}

bool Server::on_window_find(Client& c, std::uint32_t request, Reader& r) {
  const bool has_class = r.u8() != 0;
  const std::u16string class_name = r.str16(kMaxName);
  const bool has_title = r.u8() != 0;
  const std::u16string title = r.str16(4096);
  if (!r.done()) return false;
  DWORD found = 0;
  for (DWORD h : z_order_) {
    const TopWindow& t = windows_.at(h);
    if (t.client == c.id) continue;  // the program looked among its own already
    if ((!has_class || same_name(t.class_name, class_name)) && (!has_title || same_name(t.title, title))) {
      found = h;
      break;
    }
  }
  Writer w(Op::Reply);
  w.u32(ERROR_SUCCESS).u32(found);
  reply(c, request, w);
  return true;
}

bool Server::on_window_query(Client& c, std::uint32_t request, Reader& r) {
  const DWORD handle = r.u32();
  if (!r.done()) return false;
  TopWindow* t = top_window(handle);
  if (!t) {
    reply(c, request, ERROR_INVALID_WINDOW_HANDLE);
    return true;
  }
  Writer w(Op::Reply);
  w.u32(ERROR_SUCCESS);
  write_window(w, *t);
  reply(c, request, w);
  return true;
}

bool Server::on_window_list(Client& c, std::uint32_t request, Reader& r) {
  if (!r.done()) return false;
  Writer w(Op::Reply);
  w.u32(ERROR_SUCCESS).u32(foreground_).u32(static_cast<std::uint32_t>(z_order_.size()));
  for (DWORD h : z_order_) write_window(w, windows_.at(h));
  reply(c, request, w);
  return true;
}

bool Server::on_set_foreground(Client& c, std::uint32_t request, Reader& r) {
  const DWORD handle = r.u32() & ~3u;  // "handle | 1": its owned windows come along anyway
  if (!r.done()) return false;
  if (!top_window(handle)) {
    reply(c, request, ERROR_INVALID_WINDOW_HANDLE);
    return true;
  }
  make_foreground(handle, c.id);
  reply(c, request, ERROR_SUCCESS);
  return true;
}

// A client's threads that send to other programs may each have a channel for the answers; a
// client keeps at most this many.
constexpr std::size_t kMaxAnswerChannels = 256;

bool Server::on_answer_channel(Client& c, Reader& r, Packet& packet) {
  const DWORD thread = r.u32();
  if (!r.done() || thread == 0 || packet.fds.size() != 1) return false;
  if (c.answer_channels.size() >= kMaxAnswerChannels && !c.answer_channels.count(thread))
    return true;  // its answers go on the connection
  c.answer_channels[thread] = std::move(packet.fds[0]);
  return true;
}

std::uint32_t Server::start_route(ClientId origin, std::uint32_t request, std::uint32_t send, bool single) {
  const std::uint32_t id = next_route_++;
  if (next_route_ == 0) next_route_ = 1;
  routes_[id] = Route{origin, request, send, 0, single, ERROR_SUCCESS, 0};
  return id;
}

bool Server::deliver(std::uint32_t route, Client& target, Writer& w) {
  if (target.dropping || target.out.size() >= kDeliveryQueueLimit) return false;
  // The delivery id goes first in the body (see protocol.h): it is patched in here.
  std::uint32_t delivery = 0;
  if (route) {
    delivery = next_delivery_++;
    if (next_delivery_ == 0) next_delivery_ = 1;
  }
  w.patch_u32(0, delivery);
  if (!queue(target, w)) return false;
  if (route) {
    deliveries_[delivery] = Delivery{route, target.id};
    ++routes_[route].pending;
  }
  return true;
}

void Server::answer_delivery(std::uint32_t delivery, DWORD error, std::uint64_t result) {
  auto it = deliveries_.find(delivery);
  if (it == deliveries_.end()) return;
  const std::uint32_t route_id = it->second.route;
  const ClientId target = it->second.target;
  deliveries_.erase(it);
  auto r = routes_.find(route_id);
  if (r == routes_.end()) return;
  Route& route = r->second;
  --route.pending;
  if (route.single) {
    route.error = error;
    route.result = result;
  } else if (error != ERROR_SUCCESS && route.error == ERROR_SUCCESS) {
    route.error = error;
    if (route.sync)
      if (Client* held = client(target)) route.holder = held->program;
  }
  finish_route_if_done(route_id);
}

void Server::finish_route_if_done(std::uint32_t route_id) {
  auto r = routes_.find(route_id);
  if (r == routes_.end() || r->second.pending > 0) return;
  Route route = r->second;
  routes_.erase(r);
  Client* origin = client(route.origin);
  if (!origin) return;
  if (route.send) {
    if (route.answer_thread) {
      // Straight to the waiting thread, unless its channel is gone or full.
      if (auto ch = origin->answer_channels.find(route.answer_thread); ch != origin->answer_channels.end()) {
        Writer direct(Op::SendDirect);
        direct.u32(route.send).u32(route.error).u64(route.result).u64(origin->queued);
        Outgoing packet;
        if (prepare_packet(direct.data(), {}, packet) && send_prepared(ch->second.get(), packet, true) == 0) return;
        origin->answer_channels.erase(ch);
      }
    }
    Writer w(Op::SendDone);
    w.u32(route.send).u32(route.error).u64(route.result);
    queue(*origin, w);
  } else if (route.sync) {
    // A sync answers which program did not settle.
    Writer w(Op::Reply);
    w.u32(ERROR_SUCCESS).u32(route.error).str16(route.holder);
    reply(*origin, route.request, w);
  } else {
    reply(*origin, route.request, route.error);
  }
}

void Server::fail_deliveries_to(ClientId c) {
  // Routes that the client started end quietly; what it was to answer fails.
  std::erase_if(routes_, [&](auto& entry) { return entry.second.origin == c; });
  std::vector<std::uint32_t> failing;
  for (auto& [id, d] : deliveries_)
    if (d.target == c) failing.push_back(id);
  for (auto id : failing) answer_delivery(id, ERROR_INVALID_WINDOW_HANDLE, 0);
}

bool Server::on_route(Client& c, std::uint32_t request, Reader& r) {
  const auto kind = static_cast<RouteKind>(r.u8());
  const std::uint32_t send = r.u32();
  const DWORD target = r.u32();
  const std::uint32_t message = r.u32();
  const std::uint64_t wparam = r.u64();
  const std::uint64_t lparam = r.u64();
  const std::uint32_t timeout = r.u32();
  (void)timeout;  // the sender keeps its own time
  const bool copy = r.u8() != 0;
  std::uint64_t copy_data = 0;
  std::string_view bytes;
  if (copy) {
    copy_data = r.u64();
    bytes = r.bytes();
  }
  const DWORD answer_thread = r.u32();
  if (!r.done()) return false;
  const bool is_send = kind == RouteKind::Send || kind == RouteKind::BroadcastSend;
  if (kind < RouteKind::Post || kind > RouteKind::BroadcastSend || (is_send && send == 0)) return false;

  auto delivery_to = [&](DWORD window_or_thread, RouteKind as) {
    Writer w(Op::Deliver);
    w.u32(0).u8(static_cast<std::uint8_t>(as)).u32(window_or_thread).u32(message).u64(wparam).u64(lparam);
    w.u8(copy ? 1 : 0);
    if (copy) w.u64(copy_data).bytes(bytes);
    return w;
  };
  auto answer = [&](DWORD error) {
    if (is_send) {
      Writer w(Op::SendDone);
      w.u32(send).u32(error).u64(0);
      queue(c, w);
    } else {
      reply(c, request, error);
    }
  };

  if (kind == RouteKind::BroadcastPost || kind == RouteKind::BroadcastSend) {
    const std::uint32_t route = is_send ? start_route(c.id, request, send, false) : 0;
    for (DWORD h : std::vector<DWORD>(z_order_)) {
      TopWindow* t = top_window(h);
      if (!t || t->client == c.id) continue;  // the sender's own windows had it already
      Client* tc = client(t->client);
      if (!tc) continue;
      Writer w = delivery_to(h, is_send ? RouteKind::Send : RouteKind::Post);
      deliver(route, *tc, w);  // a window that cannot take it misses the broadcast
    }
    if (is_send)
      finish_route_if_done(route);
    else
      reply(c, request, ERROR_SUCCESS);
    return true;
  }

  Client* tc = nullptr;
  if (kind == RouteKind::PostThread) {
    ProcessRecord* p = process(process_of_thread(target));
    tc = p && !p->ended ? client(p->client) : nullptr;
    if (!tc && p && p->child && !p->ended && p->client == 0) {
      // A program started here that has not connected yet: its thread exists, and the
      // message waits for the connection.
      if (p->held.size() >= kDeliveryQueueLimit) {
        answer(ERROR_NOT_ENOUGH_QUOTA);
        return true;
      }
      const std::uint32_t route = start_route(c.id, request, 0, true);
      if (p->held.empty()) p->held_until_ms = monotonic_ms() + kHoldMs;
      p->held.emplace_back(route, delivery_to(target, kind));
      return true;
    }
    if (!tc) {
      answer(ERROR_INVALID_THREAD_ID);
      return true;
    }
  } else {
    TopWindow* t = top_window(target);
    tc = t ? client(t->client) : nullptr;
    if (!tc) {
      answer(ERROR_INVALID_WINDOW_HANDLE);
      return true;
    }
  }
  const std::uint32_t route = start_route(c.id, request, is_send ? send : 0, true);
  if (is_send) routes_[route].answer_thread = answer_thread;
  Writer w = delivery_to(target, kind);
  if (!deliver(route, *tc, w)) {
    routes_.erase(route);
    answer(ERROR_NOT_ENOUGH_QUOTA);
  }
  return true;
}

void Server::release_held(ProcessRecord& p) {
  auto held = std::move(p.held);
  p.held.clear();
  Client* target = p.ended ? nullptr : client(p.client);
  for (auto& [route, w] : held) {
    if (target && deliver(route, *target, w)) continue;
    if (auto it = routes_.find(route); it != routes_.end()) it->second.error = p.ended ? ERROR_INVALID_THREAD_ID : ERROR_NOT_ENOUGH_QUOTA;
    finish_route_if_done(route);
  }
}

void Server::expire_held() {
  const std::int64_t now = monotonic_ms();
  for (auto& [id, p] : processes_)
    if (!p.held.empty() && p.client == 0 && now >= p.held_until_ms) {
      for (auto& [route, w] : p.held) {
        if (auto it = routes_.find(route); it != routes_.end()) it->second.error = ERROR_INVALID_THREAD_ID;
        finish_route_if_done(route);
      }
      p.held.clear();
    }
}

bool Server::on_route_answer(Client& c, Reader& r) {
  const std::uint32_t delivery = r.u32();
  const DWORD error = r.u32();
  const std::uint64_t result = r.u64();
  if (!r.done()) return false;
  auto it = deliveries_.find(delivery);
  if (it == deliveries_.end() || it->second.target != c.id) return true;  // not this client's to answer
  answer_delivery(delivery, error, result);
  return true;
}

bool Server::on_input(Client& c, std::uint32_t request, Reader& r) {
  const auto kind = static_cast<InputKind>(r.u8());
  const std::uint32_t a = r.u32();
  const std::uint32_t b = r.u32();
  const std::uint64_t data = r.u64();
  if (!r.done() || kind < InputKind::KeyDown || kind > InputKind::PenUp) return false;
  const bool pen = kind >= InputKind::PenDown;
  TopWindow* target = nullptr;
  if (!pen) target = top_window(foreground_);
  Client* tc = nullptr;
  if (pen && kind != InputKind::PenDown && pen_client_) tc = client(pen_client_);
  if (!target && !tc) {
    for (DWORD h : z_order_) {
      TopWindow& t = windows_.at(h);
      // Keys with no foreground window go to the top window that could be one; the pen to the
      // window under it.
      const bool takes =
          pen ? contains(t.rect, static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)) : t.activates;
      if (t.visible && takes) {
        target = &t;
        break;
      }
    }
  }
  if (!tc && target) tc = client(target->client);
  if (kind == InputKind::PenDown) pen_client_ = tc ? tc->id : 0;
  if (kind == InputKind::PenUp) pen_client_ = 0;
  if (!tc) {
    reply(c, request, ERROR_INVALID_WINDOW_HANDLE);
    return true;
  }
  const std::uint32_t route = start_route(c.id, request, 0, true);
  Writer w(Op::InputEvent);
  w.u32(0).u8(static_cast<std::uint8_t>(kind)).u32(a).u32(b).u64(data);
  if (!deliver(route, *tc, w)) {
    routes_.erase(route);
    reply(c, request, ERROR_NOT_ENOUGH_QUOTA);
  }
  return true;
}

bool Server::on_sync(Client& c, std::uint32_t request, Reader& r) {
  const std::u16string program = r.str16(kMaxName);
  const std::uint32_t timeout = r.u32();
  const std::uint32_t quiet = r.u32();
  if (!r.done()) return false;
  std::vector<Client*> targets;
  bool numeric = !program.empty() && std::all_of(program.begin(), program.end(), [](char16_t ch) { return ch >= u'0' && ch <= u'9'; });
  for (auto& [id, cl] : clients_) {
    if (id == c.id || !cl->greeted || cl->dropping) continue;
    bool match = program.empty() || program_matches(cl->program, program) ||
                 (numeric && std::to_string(cl->process) == utf16_to_utf8(program));
    if (match) targets.push_back(cl.get());
  }
  if (targets.empty() && !program.empty()) {
    // A program started a moment ago may not have connected yet: the sync waits for it.
    const bool starting = std::any_of(processes_.begin(), processes_.end(), [](const auto& entry) {
      return entry.second.child && !entry.second.ended && entry.second.client == 0;
    });
    if (starting && !numeric) {
      pending_syncs_.push_back(PendingSync{c.id, request, program, quiet, monotonic_ms() + timeout});
      return true;
    }
    reply(c, request, ERROR_FILE_NOT_FOUND);
    return true;
  }
  if (!program.empty() && !numeric && !shown_client(program)) {
    // Connected but not shown yet (its first window is still being made): there is nothing to
    // see, so the sync waits for the window as for a program that has not connected.
    pending_syncs_.push_back(PendingSync{c.id, request, program, quiet, monotonic_ms() + timeout});
    return true;
  }
  send_syncs(c.id, request, targets, timeout, quiet);
  return true;
}

void Server::send_syncs(ClientId origin, std::uint32_t request, const std::vector<Client*>& targets,
                        std::uint32_t timeout, std::uint32_t quiet) {
  const std::uint32_t route = start_route(origin, request, 0, false);
  routes_[route].sync = true;
  for (Client* t : targets) {
    Writer w(Op::SyncRequest);
    w.u32(0).u32(timeout).u32(quiet);
    if (!deliver(route, *t, w)) routes_[route].error = ERROR_NOT_ENOUGH_QUOTA;
  }
  finish_route_if_done(route);
}

Server::Client* Server::shown_client(const std::u16string& program) {
  for (auto& [handle, t] : windows_) {
    Client* owner = client(t.client);
    if (t.visible && owner && owner->greeted && !owner->dropping && program_matches(owner->program, program))
      return owner;
  }
  return nullptr;
}

void Server::check_pending_syncs() {
  if (pending_syncs_.empty()) return;
  const std::int64_t now = monotonic_ms();
  const bool starting = std::any_of(processes_.begin(), processes_.end(), [](const auto& entry) {
    return entry.second.child && !entry.second.ended && entry.second.client == 0;
  });
  std::vector<PendingSync> waiting;
  for (PendingSync& ps : pending_syncs_) {
    Client* origin = client(ps.origin);
    if (!origin) continue;  // the asker is gone
    if (Client* target = shown_client(ps.program)) {
      const auto left = static_cast<std::uint32_t>(std::max<std::int64_t>(ps.until_ms - now, 0));
      send_syncs(ps.origin, ps.request, {target}, left, ps.quiet);
    } else if (now >= ps.until_ms || (!starting && !std::any_of(clients_.begin(), clients_.end(), [&](const auto& e) {
                                        return e.second->greeted && program_matches(e.second->program, ps.program);
                                      }))) {
      reply(*origin, ps.request, ERROR_FILE_NOT_FOUND);
    } else {
      waiting.push_back(std::move(ps));
    }
  }
  pending_syncs_ = std::move(waiting);
}

bool Server::on_surface_set(Client& c, Reader& r, Packet& packet) {
  const DWORD handle = r.u32();
  const std::uint32_t width = r.u32();
  const std::uint32_t height = r.u32();
  const std::uint32_t stride = r.u32();
  if (!r.done() || packet.fds.size() != 1) return false;
  struct stat st {};
  if (::fstat(packet.fds[0].get(), &st) != 0 || !S_ISREG(st.st_mode) || stride < width * 2 ||
      static_cast<std::uint64_t>(st.st_size) < static_cast<std::uint64_t>(stride) * height)
    return false;
  // A picture larger than any screen is not kept (the window shows as not synced).
  if (width > kMaxSurfaceSide || height > kMaxSurfaceSide || stride > kMaxSurfaceSide * 4) return true;
  TopWindow* t = top_window(handle);
  if (!t || t->client != c.id) return true;  // gone meanwhile
  t->surface = std::move(packet.fds[0]);
  t->width = width;
  t->height = height;
  t->stride = stride;
  screen_changed();
  return true;
}

bool Server::on_surface_get(Client& c, std::uint32_t request, Reader& r) {
  const DWORD handle = r.u32();
  if (!r.done()) return false;
  TopWindow* t = top_window(handle);
  if (!t) {
    reply(c, request, ERROR_INVALID_WINDOW_HANDLE);
    return true;
  }
  if (!t->surface) {
    reply(c, request, ERROR_NOT_READY);  // it has not been synced yet
    return true;
  }
  Writer w(Op::Reply);
  w.u32(ERROR_SUCCESS).u32(t->width).u32(t->height).u32(t->stride);
  const int fd = t->surface.get();
  reply(c, request, w, std::span<const int>(&fd, 1));
  return true;
}

}  // namespace platform::server
