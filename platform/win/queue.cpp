// Thread queues: posting, sending between threads, taking messages, dispatching, and waits
// that wake for messages.
//
// A thread takes, in this order: messages other threads sent it (run at once, never returned),
// posted messages and input in arrival order, WM_QUIT from PostQuitMessage, WM_PAINT for a
// window that needs painting, WM_TIMER for a timer that fell due.
#include <algorithm>
#include <mutex>

#include "platform/base/ids.h"
#include "platform/base/sync.h"
#include "platform/kernel/threads.h"
#include "platform/win/key_filter.h"
#include "platform/win/window_state.h"

namespace platform::win {

namespace {

// Removes the queue and windows of a thread the platform did not start when it ends.
struct QueueOwner {
  // Zero until own_queue sets it, so a thread that did not use its queue has nothing to clean up.
  // Running end_thread a second time for a thread does no harm: it finds neither windows nor a
  // queue.
  DWORD thread = 0;
  ~QueueOwner() {
    if (thread) end_thread(thread);
  }
};
thread_local QueueOwner queue_owner;

std::once_flag hooks_once;

// A platform thread asked to stop leaves its message loop: GetMessage returns 0.
void ask_to_quit(DWORD thread) {
  // Sets the flag that next_message turns into WM_QUIT, so messages already posted still come out
  // first. A thread without a queue is left alone here; own_queue sees the stop request when it
  // makes the queue.
  auto lock = lock_state();
  if (ThreadQueue* q = find_queue(lock, thread)) {
    q->quit = true;
    q->new_bits |= QS_POSTMESSAGE;
  }
  hub_wake_thread(thread);
}

std::function<void()>& first_queue_hook() {
  static auto* hook = new std::function<void()>;
  return *hook;
}

// Makes a fresh queue and puts it in the map in place of any existing one, so callers look with
// find_queue first. The queue lives on the heap, so pointers to it stay good when the map grows.
ThreadQueue& make_queue(Lock&, DWORD thread) {
  std::call_once(hooks_once, [] {
    add_thread_exit_hook(end_thread);
    add_thread_stop_hook(ask_to_quit);
    // Runs once per process with the caller's state lock held. A hook set after the first queue
    // was made is not called.
    if (auto& hook = first_queue_hook()) hook();
  });
  auto q = std::make_shared<ThreadQueue>();
  q->thread = thread;
  return *(state().queues[thread] = std::move(q));
}

struct Filter {
  HWND window = nullptr;  // null: every message of the thread
  bool thread_only = false;  // (HWND)-1: only messages without a window
  UINT low = 0;
  UINT high = 0;
};

// Two zeros mean no range at all. With 0x100 to 0x109, WM_PAINT (0x0F) is out of range, so
// next_message does not make one.
bool in_range(UINT m, const Filter& f) { return (f.low == 0 && f.high == 0) || (m >= f.low && m <= f.high); }

// The match is exact: messages for child windows do not pass a filter on their parent.
bool window_matches(HWND h, const Filter& f) {
  if (f.thread_only) return h == nullptr;
  return !f.window || h == f.window;
}

MSG make_msg(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
  return MSG{h, message, wparam, lparam, message_time(), state().pen};
}

// The window typed input goes to as the thread takes it: its focus window when that lies in its
// active window, else the active window itself, else the one it was typed to.
HWND keyboard_window(Lock& lock, const ThreadQueue& q, HWND typed_to) {
  // The active window counts only while it belongs to this queue's thread and is not being
  // destroyed. Otherwise the message stays with the window it was typed to.
  Window* active = find_window(lock, q.active);
  if (!active || active->destroying || active->thread != q.thread) return typed_to;
  if (Window* f = find_window(lock, q.focus);
      f && !f->destroying && (f == active || is_descendant(lock, *active, f->handle)))
    return q.focus;
  return q.active;
}

// The next message for the filter, taken out of the queue when `remove`. Runs nothing.
std::optional<MSG> next_message(Lock& lock, ThreadQueue& q, const Filter& f, bool remove) {
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    // The target is worked out again at each look, even when only peeking, so keys still waiting
    // follow a change of focus. It must come before the filter, which tests the resulting window.
    if (it->to_focus) it->msg.hwnd = keyboard_window(lock, q, it->msg.hwnd);
    if (!window_matches(it->msg.hwnd, f) || !in_range(it->msg.message, f)) continue;
    MSG m = it->msg;
    if (remove) {
      q.posted.erase(it);
      // Noted only when the message is really taken, so peeking at a key does not count it.
      note_key_message(q, m);
    }
    return m;
  }
  // Reached only when no posted message passes the filter. The range filter applies to WM_QUIT,
  // the window filter does not. Taking it clears the flag, so one request yields one WM_QUIT.
  if (q.quit && in_range(WM_QUIT, f)) {
    MSG m = make_msg(nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0);
    if (remove) q.quit = false;
    return m;
  }
  // WM_PAINT is made up on the spot and `remove` has no effect on it: it comes back until the
  // window's region is validated.
  if (!f.thread_only && in_range(WM_PAINT, f))
    if (HWND h = window_to_paint(lock, q, f.window)) return make_msg(h, WM_PAINT, 0, 0);
  if (in_range(WM_TIMER, f)) {
    if (const Timer* t = due_timer(lock, q, f.window, f.thread_only)) {
      MSG m = make_msg(t->window, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc));
      // The next tick counts from now, not from the missed one. A timer with a period of 100 that
      // was due at 1000 and is taken at 1350 is next due at 1450, so late ticks merge into one. A
      // peek leaves it due.
      if (remove) const_cast<Timer*>(t)->due = current_clock().tick_ms() + t->period;
      return m;
    }
  }
  return std::nullopt;
}

