// Activation, the foreground window, keyboard focus and mouse capture.
//
// Each thread has its own active and focus window; the process has one foreground window (the
// device server makes it device-wide). Activating a window sends WM_ACTIVATE to the window that
// loses activation and to the one that gains it; focus moves with WM_KILLFOCUS and WM_SETFOCUS.
#include <algorithm>

#include "platform/base/ids.h"
#include "platform/win/window_state.h"

namespace platform::win {

namespace {

void tell_remote_foreground(HWND h) {
  std::shared_ptr<RemoteWindows> remote;
  {
    auto lock = lock_state();
    remote = state().remote;
  }
  if (remote) remote->foreground_changed(h);
}

bool usable_for_activation(Lock& lock, const Window& w, HWND leaving) {
  return w.handle != leaving && !w.parent && !w.destroying && effectively_visible(lock, w) &&
         !(w.style & WS_DISABLED) && takes_activation(w) && w.handle != state().desktop;
}

// A window that a modal dialog disabled hands activation on to the newest shown window it owns,
// down the chain of dialogs that opened one another: bringing the program's window to the
// front, or a tap on a dialog under another, means the dialog that takes the input.
Window* taker_of_activation(Lock& lock, Window& w) {
  Window* at = &w;
  for (int depth = 0; depth < 64 && (at->style & WS_DISABLED); ++depth) {
    Window* next = nullptr;
    for (HWND t : state().top_levels)
      if (Window* tw = find_window(lock, t); tw && tw->owner == at->handle && !tw->destroying &&
                                             effectively_visible(lock, *tw) && takes_activation(*tw)) {
        next = tw;
        break;
      }
    if (!next) break;
    at = next;
  }
  return at;
}

}  // namespace

void activate(HWND h) {
  HWND previous = nullptr;
  {
    auto lock = lock_state();
    auto& s = state();
    Window* w = find_window(lock, h);
    if (!w || w->parent || w->destroying || h == s.desktop) return;
    const HWND asked = h;
    w = taker_of_activation(lock, *w);
    h = w->handle;
    bring_to_top(lock, *w);
    ThreadQueue* q = find_queue(lock, w->thread);
    if (s.foreground == h) {
      if (q) q->active = h;
      // Asked for the window under it (the device brought the program's window to the front):
      // the device hears that the dialog stays in front.
      if (asked != h) {
        lock.unlock();
        tell_remote_foreground(h);
      }
      return;
    }
    previous = s.foreground;
    s.foreground = h;
    if (Window* pw = find_window(lock, previous))
      if (ThreadQueue* pq = find_queue(lock, pw->thread); pq && pq->active == previous) pq->active = nullptr;
    if (q) q->active = h;
  }
  tell_remote_foreground(h);
  if (previous) notify(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(h));
  notify(h, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(previous), true);
}

void place_focus_after_activation(HWND h) {
  bool place = false;
  {
    auto lock = lock_state();
    Window* w = find_window(lock, h);
    ThreadQueue& q = own_queue(lock);
    place = w && w->thread == q.thread && q.active == h &&
            (!q.focus || (q.focus != h && !is_descendant(lock, *w, q.focus)));
  }
  if (place) SetFocus(h);
}

void activate_next_after(HWND leaving) {
  HWND next = nullptr;
  {
    auto lock = lock_state();
    auto& s = state();
    if (s.foreground != leaving) return;
    Window* w = find_window(lock, leaving);
    if (Window* o = w ? find_window(lock, w->owner) : nullptr; o && usable_for_activation(lock, *o, leaving)) {
      next = o->handle;
    } else {
      for (HWND t : s.top_levels)
        if (Window* tw = find_window(lock, t); tw && usable_for_activation(lock, *tw, leaving)) {
          next = t;
          break;
        }
    }
    if (!next) {
      s.foreground = nullptr;
      if (w)
        if (ThreadQueue* q = find_queue(lock, w->thread); q && q->active == leaving) q->active = nullptr;
    }
  }
  if (next) {
    activate(next);
    return;
  }
  tell_remote_foreground(nullptr);
  notify(leaving, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
}

void clear_focus_references(Lock&, HWND h) {
  auto& s = state();
  for (auto& [thread, q] : s.queues) {
    if (q->focus == h) q->focus = nullptr;
    if (q->active == h) q->active = nullptr;
  }
  if (s.foreground == h) s.foreground = nullptr;
  if (s.capture == h) s.capture = nullptr;
}

}  // namespace platform::win

using namespace platform;
using namespace platform::win;

void platform::foreground_moved_elsewhere() {
  HWND previous = nullptr;
  {
    auto lock = lock_state();
    auto& s = state();
    previous = s.foreground;
    s.foreground = nullptr;
    if (Window* w = find_window(lock, previous))
      if (ThreadQueue* q = find_queue(lock, w->thread); q && q->active == previous) q->active = nullptr;
  }
  if (previous) notify(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
}

HWND GetFocus() {
  auto lock = lock_state();
  return own_queue(lock).focus;
}

HWND SetFocus(HWND h) {
  HWND top = nullptr;
  HWND before = nullptr;  // what the caller is told had the focus
  {
    auto lock = lock_state();
    ThreadQueue& q = own_queue(lock);
    before = q.focus;
    if (h) {
      Window* w = window_or_error(lock, h);
      if (!w) return nullptr;
      // Focus stays within the thread that owns the window.
      if (w->thread != current_thread_id() || w->destroying) return SetLastError(ERROR_ACCESS_DENIED), nullptr;
      if (q.focus == h) return h;
      Window* t = top_level_of(lock, w);
      if (q.active != t->handle) top = t->handle;
    }
  }
  if (top) activate(top);
  HWND old = nullptr;
  {
    auto lock = lock_state();
    ThreadQueue& q = own_queue(lock);
    old = q.focus;
    if (old == h) return before;
    if (h && !find_window(lock, h)) return nullptr;
    q.focus = h;
  }
  bool ok = true;
  if (old) send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0, INFINITE, ok);
  if (h) send(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0, INFINITE, ok);
  return before;
}

HWND GetActiveWindow() {
  auto lock = lock_state();
  return own_queue(lock).active;
}

HWND SetActiveWindow(HWND h) {
  HWND old = nullptr;
  {
    auto lock = lock_state();
    Window* w = window_or_error(lock, h);
    if (!w) return nullptr;
    if (w->thread != current_thread_id() || w->parent) return SetLastError(ERROR_ACCESS_DENIED), nullptr;
    old = own_queue(lock).active;
  }
  activate(h);
  return old;
}

HWND GetForegroundWindow() {
  std::shared_ptr<RemoteWindows> remote;
  {
    auto lock = lock_state();
    if (state().foreground) return state().foreground;
    remote = state().remote;
  }
  return remote ? remote->foreground() : nullptr;
}

BOOL SetForegroundWindow(HWND h) {
  h = strip_flags(h);  // the low bit asks for the owned windows too, which always follow
  HWND top = nullptr;
  std::shared_ptr<RemoteWindows> remote;
  {
    auto lock = lock_state();
    Window* w = find_window(lock, h);
    if (w && h != state().desktop) top = top_level_of(lock, w)->handle;
    remote = state().remote;
  }
  if (top) {
    activate(top);
    return TRUE;
  }
  if (h && remote && remote->set_foreground(h)) {
    foreground_moved_elsewhere();
    return TRUE;
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

HWND GetCapture() {
  auto lock = lock_state();
  return state().capture;
}

HWND SetCapture(HWND h) {
  HWND old = nullptr;
  {
    auto lock = lock_state();
    if (!window_or_error(lock, h)) return nullptr;
    old = state().capture;
    state().capture = h;
  }
  bool ok = true;
  if (old && old != h) send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(h), INFINITE, ok);
  return old;
}

BOOL ReleaseCapture() {
  HWND old = nullptr;
  {
    auto lock = lock_state();
    old = state().capture;
    state().capture = nullptr;
  }
  bool ok = true;
  if (old) send(old, WM_CAPTURECHANGED, 0, 0, INFINITE, ok);
  return TRUE;
}
