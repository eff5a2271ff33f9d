/*
 * Runs the dialogs that add channels to the subscriptions: a chooser opens one dialog for each
 * way, be it an online or predefined list, an OPML file, an OPML address, a search or a typed
 * address. Lists are read into a CPelmoRssCategorys kept apart from the service's, and just the
 * ticked or imported channels then go into service->categorys under its modelLock, followed by a
 * save. A dialog that has done its work ends with 1, which closes the ones that opened it in turn,
 * while 2 leads back to the chooser. Downloads run as the job of a modal CHttpWaitDlg and report
 * kJobDone, kJobFailed or kJobCancelled.
 */
#include "feeds/ui/new_channel_dlg.h"

#include <algorithm>

#include "feeds/service/pelmo_rss_http.h"
#include "feeds/service/pelmo_rss_service.h"
#include "feeds/service/pelmo_skin.h"
#include "feeds/service/rss_loader_xml.h"
#include "feeds/ui/pelmo_ui_text.h"
#include "feeds/ui/update_dlg.h"
#include "feeds/ui/vo_image.h"
#include "feeds/util/file_list.h"
#include "feeds/util/diag_log.h"
#include "feeds/util/text_encoding.h"
#include "platform/api/buttons.h"
#include "platform/api/dialogs.h"
#include "platform/api/edit_list_combo.h"
#include "platform/api/files.h"
#include "platform/api/shell.h"
#include "platform/api/wide_format.h"
#include "platform/base/text.h"

using pelmo_ui::AppTitle;
using pelmo_ui::ItemText;
using pelmo_ui::LoadText;
using pelmo_ui::Message;

namespace {

// The wait cursor for a scope.
class WaitCursorScope {
 public:
  // SetCursor returns the cursor it replaces, so the destructor can put back exactly that one, on
  // an early return too. Where a message box or dialog follows, the scope is closed before it
  // opens.
  WaitCursorScope() : before_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
  ~WaitCursorScope() { SetCursor(before_); }

 private:
  HCURSOR before_;
};

// Each caller here runs this after its modelLock block has ended, so the lock taken for the change
// is not held through the save. The flag is OR-ed in, which keeps changes already noted. A null
// service is ignored.
void SaveServiceChannels(CPelmoRssService* service) {
  if (!service) return;
  service->categorys.changeFlags |= kCategorysChanged;
  service->SaveChannels();
}

}  // namespace

// ---- shared steps ---------------------------------------------------------------------------

namespace pelmo_new_channel {

// Connects, gets, reads and parses in that order, and a cancel at any of the first three steps is
// reported apart from a failure, so that callers can stay silent about it. Without a service or
// its HTTP object the job fails at once.
LONG DownloadOpml(HWND, CPelmoRssService* service, const std::u16string& address, const OpmlDownload& rules,
                  CPelmoRssCategorys& into) {
  CPelmoRssHttp* http = service ? service->GetHttp() : nullptr;
  if (!http) return kJobFailed;
  if (http->Connect(kUpdateConnectMs) == kRssCancelled) return kJobCancelled;
  const int status = http->Get(address.c_str(), 10);
  if (status == kRssCancelled) return kJobCancelled;
  // Statuses 200 to 399 count as an answer, so 404 ends here as a failure. From this point on the
  // request is closed on both ways out.
  if (status < 200 || status > 399) {
    http->CloseRequest();
    return kJobFailed;
  }
  const WCHAR* text = nullptr;
  const int read = http->ReadXml(&text, rules.readSeconds);
  // Stays failed unless a branch below says otherwise. With needText a read of 0 fails; without it
  // 0 passes and an empty text is parsed. needContent then also asks for at least one category or
  // channel in the parsed list.
  LONG result = kJobFailed;
  if (read == kRssCancelled) {
    result = kJobCancelled;
  } else if ((rules.needText ? read > 0 : read >= 0) && into.LoadOpmlText(read > 0 ? text : u"")) {
    result = !rules.needContent || HasContent(into) ? kJobDone : kJobFailed;
  }
  http->CloseRequest();
  return result;
}

// The job captures the arguments by reference, which holds because DoModal returns only after the
// wait dialog has closed. A negative result, as when the dialog could not be made, becomes
// kJobFailed, so callers have just the kJob values to tell apart.
LONG RunDownload(HWND owner, CPelmoRssService* service, const std::u16string& address, const OpmlDownload& rules,
                 CPelmoRssCategorys& into) {
  CHttpWaitDlg wait;
  wait.m_job = [&](HWND window) { return DownloadOpml(window, service, address, rules, into); };
  const INT_PTR result = wait.DoModal(owner);
  return result < 0 ? kJobFailed : static_cast<LONG>(result);
}

// Returns what stands before the first colon, with A to Z lowered: HTTP:x gives http. A source
// without a colon gives an empty string, which CNewChannelListDlg treats as a file path.
std::u16string SchemeOf(std::u16string_view source) {
  const std::size_t colon = source.find(u':');
  if (colon == std::u16string_view::npos) return {};
  std::u16string scheme(source.substr(0, colon));
  for (char16_t& c : scheme)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return scheme;
}

// With language 9 and the keyword news the address ends in ?lang=9&keyword=news. When nothing is
// left after escaping, the keyword parameter is dropped altogether and the address ends in
// ?lang=9.
std::u16string SearchAddress(const std::u16string& service, LONG language, std::u16string_view keyword) {
  const std::u16string escaped = UrlEscapeText(keyword);
  if (!escaped.empty())
    return platform::format_wide_text(u"%s?lang=%ld&keyword=%s", service.c_str(), language, escaped.c_str());
  return platform::format_wide_text(u"%s?lang=%ld", service.c_str(), language);
}

// Counts the channels held by the default category, 0 when there is none. Above 0 the import step
// asks which category they shall go into.
LONG UncategorisedCount(CPelmoRssCategorys& list) {
  return list.defaultCategory ? static_cast<LONG>(list.defaultCategory->GetCount()) : 0;
}

// Either kind is enough, so a list of categories without a single channel also counts as content.
bool HasContent(CPelmoRssCategorys& list) { return list.categories.GetCount() > 0 || list.channels.GetCount() > 0; }

// Shows the import step for an already loaded list and merges the list into the service. Returns 1
// after the merge and 2 when the step was left or there is no service; callers close themselves on
// 1 only. The list is borrowed, so it must live until this returns.
LONG ImportList(HWND owner, CPelmoRssService* service, CPelmoRssCategorys& list) {
  CNewChannelImportDlg2 step;
  step.m_pService = service;
  step.m_pList = &list;
  if (step.DoModal(owner) != 1 || !service) return 2;
  WaitCursorScope wait;
  const WORD ticker = kChannelTicker, update = kChannelAutoUpdate;
  // The two words complement each other: each flag stands in exactly one of them, so a cleared box
  // takes the flag away instead of leaving what the list had. With only the ticker box ticked, set
  // is kChannelTicker and clear is kChannelAutoUpdate.
  const WORD set = static_cast<WORD>((step.m_bTicker ? ticker : 0) | (step.m_bAutoUpdate ? update : 0));
  const WORD clear = static_cast<WORD>((step.m_bTicker ? 0 : ticker) | (step.m_bAutoUpdate ? 0 : update));
  {
    // The lock is taken after the dialog has closed and spans the merge alone, so nobody waits for
    // it while the user is choosing.
    std::lock_guard<std::recursive_mutex> model(service->categorys.modelLock);
    service->categorys.ImportChannels(list, step.m_category, set, clear);
  }
  SaveServiceChannels(service);
  return 1;
}

}  // namespace pelmo_new_channel

