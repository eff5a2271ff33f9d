// The "COMBOBOX" window class as a drop-down list: a field showing the selected line and a
// button; a tap or F4 (or Alt+Down) drops the list down as a popup "LISTBOX" below the field
// (above it when the screen ends first), where the pen or the arrows and Enter choose a line.
#include <algorithm>
#include <memory>

#include "platform/base/text.h"
#include "platform/controls/control_support.h"
#include "platform/controls/system_classes.h"
#include "platform/controls/drop_list.h"
#include "platform/controls/list_model.h"
#include "platform/controls/scroll_bar.h"

namespace platform::controls {

namespace {

constexpr int kFieldPadding = 6;  // the field is this much taller than a line of text
constexpr int kTextIndent = 2;

// State behind one combo window. The model owns the lines and the selection; the popup list is
// filled from it on each open(), and a choice returns through commit() and choose(). A non-null
// drop means the list is open, and key handling, painting and WM_KILLFOCUS all branch on it.
struct Combo {
  HWND window = nullptr;
  ListModel model;
  HFONT font = nullptr;
  bool focused = false;
  int dropped_height = 0;  // the height it was created with: field and dropped list together
  HWND drop = nullptr;
  // Zero means not measured yet; WM_SETFONT resets it, and the const line_height() fills it in,
  // hence mutable.
  mutable int height = 0;  // of a line in the font, measured once per font

  DWORD style() const { return style_of(window); }
  int line_height() const {
    // At least 1 even when measuring yields 0, because drop_rect() divides by it.
    if (!height) height = std::max(1, MeasureDc(font).line_height());
    return height;
  }
  int field_height() const { return line_height() + kFieldPadding; }
  RECT client() const {
    RECT r{};
    GetClientRect(window, &r);
    return r;
  }
  RECT button() const {
    RECT c = client();
    return {std::max(c.left, c.right - scroll_bar_width()), c.top, c.right, c.bottom};
  }
  void redraw() { InvalidateRect(window, nullptr, TRUE); }

  // Makes the client area field_height() tall and keeps the window's width. Window height minus
  // client height is the non-client part, added back since SetWindowPos takes outer sizes: with
  // 16-pixel lines and 2 pixels of border in total, 22 + 2 = 24.
  void fit_field() {
    RECT r{};
    GetWindowRect(window, &r);
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, field_height() + (r.bottom - r.top) - client().bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Where the dropped list goes, in screen coordinates.
  RECT drop_rect() const {
    RECT field{};
    GetWindowRect(window, &field);
    // The height left under the field at creation decides how many lines show, capped by the
    // number of entries. Created 120 tall with a 22-pixel field and 16-pixel lines: 98 / 16 = 6
    // lines, cut to 4 for four entries, so the popup is 4 * 16 + 2 = 66 high. An empty list still
    // gets one line.
    const int lines_wanted = std::max(1, (dropped_height - (field.bottom - field.top)) / line_height());
    const int lines = std::clamp(lines_wanted, 1, std::max(1, model.count()));
    const int height = lines * line_height() + 2;  // and its border
    const int screen = GetSystemMetrics(SM_CYSCREEN);
    int top = field.bottom;
    // The list flips above only when it fits there whole; otherwise it stays below, even past the
    // screen's end.
    if (top + height > screen && field.top - height >= 0) top = field.top - height;
    return {field.left, top, field.right, top + height};
  }

  void open() {
    if (drop || !IsWindowEnabled(window)) return;
    // Sent before the entries are counted and copied, so a parent that fills the combo in its
    // handler sees the new lines in this drop.
    notify_parent(window, CBN_DROPDOWN);
    const RECT r = drop_rect();
    const DWORD list_style = WS_POPUP | WS_BORDER | LBS_NOINTEGRALHEIGHT | (style() & WS_VSCROLL);
    // WS_EX_NOACTIVATE here and SW_SHOWNA below leave the focus on the combo; if the popup took
    // it, WM_KILLFOCUS would cancel the list and keys would no longer arrive through key().
    HWND list = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOPMOST, u"LISTBOX", nullptr, list_style, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, window, nullptr, nullptr, nullptr);
    if (!list) return;
    SendMessageW(list, kDropListOwner, reinterpret_cast<WPARAM>(window), 0);
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    for (int i = 0; i < model.count(); ++i) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(model.text(i).c_str()));
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(model.selection()), 0);
    drop = list;
    ShowWindow(list, SW_SHOWNA);
    SetCapture(list);  // a tap anywhere else closes it
    redraw();
  }

  void close() {
    if (!drop) return;
    HWND list = drop;
    // Cleared before the capture is released and the window destroyed, since both send messages: a
    // nested close() then finds nothing open and returns, and the list is not destroyed twice.
    drop = nullptr;
    if (GetCapture() == list) ReleaseCapture();
    DestroyWindow(list);
    redraw();
    notify_parent(window, CBN_CLOSEUP);
  }

  // A line the user chose.
  void choose(int index, bool tell_end) {
    const bool changed = model.valid(index) && index != model.selection();
    if (changed) {
      model.select(index);
      redraw();
      notify_parent(window, CBN_SELCHANGE);
    }
    if (tell_end) notify_parent(window, CBN_SELENDOK);
  }

