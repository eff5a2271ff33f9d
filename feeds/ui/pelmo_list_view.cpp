/*
 * Draws the rows of a list control with columns itself, and builds on that three lists that show
 * categories, channels and articles. Create makes the fonts and columns, and SetStyle and
 * LayoutColumns size them. Painting runs from OnCustomDraw through OnItemPrePaint to DrawRow,
 * which offers each column switched on by the flags to DrawCell before drawing it in the plain
 * way. The hidden column and the item data tie a row to its model object, which must live as long
 * as the row, since painting reads it again each time. Keys, taps and check changes reach the
 * parent as messages.
 */
#include "feeds/ui/pelmo_list_view.h"

#include <algorithm>
#include <vector>

#include "feeds/service/rss_model.h"
#include "platform/api/buttons.h"
#include "platform/api/wide_format.h"

namespace {

// In these greys all three bytes are equal, so the blue-green-red order of a COLORREF makes no
// difference.
constexpr COLORREF kGridColour = 0xD5D5D5;
constexpr COLORREF kReadTitle = 0x787878;
constexpr COLORREF kUnreadDate = 0xA0A0A0;

bool IsAsciiWordChar(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Copies the font now selected in `dc` with another weight. The caller owns the result, which is
// null when the current font cannot be read.
HFONT FontOfWeight(HDC dc, LONG weight) {
  LOGFONTW description{};
  HGDIOBJ current = GetCurrentObject(dc, OBJ_FONT);
  if (!current || GetObjectW(current, sizeof(description), &description) == 0) return nullptr;
  description.lfWeight = weight;
  return CreateFontIndirectW(&description);
}

// How many characters of `text` fit in `width` pixels on one line.
int FitCount(HDC dc, std::u16string_view text, int width) {
  int fit = 0;
  SIZE size{};
  if (text.empty()) return 0;
  // The width can be negative when the date needs more room than the cell has; it is then measured
  // as 0, so nothing fits.
  GetTextExtentExPointW(dc, text.data(), static_cast<int>(text.size()), std::max(width, 0), &fit, nullptr, &size);
  return fit;
}

int TextWidth(HDC dc, std::u16string_view text) {
  SIZE size{};
  if (!text.empty()) GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

}  // namespace

namespace pelmo_list {

// Where the first line of a two-line title ends. In "hello world" with 8 characters fitting, the
// cut would fall inside "world", so it moves back to the blank at 5 and then past it: the first
// line takes 6 characters and the second starts with "world".
std::size_t FirstLineCut(std::u16string_view title, std::size_t fit) {
  if (fit >= title.size()) return title.size();
  std::size_t cut = fit;
  std::size_t back = cut;
  while (back > 0 && IsAsciiWordChar(title[back])) --back;
  // Reaching 0 means the line is one long word with no place to break, so it is cut where the
  // width ends.
  if (back > 0) cut = back;
  if (cut < title.size() && IsBlank(title[cut])) ++cut;
  return cut;
}

// How many characters of the second line stay when "..." has to follow. Characters below 0x100 are
// taken as narrow, so more of them are given up for the dots: with 10 fitting, narrow text keeps
// 10 - 2 - 2 = 6 and wide text 10 - 1 = 9. Very short fits give 0.
std::size_t SecondLineCount(std::u16string_view rest, std::size_t fit) {
  if (fit >= rest.size()) return rest.size();
  long count = static_cast<long>(fit);
  count -= rest[fit] < 0x100 ? 2 : 1;
  if (count >= 0 && static_cast<std::size_t>(count) < rest.size() && rest[static_cast<std::size_t>(count)] < 0x100)
    count -= 2;
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

}  // namespace pelmo_list

// Frees what OnDestroy has not: it nulls these handles, so nothing is deleted twice.
CPelmoListView::~CPelmoListView() {
  if (m_hNormalFont) DeleteObject(m_hNormalFont);
  if (m_hBoldFont) DeleteObject(m_hBoldFont);
  if (m_hGridPen) DeleteObject(m_hGridPen);
}

BOOL CPelmoListView::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                          DWORD map_id) {
  return MessageMap(this, window, message, wparam, lparam, result, map_id)
      .On(WM_DESTROY, &CPelmoListView::OnDestroy)
      .On(WM_NOTIFY, &CPelmoListView::OnCustomDraw)
      .On(WM_MEASUREITEM, &CPelmoListView::OnMeasureItem)
      .On(WM_GETDLGCODE, &CPelmoListView::OnGetDlgCode)
      .On(WM_KEYDOWN, &CPelmoListView::OnKeyDown)
      .On(WM_CHAR, &CPelmoListView::OnChar)
      .OnOwn(WM_LBUTTONDOWN, &CPelmoListView::OnTap)
      .OnOwn(WM_LBUTTONDBLCLK, &CPelmoListView::OnTap)
      .OnOwn(WM_ERASEBKGND, &CPelmoListView::OnEraseBackground);
}

// The defaults behind DrawRow's questions about a row. An image of -2 means the row has none of
// its own to offer, and FALSE from DrawCell means the cell is still to be drawn; TRUE ends the
// work on that cell.
std::u16string CPelmoListView::GetItemText(int) { return {}; }
BOOL CPelmoListView::IsItemBold(int) { return FALSE; }
int CPelmoListView::GetItemImage(int) { return -2; }
BOOL CPelmoListView::DrawCell(HDC, RECT*, int, int, BOOL) { return FALSE; }

// Repaints at once instead of waiting for the next WM_PAINT. A row that does not exist has no
// rectangle, so nothing is invalidated for it.
void CPelmoListView::RedrawItem(int row) {
  RECT r{};
  if (GetItemRect(row, &r, LVIR_BOUNDS)) InvalidateRect(&r, TRUE);
  UpdateWindow();
}

// Reads the whole state, changes the check bit and writes everything back, so that selection and
// focus survive. False when the row cannot be read.
bool CPelmoListView::WriteCheckBit(int row, BOOL checked) {
  LVITEMW item{};
  item.mask = LVIF_STATE;
  item.iItem = row;
  item.stateMask = 0xFFFFFFFF;
  if (!GetItem(&item)) return false;
  item.state = checked ? (item.state | kListCheckState) : (item.state & ~kListCheckState);
  item.stateMask = 0xFFFFFFFF;
  SetItem(&item);
  return true;
}

void CPelmoListView::SetCheck(int row, BOOL checked) {
  if (!WriteCheckBit(row, checked)) return;
  Notify(WM_PELMO_LIST_CHECK, static_cast<WPARAM>(row), checked ? 1 : 0);
}

// Sent, not posted: the parent has dealt with the message before the list goes on.
void CPelmoListView::Notify(UINT message, WPARAM wparam, LPARAM lparam) {
  if (HWND parent = GetParent()) ::SendMessageW(parent, message, wparam, lparam);
}

HWND CPelmoListView::Create(HWND parent, const RECT& rect, DWORD flags) {
  m_dwFlags = flags;
  DWORD style = 0x50014405;
  if (flags & kListBorder) style |= WS_BORDER;
  HWND made = CWindowImpl::Create(parent, rect, nullptr, style, 0);
  if (!made) return nullptr;
  HDC screen = ::GetDC(nullptr);
  m_hNormalFont = FontOfWeight(screen, 400);
  m_hBoldFont = FontOfWeight(screen, 600);
  ::ReleaseDC(nullptr, screen);
  // The control gets the normal font too, so the device context that DrawCell receives starts with
  // it.
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_hNormalFont), 0);
  InsertColumn(0, u"number", LVCFMT_LEFT, 0, 1);
  InsertColumn(1, u"checkbox", LVCFMT_LEFT, 0, 2);
  InsertColumn(2, u"Icon", LVCFMT_LEFT, 0, 0);
  InsertColumn(3, u"text", LVCFMT_LEFT, -1, 3);
  InsertColumn(4, u"hidden", LVCFMT_LEFT, 0, 4);
  const DWORD wanted = m_dwFlags;
  m_dwFlags = ~wanted;  // so that SetStyle applies the widths
  SetStyle(wanted);
  return made;
}

