/*
 * Shows one channel's articles as list rows and carries out the menu, key and tap actions on them.
 * ShowChannel is the centre: it fetches the articles in the current sort order and rebuilds the
 * rows, and most actions that change the set of articles end there. Each row's item data points at
 * an article in m_articles, so the rows depend on that list staying in place. The parent window
 * supplies neighbouring channels and runs updates through WM_RSS_UI_NOTIFY, whose codes also
 * arrive here and are passed on to a reader window.
 */
#include "feeds/ui/rss_list_dlg.h"

#include "feeds/service/pelmo_rss_http.h"
#include "feeds/service/pelmo_rss_service.h"
#include "feeds/ui/pelmo_ui_text.h"
#include "feeds/ui/property_dlg.h"
#include "feeds/ui/read_dlg.h"
#include "feeds/ui/vo_image.h"
#include "feeds/zr/zr_lock.h"
#include "platform/api/commctrl.h"
#include "platform/api/menus.h"

CRssListDlg::CRssListDlg() {
  m_nTemplateId = kTemplate;
  m_helpTopic = u"channel";
  m_nMenuBarId = kMenuBar;
  SetBackground(7, 3);
}

CRssListDlg::~CRssListDlg() {
  // The list window goes first, because it still refers to the image list that the dialog owns and
  // destroys next.
  if (m_list.m_hWnd && ::IsWindow(m_list.m_hWnd)) m_list.DestroyWindow();
  if (m_hImageList) ImageList_Destroy(m_hImageList);
  m_channel = nullptr;
  m_articles.Release();
}

BOOL CRssListDlg::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                       DWORD map_id) {
  // Commands and list messages are tried before the base dialog; painting, menu and notify
  // messages get only what the base leaves unhandled.
  if (MessageMap(this, window, message, wparam, lparam, result, map_id)
          .On(WM_COMMAND, &CRssListDlg::OnCommand)
          .On(WM_PELMO_LIST_ACTIVATE, &CRssListDlg::OnListActivate)
          .On(WM_PELMO_LIST_KEY, &CRssListDlg::OnListKey))
    return TRUE;
  if (CPelmoDialog::ProcessWindowMessage(window, message, wparam, lparam, result, map_id)) return TRUE;
  if (MessageMap(this, window, message, wparam, lparam, result, map_id)
          .On(WM_PAINT, &CRssListDlg::OnPaint)
          .On(WM_INITMENUPOPUP, &CRssListDlg::OnInitMenuPopup)
          .On(WM_RSS_UI_NOTIFY, &CRssListDlg::OnNotify))
    return TRUE;
  // The list's custom drawing and measuring reach the dialog as its parent.
  if (!m_list.m_hWnd || (message != WM_NOTIFY && message != WM_MEASUREITEM)) return FALSE;
  return m_list.ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
}

// Also serves Cancel, the close command and a reader that ended with 3, so each of these ways out
// unloads the channel.
LRESULT CRssListDlg::OnOK() {
  if (m_channel) m_channel->Unload();
  EndDialog(1);
  return 0;
}

LRESULT CRssListDlg::OnInitDialog() {
  // The banner comes before the list, whose top edge is taken from BannerHeight.
  SetBanner(kBannerImage);
  if (HWND parent = ::GetParent(m_hWnd)) {
    WCHAR caption[100] = {};
    ::GetWindowTextW(parent, caption, 100);
    SetWindowTextW(m_hWnd, caption);
  }
  RECT client{};
  GetClientRect(&client);
  client.top += BannerHeight();
  m_list.Create(m_hWnd, client, kListIcon | kListText | kListImageFromSlot | kListGrid);
  CVOImage icons;
  HDC screen = ::GetDC(nullptr);
  CPelmoSkin* skin = GetDialogSkin();
  const std::u16string path = skin ? skin->GetImagePath(kIconsImage) : std::u16string();
  if (!path.empty()) icons.Load(screen, path.c_str());
  ::ReleaseDC(nullptr, screen);
  if (m_hImageList) ImageList_Destroy(m_hImageList);
  // The image is a strip of three equal icons: a width of 48 gives icons 16 wide. Magenta marks
  // the transparent pixels.
  m_hImageList = ImageList_Create(icons.GetWidth() / 3, icons.GetHeight(), ILC_MASK, 3, 0);
  if (m_hImageList && icons.IsLoaded()) ImageList_AddMasked(m_hImageList, icons.Bitmap(), RGB(255, 0, 255));
  if (m_list.m_hWnd) {
    // The dialog keeps the image list; the list only shows it.
    ::SetWindowLongW(m_list.m_hWnd, GWL_STYLE, ::GetWindowLongW(m_list.m_hWnd, GWL_STYLE) | static_cast<LONG>(LVS_SHAREIMAGELISTS));
    m_list.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_hImageList));
  }
  // Null means the channel already in m_channel; without one the list stays empty.
  ShowChannel(nullptr, 0);
  return TRUE;
}

