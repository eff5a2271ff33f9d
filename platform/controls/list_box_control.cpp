// The "LISTBOX" window class: one selected line of a ListModel, a vertical scroll bar, keys and
// taps. A combo box drops one down as a popup (drop_list.h).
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

// Pixels between a line's left edge and its text; the highlight still fills the line from the
// edge.
constexpr int kTextIndent = 2;

// What the pen holds between going down and coming up. Lines selects as it moves, Thumb scrolls.
// pen_down sets it; pen_up and a lost capture put it back to None.
enum class Drag { None, Lines, Thumb };

// The state of one window, attached at WM_NCCREATE. A non-null combo switches the behaviour: such
// a list takes neither focus nor capture, sends no LBN_ codes and reports to the combo box through
// private messages instead.
struct ListBox {
  HWND window = nullptr;
  ListModel model;
  HFONT font = nullptr;
  bool focused = false;
  HWND combo = nullptr;  // the combo box this list dropped down from
  Drag drag = Drag::None;
  int grab = 0;  // where the thumb was taken, from its top
  bool pen_inside = false;  // the pen went down on the lines
  mutable int height = 0;   // of a line in the font, measured once per font

  DWORD style() const { return style_of(window); }
  bool notifies() const { return !combo && (style() & LBS_NOTIFY); }

  RECT client() const {
    RECT r{};
    GetClientRect(window, &r);
    return r;
  }
  // Measured on first use and kept until WM_SETFONT zeroes it. The floor of 1 matters because
  // visible and line_at divide by this value.
  int item_height() const {
    if (!height) height = std::max(1, MeasureDc(font).line_height());
    return height;
  }
  // Counts whole lines only: 100 pixels of height at 16 a line give 6, though part of a seventh
  // shows. A window shorter than one line still counts as one.
  int visible() const { return std::max(1, static_cast<int>(client().bottom / item_height())); }
  // Without LBS_DISABLENOSCROLL the bar comes and goes with the item count, so callers ask again
  // each time and keep no answer.
  bool has_bar() const {
    return (style() & WS_VSCROLL) && (model.count() > visible() || (style() & LBS_DISABLENOSCROLL));
  }
  ScrollBar bar() const { return vertical_scroll_bar(client(), model.count(), visible(), model.top()); }
  RECT lines_area() const {
    RECT r = client();
    if (has_bar()) r.right = std::max(r.left, r.right - scroll_bar_width());
    return r;
  }
  // Measured from the first visible line, so lines above it get negative tops. With top 3 and 16
  // pixels a line, item 5 spans 32 to 48.
  RECT item_rect(int index) const {
    RECT a = lines_area();
    const int h = item_height(), y = (index - model.top()) * h;
    return {a.left, y, a.right, y + h};
  }
  // The line under a client point, or kNone past the last line.
  int line_at(POINT p) const {
    // Integer division rounds toward zero, so a small negative y would otherwise land on the top
    // line.
    if (p.y < 0) return ListModel::kNone;
    int i = model.top() + p.y / item_height();
    return model.valid(i) ? i : ListModel::kNone;
  }
  bool over_lines(POINT p) const {
    RECT a = lines_area();
    return p.x >= a.left && p.x < a.right && p.y >= a.top && p.y < a.bottom;
  }

  void redraw() { InvalidateRect(window, nullptr, TRUE); }

  // A selection the user made: shown and told.
  void choose(int index) {
    // find and line_at hand over kNone when nothing fits; that ends here without a redraw.
    if (!model.valid(index)) return;
    // Comes before the comparison with the selection, so that choosing the line already selected
    // still brings it back into view.
    model.show(index, visible());
    redraw();
    if (index == model.selection()) return;
    model.select(index);
    // The model holds the new selection by now, so a parent that asks for it reads the new line.
    // LB_SETCURSEL and LB_SELECTSTRING bypass this method and therefore send nothing.
    if (notifies()) notify_parent(window, LBN_SELCHANGE);
  }

  // Moves only the first visible line; the selection stays where it is, even out of sight.
  void scroll(WORD request, int thumb_position = 0) {
    int to = scrolled_position(request, model.top(), visible(), model.count(), thumb_position);
    if (to == model.top()) return;
    model.set_top(to, visible());
    redraw();
  }

