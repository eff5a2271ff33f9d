/*
 * Shows the feed categories, and the channels of one expanded category, as rows of a list, and
 * turns taps, keys and next/previous requests into a new selection. Rows carry hidden text, "fdr"
 * or "cha", that tells their kind, and a raw pointer to the model object as item data.
 * ShowCategory rebuilds them from a freshly taken category reference, and the walking methods go
 * through it when the channel they want is not on show. Rows can be built once the list window
 * exists, and m_pService has to be set before categories can be fetched.
 */
#include "feeds/ui/pelmo_rss_view.h"

#include <algorithm>

#include "feeds/service/pelmo_rss_service.h"
#include "feeds/ui/memdc.h"
#include "feeds/ui/pelmo_dialog.h"
#include "feeds/ui/vo_image.h"
#include "platform/api/shell_ui.h"
#include "platform/api/time.h"

DWORD CPelmoRssView::s_lastKeyTick = 0;

CPelmoRssView::~CPelmoRssView() {
  if (m_hBackgroundBrush) DeleteObject(m_hBackgroundBrush);
  m_hBackgroundBrush = nullptr;
  // The list window goes before the image list it draws from and before the category reference
  // that keeps its rows' pointers valid. It may already have gone with its parent, hence the
  // IsWindow test.
  if (m_list.m_hWnd && ::IsWindow(m_list.m_hWnd)) m_list.DestroyWindow();
  if (m_hImageList) ImageList_Destroy(m_hImageList);
  m_categories.Release();
}

BOOL CPelmoRssView::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                         DWORD map_id) {
  if (MessageMap(this, window, message, wparam, lparam, result, map_id)
          .On(WM_INITDIALOG, &CPelmoRssView::OnInitDialog)
          .On(WM_PELMO_LIST_ACTIVATE, &CPelmoRssView::OnActivate)
          .On(WM_ERASEBKGND, &CPelmoRssView::OnEraseBackground)
          .On(WM_RSS_UI_NOTIFY, &CPelmoRssView::OnNotifyFrame)
          .On(WM_SIZE, &CPelmoRssView::OnSize)
          .On(WM_PELMO_LIST_KEY, &CPelmoRssView::OnListKey)
          .On(WM_CTLCOLORSTATIC, &CPelmoRssView::OnCtlColorStatic))
    return TRUE;
  // The list's custom drawing and measuring, which reach the view as its parent (the list's
  // own messages stay the list's).
  if (!m_list.m_hWnd || (message != WM_NOTIFY && message != WM_MEASUREITEM)) return FALSE;
  return m_list.ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
}

LRESULT CPelmoRssView::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  SHINITDLGINFO init{};
  init.dwMask = SHIDIM_FLAGS;
  init.hDlg = m_hWnd;
  init.dwFlags = SHIDIF_SIZEDLGFULLSCREEN;
  SHInitDialog(&init);
  RECT client{};
  GetClientRect(&client);
  m_list.Create(m_hWnd, client, kListIcon | kListText);
  CVOImage icons;
  HDC screen = ::GetDC(nullptr);
  CPelmoSkin* skin = GetDialogSkin();
  const std::u16string path = skin ? skin->GetImagePath(kViewIconsImage) : std::u16string();
  if (!path.empty()) icons.Load(screen, path.c_str());
  ::ReleaseDC(nullptr, screen);
  if (m_hImageList) ImageList_Destroy(m_hImageList);
  // Without the picture the list has no icons: an empty list of width 0.
  m_hImageList = ImageList_Create(icons.GetWidth() / 4, icons.GetHeight(), ILC_MASK, 4, 0);
  // The picture is a strip of four icons side by side, so 64 by 16 pixels give four images of 16
  // by 16; magenta pixels become transparent through the mask.
  if (m_hImageList && icons.IsLoaded()) ImageList_AddMasked(m_hImageList, icons.Bitmap(), RGB(255, 0, 255));
  if (m_list.m_hWnd) {
    // The view keeps the image list; the list only shows it.
    ::SetWindowLongW(m_list.m_hWnd, GWL_STYLE, ::GetWindowLongW(m_list.m_hWnd, GWL_STYLE) | static_cast<LONG>(LVS_SHAREIMAGELISTS));
    m_list.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_hImageList));
    m_list.LayoutColumns();
  }
  return 0;
}