// Only a different channel unloads the old one; null or the same channel just rebuilds the rows,
// which is how the other methods refresh the list.
void CRssListDlg::ShowChannel(CPelmoRssChannel* channel, int row) {
  if (channel && channel != m_channel.get()) {
    if (m_channel) m_channel->Unload();
    m_articles.Release();
    m_channel = channel;
  }
  if (!m_channel || !m_list.m_hWnd) return;
  m_list.ShowWindow(SW_HIDE);
  RECT banner{};
  GetClientRect(&banner);
  banner.bottom = banner.top + BannerHeight();
  InvalidateRect(&banner, TRUE);
  // The banner shows the new name before the articles are read.
  PumpMessages();
  m_list.DeleteAllItems();
  {
    // The lock covers reading, sorting and reading again, so the order cannot change between these
    // steps.
    CPelmoRssModelLock lock(*m_channel);
    m_articles = m_channel->GetArticles();
    // The list's user word tells which sort mode it was built with; on a mismatch the channel
    // sorts and the sorted list is fetched anew.
    if (m_articles.GetUserWord() != m_nSortMode) {
      m_channel->SortArticles(m_nSortMode);
      m_articles = m_channel->GetArticles();
    }
  }
  for (CPelmoRssArticle& article : m_articles) {
    // Skipped articles make row numbers differ from indexes in m_articles, so rows are tied to
    // articles by pointer instead.
    if (m_bUnreadOnly && article.IsRead()) continue;
    const int added = m_list.AddItem(u"", u"art", 0);
    if (added >= 0) m_list.SetItemData(added, reinterpret_cast<DWORD_PTR>(&article));
  }
  SelectRow(row < 0 ? 0 : row);
  m_list.LayoutColumns();
  m_list.ShowWindow(SW_SHOW);
  m_list.SetFocus();
}

void CRssListDlg::SelectRow(int row) {
  // When the row cannot be selected, for instance in an empty list, nothing is scrolled.
  if (m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED)) m_list.EnsureVisible(row, FALSE);
}

// Null when there is no list window or no selected row; callers must check.
CPelmoRssArticle* CRssListDlg::SelectedArticle() const {
  if (!m_list.m_hWnd) return nullptr;
  const int row = m_list.GetSelectedIndex();
  return row < 0 ? nullptr : reinterpret_cast<CPelmoRssArticle*>(m_list.GetItemData(row));
}

