// The "EDIT" window class: single- and multi-line text fields over an EditBuffer, drawn with
// the platform's text calls, driven by keys, characters and taps.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/base/text.h"
#include "platform/controls/control_support.h"
#include "platform/controls/system_classes.h"
#include "platform/controls/edit_buffer.h"

namespace platform::controls {

namespace {

// Pixels between the client edge and the text.
constexpr int kMargin = 1;

// True for the first half of a surrogate pair; wrapping and hit testing use it to keep both halves
// together.
bool high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The state of one edit window. Positions are offsets into the buffer's text, while line numbers
// count the rows of layout(), which differ from the buffer's own lines once a field wraps.
struct Edit {
  HWND window = nullptr;
  EditBuffer buffer;
  HFONT font = nullptr;
  bool focused = false;
  int scroll_x = 0;  // pixels of the text scrolled out at the left
  // The topmost row shown, as an index into layout().
  std::size_t first_line = 0;
  char16_t password = u'*';
  LPARAM input_mode = EIM_SPELL;
  int notifying = 0;  // EN_CHANGE being handled: changes the parent makes meanwhile are not told again
  mutable int height = 0;  // of a line in the font, measured once per font

  // Read from the window each time, so a style bit changed by EM_SETREADONLY or EM_SETPASSWORDCHAR
  // takes effect at once.
  DWORD style() const { return style_of(window); }
  bool multiline() const { return style() & ES_MULTILINE; }

  // What is drawn for a run of the text: the password character in place of each character.
  std::u16string shown(std::size_t start, std::size_t end) const {
    const auto& t = buffer.text();
    if (!(style() & ES_PASSWORD) || multiline()) return t.substr(start, end - start);
    // One password character per UTF-16 unit, so an offset into the shown run is also an offset
    // into the buffer.
    return std::u16string(end - start, password);
  }

  SIZE client() const {
    RECT r{};
    GetClientRect(window, &r);
    return {r.right, r.bottom};
  }

  // Zero means not yet measured. The result is at least 1 because visible_lines() and
  // position_at() divide by it.
  int line_height() const {
    if (!height) height = std::max(1, MeasureDc(font).line_height());
    return height;
  }
  // Counts whole rows only, but never less than one: a client height of 50 with rows of 15 gives
  // 48 / 15 = 3.
  std::size_t visible_lines() const {
    return static_cast<std::size_t>(std::max(1, static_cast<int>((client().cy - 2 * kMargin) / line_height())));
  }

  // The lines as shown: the text's own lines, and in a multi-line field without automatic
  // horizontal scrolling each of them wrapped at the field's width, after a blank where one
  // fits (a word wider than the field is cut where it stops fitting).
  struct Line {
    std::size_t start, length;
  };
  mutable std::vector<Line> layout_;
  mutable std::u16string layout_text_;
  // No real width is -1, so the first call to layout() always builds the rows.
  mutable int layout_width_ = -1;

  bool wraps() const { return multiline() && !(style() & ES_AUTOHSCROLL); }