void CPelmoRssView::RenewCategories() {
  // Without a service the reference held so far stays in use.
  if (!m_pService) return;
  std::lock_guard<std::recursive_mutex> hold(m_pService->categorys.modelLock);
  m_categories = m_pService->categorys.categories;
}

void CPelmoRssView::RedrawAll() {
  if (!m_list.m_hWnd) return;
  const int count = m_list.GetItemCount();
  // The range is inclusive: five rows are 0 to 4. The request just marks them, and UpdateWindow
  // then paints at once.
  if (count > 0) m_list.SendMessage(LVM_REDRAWITEMS, 0, count - 1);
  m_list.UpdateWindow();
}

// The hidden text decides which type the item data is cast to, so a row's text and pointer must be
// set as a pair. Row -1 gives null, so callers can pass the selected index without testing it.
CPelmoRssCategory* CPelmoRssView::CategoryAt(int row) const {
  return IsCategoryRow(row) ? reinterpret_cast<CPelmoRssCategory*>(m_list.GetItemData(row)) : nullptr;
}

CPelmoRssChannel* CPelmoRssView::ChannelAt(int row) const {
  return IsChannelRow(row) ? reinterpret_cast<CPelmoRssChannel*>(m_list.GetItemData(row)) : nullptr;
}

void CPelmoRssView::SelectRow(int row) {
  if (m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED)) m_list.EnsureVisible(row, FALSE);
}

// With categories A, B (three channels) and C, expanding B puts A at row 0, B at 1, its channels
// at 2 to 4 and C at 5, and returns 1. The name is copied after RenewCategories, which can drop
// the last reference to a category, so a caller passing a category's own name must hold that
// category.
int CPelmoRssView::ShowCategory(std::u16string_view wanted, bool expand) {
  if (!m_list.m_hWnd) return -1;
  m_list.ShowWindow(SW_HIDE);
  RenewCategories();
  std::u16string name(wanted);
  if (name.empty()) {
    const int selected = m_list.GetSelectedIndex();
    // Read before the rows are deleted: a selected category keeps its expanded state, while a
    // selected channel stands for its owner, which is expanded whatever the caller passed.
    if (CategoryAt(selected)) {
      name = m_list.GetItemTextColumn(selected);
      expand = m_list.GetCheck(selected) != FALSE;
    } else if (CPelmoRssChannel* channel = ChannelAt(selected)) {
      if (m_pService)
        if (auto owner = m_pService->categorys.GetChannelCategory(channel->id)) name = owner->name;
      expand = true;
    }
  }
  m_list.DeleteAllItems();
  int found = -1;
  for (auto& category : m_categories) {
    if (!category) continue;
    // The first match alone can expand; a later category of the same name is added collapsed.
    if (found < 0 && category->name == name) {
      found = m_list.AddItem(category->name.c_str(), u"fdr", 0);
      m_list.SetItemData(found, reinterpret_cast<DWORD_PTR>(category.get()));
      if (expand) {
        // The list is created without kListCheckBox; the check bit serves as the expanded mark
        // that OnActivate reads back.
        m_list.SetCheck(found, TRUE);
        for (auto& channel : *category) {
          if (!channel) continue;
          const int row = m_list.AddItem(u"", u"cha", -1);
          m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(channel.get()));
        }
      }
    } else {
      const int row = m_list.AddItem(category->name.c_str(), u"fdr", 1);
      m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(category.get()));
    }
  }
  m_list.LayoutColumns();
  SelectRow(found >= 0 ? found : 0);
  m_list.ShowWindow(SW_SHOW);
  m_list.SetFocus();
  return found;
}

CPelmoRssChannel* CPelmoRssView::GetSelectedChannel() { return m_list.m_hWnd ? ChannelAt(m_list.GetSelectedIndex()) : nullptr; }