// Appends a row and returns its index, or a negative number on failure. The item data starts as
// the row number; the category, channel and article lists read it as a pointer, so their callers
// must put the object there before the row is painted or checked.
int CPelmoListView::AddItem(LPCWSTR text, LPCWSTR hidden, int icon) {
  const int row = InsertItem(LVIF_TEXT | LVIF_IMAGE, GetItemCount(), text ? text : u"", 0, 0, icon, 0);
  if (row < 0) return row;
  SetItemText(row, kTextColumn, text ? text : u"");
  SetItemText(row, kHiddenColumn, hidden ? hidden : u"");
  SetItemData(row, static_cast<DWORD_PTR>(row));
  return row;
}

// Doubles the buffer from 256 up to 8192 until the text leaves at least one unit spare. A buffer
// filled to the end may hold a shortened text, so that result is not accepted; the longest text
// returned has 8190 characters.
std::u16string CPelmoListView::GetItemText(int row, int column) const {
  if (column < 0 || column > 4) return {};
  for (int size = 256; size < 10240; size *= 2) {
    std::vector<WCHAR> buffer(static_cast<std::size_t>(size), 0);
    const int length = CListViewCtrlT<CWindow>::GetItemText(row, column, buffer.data(), size);
    if (length + 1 < size) return std::u16string(buffer.data(), static_cast<std::size_t>(std::max(length, 0)));
  }
  return {};  // 8192 characters or more
}

