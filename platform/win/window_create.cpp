// Creating and destroying windows.
#include <algorithm>

#include "platform/base/ids.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/win/paint_dc.h"
#include "platform/win/window_state.h"

namespace platform::win {

namespace {

// The height of the title strip above a program's default window area.
int taskbar_height() {
  auto d = current_device();
  return d ? static_cast<int>(d->setting_int("screen", "taskbar_height", 26)) : 26;
}

// Where a window lands when the caller asks for the default position or size.
RECT initial_rect(bool child, int x, int y, int width, int height, SIZE screen, int taskbar) {
  // CW_USEDEFAULT in x decides for y as well, and in width for height; y and height are not tested
  // themselves. On a 240 by 320 screen with a strip of 26, a top-level window with both defaults
  // gets {0, 26, 240, 320}.
  if (child) {
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
  } else {
    if (x == CW_USEDEFAULT) {
      x = 0;
      y = taskbar;
    }
    if (width == CW_USEDEFAULT) {
      width = screen.cx - x;
      height = screen.cy - y;
    }
  }
  // Negative sizes count as 0, so right and bottom never lie before left and top.
  return {x, y, x + std::max(0, width), y + std::max(0, height)};
}

}  // namespace

// Takes windows out of all shared state without sending them anything. Unknown handles are
// skipped. The entries are erased in a second pass, so a parent is still in the map while its
// children are being unlinked.
void remove_windows(Lock& lock, const std::vector<HWND>& handles) {
  auto& s = state();
  for (HWND h : handles) {
    Window* w = find_window(lock, h);
    if (!w) continue;
    auto& list = siblings_of(lock, *w);
    list.erase(std::remove(list.begin(), list.end(), h), list.end());
    kill_timers_of(lock, h);
    forget_paint(lock, *w);
    clear_focus_references(lock, h);
    // Windows that outlive their owner become unowned, so no owner field keeps a handle that is
    // gone.
    for (auto& [key, other] : s.windows)
      if (other->owner == h) other->owner = nullptr;
    // Balances the count that CreateWindowExW adds to the class.
    if (w->cls) --w->cls->windows;
  }
  for (HWND h : handles) s.windows.erase(key_of(h));
}

}  // namespace platform::win

using namespace platform;
using namespace platform::win;

