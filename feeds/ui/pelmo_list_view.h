// The feed reader's list control: a report-mode list view that draws every row itself (icon,
// number, check box, one line of text) and tells its parent about activations, keys and check
// changes; and its three kinds: categories with channels, articles, and tickable channels.
#pragma once

#include <string>

#include "platform/api/commctrl.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

class CPelmoRssArticle;

// To the parent: wParam 1 (tap) or 13 (Enter), lParam the row.
constexpr UINT WM_PELMO_LIST_ACTIVATE = 0x475;
// To the parent after every key but Escape: wParam the key, lParam the digit's index or the row.
constexpr UINT WM_PELMO_LIST_KEY = 0x476;
// To the parent: wParam the row, lParam the new check state.
constexpr UINT WM_PELMO_LIST_CHECK = 0x477;

// Flags of CPelmoListView.
constexpr DWORD kListIcon = 0x01;
constexpr DWORD kListNumber = 0x02;
constexpr DWORD kListCheckBox = 0x04;
constexpr DWORD kListText = 0x08;
constexpr DWORD kListTextFromSlot = 0x10;
constexpr DWORD kListImageFromSlot = 0x20;
constexpr DWORD kListGrid = 0x80;
constexpr DWORD kListBorder = 0x800000;

// The check bit of a row's list-view state (this control's own use of it).
constexpr UINT kListCheckState = 0x10;