DWORD_PTR CPelmoRssView::GetItemObject(int row) {
  if (!m_list.m_hWnd) return 0;
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  return m_list.GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

// The low 16 bits pick the category, but a row matches on the whole value. The category is already
// expanded by then, so a null result can still leave the list rebuilt.
CPelmoRssChannel* CPelmoRssView::SelectChannelById(LONG value) {
  if (!m_pService || !m_list.m_hWnd) return nullptr;
  auto category = m_pService->categorys.GetChannelCategory(static_cast<SHORT>(value & 0xFFFF));
  if (!category) return nullptr;
  const int top = ShowCategory(category->name, true);
  if (top < 0) return nullptr;
  for (int row = m_list.GetItemCount() - 1; row > top; --row) {
    CPelmoRssChannel* channel = ChannelAt(row);
    if (channel && static_cast<LONG>(channel->id) == value) {
      SelectRow(row);
      m_list.SetFocus();
      return channel;
    }
  }
  return nullptr;
}

// A search from the selection wraps once, its second pass starting at row 0. An explicit start
// runs to the last row and then gives null.
CPelmoRssChannel* CPelmoRssView::SelectNextChannel(int start) {
  if (!m_list.m_hWnd) return nullptr;
  const bool from_selection = start == -1;
  int row = from_selection ? m_list.GetSelectedIndex() + 1 : start;
  for (int pass = 0; pass < 2; ++pass) {
    for (; row >= 0 && row < m_list.GetItemCount(); ++row) {
      if (CPelmoRssChannel* channel = ChannelAt(row)) {
        SelectRow(row);
        return channel;
      }
      CPelmoRssCategory* category = CategoryAt(row);
      if (category && category->GetCount() > 0) {
        // ShowCategory renews m_categories while it still needs this category's name, so a
        // reference is held across the call. Row numbers from before the rebuild no longer apply,
        // hence shown + 1 for the first channel.
        CZrSafeObjectPtr<CPelmoRssCategory> keep(category);
        const int shown = ShowCategory(category->name, true);
        if (shown < 0) return nullptr;
        SelectRow(shown + 1);
        return (*keep)[0].get();
      }
    }
    if (!from_selection) return nullptr;
    row = 0;
  }
  return nullptr;
}

CPelmoRssChannel* CPelmoRssView::ShowLastChannelOf(CPelmoRssCategory* category) {
  CZrSafeObjectPtr<CPelmoRssCategory> keep(category);
  const int shown = ShowCategory(category->name, true);
  if (shown < 0) return nullptr;
  // Channels directly follow their category row: a category at row 1 with three channels has its
  // last at row 4.
  const int last = shown + category->GetCount();
  SelectRow(last);
  return ChannelAt(last);
}

CPelmoRssChannel* CPelmoRssView::SelectPrevChannel() {
  if (!m_list.m_hWnd) return nullptr;
  // With no selection this is -2, with the top row selected -1; both loops are then skipped and
  // the wrap decides.
  int row = m_list.GetSelectedIndex() - 1;
  // Up to the category row above the selection.
  for (; row >= 0; --row) {
    if (CPelmoRssChannel* channel = ChannelAt(row)) {
      SelectRow(row);
      return channel;
    }
    if (IsCategoryRow(row)) break;
  }
  // From a category row, the categories above it: the first with channels shows its last.
  while (row > 0) {
    // Example: the first channel of B (row 1) is selected and a collapsed A with two channels is
    // at row 0. The loop above stops at B, A is found here, and expanding it selects row 2.
    const int above = row - 1;
    if (IsChannelRow(above)) break;
    CPelmoRssCategory* category = CategoryAt(above);
    if (!category) break;
    if (category->GetCount() > 0) return ShowLastChannelOf(category);
    row = above;
  }
  // Wrapping: the last category that has channels.
  for (std::int32_t i = m_categories.GetCount() - 1; i >= 0; --i) {
    CPelmoRssCategory* category = m_categories[i].get();
    if (category && category->GetCount() > 0) return ShowLastChannelOf(category);
  }
  return nullptr;
}

BOOL CPelmoRssView::PreTranslateMessage(MSG* msg) { return m_hWnd && ::IsDialogMessageW(m_hWnd, msg); }

LRESULT CPelmoRssView::OnActivate(UINT, WPARAM, LPARAM, BOOL&) {
  // The message's own row is not used; the selected row counts as the activated one.
  const int selected = m_list.GetSelectedIndex();
  if (IsCategoryRow(selected)) {
    // Toggles: the expanded one collapses, another one expands.
    const bool expanded = m_list.GetCheck(selected) != FALSE;
    ShowCategory(m_list.GetItemTextColumn(selected), !expanded);
    return 0;
  }
  if (IsChannelRow(selected)) return ::SendMessageW(GetParent(), WM_RSS_UI_NOTIFY, kUiShow, 0);
  return 0;
}

LRESULT CPelmoRssView::OnNotifyFrame(UINT message, WPARAM wparam, LPARAM lparam, BOOL&) {
  return ::SendMessageW(GetParent(), message, wparam, lparam);
}

LRESULT CPelmoRssView::OnSize(UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
  const int width = LOWORD(lparam), height = HIWORD(lparam);
  // A size that arrives before the list exists, or with an empty area, is ignored.
  if (m_hWnd && m_list.m_hWnd && wparam == SIZE_RESTORED && width > 0 && height > 0) {
    RECT client{};
    GetClientRect(&client);
    m_list.SetWindowPos(nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER);
    m_list.LayoutColumns();
    // The brush was painted for the old client size; OnCtlColorStatic builds a new one when next
    // asked.
    if (m_hBackgroundBrush) DeleteObject(m_hBackgroundBrush);
    m_hBackgroundBrush = nullptr;
    m_list.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }
  return 0;
}

LRESULT CPelmoRssView::OnListKey(UINT, WPARAM wparam, LPARAM, BOOL&) {
  if (wparam != 0x78 && wparam != 0x09) return 0;
  const DWORD now = GetTickCount();
  // Either key counts, so one press of each also stops the service. The unsigned difference
  // survives the wrap of the tick count: from 0xFFFFFF00 to 0x10 is 0x110, or 272 ms, still under
  // 300.
  if (s_lastKeyTick != 0 && now - s_lastKeyTick < kDoublePressMs && m_pService) m_pService->Stop(0);
  s_lastKeyTick = now;
  return 0;
}

// The brush is built on first use and stays the view's, until the next size change or the
// destructor. When the skin gives no image nothing is kept, so the next message tries again.
LRESULT CPelmoRssView::OnCtlColorStatic(UINT, WPARAM wparam, LPARAM, BOOL&) {
  if (m_hBackgroundBrush) return reinterpret_cast<LRESULT>(m_hBackgroundBrush);
  HDC dc = reinterpret_cast<HDC>(wparam);
  SetBkMode(dc, TRANSPARENT);
  CPelmoSkin* skin = GetDialogSkin();
  HDC window_dc = ::GetDC(m_hWnd);
  MEMDC* image = skin ? skin->GetImageMemory(kViewBackgroundImage, window_dc, 0) : nullptr;
  int iw = 0, ih = 0;
  if (!image || !image->GetSize(&iw, &ih)) {
    ::ReleaseDC(m_hWnd, window_dc);
    return 0;
  }
  RECT client{};
  GetClientRect(&client);
  const int cw = client.right - client.left, ch = client.bottom - client.top;
  MEMDC bitmap;
  if (bitmap.Create(window_dc, cw, ch)) {
    // An image smaller than the client leaves part of the new bitmap uncovered, so the background
    // colour goes in first.
    if (iw < cw || ih < ch) {
      SetBkColor(bitmap.hdc, GetBkColor(window_dc));
      ExtTextOutW(bitmap.hdc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
    }
    // The image sits in the bottom right corner. In a client 240 wide, an image of 176 starts at x
    // 64; one of 320 starts at 0 with its left 80 columns cut off.
    int x = cw - iw, y = ch - ih, sx = 0, sy = 0;
    if (x < 0) {
      sx = -x;
      x = 0;
    }
    if (y < 0) {
      sy = -y;
      y = 0;
    }
    BitBlt(bitmap.hdc, x, y, iw - sx, ih - sy, image->hdc, sx, sy, SRCCOPY);
    m_hBackgroundBrush = CreatePatternBrush(bitmap.bitmap);
  }
  // The pattern brush has its own copy of the pixels, so the bitmap can go.
  bitmap.Destroy();
  ::ReleaseDC(m_hWnd, window_dc);
  return reinterpret_cast<LRESULT>(m_hBackgroundBrush);
}