using namespace pelmo_new_channel;

// ---- the heading ----------------------------------------------------------------------------

CPelmoHeadedDialog::CPelmoHeadedDialog(pelmo_resources::DialogId templateId, pelmo_resources::MenuId menuBarId,
                                       const char16_t* helpTopic) {
  m_nTemplateId = templateId;
  m_nMenuBarId = menuBarId;
  m_helpTopic = helpTopic;
  SetBackground(7, 3);
}

// OK takes the cancel path. Success is reported by the dialogs themselves, which call EndDialog(1)
// once their work is done.
LRESULT CPelmoHeadedDialog::OnOK() { return OnCancel(); }

void CPelmoHeadedDialog::InitHeading() {
  SetItemFont(kHeading, nullptr, 0, 600);
  if (HWND line = GetDlgItem(kLine); line && m_line.SubclassWindow(line)) m_line.SetLine(kLineColour, 1, 0);
}

LRESULT CPelmoHeadedDialog::OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  const LRESULT result = CPelmoDialog::OnSize(message, wparam, lparam, handled);
  // A size message can come before InitHeading has subclassed the line; until then there is
  // nothing to redraw.
  if (m_line.m_hWnd) {
    m_line.SetLine(kLineColour, 1, 0);
    m_line.Invalidate();
  }
  return result;
}

// Gives the area for lists in client coordinates, the ones StretchList and the list creation
// expect. With the line's bottom at 40 the area starts at 48; without a line it starts at the top
// of the client area.
RECT CPelmoHeadedDialog::BelowLine() {
  RECT client{};
  GetClientRect(&client);
  if (HWND line = GetDlgItem(kLine)) {
    RECT r{};
    ::GetWindowRect(line, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    client.top = r.bottom + 8;
  }
  // The soft-key bar lies over the bottom of the full-screen dialog: what goes below the line
  // ends above the bar, so that no row or caption hides under it.
  if (m_hWndMenuBar && ::IsWindow(m_hWndMenuBar)) {
    RECT bar{};
    ::GetWindowRect(m_hWndMenuBar, &bar);
    POINT top{bar.left, bar.top};
    ::ScreenToClient(m_hWnd, &top);
    // With a client bottom of 320 and the bar's top at 294 the area ends at 294. A bar below the
    // client area changes nothing, and the maximum keeps the bottom from rising above the top.
    if (top.y < client.bottom) client.bottom = std::max(client.top, top.y);
  }
  return client;
}

// Cuts a skin picture into four icons side by side: a 64 x 16 strip gives icons 0 to 3 of 16 x 16,
// the numbers that the rows use. Magenta becomes transparent. The image list belongs to the
// dialog, and the derived class's destructor destroys it.
HIMAGELIST CPelmoHeadedDialog::MakeImages(LONG skinImage) {
  CVOImage icons;
  HDC screen = ::GetDC(nullptr);
  CPelmoSkin* skin = GetDialogSkin();
  const std::u16string path = skin ? skin->GetImagePath(skinImage) : std::u16string();
  if (!path.empty()) icons.Load(screen, path.c_str());
  ::ReleaseDC(nullptr, screen);
  if (m_hImages) ImageList_Destroy(m_hImages);
  // Both sizes are kept at 1 or more, because an image list cannot be made with a zero size. If no
  // picture was loaded, the list is still made but stays empty.
  m_hImages = ImageList_Create(std::max(1, icons.GetWidth() / 4), std::max(1, icons.GetHeight()), ILC_MASK, 4, 0);
  if (m_hImages && icons.IsLoaded()) ImageList_AddMasked(m_hImages, icons.Bitmap(), RGB(255, 0, 255));
  return m_hImages;
}

// The list control sends its notifications and row measuring to its parent, so the dialog hands
// these two messages back to it. Called last in the message chain, after the dialog's own handlers
// have passed on the message.
BOOL CPelmoHeadedDialog::ForwardToList(CPelmoListView& list, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                       LRESULT& result, DWORD map_id) {
  if (!list.m_hWnd || (message != WM_NOTIFY && message != WM_MEASUREITEM)) return FALSE;
  return list.ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
}

// Fills the area below the line except for bottomMargin, which callers reserve for a caption or
// description. A margin larger than the area gives a height of 0, not a negative one. Does nothing
// before the list is created, so size handlers may call it early.
void CPelmoHeadedDialog::StretchList(CPelmoListView& list, LONG bottomMargin) {
  if (!list.m_hWnd) return;
  RECT area = BelowLine();
  area.bottom -= bottomMargin;
  if (area.bottom < area.top) area.bottom = area.top;
  list.SetWindowPos(nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                    SWP_NOZORDER | SWP_NOOWNERZORDER);
  list.LayoutColumns();
}

// Scrolls to the row only if it could be selected, so a row that does not exist, as in an empty
// list, is left alone.
static void SelectRow(CPelmoListView& list, int row) {
  if (list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED)) list.EnsureVisible(row, FALSE);
}

// Without LVS_SHAREIMAGELISTS the list view would destroy the image list along with itself, and
// the dialog's destructor would then destroy it a second time. The style is therefore set before
// the images are handed over.
static void ShareImages(CPelmoListView& list, HIMAGELIST images) {
  if (!list.m_hWnd) return;
  ::SetWindowLongW(list.m_hWnd, GWL_STYLE, ::GetWindowLongW(list.m_hWnd, GWL_STYLE) | static_cast<LONG>(LVS_SHAREIMAGELISTS));
  list.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
}

// ---- the chooser ----------------------------------------------------------------------------

CNewChannelDlg::CNewChannelDlg() : CPelmoHeadedDialog(kTemplate, kMenuBar, u"new") {}

CNewChannelDlg::~CNewChannelDlg() {
  // The list window goes before the image list that it draws with.
  if (m_list.m_hWnd && ::IsWindow(m_list.m_hWnd)) m_list.DestroyWindow();
  if (m_hImages) ImageList_Destroy(m_hImages);
}

BOOL CNewChannelDlg::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                          DWORD map_id) {
  if (MessageMap(this, window, message, wparam, lparam, result, map_id)
          .On(WM_COMMAND, &CNewChannelDlg::OnCommand)
          .On(WM_PELMO_LIST_ACTIVATE, &CNewChannelDlg::OnActivate))
    return TRUE;
  // The dialog's own handlers come first, then the common ones of CPelmoDialog, and only what both
  // leave over is offered to the list.
  if (CPelmoDialog::ProcessWindowMessage(window, message, wparam, lparam, result, map_id)) return TRUE;
  return ForwardToList(m_list, window, message, wparam, lparam, result, map_id);
}

