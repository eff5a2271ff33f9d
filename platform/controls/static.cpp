// STATIC: text, filled and framed rectangles, icons and bitmaps that a dialog shows. A static
// with SS_NOTIFY tells its parent of taps.
#include "platform/controls/control_draw.h"
#include "platform/controls/system_classes.h"

namespace platform::controls {

namespace {

// Keeps the picture and font of a static control and draws it. static_proc attaches one
// StaticState to the window at WM_NCCREATE and looks it up again for later messages. Messages that
// change the look store the new value and invalidate the window, and paint() then draws from the
// state, the window style and the window text. Style and text are read afresh at each paint, so
// they are not held in the state.
struct StaticState {
  HFONT font = nullptr;
  HANDLE image = nullptr;
  UINT image_type = IMAGE_BITMAP;
};

// The type under SS_TYPEMASK is a number, not a set of flags, so it is compared whole. SS_LEFT and
// types without a case of their own wrap at the left edge.
UINT text_format(DWORD style) {
  UINT format = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
  switch (style & SS_TYPEMASK) {
    case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
    case SS_LEFTNOWORDWRAP: format |= DT_LEFT; break;
    default: format |= DT_LEFT | DT_WORDBREAK; break;
  }
  // DT_VCENTER works only together with DT_SINGLELINE, so centring gives up the word wrap chosen
  // above.
  if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_VCENTER | DT_SINGLELINE;
  return format;
}

// FillRect takes a system colour index plus one in place of a brush handle; the one keeps index 0
// from looking like a null brush.
void fill(HDC dc, const RECT& r, int colour) {
  FillRect(dc, &r, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(colour + 1)));
}

void frame(HDC dc, const RECT& r, int colour) {
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(colour));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  // The hollow brush makes Rectangle draw just the outline, so the background that paint() filled
  // before stays.
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
}

void draw_image(HDC dc, const StaticState& s, const RECT& client, DWORD style) {
  if (!s.image) return;
  if (s.image_type == IMAGE_ICON) {
    SIZE size = icon_size(static_cast<HICON>(s.image));
    int x = 0, y = 0;
    if (style & SS_CENTERIMAGE) {
      // A 16-pixel icon in a client area 100 wide starts at (100 - 16) / 2 = 42. A picture larger
      // than the client area gets a negative start and loses both edges evenly.
      x = (client.right - size.cx) / 2;
      y = (client.bottom - size.cy) / 2;
    }
    DrawIcon(dc, x, y, static_cast<HICON>(s.image));
    return;
  }
  BITMAP bm{};
  if (!GetObjectW(s.image, sizeof(bm), &bm)) return;
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, s.image);
  int x = 0, y = 0;
  if (style & SS_CENTERIMAGE) {
    x = (client.right - bm.bmWidth) / 2;
    y = (client.bottom - bm.bmHeight) / 2;
  }
  BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
  // The bitmap must leave the memory DC before the DC goes, because a bitmap can be selected into
  // one DC at a time.
  SelectObject(memory, old);
  DeleteDC(memory);
}

void paint(HWND h, StaticState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(h, &client);
  const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  // The request carries the DC that is painted on, so text colours the parent sets on it can take
  // effect in the text branch.
  HBRUSH brush = parent_brush(h, dc, WM_CTLCOLORSTATIC);
  switch (style & SS_TYPEMASK) {
    case SS_BLACKRECT: fill(dc, client, COLOR_WINDOWFRAME); break;
    case SS_GRAYRECT: fill(dc, client, COLOR_BTNSHADOW); break;
    case SS_WHITERECT: fill(dc, client, COLOR_WINDOW); break;
    case SS_BLACKFRAME: FillRect(dc, &client, brush); frame(dc, client, COLOR_WINDOWFRAME); break;
    case SS_GRAYFRAME: FillRect(dc, &client, brush); frame(dc, client, COLOR_BTNSHADOW); break;
    case SS_WHITEFRAME: FillRect(dc, &client, brush); frame(dc, client, COLOR_WINDOW); break;
    case SS_ICON:
    case SS_BITMAP:
      FillRect(dc, &client, brush);
      draw_image(dc, s, client, style);
      break;
    default: {
      FillRect(dc, &client, brush);
      HGDIOBJ old = SelectObject(dc, control_font(s.font));
      draw_control_text(dc, window_text(h), client, text_format(style), !(style & WS_DISABLED));
      SelectObject(dc, old);
    }
  }
  EndPaint(h, &ps);
}

LRESULT static_proc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto s = attach_state<StaticState>(h);
    auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    const DWORD type = static_cast<DWORD>(cs->style) & SS_TYPEMASK;
    // An icon or bitmap static names its picture, a resource of the creating module, in its title.
    if (cs->lpszName && (type == SS_ICON || type == SS_BITMAP)) {
      s->image_type = type == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP;
      s->image = type == SS_ICON ? static_cast<HANDLE>(LoadIconW(cs->hInstance, cs->lpszName))
                                 : static_cast<HANDLE>(LoadBitmapW(cs->hInstance, cs->lpszName));
    }
    return DefWindowProcW(h, message, wparam, lparam);
  }
  auto s = state_of<StaticState>(h);
  // Messages that arrive before WM_NCCREATE or after WM_NCDESTROY find no state and get the
  // default handling.
  if (!s) return DefWindowProcW(h, message, wparam, lparam);
  switch (message) {
    case WM_NCDESTROY: set_window_data(h, nullptr); return 0;
    case WM_PAINT: paint(h, *s); return 0;
    // Claims the background as erased: paint() covers the whole client area in each of its
    // branches, and erasing first would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(lparam)) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
      // The default handler stores the text first; the repaint reads it back through
      // window_text().
      LRESULT r = DefWindowProcW(h, message, wparam, lparam);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case STM_SETIMAGE: {
      // The sender gets the former image back, as with SelectObject, and can restore or release
      // it.
      HANDLE old = s->image;
      s->image_type = static_cast<UINT>(wparam);
      s->image = reinterpret_cast<HANDLE>(lparam);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE: return reinterpret_cast<LRESULT>(s->image);
    case WM_LBUTTONUP:
      if (GetWindowLongW(h, GWL_STYLE) & SS_NOTIFY) notify_parent(h, STN_CLICKED);
      return 0;
    default: return DefWindowProcW(h, message, wparam, lparam);
  }
}

}  // namespace

void register_static_class() { register_control_class(WC_STATIC, static_proc); }

}  // namespace platform::controls
