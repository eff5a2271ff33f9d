// Thin wrappers of the controls (each method one message to the control) and the custom-draw
// mixin that hands NM_CUSTOMDRAW to a handler per drawing stage.
#pragma once

#include "platform/api/commctrl.h"
#include "platform/ui/window.h"

// Works on an existing STATIC window or creates one. TBase supplies the handle, Create and
// SendMessage, so the wrapper can sit on another window class that has them.
template <class TBase = CWindow>
class CStaticT : public TBase {
 public:
  CStaticT(HWND window = nullptr) : TBase(window) {}  // NOLINT
  static LPCWSTR GetWndClassName() { return u"STATIC"; }

  HWND Create(HWND parent, const RECT& rect, LPCWSTR text = nullptr, DWORD style = WS_CHILD | WS_VISIBLE,
              DWORD ex_style = 0, UINT id = 0) {
    return TBase::Create(GetWndClassName(), parent, rect, text, style, ex_style, id);
  }
  // STM_SETIMAGE replies with the image it replaces, so the caller gets the earlier bitmap back,
  // or null when there was none.
  HBITMAP SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(this->SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  }
  HICON SetIcon(HICON icon) {
    return reinterpret_cast<HICON>(this->SendMessage(STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
  }
};
using CStatic = CStaticT<CWindow>;

// Keeps no copy of rows or columns: the control holds them, and each getter asks it again. Rows
// count from 0 and shift on insertion, deletion and sorting, so item data identifies a row more
// lastingly than its number.
template <class TBase = CWindow>
class CListViewCtrlT : public TBase {
 public:
  CListViewCtrlT(HWND window = nullptr) : TBase(window) {}  // NOLINT
  static LPCWSTR GetWndClassName() { return WC_LISTVIEWW; }

  // LVS_REPORT is in the default style because columns and sub-items show only in report view.
  HWND Create(HWND parent, const RECT& rect, DWORD style = WS_CHILD | WS_VISIBLE | LVS_REPORT, DWORD ex_style = 0,
              UINT id = 0) {
    return TBase::Create(GetWndClassName(), parent, rect, nullptr, style, ex_style, id);
  }

  // Columns
  int InsertColumn(int column, const LVCOLUMNW* info) {
    return static_cast<int>(send(LVM_INSERTCOLUMN, column, info));
  }
  // A width or sub_item of -1 means "not given": its mask bit stays off and the control ignores
  // the field. With width 80 and no sub_item the mask is text, format and width, and cx is 80.
  int InsertColumn(int column, LPCWSTR heading, int format = LVCFMT_LEFT, int width = -1, int sub_item = -1) {
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_FMT;
    // The structure serves reading as well and so wants a writable pointer; inserting only reads
    // the text.
    c.pszText = const_cast<LPWSTR>(heading);
    c.fmt = format;
    if (width != -1) {
      c.mask |= LVCF_WIDTH;
      c.cx = width;
    }
    if (sub_item != -1) {
      c.mask |= LVCF_SUBITEM;
      c.iSubItem = sub_item;
    }
    return InsertColumn(column, &c);
  }
  BOOL SetColumnWidth(int column, int width) {
    // The width travels in the low 16 bits, so LVSCW_AUTOSIZE (-1) goes out as 0xFFFF.
    return static_cast<BOOL>(this->SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(static_cast<WORD>(width), 0)));
  }
  int GetColumnWidth(int column) const { return static_cast<int>(this->SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0)); }