LRESULT CNewChannelDlg::OnInitDialog() {
  InitHeading();
  m_list.Create(m_hWnd, BelowLine(), kListIcon | kListText);
  ShareImages(m_list, MakeImages(kImage));
  struct Row {
    pelmo_resources::StringId string;
    int icon;
    bool shown;
  };
  // Stays null without a service. The rows that need a setting are then hidden, and three remain:
  // import, download and input.
  const PELMO_RSS_ENVIRONMENT* env = m_pService ? &m_pService->environment : nullptr;
  // The predefined list is offered only if its file is really there; a configured path alone is
  // not enough.
  auto exists = [](const std::u16string& path) {
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  const Row rows[] = {
      {kStrChooseOnline, 0, env && !env->opmlOnlineUrl.empty()},
      {kStrChoosePreDefined, 0, env && exists(env->filePreDefine)},
      {kStrChooseImport, 2, true},
      {kStrChooseDownload, 1, true},
      {kStrChooseSearch, 1, env && !env->opmlSearchUrl.empty()},
      {kStrChooseInput, 3, true},
  };
  for (const Row& row : rows) {
    if (!row.shown) continue;
    const std::u16string text = LoadText(row.string);
    const int added = m_list.AddItem(text.c_str(), u"", row.icon);
    // The row keeps its string id and not its position, because hidden rows shift the positions.
    // OpenSelected switches on this id.
    if (added >= 0) m_list.SetItemData(added, pelmo_resources::Id(row.string));
  }
  m_list.LayoutColumns();
  SelectRow(m_list, 0);
  m_list.SetFocus();
  // The focus was set by hand just before; FALSE tells the dialog manager to leave it there.
  return FALSE;
}

LRESULT CNewChannelDlg::OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  const LRESULT result = CPelmoHeadedDialog::OnSize(message, wparam, lparam, handled);
  // The base handler comes first; the list is then fitted to the size that the dialog has
  // afterwards.
  StretchList(m_list, 0);
  return result;
}

LRESULT CNewChannelDlg::OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  if (LOWORD(wparam) != kCmdDialogAction) {
    // Commands other than the action key are marked unhandled, so that the rest of the chain still
    // gets them.
    handled = FALSE;
    return 0;
  }
  OpenSelected();
  return 0;
}

LRESULT CNewChannelDlg::OnActivate(UINT, WPARAM, LPARAM, BOOL&) {
  OpenSelected();
  return 0;
}

// Reached from both the action command and a list activation. Opens the dialog for the selected
// row and waits for it; without a selection or a service nothing happens.
void CNewChannelDlg::OpenSelected() {
  const int row = m_list.m_hWnd ? m_list.GetSelectedIndex() : -1;
  if (row < 0 || !m_pService) return;
  const auto choice = static_cast<pelmo_resources::StringId>(m_list.GetItemData(row));
  const PELMO_RSS_ENVIRONMENT& env = m_pService->environment;
  INT_PTR result = 2;
  switch (choice) {
    case kStrChooseOnline:
    case kStrChoosePreDefined: {
      CNewChannelListDlg dialog;
      dialog.m_pService = m_pService;
      // Both choices share one dialog, which tells them apart by the scheme of m_source: an
      // address with the language added is downloaded, a file path is read directly. LONG{} gives
      // the argument the type that %ld reads.
      dialog.m_source = choice == kStrChooseOnline
                            ? platform::format_wide_text(u"%s?lang=%ld", env.opmlOnlineUrl.c_str(),
                                                         LONG{m_pService->languages.GetLanguage()})
                            : env.filePreDefine;
      result = dialog.DoModal(m_hWnd);
      break;
    }
    case kStrChooseImport: {
      CNewChannelImportDlg dialog;
      dialog.m_pService = m_pService;
      result = dialog.DoModal(m_hWnd);
      break;
    }
    case kStrChooseDownload: {
      CNewChannelDownload dialog;
      dialog.m_pService = m_pService;
      result = dialog.DoModal(m_hWnd);
      break;
    }
    case kStrChooseSearch: {
      CNewChannelSearchDlg dialog;
      dialog.m_pService = m_pService;
      result = dialog.DoModal(m_hWnd);
      break;
    }
    case kStrChooseInput: {
      CNewChannelInputDlg2 dialog;
      dialog.m_pService = m_pService;
      result = dialog.DoModal(m_hWnd);
      break;
    }
    default: return;
  }
  // The dialog was left without adding anything, so the chooser stays open and its list takes the
  // focus again for another choice.
  if (result == 2) {
    if (m_list.m_hWnd) m_list.SetFocus();
    return;
  }
  EndDialog(1);
}

// ---- channel lists --------------------------------------------------------------------------

CChannelPickDlg::~CChannelPickDlg() {
  // As in the chooser, the window that uses the images is destroyed before the images.
  if (m_list.m_hWnd && ::IsWindow(m_list.m_hWnd)) m_list.DestroyWindow();
  if (m_hImages) ImageList_Destroy(m_hImages);
}

BOOL CChannelPickDlg::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                           DWORD map_id) {
  if (MessageMap(this, window, message, wparam, lparam, result, map_id)
          .On(WM_COMMAND, &CChannelPickDlg::OnCommand)
          .On(WM_PELMO_LIST_ACTIVATE, &CChannelPickDlg::OnActivate))
    return TRUE;
  if (CPelmoDialog::ProcessWindowMessage(window, message, wparam, lparam, result, map_id)) return TRUE;
  return ForwardToList(m_list, window, message, wparam, lparam, result, map_id);
}

// Called by the derived dialogs after InitHeading and before FillList, which does nothing while
// there is no list window.
void CChannelPickDlg::CreateList() {
  m_list.Create(m_hWnd, BelowLine(), kListIcon | kListCheckBox | kListText);
  ShareImages(m_list, MakeImages(kImage));
}

LRESULT CChannelPickDlg::OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  const LRESULT result = CPelmoHeadedDialog::OnSize(message, wparam, lparam, handled);
  StretchList(m_list, 0);
  return result;
}

