// The "SysListView32" window class in report mode: columns of sub-items side by side, rows of
// one line each with a text per sub-item, an image of the small image list, a state word and a
// caller's value. Drawing goes through the parent's custom-draw answers; one row is selected
// and focused by keys and taps; a vertical scroll bar shows when the rows do not fit.
//
// Row heights: with LVS_OWNERDRAWFIXED the parent answers WM_MEASUREITEM (asked at creation, on
// WM_SETFONT, when the size changes and when the first row goes into an empty list); otherwise
// the font's line or the small images, whichever is taller, and two pixels.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/api/commctrl.h"
#include "platform/base/text.h"
#include "platform/controls/control_support.h"
#include "platform/controls/scroll_bar.h"
#include "platform/controls/system_classes.h"

namespace platform::controls {

namespace {

constexpr int kIndent = 2;   // text from its cell's edges
// Ceiling for the row height taken from the parent; ask_height cuts larger answers to it.
constexpr int kMostHeight = 0x7FFF;

// sub_item, not the column's position, says which text of a row is shown, so columns can stand in
// any order over the same rows.
struct Column {
  int fmt = LVCFMT_LEFT;
  int width = 0;
  int sub_item = 0;
  std::u16string text;
};

// texts is only as long as the highest sub-item set so far; anything beyond it reads as empty.
// Selection and focus live in state, so they travel with the row when others are inserted, erased
// or sorted.
struct Row {
  std::vector<std::u16string> texts;  // by sub-item
  int image = -1;
  UINT state = 0;
  LPARAM param = 0;

  const std::u16string& text(int sub_item) const {
    // Lets a missing sub-item be answered by reference like any other.
    static const std::u16string none;
    return sub_item >= 0 && sub_item < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(sub_item)] : none;
  }
  // sub_item must not be negative; insert and set check that first. Writing sub-item 3 into a row
  // with one text leaves 1 and 2 empty.
  void set_text(int sub_item, std::u16string_view t) {
    if (sub_item >= static_cast<int>(texts.size())) texts.resize(static_cast<std::size_t>(sub_item) + 1);
    texts[static_cast<std::size_t>(sub_item)] = std::u16string(t);
  }
};

// One row's state change, told to the parent once the model holds it.
struct Change {
  int row;
  UINT old_state, new_state;
  // Copied when the change is made, because the row may have moved or gone by the time the parent
  // is told.
  LPARAM param;
};

enum class Drag { None, Thumb };

// Copies a text into a caller's buffer, cut to fit and terminated; the units copied.
int copy_cut(const std::u16string& text, LPWSTR out, int units) {
  if (!out || units <= 0) return 0;
  // One unit is kept for the terminator: with room for 4, hello becomes hel and the answer is 3.
  const int n = std::min(static_cast<int>(text.size()), units - 1);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
  return n;
}

// The state and behaviour of one window, attached at WM_NCCREATE. set_state and choose finish
// changing the rows before any LVN_ITEMCHANGED goes out, because SendMessageW runs the parent's
// handler before it returns and that handler may call back into this control.
struct ListView {
  HWND window = nullptr;
  std::vector<Column> columns;
  std::vector<Row> rows;
  // Index of the first row drawn. Whatever removes a row or lets more rows fit calls set_top(top)
  // afterwards to pull it back into range.
  int top = 0;
  HFONT font = nullptr;
  HIMAGELIST small_images = nullptr;
  HIMAGELIST normal_images = nullptr;
  int measured = 0;          // the parent's answer to WM_MEASUREITEM; 0 when none
  mutable int natural = 0;   // the height from the font and images, 0 until measured
  bool focused = false;
  SIZE size{};               // of the client area when last asked
  Drag drag = Drag::None;
  int grab = 0;

  DWORD style() const { return style_of(window); }
  bool single() const { return style() & LVS_SINGLESEL; }
  bool owner_drawn() const { return style() & LVS_OWNERDRAWFIXED; }
  int count() const { return static_cast<int>(rows.size()); }
  bool valid(int i) const { return i >= 0 && i < count(); }
  UINT id() const { return static_cast<UINT>(GetDlgCtrlID(window)); }

  // ---- Geometry ----

