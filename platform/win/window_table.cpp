// The window table: lookups, the window tree and its coordinates, and the queries on them.
#include <algorithm>

#include "platform/api/today.h"
#include "platform/base/ids.h"
#include "platform/base/text.h"
#include "platform/win/paint_dc.h"
#include "platform/win/window_state.h"

namespace platform::win {

// Keeps the table of this process's windows and answers the questions about it: which window a
// handle names, who its parent and siblings are, where it lies on the screen. The functions that
// take a Lock rely on their caller to hold the state mutex, and the public calls below take it
// once and then use those helpers. Child rectangles are relative to the parent's client area, so
// screen positions are built by walking up the parents. Questions about windows of other programs
// go to the remote table, after the lock is released.
State& state() {
  static State* s = new State;  // never destroyed: threads may still end during exit
  return *s;
}

// The table owns the window, so the pointer is good only while the caller keeps the lock. An
// unknown handle gives null and leaves the last error alone, which suits callers that merely
// probe.
Window* find_window(Lock&, HWND h) {
  if (!h) return nullptr;
  auto& s = state();
  auto it = s.windows.find(key_of(h));
  return it == s.windows.end() ? nullptr : it->second.get();
}

Window* window_or_error(Lock& lock, HWND h) {
  Window* w = find_window(lock, h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Climbs from `h` towards the top, so a window is not its own descendant. Owners are not followed,
// only parents.
bool is_descendant(Lock& lock, const Window& ancestor, HWND h) {
  for (Window* w = find_window(lock, h); w && w->parent; w = find_window(lock, w->parent))
    if (w->parent == ancestor.handle) return true;
  return false;
}

// Gives null when a handle on the way up is no longer in the table.
Window* top_level_of(Lock& lock, Window* w) {
  while (w && w->parent) w = find_window(lock, w->parent);
  return w;
}

// The reference is to the live z-order list, so changing it restacks the windows, and adding or
// removing windows can invalidate iterators into it. Windows without a parent share the top-level
// list.
std::vector<HWND>& siblings_of(Lock& lock, const Window& w) {
  if (w.parent)
    if (Window* p = find_window(lock, w.parent)) return p->children;
  return state().top_levels;
}

RECT frame_insets(const Window& w) {
  if (w.handle == state().desktop) return {0, 0, 0, 0};
  return frame_insets(w.style, w.ex_style);
}

RECT frame_insets(DWORD style, DWORD ex_style) {
  // The frame adds up per side: WS_BORDER with WS_EX_CLIENTEDGE gives 1 + 2 = 3 pixels left,
  // right, top and bottom, and a caption adds its height to the top alone.
  const LONG edge = (ex_style & WS_EX_CLIENTEDGE) ? 2 : 0;
  RECT f{edge, edge, edge, edge};
  if (style & WS_BORDER) {  // WS_CAPTION holds WS_BORDER
    f.left += 1;
    f.top += 1;
    f.right += 1;
    f.bottom += 1;
  }
  // WS_CAPTION is more than one bit, so the whole mask is compared; a plain test for nonzero would
  // give every window with just WS_BORDER a caption bar.
  if ((style & WS_CAPTION) == WS_CAPTION) f.top += GetSystemMetrics(SM_CYCAPTION);
  return f;
}

SIZE client_size(const Window& w) {
  const RECT f = frame_insets(w);
  // A window smaller than its own frame has an empty client area, never a negative one.
  return {std::max<LONG>(0, w.rect.right - w.rect.left - f.left - f.right),
          std::max<LONG>(0, w.rect.bottom - w.rect.top - f.top - f.bottom)};
}

// Recurses to the top-level window and adds each level's position and frame. With a parent at left
// 10 that has only WS_BORDER, the parent's client area starts at 11, and a frameless child at left
// 5 starts at 16.
POINT client_origin(Lock& lock, const Window& w) {
  POINT base{0, 0};
  if (w.parent)
    if (Window* p = find_window(lock, w.parent)) base = client_origin(lock, *p);
  const RECT f = frame_insets(w);
  return {base.x + w.rect.left + f.left, base.y + w.rect.top + f.top};
}

bool effectively_visible(Lock& lock, const Window& w) {
  for (const Window* x = &w; x; x = x->parent ? find_window(lock, x->parent) : nullptr)
    if (!(x->style & WS_VISIBLE)) return false;
  return true;
}

// Lists the window itself first, then each child's whole tree in z-order. Children that are no
// longer in the table are left out.
std::vector<HWND> subtree(Lock& lock, const Window& w) {
  std::vector<HWND> out{w.handle};
  for (HWND c : w.children)
    if (Window* cw = find_window(lock, c)) {
      auto below = subtree(lock, *cw);
      out.insert(out.end(), below.begin(), below.end());
    }
  return out;
}

// Makes the desktop entry on first use. It is put in the window table but not in the top-level
// list, and its thread stays 0, so searches over the top-level windows do not meet it.
HWND desktop_window(Lock&) {
  auto& s = state();
  if (s.desktop) return s.desktop;
  static auto* desktop_class = [] {
    auto* c = new WindowClass;
    c->name = u"Desktop";
    c->info.lpfnWndProc = DefWindowProcW;
    c->info.lpszClassName = c->name.c_str();
    return c;
  }();
  auto w = std::make_unique<Window>();
  w->handle = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(allocate_window_handle()));
  // The pointer shares ownership with an empty shared_ptr, so it counts no references and never
  // deletes the class, which lives as long as the process.
  w->cls = std::shared_ptr<WindowClass>(std::shared_ptr<WindowClass>{}, desktop_class);
  w->style = WS_VISIBLE;
  w->proc = DefWindowProcW;
  SIZE screen = screen_size();
  w->rect = {0, 0, screen.cx, screen.cy};
  s.desktop = w->handle;
  s.windows.emplace(key_of(w->handle), std::move(w));
  return s.desktop;
}

TopLevelWindowInfo describe_top_level(Lock& lock, const Window& w) {
  return {w.handle, w.thread, w.cls->name, w.text, w.owner, effectively_visible(lock, w), w.rect, takes_activation(w)};
}

void report_top_level(HWND h) {
  // Both are copied out under the lock so that the remote table is called without it. The shared
  // pointer keeps that object alive even if set_remote_windows replaces it in between.
  std::shared_ptr<RemoteWindows> remote;
  std::optional<TopLevelWindowInfo> info;
  {
    auto lock = lock_state();
    remote = state().remote;
    Window* w = find_window(lock, h);
    if (!remote || !w || w->parent || h == state().desktop) return;
    info = describe_top_level(lock, *w);
  }
  remote->top_level_changed(*info);
}

namespace {

// The right and bottom edges are outside, so two windows that touch never both claim a point.
bool contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The outer rectangle, frame included: it adds the parent's client origin but not the window's own
// insets, unlike client_origin.
RECT screen_rect(Lock& lock, const Window& w) {
  if (!w.parent) return w.rect;
  POINT o{0, 0};
  if (Window* p = find_window(lock, w.parent)) o = client_origin(lock, *p);
  return {o.x + w.rect.left, o.y + w.rect.top, o.x + w.rect.right, o.y + w.rect.bottom};
}

// The deepest visible, enabled child of `w` under the screen point.
HWND deepest_at(Lock& lock, Window& w, POINT p) {
  // The first child hit in z-order wins, and the search does not return to its siblings. A hidden
  // or disabled child is passed over with everything in it, so the point falls to a sibling below
  // or to the parent.
  for (HWND c : w.children) {
    Window* cw = find_window(lock, c);
    if (!cw || !(cw->style & WS_VISIBLE) || (cw->style & WS_DISABLED)) continue;
    if (contains(screen_rect(lock, *cw), p)) return deepest_at(lock, *cw, p);
  }
  return w.handle;
}

// A null pattern matches anything, which is how FindWindowW treats an omitted class or title.
bool matches(const std::u16string& have, LPCWSTR want) { return !want || equal_nocase(have, u16_view(want)); }

}  // namespace

RECT window_screen_rect(Lock& lock, const Window& w) { return screen_rect(lock, w); }

HWND window_at_point(Lock& lock, POINT p) {
  for (HWND h : state().top_levels) {
    Window* w = find_window(lock, h);
    if (w && (w->style & WS_VISIBLE) && !w->destroying && contains(w->rect, p)) return deepest_at(lock, *w, p);
  }
  return nullptr;
}

}  // namespace platform::win

using namespace platform;
using namespace platform::win;

void platform::set_remote_windows(std::shared_ptr<RemoteWindows> remote) {
  auto lock = lock_state();
  state().remote = std::move(remote);
}

BOOL IsWindow(HWND h) {
  std::shared_ptr<RemoteWindows> remote;
  {
    auto lock = lock_state();
    if (find_window(lock, h)) return TRUE;
    remote = state().remote;
  }
  // Reached only for handles this process does not have, and with the lock already released.
  return h && remote && remote->exists(h);
}

BOOL IsWindowVisible(HWND h) {
  auto lock = lock_state();
  Window* w = find_window(lock, h);
  return w && effectively_visible(lock, *w);
}

BOOL IsWindowEnabled(HWND h) {
  auto lock = lock_state();
  Window* w = find_window(lock, h);
  // Looks at the window's own style only; a disabled parent does not count here.
  return w && !(w->style & WS_DISABLED);
}

HWND GetParent(HWND h) {
  auto lock = lock_state();
  Window* w = window_or_error(lock, h);
  if (!w) return nullptr;
  // WS_CHILD is tested before WS_POPUP, so a window with both styles reports its parent, not its
  // owner.
  if (w->style & WS_CHILD) return w->parent;
  if (w->style & WS_POPUP) return w->owner;
  return nullptr;
}

HWND GetWindow(HWND h, UINT relation) {
  auto lock = lock_state();
  Window* w = window_or_error(lock, h);
  if (!w) return nullptr;
  if (relation == GW_OWNER) return w->owner;
  if (relation == GW_CHILD) {
    // Top-level windows have no parent handle, so the desktop's children are taken from the
    // top-level list, not from its own empty one.
    if (h == state().desktop) return state().top_levels.empty() ? nullptr : state().top_levels.front();
    return w->children.empty() ? nullptr : w->children.front();
  }
  if (h == state().desktop) return nullptr;
  auto& list = siblings_of(lock, *w);
  auto it = std::find(list.begin(), list.end(), h);
  switch (relation) {
    case GW_HWNDFIRST: return list.front();
    case GW_HWNDLAST: return list.back();
    // Next means further down the z-order, previous means nearer the top; both give null at the
    // end of the list.
    case GW_HWNDNEXT: return (it == list.end() || it + 1 == list.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == list.begin() || it == list.end()) ? nullptr : *(it - 1);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HWND GetDesktopWindow() {
  // While the today screen runs, its window is the desktop of every program of the device.
  if (HWND today = FindWindowW(platform::kTodayScreenClass, nullptr)) return today;
  auto lock = lock_state();
  return desktop_window(lock);
}

BOOL IsChild(HWND parent, HWND h) {
  auto lock = lock_state();
  Window* p = find_window(lock, parent);
  return p && is_descendant(lock, *p, h);
}

HWND GetDlgItem(HWND parent, int id) {
  auto lock = lock_state();
  Window* p = window_or_error(lock, parent);
  if (!p) return nullptr;
  // Direct children only, top first, so of two children with the same id the upper one is found.
  for (HWND c : p->children)
    if (Window* cw = find_window(lock, c); cw && cw->id == id) return c;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND h) {
  auto lock = lock_state();
  Window* w = window_or_error(lock, h);
  return w && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

DWORD GetWindowThreadProcessId(HWND h, LPDWORD process_id) {
  std::shared_ptr<RemoteWindows> remote;
  {
    auto lock = lock_state();
    if (Window* w = find_window(lock, h)) {
      if (process_id) *process_id = current_process_id();
      return w->thread;
    }
    remote = state().remote;
  }
  // Another program's window, if the device knows it.
  DWORD thread = h && remote ? remote->owner_thread(h, process_id) : 0;
  if (!thread) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return thread;
}

HWND FindWindowW(LPCWSTR class_name, LPCWSTR title) {
  std::shared_ptr<RemoteWindows> remote;
  {
    auto lock = lock_state();
    auto& s = state();
    std::shared_ptr<WindowClass> wanted;
    // A class given by atom is resolved once and then compared as an object. An atom that names no
    // class here ends the search without asking the remote table.
    if (class_name && IS_INTRESOURCE(class_name)) {
      wanted = find_class(lock, class_name);
      if (!wanted) return nullptr;
    }
    for (HWND h : s.top_levels) {
      Window* w = find_window(lock, h);
      if (!w || w->destroying) continue;
      bool class_ok = wanted ? w->cls == wanted : matches(w->cls->name, class_name);
      if (class_ok && matches(w->text, title)) return h;
    }
    remote = s.remote;
  }
  return remote ? remote->find_top_level(class_name, title) : nullptr;
}

BOOL GetWindowRect(HWND h, LPRECT rect) {
  auto lock = lock_state();
  Window* w = window_or_error(lock, h);
  if (!w || !rect) return FALSE;
  if (h == state().desktop) {
    // Asks for the screen size afresh, not relying on the rectangle stored when the desktop entry
    // was made.
    SIZE screen = screen_size();
    *rect = {0, 0, screen.cx, screen.cy};
  } else {
    *rect = screen_rect(lock, *w);
  }
  return TRUE;
}

BOOL GetClientRect(HWND h, LPRECT rect) {
  auto lock = lock_state();
  Window* w = window_or_error(lock, h);
  if (!w || !rect) return FALSE;
  SIZE size = h == state().desktop ? screen_size() : client_size(*w);
  *rect = {0, 0, size.cx, size.cy};
  return TRUE;
}

BOOL ClientToScreen(HWND h, LPPOINT p) {
  auto lock = lock_state();
  Window* w = window_or_error(lock, h);
  if (!w || !p) return FALSE;
  POINT o = client_origin(lock, *w);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND h, LPPOINT p) {
  auto lock = lock_state();
  Window* w = window_or_error(lock, h);
  if (!w || !p) return FALSE;
  POINT o = client_origin(lock, *w);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  auto lock = lock_state();
  // A null window stands for the screen, whose origin is (0, 0).
  POINT a{0, 0}, b{0, 0};
  if (from) {
    Window* w = window_or_error(lock, from);
    if (!w) return 0;
    a = client_origin(lock, *w);
  }
  if (to) {
    Window* w = window_or_error(lock, to);
    if (!w) return 0;
    b = client_origin(lock, *w);
  }
  // With origins (10, 20) and (4, 5) each point moves by (6, 15), and the result packs 6 in the
  // low word and 15 in the high word.
  LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // A result of 0 is also correct when the two origins coincide, so the error is cleared to let
  // callers tell that from a failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

HWND WindowFromPoint(POINT p) {
  auto lock = lock_state();
  HWND h = window_at_point(lock, p);
  // Uses the helper that takes the held lock; GetDesktopWindow would lock the same mutex again.
  return h ? h : desktop_window(lock);
}

HWND ChildWindowFromPoint(HWND parent, POINT p) {
  auto lock = lock_state();
  Window* w = window_or_error(lock, parent);
  if (!w) return nullptr;
  SIZE size = client_size(*w);
  if (p.x < 0 || p.y < 0 || p.x >= size.cx || p.y >= size.cy) return nullptr;
  // The point and the child rectangles are both in the parent's client coordinates, so no
  // conversion is needed. Hidden and disabled children count too, unlike in WindowFromPoint.
  for (HWND c : w->children)
    if (Window* cw = find_window(lock, c); cw && contains(cw->rect, p)) return c;
  return parent;
}