// Earliest time a timer that the filter takes falls due.
std::optional<std::int64_t> next_due_for(const ThreadQueue& q, const Filter& f) {
  if (!in_range(WM_TIMER, f)) return std::nullopt;
  std::optional<std::int64_t> best;
  for (auto& t : q.timers) {
    if (!window_matches(t.window, f)) continue;
    if (!best || t.due < *best) best = t.due;
  }
  return best;
}

// A tick that has passed gives 0. A very long wait is cut to INFINITE - 1, so that it is not
// mistaken for a wait without end.
DWORD ms_until(std::int64_t tick) {
  auto d = tick - current_clock().tick_ms();
  if (d <= 0) return 0;
  return d >= static_cast<std::int64_t>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(d);
}

// GetMessage and PeekMessage. Returns -1 for a bad window filter.
int get_message(LPMSG out, HWND window, UINT low, UINT high, bool remove, bool wait) {
  if (!out) return SetLastError(ERROR_INVALID_PARAMETER), -1;
  Filter f;
  f.low = low;
  f.high = high;
  if (window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
    f.thread_only = true;
  } else {
    f.window = window;
  }
  auto lock = lock_state();
  ThreadQueue& q = own_queue(lock);
  if (f.window) {
    Window* w = find_window(lock, f.window);
    if (!w || w->thread != q.thread) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), -1;
  }
  for (;;) {
    q.new_bits = 0;  // the thread has looked at its queue
    // Done before the queue is searched on each pass, even for a peek. The lock is released while
    // the window procedures run, so the search must come afterwards to see what they posted.
    run_sent_messages(lock, q);
    if (auto m = next_message(lock, q, f, remove)) {
      *out = *m;
      return 1;
    }
    if (!wait) return 0;
    // A timer falling due wakes nobody, so the wait itself ends at the earliest one the filter
    // accepts. The next pass then finds it due.
    auto due = next_due_for(q, f);
    q.waiting = true;
    if (state().drain_waits) hub_notify();  // a sync may be waiting for this thread to go idle
    hub_wait(lock, due ? ms_until(*due) : INFINITE,
             [&] { return !q.sent.empty() || next_message(lock, q, f, false).has_value(); });
    q.waiting = false;
  }
}

}  // namespace