  const std::vector<Line>& layout() const {
    // One pixel beyond the margins is left for the caret at the end of a full row: a client width
    // of 100 wraps at 97. Fields that don't wrap use 0, so resizing them does not rebuild the
    // rows.
    const int width = wraps() ? std::max(1, static_cast<int>(client().cx - 2 * kMargin - 1)) : 0;
    if (layout_width_ == width && layout_text_ == buffer.text()) return layout_;
    layout_.clear();
    layout_text_ = buffer.text();
    layout_width_ = width;
    const std::size_t logical = buffer.line_count();
    MeasureDc m(font);
    for (std::size_t l = 0; l < logical; ++l) {
      std::size_t pos = buffer.line_start(l);
      const std::size_t end = pos + buffer.line_length(l);
      // An empty line still gets a row of length 0, so the caret can stand on it and the layout
      // never has zero rows.
      if (!wraps() || pos == end) {
        layout_.push_back({pos, end - pos});
        continue;
      }
      while (pos < end) {
        const auto* text = buffer.text().c_str() + pos;
        int fit = 0;
        SIZE size{};
        GetTextExtentExPointW(m.dc(), text, static_cast<int>(end - pos), width, &fit, nullptr, &size);
        std::size_t n = static_cast<std::size_t>(std::max(fit, 0));
        if (n >= end - pos) {
          layout_.push_back({pos, end - pos});
          break;
        }
        std::size_t cut = 0;
        // The search starts at the first unit that did not fit, so a blank just past the edge
        // stays on this row. In "hello world" with 7 units fitting, it goes back from index 7 to
        // the blank at 5 and cuts at 6, leaving "world" for the next row.
        for (std::size_t i = n + 1; i-- > 0;)
          if (text[i] == u' ') {
            cut = i + 1;  // the blank stays at the end of the line
            break;
          }
        // With no blank the row takes what fits, but at least one character, even in a field
        // narrower than that; a cut of 0 would keep the loop from ending.
        if (cut == 0) cut = std::max<std::size_t>(n, high_surrogate(text[0]) ? 2 : 1);
        // Needed when the last unit is an unpaired high surrogate, for which the line above asks
        // for 2 units.
        cut = std::min(cut, end - pos);
        layout_.push_back({pos, cut});
        pos += cut;
      }
    }
    return layout_;
  }
  std::size_t line_count() const { return layout().size(); }
  std::size_t line_start(std::size_t line) const {
    const auto& l = layout();
    return line < l.size() ? l[line].start : buffer.size();
  }
  std::size_t line_length(std::size_t line) const {
    const auto& l = layout();
    return line < l.size() ? l[line].length : 0;
  }
  // A position where one row ends and the next begins belongs to the later row: with rows starting
  // at 0 and 6, position 6 is on row 1.
  std::size_t line_of(std::size_t position) const {
    const auto& l = layout();
    std::size_t found = 0;
    for (std::size_t i = 0; i < l.size() && l[i].start <= position; ++i) found = i;
    return found;
  }

  // Up and Down keep the caret's x as near as the line above or below allows.
  void move_vertically(bool up, bool extend) {
    const std::size_t line = line_of(buffer.caret());
    if (up ? line == 0 : line + 1 >= line_count()) return;
    // Turned into a client x because position_in_line() takes one and removes the margin and
    // scrolling again.
    const int x = kMargin - scroll_x + x_of(buffer.caret());
    const auto to = static_cast<long>(position_in_line(up ? line - 1 : line + 1, x));
    buffer.select(extend ? static_cast<long>(buffer.anchor()) : to, to);
  }

  // The x of a position within its line, before scrolling.
  int x_of(std::size_t position) const {
    std::size_t line = line_of(position);
    std::size_t start = line_start(line);
    // Measures the text as shown, so in a password field the caret follows the password characters
    // and not the hidden text.
    return MeasureDc(font).width(shown(start, position));
  }

  // The position nearest to a client point.
  std::size_t position_at(int x, int y) const {
    std::size_t line = 0;
    if (multiline()) {
      int row = std::max(0, (y - kMargin) / line_height());
      line = std::min(first_line + static_cast<std::size_t>(row), line_count() - 1);
    }
    return position_in_line(line, x);
  }

  // The position of a line nearest to a client x.
  std::size_t position_in_line(std::size_t line, int x) const {
    const std::size_t start = line_start(line), length = line_length(line);
    const int target = x - kMargin + scroll_x;
    if (length == 0) return start;
    // One measurement gives the extent after each unit of the line.
    const auto text = shown(start, start + length);
    std::vector<int> after(length);
    SIZE size{};
    MeasureDc m(font);
    // Without a pointer for the fitting count the maximum extent of 0 is ignored, and the widths
    // of all units are filled in.
    GetTextExtentExPointW(m.dc(), text.c_str(), static_cast<int>(length), 0, nullptr, after.data(), &size);
    // Starts from the left edge of the line and compares each boundary after it. With widths 6, 12
    // and 20 and a target of 10, the distances are 10, 4, 2 and 10, so the second boundary wins.
    // On a tie the earlier one stays.
    std::size_t best = start;
    int best_distance = std::abs(target);
    for (std::size_t i = 1; i <= length; ++i) {
      if (i < length && high_surrogate(text[i - 1])) continue;  // never between the halves of a pair
      int d = std::abs(after[i - 1] - target);
      if (d < best_distance) best_distance = d, best = start + i;
    }
    return best;
  }

