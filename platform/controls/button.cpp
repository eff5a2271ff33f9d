// BUTTON: push buttons, check boxes, radio buttons (automatic or left to the owner) and group
// boxes. A button is pressed by the pen (press inside, release inside) or by the space key
// while it has the focus; a press tells the parent BN_CLICKED through WM_COMMAND.
#include "platform/controls/button_geometry.h"
#include "platform/controls/control_draw.h"
#include "platform/controls/system_classes.h"

namespace platform::controls {

namespace {

// Turns the window messages of a button into changes of one ButtonState per window, attached at
// WM_NCCREATE. Pen and space-key messages drive only the pressed look through set_pushed until a
// completed press, or BM_CLICK, reaches click, which updates the check by type and then tells the
// parent. A change of look merely invalidates the window; WM_PAINT later draws it from the state
// and the current style bits. The type is read afresh from the window style each time, so
// BM_SETSTYLE needs no change to the state.
struct ButtonState {
  WPARAM check = BST_UNCHECKED;
  // The pressed look only: dragging the pen off the button clears it while `tracking` stays true.
  bool pushed = false;
  bool focused = false;
  bool tracking = false;  // the pen went down on it and holds the capture
  // Pairs a key-up with its key-down; losing the focus clears it, so a space released later clicks
  // nothing.
  bool space_down = false;
  HFONT font = nullptr;
  HANDLE image = nullptr;
};

DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }
DWORD type_of(HWND h) { return style_of(h) & BS_TYPEMASK; }

bool is_check_type(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_3STATE ||
         type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON;
}
bool is_radio_type(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }

void redraw(HWND h) { InvalidateRect(h, nullptr, TRUE); }

// Types without a check mark ignore the call, so BM_SETCHECK leaves a push button's state at
// BST_UNCHECKED.
void set_check(HWND h, ButtonState& s, WPARAM check) {
  DWORD type = type_of(h);
  if (!is_check_type(type)) return;
  // Out-of-range values, and BST_INDETERMINATE on a two-state type, count as checked: 2 gives
  // BST_CHECKED on a BS_AUTOCHECKBOX but stays 2 on a BS_AUTO3STATE.
  if (check > BST_INDETERMINATE || (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE))
    check = BST_CHECKED;
  if (s.check == check) return;
  s.check = check;
  redraw(h);
}

// Unchecks the other automatic radio buttons of h's group: the siblings from the last one
// before h that starts a group (WS_GROUP) up to the next that starts one.
void uncheck_group(HWND h) {
  HWND first = h;
  // A button that itself has WS_GROUP starts its own group, so the walk ends at once; with no
  // WS_GROUP before h, the group begins at the first sibling.
  while (!(GetWindowLongW(first, GWL_STYLE) & WS_GROUP)) {
    HWND prev = GetWindow(first, GW_HWNDPREV);
    if (!prev) break;
    first = prev;
  }
  for (HWND w = first; w; w = GetWindow(w, GW_HWNDNEXT)) {
    // The starting window normally has WS_GROUP itself, so it must not end the scan.
    if (w != first && (GetWindowLongW(w, GWL_STYLE) & WS_GROUP)) break;
    if (w == h) continue;
    // The low style bits mean other things in other window classes, so the sibling is first asked
    // whether it is a radio button. A BS_RADIOBUTTON answers yes too, but the type test then
    // leaves it to its owner.
    if (SendMessageW(w, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
      if ((GetWindowLongW(w, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
        SendMessageW(w, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
}

// Types left to the owner keep their check here and only send BN_CLICKED. The notification comes
// last, so a parent that reads BM_GETCHECK while handling it sees the new value.
void click(HWND h, ButtonState& s) {
  switch (type_of(h)) {
    case BS_AUTOCHECKBOX: set_check(h, s, s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED); break;
    // Cycles unchecked (0), checked (1), indeterminate (2) and back to 0.
    case BS_AUTO3STATE: set_check(h, s, (s.check + 1) % 3); break;
    case BS_AUTORADIOBUTTON:
      set_check(h, s, BST_CHECKED);
      uncheck_group(h);
      break;
    default: break;
  }
  notify_parent(h, BN_CLICKED);
}

void set_pushed(HWND h, ButtonState& s, bool pushed) {
  // WM_MOUSEMOVE and repeated WM_KEYDOWN call this again and again; returning early here limits
  // repaints and BN_HILITE/BN_UNHILITE to real changes.
  if (s.pushed == pushed) return;
  s.pushed = pushed;
  redraw(h);
  if (style_of(h) & BS_NOTIFY) notify_parent(h, pushed ? BN_HILITE : BN_UNHILITE);
}

bool point_inside(HWND h, LPARAM lparam) {
  RECT client;
  GetClientRect(h, &client);
  // Coordinates are signed, since a captured pen can be left of or above the control. The right
  // and bottom edges are outside: in a client 60 wide, x = 59 hits and x = 60 misses.
  return PtInRect(&client, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
}

void draw_frame(HDC dc, RECT r, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  // The null brush leaves the interior as already painted.
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
}

UINT text_format(DWORD style, UINT horizontal_default) {
  UINT format = DT_NOCLIP;
  // BS_CENTER is BS_LEFT and BS_RIGHT together, so the mask separates four cases; with neither bit
  // set, the caller's default applies (centred for push buttons, left for check boxes).
  switch (style & BS_CENTER) {
    case BS_LEFT: format |= DT_LEFT; break;
    case BS_RIGHT: format |= DT_RIGHT; break;
    case BS_CENTER: format |= DT_CENTER; break;
    default: format |= horizontal_default;
  }
  // Vertical alignment flags work only with DT_SINGLELINE, so wrapped text starts at the top.
  if (style & BS_MULTILINE) return format | DT_WORDBREAK;
  switch (style & BS_VCENTER) {
    case BS_TOP: return format | DT_SINGLELINE | DT_TOP;
    case BS_BOTTOM: return format | DT_SINGLELINE | DT_BOTTOM;
    default: return format | DT_SINGLELINE | DT_VCENTER;
  }
}

void paint_push(HDC dc, HWND h, const ButtonState& s, RECT client, DWORD style, bool enabled) {
  const bool is_default = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  // A push-like check box or radio button stays down for as long as it is checked.
  const bool down = s.pushed || (is_check_type(style & BS_TYPEMASK) && s.check == BST_CHECKED);
  // A system colour index plus one stands for a brush in FillRect, with nothing to create or
  // delete.
  FillRect(dc, &client, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>((down ? COLOR_BTNSHADOW : COLOR_BTNFACE) + 1)));
  COLORREF frame = GetSysColor(enabled ? COLOR_WINDOWFRAME : COLOR_GRAYTEXT);
  draw_frame(dc, client, frame);
  if (is_default) {
    RECT inner = client;
    InflateRect(&inner, -1, -1);
    draw_frame(dc, inner, frame);
  }
  RECT text = client;
  InflateRect(&text, -3, -2);
  if (down) OffsetRect(&text, 1, 1);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  draw_control_text(dc, window_text(h), text, text_format(style, DT_CENTER), enabled);
  if (s.focused) {
    RECT f = client;
    InflateRect(&f, -3, -3);
    DrawFocusRect(dc, &f);
  }
}

void paint_check(HDC dc, HWND h, const ButtonState& s, RECT client, DWORD style, bool enabled) {
  const CheckGeometry g = check_geometry(client, style);
  const bool radio = is_radio_type(style & BS_TYPEMASK);
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(enabled ? COLOR_WINDOWFRAME : COLOR_GRAYTEXT));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(s.pushed ? LTGRAY_BRUSH : WHITE_BRUSH));
  if (radio)
    Ellipse(dc, g.box.left, g.box.top, g.box.right, g.box.bottom);
  else
    Rectangle(dc, g.box.left, g.box.top, g.box.right, g.box.bottom);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  const COLORREF mark = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  if (radio && s.check == BST_CHECKED) {
    RECT dot = radio_dot(g.box);
    HBRUSH b = CreateSolidBrush(mark);
    HPEN p = CreatePen(PS_SOLID, 1, mark);
    HGDIOBJ ob = SelectObject(dc, b);
    HGDIOBJ op = SelectObject(dc, p);
    Ellipse(dc, dot.left, dot.top, dot.right, dot.bottom);
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(p);
    DeleteObject(b);
  } else if (!radio && s.check != BST_UNCHECKED) {
    // An indeterminate box shows the mark in grey.
    HPEN p = CreatePen(PS_SOLID, 1, s.check == BST_INDETERMINATE ? GetSysColor(COLOR_GRAYTEXT) : mark);
    HGDIOBJ op = SelectObject(dc, p);
    // Three copies of the tick, each one pixel lower, make the stroke three pixels thick.
    for (int i = 0; i < 3; ++i) {
      MoveToEx(dc, g.box.left + 3, g.box.top + 5 + i, nullptr);
      LineTo(dc, g.box.left + 5, g.box.top + 7 + i);
      LineTo(dc, g.box.left + 10, g.box.top + 2 + i);
    }
    SelectObject(dc, op);
    DeleteObject(p);
  }
  draw_control_text(dc, window_text(h), g.text, text_format(style, DT_LEFT), enabled);
  if (s.focused) {
    RECT f = g.text;
    // DT_CALCRECT draws nothing and fits the rectangle to the text, so the focus frame surrounds
    // the label and not the whole text area.
    DrawTextW(dc, window_text(h).c_str(), -1, &f, text_format(style, DT_LEFT) | DT_CALCRECT);
    InflateRect(&f, 1, 0);
    IntersectRect(&f, &f, &client);
    DrawFocusRect(dc, &f);
  }
}

void paint_group(HDC dc, HWND h, RECT client, bool enabled, HBRUSH brush) {
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  RECT frame = client;
  // Puts the top edge level with the middle of the caption: a text height of 13 lowers it by 6.
  frame.top += tm.tmHeight / 2;
  draw_frame(dc, frame, GetSysColor(COLOR_BTNSHADOW));
  auto text = window_text(h);
  if (text.empty()) return;
  RECT label{client.left + 8, client.top, client.right - 8, client.top + tm.tmHeight};
  RECT measured = label;
  DrawTextW(dc, text.c_str(), -1, &measured, DT_SINGLELINE | DT_CALCRECT);
  // Leaves two pixels on either side of the caption, without passing the label's right limit;
  // filling this area then breaks the frame line behind the text.
  measured.right = std::min(measured.right + 2, label.right);
  measured.left -= 2;
  FillRect(dc, &measured, brush);
  draw_control_text(dc, text, label, DT_SINGLELINE | DT_LEFT, enabled);
}

void paint(HWND h, ButtonState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(h, &client);
  const DWORD style = style_of(h);
  const DWORD type = style & BS_TYPEMASK;
  const bool enabled = !(style & WS_DISABLED);
  const bool push_like = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || (style & BS_PUSHLIKE);
  HBRUSH brush = parent_brush(h, dc, push_like ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
  FillRect(dc, &client, brush);
  // Selected before any painter runs, because paint_group measures the font and the others draw
  // with it.
  HGDIOBJ old_font = SelectObject(dc, control_font(s.font));
  if (type == BS_GROUPBOX)
    paint_group(dc, h, client, enabled, brush);
  else if (push_like)
    paint_push(dc, h, s, client, style, enabled);
  else if (is_check_type(type))
    paint_check(dc, h, s, client, style, enabled);
  SelectObject(dc, old_font);
  EndPaint(h, &ps);
}

// uncheck_group depends on the DLGC_RADIOBUTTON answer to find the other radio buttons.
LRESULT dialog_code(DWORD type) {
  switch (type) {
    case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX: return DLGC_STATIC;
    default: return DLGC_BUTTON;
  }
}

LRESULT button_proc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    attach_state<ButtonState>(h);
    return DefWindowProcW(h, message, wparam, lparam);
  }
  auto s = state_of<ButtonState>(h);
  // Covers messages that arrive before WM_NCCREATE or after WM_NCDESTROY has dropped the state.
  if (!s) return DefWindowProcW(h, message, wparam, lparam);
  switch (message) {
    case WM_NCDESTROY: set_window_data(h, nullptr); return 0;
    case WM_PAINT: paint(h, *s); return 0;
    // Reports the background as erased, since paint fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return dialog_code(type_of(h));
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(lparam)) redraw(h);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(h, message, wparam, lparam);
      redraw(h);
      return r;
    }
    case WM_ENABLE: redraw(h); return 0;
    case WM_SETFOCUS:
      s->focused = true;
      redraw(h);
      if (style_of(h) & BS_NOTIFY) notify_parent(h, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      s->space_down = false;
      // A press by the pen outlives the loss of focus and ends with the release or the loss of
      // capture.
      if (!s->tracking) set_pushed(h, *s, false);
      redraw(h);
      if (style_of(h) & BS_NOTIFY) notify_parent(h, BN_KILLFOCUS);
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_SPACE && type_of(h) != BS_GROUPBOX) {
        s->space_down = true;
        set_pushed(h, *s, true);
      }
      return 0;
    case WM_KEYUP:
      if (wparam == VK_SPACE && s->space_down) {
        s->space_down = false;
        set_pushed(h, *s, false);
        click(h, *s);
      }
      return 0;
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click and must count as a press, or
    // every other fast tap would be lost.
    case WM_LBUTTONDBLCLK:
      if (type_of(h) == BS_GROUPBOX) return 0;
      SetFocus(h);
      SetCapture(h);
      s->tracking = true;
      set_pushed(h, *s, true);
      return 0;
    case WM_MOUSEMOVE:
      if (s->tracking) set_pushed(h, *s, point_inside(h, lparam));
      return 0;
    case WM_LBUTTONUP:
      if (!s->tracking) return 0;
      // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED then finds no press to cancel.
      s->tracking = false;
      ReleaseCapture();
      set_pushed(h, *s, false);
      if (point_inside(h, lparam)) click(h, *s);
      return 0;
    // Another window took the capture during a press: the button comes up without a click.
    case WM_CAPTURECHANGED:
      if (s->tracking) {
        s->tracking = false;
        set_pushed(h, *s, false);
      }
      return 0;
    case BM_CLICK:
      if (IsWindowEnabled(h)) click(h, *s);
      return 0;
    case BM_GETCHECK: return static_cast<LRESULT>(s->check);
    case BM_SETCHECK: set_check(h, *s, wparam); return 0;
    case BM_GETSTATE:
      // The check value fills the low two bits, so the flags can be added: checked with the focus
      // gives 1 | 8 = 9.
      return static_cast<LRESULT>(s->check | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0));
    // Changes the look only; no click follows.
    case BM_SETSTATE: set_pushed(h, *s, wparam != 0); return 0;
    case BM_SETSTYLE: {
      // Replaces the type bits alone, keeping WS_GROUP, alignment and the other styles.
      DWORD style = (style_of(h) & ~BS_TYPEMASK) | (static_cast<DWORD>(wparam) & BS_TYPEMASK);
      SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(style));
      if (LOWORD(lparam)) redraw(h);
      return 0;
    }
    case BM_SETIMAGE: {
      HANDLE old = s->image;
      // The caller gets the previous handle back; neither image is deleted here.
      s->image = reinterpret_cast<HANDLE>(lparam);
      redraw(h);
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE: return reinterpret_cast<LRESULT>(s->image);
    default: return DefWindowProcW(h, message, wparam, lparam);
  }
}

}  // namespace

void register_button_class() { register_control_class(WC_BUTTON, button_proc); }

}  // namespace platform::controls