  RECT client() const {
    RECT r{};
    GetClientRect(window, &r);
    return r;
  }
  // Zeroes both sizes before trying, so natural_height can use cy without looking at the answer.
  bool icon_size(int& cx, int& cy) const {
    cx = cy = 0;
    return small_images && ImageList_GetIconSize(small_images, &cx, &cy);
  }
  // A font line of 13 pixels beside images of 16 gives 18. Kept until the font or the small image
  // list changes.
  int natural_height() const {
    if (!natural) {
      int cx, cy;
      icon_size(cx, cy);
      natural = std::max(MeasureDc(font).line_height(), cy) + 2;
    }
    return natural;
  }
  // The parent's height counts only while the style asks for it, so a stale answer does no harm.
  // The result is at least 1 because per_page and row_at divide by it.
  int row_height() const { return owner_drawn() && measured > 0 ? measured : std::max(1, natural_height()); }
  // Rows shown whole (at least one).
  int per_page() const { return std::max(1, static_cast<int>(client().bottom / row_height())); }
  bool has_bar() const { return !(style() & LVS_NOSCROLL) && count() > per_page(); }
  ScrollBar bar() const { return vertical_scroll_bar(client(), count(), per_page(), top); }
  // Where rows are drawn: the client area left of the scroll bar.
  RECT rows_area() const {
    RECT r = client();
    if (has_bar()) r.right = std::max(r.left, r.right - scroll_bar_width());
    return r;
  }
  // When two columns show the same sub-item, the first one is found.
  int column_of(int sub_item) const {
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (columns[c].sub_item == sub_item) return static_cast<int>(c);
    return -1;
  }
  // Sub-item 0 belongs to the row itself and is accepted even before there are columns.
  bool has_sub_item(int sub_item) const { return sub_item == 0 || column_of(sub_item) >= 0; }
  int columns_width() const {
    int w = 0;
    for (auto& c : columns) w += c.width;
    return w;
  }
  // As wide as the columns together, but never reaching under the scroll bar. With top 2 and 18
  // pixels a row, row 4 spans 36 to 54; rows above the top get negative values.
  RECT bounds(int row) const {
    const int h = row_height(), y = (row - top) * h;
    return {0, y, std::min(columns_width(), static_cast<int>(rows_area().right)), y + h};
  }
  // The cell of a column, cut at the rows' area.
  RECT cell(int row, int column) const {
    RECT b = bounds(row);
    int left = 0;
    for (int c = 0; c < column; ++c) left += columns[static_cast<std::size_t>(c)].width;
    // In an area 100 wide, columns of 60 and 80 give 0 to 60 and 60 to 100. A third would start at
    // 140; both its edges are cut to 100, which leaves an empty cell that drawing skips.
    const int right = std::min(left + columns[static_cast<std::size_t>(column)].width, static_cast<int>(rows_area().right));
    return {std::min(left, right), b.top, right, b.bottom};
  }
  // The icon part of a cell (sub-item 0 only; empty without small images) and the rest.
  RECT icon_part(const RECT& c, int sub_item) const {
    int cx, cy;
    if (sub_item != 0 || !icon_size(cx, cy)) return {c.left, c.top, c.left, c.bottom};
    // Two pixels more than the image, as draw_cell leaves one before it: a 16 pixel image takes
    // 18. A narrower cell cuts this part short.
    return {c.left, c.top, std::min(c.left + cx + 2, c.right), c.bottom};
  }
  RECT part(int row, int sub_item, int code) const {
    const int column = column_of(sub_item);
    // Sub-item 0 may have no column; it then gets the row's height and no width.
    RECT c = column >= 0 ? cell(row, column) : RECT{0, bounds(row).top, 0, bounds(row).bottom};
    RECT icon = icon_part(c, sub_item);
    if (code == LVIR_ICON) return icon;
    if (code == LVIR_LABEL) return {icon.right, c.top, c.right, c.bottom};
    return c;
  }
  int row_at(POINT p) const {
    RECT a = rows_area();
    // The test for a negative y must come before the division, which rounds toward zero and would
    // put such points in the top row. Space to the right of the last column belongs to no row.
    if (p.y < 0 || p.y >= a.bottom || p.x < 0 || p.x >= std::min(columns_width(), static_cast<int>(a.right))) return -1;
    const int i = top + p.y / row_height();
    return valid(i) ? i : -1;
  }

  // ---- Notifications ----

  LRESULT notify(NMHDR& hdr, UINT code) {
    // hdr has to be the start of the caller's larger structure: the parent gets this address,
    // casts it back to the full type and may write its answers there.
    hdr = {window, id(), code};
    HWND parent = GetParent(window);
    // Without a parent the answer is 0, which custom drawing reads as CDRF_DODEFAULT.
    return parent ? SendMessageW(parent, WM_NOTIFY, id(), reinterpret_cast<LPARAM>(&hdr)) : 0;
  }
  void notify_row(UINT code, int row, UINT old_state, UINT new_state, UINT changed, LPARAM param, POINT at = {}) {
    NMLISTVIEW nm{};
    nm.iItem = row;
    nm.uOldState = old_state;
    nm.uNewState = new_state;
    nm.uChanged = changed;
    nm.ptAction = at;
    nm.lParam = param;
    notify(nm.hdr, code);
  }
  // The list is independent of rows, so the parent may add or delete rows while it is being sent.
  void tell(const std::vector<Change>& changes) {
    for (auto& c : changes) notify_row(LVN_ITEMCHANGED, c.row, c.old_state, c.new_state, LVIF_STATE, c.param);
  }

  void ask_height() {
    if (!owner_drawn()) return;
    HWND parent = GetParent(window);
    if (!parent) return;
    // Offers the natural height as a starting value, so a parent that leaves the structure alone
    // gets that height.
    MEASUREITEMSTRUCT mi{ODT_LISTVIEW, id(), 0, 0, static_cast<UINT>(natural_height()), 0};
    SendMessageW(parent, WM_MEASUREITEM, id(), reinterpret_cast<LPARAM>(&mi));
    // The cut is made while the value is still unsigned, so a huge answer cannot turn negative.
    // Zero sends row_height back to the natural height.
    measured = mi.itemHeight > 0 ? static_cast<int>(std::min<UINT>(mi.itemHeight, kMostHeight)) : 0;
    // A new height changes how many rows fit, and the old top may now lie too far down.
    set_top(top);
  }