  // Scrolls by the least that brings the caret into view. With a width of 97 and the caret at x =
  // 120, scroll_x goes from 0 to 23; with 3 visible rows and the caret on row 7, first_line
  // becomes 5.
  void scroll_to_caret() {
    const int width = std::max(1, static_cast<int>(client().cx - 2 * kMargin - 1));
    const int x = x_of(buffer.caret());
    if (x < scroll_x) scroll_x = x;
    else if (x > scroll_x + width) scroll_x = x - width;
    if (multiline()) {
      const std::size_t line = line_of(buffer.caret()), rows = visible_lines();
      if (line < first_line) first_line = line;
      else if (line >= first_line + rows) first_line = line - rows + 1;
    }
  }

  // For changes of the text. Scrolling and repainting happen even while a notification is being
  // handled; only the messages to the parent are held back then, so a parent that sets the text
  // from EN_CHANGE does not start an endless loop.
  void changed(bool tell) {
    scroll_to_caret();
    InvalidateRect(window, nullptr, TRUE);
    if (!tell || notifying) return;
    ++notifying;
    notify_parent(window, EN_UPDATE);
    notify_parent(window, EN_CHANGE);
    --notifying;
  }

  // For changes of the caret or selection alone: the text is the same, so the parent is told
  // nothing.
  void moved() {
    scroll_to_caret();
    InvalidateRect(window, nullptr, TRUE);
  }

  // A field without automatic horizontal scrolling takes no more text than it can show.
  bool fits_after_insert(std::u16string_view insert) const {
    if (multiline() || (style() & ES_AUTOHSCROLL)) return true;
    // Builds the text as it would be after the insert, since replacing a selection may make it
    // narrower as well as wider.
    std::u16string next = buffer.text();
    next.replace(buffer.selection_start(), buffer.selection_end() - buffer.selection_start(), insert);
    if (style() & ES_PASSWORD) next.assign(next.size(), password);
    return MeasureDc(font).width(next) <= client().cx - 2 * kMargin - 1;
  }

  // Takes one WM_CHAR unit through the checks in turn: read-only, backspace, control characters,
  // digits only, the limit and the width. The buffer changes only when all of them let it pass.
  void type(char16_t c) {
    if (style() & ES_READONLY) return;
    // Backspace is handled here and not in key(), which ignores its virtual key; handling both
    // would erase twice.
    if (c == 0x08) {
      if (buffer.erase_backward()) changed(true);
      return;
    }
    std::u16string insert(1, c);
    if (c == u'\r' || c == u'\n') {
      if (!multiline()) return;
      // Enter is stored as two units, and both count against the limit below.
      insert = u"\r\n";
    } else if (c < 0x20 || c == 0x7F) {
      return;
    }
    if ((style() & ES_NUMBER) && !(c >= u'0' && c <= u'9')) return;  // a number field refuses it
    // Checked here although replace_selection() cuts to the limit itself: the parent has to hear
    // of the refusal, and a CR must not go in without its LF. With 10 units and limit 10 a letter
    // is refused, but with 2 of them selected 8 + 1 fits.
    const std::size_t kept = buffer.size() - (buffer.selection_end() - buffer.selection_start());
    if (kept + insert.size() > buffer.limit()) {
      notify_parent(window, EN_MAXTEXT);
      return;
    }
    if (!fits_after_insert(insert)) return;
    if (buffer.replace_selection(insert)) changed(true);
  }

  // Keys that move the caret break out of the switch and end in moved(); the others return. Left
  // and Right use the buffer's own motions, but Home, End, Up and Down are worked out here,
  // because the buffer knows nothing of wrapped rows.
  void key(UINT vk) {
    const bool shift = key_down(VK_SHIFT);
    using M = EditBuffer::Motion;
    switch (vk) {
      case VK_LEFT: buffer.move(M::Left, shift); break;
      case VK_RIGHT: buffer.move(M::Right, shift); break;
      case VK_HOME:
      case VK_END: {
        const std::size_t line = line_of(buffer.caret());
        std::size_t to = vk == VK_HOME ? line_start(line) : line_start(line) + line_length(line);
        if (key_down(VK_CONTROL)) to = vk == VK_HOME ? 0 : buffer.size();
        // With Shift the anchor stays and the selection grows or shrinks; without it both ends
        // meet at the new position.
        buffer.select(shift ? static_cast<long>(buffer.anchor()) : static_cast<long>(to), static_cast<long>(to));
        break;
      }
      case VK_UP:
      case VK_DOWN:
        if (!multiline()) return;
        move_vertically(vk == VK_UP, shift);
        break;
      case VK_DELETE:
        // changed() already scrolls and repaints, so this case returns without going through
        // moved().
        if (!(style() & ES_READONLY) && buffer.erase_forward()) changed(true);
        return;
      default: return;
    }
    moved();
  }