// Cut to 32 bits, so it wraps to 0 after about 49.7 days of ticks.
DWORD message_time() { return static_cast<DWORD>(current_clock().tick_ms()); }

ThreadQueue* find_queue(Lock&, DWORD thread) {
  auto& s = state();
  auto it = s.queues.find(thread);
  return it == s.queues.end() ? nullptr : it->second.get();
}

// Returns the calling thread's queue, making it on first use. It also records the thread in
// queue_owner, whose destructor then cleans up when the thread ends.
ThreadQueue& own_queue(Lock& lock) {
  DWORD me = current_thread_id();
  queue_owner.thread = me;
  if (ThreadQueue* q = find_queue(lock, me)) return *q;
  ThreadQueue& q = make_queue(lock, me);
  // A thread asked to stop before it had a queue was missed by ask_to_quit, so the request is
  // picked up here.
  q.quit = stop_requested();
  return q;
}

// Null for thread 0 and for a thread that has no queue and was not started by the platform.
// PostThreadMessageW then tries the remote side.
ThreadQueue* queue_for_post(Lock& lock, DWORD thread) {
  if (thread == current_thread_id()) return &own_queue(lock);
  ThreadQueue* q = find_queue(lock, thread);
  // A thread the platform started takes messages before it first looks at its queue.
  if (!q && thread && is_platform_thread(thread)) q = &make_queue(lock, thread);
  return q;
}

// Fails with ERROR_NOT_ENOUGH_QUOTA when the queue is full. `before` runs only once there is room,
// with the lock still held, so its effects are in place before the receiver can see the message.
// `kind` is stored with the message for waits that ask what is still queued.
bool post_to(Lock&, ThreadQueue& q, const MSG& msg, DWORD kind, bool front, const std::function<void()>& before) {
  if (q.posted.size() >= kQueueLimit) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return false;
  }
  if (before) before();
  if (front)
    q.posted.push_front({msg, kind});
  else
    q.posted.push_back({msg, kind});
  q.new_bits |= kind;
  hub_wake_thread(q.thread);
  return true;
}

namespace {

// Looks up the procedure under the lock and calls it without, so it may send, post or destroy
// windows. `exists` tells a missing window apart from a procedure that returned 0.
LRESULT deliver_checked(HWND h, UINT message, WPARAM wparam, LPARAM lparam, bool& exists) {
  WNDPROC proc = nullptr;
  {
    auto lock = lock_state();
    Window* w = find_window(lock, h);
    exists = w != nullptr;
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    proc = w->proc;
  }
  return proc ? proc(h, message, wparam, lparam) : 0;
}

}  // namespace

LRESULT deliver(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
  bool exists = false;
  return deliver_checked(h, message, wparam, lparam, exists);
}

// Runs what other threads sent to this one and returns whether there was anything. The lock is
// held on entry and on return but released around each delivery, so callers must check shared
// state again afterwards.
bool run_sent_messages(Lock& lock, ThreadQueue& q) {
  bool ran = false;
  while (!q.sent.empty()) {
    auto s = q.sent.front();
    // Taken out before the lock is dropped, so a nested call from the window procedure does not
    // run the same message twice. The shared pointer keeps it alive even if its sender gives up.
    q.sent.pop_front();
    lock.unlock();
    bool exists = false;
    LRESULT r = deliver_checked(s->window, s->message, s->wparam, s->lparam, exists);
    if (s->activation && exists) place_focus_after_activation(s->window);
    if (s->on_done) s->on_done(exists, r);
    lock.lock();
    s->result = r;
    s->delivered = exists;
    // Result and delivered flag are filled in first, all under the lock, so a sender that sees
    // `done` can read both. Messages from notify have no sender and wake nobody.
    s->done = true;
    if (s->sender) hub_wake_thread(s->sender);
    ran = true;
  }
  return ran;
}