BOOL CPelmoListView::SetItemImage(int row, int icon) {
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  item.iImage = icon;
  return SetItem(&item);
}

int CPelmoListView::GetRowImage(int row) const {
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  return GetItem(&item) ? item.iImage : -1;
}

// Shows or hides the icon, number and check columns by giving them 20 pixels or none. The text
// column keeps its width, so LayoutColumns has to follow for it to fill the rest. The list also
// takes the focus, except when the flags are unchanged and nothing is done.
void CPelmoListView::SetStyle(DWORD flags) {
  if (flags == m_dwFlags) return;
  m_dwFlags = flags;
  ShowWindow(SW_HIDE);
  SetColumnWidth(m_nColumns[kIconColumn], (flags & kListIcon) ? 20 : 0);
  SetColumnWidth(m_nColumns[kNumberColumn], (flags & kListNumber) ? 20 : 0);
  SetColumnWidth(m_nColumns[kCheckColumn], (flags & kListCheckBox) ? 20 : 0);
  ShowWindow(SW_SHOW);
  SetFocus();
}

// Measures one character in the normal font and adds a pixel. Before Create has made that font,
// the device context's own is measured.
int CPelmoListView::GetTextHeight() {
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ before = m_hNormalFont ? SelectObject(dc, m_hNormalFont) : nullptr;
  SIZE size{};
  const WCHAR middle[] = {0x4E2D, 0};
  GetTextExtentPoint32W(dc, middle, 1, &size);
  if (before) SelectObject(dc, before);
  ::ReleaseDC(m_hWnd, dc);
  return size.cy + 1;
}

// Gives the text column what the others leave. With a client width of 240, icons 16 wide, and the
// icon and number columns on, it gets 240 - 20 - 20 = 200. Call it again after a change of size,
// flags or image list, as nothing here does so by itself.
void CPelmoListView::LayoutColumns() {
  int icon_width = 0, icon_height = 0;
  if (HIMAGELIST images = SmallImages()) ImageList_GetIconSize(images, &icon_width, &icon_height);
  int total = 0;
  if (m_dwFlags & kListIcon) {
    SetColumnWidth(m_nColumns[kIconColumn], icon_width + 4);
    total += icon_width + 4;
  }
  if (m_dwFlags & kListCheckBox) {
    SetColumnWidth(m_nColumns[kCheckColumn], icon_width + 4);
    total += icon_width + 4;
  }
  if (m_dwFlags & kListNumber) {
    SetColumnWidth(m_nColumns[kNumberColumn], 20);
    total += 20;
  }
  RECT client{};
  GetClientRect(&client);
  SetColumnWidth(m_nColumns[kTextColumn], std::max<LONG>(client.right - total, 0));
}

LRESULT CPelmoListView::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  // The control lets go of the font first, as it must not go on using one that is deleted below.
  SendMessage(WM_SETFONT, 0, TRUE);
  if (m_hNormalFont) DeleteObject(m_hNormalFont);
  if (m_hBoldFont) DeleteObject(m_hBoldFont);
  if (m_hGridPen) DeleteObject(m_hGridPen);
  m_hNormalFont = m_hBoldFont = nullptr;
  m_hGridPen = nullptr;
  return 0;
}