  void paint(HDC dc) {
    const SIZE size = client();
    const RECT all{0, 0, size.cx, size.cy};
    const bool enabled = IsWindowEnabled(window);
    const bool plain = !(style() & ES_READONLY) && enabled;
    // A read-only or disabled field asks for the colours of static text.
    HBRUSH brush = parent_brush(window, dc, plain ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    // Set after the parent has been asked, so grey wins over a text colour the parent chose.
    if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    FillRect(dc, &all, brush);
    // Remembered because the loop changes both colours for a selected run and has to return to
    // them for the next one.
    const COLORREF text_colour = GetTextColor(dc), back_colour = GetBkColor(dc);

    HGDIOBJ old_font = SelectObject(dc, control_font(font));
    const int h = line_height();
    const bool show_selection = focused || (style() & ES_NOHIDESEL);
    const std::size_t sel_start = buffer.selection_start(), sel_end = buffer.selection_end();
    const std::size_t lines = multiline() ? line_count() : 1;
    for (std::size_t line = multiline() ? first_line : 0; line < lines; ++line) {
      const int y = kMargin + static_cast<int>(line - (multiline() ? first_line : 0)) * h;
      // A row that begins inside the client area is drawn even if its lower part is cut off.
      if (y >= size.cy) break;
      const std::size_t start = line_start(line), end = start + line_length(line);
      int x = kMargin - scroll_x;
      // Before, inside and after the selection.
      const std::size_t cuts[4] = {start, std::clamp(sel_start, start, end), std::clamp(sel_end, start, end), end};
      // For a row from 0 to 10 and a selection from 4 to 7 the cuts are 0, 4, 7 and 10. A
      // selection from 12 to 15 clamps to 10 and 10, which leaves the middle part empty and draws
      // the row as one plain run.
      for (int part = 0; part < 3; ++part) {
        if (cuts[part + 1] <= cuts[part]) continue;
        const auto run = shown(cuts[part], cuts[part + 1]);
        const bool selected = part == 1 && show_selection;
        SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text_colour);
        SetBkColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHT) : back_colour);
        // A selected run paints its own highlight background; the others let the brush filled in
        // above show through.
        SetBkMode(dc, selected ? OPAQUE : TRANSPARENT);
        ExtTextOutW(dc, x, y, 0, nullptr, run.c_str(), static_cast<UINT>(run.size()), nullptr);
        SIZE extent{};
        GetTextExtentPoint32W(dc, run.c_str(), static_cast<int>(run.size()), &extent);
        x += extent.cx;
      }
    }
    SelectObject(dc, old_font);
    // The caret is a line one pixel wide drawn as part of the paint, so moving it needs a repaint.
    // A selection takes its place.
    if (focused && !buffer.has_selection()) {
      const std::size_t caret_line = line_of(buffer.caret());
      const int y = kMargin + static_cast<int>(caret_line - (multiline() ? first_line : 0)) * h;
      const int x = kMargin - scroll_x + x_of(buffer.caret());
      if (caret_line >= (multiline() ? first_line : 0)) fill_colour(dc, RECT{x, y, x + 1, y + h}, text_colour);
    }
  }
};