  void redraw() { InvalidateRect(window, nullptr, TRUE); }

  // ---- State and selection ----

  // Writes the bits of `mask` in row `i`; a selected or focused row takes that bit from every
  // other row (selection from others only with LVS_SINGLESEL). Answers what changed.
  std::vector<Change> set_state(int i, UINT state, UINT mask) {
    std::vector<Change> changes;
    // Writes and records in one step and skips rows whose state stays the same, so the parent
    // hears only of real changes.
    auto put = [&](int r, UINT value) {
      auto& row = rows[static_cast<std::size_t>(r)];
      if (row.state == value) return;
      changes.push_back({r, row.state, value, row.param});
      row.state = value;
    };
    // Bits outside the mask survive: a selected and focused row given state 0 with mask
    // LVIS_SELECTED keeps its focus. The index is not checked here; callers do that.
    const UINT value = (rows[static_cast<std::size_t>(i)].state & ~mask) | (state & mask);
    // The bits that only one row may hold at a time.
    UINT take = 0;
    if (value & LVIS_FOCUSED) take |= LVIS_FOCUSED;
    if ((value & LVIS_SELECTED) && single()) take |= LVIS_SELECTED;
    if (take)
      for (int r = 0; r < count(); ++r)
        if (r != i && (rows[static_cast<std::size_t>(r)].state & take)) put(r, rows[static_cast<std::size_t>(r)].state & ~take);
    // Goes last, so the parent hears of the rows that lost a bit before the one that gained it.
    put(i, value);
    if (!changes.empty()) redraw();
    return changes;
  }
  // Looks at the rows after `after` without wrapping; -1 starts at row 0. With both flags a row
  // must be selected and focused, and with neither the next row matches.
  int find(int after, UINT flags) const {
    if (after < -1 || after >= count()) return -1;
    UINT want = 0;
    if (flags & LVNI_SELECTED) want |= LVIS_SELECTED;
    if (flags & LVNI_FOCUSED) want |= LVIS_FOCUSED;
    for (int i = after + 1; i < count(); ++i)
      if ((rows[static_cast<std::size_t>(i)].state & want) == want) return i;
    return -1;
  }
  // The row keys move from: the focused one, else the selected one.
  int cursor() const {
    int i = find(-1, LVNI_FOCUSED);
    return i >= 0 ? i : find(-1, LVNI_SELECTED);
  }
  // The user's choice of a row: it alone is selected and focused, and shown.
  void choose(int i) {
    if (!valid(i)) return;
    std::vector<Change> changes;
    // Unlike set_state, this clears the selection of other rows even without LVS_SINGLESEL, so a
    // tap or key leaves exactly one row selected.
    for (int r = 0; r < count(); ++r) {
      auto& row = rows[static_cast<std::size_t>(r)];
      const UINT value = r == i ? row.state | LVIS_SELECTED | LVIS_FOCUSED : row.state & ~(LVIS_SELECTED | LVIS_FOCUSED);
      if (value == row.state) continue;
      changes.push_back({r, row.state, value, row.param});
      row.state = value;
    }
    // Must come before tell: the parent may insert or delete rows when told, and i could then name
    // a different row.
    ensure_visible(i);
    redraw();
    tell(changes);
  }

  // ---- Scrolling ----

  void set_top(int index) {
    // Keeps the last page full: 12 rows at 5 a page allow a top of 7 at most.
    const int last = std::max(0, count() - per_page());
    const int to = std::clamp(index, 0, last);
    // An unchanged top causes no redraw, so this can be called just to check the range.
    if (to == top) return;
    top = to;
    redraw();
  }
  // Moves as little as possible: a row above becomes the first, a row below the last whole one.
  // With top 0 and 5 a page, row 8 gives a top of 4.
  void ensure_visible(int i) {
    if (i < top) set_top(i);
    else if (i >= top + per_page()) set_top(i - per_page() + 1);
  }
  void scroll(WORD request, int thumb_position = 0) {
    set_top(scrolled_position(request, top, per_page(), count(), thumb_position));
  }

  // ---- Input ----

  void key(UINT vk) {
    const int n = count();
    if (n == 0) return;
    // One less than a page, so that a row of the old page stays in view: at 5 a page, VK_NEXT goes
    // from row 10 to 14. The floor of 1 keeps the page keys moving when a single row fits.
    const int cur = cursor(), page = std::max(1, per_page() - 1);
    int to;
    switch (vk) {
      case VK_UP: to = cur < 0 ? 0 : std::max(0, cur - 1); break;
      case VK_DOWN: to = cur < 0 ? 0 : std::min(n - 1, cur + 1); break;
      case VK_PRIOR: to = std::max(0, (cur < 0 ? 0 : cur) - page); break;
      case VK_NEXT: to = std::min(n - 1, (cur < 0 ? 0 : cur) + page); break;
      case VK_HOME: to = 0; break;
      case VK_END: to = n - 1; break;
      // Must not reach choose, which would drop the selection of every other row for a key that
      // means nothing here.
      default: return;
    }
    choose(to);
  }