LRESULT CPelmoListView::OnCustomDraw(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  auto* header = reinterpret_cast<LPNMHDR>(lparam);
  // Only this list's drawing: a parent that hosts several lists chains each of them.
  if (!header || header->code != NM_CUSTOMDRAW || header->hwndFrom != m_hWnd) {
    handled = FALSE;
    return 0;
  }
  LRESULT result = 0;
  if (!CCustomDraw<CPelmoListView>::ProcessWindowMessage(m_hWnd, message, wparam, lparam, result)) handled = FALSE;
  return result;
}

LRESULT CPelmoListView::OnMeasureItem(UINT, WPARAM, LPARAM lparam, BOOL&) {
  auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
  // Only a list without icons sets its own row height, and only once m_nItemHeight has been given
  // a value above 1.
  if (!(m_dwFlags & kListIcon) && m_nItemHeight > 1 && measure) {
    measure->itemHeight = static_cast<UINT>(m_nItemHeight);
    return TRUE;
  }
  return 0;
}

DWORD CPelmoListView::OnItemPrePaint(int, LPNMCUSTOMDRAW draw) {
  DrawRow(draw->hdc, static_cast<int>(draw->dwItemSpec));
  // Keeps the control from drawing its own version over the row.
  return CDRF_SKIPDEFAULT;
}

RECT CPelmoListView::CellRect(int row, int column) const {
  RECT r{};
  GetSubItemRect(row, column, LVIR_BOUNDS, &r);
  return r;
}

// Paints one row from back to front: selection, grid, then the columns that are on. The text
// colour is saved at the start and restored at the end, so a DrawCell may change it without
// putting it back, but the change carries over to the columns drawn after it.
void CPelmoListView::DrawRow(HDC dc, int row) {
  LVITEMW item{};
  item.mask = LVIF_STATE | LVIF_IMAGE;
  item.iItem = row;
  item.stateMask = 0xFFFFFFFF;
  if (!GetItem(&item)) return;
  const BOOL selected = (item.state & LVIS_SELECTED) != 0;
  SetBkMode(dc, TRANSPARENT);
  RECT bounds{};
  GetItemRect(row, &bounds, LVIR_BOUNDS);
  COLORREF previous_text;
  if (selected) {
    // 0x4000000D in m_crSelection stands for the system's highlight colour, looked up at each
    // paint so that a changed colour scheme is followed.
    const COLORREF fill = m_crSelection == 0x4000000D ? GetSysColor(COLOR_HIGHLIGHT) : m_crSelection;
    const COLORREF previous_back = SetBkColor(dc, fill);
    previous_text = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &bounds, nullptr, 0, nullptr);
    SetBkColor(dc, previous_back);
  } else {
    previous_text = SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  }
  if (m_dwFlags & kListGrid) {
    // Made at the first grid drawn and kept until the window is destroyed.
    if (!m_hGridPen) m_hGridPen = CreatePen(PS_SOLID, 1, kGridColour);
    HGDIOBJ before = SelectObject(dc, m_hGridPen);
    MoveToEx(dc, bounds.left, bounds.top, nullptr);
    LineTo(dc, bounds.right, bounds.top);
    MoveToEx(dc, 0, bounds.bottom, nullptr);
    LineTo(dc, bounds.right, bounds.bottom);
    SelectObject(dc, before);
  }
  HIMAGELIST images = SmallImages();
  if (m_dwFlags & kListIcon) {
    RECT cell = CellRect(row, kIconColumn);
    if (!DrawCell(dc, &cell, row, kIconColumn, selected) && images) {
      int icon = item.iImage;
      if (m_dwFlags & kListImageFromSlot) {
        const int own = GetItemImage(row);
        if (own != -2) icon = own;
      }
      ImageList_Draw(images, icon, dc, cell.left + 1, cell.top + 1, ILD_TRANSPARENT);
    }
  }
  if (m_dwFlags & kListNumber) {
    RECT cell = CellRect(row, kNumberColumn);
    if (!DrawCell(dc, &cell, row, kNumberColumn, selected)) {
      // The number is the key that picks the row in OnKeyDown: rows 0 to 8 show 1 to 9, row 9
      // shows 0, and later rows, which have no key, show a dot.
      int n = row + 1;
      if (n == 10) n = 0;
      const std::u16string number = n <= 9 ? platform::format_wide_text(u"%d", n) : std::u16string(u".");
      RECT box{cell.left, cell.top, cell.left + 20, cell.bottom};
      DrawTextW(dc, number.c_str(), -1, &box, DT_CENTER | DT_VCENTER | DT_NOPREFIX | DT_SINGLELINE);
    }
  }
  if (m_dwFlags & kListCheckBox) {
    RECT cell = CellRect(row, kCheckColumn);
    if (!DrawCell(dc, &cell, row, kCheckColumn, selected) && images) {
      // With kListImageFromSlot the column shows the item's stored image, or nothing for -2,
      // whatever the check state is. Without it the check bit picks one of two icons.
      if (m_dwFlags & kListImageFromSlot) {
        if (item.iImage != -2) ImageList_Draw(images, item.iImage, dc, cell.left + 2, cell.top + 1, ILD_TRANSPARENT);
      } else {
        ImageList_Draw(images, (item.state & kListCheckState) ? m_nCheckedIcon : m_nUncheckedIcon, dc, cell.left + 2,
                       cell.top + 1, ILD_TRANSPARENT);
      }
    }
  }
  if (m_dwFlags & kListText) {
    RECT cell = CellRect(row, kTextColumn);
    if (!DrawCell(dc, &cell, row, kTextColumn, selected)) {
      cell.left += 2;
      const std::u16string text = (m_dwFlags & kListTextFromSlot) ? GetItemText(row) : GetItemText(row, kTextColumn);
      HGDIOBJ before = SelectObject(dc, IsItemBold(row) ? m_hBoldFont : m_hNormalFont);
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &cell,
                DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
      SelectObject(dc, before);
    }
  }
  SetTextColor(dc, previous_text);
}