// Rebuilds all rows from m_pList: one row for each category and, if open is set, the channels of
// the first category with the given name below it. At most one category is therefore open at a
// time. The window is hidden meanwhile, so that the rebuilding is not seen.
void CChannelPickDlg::FillList(const std::u16string& category, bool open) {
  if (!m_list.m_hWnd || !m_pList) return;
  m_list.ShowWindow(SW_HIDE);
  m_list.DeleteAllItems();
  int current = -1;
  for (std::int32_t i = 0; i < m_pList->categories.GetCount(); ++i) {
    CPelmoRssCategory* group = m_pList->categories[i].get();
    if (!group) continue;
    // The hidden text marks a category row for OnActivate, and image 1 means closed; the opened
    // category gets image 0 further down.
    const int row = m_list.AddItem(group->name.c_str(), u"fdr2", 1);
    if (row < 0) continue;
    m_list.SetItemData(row, static_cast<DWORD_PTR>(i));
    // Only the first category with the name becomes the current one; a second one of the same name
    // stays closed.
    if (current >= 0 || group->name != category) continue;
    current = row;
    if (!open) continue;
    m_list.SetItemImage(row, 0);
    for (std::int32_t c = 0; c < group->GetCount(); ++c) {
      CPelmoRssChannel* channel = (*group)[c].get();
      if (!channel) continue;
      const int added = m_list.AddItem(channel->name.c_str(), u"", -2);
      if (added < 0) continue;
      // Category rows carry their index, channel rows a bare pointer. The channels in m_pList must
      // therefore live as long as the rows do.
      m_list.SetItemData(added, reinterpret_cast<DWORD_PTR>(channel));
      // The tick comes from the channel's own flag, so a category that is closed and opened again
      // shows what the flags hold.
      if (channel->flags & kChannelSelected) m_list.SetCheck(added, TRUE);
    }
  }
  m_list.LayoutColumns();
  m_list.Invalidate();
  // If no category had the name, the first row is selected.
  SelectRow(m_list, current < 0 ? 0 : current);
  m_list.ShowWindow(SW_SHOW);
  m_list.SetFocus();
  // Lets a derived dialog bring its other texts up to date after each refill.
  AfterFill();
}

// On a category row this toggles: image 1 means it is closed, so it is opened, and any other image
// closes it by refilling with open unset. On a channel row it flips the tick.
LRESULT CChannelPickDlg::OnActivate(UINT, WPARAM, LPARAM, BOOL&) {
  const int row = m_list.m_hWnd ? m_list.GetSelectedIndex() : -1;
  if (row < 0) return 0;
  if (m_list.GetHiddenText(row) == u"fdr2") {
    FillList(m_list.GetItemTextColumn(row), m_list.GetRowImage(row) == 1);
    return 0;
  }
  m_list.SetCheck(row, !m_list.GetCheck(row));
  m_list.RedrawItem(row);
  return 0;
}

LRESULT CChannelPickDlg::OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  if (LOWORD(wparam) != kCmdDialogAdd) {
    handled = FALSE;
    return 0;
  }
  OnAdd();
  return 0;
}

// Moves through all categories, open or not, because it reads the channels' flags and not the
// rows. Returns how many were ticked, or -1 without rows, list or service, and counts the accepted
// ones in added. Three ticked channels of which one is refused give 3 and added 2.
LONG CChannelPickDlg::AddTicked(LONG& added) {
  added = 0;
  if (!m_list.m_hWnd || m_list.GetItemCount() == 0 || !m_pList || !m_pService) return -1;
  LONG ticked = 0;
  CPelmoRssCategorys& target = m_pService->categorys;
  // Held through the whole loop, so that no other holder of the lock sees a half-added selection.
  std::lock_guard<std::recursive_mutex> model(target.modelLock);
  for (std::int32_t i = 0; i < m_pList->categories.GetCount(); ++i) {
    CZrSafeObjectPtr<CPelmoRssCategory> group = m_pList->categories[i];
    if (!group) continue;
    for (std::int32_t c = 0; c < group->GetCount(); ++c) {
      CZrSafeObjectPtr<CPelmoRssChannel> channel = (*group)[c];
      if (!channel || !(channel->flags & kChannelSelected)) continue;
      ++ticked;
      // The service hands out the id and the file name of a new subscription.
      const SHORT id = channel->id;
      const std::u16string file = channel->fileName;
      CPelmoRssCategorys* owner = channel->owner;
      channel->id = 0;
      channel->fileName.clear();
      channel->flags &= static_cast<WORD>(~kChannelSelected);
      // The channel goes into the category that has the name of its group in the list. The tick
      // was taken off before, so an accepted channel does not carry it into the subscriptions.
      if (target.AddChannel(channel.get(), group->name)) {
        ++added;
      } else {
        // A refused channel stays as it was in the list, still ticked.
        channel->id = id;
        channel->fileName = file;
        channel->owner = owner;
        channel->flags |= kChannelSelected;
      }
    }
  }
  return ticked;
}

// The base class works on m_pList; here it points to the dialog's own m_loaded, which lives as
// long as the dialog.
CNewChannelListDlg::CNewChannelListDlg() : CChannelPickDlg(kTemplate, kMenuBar, u"new") { m_pList = &m_loaded; }

BOOL CNewChannelListDlg::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                              DWORD map_id) {
  if (MessageMap(this, window, message, wparam, lparam, result, map_id)
          .On(kDownloadMessage, &CNewChannelListDlg::OnDownload)
          .On(WM_TIMER, &CNewChannelListDlg::OnTimer))
    return TRUE;
  // Just the download message and the timer are special here; commands and activations are handled
  // by the base class.
  return CChannelPickDlg::ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
}

LRESULT CNewChannelListDlg::OnInitDialog() {
  InitHeading();
  CreateList();
  const std::u16string scheme = SchemeOf(m_source);
  if (scheme != u"http" && scheme != u"https") {
    // A local file is read at once, with no wait dialog, and all categories start closed.
    m_loaded.LoadOpmlFile(m_source.c_str());
    FillList(u"", false);
  } else {
    // The list holds the focus while the download runs, so that the dialog gives it back to
    // the list (and not to its opener) when the wait dialog closes.
    if (m_list.m_hWnd) m_list.SetFocus();
    // Posted and not called, because a modal wait dialog opened from here would keep the
    // initialisation from returning, and this dialog would not be shown yet.
    PostMessageW(m_hWnd, kDownloadMessage, 0, 0);
  }
  return FALSE;
}

// Loads the online list into m_loaded. While the dialog is not in front it puts itself off by a
// timer, at most kDownloadDelays times, after which the download starts anyway.
LRESULT CNewChannelListDlg::OnDownload(UINT, WPARAM, LPARAM, BOOL&) {
  // The message can arrive while the dialog is still being made: the wait dialog goes in front
  // of the shown list dialog, never behind it.
  if ((!IsWindowVisible() || ::GetForegroundWindow() != m_hWnd) && m_nDownloadDelays < kDownloadDelays) {
    ++m_nDownloadDelays;
    SetTimer(kDownloadTimer, kDownloadDelayMs, nullptr);
    return 0;
  }
  const LONG result = RunDownload(m_hWnd, m_pService, m_source, OpmlDownload{40, true, false}, m_loaded);
  if (result == kJobDone) {
    FillList(u"", false);
    return 0;
  }
  // Only a failure is reported, since a user who cancelled knows about it. Both end with 2,
  // because there is no list to choose from, and the chooser takes over again.
  if (result == kJobFailed) Message(m_hWnd, LoadText(kStrDownloadFailed), u"", MB_ICONEXCLAMATION);
  EndDialog(2);
  return 0;
}