class CPelmoListView : public CWindowImpl<CPelmoListView, CListViewCtrlT<CWindow>, CWinTraits<1442840576, 0>>,
                       public CCustomDraw<CPelmoListView> {
 public:
  enum Column { kIconColumn = 0, kNumberColumn = 1, kCheckColumn = 2, kTextColumn = 3, kHiddenColumn = 4 };

  CPelmoListView() = default;
  ~CPelmoListView() override;

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  void OnFinalMessage(HWND) override {}
  virtual std::u16string GetItemText(int row);
  virtual BOOL IsItemBold(int row);
  virtual int GetItemImage(int row);
  virtual BOOL DrawCell(HDC dc, RECT* cell, int row, int column, BOOL selected);
  virtual void RedrawItem(int row);
  virtual void SetCheck(int row, BOOL checked);

  HWND Create(HWND parent, const RECT& rect, DWORD flags);
  int AddItem(LPCWSTR text, LPCWSTR hidden, int icon);
  using CListViewCtrlT<CWindow>::SetItemData;
  using CListViewCtrlT<CWindow>::GetItemData;
  // The text of a logical column (0 to 4); a text of 8192 characters or more reads as empty.
  std::u16string GetItemText(int row, int column) const;
  std::u16string GetItemTextColumn(int row) const { return GetItemText(row, kTextColumn); }
  std::u16string GetHiddenText(int row) const { return GetItemText(row, kHiddenColumn); }
  BOOL SetItemImage(int row, int icon);
  int GetRowImage(int row) const;
  BOOL SetItemState(int row, UINT state, UINT mask) { return CListViewCtrlT<CWindow>::SetItemState(row, state, mask); }
  BOOL GetCheck(int row) const { return (GetItemState(row, kListCheckState) & kListCheckState) != 0; }
  void SetStyle(DWORD flags);
  void SetCheckIcons(int checked, int unchecked) {
    m_nCheckedIcon = checked;
    m_nUncheckedIcon = unchecked;
  }
  void SetItemHeight(int height) { m_nItemHeight = height; }
  int GetTextHeight();
  void LayoutColumns();

  // CCustomDraw's stages.
  DWORD OnPrePaint(int, LPNMCUSTOMDRAW) { return CDRF_NOTIFYITEMDRAW; }
  DWORD OnItemPrePaint(int, LPNMCUSTOMDRAW draw);
  DWORD OnPostPaint(int, LPNMCUSTOMDRAW) { return 0; }
  DWORD OnPreErase(int, LPNMCUSTOMDRAW) { return 0; }
  DWORD OnPostErase(int, LPNMCUSTOMDRAW) { return 0; }
  DWORD OnItemPostPaint(int, LPNMCUSTOMDRAW) { return 0; }
  DWORD OnItemPreErase(int, LPNMCUSTOMDRAW) { return 0; }
  DWORD OnItemPostErase(int, LPNMCUSTOMDRAW) { return 0; }
  DWORD OnSubItemPrePaint(int, LPNMCUSTOMDRAW) { return 0; }

  HFONT m_hNormalFont = nullptr;
  HFONT m_hBoldFont = nullptr;
  COLORREF m_crBackground = 0xFFFFFF;
  COLORREF m_crSelection = 0x4000000D;
  DWORD m_dwFlags = 9;
  int m_nColumns[5] = {2, 0, 1, 3, 4};  // list-view index of icon, number, check box, text, hidden
  int m_nCheckedIcon = 0;
  int m_nUncheckedIcon = 0;
  int m_nItemHeight = 0;
  HPEN m_hGridPen = nullptr;

 protected:
  // The row's drawing in the item-prepaint stage.
  void DrawRow(HDC dc, int row);
  RECT CellRect(int row, int column) const;
  HIMAGELIST SmallImages() const { return GetImageList(LVSIL_SMALL); }
  // Sets or clears the row's check bit (every other state bit kept); false when there is no row.
  bool WriteCheckBit(int row, BOOL checked);

 private:
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCustomDraw(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  LRESULT OnMeasureItem(UINT, WPARAM, LPARAM lparam, BOOL&);
  LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&) { return DLGC_WANTALLKEYS; }
  LRESULT OnKeyDown(UINT message, WPARAM wparam, LPARAM lparam, BOOL&);
  LRESULT OnChar(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnTap(UINT message, WPARAM wparam, LPARAM lparam, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM wparam, LPARAM, BOOL&);
  void Notify(UINT message, WPARAM wparam, LPARAM lparam);
};

// Categories ("fdr") with their channels ("cha") in the main view: rows with unread articles
// are bold, channel rows read "Name(unread/all)".
class CRssChannelListView : public CPelmoListView {
 public:
  BOOL IsItemBold(int row) override;
  BOOL DrawCell(HDC dc, RECT* cell, int row, int column, BOOL selected) override;
};

// Articles of a channel: status icons 0 unread, 1 read, 2 kept; two-line titles and the date.
class CRssArticleListView : public CPelmoListView {
 public:
  ~CRssArticleListView() override;
  int GetItemImage(int row) override;
  BOOL DrawCell(HDC dc, RECT* cell, int row, int column, BOOL selected) override;
  // Sort order 2 (unread first) for mode 2, sort order 1 (newest first) for any other.
  BOOL SortItems(LONG mode);
  HFONT m_hDateFont = nullptr;

 private:
  static int CompareRows(LPARAM a, LPARAM b, LPARAM self);
  LONG sort_mode_ = 1;
};

// Channel selection lists: a group row ("fdr2") ticks its channels up to the next group; a
// channel row (empty hidden text) sets the channel's selected flag.
class CRssSelectListView : public CPelmoListView {
 public:
  void SetCheck(int row, BOOL checked) override;
  // A channel row's check column shows a drawn box, ticked or not; a group row's is empty.
  BOOL DrawCell(HDC dc, RECT* cell, int row, int column, BOOL selected) override;
};

namespace pelmo_list {
// Where a title's first line ends when `fit` characters fit: moved back to the start of an
// ASCII word that does not fit, and past a blank at the cut.
std::size_t FirstLineCut(std::u16string_view title, std::size_t fit);
// How many characters of the second line are drawn before "..." when `fit` of `rest` fit on it
// (0: no second line).
std::size_t SecondLineCount(std::u16string_view rest, std::size_t fit);
}  // namespace pelmo_list