// Asks the parent for a brush as a static control would, so a dialog with a skinned background can
// show through the list. Without a brush the list's own colour is used.
LRESULT CPelmoListView::OnEraseBackground(UINT, WPARAM wparam, LPARAM, BOOL&) {
  HDC dc = reinterpret_cast<HDC>(wparam);
  RECT client{};
  GetClientRect(&client);
  HWND parent = GetParent();
  auto brush = parent ? reinterpret_cast<HBRUSH>(::SendMessageW(parent, WM_CTLCOLORSTATIC, wparam,
                                                                 reinterpret_cast<LPARAM>(m_hWnd)))
                      : nullptr;
  if (brush) {
    FillRect(dc, &client, brush);
  } else {
    const COLORREF before = SetBkColor(dc, m_crBackground);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
    SetBkColor(dc, before);
  }
  // Tells the system that the background is done, so it does not erase again.
  return 1;
}

// Lets the control handle the key first, then compares the selection before and after to repaint
// the row that lost it. Every key but Escape is reported to the parent with WM_PELMO_LIST_KEY;
// Return on a selected row sends WM_PELMO_LIST_ACTIVATE before that.
LRESULT CPelmoListView::OnKeyDown(UINT message, WPARAM wparam, LPARAM lparam, BOOL&) {
  const UINT key = static_cast<UINT>(wparam);
  if (key == VK_ESCAPE) {
    // Posted, so this handler has returned before the parent acts on the cancel and perhaps
    // destroys the list.
    if (HWND parent = GetParent()) ::PostMessageW(parent, WM_COMMAND, IDCANCEL, 0);
    return 0;
  }
  const int before = GetSelectedIndex();
  DefWindowProc(message, wparam, lparam);
  int selected = GetSelectedIndex();
  if (selected != before && before >= 0) RedrawItem(before);
  if ((m_dwFlags & kListCheckBox) && (key == VK_LEFT || key == VK_RIGHT) && selected >= 0)
    SetCheck(selected, !GetCheck(selected));
  LPARAM index = selected;
  if (key >= 0x30 && key <= 0x39) {
    // Keys 1 to 9 stand for rows 0 to 8 and key 0 for row 9. The parent gets that index whether or
    // not the list has such a row, so it must check it against the count.
    index = key == 0x30 ? 9 : static_cast<LPARAM>(key - 0x31);
    if (key == 0x30) {
      if (SetItemState(9, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED)) EnsureVisible(9, FALSE);
      if (selected != 9 && selected >= 0) RedrawItem(selected);
      RedrawItem(9);
    }
  }
  // wParam tells the parent how the row was chosen: 13 for the Return key, 1 for a tap.
  if (key == VK_RETURN && selected >= 0 && selected < GetItemCount()) Notify(WM_PELMO_LIST_ACTIVATE, 13, selected);
  Notify(WM_PELMO_LIST_KEY, key, index);
  return 0;
}