  // The index must be read from the list before the call, as close() destroys it. The parent hears
  // CBN_CLOSEUP, then CBN_SELCHANGE if the line changed, then CBN_SELENDOK.
  void commit(int index) {
    close();
    choose(index, true);
  }

  // Leaves the selection as it was: moving through the open list changes the popup's highlight,
  // not the model. CBN_SELENDCANCEL precedes CBN_CLOSEUP.
  void cancel() {
    notify_parent(window, CBN_SELENDCANCEL);
    close();
  }

  // While the list is open, keys that do not close it are passed on to it, so the arrows move its
  // highlight and the model waits for commit(). While it is closed, arrows, Home and End go
  // straight to choose() and notify at each change.
  void key(UINT vk) {
    const bool alt = key_down(VK_MENU);
    if (drop) {
      switch (vk) {
        case VK_RETURN:
        case VK_F4: commit(static_cast<int>(SendMessageW(drop, LB_GETCURSEL, 0, 0))); return;
        case VK_ESCAPE: cancel(); return;
        case VK_UP:
        case VK_DOWN:
          if (alt) {
            commit(static_cast<int>(SendMessageW(drop, LB_GETCURSEL, 0, 0)));
            return;
          }
          [[fallthrough]];
        default: SendMessageW(drop, WM_KEYDOWN, vk, 0); return;
      }
    }
    const int n = model.count(), cur = model.selection();
    if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
      open();
      return;
    }
    if (n == 0) return;
    switch (vk) {
      case VK_UP: choose(cur < 0 ? 0 : std::max(0, cur - 1), false); break;
      case VK_DOWN: choose(cur < 0 ? 0 : std::min(n - 1, cur + 1), false); break;
      case VK_HOME: choose(0, false); break;
      case VK_END: choose(n - 1, false); break;
      default: break;
    }
  }

  void character(char16_t c) {
    // Enter and Escape also arrive as WM_CHAR after key() has handled them; as control characters
    // they must not start a search.
    if (c < 0x20) return;
    char16_t prefix[1] = {c};
    int i = model.find(model.selection(), std::u16string_view(prefix, 1), false);
    if (drop) SendMessageW(drop, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
    else choose(i, false);
  }

  void paint(HDC dc) {
    const RECT all = client();
    const bool enabled = IsWindowEnabled(window);
    // parent_brush() sets the DC's colours and lets the parent change them, so the grey of a
    // disabled combo has to come afterwards, and the resulting text colour is read back for the
    // line drawn below.
    HBRUSH brush = parent_brush(window, dc, WM_CTLCOLOREDIT);
    if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    FillRect(dc, &all, brush);
    const COLORREF text = GetTextColor(dc);
    const RECT b = button();
    RECT field{all.left, all.top, b.left, all.bottom};
    // The focused field shows its line highlighted while the list is closed.
    const bool highlight = focused && !drop && enabled;
    if (highlight) {
      RECT h{field.left + 1, field.top + 1, field.right - 1, field.bottom - 1};
      fill_colour(dc, h, GetSysColor(COLOR_HIGHLIGHT));
    }
    if (model.valid(model.selection())) {
      HGDIOBJ old = SelectObject(dc, control_font(font));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, highlight ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
      const auto& s = model.text(model.selection());
      RECT t{field.left + kTextIndent, field.top, field.right - 1, field.bottom};
      const int y = field.top + (field.bottom - field.top - line_height()) / 2;
      ExtTextOutW(dc, t.left, y, ETO_CLIPPED, &t, s.c_str(), static_cast<UINT>(s.size()), nullptr);
      SelectObject(dc, old);
    }
    fill_colour(dc, b, GetSysColor(COLOR_BTNSHADOW));
    RECT face{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1};
    if (face.right > face.left && face.bottom > face.top) fill_colour(dc, face, GetSysColor(COLOR_BTNFACE));
    draw_arrow(dc, b, false, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    // The box draws its own one-pixel frame around field and button, as an edit's border looks.
    const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
    fill_colour(dc, {all.left, all.top, all.right, all.top + 1}, frame);
    fill_colour(dc, {all.left, all.bottom - 1, all.right, all.bottom}, frame);
    fill_colour(dc, {all.left, all.top, all.left + 1, all.bottom}, frame);
    fill_colour(dc, {all.right - 1, all.top, all.right, all.bottom}, frame);
  }
};

// Goes through the signed type so that a WPARAM of -1 comes out as index -1, which
// CB_GETITEMHEIGHT tests for.
int as_index(WPARAM v) { return static_cast<int>(static_cast<LONG_PTR>(v)); }
LPCWSTR as_text(LPARAM v) { return reinterpret_cast<LPCWSTR>(v); }

LRESULT combo_messages(Combo& c, HWND h, UINT m, WPARAM wp, LPARAM lp) {
  auto& model = c.model;
  switch (m) {
    case WM_CREATE:
      if (auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp)) c.dropped_height = cs->cy;
      c.fit_field();
      return 0;
    case CB_ADDSTRING: {
      int i = model.add(u16_view(as_text(lp)), c.style() & CBS_SORT);
      c.redraw();
      return i;
    }
    case CB_INSERTSTRING: {
      int i = model.insert(as_index(wp), u16_view(as_text(lp)));
      if (i == ListModel::kNone) return CB_ERR;
      c.redraw();
      return i;
    }
    case CB_DELETESTRING: {
      int left = model.erase(as_index(wp));
      if (left == ListModel::kNone) return CB_ERR;
      c.redraw();
      return left;
    }
    case CB_RESETCONTENT: model.clear(); c.redraw(); return CB_OKAY;
    case CB_SETCURSEL: {
      const int i = as_index(wp);
      // An index out of range clears the selection and returns CB_ERR. No CBN_SELCHANGE is sent;
      // that is left to choose(), for changes made by the user.
      model.select(model.valid(i) ? i : ListModel::kNone);
      c.redraw();
      return model.valid(i) ? i : CB_ERR;
    }
    case CB_GETCURSEL: return model.selection() == ListModel::kNone ? CB_ERR : model.selection();
    case CB_GETCOUNT: return model.count();
    case CB_GETLBTEXT: {
      const int i = as_index(wp);
      if (!model.valid(i) || !lp) return CB_ERR;
      auto* out = reinterpret_cast<LPWSTR>(lp);
      const auto& t = model.text(i);
      std::copy(t.begin(), t.end(), out);  // sized by CB_GETLBTEXTLEN
      out[t.size()] = 0;
      return static_cast<LRESULT>(t.size());
    }
    case CB_GETLBTEXTLEN: return model.valid(as_index(wp)) ? static_cast<LRESULT>(model.text(as_index(wp)).size()) : CB_ERR;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT: {
      int i = model.find(as_index(wp), u16_view(as_text(lp)), m == CB_FINDSTRINGEXACT);
      return i == ListModel::kNone ? CB_ERR : i;
    }
    case CB_SELECTSTRING: {
      int i = model.find(as_index(wp), u16_view(as_text(lp)), false);
      if (i == ListModel::kNone) return CB_ERR;
      model.select(i);
      c.redraw();
      return i;
    }
    case CB_GETITEMDATA: return model.valid(as_index(wp)) ? model.data(as_index(wp)) : CB_ERR;
    case CB_SETITEMDATA:
      if (!model.valid(as_index(wp))) return CB_ERR;
      model.set_data(as_index(wp), lp);
      return CB_OKAY;
    case CB_GETITEMHEIGHT: return as_index(wp) == -1 ? c.field_height() : c.line_height();
    case CB_SHOWDROPDOWN:
      if (wp) c.open();
      else c.close();
      return TRUE;
    case CB_GETDROPPEDSTATE: return c.drop ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT:
      if (auto* r = reinterpret_cast<RECT*>(lp)) {
        RECT field{};
        GetWindowRect(h, &field);
        *r = {field.left, field.top, field.right, field.top + std::max<int>(c.dropped_height, field.bottom - field.top)};
      }
      return CB_OKAY;
    case kDropListChosen: c.commit(as_index(wp)); return 0;
    case kDropListCancel: c.cancel(); return 0;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
      return c.drop ? code | DLGC_WANTMESSAGE : code;  // Enter and Escape close the list
    }
    case WM_SETFONT:
      c.font = reinterpret_cast<HFONT>(wp);
      // Forces a new measurement; fit_field() on the next line would otherwise size the window by
      // the old font.
      c.height = 0;
      c.fit_field();
      if (LOWORD(lp)) c.redraw();
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(c.font);
    case WM_SETFOCUS:
      c.focused = true;
      c.redraw();
      notify_parent(h, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      c.focused = false;
      if (c.drop) c.cancel();
      c.redraw();
      notify_parent(h, CBN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      if (!wp) c.close();
      c.redraw();
      return 0;
    case WM_SIZE: c.redraw(); return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: c.key(static_cast<UINT>(wp)); return 0;
    case WM_CHAR: c.character(static_cast<char16_t>(wp)); return 0;
    case WM_LBUTTONDOWN:
      if (GetFocus() != h) SetFocus(h);
      if (c.drop) c.cancel();
      else c.open();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      if (HDC dc = BeginPaint(h, &ps)) {
        c.paint(dc);
        EndPaint(h, &ps);
      }
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_DESTROY:
      if (c.drop) {
        HWND list = c.drop;
        // Not done through close(): a combo being destroyed needs no redraw and sends the parent
        // no CBN_CLOSEUP.
        c.drop = nullptr;
        DestroyWindow(list);
      }
      return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

LRESULT combo_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    auto c = attach_state<Combo>(h);
    c->window = h;
    return TRUE;
  }
  auto c = state_of<Combo>(h);
  if (!c) return DefWindowProcW(h, m, wp, lp);
  return combo_messages(*c, h, m, wp, lp);
}

}  // namespace

void register_combo_box_class() { register_control_class(u"COMBOBOX", combo_proc, reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_WINDOW + 1))); }

}  // namespace platform::controls