  // The focus is taken first, then the bar is tried, then the rows. A hit on the bar ends here, so
  // the parent gets no click for it. For a double click the row is chosen again and NM_DBLCLK
  // replaces NM_CLICK.
  void pen_down(POINT p, bool twice) {
    if (GetFocus() != window) SetFocus(window);
    if (has_bar())
      if (auto request = bar().hit(p)) {
        if (*request == SB_THUMBTRACK) {
          drag = Drag::Thumb;
          // pen_move subtracts this offset, so the thumb keeps its place under the pen.
          grab = p.y - bar().thumb.top;
          SetCapture(window);
        } else if (*request != SB_ENDSCROLL) {
          scroll(*request);
        }
        return;
      }
    const int i = row_at(p);
    LPARAM param = 0;
    if (i >= 0) {
      // Read before choose, since the parent may delete the row when it hears of the change.
      param = rows[static_cast<std::size_t>(i)].param;
      choose(i);
    }
    // Also sent for a tap beside or below the rows, with row -1 and value 0, so the parent can
    // react to empty space.
    notify_row(twice ? NM_DBLCLK : NM_CLICK, i, 0, 0, 0, param, p);
  }
  void pen_move(POINT p) {
    if (drag == Drag::Thumb) scroll(SB_THUMBTRACK, bar().position_for_thumb(p.y - grab));
  }
  void pen_up() {
    drag = Drag::None;
    if (GetCapture() == window) ReleaseCapture();
  }

  // ---- Drawing ----

  LRESULT custom_draw(NMLVCUSTOMDRAW& cd, DWORD stage, HDC dc, const RECT& rc) {
    // The parent writes its colours into cd while answering, and draw_row reads them from there
    // afterwards.
    cd.nmcd.dwDrawStage = stage;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = rc;
    return notify(cd.nmcd.hdr, NM_CUSTOMDRAW);
  }

  void draw_cell(HDC dc, const Row& row, int column, const RECT& c, COLORREF text) {
    const Column& col = columns[static_cast<std::size_t>(column)];
    RECT label = c;
    if (col.sub_item == 0) {
      int cx, cy;
      if (icon_size(cx, cy)) {
        // Room for the image is kept even when this row has none, so the labels of all rows line
        // up.
        label.left = icon_part(c, 0).right;
        // A column too narrow for the whole image shows none, because the image would run into the
        // next cell.
        if (row.image >= 0 && c.right - c.left >= cx + 1)
          ImageList_Draw(small_images, row.image, dc, c.left + 1, c.top + (c.bottom - c.top - cy) / 2, ILD_TRANSPARENT);
      }
    }
    const auto& t = row.text(col.sub_item);
    if (t.empty()) return;
    RECT r{label.left + kIndent, label.top, label.right - kIndent, label.bottom};
    if (r.right <= r.left) return;
    // DT_NOPREFIX keeps an ampersand in the text as it is instead of underlining the next letter.
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
    if (col.fmt & LVCFMT_CENTER) format |= DT_CENTER;
    else if (col.fmt & LVCFMT_RIGHT) format |= DT_RIGHT;
    SetTextColor(dc, text);
    DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &r, format);
  }