// Tells a window something without waiting for an answer. For the caller's own windows and those
// of thread 0 the procedure runs before this returns. For another thread the message is queued
// with no sender, and is dropped if that thread has no queue.
void notify(HWND h, UINT message, WPARAM wparam, LPARAM lparam, bool activation) {
  {
    auto lock = lock_state();
    Window* w = find_window(lock, h);
    if (!w) return;
    if (w->thread != 0 && w->thread != current_thread_id()) {
      if (ThreadQueue* q = find_queue(lock, w->thread)) {
        auto s = std::make_shared<SentMessage>(SentMessage{h, message, wparam, lparam});
        s->activation = activation;
        q->sent.push_back(std::move(s));
        q->new_bits |= QS_SENDMESSAGE;
        hub_wake_thread(w->thread);
      }
      return;
    }
  }
  bool exists = false;
  deliver_checked(h, message, wparam, lparam, exists);
  if (activation && exists) place_focus_after_activation(h);
}

// Delivers a message and waits for the result. An unknown window goes to the remote side, one of
// the caller's own is called directly, and one on another thread is queued there while this thread
// waits. `ok` is false when the message was not delivered in time, and the last error then says
// why. The caller must not hold the state lock.
LRESULT send(HWND h, UINT message, WPARAM wparam, LPARAM lparam, DWORD timeout_ms, bool& ok) {
  std::shared_ptr<RemoteWindows> remote;
  auto lock = lock_state();
  Window* w = find_window(lock, h);
  if (!w) {
    remote = state().remote;
    lock.unlock();
    LRESULT result = 0;
    std::optional<DWORD> error;
    if (h && remote) error = remote->send(h, message, wparam, lparam, timeout_ms, result);
    ok = error && *error == ERROR_SUCCESS;
    if (!ok) SetLastError(error ? *error : ERROR_INVALID_WINDOW_HANDLE);
    return ok ? result : 0;
  }
  const DWORD me = current_thread_id();
  // Thread 0 has no queue to send to, so its windows run on the calling thread.
  if (w->thread == 0 || w->thread == me) {
    lock.unlock();
    bool exists = false;
    LRESULT r = deliver_checked(h, message, wparam, lparam, exists);
    ok = exists;
    return r;
  }
  const DWORD target_thread = w->thread;
  ThreadQueue* target = find_queue(lock, target_thread);
  if (!target) {
    ok = false;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The sender needs a queue of its own to receive messages while it waits.
  ThreadQueue& mine = own_queue(lock);
  auto s = std::make_shared<SentMessage>(SentMessage{h, message, wparam, lparam});
  s->sender = me;
  // Shared by both threads, because the sender may time out and leave while the receiver is still
  // working on it.
  target->sent.push_back(s);
  target->new_bits |= QS_SENDMESSAGE;
  hub_wake_thread(target_thread);
  const std::int64_t start = current_clock().tick_ms();
  for (;;) {
    if (s->done) {
      // `done` without `delivered` means that the window was gone or that end_thread gave up the
      // message.
      ok = s->delivered;
      if (!ok) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return s->result;
    }
    // While waiting, this thread answers what others send it, so two threads that send to
    // each other do not deadlock.
    if (run_sent_messages(lock, mine)) continue;
    DWORD remaining = INFINITE;
    if (timeout_ms != INFINITE) {
      // The limit covers the whole call, including time spent answering others. With a start at
      // 1000 and a timeout of 500, 300 ms remain at 1200.
      remaining = ms_until(start + timeout_ms);
      if (remaining == 0) {
        // The queue is looked up again because the thread may have ended meanwhile. A message
        // still queued is withdrawn; one already being handled runs on, and its result goes
        // unused.
        if (ThreadQueue* t = find_queue(lock, target_thread))
          t->sent.erase(std::remove(t->sent.begin(), t->sent.end(), s), t->sent.end());
        ok = false;
        SetLastError(ERROR_TIMEOUT);
        return 0;
      }
    }
    hub_wait(lock, remaining, [&] { return s->done || !mine.sent.empty(); });
  }
}

void end_thread(DWORD thread) {
  std::vector<HWND> gone_top_levels;
  std::vector<std::shared_ptr<SentMessage>> unanswered;
  std::shared_ptr<RemoteWindows> remote;
  {
    auto lock = lock_state();
    auto& s = state();
    // Every window the thread owns goes, with the windows below it.
    std::vector<HWND> roots;
    for (auto& [key, w] : s.windows) {
      if (w->thread != thread) continue;
      Window* p = find_window(lock, w->parent);
      // A window whose parent is on the same thread is reached through that parent's subtree, so
      // only the tops are collected. The subtree can include windows that belong to other threads;
      // they go as well.
      if (!p || p->thread != thread) roots.push_back(w->handle);
    }
    std::vector<HWND> all;
    for (HWND r : roots) {
      Window* w = find_window(lock, r);
      if (!w) continue;
      // Noted before the windows are removed, because `parent` cannot be read afterwards.
      if (!w->parent) gone_top_levels.push_back(r);
      auto tree = subtree(lock, *w);
      all.insert(all.end(), tree.begin(), tree.end());
    }
    remove_windows(lock, all);
    if (ThreadQueue* q = find_queue(lock, thread)) {
      for (auto& sent : q->sent) {
        // Releases senders blocked in send: they see `done`, find it undelivered and return
        // ERROR_INVALID_WINDOW_HANDLE.
        sent->done = true;  // delivered stays false
        if (sent->on_done) unanswered.push_back(sent);
      }
      if (q->default_imc) s.contexts.erase(reinterpret_cast<std::uintptr_t>(q->default_imc));
      s.queues.erase(thread);
    }
    remote = s.remote;
  }
  hub_notify();
  // Called after the lock is released, with the same arguments as for a window that did not exist.
  for (auto& sent : unanswered) sent->on_done(false, 0);
  if (remote)
    for (HWND h : gone_top_levels) remote->top_level_gone(h);
}

}  // namespace platform::win