  void key(UINT vk) {
    const int n = model.count(), page = visible();
    if (n == 0) return;
    const int cur = model.selection();
    int to = cur;
    switch (vk) {
      case VK_UP: to = cur < 0 ? 0 : std::max(0, cur - 1); break;
      case VK_DOWN: to = cur < 0 ? 0 : std::min(n - 1, cur + 1); break;
      case VK_PRIOR: to = std::max(0, (cur < 0 ? 0 : cur) - (page - 1)); break;
      case VK_NEXT: to = std::min(n - 1, (cur < 0 ? 0 : cur) + (page - 1)); break;
      case VK_HOME: to = 0; break;
      case VK_END: to = n - 1; break;
      // Must not fall through to choose: that would scroll the current selection back into view on
      // an unrelated key.
      default: return;
    }
    choose(to);
  }

  // The search begins after the selection and wraps, so repeating a letter walks through its
  // items. With Ann, Bob, Abe and Ann selected, typing a goes to Abe, then back to Ann.
  void character(char16_t c) {
    // Enter, Backspace and other control characters also arrive as WM_CHAR and are not search
    // letters.
    if (c < 0x20) return;
    char16_t prefix[2] = {c, 0};
    choose(model.find(model.selection(), std::u16string_view(prefix, 1), false));
  }

  void pen_down(POINT p) {
    if (!combo && GetFocus() != window) SetFocus(window);
    RECT c = client();
    const bool in_client = p.x >= c.left && p.x < c.right && p.y >= c.top && p.y < c.bottom;
    // A dropped list takes a press outside itself as a dismissal and leaves the rest to the combo
    // box.
    if (combo && !in_client) {
      SendMessageW(combo, kDropListCancel, 0, 0);
      return;
    }
    if (has_bar())
      if (auto request = bar().hit(p)) {
        if (*request == SB_THUMBTRACK) {
          drag = Drag::Thumb;
          // Keeping this offset stops the thumb from jumping to the pen: taken 5 pixels down, a
          // pen at y 40 asks for a thumb top of 35.
          grab = p.y - bar().thumb.top;
          if (!combo) SetCapture(window);
        } else if (*request != SB_ENDSCROLL) {
          // SB_ENDSCROLL moves nothing, but it still counts as a hit on the bar and does not reach
          // the lines.
          scroll(*request);
        }
        return;
      }
    if (!over_lines(p)) return;
    pen_inside = true;
    drag = Drag::Lines;
    if (!combo) SetCapture(window);
    choose(line_at(p));
  }

  void pen_move(POINT p) {
    if (drag == Drag::Thumb) {
      ScrollBar b = bar();
      scroll(SB_THUMBTRACK, b.position_for_thumb(p.y - grab));
    } else if (drag == Drag::Lines) {
      // Dragging past an end scrolls the list along.
      if (p.y < 0) choose(std::max(0, model.top() - 1));
      else if (p.y >= client().bottom) choose(std::min(model.count() - 1, model.top() + visible()));
      else choose(line_at(p));
    }
  }

  void pen_up(POINT p) {
    // Worked out first, because the next lines clear the state it reads, and ReleaseCapture sends
    // WM_CAPTURECHANGED, which clears drag too.
    const bool chose = drag == Drag::Lines && pen_inside && over_lines(p) && line_at(p) != ListModel::kNone;
    drag = Drag::None;
    pen_inside = false;
    if (!combo && GetCapture() == window) ReleaseCapture();
    // In a dropped list, dragging only moves the selection; lifting the pen on an existing line
    // settles it. Sent last, since the combo box acts before the call returns.
    if (combo && chose) SendMessageW(combo, kDropListChosen, static_cast<WPARAM>(line_at(p)), 0);
  }