LRESULT CNewChannelListDlg::OnTimer(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  if (wparam != kDownloadTimer) {
    handled = FALSE;
    return 0;
  }
  // A window timer repeats until it is killed, and one tick is enough. The posted message then
  // checks anew whether the dialog is in front.
  KillTimer(kDownloadTimer);
  PostMessageW(m_hWnd, kDownloadMessage, 0, 0);
  return 0;
}

// Closes only if at least one channel was accepted. Of three ticked channels with one accepted,
// that one is saved and the dialog ends with 1; with nothing ticked it simply stays open.
void CNewChannelListDlg::OnAdd() {
  LONG added = 0;
  const LONG ticked = AddTicked(added);
  if (ticked < 0) {
    Message(m_hWnd, LoadText(kStrNothingToAdd), AppTitle(m_pService), MB_ICONEXCLAMATION);
    return;
  }
  if (ticked == 0) return;
  if (added == 0) {
    // Every ticked channel is subscribed already: the user is told, and the list stays.
    Message(m_hWnd, LoadText(kStrAllSubscribed), AppTitle(m_pService), MB_ICONEXCLAMATION);
    return;
  }
  SaveServiceChannels(m_pService);
  EndDialog(1);
}

// ---- search ---------------------------------------------------------------------------------

CNewChannelSearchDlg::CNewChannelSearchDlg() : CPelmoHeadedDialog(kTemplate, kMenuBar, u"new") {}

BOOL CNewChannelSearchDlg::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                                LRESULT& result, DWORD map_id) {
  if (MessageMap(this, window, message, wparam, lparam, result, map_id).On(WM_COMMAND, &CNewChannelSearchDlg::OnCommand))
    return TRUE;
  return CPelmoDialog::ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
}

LRESULT CNewChannelSearchDlg::OnInitDialog() {
  InitHeading();
  // The limit of 260 characters is one less than the 261 that Search passes to ItemText.
  if (HWND edit = GetDlgItem(kKeyword)) {
    ::SendMessageW(edit, EM_LIMITTEXT, 260, 0);
    ::SetFocus(edit);
  }
  return FALSE;
}

LRESULT CNewChannelSearchDlg::OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  if (LOWORD(wparam) != kCmdDialogAction) {
    handled = FALSE;
    return 0;
  }
  Search();
  return 0;
}

// Downloads the answer for the keyword into m_loaded and shows it in a second dialog. An empty
// keyword is allowed and asks the service without one. After a failure, a cancel or an answer that
// is left, this dialog stays open for another try.
void CNewChannelSearchDlg::Search() {
  if (!m_pService) return;
  const std::u16string keyword = ItemText(m_hWnd, kKeyword, 261);
  m_address = SearchAddress(m_pService->environment.opmlSearchUrl, LONG{m_pService->languages.GetLanguage()}, keyword);
  const LONG result = RunDownload(m_hWnd, m_pService, m_address, OpmlDownload{40, false, false}, m_loaded);
  m_address.clear();
  if (result == kJobFailed) {
    Message(m_hWnd, LoadText(kStrDownloadFailed), u"", MB_ICONEXCLAMATION);
    return;
  }
  if (result != kJobDone) return;
  CNewChannelSearchDlg2 answer;
  answer.m_pService = m_pService;
  // The answer dialog borrows m_loaded, whose channels its rows point to. It is modal, so no new
  // search can refill the list meanwhile.
  answer.m_pList = &m_loaded;
  if (answer.DoModal(m_hWnd) == 1) EndDialog(1);
}

CNewChannelSearchDlg2::CNewChannelSearchDlg2() : CChannelPickDlg(kTemplate, kMenuBar, u"new") {}

LRESULT CNewChannelSearchDlg2::OnInitDialog() {
  InitHeading();
  CreateList();
  // The answer is already loaded when this dialog opens, so the list can be filled during
  // initialisation.
  FillList(u"", false);
  return FALSE;
}

// FillList calls this at its end, so the heading and the description are set from the answer on
// the first fill and again whenever a category is opened or closed.
void CNewChannelSearchDlg2::AfterFill() {
  if (!m_pList) return;
  SetDlgItemTextW(m_hWnd, kHeading, m_pList->title.c_str());
  SetDlgItemTextW(m_hWnd, kDescription, m_pList->description.c_str());
}

// Calls the headed dialog's handler and not the one of CChannelPickDlg, which would stretch the
// list over the description. With an area from 48 to 294 and a description 40 high, the list ends
// at 254 and the description fills the rest.
LRESULT CNewChannelSearchDlg2::OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  const LRESULT result = CPelmoHeadedDialog::OnSize(message, wparam, lparam, handled);
  HWND description = GetDlgItem(kDescription);
  LONG height = 0;
  RECT d{};
  if (description) {
    ::GetWindowRect(description, &d);
    height = d.bottom - d.top;
  }
  StretchList(m_list, height);
  // The list has its new place by now, so the description is set directly below it, as wide as the
  // list and with its height unchanged.
  if (description && m_list.m_hWnd) {
    RECT l{};
    ::GetWindowRect(m_list.m_hWnd, &l);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&l), 2);
    ::SetWindowPos(description, nullptr, l.left, l.bottom, l.right - l.left, height, SWP_NOZORDER | SWP_NOOWNERZORDER);
  }
  return result;
}

void CNewChannelSearchDlg2::OnAdd() {
  LONG added = 0;
  LONG ticked = 0;
  {
    // The scope ends before the messages below, so they do not appear under the wait cursor.
    WaitCursorScope wait;
    ticked = AddTicked(added);
  }
  // Covers both -1 for an empty list and 0 for nothing ticked; neither gives a message here.
  if (ticked <= 0) return;
  if (added == 0) {
    Message(m_hWnd, LoadText(kStrAllSubscribed), AppTitle(m_pService), MB_ICONEXCLAMATION);
    return;
  }
  SaveServiceChannels(m_pService);
  EndDialog(1);
}

// ---- a typed address ------------------------------------------------------------------------

void FillCategoryBox(HWND box, CPelmoRssService* service) {
  // Fills the box with the service's category names and adds the name for uncategorised channels
  // unless a category already has it. Callers read the choice back with SelectedText, by its text
  // and not by its item data.
  if (!box) return;
  bool uncategorised = false;
  const std::u16string none = LoadText(kStrUncategorised);
  if (service) {
    CPelmoRssCategoryList categories;
    {
      // The lock is held for this assignment only and is released before messages go to the box.
      std::lock_guard<std::recursive_mutex> hold(service->categorys.modelLock);
      categories = service->categorys.categories;
    }
    for (std::int32_t i = 0; i < categories.GetCount(); ++i) {
      CPelmoRssCategory* category = categories[i].get();
      if (!category) continue;
      const LRESULT item = ::SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(category->name.c_str()));
      // LB_ADDSTRING returns the row where the text landed, which in a sorted box can differ from
      // i. Negative values are errors, and the data is then not set.
      if (item >= 0) ::SendMessageW(box, LB_SETITEMDATA, static_cast<WPARAM>(item), i);
      if (category->name == none) uncategorised = true;
    }
  }
  if (!uncategorised && !none.empty()) {
    const LRESULT item = ::SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.c_str()));
    if (item >= 0) ::SendMessageW(box, LB_SETITEMDATA, static_cast<WPARAM>(item), 0);
  }
  // The first row is preselected, so that a choice exists without the user's doing. An empty box
  // is disabled.
  if (::SendMessageW(box, LB_GETCOUNT, 0, 0) > 0) ::SendMessageW(box, LB_SETCURSEL, 0, 0);
  else ::EnableWindow(box, FALSE);
}