using namespace platform;
using namespace platform::win;

void platform::set_first_queue_hook(std::function<void()> hook) {
  auto lock = lock_state();
  first_queue_hook() = std::move(hook);
}

BOOL GetMessageW(LPMSG msg, HWND window, UINT low, UINT high) {
  int r = get_message(msg, window, low, high, true, true);
  // Tested first, because `msg` may be null on this path. Note that -1 counts as true in a plain
  // while (GetMessage(...)) loop.
  if (r < 0) return -1;
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND window, UINT low, UINT high, UINT remove) {
  // Both an empty queue and a bad filter return FALSE; only the bad filter sets the last error.
  return get_message(msg, window, low, high, (remove & PM_REMOVE) != 0, false) > 0 ? TRUE : FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (filter_key(*msg)) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a procedure that this thread registered for that timer is called: a WM_TIMER posted
    // with an arbitrary lParam does not make this thread jump to it.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    bool registered = false;
    {
      auto lock = lock_state();
      registered = is_registered_timer_proc(lock, own_queue(lock), msg->hwnd, msg->wParam, proc);
    }
    if (registered) {
      proc(msg->hwnd, WM_TIMER, msg->wParam, message_time());
      return 0;
    }
  }
  // A thread message has no window procedure to go to. A WM_TIMER whose procedure is not
  // registered falls through to here and is handled like any other message.
  if (!msg->hwnd) return 0;
  {
    auto lock = lock_state();
    Window* w = window_or_error(lock, msg->hwnd);
    if (!w) return 0;
    if (w->thread != current_thread_id() && w->thread != 0) return SetLastError(ERROR_WINDOW_OF_OTHER_THREAD), 0;
  }
  return deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!h) return PostThreadMessageW(current_thread_id(), message, wparam, lparam);
  std::shared_ptr<RemoteWindows> remote;
  if (h == HWND_BROADCAST) {
    {
      auto lock = lock_state();
      for (HWND t : state().top_levels)
        if (Window* w = find_window(lock, t))
          if (ThreadQueue* q = find_queue(lock, w->thread)) post_to(lock, *q, make_msg(t, message, wparam, lparam), QS_POSTMESSAGE);
      remote = state().remote;
    }
    if (remote) remote->broadcast(message, wparam, lparam, false, 0);
    return TRUE;
  }
  {
    auto lock = lock_state();
    if (Window* w = find_window(lock, h)) {
      if (w->thread == 0) return TRUE;  // the desktop takes and drops it
      ThreadQueue* q = find_queue(lock, w->thread);
      if (!q) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
      return post_to(lock, *q, make_msg(h, message, wparam, lparam), QS_POSTMESSAGE) ? TRUE : FALSE;
    }
    // The pointer is copied so that the remote call runs after the lock is released.
    remote = state().remote;
  }
  std::optional<DWORD> error;
  if (remote) error = remote->post(h, message, wparam, lparam);
  if (!error || *error != ERROR_SUCCESS) return SetLastError(error ? *error : ERROR_INVALID_WINDOW_HANDLE), FALSE;
  return TRUE;
}