  // Rows
  int GetItemCount() const { return static_cast<int>(this->SendMessage(LVM_GETITEMCOUNT)); }
  int InsertItem(const LVITEMW* item) { return static_cast<int>(send(LVM_INSERTITEM, 0, item)); }
  // The zeros only fill parameters: the mask names the text alone, so the control ignores the
  // others.
  int InsertItem(int row, LPCWSTR text) { return InsertItem(LVIF_TEXT, row, text, 0, 0, 0, 0); }
  int InsertItem(int row, LPCWSTR text, int image) { return InsertItem(LVIF_TEXT | LVIF_IMAGE, row, text, 0, 0, image, 0); }
  // The mask decides which arguments count. The reply is the index the row really got, which can
  // differ from `row` in a sorting list, or -1 on failure.
  int InsertItem(UINT mask, int row, LPCWSTR text, UINT state, UINT state_mask, int image, LPARAM param) {
    LVITEMW i{};
    i.mask = mask;
    i.iItem = row;
    i.pszText = const_cast<LPWSTR>(text);
    i.state = state;
    i.stateMask = state_mask;
    i.iImage = image;
    i.lParam = param;
    return InsertItem(&i);
  }
  BOOL SetItem(const LVITEMW* item) { return static_cast<BOOL>(send(LVM_SETITEM, 0, item)); }
  BOOL GetItem(LVITEMW* item) const { return static_cast<BOOL>(send(LVM_GETITEM, 0, item)); }
  // Needs no mask: the message takes the row in wparam and reads just the sub-item and the text.
  // Sub-item 0 is the row's own label.
  BOOL SetItemText(int row, int sub_item, LPCWSTR text) {
    LVITEMW i{};
    i.iSubItem = sub_item;
    i.pszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(send(LVM_SETITEMTEXT, row, &i));
  }
  // The text cut to `units` (terminator included); its length.
  int GetItemText(int row, int sub_item, LPWSTR buffer, int units) const {
    LVITEMW i{};
    i.iSubItem = sub_item;
    i.pszText = buffer;
    // With units 4, "Hello" arrives as "Hel" and a terminator, and the answer is 3.
    i.cchTextMax = units;
    return static_cast<int>(send(LVM_GETITEMTEXT, row, &i));
  }
  BOOL SetItemData(int row, DWORD_PTR data) {
    LVITEMW i{};
    // LVIF_PARAM alone leaves the row's text, image and state untouched.
    i.mask = LVIF_PARAM;
    i.iItem = row;
    i.lParam = static_cast<LPARAM>(data);
    return SetItem(&i);
  }
  DWORD_PTR GetItemData(int row) const {
    LVITEMW i{};
    i.mask = LVIF_PARAM;
    i.iItem = row;
    // A row that cannot be read gives 0, the same as a stored 0; store nonzero values where the
    // difference matters.
    return GetItem(&i) ? static_cast<DWORD_PTR>(i.lParam) : 0;
  }
  BOOL DeleteItem(int row) { return static_cast<BOOL>(this->SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(row))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(this->SendMessage(LVM_DELETEALLITEMS)); }
  // Only bits in `mask` change: state 0 with mask LVIS_SELECTED deselects the row and leaves its
  // focus alone. Row -1 addresses all rows.
  BOOL SetItemState(int row, UINT state, UINT mask) {
    LVITEMW i{};
    i.state = state;
    i.stateMask = mask;
    return static_cast<BOOL>(send(LVM_SETITEMSTATE, row, &i));
  }
  UINT GetItemState(int row, UINT mask) const {
    return static_cast<UINT>(this->SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(row), static_cast<LPARAM>(mask)));
  }
  // The search begins after `start`, which is itself left out; -1 begins at the first row. Answers
  // -1 when no row matches.
  int GetNextItem(int start, UINT flags) const {
    return static_cast<int>(this->SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), MAKELPARAM(static_cast<WORD>(flags), 0)));
  }
  // Gives the first selected row; in a multiple-selection list, pass it back to GetNextItem as the
  // start to reach the next.
  int GetSelectedIndex() const { return GetNextItem(-1, LVNI_SELECTED); }
  BOOL SelectItem(int row) {
    // State and mask are equal, so both bits are switched on. Other rows of a multiple-selection
    // list stay selected.
    if (!SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED)) return FALSE;
    return EnsureVisible(row, FALSE);
  }
  BOOL EnsureVisible(int row, BOOL partial_ok) {
    return static_cast<BOOL>(this->SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), MAKELPARAM(static_cast<WORD>(partial_ok), 0)));
  }
  BOOL GetItemRect(int row, LPRECT rect, UINT code) const {
    if (!rect) return FALSE;
    // The rectangle carries input too: the control reads from `left` which part is wanted
    // (LVIR_BOUNDS, say) and then overwrites it with the answer.
    rect->left = static_cast<LONG>(code);
    return static_cast<BOOL>(send(LVM_GETITEMRECT, row, rect));
  }
  BOOL GetSubItemRect(int row, int sub_item, int code, LPRECT rect) const {
    if (!rect) return FALSE;
    // Here `top` carries the sub-item and `left` the wanted part; both must be set before sending,
    // and the reply replaces them.
    rect->top = sub_item;
    rect->left = code;
    return static_cast<BOOL>(send(LVM_GETSUBITEMRECT, row, rect));
  }
  BOOL RedrawItems(int first, int last) {
    return static_cast<BOOL>(this->SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(first), static_cast<LPARAM>(last)));
  }
  // `compare` receives the two rows' item data, not their numbers, and `sort_value` as its third
  // argument, so item data must be set before sorting.
  BOOL SortItems(PFNLVCOMPARE compare, LPARAM sort_value) {
    return static_cast<BOOL>(this->SendMessage(LVM_SORTITEMS, static_cast<WPARAM>(sort_value), reinterpret_cast<LPARAM>(compare)));
  }
  HIMAGELIST SetImageList(HIMAGELIST list, int kind) {
    return reinterpret_cast<HIMAGELIST>(this->SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(list)));
  }
  HIMAGELIST GetImageList(int kind) const {
    return reinterpret_cast<HIMAGELIST>(this->SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(kind), 0));
  }
  // The caller sets info->pt in client coordinates; the control fills in the rest and answers the
  // row, or -1 when none is there.
  int HitTest(LVHITTESTINFO* info) const { return static_cast<int>(send(LVM_HITTEST, 0, info)); }
  int GetTopIndex() const { return static_cast<int>(this->SendMessage(LVM_GETTOPINDEX)); }
  int GetCountPerPage() const { return static_cast<int>(this->SendMessage(LVM_GETCOUNTPERPAGE)); }

 private:
  // Deducing P lets const and writable structures share one cast. A row of -1 becomes a WPARAM of
  // all ones, which still reads as -1 in the control.
  template <class P>
  LRESULT send(UINT message, int wparam, P* lparam) const {
    return this->SendMessage(message, static_cast<WPARAM>(wparam), reinterpret_cast<LPARAM>(lparam));
  }
};
using CListViewCtrl = CListViewCtrlT<CWindow>;