  // Asks the parent about the row, fills it, draws cell by cell, asking about each one if the
  // parent wished it, then adds the focus rectangle and the closing notification. With `ask` false
  // the parent is left out entirely.
  void draw_row(HDC dc, int i, bool ask) {
    const Row row = rows[static_cast<std::size_t>(i)];  // a copy: the parent's answers may change the rows
    const bool selected = row.state & LVIS_SELECTED;
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
    // A selected row is reported as such even when the window is without focus; CDIS_FOCUS needs
    // the window's focus as well.
    cd.nmcd.uItemState = (selected ? CDIS_SELECTED : 0) | ((row.state & LVIS_FOCUSED) && focused ? CDIS_FOCUS : 0);
    cd.nmcd.lItemlParam = row.param;
    // These are only defaults, and the selection colours are among them, so the parent can
    // recolour a selected row too.
    cd.clrText = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    cd.clrTextBk = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    const RECT b = bounds(i);
    const LRESULT answer = ask ? custom_draw(cd, CDDS_ITEMPREPAINT, dc, b) : CDRF_DODEFAULT;
    if (!(answer & CDRF_SKIPDEFAULT)) {
      // CDRF_NEWFONT says the parent has selected a font of its own. Otherwise the control's font
      // goes back in, as one chosen for an earlier row may still be selected.
      if (!(answer & CDRF_NEWFONT)) SelectObject(dc, control_font(font));
      fill_colour(dc, b, cd.clrTextBk);
      for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        const RECT cellr = cell(i, c);
        if (cellr.right <= cellr.left) continue;
        COLORREF text = cd.clrText;
        if (ask && (answer & CDRF_NOTIFYSUBITEMDRAW)) {
          // A new copy for each cell, so that colours set for one sub-item do not carry over to
          // the next.
          NMLVCUSTOMDRAW sub = cd;
          sub.iSubItem = columns[static_cast<std::size_t>(c)].sub_item;
          const LRESULT a = custom_draw(sub, CDDS_ITEMPREPAINT | CDDS_SUBITEM, dc, cellr);
          if (a & CDRF_SKIPDEFAULT) continue;
          if (c >= static_cast<int>(columns.size())) break;  // the answer took columns away
          text = sub.clrText;
          // The row is already filled in its own colour; only a cell that differs needs another
          // fill.
          if (sub.clrTextBk != cd.clrTextBk) fill_colour(dc, cellr, sub.clrTextBk);
        }
        draw_cell(dc, row, c, cellr, text);
      }
      // A selected row is marked by its colour alone; the rectangle shows the focus on a row that
      // is not selected.
      if ((row.state & LVIS_FOCUSED) && focused && !selected) DrawFocusRect(dc, &b);
    }
    // Stands outside the test for CDRF_SKIPDEFAULT, so a parent that drew the row itself can still
    // ask for this call.
    if (ask && (answer & CDRF_NOTIFYPOSTPAINT)) custom_draw(cd, CDDS_ITEMPOSTPAINT, dc, b);
  }

  void paint(HDC dc) {
    const RECT all = client();
    // Font, background mode and text colour are saved here and put back at the end, because both
    // the drawing and the parent's answers change them.
    HGDIOBJ old_font = SelectObject(dc, control_font(font));
    const int old_mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF old_text = GetTextColor(dc);
    NMLVCUSTOMDRAW cd{};
    // This first answer governs the rest: CDRF_SKIPDEFAULT leaves out the rows, and
    // CDRF_NOTIFYITEMDRAW makes draw_row ask about each one.
    const LRESULT answer = custom_draw(cd, CDDS_PREPAINT, dc, all);
    if (!(answer & CDRF_SKIPDEFAULT)) {
      // The count is read again on each turn, since the parent's answers may change the rows.
      for (int i = top; i < count(); ++i) {
        if (bounds(i).top >= all.bottom) break;
        draw_row(dc, i, answer & CDRF_NOTIFYITEMDRAW);
      }
      if (answer & CDRF_NOTIFYPOSTPAINT) {
        // A cleared structure, so nothing the parent wrote in the first stage comes back to it.
        NMLVCUSTOMDRAW post{};
        custom_draw(post, CDDS_POSTPAINT, dc, all);
      }
    }
    // Drawn even when the parent took over the rows.
    if (has_bar()) draw_scroll_bar(dc, bar());
    SetTextColor(dc, old_text);
    SetBkMode(dc, old_mode);
    SelectObject(dc, old_font);
  }

  // ---- Rows and columns ----

  // Copies what `item` gives into a row (text only for sub-items other than 0).
  void put(Row& row, const LVITEMW& item) {
    if (item.mask & LVIF_TEXT) row.set_text(item.iSubItem, u16_view(item.pszText));
    // State is left out on purpose: it can take bits from other rows, so insert and set pass it to
    // set_state.
    if (item.iSubItem != 0) return;
    if (item.mask & LVIF_IMAGE) row.image = item.iImage;
    if (item.mask & LVIF_PARAM) row.param = item.lParam;
  }

  int insert(const LVITEMW& item) {
    if (item.iItem < 0 || item.iSubItem != 0) return -1;
    // An index past the end appends.
    const int at = std::min(item.iItem, count());
    const bool was_empty = rows.empty();
    Row row;
    put(row, item);
    rows.insert(rows.begin() + at, std::move(row));
    std::vector<Change> changes;
    if ((item.mask & LVIF_STATE) && (item.stateMask & item.state)) {
      // Done once the row is in place, so that a new focused row takes the focus from the row that
      // had it. Those other rows are the changes told below.
      changes = set_state(at, item.state, item.stateMask);
      changes.erase(std::remove_if(changes.begin(), changes.end(), [&](const Change& c) { return c.row == at; }),
                    changes.end());  // a new row's own state is not a change
    }
    redraw();
    if (was_empty) ask_height();
    tell(changes);
    return at;
  }

  BOOL set(const LVITEMW& item) {
    // A text for a sub-item that no column shows is refused, so columns have to be inserted before
    // their texts.
    if (!valid(item.iItem) || item.iSubItem < 0 || !has_sub_item(item.iSubItem)) return FALSE;
    put(rows[static_cast<std::size_t>(item.iItem)], item);
    std::vector<Change> changes;
    if ((item.mask & LVIF_STATE) && item.iSubItem == 0) changes = set_state(item.iItem, item.state, item.stateMask);
    redraw();
    tell(changes);
    return TRUE;
  }

  BOOL get(LVITEMW& item) const {
    if (!valid(item.iItem) || item.iSubItem < 0 || !has_sub_item(item.iSubItem)) return FALSE;
    const Row& row = rows[static_cast<std::size_t>(item.iItem)];
    // The text is copied into the caller's buffer, so no pointer into the row gets out.
    if (item.mask & LVIF_TEXT) copy_cut(row.text(item.iSubItem), item.pszText, item.cchTextMax);
    if (item.mask & LVIF_IMAGE) item.iImage = row.image;
    if (item.mask & LVIF_PARAM) item.lParam = row.param;
    // Bits the caller did not name in stateMask read as 0.
    if (item.mask & LVIF_STATE) item.state = row.state & item.stateMask;
    return TRUE;
  }

  // The row goes before the parent hears of it, so that whatever the parent does then cannot
  // make another row go instead.
  BOOL erase(int i) {
    if (!valid(i)) return FALSE;
    // Saved because the row is gone when LVN_DELETEITEM goes out, and the parent may need the
    // value to release what belongs to it.
    const LPARAM param = rows[static_cast<std::size_t>(i)].param;
    rows.erase(rows.begin() + i);
    // With one row fewer, the last page starts earlier.
    set_top(top);
    redraw();
    notify_row(LVN_DELETEITEM, i, 0, 0, 0, param);
    return TRUE;
  }

  BOOL erase_all() {
    NMLISTVIEW all{};
    all.iItem = -1;
    // A nonzero answer means the parent wants no LVN_DELETEITEM for the single rows.
    const bool each = !notify(all.hdr, LVN_DELETEALLITEMS);
    std::vector<LPARAM> params;
    for (auto& r : rows) params.push_back(r.param);
    // Emptied before the single notices, which use the saved values; rows the parent adds while
    // hearing them are kept.
    rows.clear();
    top = 0;
    redraw();
    if (each)
      for (std::size_t i = 0; i < params.size(); ++i) notify_row(LVN_DELETEITEM, static_cast<int>(i), 0, 0, 0, params[i]);
    return TRUE;
  }

  // A merge sort of the rows by the caller's comparison of their values: whatever the
  // comparison answers, every row ends up present once.
  BOOL sort(PFNLVCOMPARE compare, LPARAM value) {
    if (!compare) return FALSE;
    const int n = count();
    // The comparison gets these values, not row indexes. While it runs, only this copy and the
    // index arrays are read, so a comparison that touches the rows cannot upset the merge.
    std::vector<LPARAM> params;
    for (auto& r : rows) params.push_back(r.param);
    std::vector<int> order(static_cast<std::size_t>(n)), spare(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    // Merges neighbouring runs of 1, 2, 4 and so on: five rows take three passes.
    for (int width = 1; width < n; width *= 2) {
      for (int lo = 0; lo < n; lo += 2 * width) {
        // Both ends are cut at n. A run with no partner has mid equal to hi and is copied across
        // unchanged.
        const int mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
        int a = lo, b = mid, out = lo;
        while (a < mid && b < hi) {
          const int ia = order[static_cast<std::size_t>(a)], ib = order[static_cast<std::size_t>(b)];
          // The right one goes first only when it sorts strictly before: equal rows keep their order.
          if (compare(params[static_cast<std::size_t>(ib)], params[static_cast<std::size_t>(ia)], value) < 0) {
            spare[static_cast<std::size_t>(out++)] = ib;
            ++b;
          } else {
            spare[static_cast<std::size_t>(out++)] = ia;
            ++a;
          }
        }
        while (a < mid) spare[static_cast<std::size_t>(out++)] = order[static_cast<std::size_t>(a++)];
        while (b < hi) spare[static_cast<std::size_t>(out++)] = order[static_cast<std::size_t>(b++)];
      }
      order.swap(spare);
    }
    if (count() != n) return FALSE;  // the comparison changed the rows: nothing is reordered
    std::vector<Row> sorted;
    sorted.reserve(static_cast<std::size_t>(n));
    // order holds each old index once, so no row is moved from twice, and each keeps its texts,
    // image, state and value.
    for (int i : order) sorted.push_back(std::move(rows[static_cast<std::size_t>(i)]));
    rows.swap(sorted);
    redraw();
    return TRUE;
  }

  int insert_column(int index, const LVCOLUMNW& given) {
    if (index < 0) return -1;
    const int at = std::min(index, static_cast<int>(columns.size()));
    Column c;
    if (given.mask & LVCF_FMT) c.fmt = given.fmt;
    // Without LVCF_WIDTH the column stays 0 wide and shows nothing until LVM_SETCOLUMNWIDTH.
    if (given.mask & LVCF_WIDTH) c.width = std::max(0, given.cx);
    if (given.mask & LVCF_TEXT) c.text = std::u16string(u16_view(given.pszText));
    // Without LVCF_SUBITEM the column takes its position as its sub-item. Inserting another column
    // before it later does not change that.
    c.sub_item = (given.mask & LVCF_SUBITEM) ? std::max(0, given.iSubItem) : at;
    columns.insert(columns.begin() + at, std::move(c));
    redraw();
    return at;
  }
};