  void paint(HDC dc) {
    const RECT all = client();
    const bool enabled = IsWindowEnabled(window);
    // A dropped list has no parent to ask: it takes the window colours.
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    HBRUSH brush = combo ? reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_WINDOW + 1))
                         : parent_brush(window, dc, WM_CTLCOLORLISTBOX);
    // Follows parent_brush so that a disabled list is grey whatever text colour the parent set.
    if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    RECT area = lines_area();
    // WM_ERASEBKGND draws nothing, so this fill is what clears the old lines.
    FillRect(dc, &area, brush);
    // Read back from the dc because the parent may have set its own colour while supplying the
    // brush.
    const COLORREF text = GetTextColor(dc);
    HGDIOBJ old = SelectObject(dc, control_font(font));
    SetBkMode(dc, TRANSPARENT);
    const int h = item_height();
    for (int i = model.top(); i < model.count(); ++i) {
      RECT r = item_rect(i);
      // Tests the top edge, so a last line that fits only in part is still drawn.
      if (r.top >= all.bottom) break;
      const bool selected = i == model.selection();
      if (selected) fill_colour(dc, r, GetSysColor(COLOR_HIGHLIGHT));
      SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
      RECT t{r.left + kTextIndent, r.top, r.right, r.top + h};
      const auto& s = model.text(i);
      ExtTextOutW(dc, t.left, t.top, ETO_CLIPPED, &t, s.c_str(), static_cast<UINT>(s.size()), nullptr);
      if (selected && focused && !combo) DrawFocusRect(dc, &r);
    }
    SelectObject(dc, old);
    if (has_bar()) draw_scroll_bar(dc, bar());
  }
};

// Answers the length without the terminator: abc writes four units and answers 3.
LRESULT copy_text(const ListModel& m, WPARAM index, LPARAM buffer) {
  const int i = static_cast<int>(static_cast<LONG_PTR>(index));
  if (!m.valid(i) || !buffer) return LB_ERR;
  auto* out = reinterpret_cast<LPWSTR>(buffer);
  const auto& t = m.text(i);
  std::copy(t.begin(), t.end(), out);  // the caller sized it with LB_GETTEXTLEN
  out[t.size()] = 0;
  return static_cast<LRESULT>(t.size());
}

// Callers pass -1 in an unsigned WPARAM; the casts bring the sign back for valid, insert and find.
int as_index(WPARAM v) { return static_cast<int>(static_cast<LONG_PTR>(v)); }
LPCWSTR as_text(LPARAM v) { return reinterpret_cast<LPCWSTR>(v); }