// Returns the text of the selected row, or an empty string without a box, a selection or a text.
static std::u16string SelectedText(HWND box) {
  const LRESULT item = box ? ::SendMessageW(box, LB_GETCURSEL, 0, 0) : -1;
  if (item < 0) return {};
  const LRESULT length = ::SendMessageW(box, LB_GETTEXTLEN, static_cast<WPARAM>(item), 0);
  if (length <= 0) return {};
  // LB_GETTEXT also writes a terminating zero, which the length leaves out: for News the length is
  // 4 and the buffer 5. Afterwards the string is cut to the number of characters copied.
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  const LRESULT got = ::SendMessageW(box, LB_GETTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text.data()));
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

CNewChannelInputDlg2::CNewChannelInputDlg2() : CPelmoHeadedDialog(kTemplate, kMenuBar, u"new") {}

BOOL CNewChannelInputDlg2::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                                LRESULT& result, DWORD map_id) {
  if (MessageMap(this, window, message, wparam, lparam, result, map_id).On(WM_COMMAND, &CNewChannelInputDlg2::OnCommand))
    return TRUE;
  return CPelmoDialog::ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
}

LRESULT CNewChannelInputDlg2::OnInitDialog() {
  FixUpDownControls();
  InitHeading();
  CheckDlgButton(m_hWnd, kTicker, BST_CHECKED);
  CheckDlgButton(m_hWnd, kAutoUpdate, BST_CHECKED);
  // The address starts with its scheme of seven characters. The selection from 7 to 7 further down
  // puts the caret behind it, ready for typing.
  SetDlgItemTextW(m_hWnd, kAddress, u"http://");
  SetDlgItemTextW(m_hWnd, kName, u"");
  FillCategoryBox(GetDlgItem(kCategory), m_pService);
  if (HWND address = GetDlgItem(kAddress)) {
    ::SetFocus(address);
    ::SendMessageW(address, EM_SETSEL, 7, 7);
  }
  return FALSE;
}

LRESULT CNewChannelInputDlg2::OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  switch (LOWORD(wparam)) {
    case kTest: Test(); return 0;
    case kCmdDialogAdd: Add(); return 0;
    default: handled = FALSE; return 0;
  }
}

// An empty result means that the entry was refused and the user has been told, so callers just
// return. The length is checked on the text as typed; the normalised address is written back, so
// the user sees what will be used.
std::u16string CNewChannelInputDlg2::TakeAddress() {
  std::u16string address = ItemText(m_hWnd, kAddress, 261);
  if (address.size() < kShortestAddress) {
    Message(m_hWnd, LoadText(kStrBadEntry), AppTitle(m_pService), MB_ICONEXCLAMATION);
    ::SetFocus(GetDlgItem(kAddress));
    return {};
  }
  address = pelmo_ui::NormaliseAddress(address);
  SetDlgItemTextW(m_hWnd, kAddress, address.c_str());
  return address;
}

// Loads the typed address once into a temporary channel and offers the channel's title as the
// name. Nothing goes into the service's channels here; that is left to Add.
void CNewChannelInputDlg2::Test() {
  const std::u16string address = TakeAddress();
  if (address.empty()) return;
  CHttpWaitDlg wait;
  // The job's own window parameter is the wait dialog; the title has to go into this dialog, so
  // its handle is kept apart.
  HWND self = m_hWnd;
  wait.m_job = [&](HWND window) -> LONG {
    CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
    channel->url = address;
    CZrSafeObjectPtr<CPelmoRssLoaderXml> loader(new CPelmoRssLoaderXml);
    loader->SetOption(kLoaderOptionNotifyWindow, reinterpret_cast<ULONG_PTR>(window));
    if (loader->http && loader->http->Connect(kUpdateConnectMs) == kRssCancelled) return kJobCancelled;
    const LONG loaded = loader->Load(channel.get(), 0);
    if (loader->http) loader->http->Disconnect();
    if (loaded == kRssCancelled) return kJobCancelled;
    // A load that worked but brought no title counts as failed, since there would be nothing to
    // put into the name field.
    if (loaded != kRssDone || channel->title.empty()) return kJobFailed;
    SetDlgItemTextW(self, kName, channel->title.c_str());
    ::SetFocus(::GetDlgItem(self, kName));
    return kJobDone;
  };
  if (wait.DoModal(m_hWnd) != kJobDone) Message(m_hWnd, LoadText(kStrTestFailed), AppTitle(m_pService), MB_ICONEXCLAMATION);
}

// Checks address, name and title in turn, and each refusal leaves the dialog open with its fields
// as they are. Only after AddChannel has accepted the channel is the list saved and the dialog
// closed.
void CNewChannelInputDlg2::Add() {
  if (!m_pService) return;
  CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
  const std::u16string address = TakeAddress();
  if (address.empty()) return;
  channel->url = address;
  channel->name = ItemText(m_hWnd, kName, 261);
  if (channel->name.empty()) {
    Message(m_hWnd, LoadText(kStrBadEntry), u"", MB_ICONEXCLAMATION);
    ::SetFocus(GetDlgItem(kName));
    return;
  }
  CPelmoRssCategorys& set = m_pService->categorys;
  // A title may occur twice if the user agrees. An address that AddChannel refuses ends the
  // attempt with a message further down.
  if (set.FindChannelByTitle(channel->name) &&
      Message(m_hWnd, pelmo_ui::FormatText(kStrDuplicateTitle, channel->name), AppTitle(m_pService), MB_YESNO) == IDNO)
    return;
  const std::u16string category = SelectedText(GetDlgItem(kCategory));
  // Starts from no flags at all, so that the two boxes alone decide and nothing the constructor
  // may have set remains.
  channel->flags = 0;
  if (IsDlgButtonChecked(m_hWnd, kTicker) == BST_CHECKED) channel->flags |= kChannelTicker;
  if (IsDlgButtonChecked(m_hWnd, kAutoUpdate) == BST_CHECKED) channel->flags |= kChannelAutoUpdate;
  LONG added = 0;
  {
    // The lock is limited to the change itself; the message for a refused channel comes after the
    // block, so it does not stay on screen with the lock held.
    std::lock_guard<std::recursive_mutex> model(set.modelLock);
    added = set.AddChannel(channel.get(), category);
  }
  if (!added) {
    Message(m_hWnd, pelmo_ui::FormatText(kStrDuplicateAddress, address), LoadText(kStrDuplicateAddressCaption),
            MB_ICONEXCLAMATION);
    return;
  }
  SaveServiceChannels(m_pService);
  EndDialog(1);
}

// ---- the import step ------------------------------------------------------------------------