// The window is built and linked under one lock, then hears its creation messages without it,
// since its procedure may call back into these functions. After those calls it is looked up again
// by handle, because a handler may have destroyed it.
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID create_param) {
  const SIZE screen = screen_size();
  const int taskbar = taskbar_height();
  ensure_system_classes();
  HWND handle = nullptr;
  bool top_level = false;
  {
    auto lock = lock_state();
    auto cls = find_class(lock, class_name);
    if (!cls) return SetLastError(ERROR_CANNOT_FIND_WND_CLASS), nullptr;
    Window* p = nullptr;
    if (parent && parent != state().desktop) {
      p = find_window(lock, parent);
      if (!p || p->destroying) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), nullptr;
    }
    // The desktop counts as no parent here, so a child of the desktop is refused too.
    if ((style & WS_CHILD) && !p) return SetLastError(ERROR_TLW_WITH_WSCHILD), nullptr;
    ThreadQueue& q = own_queue(lock);

    auto w = std::make_unique<Window>();
    w->handle = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(allocate_window_handle()));
    w->thread = current_thread_id();
    w->cls = cls;
    w->style = style & ~WS_VISIBLE;  // shown once created
    w->ex_style = ex_style;
    if (style & WS_CHILD) {
      w->parent = p->handle;
      w->id = reinterpret_cast<LONG_PTR>(menu);
    } else if (p) {
      w->owner = top_level_of(lock, p)->handle;  // a top-level window given a parent is owned by it
    }
    w->instance = instance;
    w->rect = initial_rect(style & WS_CHILD, x, y, width, height, screen, taskbar);
    // A title may be a small number packed into the pointer, which must not be read as text.
    if (title && !IS_INTRESOURCE(title)) w->text = u16_view(title);
    w->proc = cls->info.lpfnWndProc;
    w->imc = default_context(lock, q);
    ++cls->windows;
    handle = w->handle;
    top_level = !w->parent;
    // Moving the unique_ptr into the map leaves the Window where it is, so this reference stays
    // valid.
    Window& placed = *w;
    state().windows.emplace(key_of(handle), std::move(w));
    if (top_level) {
      state().top_levels.insert(state().top_levels.begin(), handle);
      bring_to_top(lock, placed);
    } else {
      p->children.push_back(handle);  // new children go to the bottom, so creation order is tab order
    }
  }

  CREATESTRUCTW cs{create_param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), title,
                   class_name, ex_style};
  // Used when WM_NCCREATE is refused: the window and any children made meanwhile vanish without
  // WM_DESTROY. A refused WM_CREATE goes through DestroyWindow and does send it.
  auto abandon = [&] {
    auto lock = lock_state();
    if (Window* w = find_window(lock, handle)) remove_windows(lock, subtree(lock, *w));
    return nullptr;
  };
  if (!deliver(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) return abandon();
  if (deliver(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  LPARAM size = 0, origin = 0;
  {
    auto lock = lock_state();
    Window* w = find_window(lock, handle);
    if (!w || w->destroying) return nullptr;  // destroyed while being created
    SIZE cs_size = client_size(*w);
    const RECT f = frame_insets(*w);
    size = MAKELPARAM(static_cast<WORD>(cs_size.cx), static_cast<WORD>(cs_size.cy));
    // The origin is that of the client area: a window at (10, 20) with insets of 1 and 18 reports
    // (11, 38). The WORD casts keep a negative coordinate from spilling into the other half.
    origin = MAKELPARAM(static_cast<WORD>(w->rect.left + f.left), static_cast<WORD>(w->rect.top + f.top));
  }
  deliver(handle, WM_SIZE, SIZE_RESTORED, size);
  deliver(handle, WM_MOVE, 0, origin);
  if (top_level) report_top_level(handle);
  if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
  return IsWindow(handle) ? handle : nullptr;
}

BOOL DestroyWindow(HWND h) {
  std::vector<HWND> tree, owned;
  bool top_level = false;
  {
    auto lock = lock_state();
    auto& s = state();
    Window* w = window_or_error(lock, h);
    if (!w) return FALSE;
    if (h == s.desktop || w->thread != current_thread_id()) return SetLastError(ERROR_ACCESS_DENIED), FALSE;
    // A handler may call this again for a window already on its way out; that succeeds and sends
    // nothing twice.
    if (w->destroying) return TRUE;
    tree = subtree(lock, *w);
    // The whole tree is marked before any message goes out, so CreateWindowExW refuses new
    // children in it from now on.
    for (HWND x : tree)
      if (Window* xw = find_window(lock, x)) xw->destroying = true;
    for (HWND t : s.top_levels)
      if (Window* tw = find_window(lock, t); tw && tw->owner == h && tw->thread == w->thread) owned.push_back(t);
    top_level = !w->parent;
  }
  // Owned windows go first, and without the lock, as each call sends messages. Those of other
  // threads were not collected, since this call would be refused for them; they just lose their
  // owner in remove_windows.
  for (HWND o : owned) DestroyWindow(o);
  if (top_level) activate_next_after(h);
  // The focus leaves the tree before it goes (its owner hears WM_KILLFOCUS while it still exists).
  if (HWND focus = GetFocus(); focus && std::find(tree.begin(), tree.end(), focus) != tree.end()) SetFocus(nullptr);
  {
    auto lock = lock_state();
    if (Window* w = find_window(lock, h)) w->style &= ~WS_VISIBLE;
  }
  bool ok = true;
  for (HWND x : tree) send(x, WM_DESTROY, 0, 0, INFINITE, ok);
  // For a tree of A, B, C, WM_DESTROY goes to A, B, C and WM_NCDESTROY to C, B, A. The entries are
  // removed after both rounds, so handlers can still query their windows.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) send(*it, WM_NCDESTROY, 0, 0, INFINITE, ok);
  std::shared_ptr<RemoteWindows> remote;
  {
    auto lock = lock_state();
    remove_windows(lock, tree);
    remote = state().remote;
  }
  hub_notify();
  if (top_level && remote) remote->top_level_gone(h);
  return TRUE;
}