LRESULT list_messages(ListBox& l, HWND h, UINT m, WPARAM wp, LPARAM lp) {
  auto& model = l.model;
  const POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  switch (m) {
    case LB_ADDSTRING: {
      // LBS_SORT counts only here. LB_INSERTSTRING puts a text where it is told, so it can break
      // the order that a sorted add relies on.
      int i = model.add(u16_view(as_text(lp)), l.style() & LBS_SORT);
      l.redraw();
      return i;
    }
    case LB_INSERTSTRING: {
      int i = model.insert(as_index(wp), u16_view(as_text(lp)));
      if (i == ListModel::kNone) return LB_ERR;
      l.redraw();
      return i;
    }
    case LB_DELETESTRING: {
      int left = model.erase(as_index(wp));
      if (left == ListModel::kNone) return LB_ERR;
      l.redraw();
      return left;
    }
    case LB_RESETCONTENT: model.clear(); l.redraw(); return 0;
    case LB_SETCURSEL: {
      const int i = as_index(wp);
      // An index of -1 clears the selection and still answers LB_ERR, as Win32 list boxes do.
      if (!model.select(model.valid(i) ? i : ListModel::kNone)) return LB_ERR;
      model.show(i, l.visible());
      l.redraw();
      return model.valid(i) ? i : LB_ERR;
    }
    case LB_GETCURSEL: return model.selection() == ListModel::kNone ? LB_ERR : model.selection();
    case LB_GETSEL: return model.valid(as_index(wp)) ? (as_index(wp) == model.selection() ? 1 : 0) : LB_ERR;
    case LB_GETTEXT: return copy_text(model, wp, lp);
    case LB_GETTEXTLEN: return model.valid(as_index(wp)) ? static_cast<LRESULT>(model.text(as_index(wp)).size()) : LB_ERR;
    case LB_GETCOUNT: return model.count();
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT: {
      int i = model.find(as_index(wp), u16_view(as_text(lp)), m == LB_FINDSTRINGEXACT);
      return i == ListModel::kNone ? LB_ERR : i;
    }
    case LB_SELECTSTRING: {
      int i = model.find(as_index(wp), u16_view(as_text(lp)), false);
      if (i == ListModel::kNone) return LB_ERR;
      model.select(i);
      model.show(i, l.visible());
      l.redraw();
      return i;
    }
    case LB_GETTOPINDEX: return model.top();
    case LB_SETTOPINDEX:
      // An empty list accepts any index, which set_top then clamps to 0.
      if (model.count() > 0 && !model.valid(as_index(wp))) return LB_ERR;
      model.set_top(as_index(wp), l.visible());
      l.redraw();
      return 0;
    case LB_GETITEMRECT:
      if (!model.valid(as_index(wp)) || !lp) return LB_ERR;
      *reinterpret_cast<RECT*>(lp) = l.item_rect(as_index(wp));
      return 1;
    case LB_GETITEMDATA: return model.valid(as_index(wp)) ? model.data(as_index(wp)) : LB_ERR;
    case LB_SETITEMDATA:
      if (!model.valid(as_index(wp))) return LB_ERR;
      model.set_data(as_index(wp), lp);
      return 0;
    case LB_GETITEMHEIGHT: return l.item_height();
    case LB_ITEMFROMPOINT: {
      int i = l.line_at(at);
      bool outside = i == ListModel::kNone || !l.over_lines(at);
      // A point below the last item answers that item with the outside flag set: with 4 items, 3
      // and 1. An empty list answers 0 and 1.
      if (i == ListModel::kNone) i = std::max(0, model.count() - 1);
      return MAKELRESULT(static_cast<WORD>(i), outside ? 1 : 0);
    }
    case kDropListOwner: l.combo = reinterpret_cast<HWND>(wp); return 0;
    // Without these codes a dialog would keep the arrow keys and letters for moving between its
    // controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      l.font = reinterpret_cast<HFONT>(wp);
      l.height = 0;
      if (LOWORD(lp)) l.redraw();
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(l.font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      l.focused = m == WM_SETFOCUS;
      l.redraw();
      if (l.notifies()) notify_parent(h, l.focused ? LBN_SETFOCUS : LBN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
    case WM_SIZE: l.redraw(); return 0;
    case WM_KEYDOWN: l.key(static_cast<UINT>(wp)); return 0;
    case WM_CHAR: l.character(static_cast<char16_t>(wp)); return 0;
    case WM_LBUTTONDOWN: l.pen_down(at); return 0;
    case WM_MOUSEMOVE:
      if (wp & MK_LBUTTON) l.pen_move(at);
      return 0;
    case WM_LBUTTONUP: l.pen_up(at); return 0;
    // Also arrives from pen_up's own ReleaseCapture. Otherwise another window took the capture,
    // and the drag ends there.
    case WM_CAPTURECHANGED: l.drag = Drag::None; return 0;
    case WM_VSCROLL: l.scroll(LOWORD(wp), static_cast<SHORT>(HIWORD(wp))); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      if (HDC dc = BeginPaint(h, &ps)) {
        l.paint(dc);
        EndPaint(h, &ps);
      }
      return 0;
    }
    // Claims the erase, since paint covers the area itself and a separate erase would flicker.
    case WM_ERASEBKGND: return 1;
  }
  return DefWindowProcW(h, m, wp, lp);
}

// WM_NCCREATE must answer TRUE or the window is not created. Messages that come before the state
// is attached take the default path.
LRESULT list_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    auto l = attach_state<ListBox>(h);
    l->window = h;
    return TRUE;
  }
  auto l = state_of<ListBox>(h);
  if (!l) return DefWindowProcW(h, m, wp, lp);
  return list_messages(*l, h, m, wp, lp);
}

}  // namespace

void register_list_box_class() { register_control_class(u"LISTBOX", list_proc, reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_WINDOW + 1))); }

}  // namespace platform::controls