CNewChannelImportDlg2::CNewChannelImportDlg2() : CPelmoHeadedDialog(kTemplate, kMenuBar, u"new") {}

BOOL CNewChannelImportDlg2::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                                 LRESULT& result, DWORD map_id) {
  if (MessageMap(this, window, message, wparam, lparam, result, map_id).On(WM_COMMAND, &CNewChannelImportDlg2::OnCommand))
    return TRUE;
  return CPelmoDialog::ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
}

// Shows what the loaded list holds and asks for the two flags and, if needed, a category. The
// results are left in members for ImportList to read.
LRESULT CNewChannelImportDlg2::OnInitDialog() {
  FixUpDownControls();
  InitHeading();
  if (!m_title.empty()) SetWindowTextW(m_hWnd, m_title.c_str());
  CheckDlgButton(m_hWnd, kTicker, BST_CHECKED);
  CheckDlgButton(m_hWnd, kAutoUpdate, BST_CHECKED);
  const LONG categories = m_pList ? m_pList->categories.GetCount() : 0;
  const LONG channels = m_pList ? m_pList->channels.GetCount() : 0;
  // The control's own text serves as the format and must take two integers, categories first and
  // then channels. It is overwritten by the result, so this can be done only once for each dialog
  // window.
  const std::u16string counts = ItemText(m_hWnd, kCounts, 261);
  SetDlgItemTextW(m_hWnd, kCounts, platform::format_wide_text(counts.c_str(), int(categories), int(channels)).c_str());
  // A category is asked for only if the list has channels without one. Otherwise the three
  // controls are hidden, and the null m_hCategories tells OnCommand to skip the choice.
  const LONG loose = m_pList ? UncategorisedCount(*m_pList) : 0;
  if (loose > 0) {
    m_hCategories = GetDlgItem(kCategory);
    FillCategoryBox(m_hCategories, m_pService);
    const std::u16string format = ItemText(m_hWnd, kUncategorised, 261);
    SetDlgItemTextW(m_hWnd, kUncategorised, platform::format_wide_text(format.c_str(), int(loose)).c_str());
  } else {
    for (int id : {kUncategorised, kCategory, kCategoryCaption})
      if (HWND item = GetDlgItem(id)) ::ShowWindow(item, SW_HIDE);
    m_hCategories = nullptr;
  }
  // The focus was not set here, so TRUE lets the dialog manager give it to the first control.
  return TRUE;
}

// The boxes and the category are copied into members before EndDialog, because ImportList reads
// them after DoModal, when the controls no longer exist.
LRESULT CNewChannelImportDlg2::OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  if (LOWORD(wparam) != kCmdDialogAdd) {
    handled = FALSE;
    return 0;
  }
  m_category.clear();
  if (m_hCategories) {
    // LB_GETCURSEL is negative without a selection; the dialog then stays open until a category is
    // chosen.
    if (::SendMessageW(m_hCategories, LB_GETCURSEL, 0, 0) < 0) {
      Message(m_hWnd, LoadText(kStrChooseCategory), u"", MB_ICONEXCLAMATION);
      return 0;
    }
    m_category = SelectedText(m_hCategories);
  }
  m_bTicker = IsDlgButtonChecked(m_hWnd, kTicker) == BST_CHECKED;
  m_bAutoUpdate = IsDlgButtonChecked(m_hWnd, kAutoUpdate) == BST_CHECKED;
  EndDialog(1);
  return 0;
}

// ---- an OPML list from an address -----------------------------------------------------------

CNewChannelDownload::CNewChannelDownload() : CPelmoHeadedDialog(kTemplate, kMenuBar, u"new") {}

BOOL CNewChannelDownload::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                               DWORD map_id) {
  if (MessageMap(this, window, message, wparam, lparam, result, map_id).On(WM_COMMAND, &CNewChannelDownload::OnCommand))
    return TRUE;
  return CPelmoDialog::ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
}

LRESULT CNewChannelDownload::OnInitDialog() {
  InitHeading();
  SetDlgItemTextW(m_hWnd, kAddress, u"http://");
  // The caret goes behind the seven characters of the scheme, as in the dialog for a typed
  // address.
  if (HWND address = GetDlgItem(kAddress)) {
    ::SetFocus(address);
    ::SendMessageW(address, EM_SETSEL, 7, 7);
  }
  return FALSE;
}

// Takes the address, downloads the list into m_loaded and hands it to the import step. The dialog
// closes only if that step was completed, so after a failure or a cancel the address can be
// changed and tried again.
LRESULT CNewChannelDownload::OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  if (LOWORD(wparam) != kCmdDialogAction) {
    handled = FALSE;
    return 0;
  }
  std::u16string address = ItemText(m_hWnd, kAddress, 261);
  if (address.empty()) {
    Message(m_hWnd, LoadText(kStrBadEntry), AppTitle(m_pService), MB_ICONEXCLAMATION);
    ::SetFocus(GetDlgItem(kAddress));
    return 0;
  }
  // The normalised form is both shown and downloaded, so the field always matches the address that
  // was tried.
  address = pelmo_ui::NormaliseAddress(address);
  SetDlgItemTextW(m_hWnd, kAddress, address.c_str());
  const LONG result = RunDownload(m_hWnd, m_pService, address, OpmlDownload{30, false, true}, m_loaded);
  if (result == kJobFailed) {
    Message(m_hWnd, LoadText(kStrDownloadFailed), AppTitle(m_pService), MB_ICONEXCLAMATION);
    // Back to the address to mend it, the caret after it (setting the text put it in front).
    if (HWND edit = GetDlgItem(kAddress)) {
      ::SetFocus(edit);
      const auto end = static_cast<WPARAM>(address.size());
      ::SendMessageW(edit, EM_SETSEL, end, static_cast<LPARAM>(end));
    }
    return 0;
  }
  // What remains here is a cancel, which needs no message.
  if (result != kJobDone) return 0;
  if (ImportList(m_hWnd, m_pService, m_loaded) == 1) EndDialog(1);
  return 0;
}

// ---- an OPML file ---------------------------------------------------------------------------

CNewChannelImportDlg::CNewChannelImportDlg() : CPelmoHeadedDialog(kTemplate, kMenuBar, u"new") {}

CNewChannelImportDlg::~CNewChannelImportDlg() {
  // The list window is destroyed first, since it still refers to the images.
  if (m_list.m_hWnd && ::IsWindow(m_list.m_hWnd)) m_list.DestroyWindow();
  if (m_hImages) ImageList_Destroy(m_hImages);
}

BOOL CNewChannelImportDlg::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                                LRESULT& result, DWORD map_id) {
  if (MessageMap(this, window, message, wparam, lparam, result, map_id)
          .On(WM_COMMAND, &CNewChannelImportDlg::OnCommand)
          .On(WM_PELMO_LIST_ACTIVATE, &CNewChannelImportDlg::OnActivate))
    return TRUE;
  if (CPelmoDialog::ProcessWindowMessage(window, message, wparam, lparam, result, map_id)) return TRUE;
  return ForwardToList(m_list, window, message, wparam, lparam, result, map_id);
}

