// Timers: window timers and thread timers on the platform clock. A timer that falls due shows
// up as one WM_TIMER when its thread next looks at its queue (however late that is) and then
// counts its period again from the moment it was taken.
#include <algorithm>

#include "platform/win/window_state.h"

namespace platform::win {

namespace {

bool timer_matches(const Timer& t, HWND filter, bool thread_only) {
  if (thread_only) return t.window == nullptr;
  return !filter || t.window == filter;
}

UINT clamp_period(UINT ms) {
  if (ms < kMinimumTimerMs) return kMinimumTimerMs;
  return std::min<UINT>(ms, 0x7FFFFFFF);
}

}  // namespace

const Timer* due_timer(Lock&, const ThreadQueue& q, HWND filter, bool thread_only) {
  const std::int64_t now = current_clock().tick_ms();
  const Timer* best = nullptr;
  for (auto& t : q.timers)
    if (t.due <= now && timer_matches(t, filter, thread_only) && (!best || t.due < best->due)) best = &t;
  return best;
}

std::optional<std::int64_t> next_timer_due(Lock&, const ThreadQueue& q) {
  std::optional<std::int64_t> best;
  for (auto& t : q.timers)
    if (!best || t.due < *best) best = t.due;
  return best;
}

void kill_timers_of(Lock&, HWND h) {
  for (auto& [thread, q] : state().queues)
    std::erase_if(q->timers, [&](const Timer& t) { return t.window == h; });
}

bool is_registered_timer_proc(Lock&, const ThreadQueue& q, HWND h, UINT_PTR id, TIMERPROC proc) {
  return std::any_of(q.timers.begin(), q.timers.end(),
                     [&](const Timer& t) { return t.window == h && t.id == id && t.proc == proc; });
}

}  // namespace platform::win

using namespace platform;
using namespace platform::win;

UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT period_ms, TIMERPROC proc) {
  auto lock = lock_state();
  auto& s = state();
  ThreadQueue* q = nullptr;
  if (h) {
    Window* w = window_or_error(lock, h);
    if (!w) return 0;
    q = find_queue(lock, w->thread);  // the timer runs on the window's own thread
    if (!q) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
  } else {
    q = &own_queue(lock);
  }
  const std::int64_t due = current_clock().tick_ms() + clamp_period(period_ms);
  auto same = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.window == h && t.id == id; });
  if (same != q->timers.end()) {
    same->period = clamp_period(period_ms);
    same->proc = proc;
    same->due = due;
    hub_wake_thread(q->thread);
    return h ? (id ? id : 1) : id;
  }
  if (q->timers.size() >= kTimerLimit) return SetLastError(ERROR_NO_SYSTEM_RESOURCES), 0;
  if (!h) {
    // A thread timer gets an id of its own, unique among the thread's timers.
    do {
      id = s.next_thread_timer++;
      if (s.next_thread_timer == 0) s.next_thread_timer = 1;
    } while (id == 0 || std::any_of(q->timers.begin(), q->timers.end(),
                                    [&](const Timer& t) { return t.window == nullptr && t.id == id; }));
  }
  q->timers.push_back(Timer{h, id, clamp_period(period_ms), proc, due});
  hub_wake_thread(q->thread);  // a thread waiting for messages takes the new deadline into account
  return h ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND h, UINT_PTR id) {
  auto lock = lock_state();
  ThreadQueue* q = nullptr;
  if (h) {
    Window* w = window_or_error(lock, h);
    if (!w) return FALSE;
    q = find_queue(lock, w->thread);
  } else {
    q = &own_queue(lock);
  }
  if (!q) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
  auto n = std::erase_if(q->timers, [&](const Timer& t) { return t.window == h && t.id == id; });
  if (n == 0) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  return TRUE;
}
