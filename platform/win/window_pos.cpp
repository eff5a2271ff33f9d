// Showing, hiding, moving, sizing, stacking and enabling windows.
#include <algorithm>

#include "platform/win/window_state.h"

namespace platform::win {

namespace {

// Minimizing counts as hiding: these commands clear WS_VISIBLE in ShowWindow just as SW_HIDE does.
bool shows(int command) {
  switch (command) {
    case SW_HIDE:
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE: return false;
    default: return true;
  }
}

bool activates(int command) {
  return command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && command != SW_SHOWMINNOACTIVE;
}

RECT intersection(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Rectangles that merely touch count as empty. All empty results become zero, so the width test
  // in SetWindowPos also catches one that is empty in height.
  if (r.left >= r.right || r.top >= r.bottom) r = {0, 0, 0, 0};
  return r;
}

// After a size change: the whole client when the class asks for it, else what is newly exposed.
void invalidate_after_resize(Lock& lock, Window& w, SIZE before) {
  SIZE after = client_size(w);
  UINT cs = w.cls->info.style;
  bool whole = (after.cx != before.cx && (cs & CS_HREDRAW)) || (after.cy != before.cy && (cs & CS_VREDRAW));
  if (whole) {
    invalidate(lock, w, nullptr, true);
    return;
  }
  // Growing from 100 by 50 to 120 by 60 marks {100, 0, 120, 60} here and {0, 50, 120, 60} below.
  // Shrinking marks nothing unless the class asks for a full repaint.
  if (after.cx > before.cx) {
    RECT r{before.cx, 0, after.cx, after.cy};
    invalidate(lock, w, &r, true);
  }
  if (after.cy > before.cy) {
    RECT r{0, before.cy, after.cx, after.cy};
    invalidate(lock, w, &r, true);
  }
}

// Moves `w` among its siblings: HWND_TOP, HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST or below a sibling.
void restack(Lock& lock, Window& w, HWND after) {
  // The style bit is changed before bring_to_top, which reads it to choose the band.
  // HWND_NOTOPMOST thus puts the window at the top of the ordinary ones.
  if (after == HWND_TOPMOST) w.ex_style |= WS_EX_TOPMOST;
  if (after == HWND_NOTOPMOST) w.ex_style &= ~WS_EX_TOPMOST;
  if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    bring_to_top(lock, w);
    return;
  }
  auto& list = siblings_of(lock, w);
  // Checked before the window is taken out of the list, so an unknown sibling leaves the order as
  // it was.
  if (after != HWND_BOTTOM && std::find(list.begin(), list.end(), after) == list.end()) return;
  list.erase(std::remove(list.begin(), list.end(), w.handle), list.end());
  if (after == HWND_BOTTOM)
    list.push_back(w.handle);
  else
    list.insert(std::find(list.begin(), list.end(), after) + 1, w.handle);
}

}  // namespace

// Lists run from top to bottom. With topmost T followed by A and B, raising B gives T, B, A;
// raising a topmost window puts it at the very front.
void bring_to_top(Lock& lock, Window& w) {
  auto& list = siblings_of(lock, w);
  list.erase(std::remove(list.begin(), list.end(), w.handle), list.end());
  auto at = list.begin();
  if (!(w.ex_style & WS_EX_TOPMOST)) {
    // Below the topmost band.
    while (at != list.end()) {
      Window* x = find_window(lock, *at);
      if (!x || !(x->ex_style & WS_EX_TOPMOST)) break;
      ++at;
    }
  }
  list.insert(at, w.handle);
  if (w.parent) return;
  // Owned windows stay above their owner.
  std::vector<HWND> owned;
  // The handles are copied first because the recursive calls below reorder this same list.
  for (HWND t : list)
    if (Window* tw = find_window(lock, t); tw && tw->owner == w.handle) owned.push_back(t);
  // Going backwards keeps the owned windows in their order: from W, O1, O2, raising O2 and then O1
  // gives O1, O2, W.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it)
    if (Window* ow = find_window(lock, *it)) bring_to_top(lock, *ow);
}

}  // namespace platform::win

using namespace platform;
using namespace platform::win;

// Returns whether the window was visible before, not whether the call worked. Focus, activation
// and the report to the device are handled even when the visibility does not change.
BOOL ShowWindow(HWND h, int command) {
  bool show = shows(command);
  bool was_visible = false, top_level = false, is_active = false;
  HWND parent = nullptr;
  {
    auto lock = lock_state();
    Window* w = window_or_error(lock, h);
    if (!w || h == state().desktop) return FALSE;
    was_visible = w->style & WS_VISIBLE;
    top_level = !w->parent;
    parent = w->parent;
    is_active = state().foreground == h;
  }
  if (show != was_visible) {
    bool ok = true;
    // Sent before the style changes, so the handler still sees the old state. It may also destroy
    // the window, hence the new lookup.
    send(h, WM_SHOWWINDOW, show, 0, INFINITE, ok);
    auto lock = lock_state();
    Window* w = find_window(lock, h);
    if (!w) return was_visible;
    if (show) {
      // Set before the loop, so that the visibility test there already sees the new state.
      w->style |= WS_VISIBLE;
      // Everything that becomes visible needs painting.
      for (HWND x : subtree(lock, *w))
        if (Window* xw = find_window(lock, x); xw && effectively_visible(lock, *xw)) invalidate(lock, *xw, nullptr, true);
    } else {
      w->style &= ~WS_VISIBLE;
    }
  }
  if (!show) {
    HWND focus = GetFocus();
    bool focus_inside = false;
    {
      auto lock = lock_state();
      Window* w = find_window(lock, h);
      focus_inside = w && focus && (focus == h || is_descendant(lock, *w, focus));
    }
    // A child hands the focus to its parent. A top-level window has none, so the focus is cleared.
    if (focus_inside) SetFocus(parent);
    if (top_level && is_active) activate_next_after(h);
  } else if (top_level && activates(command)) {
    activate(h);
  }
  if (top_level) report_top_level(h);
  return was_visible;
}

