// The schedule of user notifications: kept in the device folder, fired by the server when due
// (also those that came due while no server ran), each starting its program with its arguments.
#include <time.h>

#include <cstdio>

#include "platform/base/text.h"
#include "platform/device/journal.h"
#include "platform/kernel/process_start.h"
#include "platform/server/server.h"

// Starts the programs of notifications that have come due and answers the clients' requests to
// set, clear, list, read or trigger them. Both the clock and an event reported by a client end in
// start_notification_program, which plans the start, builds the environment, spawns the host
// process and journals it, in that order. The schedule itself is held by notifications_, which the
// timer path and the request handler share.
extern char** environ;

namespace platform::server {

namespace {

// Wall clock rather than monotonic time, because due times must still mean the same after a
// restart. 5 s and 250,000,000 ns give 5250.
std::int64_t utc_now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

std::optional<std::int64_t> Server::next_notification_due() const { return notifications_.next_due(); }

void Server::fire_due_notifications() {
  auto due = notifications_.next_due();
  if (!due || *due > utc_now_ms()) return;
  // A failed start is logged and its result dropped here, so one bad program does not hold up the
  // rest.
  for (auto& n : notifications_.take_due(utc_now_ms())) start_notification_program(n);
}

bool Server::start_notification_program(const NotificationRecord& n) {
  StartRequest request;
  request.program = n.application;
  request.command_line = n.arguments;
  auto planned = plan_program_start(*device_, request);
  if (!planned) {
    std::fprintf(stderr, "device-server: notification %u: cannot start %s: error %u\n", n.handle,
                 utf16_to_utf8(n.application).c_str(), planned.error());
    return false;
  }
  // The arguments travel in the environment: spawn gives the child just its own path as argv.
  auto env = program_environment(*device_, planned->program, request.command_line, request.show_command);
  // The program's standard streams are the server's own (its log).
  const int stdio[3] = {0, 1, 2};
  // Holder 0 means that no client holds the process, so its record can go once it has ended and no
  // client is connected for it.
  auto spawned = spawn(planned->host, std::move(env), stdio, 0);
  if (!spawned) {
    std::fprintf(stderr, "device-server: notification %u: start of %s failed: error %u\n", n.handle,
                 planned->host.c_str(), spawned.error());
    return false;
  }
  journal_program_start(*device_, planned->program, request.command_line, spawned->process, spawned->thread,
                        request.show_command);
  return true;
}

// False is for a packet that does not decode to its exact end, or an op not handled here. A
// well-formed request with bad values gets an error reply and true.
bool Server::on_notification(Client& c, Op op, std::uint32_t request, Reader& r) {
  switch (op) {
    case Op::NotificationSet: {
      NotificationRecord n;
      if (!decode(r, n) || !r.done()) return false;
      if (n.type < kTriggerEvent || n.type > kTriggerClassicTime) {
        reply(c, request, ERROR_INVALID_PARAMETER);
        return true;
      }
      auto handle = notifications_.set(std::move(n));
      if (!handle) {
        reply(c, request, handle.error());
        return true;
      }
      Writer w(Op::Reply);
      w.u32(ERROR_SUCCESS).u32(*handle);
      reply(c, request, w);
      return true;
    }
    case Op::NotificationClear: {
      const DWORD handle = r.u32();
      if (!r.done()) return false;
      reply(c, request, notifications_.clear(handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
      return true;
    }
    case Op::NotificationList: {
      if (!r.done()) return false;
      auto handles = notifications_.handles();
      Writer w(Op::Reply);
      w.u32(ERROR_SUCCESS).u32(static_cast<std::uint32_t>(handles.size()));
      for (DWORD h : handles) w.u32(h);
      reply(c, request, w);
      return true;
    }
    case Op::NotificationEvent: {
      const DWORD event = r.u32();
      if (!r.done()) return false;
      // Event triggers stay in the schedule: each occurrence of the event starts them again.
      std::uint32_t started = 0;
      for (DWORD h : notifications_.handles()) {
        const NotificationRecord* n = notifications_.find(h);
        if (!n || n->type != kTriggerEvent || n->event != event) continue;
        // The start works on a copy, so it does not depend on the schedule's entry staying in
        // place. Three matches with one failed start answer 2.
        const NotificationRecord copy = *n;
        if (start_notification_program(copy)) ++started;
      }
      Writer w(Op::Reply);
      w.u32(ERROR_SUCCESS).u32(started);
      reply(c, request, w);
      return true;
    }
    case Op::NotificationGet: {
      const DWORD handle = r.u32();
      if (!r.done()) return false;
      const NotificationRecord* n = notifications_.find(handle);
      if (!n) {
        reply(c, request, ERROR_INVALID_HANDLE);
        return true;
      }
      Writer w(Op::Reply);
      w.u32(ERROR_SUCCESS);
      encode(w, *n);
      reply(c, request, w);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace platform::server