// `units` includes the terminator: "hello" into 4 units writes "hel" and a zero and returns 3.
LRESULT copy_out(std::u16string_view text, WPARAM units, LPARAM buffer) {
  auto* out = reinterpret_cast<LPWSTR>(buffer);
  if (!out || units == 0) return 0;
  const std::size_t n = std::min<std::size_t>(text.size(), units - 1);
  std::copy_n(text.begin(), n, out);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

// WPARAM is unsigned, while several edit messages give a negative number a meaning of its own;
// going through the signed type turns all bits set back into -1.
long as_long(WPARAM v) { return static_cast<long>(static_cast<LONG_PTR>(v)); }

// Answers the messages of a window that has its state. The cases change the buffer first and then
// call changed() or moved(), which bring scrolling and screen up to date; messages not handled
// fall through to DefWindowProcW.
LRESULT edit_messages(Edit& e, HWND h, UINT m, WPARAM wp, LPARAM lp) {
  auto& b = e.buffer;
  switch (m) {
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      // In a dialog a multi-line field needs all keys, or Enter would press the default button
      // instead of starting a line.
      return e.multiline() ? code | DLGC_WANTALLKEYS : code;
    }
    case WM_SETTEXT:
      b.set_text(u16_view(reinterpret_cast<LPCWSTR>(lp)));
      e.scroll_x = 0;
      e.first_line = 0;
      // A multi-line field sends no EN_UPDATE or EN_CHANGE for WM_SETTEXT; a single-line one does.
      e.changed(!e.multiline());
      return TRUE;
    case WM_GETTEXT: return copy_out(b.text(), wp, lp);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(b.size());
    case WM_SETFONT:
      e.font = reinterpret_cast<HFONT>(wp);
      e.height = 0;
      if (LOWORD(lp)) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(e.font);
    case WM_SETFOCUS:
      e.focused = true;
      InvalidateRect(h, nullptr, TRUE);
      notify_parent(h, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      e.focused = false;
      InvalidateRect(h, nullptr, TRUE);
      notify_parent(h, EN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
    case WM_SIZE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_KEYDOWN: e.key(static_cast<UINT>(wp)); return 0;
    case WM_CHAR: e.type(static_cast<char16_t>(wp)); return 0;
    case WM_LBUTTONDOWN:
      // Focus comes first, so the tap decides the selection even if handling the focus change
      // altered it.
      if (GetFocus() != h) SetFocus(h);
      {
        auto at = static_cast<long>(e.position_at(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)));
        b.select(at, at);
      }
      // With the capture, moves outside the window still arrive, and dragging past an edge scrolls
      // the text.
      SetCapture(h);
      e.moved();
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == h && (wp & MK_LBUTTON)) {
        // The anchor stays where the pen went down; only the caret follows.
        b.select(static_cast<long>(b.anchor()), static_cast<long>(e.position_at(GET_X_LPARAM(lp), GET_Y_LPARAM(lp))));
        e.moved();
      }
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == h) ReleaseCapture();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      if (HDC dc = BeginPaint(h, &ps)) {
        e.paint(dc);
        EndPaint(h, &ps);
      }
      return 0;
    }
    case WM_ERASEBKGND: return 1;  // the paint fills everything
    case EM_GETSEL: {
      auto start = static_cast<DWORD>(b.selection_start()), end = static_cast<DWORD>(b.selection_end());
      if (wp) *reinterpret_cast<DWORD*>(wp) = start;
      if (lp) *reinterpret_cast<DWORD*>(lp) = end;
      // The result has 16 bits for each end, so larger values are capped: a start of 70000 is
      // returned as 65535, while the caller's DWORD gets it in full.
      return MAKELRESULT(static_cast<WORD>(std::min<DWORD>(start, 0xFFFF)), static_cast<WORD>(std::min<DWORD>(end, 0xFFFF)));
    }
    case EM_SETSEL:
      b.select(as_long(wp), static_cast<long>(lp));
      e.moved();
      return 0;
    case EM_REPLACESEL:
      // ES_READONLY is not looked at, since it stops typing and not the program. With wParam 0 the
      // earlier snapshot is kept, so a later undo goes back past this change as well.
      if (b.replace_selection(u16_view(reinterpret_cast<LPCWSTR>(lp)), wp != 0)) e.changed(true);
      return 0;
    // Text already longer than the new limit stays; it only leaves no room for further inserts.
    case EM_LIMITTEXT: b.set_limit(static_cast<std::size_t>(wp)); return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(b.limit());
    case EM_CANUNDO: return b.can_undo() ? TRUE : FALSE;
    case EM_UNDO:
    case WM_UNDO:
      if (!b.undo()) return FALSE;
      e.changed(true);
      return TRUE;
    case EM_EMPTYUNDOBUFFER: b.forget_undo(); return 0;
    case WM_CLEAR:
      // Needs a selection; unlike the Delete key it never takes the character after the caret.
      if (!(e.style() & ES_READONLY) && b.has_selection() && b.replace_selection({})) e.changed(true);
      return 0;
    case EM_GETMODIFY: return b.modified() ? TRUE : FALSE;
    case EM_SETMODIFY: b.set_modified(wp != 0); return 0;
    case EM_SETREADONLY: {
      DWORD style = e.style();
      SetWindowLongW(h, GWL_STYLE, static_cast<LONG_PTR>(wp ? style | ES_READONLY : style & ~ES_READONLY));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case EM_SETPASSWORDCHAR: {
      if (e.multiline()) return 0;
      DWORD style = e.style();
      if (wp) e.password = static_cast<char16_t>(wp);
      SetWindowLongW(h, GWL_STYLE, static_cast<LONG_PTR>(wp ? style | ES_PASSWORD : style & ~ES_PASSWORD));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case EM_GETPASSWORDCHAR: return (e.style() & ES_PASSWORD) ? e.password : 0;
    case EM_GETLINECOUNT: return static_cast<LRESULT>(e.line_count());
    case EM_LINEFROMCHAR: {
      long at = as_long(wp);
      // A position past the text counts as its end and so gives the last row.
      return static_cast<LRESULT>(e.line_of(at < 0 ? b.selection_start() : std::min<std::size_t>(at, b.size())));
    }
    case EM_LINEINDEX: {
      long line = as_long(wp);
      std::size_t l = line < 0 ? e.line_of(b.caret()) : static_cast<std::size_t>(line);
      // -1 reports a line that does not exist, since 0 is the valid start of the first one.
      return l < e.line_count() ? static_cast<LRESULT>(e.line_start(l)) : -1;
    }
    case EM_LINELENGTH: {
      long at = as_long(wp);
      // wParam is a character position, not a line number; the length returned is that of the row
      // containing it.
      std::size_t l = e.line_of(at < 0 ? b.caret() : std::min<std::size_t>(at, b.size()));
      return static_cast<LRESULT>(e.line_length(l));
    }
    case EM_GETLINE: {
      auto* out = reinterpret_cast<LPWSTR>(lp);
      if (!out || wp >= e.line_count()) return 0;
      // Read before the copy overwrites it. No terminator is written: with room for 4, a row of 6
      // units yields 4 and the caller must go by the returned count.
      std::size_t room = static_cast<WORD>(out[0]);  // the buffer's size in its first unit
      std::size_t start = e.line_start(wp), n = std::min(room, e.line_length(wp));
      std::copy_n(b.text().begin() + static_cast<std::ptrdiff_t>(start), n, out);
      return static_cast<LRESULT>(n);
    }
    case EM_GETFIRSTVISIBLELINE: return static_cast<LRESULT>(e.multiline() ? e.first_line : 0);
    case EM_SCROLLCARET: e.moved(); return TRUE;
    case EM_GETRECT:
      if (auto* r = reinterpret_cast<RECT*>(lp)) {
        SIZE s = e.client();
        *r = {kMargin, kMargin, s.cx - kMargin, s.cy - kMargin};
      }
      return 0;
    case EM_SETINPUTMODE: e.input_mode = lp; return TRUE;
    case EM_GETINPUTMODE: return e.input_mode;
  }
  return DefWindowProcW(h, m, wp, lp);
}

// Creates the state on WM_NCCREATE and hands later messages to edit_messages(). While a window has
// no state, its messages get the default handling.
LRESULT edit_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    auto e = attach_state<Edit>(h);
    e->window = h;
    // The window name may be a resource number in place of a pointer, which must not be read as a
    // string. The text goes straight into the buffer, so the parent gets no EN_CHANGE during
    // creation.
    if (auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp); cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
      e->buffer.set_text(u16_view(cs->lpszName));
    // FALSE here would make the window's creation fail.
    return TRUE;
  }
  auto e = state_of<Edit>(h);
  if (!e) return DefWindowProcW(h, m, wp, lp);
  return edit_messages(*e, h, m, wp, lp);
}

}  // namespace

// A system colour given as a class brush is its index plus one, which keeps index 0 distinct from
// a null brush.
void register_edit_class() { register_control_class(u"EDIT", edit_proc, reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_WINDOW + 1))); }

}  // namespace platform::controls
