// The "msctls_updown32" window class: two arrows (side by side with UDS_HORZ, else one above
// the other) that step the selection of a buddy list box by one line. The step goes to the
// list box as its own key would, so the list box tells its dialog (LBN_SELCHANGE) as it does
// for a choice of the user. With UDS_AUTOBUDDY the control created just before is the buddy;
// UDS_WRAP steps from the last line to the first and back. Other styles (UDS_EXPANDABLE ...)
// are kept as set.
#include "platform/api/commctrl.h"
#include "platform/base/text.h"
#include "platform/controls/control_support.h"
#include "platform/controls/system_classes.h"

namespace platform::controls {

namespace {

struct UpDown {
  HWND window = nullptr;
  HWND buddy = nullptr;

  bool horizontal() const { return style_of(window) & UDS_HORZ; }
  // The arrow that steps back (left or up) and the one that steps on.
  void arrows(RECT& back, RECT& on) const {
    RECT r{};
    GetClientRect(window, &r);
    back = on = r;
    if (horizontal()) back.right = on.left = r.left + (r.right - r.left) / 2;
    else back.bottom = on.top = r.top + (r.bottom - r.top) / 2;
  }

  void step(int delta) {
    if (!buddy || !IsWindow(buddy)) return;
    char16_t name[16] = {};
    GetClassNameW(buddy, name, 16);
    if (!equal_nocase(u16_view(name), u"listbox")) return;
    UINT key = delta > 0 ? VK_DOWN : VK_UP;
    if (style_of(window) & UDS_WRAP) {
      const LRESULT n = SendMessageW(buddy, LB_GETCOUNT, 0, 0), at = SendMessageW(buddy, LB_GETCURSEL, 0, 0);
      if (n > 0 && delta > 0 && at == n - 1) key = VK_HOME;
      if (n > 0 && delta < 0 && at == 0) key = VK_END;
    }
    SendMessageW(buddy, WM_KEYDOWN, key, 1);
  }

  void tap(POINT p) {
    RECT back, on;
    arrows(back, on);
    auto inside = [&](const RECT& r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
    if (inside(back)) step(-1);
    else if (inside(on)) step(1);
  }

  void paint(HDC dc) const {
    RECT back, on;
    arrows(back, on);
    const COLORREF face = GetSysColor(COLOR_BTNFACE), edge = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF ink = GetSysColor(IsWindowEnabled(window) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    for (const RECT* r : {&back, &on}) {
      fill_colour(dc, *r, edge);
      RECT in{r->left + 1, r->top + 1, r->right - 1, r->bottom - 1};
      if (in.right > in.left && in.bottom > in.top) fill_colour(dc, in, face);
    }
    draw_arrow(dc, back, horizontal() ? Arrow::Left : Arrow::Up, ink);
    draw_arrow(dc, on, horizontal() ? Arrow::Right : Arrow::Down, ink);
  }
};

LRESULT up_down_messages(UpDown& u, HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_CREATE:
      if (style_of(h) & UDS_AUTOBUDDY) u.buddy = GetWindow(h, GW_HWNDPREV);
      return 0;
    case UDM_SETBUDDY: {
      HWND old = u.buddy;
      u.buddy = reinterpret_cast<HWND>(wp);
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(u.buddy);
    // Left and Right step while the control has the focus; the dialog keeps the other keys.
    case WM_GETDLGCODE: return (wp == VK_LEFT || wp == VK_RIGHT) ? DLGC_WANTARROWS : 0;
    case WM_KEYDOWN:
      if (wp == VK_LEFT) u.step(-1);
      else if (wp == VK_RIGHT) u.step(1);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: u.tap({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}); return 0;
    case WM_ENABLE:
    case WM_SIZE: InvalidateRect(h, nullptr, FALSE); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      if (HDC dc = BeginPaint(h, &ps)) {
        u.paint(dc);
        EndPaint(h, &ps);
      }
      return 0;
    }
  }
  return DefWindowProcW(h, m, wp, lp);
}

LRESULT up_down_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    auto u = attach_state<UpDown>(h);
    u->window = h;
    return TRUE;
  }
  auto u = state_of<UpDown>(h);
  if (!u) return DefWindowProcW(h, m, wp, lp);
  return up_down_messages(*u, h, m, wp, lp);
}

}  // namespace

void register_up_down_class() { register_control_class(UPDOWN_CLASSW, up_down_proc); }

}  // namespace platform::controls