void CRssListDlg::RedrawList() {
  if (m_list.m_hWnd) ::RedrawWindow(m_list.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

LRESULT CRssListDlg::OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  CPelmoDialog::OnSize(message, wparam, lparam, handled);
  // The position is kept, so only the size is set: a client area of 240 by 268 with a banner of 24
  // leaves 240 by 244.
  if (wparam == SIZE_RESTORED && m_list.m_hWnd) {
    RECT client{};
    GetClientRect(&client);
    const int banner = BannerHeight();
    ::SetWindowPos(m_list.m_hWnd, nullptr, 0, 0, client.right - client.left, client.bottom - client.top - banner,
                   SWP_NOMOVE | SWP_NOZORDER);
    m_list.LayoutColumns();
  }
  handled = TRUE;
  return 0;
}

LRESULT CRssListDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(m_hWnd, &paint);
  if (m_channel) DrawBannerText(dc, m_channel->name.c_str(), 0, 600, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  EndPaint(m_hWnd, &paint);
  return 0;
}

// Tries to take the service's lock; only a result of 1 counts as free. Without a service the
// answer is no, which grays the update command.
bool CRssListDlg::ServiceFree() {
  if (!m_pService) return false;
  CZrLockHolder hold;
  return hold.Acquire(m_pService, -1, 0) == 1;
}

void CRssListDlg::UpdateMenu(HMENU menu) {
  if (!menu) return;
  // Every mode other than unread-first is shown as sorted by date.
  CheckMenuItem(menu, kCmdListSortByDate, MF_BYCOMMAND | (m_nSortMode != kSortUnreadFirst ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(menu, kCmdListSortUnread, MF_BYCOMMAND | (m_nSortMode == kSortUnreadFirst ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(menu, kCmdListUnreadOnly, MF_BYCOMMAND | (m_bUnreadOnly ? MF_CHECKED : MF_UNCHECKED));
  EnableMenuItem(menu, kCmdListProperties, MF_BYCOMMAND | (m_articles.GetCount() > 0 ? MF_ENABLED : MF_GRAYED));
  EnableMenuItem(menu, kCmdListUpdate, MF_BYCOMMAND | (ServiceFree() ? MF_ENABLED : MF_GRAYED));
  const bool selected = m_list.m_hWnd && m_list.GetSelectedIndex() >= 0;
  for (WORD id : {kCmdListToggleRead, kCmdListAllRead, kCmdListSortByDate, kCmdListSortUnread})
    EnableMenuItem(menu, id, MF_BYCOMMAND | (selected ? MF_ENABLED : MF_GRAYED));
  if (!selected) return;
  CPelmoRssArticle* article = SelectedArticle();
  if (!article) return;
  // The text buffer is local to the lambda, which is enough because SetMenuItemInfoW copies the
  // string into the menu.
  auto set_text = [menu](WORD id, pelmo_resources::StringId string) {
    std::u16string text = pelmo_ui::LoadText(string);
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_TYPE;
    info.fType = MFT_STRING;
    info.dwTypeData = text.data();
    SetMenuItemInfoW(menu, id, FALSE, &info);
  };
  // Both texts name what the command will do next and must use the same tests as OnCommand.
  set_text(kCmdListToggleRead, article->IsRead() ? kStrMarkUnread : kStrMarkRead);
  set_text(kCmdListAllRead, m_channel && m_channel->GetUnreadCount() > 0 ? kStrAllRead : kStrAllUnread);
}

LRESULT CRssListDlg::OnInitMenuPopup(UINT, WPARAM wparam, LPARAM, BOOL&) {
  UpdateMenu(reinterpret_cast<HMENU>(wparam));
  return 0;
}

// Reorders the rows only. m_articles keeps its old order until the next ShowChannel, which sees
// that its user word differs from m_nSortMode.
void CRssListDlg::Sort(LONG mode) {
  if (mode == m_nSortMode) return;
  m_nSortMode = mode;
  if (!m_list.m_hWnd) return;
  m_list.SortItems(mode);
  SelectRow(0);
}

LRESULT CRssListDlg::OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  switch (LOWORD(wparam)) {
    case kCmdListToggleRead:
      if (CPelmoRssArticle* article = SelectedArticle(); article && m_channel) {
        m_channel->SetArticleRead(article, article->IsRead() ? 0 : 1);
        RedrawList();
      }
      return 0;
    case kCmdListAllRead:
      if (m_channel) {
        // One command works both ways: with 5 unread articles all become read, with 0 all become
        // unread.
        m_channel->SetAllRead(m_channel->GetUnreadCount() > 0 ? 1 : 0);
        RedrawList();
      }
      return 0;
    case kCmdListSortByDate: Sort(kSortByDate); return 0;
    case kCmdListSortUnread: Sort(kSortUnreadFirst); return 0;
    case kCmdListProperties: {
      CPropertyDlg dialog;
      dialog.m_channel = m_channel;
      dialog.DoModal(::GetActiveWindow());
      return 0;
    }
    case kCmdListDelete: {
      if (!m_channel) return 0;
      // The row is noted before the rebuild clears the selection. Selecting the same number
      // afterwards lands on the following article: after deleting row 3, the former row 4 is row
      // 3.
      const int row = m_list.m_hWnd ? m_list.GetSelectedIndex() : -1;
      if (CPelmoRssArticle* article = SelectedArticle()) m_channel->DeleteArticle(article);
      // A failed deletion rebuilds the rows as well.
      ShowChannel(nullptr, row);
      if (m_hReaderWindow && ::IsWindow(m_hReaderWindow))
        ::SendMessageW(m_hReaderWindow, WM_RSS_UI_NOTIFY, 1, static_cast<LPARAM>(m_channel->id));
      return 0;
    }
    case kCmdListUpdate: {
      if (!m_channel) return 0;
      // The call waits for the parent's answer; below 200 the rows are left as they are.
      const LRESULT updated = ::SendMessageW(::GetParent(m_hWnd), WM_RSS_UI_NOTIFY, 26, static_cast<LPARAM>(m_channel->id));
      if (updated >= 200) ShowChannel(nullptr, m_list.GetSelectedIndex());
      return 0;
    }
    case kCmdListUnreadOnly:
      m_bUnreadOnly = !m_bUnreadOnly;
      ShowChannel(nullptr, 0);
      return 0;
    case kCmdListClose: OnCancel(); return 0;
    // Clearing the flag lets the base dialog have commands not known here.
    default: handled = FALSE; return 0;
  }
}

// The parent answers with the neighbouring channel. If it returns null, the current channel is
// shown again from row 0.
LRESULT CRssListDlg::OnListKey(UINT, WPARAM wparam, LPARAM, BOOL&) {
  UINT code = 0;
  if (wparam == VK_LEFT) code = 3;
  else if (wparam == VK_RIGHT) code = 2;
  if (!code) return 0;
  auto* next = reinterpret_cast<CPelmoRssChannel*>(::SendMessageW(::GetParent(m_hWnd), WM_RSS_UI_NOTIFY, code, 0));
  ShowChannel(next, 0);
  return 0;
}

LRESULT CRssListDlg::OnListActivate(UINT, WPARAM, LPARAM, BOOL&) {
  if (!m_list.m_hWnd || !m_channel) return 0;
  int row = m_list.GetSelectedIndex();
  if (row < 0) return 0;
  CReadDlg reader;
  reader.m_pService = m_pService;
  reader.m_channel = m_channel;
  reader.m_nZoom = m_nZoom;
  {
    CPelmoRssModelLock lock(*m_channel);
    reader.m_articles = m_channel->GetArticles();
  }
  // After a change of sort mode the channel's list is still in the old order. ShowChannel sorts
  // it, and the reader then takes the same list the rows use, so its index fits m_articles.
  if (reader.m_articles.GetUserWord() != m_nSortMode) {
    ShowChannel(nullptr, row);
    row = m_list.GetSelectedIndex();
    reader.m_articles = m_articles;
  }
  // Must follow the possible rebuild above, which replaces the rows and their article pointers.
  reader.m_pArticle = SelectedArticle();
  const INT_PTR result = reader.DoModal(::GetActiveWindow());
  if (result == 3) {
    OnOK();
    return 0;
  }
  // The reader's rows may have gone: the list follows the channel's current articles.
  const LONG index = reader.m_nIndex;
  // Result 2 calls for new rows, so the search by index below is skipped.
  if (result == 2) {
    ShowChannel(nullptr, row);
    return 0;
  }
  // The reader's index counts the channel's articles; with unread-only set the rows skip the
  // read ones, so the row is the one that shows that article.
  int target = -1;
  // With article 0 read and hidden, article 2 is found in row 1. If no row shows the article, the
  // target stays -1 and the selection is kept.
  if (index >= 0 && index < m_articles.GetCount())
    for (int i = 0; i < m_list.GetItemCount(); ++i)
      if (reinterpret_cast<CPelmoRssArticle*>(m_list.GetItemData(i)) == &m_articles[index]) target = i;
  if (target >= 0 && target != row) SelectRow(target);
  RedrawList();
  return 0;
}

LRESULT CRssListDlg::OnNotify(UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
  switch (wparam) {
    case 1:
      // An lparam of 0 addresses whichever channel is shown; otherwise the id must match. The
      // reader is told first, then the rows are rebuilt at the selected row.
      if (m_channel && (lparam == 0 || lparam == m_channel->id)) {
        if (m_hReaderWindow && ::IsWindow(m_hReaderWindow)) ::SendMessageW(m_hReaderWindow, WM_RSS_UI_NOTIFY, 1, lparam);
        ShowChannel(nullptr, m_list.m_hWnd ? m_list.GetSelectedIndex() : 0);
      }
      return 0;
    case 7: m_hReaderWindow = reinterpret_cast<HWND>(lparam); return 0;
    // Posted instead of sent, so this handler returns without waiting for the parent.
    case kUiChannelsLoaded: ::PostMessageW(::GetParent(m_hWnd), WM_RSS_UI_NOTIFY, kUiChannelsLoaded, 0); return 0;
    default: return 0;
  }
}