// NM_CUSTOMDRAW to one handler a drawing stage; each answers CDRF_ values, CDRF_DODEFAULT
// unless T gives its own (a handler of the same name and signature in T).
template <class T>
class CCustomDraw : public CMessageMap {
 public:
  // FALSE leaves `result` untouched, so the message can still be handled elsewhere; TRUE means
  // `result` holds the reply to the control.
  BOOL ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM lparam, LRESULT& result, DWORD = 0) override {
    if (message != WM_NOTIFY) return FALSE;
    auto* draw = reinterpret_cast<LPNMCUSTOMDRAW>(lparam);
    // Other notifications carry other structures behind the same header, so the code is checked
    // before any drawing field is read.
    if (!draw || draw->hdr.code != NM_CUSTOMDRAW) return FALSE;
    // The handlers are not virtual: calling through T picks T's own where it has one. T must
    // derive from CCustomDraw<T>, and its handlers must be accessible from here.
    T* self = static_cast<T*>(this);
    const int id = static_cast<int>(draw->hdr.idFrom);
    switch (draw->dwDrawStage) {
      case CDDS_PREPAINT: result = self->OnPrePaint(id, draw); break;
      case CDDS_POSTPAINT: result = self->OnPostPaint(id, draw); break;
      case CDDS_PREERASE: result = self->OnPreErase(id, draw); break;
      case CDDS_POSTERASE: result = self->OnPostErase(id, draw); break;
      case CDDS_ITEMPREPAINT: result = self->OnItemPrePaint(id, draw); break;
      case CDDS_ITEMPOSTPAINT: result = self->OnItemPostPaint(id, draw); break;
      case CDDS_ITEMPREERASE: result = self->OnItemPreErase(id, draw); break;
      case CDDS_ITEMPOSTERASE: result = self->OnItemPostErase(id, draw); break;
      // The sub-item flag makes this a value of its own, so it does not fall under
      // CDDS_ITEMPREPAINT above.
      case CDDS_ITEMPREPAINT | CDDS_SUBITEM: result = self->OnSubItemPrePaint(id, draw); break;
      // Other sub-item stages, such as CDDS_ITEMPOSTPAINT | CDDS_SUBITEM, end here and get the
      // default drawing.
      default: result = CDRF_DODEFAULT; break;
    }
    return TRUE;
  }

  // With this answer the control announces no items. For OnItemPrePaint to be called, T's
  // OnPrePaint must answer CDRF_NOTIFYITEMDRAW; for OnSubItemPrePaint, OnItemPrePaint must then
  // answer CDRF_NOTIFYSUBITEMDRAW.
  DWORD OnPrePaint(int, LPNMCUSTOMDRAW) { return CDRF_DODEFAULT; }
  DWORD OnPostPaint(int, LPNMCUSTOMDRAW) { return CDRF_DODEFAULT; }
  DWORD OnPreErase(int, LPNMCUSTOMDRAW) { return CDRF_DODEFAULT; }
  DWORD OnPostErase(int, LPNMCUSTOMDRAW) { return CDRF_DODEFAULT; }
  DWORD OnItemPrePaint(int, LPNMCUSTOMDRAW) { return CDRF_DODEFAULT; }
  DWORD OnItemPostPaint(int, LPNMCUSTOMDRAW) { return CDRF_DODEFAULT; }
  DWORD OnItemPreErase(int, LPNMCUSTOMDRAW) { return CDRF_DODEFAULT; }
  DWORD OnItemPostErase(int, LPNMCUSTOMDRAW) { return CDRF_DODEFAULT; }
  DWORD OnSubItemPrePaint(int, LPNMCUSTOMDRAW) { return CDRF_DODEFAULT; }

 protected:
  // Protected, so no one can delete the object through a CCustomDraw pointer.
  ~CCustomDraw() = default;
};