// Reads an LPARAM as the caller's structure. The message cases test for null first; those that
// answer through it write into the caller's memory.
template <typename T>
T* record(LPARAM lp) {
  return reinterpret_cast<T*>(lp);
}

int as_int(WPARAM v) { return static_cast<int>(static_cast<LONG_PTR>(v)); }

// Checks pointers and indexes, then hands over to ListView, whose helpers often take an index
// unchecked. `at` means something only for the pen messages.
LRESULT view_messages(ListView& v, HWND h, UINT m, WPARAM wp, LPARAM lp) {
  const POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  switch (m) {
    case LVM_INSERTCOLUMN: return lp ? v.insert_column(as_int(wp), *record<LVCOLUMNW>(lp)) : -1;
    case LVM_SETCOLUMNWIDTH: {
      // The low word is read as signed, so the negative autosize values are recognised and
      // refused.
      const int c = as_int(wp), width = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp)));
      if (c < 0 || c >= static_cast<int>(v.columns.size()) || width < 0) return FALSE;
      v.columns[static_cast<std::size_t>(c)].width = width;
      v.redraw();
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: {
      const int c = as_int(wp);
      return c >= 0 && c < static_cast<int>(v.columns.size()) ? v.columns[static_cast<std::size_t>(c)].width : 0;
    }
    case LVM_INSERTITEM: return lp ? v.insert(*record<LVITEMW>(lp)) : -1;
    case LVM_SETITEM: return lp ? v.set(*record<LVITEMW>(lp)) : FALSE;
    case LVM_GETITEM: return lp ? v.get(*record<LVITEMW>(lp)) : FALSE;
    case LVM_SETITEMTEXT: {
      if (!lp) return FALSE;
      // A copy, because this message gives the row in wp and needs a mask of its own; the caller's
      // structure stays as it was.
      LVITEMW item = *record<LVITEMW>(lp);
      item.iItem = as_int(wp);
      item.mask = LVIF_TEXT;
      return v.set(item);
    }
    case LVM_GETITEMTEXT: {
      if (!lp) return 0;
      auto& item = *record<LVITEMW>(lp);
      const int row = as_int(wp);
      if (!v.valid(row) || item.iSubItem < 0 || !v.has_sub_item(item.iSubItem)) {
        copy_cut(std::u16string(), item.pszText, item.cchTextMax);  // an empty text, not the buffer's old one
        return 0;
      }
      return copy_cut(v.rows[static_cast<std::size_t>(row)].text(item.iSubItem), item.pszText, item.cchTextMax);
    }
    case LVM_DELETEITEM: return v.erase(as_int(wp));
    case LVM_DELETEALLITEMS: return v.erase_all();
    case LVM_GETITEMCOUNT: return v.count();
    case LVM_SETITEMSTATE: {
      if (!lp) return FALSE;
      const auto& item = *record<LVITEMW>(lp);
      const int row = as_int(wp);
      std::vector<Change> changes;
      // -1 addresses every row, one after another. Focus can rest on one row only, so setting it
      // this way leaves it on the last. The parent is told after the whole loop.
      if (row == -1) {
        for (int i = 0; i < v.count(); ++i) {
          auto c = v.set_state(i, item.state, item.stateMask);
          changes.insert(changes.end(), c.begin(), c.end());
        }
      } else if (v.valid(row)) {
        changes = v.set_state(row, item.state, item.stateMask);
      } else {
        return FALSE;
      }
      v.tell(changes);
      return TRUE;
    }
    case LVM_GETITEMSTATE: {
      const int row = as_int(wp);
      return v.valid(row) ? v.rows[static_cast<std::size_t>(row)].state & static_cast<UINT>(lp) : 0;
    }
    case LVM_GETNEXTITEM: {
      const int after = as_int(wp);
      const UINT flags = static_cast<UINT>(lp);
      if (flags == LVNI_ALL) return v.valid(after + 1) && after >= -1 ? after + 1 : -1;
      return v.find(after, flags);
    }
    case LVM_ENSUREVISIBLE: {
      const int row = as_int(wp);
      if (!v.valid(row)) return FALSE;
      v.ensure_visible(row);
      return TRUE;
    }
    case LVM_GETITEMRECT:
    case LVM_GETSUBITEMRECT: {
      if (!lp) return FALSE;
      auto& r = *record<RECT>(lp);
      // The rectangle carries the question in: left holds the part code and, for
      // LVM_GETSUBITEMRECT, top holds the sub-item. Both are read before the answer overwrites
      // them.
      const int row = as_int(wp), code = r.left, sub = m == LVM_GETSUBITEMRECT ? r.top : 0;
      if (!v.valid(row) || code < LVIR_BOUNDS || code > LVIR_LABEL || sub < 0 || !v.has_sub_item(sub)) return FALSE;
      // For a whole item the bounds span all columns; part would give only the cell of sub-item 0.
      if (m == LVM_GETITEMRECT && code == LVIR_BOUNDS) r = v.bounds(row);
      else r = v.part(row, sub, code);
      return TRUE;
    }
    case LVM_REDRAWITEMS: {
      const int first = as_int(wp), last = static_cast<int>(lp);
      if (!v.valid(first) || last < first) return FALSE;
      RECT r = v.bounds(first);
      r.right = v.client().right;
      // A last row past the end is cut to the final one.
      r.bottom = v.bounds(std::min(last, v.count() - 1)).bottom;
      InvalidateRect(h, &r, TRUE);
      return TRUE;
    }
    case LVM_SORTITEMS: return v.sort(reinterpret_cast<PFNLVCOMPARE>(lp), static_cast<LPARAM>(wp));
    case LVM_SETIMAGELIST: {
      HIMAGELIST given = reinterpret_cast<HIMAGELIST>(lp), old;
      if (wp == static_cast<WPARAM>(LVSIL_SMALL)) {
        old = v.small_images;
        v.small_images = given;
        // The small images count in the row height, so it has to be measured again; the normal
        // ones do not.
        v.natural = 0;
      } else if (wp == static_cast<WPARAM>(LVSIL_NORMAL)) {
        old = v.normal_images;
        v.normal_images = given;
      } else {
        return 0;
      }
      v.set_top(v.top);
      v.redraw();
      // The previous list goes back to the caller and is not destroyed here; the control no longer
      // refers to it.
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST:
      if (wp == static_cast<WPARAM>(LVSIL_SMALL)) return reinterpret_cast<LRESULT>(v.small_images);
      if (wp == static_cast<WPARAM>(LVSIL_NORMAL)) return reinterpret_cast<LRESULT>(v.normal_images);
      return 0;
    case LVM_HITTEST: {
      if (!lp) return -1;
      auto& info = *record<LVHITTESTINFO>(lp);
      const int row = v.row_at(info.pt);
      info.iItem = row;
      info.iSubItem = 0;
      if (row < 0) {
        // Above and below are judged by y alone. The sides, and the space under the last row,
        // answer LVHT_NOWHERE.
        info.flags = info.pt.y < 0 ? LVHT_ABOVE : info.pt.y >= v.client().bottom ? LVHT_BELOW : LVHT_NOWHERE;
        return -1;
      }
      const RECT icon = v.part(row, 0, LVIR_ICON);
      const bool on_icon = info.pt.x >= icon.left && info.pt.x < icon.right;
      info.flags = on_icon ? LVHT_ONITEMICON : LVHT_ONITEMLABEL;
      return row;
    }
    case LVM_GETTOPINDEX: return v.top;
    case LVM_GETCOUNTPERPAGE: return v.per_page();

    case WM_CREATE: {
      const RECT c = v.client();
      // Noted before asking, so a following WM_SIZE with the same size does not ask the parent
      // again.
      v.size = {c.right, c.bottom};
      v.ask_height();
      return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      v.font = reinterpret_cast<HFONT>(wp);
      // Has to come before ask_height, which offers the natural height of the new font to the
      // parent.
      v.natural = 0;
      v.ask_height();
      // Needed here as well, because ask_height returns early for a list that is not owner drawn.
      v.set_top(v.top);
      if (LOWORD(lp)) v.redraw();
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(v.font);
    case WM_SIZE:
      if (LOWORD(static_cast<DWORD_PTR>(lp)) != v.size.cx || HIWORD(static_cast<DWORD_PTR>(lp)) != v.size.cy) {
        v.size = {LOWORD(static_cast<DWORD_PTR>(lp)), HIWORD(static_cast<DWORD_PTR>(lp))};
        v.ask_height();
      }
      v.set_top(v.top);
      v.redraw();
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      v.focused = m == WM_SETFOCUS;
      v.redraw();
      return 0;
    case WM_KEYDOWN: v.key(static_cast<UINT>(wp)); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: v.pen_down(at, m == WM_LBUTTONDBLCLK); return 0;
    case WM_MOUSEMOVE:
      if (wp & MK_LBUTTON) v.pen_move(at);
      return 0;
    case WM_LBUTTONUP: v.pen_up(); return 0;
    case WM_CAPTURECHANGED: v.drag = Drag::None; return 0;
    case WM_VSCROLL: v.scroll(LOWORD(wp), static_cast<SHORT>(HIWORD(wp))); return 0;
    // paint fills only the rows, as wide as their columns, so the space beside and below them gets
    // its colour here.
    case WM_ERASEBKGND: {
      RECT r = v.client();
      fill_colour(reinterpret_cast<HDC>(wp), r, GetSysColor(COLOR_WINDOW));
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      if (HDC dc = BeginPaint(h, &ps)) {
        v.paint(dc);
        EndPaint(h, &ps);
      }
      return 0;
    }
    case WM_DESTROY:
      // The control owns its image lists unless they are shared.
      if (!(v.style() & LVS_SHAREIMAGELISTS)) {
        if (v.small_images) ImageList_Destroy(v.small_images);
        // One list may serve both sizes; the comparison keeps it from being destroyed twice.
        if (v.normal_images && v.normal_images != v.small_images) ImageList_Destroy(v.normal_images);
      }
      // Later messages to this window then find no handle to a destroyed list.
      v.small_images = v.normal_images = nullptr;
      return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

// The state must exist before WM_CREATE, which already measures the rows, so it is attached at
// WM_NCCREATE.
LRESULT view_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    auto v = attach_state<ListView>(h);
    v->window = h;
    return TRUE;
  }
  auto v = state_of<ListView>(h);
  if (!v) return DefWindowProcW(h, m, wp, lp);
  return view_messages(*v, h, m, wp, lp);
}

}  // namespace

void register_list_view_class() { register_control_class(WC_LISTVIEWW, view_proc); }

}  // namespace platform::controls