// Builds the list of storage places, with the main memory opened at first. The caption below the
// list names the folder being shown.
LRESULT CNewChannelImportDlg::OnInitDialog() {
  InitHeading();
  RECT area = BelowLine();
  LONG caption_height = 0;
  if (HWND caption = GetDlgItem(kLocationCaption)) {
    RECT c{};
    ::GetWindowRect(caption, &c);
    caption_height = c.bottom - c.top;
  }
  // Leaves room for the caption and a gap of 2: a caption 16 high takes 18 off the list. OnSize
  // reserves the same amount.
  area.bottom -= caption_height + 2;
  m_list.Create(m_hWnd, area, kListIcon | kListText);
  ShareImages(m_list, MakeImages(kImage));
  // Index 0 stands for the main memory, and its text is only a placeholder: FolderOf and FillFiles
  // both treat 0 separately. The storage cards follow from index 1.
  m_locations.assign(1, u"\\");
  for (std::u16string& card : pelmo_ui::StorageCards()) m_locations.push_back(std::move(card));
  // Must be read before FillFiles, which overwrites the caption with the formatted text.
  m_captionFormat = ItemText(m_hWnd, kLocationCaption, 51);
  FillFiles(0);
  PlaceCaption();
  return FALSE;
}

// Puts the caption 2 below the list, keeping its height and left edge. The width leaves the same
// margin on both sides: a list 240 wide and a left edge of 4 give 232.
void CNewChannelImportDlg::PlaceCaption() {
  HWND caption = GetDlgItem(kLocationCaption);
  if (!caption || !m_list.m_hWnd) return;
  RECT c{}, l{};
  ::GetWindowRect(caption, &c);
  ::GetWindowRect(m_list.m_hWnd, &l);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&l), 2);
  RECT own = c;
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&own), 2);
  ::SetWindowPos(caption, nullptr, own.left, l.bottom + 2, l.right - l.left - 2 * own.left, c.bottom - c.top,
                 SWP_NOZORDER | SWP_NOOWNERZORDER);
}

LRESULT CNewChannelImportDlg::OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  const LRESULT result = CPelmoHeadedDialog::OnSize(message, wparam, lparam, handled);
  LONG caption_height = 0;
  if (HWND caption = GetDlgItem(kLocationCaption)) {
    RECT c{};
    ::GetWindowRect(caption, &c);
    caption_height = c.bottom - c.top;
  }
  StretchList(m_list, caption_height + 2);
  // Comes after StretchList, because the caption's place is derived from the list's new bottom
  // edge.
  PlaceCaption();
  return result;
}

// Returns the folder of a location with a backslash at its end, since FillFiles appends the file
// pattern directly. The result is empty for an index out of range or when the system does not give
// the personal folder.
std::u16string CNewChannelImportDlg::FolderOf(std::size_t location) {
  if (location >= m_locations.size()) return {};
  if (location == 0) {
    WCHAR personal[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(m_hWnd, personal, CSIDL_PERSONAL, FALSE)) return {};
    std::u16string folder(platform::u16_view(personal));
    if (folder.empty() || folder.back() != u'\\') folder += u'\\';
    return folder;
  }
  // A card named Storage Card gives \Storage Card\.
  return u"\\" + m_locations[location] + u"\\";
}

// Rebuilds the rows: every location, and below the selected one its OPML files. Just one location
// is open at a time, shown by icon 0 where the others have icon 1.
void CNewChannelImportDlg::FillFiles(std::size_t selected) {
  if (!m_list.m_hWnd) return;
  WaitCursorScope wait;
  m_list.DeleteAllItems();
  int selected_row = 0;
  std::u16string selected_folder;
  for (std::size_t i = 0; i < m_locations.size(); ++i) {
    const std::u16string text = i == 0 ? LoadText(kStrMainMemory) : m_locations[i];
    const int row = m_list.AddItem(text.c_str(), u"", i == selected ? 0 : 1);
    if (row < 0) continue;
    m_list.SetItemData(row, i);
    if (i != selected) continue;
    selected_row = row;
    selected_folder = FolderOf(i);
    // Without a folder there is nothing to search; the location keeps its row and the caption gets
    // an empty folder.
    if (selected_folder.empty()) continue;
    CFileList files;
    files.Init();
    const std::u16string pattern = platform::format_wide_text(u"%s*.opml", selected_folder.c_str());
    files.Find(pattern.c_str(), 0);
    for (int f = 0; f < files.GetCount(); ++f) {
      const CFileListEntry* entry = files.GetAt(f);
      if (!entry) continue;
      // The hidden text of a file row is its full path, which tells it from a location row and is
      // what ImportSelected loads. Its item data is the index of the location it belongs to.
      const int file_row = m_list.AddItem(entry->name.c_str(), entry->path.c_str(), -1);
      if (file_row >= 0) m_list.SetItemData(file_row, i);
    }
  }
  SelectRow(m_list, selected_row);
  if (!m_captionFormat.empty())
    SetDlgItemTextW(m_hWnd, kLocationCaption, platform::format_wide_text(m_captionFormat.c_str(), selected_folder.c_str()).c_str());
  m_list.LayoutColumns();
  m_list.Invalidate();
  m_list.SetFocus();
}

// A row with hidden text is a file and is imported. Any other row is a location, whose index is in
// the item data; activating the open location again reads its folder anew.
LRESULT CNewChannelImportDlg::OnActivate(UINT, WPARAM, LPARAM, BOOL&) {
  const int row = m_list.m_hWnd ? m_list.GetSelectedIndex() : -1;
  if (row < 0) return 0;
  if (!m_list.GetHiddenText(row).empty()) {
    ImportSelected();
    return 0;
  }
  FillFiles(static_cast<std::size_t>(m_list.GetItemData(row)));
  return 0;
}

LRESULT CNewChannelImportDlg::OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  if (LOWORD(wparam) != kCmdDialogAction) {
    handled = FALSE;
    return 0;
  }
  ImportSelected();
  return 0;
}

// Loads the selected file into a local list and passes it to the import step. The local list is
// enough, because ImportList is finished with it when it returns.
void CNewChannelImportDlg::ImportSelected() {
  const int row = m_list.m_hWnd ? m_list.GetSelectedIndex() : -1;
  const std::u16string path = row >= 0 ? m_list.GetHiddenText(row) : std::u16string();
  CPelmoRssCategorys loaded;
  // Stays 0 when no path was found, so a missing selection ends in the same message as a file that
  // cannot be loaded or has no content.
  LONG ok = 0;
  if (!path.empty()) {
    // The wait cursor covers the loading alone and is gone before the message or the import step
    // appears.
    WaitCursorScope wait;
    ok = loaded.LoadOpmlFile(path.c_str());
  }
  if (!ok || !HasContent(loaded)) {
    Message(m_hWnd, LoadText(kStrNoOpml), u"", MB_ICONSTOP);
    return;
  }
  if (ImportList(m_hWnd, m_pService, loaded) == 1) EndDialog(1);
}