BOOL PostThreadMessageW(DWORD thread, UINT message, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<RemoteWindows> remote;
  {
    auto lock = lock_state();
    if (ThreadQueue* q = queue_for_post(lock, thread))
      return post_to(lock, *q, make_msg(nullptr, message, wparam, lparam), QS_POSTMESSAGE) ? TRUE : FALSE;
    remote = state().remote;
  }
  std::optional<DWORD> error;
  // Thread 0 is not passed on, so it fails with ERROR_INVALID_THREAD_ID.
  if (remote && thread) error = remote->post_thread(thread, message, wparam, lparam);
  if (!error || *error != ERROR_SUCCESS) return SetLastError(error ? *error : ERROR_INVALID_THREAD_ID), FALSE;
  return TRUE;
}

LRESULT SendMessageW(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
  bool ok = true;
  if (h == HWND_BROADCAST) {
    std::vector<HWND> targets;
    std::shared_ptr<RemoteWindows> remote;
    {
      auto lock = lock_state();
      // A copy of the list, because send drops the lock while windows may come and go. A window
      // gone by its turn only makes its own send fail.
      targets = state().top_levels;
      remote = state().remote;
    }
    for (HWND t : targets) send(t, message, wparam, lparam, INFINITE, ok);
    if (remote) remote->broadcast(message, wparam, lparam, true, INFINITE);
    return 0;
  }
  return send(h, message, wparam, lparam, INFINITE, ok);
}

LRESULT SendMessageTimeoutW(HWND h, UINT message, WPARAM wparam, LPARAM lparam, UINT, UINT timeout_ms,
                            DWORD_PTR* result) {
  bool ok = true;
  if (h == HWND_BROADCAST) {
    std::vector<HWND> targets;
    std::shared_ptr<RemoteWindows> remote;
    {
      auto lock = lock_state();
      targets = state().top_levels;
      remote = state().remote;
    }
    // The timeout applies to each window separately: three windows that do not answer within 200
    // ms take about 600 ms, before the remote broadcast starts its own.
    for (HWND t : targets) send(t, message, wparam, lparam, timeout_ms, ok);
    if (remote) remote->broadcast(message, wparam, lparam, true, timeout_ms);
    if (result) *result = 0;
    return TRUE;
  }
  LRESULT r = send(h, message, wparam, lparam, timeout_ms, ok);
  // send has already set the last error, and `result` is left untouched.
  if (!ok) return 0;
  if (result) *result = static_cast<DWORD_PTR>(r);
  return TRUE;
}