LRESULT CPelmoListView::OnTap(UINT message, WPARAM wparam, LPARAM lparam, BOOL&) {
  const int count = GetItemCount();
  if (count == 0) return 0;
  RECT last{};
  GetItemRect(count - 1, &last, LVIR_BOUNDS);
  // Read as signed numbers, since a mouse position can be negative and would otherwise look like a
  // very large one.
  const int x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
  // A tap beside or below the rows does not reach the control, so it leaves the selection alone.
  if (x > last.right || y > last.bottom) return 0;
  const int before = GetSelectedIndex();
  DefWindowProc(message, wparam, lparam);
  const int selected = GetSelectedIndex();
  if (selected != before && before >= 0) RedrawItem(before);
  // The exact comparison means that a tap with Shift or Ctrl held down selects without activating.
  // A double click comes through here as well.
  if (wparam == MK_LBUTTON && selected >= 0) Notify(WM_PELMO_LIST_ACTIVATE, 1, selected);
  return 0;
}

// ---- Categories and channels ----

BOOL CRssChannelListView::IsItemBold(int row) {
  // The hidden text says what the item data points to: a category for "fdr", a channel for "cha".
  // It is checked before the cast, so other rows never have their data read as an object.
  const std::u16string kind = GetHiddenText(row);
  if (kind == u"fdr") {
    auto* category = reinterpret_cast<CPelmoRssCategory*>(GetItemData(row));
    return category && category->GetUnreadCount(false) > 0;
  }
  if (kind == u"cha") {
    auto* channel = reinterpret_cast<CPelmoRssChannel*>(GetItemData(row));
    return channel && channel->GetUnreadCount() > 0;
  }
  return FALSE;
}