// Works in three steps: propose the new place in `pos`, apply what the handler left in it, then
// report the result. The lock is dropped around each message.
BOOL SetWindowPos(HWND h, HWND after, int x, int y, int width, int height, UINT flags) {
  WINDOWPOS pos{};
  bool top_level = false;
  {
    auto lock = lock_state();
    Window* w = window_or_error(lock, h);
    if (!w || h == state().desktop) return FALSE;
    top_level = !w->parent;
    if (flags & SWP_NOMOVE) {
      x = w->rect.left;
      y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
      width = w->rect.right - w->rect.left;
      height = w->rect.bottom - w->rect.top;
    }
    // Parts the caller does not want changed carry their current values, so the handler sees a
    // complete position.
    pos = {h, after, x, y, std::max(0, width), std::max(0, height), flags};
  }
  bool ok = true;
  if (!(flags & SWP_NOSENDCHANGING)) send(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos), INFINITE, ok);
  {
    auto lock = lock_state();
    Window* w = find_window(lock, h);
    if (!w) return FALSE;
    RECT before = w->rect;
    SIZE before_client = client_size(*w);
    if (!(pos.flags & SWP_NOMOVE)) OffsetRect(&w->rect, pos.x - w->rect.left, pos.y - w->rect.top);
    // Comes after the move, as the far edges are measured from the new left and top. The size is
    // clamped again because the handler may have written a negative one.
    if (!(pos.flags & SWP_NOSIZE)) {
      w->rect.right = w->rect.left + std::max(0, pos.cx);
      w->rect.bottom = w->rect.top + std::max(0, pos.cy);
    }
    if (!(pos.flags & SWP_NOZORDER)) restack(lock, *w, pos.hwndInsertAfter);
    bool moved = before.left != w->rect.left || before.top != w->rect.top;
    // The client size is compared, not the outer one, since the surface and the update region
    // belong to the client area.
    bool sized = client_size(*w).cx != before_client.cx || client_size(*w).cy != before_client.cy;
    if (sized) {
      resize_surface(lock, *w);
      if (!(pos.flags & SWP_NOREDRAW)) invalidate_after_resize(lock, *w, before_client);
      // The update region never reaches outside the client area.
      if (w->has_update) {
        SIZE c = client_size(*w);
        w->update = intersection(w->update, RECT{0, 0, c.cx, c.cy});
        // Nothing of the pending update is left inside the smaller client, so the request to paint
        // is withdrawn.
        if (w->update.right <= w->update.left) validate(lock, *w, nullptr);
      }
    }
    // Tell the window only about what changed.
    if (!moved) pos.flags |= SWP_NOMOVE;
    if (!sized) pos.flags |= SWP_NOSIZE;
    // The handler of WM_WINDOWPOSCHANGED gets the rectangle as it now is, not the one that was
    // asked for.
    pos.x = w->rect.left;
    pos.y = w->rect.top;
    pos.cx = w->rect.right - w->rect.left;
    pos.cy = w->rect.bottom - w->rect.top;
  }
  // From here on the caller's flags decide, not the copy in `pos` that the handler could edit.
  if (flags & SWP_SHOWWINDOW) ShowWindow(h, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
  send(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos), INFINITE, ok);
  if (top_level && !(flags & SWP_NOACTIVATE) && !(flags & SWP_HIDEWINDOW) && IsWindowVisible(h)) activate(h);
  if (top_level) report_top_level(h);
  return TRUE;
}

BOOL MoveWindow(HWND h, int x, int y, int width, int height, BOOL repaint) {
  // The null sibling is ignored because of SWP_NOZORDER.
  return SetWindowPos(h, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// The zeros are ignored because of the flags. Activation is not ruled out, so a visible top-level
// window also becomes active.
BOOL BringWindowToTop(HWND h) { return SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL EnableWindow(HWND h, BOOL enable) {
  bool was_disabled = false;
  {
    auto lock = lock_state();
    Window* w = window_or_error(lock, h);
    if (!w) return FALSE;
    was_disabled = w->style & WS_DISABLED;
    // Already in the wanted state: disabled with enable FALSE, or enabled with enable TRUE. No
    // WM_ENABLE is sent then.
    if (was_disabled == !enable) return was_disabled;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
  }
  bool ok = true;
  send(h, WM_ENABLE, enable ? TRUE : FALSE, 0, INFINITE, ok);
  if (!enable) {
    HWND focus = GetFocus();
    bool inside = false;
    {
      auto lock = lock_state();
      Window* w = find_window(lock, h);
      inside = w && focus && (focus == h || is_descendant(lock, *w, focus));
      // Capture is dropped when this very window holds it; a descendant keeps its own. The focus,
      // by contrast, is taken from the whole tree.
      if (w && state().capture == h) state().capture = nullptr;
    }
    if (inside) SetFocus(nullptr);
  }
  // Nonzero means the window was disabled before, so disabling an enabled window returns FALSE
  // although it worked.
  return was_disabled;
}