void PostQuitMessage(int exit_code) {
  auto lock = lock_state();
  ThreadQueue& q = own_queue(lock);
  // Only a flag is set, so the posted messages come out first, and a second call just replaces the
  // exit code. No wake is needed, since the queue is the caller's own.
  q.quit = true;
  q.quit_code = exit_code;
  q.new_bits |= QS_POSTMESSAGE;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wake_mask,
                                  DWORD flags) {
  // One slot stays free because WAIT_OBJECT_0 + count is the value that reports input.
  if (count >= MAXIMUM_WAIT_OBJECTS || (count && !handles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<KernelObject>> objects;
  for (DWORD i = 0; i < count; ++i) {
    auto o = lookup_handle(handles[i]);
    if (!o || !o->waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Holding the objects themselves keeps them alive if a handle is closed during the wait.
    objects.push_back(std::move(o));
  }
  ThreadQueue* q = nullptr;
  {
    auto lock = lock_state();
    q = &own_queue(lock);  // stays in place: only this thread removes its own queue
  }
  // Runs with the hub mutex held (inside the object wait).
  auto input_ready = [&] {
    // Adopts the mutex that is already held, only to have a Lock to pass on. The release() below
    // gives it up without unlocking, so there must be no return in between.
    Lock held(hub().mutex, std::adopt_lock);
    bool ready = (q->new_bits & wake_mask) != 0;
    // Normally only messages that arrived since the thread last looked count. With this flag, one
    // that was peeked at and left in the queue counts too.
    if (!ready && (flags & MWMO_INPUTAVAILABLE)) {
      DWORD present = q->sent.empty() ? 0 : QS_SENDMESSAGE;
      for (auto& m : q->posted) present |= m.kind;
      if (q->quit) present |= QS_POSTMESSAGE;
      ready = (present & wake_mask) != 0;
    }
    // Timers and painting have no arrival bit, so they are checked directly.
    if (!ready && (wake_mask & QS_TIMER)) ready = due_timer(held, *q, nullptr, false) != nullptr;
    if (!ready && (wake_mask & QS_PAINT)) ready = window_to_paint(held, *q, nullptr) != nullptr;
    if (ready) q->new_bits = 0;  // reported once
    held.release();
    return ready;
  };
  const std::int64_t start = current_clock().tick_ms();
  for (;;) {
    DWORD slice = milliseconds == INFINITE ? INFINITE : ms_until(start + milliseconds);
    if (wake_mask & QS_TIMER) {
      std::optional<std::int64_t> due;
      {
        auto lock = lock_state();
        due = next_due_for(*q, Filter{});
      }
      // A timer falling due does not end the object wait, so the wait is cut short. With 1000 ms
      // left and a timer due in 250, it lasts 250.
      if (due) slice = std::min(slice, ms_until(*due));
    }
    {
      auto lock = lock_state();
      q->waiting = true;
      if (state().drain_waits) hub_notify();  // a sync may be waiting for this thread to go idle
    }
    DWORD r = wait_for_objects(objects, (flags & MWMO_WAITALL) != 0, slice, input_ready);
    {
      auto lock = lock_state();
      q->waiting = false;
    }
    if (r != WAIT_TIMEOUT) return r;
    // A timeout may only mean that the slice for a timer ran out, so the loop goes round and
    // input_ready finds the timer due. With `milliseconds` at 0 the objects and the queue are
    // checked once.
    if (milliseconds != INFINITE && ms_until(start + milliseconds) == 0) return WAIT_TIMEOUT;
  }
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                                DWORD wake_mask) {
  // MWMO_INPUTAVAILABLE is not passed, so messages the thread has already looked at do not end
  // this wait.
  return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wake_mask, wait_all ? MWMO_WAITALL : 0);
}