BOOL CRssChannelListView::DrawCell(HDC dc, RECT* cell, int row, int column, BOOL) {
  // Category rows are left to DrawRow, which asks IsItemBold for their font.
  if (column != kTextColumn || GetHiddenText(row) != u"cha") return FALSE;
  auto* channel = reinterpret_cast<CPelmoRssChannel*>(GetItemData(row));
  if (!channel) return TRUE;
  RECT r = *cell;
  r.left += 2;
  const LONG unread = channel->GetUnreadCount(), total = channel->GetArticleCount();
  const int mode = SetBkMode(dc, TRANSPARENT);
  HGDIOBJ before = SelectObject(dc, unread > 0 ? m_hBoldFont : m_hNormalFont);
  const std::u16string whole = platform::format_wide_text(u"%s(%ld/%ld)", channel->name.c_str(), unread, total);
  // When name and counts do not fit together, the counts are drawn first at the right and the name
  // is shortened to what remains. In 100 pixels, counts 40 wide leave 60 for the name, so the
  // numbers stay readable.
  if (TextWidth(dc, whole) > r.right - r.left) {
    const std::u16string counts = platform::format_wide_text(u"(%ld/%ld)", unread, total);
    DrawTextW(dc, counts.c_str(), -1, &r, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    r.right -= TextWidth(dc, counts);
    DrawTextW(dc, channel->name.c_str(), static_cast<int>(channel->name.size()), &r,
              DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
  } else {
    DrawTextW(dc, whole.c_str(), -1, &r, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
  }
  SelectObject(dc, before);
  SetBkMode(dc, mode);
  return TRUE;
}

// ---- Articles ----

CRssArticleListView::~CRssArticleListView() {
  // Apart from the fonts that OnDestroy frees: this one is made at the first article painted and
  // lives as long as the object.
  if (m_hDateFont) DeleteObject(m_hDateFont);
}

// A kept article shows image 2 whether read or not; otherwise 1 is read and 0 unread. Without an
// article the answer is -2 and the item's stored image is used.
int CRssArticleListView::GetItemImage(int row) {
  auto* article = reinterpret_cast<CPelmoRssArticle*>(GetItemData(row));
  if (!article) return -2;
  if (article->status & kArticleKept) return 2;
  return article->IsRead() ? 1 : 0;
}

// Receives the item data of two rows, not their indexes. Rows without an article go to the end and
// count as equal among themselves. Any mode but kSortUnreadFirst sorts by date.
int CRssArticleListView::CompareRows(LPARAM a, LPARAM b, LPARAM self) {
  auto* list = reinterpret_cast<CRssArticleListView*>(self);
  auto* first = reinterpret_cast<CPelmoRssArticle*>(a);
  auto* second = reinterpret_cast<CPelmoRssArticle*>(b);
  if (!first || !second) return first ? -1 : second ? 1 : 0;
  return CompareArticles(*first, *second, list->sort_mode_ == kSortUnreadFirst ? kSortUnreadFirst : kSortByDate);
}

BOOL CRssArticleListView::SortItems(LONG mode) {
  sort_mode_ = mode;
  return CListViewCtrlT<CWindow>::SortItems(&CRssArticleListView::CompareRows, reinterpret_cast<LPARAM>(this));
}

// Draws the title on one or two lines and the date at the bottom right. A title that needs two
// lines has its second one shortened so as not to run into the date.
BOOL CRssArticleListView::DrawCell(HDC dc, RECT* cell, int row, int column, BOOL selected) {
  if (column != kTextColumn) return FALSE;
  auto* article = reinterpret_cast<CPelmoRssArticle*>(GetItemData(row));
  if (!article) return TRUE;
  if (!m_hDateFont) {
    LOGFONTW description{};
    if (GetObjectW(GetCurrentObject(dc, OBJ_FONT), sizeof(description), &description)) {
      // A font height is negative when it gives the character height, so adding 2 makes the font
      // smaller: -12 becomes -10.
      description.lfHeight += 2;
      description.lfWeight = 400;
      m_hDateFont = CreateFontIndirectW(&description);
    }
  }
  if (article->IsRead() && !selected) SetTextColor(dc, kReadTitle);
  const std::u16string date = platform::format_wide_text(u"%d-%d %02d:%02d", int{article->pubDate.wMonth},
                                                           int{article->pubDate.wDay}, int{article->pubDate.wHour},
                                                           int{article->pubDate.wMinute});
  RECT r = *cell;
  const std::u16string& title = article->title;
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int width = r.right - r.left;
  const int fit = FitCount(dc, title, width);
  // Shares the spare height equally above, between and below two lines: a cell 40 high with a
  // 14-pixel font gives (40 - 28) / 3 = 4. A cell too low for two lines gets no gaps.
  const int margin = std::max<int>(((r.bottom - r.top) - 2 * metrics.tmHeight) / 3, 0);
  r.top += margin;
  if (static_cast<std::size_t>(fit) >= title.size()) {
    const int h = DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &r, DT_NOPREFIX | DT_SINGLELINE);
    r.top += h + margin;
  } else {
    const std::size_t cut = pelmo_list::FirstLineCut(title, static_cast<std::size_t>(fit));
    const int h = DrawTextW(dc, title.c_str(), static_cast<int>(cut), &r, DT_NOPREFIX | DT_SINGLELINE);
    r.top += h + margin - 2;
    HGDIOBJ before = m_hDateFont ? SelectObject(dc, m_hDateFont) : nullptr;
    // Measured in the date font, because the date is drawn in it; the 10 pixels keep it apart from
    // the title. The old font returns before the rest of the title is measured.
    const int reserved = TextWidth(dc, date) + 10;
    if (before) SelectObject(dc, before);
    const std::u16string_view rest = std::u16string_view(title).substr(cut);
    const int rest_fit = FitCount(dc, rest, width - reserved);
    RECT second = r;
    second.right = r.right - reserved;
    if (static_cast<std::size_t>(rest_fit) >= rest.size()) {
      const int h2 = DrawTextW(dc, rest.data(), static_cast<int>(rest.size()), &second, DT_NOPREFIX | DT_SINGLELINE);
      r.bottom = std::min<LONG>(r.bottom, r.top + h2);
    } else {
      const std::size_t count = pelmo_list::SecondLineCount(rest, static_cast<std::size_t>(rest_fit));
      // With no room for even one character before the dots, the second line holds only the date.
      if (count > 0) {
        std::u16string shown(rest.substr(0, count));
        shown += u"...";
        const int h2 = DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &second, DT_NOPREFIX | DT_SINGLELINE);
        r.bottom = std::min<LONG>(r.bottom, r.top + h2);
      }
    }
  }
  // The date in the rest of the cell, at its bottom right.
  RECT date_box = *cell;
  // Starts below the title lines drawn so far, but never under the cell, so the box cannot turn
  // upside down.
  date_box.top = std::min(r.top, cell->bottom);
  HGDIOBJ before = m_hDateFont ? SelectObject(dc, m_hDateFont) : nullptr;
  // Read articles keep the grey set for the title, and a selected row keeps the highlight text
  // colour, so that the date stays legible on the fill.
  if (!selected && !article->IsRead()) SetTextColor(dc, kUnreadDate);
  DrawTextW(dc, date.c_str(), -1, &date_box, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
  if (before) SelectObject(dc, before);
  return TRUE;
}

// ---- Selection lists ----

void CRssSelectListView::SetCheck(int row, BOOL checked) {
  // As the base does, without telling the parent.
  if (!WriteCheckBit(row, checked)) return;
  // An "fdr2" row passes its check on to the rows under it, while a row with empty hidden text
  // records it in its channel's flags. Checking a single channel does not change the row above it.
  const std::u16string kind = GetHiddenText(row);
  if (kind == u"fdr2") {
    const int count = GetItemCount();
    for (int next = row + 1; next < count; ++next) {
      const std::u16string other = GetHiddenText(next);
      // The group ends at the first row that is neither empty nor "feed". In the order "fdr2",
      // empty, empty, "fdr2", checking row 0 also checks rows 1 and 2 and stops at row 3. The
      // nested call therefore never meets another "fdr2".
      if (!other.empty() && other != u"feed") break;
      SetCheck(next, checked);
    }
  } else if (kind.empty()) {
    if (auto* channel = reinterpret_cast<CPelmoRssChannel*>(GetItemData(row))) {
      if (checked) channel->flags |= kChannelSelected;
      else channel->flags &= static_cast<WORD>(~kChannelSelected);
    }
  }
}

BOOL CRssSelectListView::DrawCell(HDC dc, RECT* cell, int row, int column, BOOL) {
  if (column != kCheckColumn) return FALSE;
  // TRUE with nothing drawn leaves the check column blank for rows that carry a kind.
  if (!GetHiddenText(row).empty()) return TRUE;
  // Four pixels less than the row, kept between 4 and 12, so a row 14 high gets a box of 10. The
  // box is then centred in the height.
  const int side = std::min<int>(12, std::max<int>(4, static_cast<int>(cell->bottom - cell->top) - 4));
  const int left = static_cast<int>(cell->left) + 3;
  const int top = static_cast<int>(cell->top + (cell->bottom - cell->top - side) / 2);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x40, 0x40, 0x40));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  Rectangle(dc, left, top, left + side, top + side);
  if (GetCheck(row)) {
    // The tick: down from the left third, then up to the top right.
    for (int thick = 0; thick < 2; ++thick) {
      // In a box of 12 the tick runs from (2, 6) to (5, 9) and up to (10, 2). The second pass
      // repeats it one pixel lower to make it thicker.
      MoveToEx(dc, left + 2, top + side / 2 + thick, nullptr);
      LineTo(dc, left + side / 2 - 1, top + side - 3 + thick);
      LineTo(dc, left + side - 2, top + 2 + thick);
    }
  }
  // Both old objects go back before the pen is deleted, as a selected pen cannot be. The white
  // brush is a stock object and needs no deleting.
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  return TRUE;
}
