/*
 * Turns menu commands, soft keys and posted notifications into edits, updates and dialogs over the
 * feed model. Handlers that change the model first take the service's busy counter through
 * TakeService and keep it through their dialog; the update commands let it go before RunUpdateJob,
 * because the update takes it itself. Edits then run in one direction: change the model, save it,
 * show it again in the view and republish it. List rows are turned into model objects through the
 * view, which must first say whether the row is a category or a channel. m_hCurrentDialog records
 * the open dialog, so that notifications can be forwarded to it or cancel it.
 */
#include "feeds/ui/main_frame.h"

#include <optional>

#include "feeds/service/pelmo_rss_app.h"
#include "feeds/service/pelmo_rss_service.h"
#include "feeds/service/rss_results.h"
#include "feeds/ui/channel_dlg.h"
#include "feeds/ui/html_dlg.h"
#include "feeds/ui/folder_dlg.h"
#include "feeds/ui/pelmo_ui_text.h"
#include "feeds/ui/new_channel_dlg.h"
#include "feeds/ui/options_dlg.h"
#include "feeds/ui/rss_list_dlg.h"
#include "feeds/util/diag_log.h"
#include "platform/api/dialogs.h"
#include "platform/api/files.h"
#include "platform/api/menus.h"
#include "platform/api/shell_ui.h"

namespace {

// Shows the wait cursor until something sets another one; OnDelete and the kUiState notification
// clear it with SetCursor(nullptr).
HCURSOR WaitCursor() { return SetCursor(LoadCursorW(nullptr, IDC_WAIT)); }

}  // namespace

CMainFrame::~CMainFrame() = default;

BOOL CMainFrame::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                      DWORD map_id) {
  // Order matters: the entries above the two chained bases get their message before the bases do,
  // and those below are for messages the bases leave alone. A handler above that wants the bases
  // to act as well must set handled to FALSE, as OnDestroyFrame does.
  return MessageMap(this, window, message, wparam, lparam, result, map_id)
      .On(WM_HIBERNATE, &CMainFrame::OnHibernate)
      .On(WM_CREATE, &CMainFrame::OnCreate)
      .On(WM_COMMAND, &CMainFrame::OnCommand)
      .On(WM_DESTROY, &CMainFrame::OnDestroyFrame)
      .Chain<CUpdateUI<CMainFrame>>()
      .Chain<Frame>()
      .On(WM_ACTIVATE, &CMainFrame::OnActivate)
      .On(WM_RSS_UI_NOTIFY, &CMainFrame::OnNotify)
      .On(WM_HELP, &CMainFrame::OnHelp)
      .On(WM_TIMER, &CMainFrame::OnTimer)
      .On(WM_INITMENUPOPUP, &CMainFrame::OnInitMenuPopup)
      .On(WM_RSS_ACTIVE_DIALOG, &CMainFrame::OnActiveDialog);
}

// Runs for messages of the thread's loop once OnCreate has registered the filter. Accelerators go
// first, so a shortcut key is taken before the view can treat it as ordinary input.
BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
  if (m_hAccel && TranslateAcceleratorW(m_hWnd, m_hAccel, msg)) return TRUE;
  return m_view.PreTranslateMessage(msg);
}

HWND CMainFrame::CreateFor(CPelmoRssService* service, HINSTANCE resources) {
  // Must be set before CreateEx: WM_CREATE is delivered inside that call, and OnCreate reads the
  // service for the title, the view and the first category.
  m_pService = service;
  return CreateEx(resources, nullptr, kDefaultRect, 0, 0, nullptr);
}

LRESULT CMainFrame::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_pService) SetWindowTextW(m_hWnd, m_pService->environment.appTitle.c_str());
  SHMENUBARINFO bar{};
  bar.cbSize = 36;
  bar.hwndParent = m_hWnd;
  bar.dwFlags = SHCMBF_HMENU;
  bar.nToolBarId = kFrameResource;
  bar.hInstRes = GetDialogResources();
  if (SHCreateMenuBar(&bar)) {
    m_hWndMenuBar = bar.hwndMB;
    RECT frame{}, strip{};
    GetWindowRect(&frame);
    ::GetWindowRect(m_hWndMenuBar, &strip);
    // A visible bar covers the bottom of the screen, so the frame ends at its top edge; with a
    // hidden bar the frame may reach down to the bar's bottom. With the frame's top at 26 and a
    // bar from 294 to 320, the height is 268 when the bar is visible and 294 when it is hidden.
    const LONG bottom = ::IsWindowVisible(m_hWndMenuBar) ? strip.top : strip.bottom;
    SetWindowPos(nullptr, 0, 0, frame.right - frame.left, bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
  }
  // The view needs its service and template module before Create, which builds its window from
  // them.
  m_view.m_pService = m_pService;
  m_view.SetTemplateModule(GetDialogResources());
  m_hWndClient = m_view.Create(m_hWnd);
  if (m_hWndClient) {
    UpdateLayout();
    ::ShowWindow(m_hWndClient, SW_SHOW);
    std::u16string first;
    if (m_pService) {
      // The lock covers only the copying of the first category's name; it is released before
      // ShowCategory. With no service or no categories the name stays empty.
      std::lock_guard<std::recursive_mutex> hold(m_pService->categorys.modelLock);
      auto& categories = m_pService->categorys.categories;
      if (categories.GetCount() > 0 && categories[0]) first = categories[0]->name;
    }
    m_view.ShowCategory(first, true);
  }
  if (CMessageLoop* loop = AppModule().GetMessageLoop()) {
    // The loop now holds pointers to this frame, so OnDestroyFrame has to remove both again.
    loop->AddMessageFilter(this);
    loop->AddIdleHandler(this);
  }
  // The frame can be created while an update is already running. The notification is posted, so it
  // is handled after creation has finished and turns the update key into the stop key.
  if (ServiceBusy()) PostMessageW(m_hWnd, WM_RSS_UI_NOTIFY, kUiState, kStateUpdateBegins);
  return 0;
}

LRESULT CMainFrame::OnDestroyFrame(UINT, WPARAM, LPARAM, BOOL& handled) {
  // A stand-alone reader does not outlive the frame it reports to.
  if (m_reader.IsStandAlone()) ::DestroyWindow(m_reader.m_hWnd);
  if (CMessageLoop* loop = AppModule().GetMessageLoop()) {
    loop->RemoveMessageFilter(this);
    loop->RemoveIdleHandler(this);
  }
  // Lets WM_DESTROY travel on to the chained bases, which have their own part in the window's end.
  handled = FALSE;
  return 0;
}

LRESULT CMainFrame::OnHibernate(UINT, WPARAM, LPARAM, BOOL&) {
  // GetActiveWindow knows only this thread's windows, so a difference from the foreground window
  // means that the user is working elsewhere. Only then may the application restart to give memory
  // back; in front of the user the request is ignored.
  if (GetForegroundWindow() != GetActiveWindow() && m_pService) {
    WriteLog(u"OnHibernate do restart application!\r\n");
    m_pService->Restart();
  }
  return 0;
}

// The default activation does not run; the list keeps the keys when the frame comes back.
LRESULT CMainFrame::OnActivate(UINT, WPARAM wparam, LPARAM, BOOL&) {
  if (LOWORD(wparam) == WA_INACTIVE) return 0;
  // A pending address is longer than one character; the "-" that OnNewVersion stores while its
  // notice is open does not count. The notice is posted rather than run here, so activation can
  // finish before a modal dialog starts.
  if (LOWORD(wparam) == WA_ACTIVE && m_pService && m_pService->NewVersionUrl().size() > 1)
    PostMessageW(m_hWnd, WM_RSS_UI_NOTIFY, kUiNewVersion, 1);
  // While a modal dialog runs over the frame (which it disabled), the dialog keeps the front
  // and its focus.
  if (!::IsWindowEnabled(m_hWnd)) {
    // The recorded handle may belong to a dialog that has since closed, hence the IsWindow test.
    if (m_hCurrentDialog && ::IsWindow(m_hCurrentDialog)) ::SetForegroundWindow(m_hCurrentDialog);
    return 0;
  }
  if (m_view.m_list.m_hWnd && ::IsWindowEnabled(m_view.m_list.m_hWnd)) m_view.m_list.SetFocus();
  return 0;
}

LRESULT CMainFrame::OnActiveDialog(UINT, WPARAM, LPARAM lparam, BOOL&) {
  // Notification 7 in OnNotify sets the same field.
  m_hCurrentDialog = reinterpret_cast<HWND>(lparam);
  return 0;
}

// On success the counter stays taken for as long as the caller's `hold` does, so `hold` must live
// through the whole operation.
bool CMainFrame::TakeService(CZrLockHolder& hold) {
  if (!m_pService) return false;
  if (hold.Acquire(m_pService, -1, 0) == 1) return true;
  // Acquire has counted this holder even though another one exists; without the release a refused
  // attempt would itself keep the service busy.
  hold.Release();
  return false;
}

// Takes the counter for a moment and lets it go on return, so the answer is only a snapshot: code
// that goes on to change the model must call TakeService itself. Without a service the answer is
// false, although TakeService fails then too.
bool CMainFrame::ServiceBusy() {
  CZrLockHolder hold;
  return m_pService && !TakeService(hold);
}

bool CMainFrame::StorageFolderExists() const {
  if (!m_pService) return false;
  const DWORD attributes = GetFileAttributesW(m_pService->storagePath.c_str());
  // The path must be a folder; a plain file of that name counts as missing.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int CMainFrame::Ask(pelmo_resources::StringId string, UINT type) {
  return pelmo_ui::Message(m_hWnd, pelmo_ui::LoadText(string), pelmo_ui::AppTitle(m_pService), type);
}

void CMainFrame::ShowStorageMissing(HWND owner) {
  pelmo_ui::Message(owner, pelmo_ui::LoadText(kStrStorageMissing), pelmo_ui::AppTitle(m_pService), MB_ICONERROR);
}

void CMainFrame::Refresh() { m_view.ShowCategory(u"", false); }

void CMainFrame::Republish() {
  if (m_pService) m_pService->PublishAllCategories(FALSE);
}

void CMainFrame::SaveChannels() {
  if (!m_pService) return;
  m_pService->categorys.changeFlags |= kCategorysChanged;
  if (!m_pService->SaveChannels())
    WriteLog(u"The channel list was not saved; the changes stay for the next save.\r\n");
}

void CMainFrame::CancelCurrentDialog() {
  // Sent, not posted, so the dialog has handled the cancel on return. Its DoModal call further up
  // the stack has not returned yet, however.
  if (m_hCurrentDialog && ::IsWindow(m_hCurrentDialog)) ::SendMessageW(m_hCurrentDialog, WM_COMMAND, IDCANCEL, 0);
}

LONG CMainFrame::UpdateAllJob(_RSS_UPDATE_JOB* record) {
  return record->service->UpdateAllWithProgress(record->progressWindow);
}

// `target` is a void pointer, so it must have been stored from exactly this type for the cast back
// to be valid. The local pointer holds the category while the update runs.
LONG CMainFrame::UpdateCategoryJob(_RSS_UPDATE_JOB* record) {
  CZrSafeObjectPtr<CPelmoRssCategory> category(static_cast<CPelmoRssCategory*>(record->target));
  return record->service->UpdateCategoryWithProgress(category, record->progressWindow);
}

LONG CMainFrame::UpdateChannelJob(_RSS_UPDATE_JOB* record) {
  CZrSafeObjectPtr<CPelmoRssChannel> channel(static_cast<CPelmoRssChannel*>(record->target));
  return record->service->UpdateChannelWithProgress(channel, record->progressWindow);
}

// Blocks until the progress dialog closes. The record is a member whose address goes to the
// dialog, so one job can run at a time. `target` and `keep` name the same object, once for the
// job's cast and once for the record's hold; both are null when all channels are updated.
LONG CMainFrame::RunUpdateJob(LONG (*job)(_RSS_UPDATE_JOB*), void* target, CZrSafeObject* keep) {
  m_job = _RSS_UPDATE_JOB{};
  m_job.job = job;
  m_job.frame = this;
  m_job.target = target;
  m_job.service = m_pService;
  m_job.hold = keep;
  CUpdateDlg dialog(&m_job, m_pService);
  HWND owner = GetActiveWindow();
  const LONG result = static_cast<LONG>(dialog.DoModal(owner));
  m_job.hold = nullptr;
  std::optional<pelmo_resources::StringId> message;
  // The storage results are tested first because they have their own texts. Success must be
  // positive as well as share a bit with kRssUpdatedBase: a negative number such as -1 has all its
  // bits set and would pass the bit test alone. A cancel by the user shows no message.
  if (result == kRssStoreLimit || result == kRssNoSpace) message = kStrStoreFull;
  else if (result == kRssStorageMissing) message = kStrStorageMissing;
  else if (!(result > 0 && (result & kRssUpdatedBase)) && result != kRssCancelled) message = kStrUpdateFailed;
  if (message)
    pelmo_ui::Message(GetActiveWindow(), pelmo_ui::LoadText(*message), pelmo_ui::AppTitle(m_pService), MB_ICONERROR);
  return result;
}

LRESULT CMainFrame::OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  switch (LOWORD(wparam)) {
    case kCmdUpdate: OnUpdate(); break;
    case kCmdUpdateAll: OnUpdateAll(); break;
    case kCmdNewChannel: OnNewChannel(); break;
    case kCmdNewFolder: OnNewFolder(); break;
    case kCmdOptions: OnOptions(); break;
    case kCmdProperties: OnProperties(); break;
    case kCmdDelete: OnDelete(); break;
    case kCmdExport: OnExport(); break;
    case kCmdAbout: OnAbout(); break;
    case kCmdHelp: OnHelpCommand(); break;
    case kCmdExit: PostMessageW(m_hWnd, WM_CLOSE, 0, 0); break;
    // Leaves unknown commands to the chained bases.
    default: handled = FALSE; break;
  }
  return 0;
}

// Serves both faces of the soft key: it starts an update of the selected row or, when the service
// is busy, asks the running update to stop.
void CMainFrame::OnUpdate() {
  CZrLockHolder hold;
  if (!TakeService(hold)) {
    // The wait cursor stays after this return, until the kUiState notification clears it.
    WaitCursor();
    if (m_pService) m_pService->StopUpdateThread(FALSE);
    return;
  }
  if (!StorageFolderExists()) {
    ShowStorageMissing(GetActiveWindow());
    return;
  }
  const int row = m_view.m_list.m_hWnd ? m_view.m_list.GetSelectedIndex() : -1;
  if (row < 0) return;
  CZrSafeObject* object = nullptr;
  LONG (*job)(_RSS_UPDATE_JOB*) = nullptr;
  void* target = nullptr;
  if (m_view.IsCategoryRow(row)) {
    auto* category = reinterpret_cast<CPelmoRssCategory*>(m_view.GetItemObject(row));
    // An empty category has nothing to fetch, so no progress dialog opens.
    if (!category || category->GetCount() == 0) return;
    job = UpdateCategoryJob;
    target = category;
    object = category;
  } else if (m_view.IsChannelRow(row)) {
    auto* channel = reinterpret_cast<CPelmoRssChannel*>(m_view.GetItemObject(row));
    if (!channel) return;
    job = UpdateChannelJob;
    target = channel;
    object = channel;
  } else {
    return;
  }
  // The update takes the busy counter itself.
  hold.Release();
  RunUpdateJob(job, target, object);
  m_view.RedrawAll();
}

void CMainFrame::OnUpdateAll() {
  CZrLockHolder hold;
  // Unlike OnUpdate, a busy service is left alone here: this command never stops a running update.
  if (!TakeService(hold)) return;
  if (!StorageFolderExists()) {
    ShowStorageMissing(m_hWnd);
    return;
  }
  if (m_pService->categorys.channels.GetCount() < 1) return;
  hold.Release();
  RunUpdateJob(UpdateAllJob, nullptr, nullptr);
  m_view.RedrawAll();
}

void CMainFrame::OnNewChannel() {
  CZrLockHolder hold;
  // The counter is held while the dialog is open, so commands that need TakeService are refused
  // until the new channel is shown and published.
  if (!TakeService(hold)) return;
  CNewChannelDlg dialog;
  dialog.m_pService = m_pService;
  if (dialog.DoModal(GetActiveWindow()) != 1) return;
  Refresh();
  Republish();
}

void CMainFrame::OnOptions() {
  // Options do not take the busy counter, so they can be opened during an update.
  if (!m_pService) return;
  COptionsDlg dialog;
  dialog.m_pService = m_pService;
  dialog.m_options = m_pService->options;
  dialog.DoModal(GetActiveWindow());
}

void CMainFrame::OnNewFolder() {
  CZrLockHolder hold;
  if (!TakeService(hold)) return;
  CFolderDlg dialog;
  dialog.m_pCategorys = &m_pService->categorys;
  if (dialog.DoModal(GetActiveWindow()) != 1) return;
  // Saved before the view and the published list are renewed; the same order is kept after the
  // other edits here.
  SaveChannels();
  Refresh();
  Republish();
}

void CMainFrame::OnProperties() {
  const int row = m_view.m_list.m_hWnd ? m_view.m_list.GetSelectedIndex() : -1;
  if (row < 0) return;
  CZrLockHolder hold;
  if (!TakeService(hold)) return;
  CPelmoRssCategorys& set = m_pService->categorys;
  if (m_view.IsCategoryRow(row)) {
    CZrSafeObjectPtr<CPelmoRssCategory> category(reinterpret_cast<CPelmoRssCategory*>(m_view.GetItemObject(row)));
    if (!category) return;
    CFolderDlg dialog;
    dialog.m_pCategorys = &set;
    dialog.m_category = category;
    if (dialog.DoModal(GetActiveWindow()) != 1) return;
    {
      // The dialog has closed by now, so the model is locked only for the flag changes and not
      // while the user thinks.
      std::lock_guard<std::recursive_mutex> model(set.modelLock);
      for (std::int32_t i = category->GetCount() - 1; i >= 0; --i) {
        CPelmoRssChannel* channel = (*category)[i].get();
        if (!channel) continue;
        // Both choices are written to each channel of the category, replacing what the channels
        // had individually. Other flag bits are kept.
        if (dialog.m_bTicker) channel->flags |= kChannelTicker;
        else channel->flags &= static_cast<WORD>(~kChannelTicker);
        if (dialog.m_bAutoUpdate) channel->flags |= kChannelAutoUpdate;
        else channel->flags &= static_cast<WORD>(~kChannelAutoUpdate);
      }
    }
    SaveChannels();
    Refresh();
    Republish();
    return;
  }
  if (!m_view.IsChannelRow(row)) return;
  CZrSafeObjectPtr<CPelmoRssChannel> channel(reinterpret_cast<CPelmoRssChannel*>(m_view.GetItemObject(row)));
  if (!channel) return;
  CChannelDlg dialog;
  // The dialog edits its own channel object. The live one is changed only after the clash checks
  // below, so a cancel or a refused address leaves it as it was.
  dialog.m_channel.CopyProperties(*channel);
  dialog.m_pService = m_pService;
  dialog.m_oldCategory = set.GetChannelCategory(channel->id);
  if (dialog.DoModal(GetActiveWindow()) != 1) return;
  const std::u16string title = pelmo_ui::AppTitle(m_pService);
  // Only another channel with the edited address or name is a clash.
  if (auto other = set.FindChannelByUrl(dialog.m_channel.url); other && other != channel) {
    pelmo_ui::Message(m_hWnd, pelmo_ui::FormatText(kStrDuplicateUrl, dialog.m_channel.url),
                      pelmo_ui::LoadText(kStrDuplicateUrlCaption), MB_ICONEXCLAMATION);
    return;
  }
  // A shared address is refused outright, but a shared name is only questioned: any answer except
  // No goes on.
  if (auto other = set.FindChannelByTitle(dialog.m_channel.name); other && other != channel) {
    if (pelmo_ui::Message(m_hWnd, pelmo_ui::FormatText(kStrDuplicateName, dialog.m_channel.name), title, MB_YESNO) ==
        IDNO)
      return;
  }
  CZrSafeObjectPtr<CPelmoRssCategory> shown = dialog.m_chosenCategory ? dialog.m_chosenCategory : dialog.m_oldCategory;
  int remembered = -1;
  {
    std::lock_guard<std::recursive_mutex> model(set.modelLock);
    channel->CopyProperties(dialog.m_channel);
    // The channel moves only when both categories are known and differ. `channel` holds a
    // reference, so the object survives between removal and append. After a move the old row no
    // longer stands for this channel, so `remembered` stays -1 and no row is selected again.
    if (dialog.m_chosenCategory && dialog.m_oldCategory && dialog.m_chosenCategory->id != dialog.m_oldCategory->id) {
      dialog.m_oldCategory->RemoveChannel(channel->id);
      dialog.m_chosenCategory->Append() = channel;
    } else {
      remembered = row;
    }
    set.changeFlags |= kCategorysChanged;
  }
  SaveChannels();
  Republish();
  m_view.ShowCategory(shown ? shown->name : std::u16string(), true);
  if (remembered >= 0) {
    m_view.m_list.SetItemState(remembered, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_view.m_list.EnsureVisible(remembered, FALSE);
    m_view.RedrawAll();
  }
}

void CMainFrame::OnDelete() {
  const int row = m_view.m_list.m_hWnd ? m_view.m_list.GetSelectedIndex() : -1;
  if (row < 0) return;
  CZrLockHolder hold;
  if (!TakeService(hold)) return;
  // Asked with the counter already held, so no update can take the service between the question
  // and the deletion.
  if (Ask(kStrDeleteQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  CPelmoRssCategorys& set = m_pService->categorys;
  WaitCursor();
  if (m_view.IsChannelRow(row)) {
    CZrSafeObjectPtr<CPelmoRssChannel> channel(reinterpret_cast<CPelmoRssChannel*>(m_view.GetItemObject(row)));
    // The view takes no input while its rows may still point to an object being deleted; it is
    // enabled again once the list has been rebuilt.
    m_view.EnableWindow(FALSE);
    // Looked up before the deletion, while the channel still belongs to a category, so that the
    // same category can be shown afterwards.
    auto category = channel ? set.GetChannelCategory(channel->id) : nullptr;
    if (channel) set.DeleteChannel(channel.get());
    SaveChannels();
    m_view.ShowCategory(category ? category->name : std::u16string(), true);
    m_view.EnableWindow(TRUE);
    m_view.SetFocus();
    Republish();
  } else if (m_view.IsCategoryRow(row)) {
    CZrSafeObjectPtr<CPelmoRssCategory> category(reinterpret_cast<CPelmoRssCategory*>(m_view.GetItemObject(row)));
    m_view.EnableWindow(FALSE);
    if (category) set.DeleteCategory(category->id);
    SaveChannels();
    Refresh();
    m_view.EnableWindow(TRUE);
    m_view.SetFocus();
    Republish();
  }
  SetCursor(nullptr);
  const int count = m_view.m_list.GetItemCount();
  // Keeps the selection at the same position, or on the last row when the list became shorter.
  // With 4 rows left, row 1 stays 1 and row 4 becomes 3; an empty list gives 0.
  const int select = row < count ? row : (count > 0 ? count - 1 : 0);
  m_view.m_list.SetItemState(select, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_view.m_list.EnsureVisible(select, FALSE);
}

void CMainFrame::OnExport() {
  CExportOpmlDlg dialog;
  dialog.m_pService = m_pService;
  const int row = m_view.m_list.m_hWnd ? m_view.m_list.GetSelectedIndex() : -1;
  // A selected category is handed to the dialog as its starting choice. Export does not take the
  // busy counter, as it changes nothing in the model here.
  if (m_view.IsCategoryRow(row))
    if (auto* category = reinterpret_cast<CPelmoRssCategory*>(m_view.GetItemObject(row))) dialog.m_category = category->name;
  dialog.DoModal(GetActiveWindow());
}

void CMainFrame::OpenArticle(LONG article_id) {
  CZrLockHolder open;
  // The count shows whether the reader is already in use. Only the stand-alone window can be
  // reused; a reader in use in another way makes the request end here.
  if (open.Acquire(&m_reader, -1, 0) != 1) {
    // A reader is open: the same article only comes forward, another one is loaded into it.
    if (!m_reader.IsStandAlone()) return;
    if (m_reader.m_pArticle && m_reader.m_pArticle->id == article_id) {
      ::ShowWindow(m_reader.m_hWnd, SW_SHOW);
      ::SetForegroundWindow(m_reader.m_hWnd);
      return;
    }
  }
  open.Release();
  CZrSafeObjectPtr<CPelmoRssChannel> channel;
  CPelmoRssArticle* article = nullptr;
  if (m_pService && article_id != 0) {
    // The upper 16 bits of an article id are the channel id: 0x00050012 belongs to channel 5. The
    // unsigned cast keeps the shift from spreading the sign, and the cast to SHORT restores
    // negative channel ids, so 0xFFFE0003 gives -2.
    channel = m_pService->categorys.FindChannelById(static_cast<SHORT>(static_cast<std::uint32_t>(article_id) >> 16));
    if (channel) {
      // The article list and the article are taken under one lock, so both come from the same
      // state of the channel.
      CPelmoRssModelLock lock(*channel);
      m_reader.m_articles = channel->GetArticles();
      article = channel->FindArticle(article_id);
    }
  }
  if (!article) {
    // The article or its channel is gone: an open dialog is cancelled and the service is asked to
    // show the main window instead.
    CancelCurrentDialog();
    if (m_pService) m_pService->PostToService(WM_RSS_SHOW, 0, 0);
    return;
  }
  m_reader.m_pService = m_pService;
  m_reader.m_channel = channel;
  m_reader.m_pArticle = article;
  m_reader.m_nZoom = m_pService ? m_pService->options.readingZoomLevel : 2;
  // An open reader is loaded with the new article, its old index cleared first; otherwise the
  // window is created now. Both paths rely on the fields set above.
  if (m_reader.IsStandAlone()) {
    m_reader.m_nIndex = -1;
    m_reader.ShowNewArticle();
  } else if (!m_reader.CreateStandAlone(m_hWnd)) {
    return;
  }
  ::ShowWindow(m_reader.m_hWnd, SW_SHOW);
  ::SetForegroundWindow(m_reader.m_hWnd);
}

void CMainFrame::OpenArticleList(LONG channel_id) {
  CZrSafeObjectPtr<CPelmoRssChannel> channel(channel_id ? m_view.SelectChannelById(channel_id) : m_view.GetSelectedChannel());
  if (!channel) return;
  // A disabled frame is how OnActivate recognises that a dialog is running over it. The inner
  // block destroys the dialog before the frame is enabled again.
  EnableWindow(FALSE);
  {
    CRssListDlg dialog;
    dialog.m_channel = channel;
    dialog.m_pService = m_pService;
    if (m_pService) {
      // The list knows two orders here: any option other than unread first becomes sorting by
      // date.
      dialog.m_nSortMode = m_pService->options.sortBy == kSortUnreadFirst ? kSortUnreadFirst : kSortByDate;
      dialog.m_nZoom = m_pService->options.readingZoomLevel;
    }
    dialog.DoModal(m_hWnd);
  }
  EnableWindow(TRUE);
  if (m_view.m_list.m_hWnd) m_view.m_list.SetFocus();
}

void CMainFrame::OnAbout() {
  CPelmoAboutDialog dialog;
  dialog.m_pService = m_pService;
  dialog.DoModal(GetActiveWindow());
}

void CMainFrame::OnNewVersion() {
  if (!m_pService) return;
  const std::u16string address = m_pService->NewVersionUrl();
  // Asked again on the next activation while the frame is behind another window.
  if (address.size() <= 1 || ::GetForegroundWindow() != m_hWnd || ::GetActiveWindow() != m_hWnd) return;
  CPelmoHtmlDialog dialog;
  dialog.m_nMenuBarId = CPelmoHtmlDialog::kMenuBarNotice;
  dialog.SetTitle(m_pService->environment.appTitle);
  dialog.SetText(pelmo_ui::LoadText(kStrNewVersion));
  dialog.SetUrl(address);
  // While the notice is open the address is "-", whose length of 1 fails the tests here and in
  // OnActivate, so coming back to the frame cannot open a second notice. The dialog already has
  // the real address. It is emptied afterwards, so the notice is not repeated.
  m_pService->SetNewVersionUrl(u"-");
  dialog.DoModal(GetActiveWindow());
  m_pService->SetNewVersionUrl(u"");
}

void CMainFrame::OnHelpCommand() {
  if (!m_pService || m_pService->environment.helpUrl.empty()) return;
  CPelmoHtmlDialog dialog;
  dialog.m_nMenuBarId = CPelmoHtmlDialog::kMenuBarHelp;
  dialog.SetTitle(m_pService->environment.appTitle);
  dialog.SetUrl(m_pService->environment.helpUrl);
  dialog.DoModal(GetActiveWindow());
}

LRESULT CMainFrame::OnHelp(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_pService && !m_pService->environment.helpUrl.empty()) ShowHelp(m_pService, u"");
  return 0;
}

LRESULT CMainFrame::OnInitMenuPopup(UINT, WPARAM wparam, LPARAM, BOOL&) {
  auto menu = reinterpret_cast<HMENU>(wparam);
  if (!menu) return 0;
  // The item is removed, not greyed. On later openings it is no longer there and the call simply
  // fails.
  if (m_pService && m_pService->environment.helpUrl.empty()) DeleteMenu(menu, kCmdHelp, MF_BYCOMMAND);
  const int count = m_view.m_list.m_hWnd ? m_view.m_list.GetItemCount() : 0;
  if (count == 0) {
    for (WORD id : {kCmdUpdateAll, kCmdDelete, kCmdProperties, kCmdExport}) EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
    return 0;
  }
  // The plain update command is left out of this list, because during an update it is the stop key
  // and must stay usable.
  const UINT state = ServiceBusy() ? MF_GRAYED : MF_ENABLED;
  for (WORD id : {kCmdUpdateAll, kCmdNewChannel, kCmdNewFolder, kCmdDelete, kCmdProperties})
    EnableMenuItem(menu, id, MF_BYCOMMAND | state);
  const int row = m_view.m_list.GetSelectedIndex();
  if (m_view.IsCategoryRow(row)) {
    EnableMenuItem(menu, kCmdExport, MF_BYCOMMAND | MF_ENABLED);
    auto* category = reinterpret_cast<CPelmoRssCategory*>(m_view.GetItemObject(row));
    // Must follow the general loop, which may just have enabled the delete command. Categories
    // with a negative id cannot be deleted from the menu, nor can channels carrying
    // kChannelMenuMark below.
    if (category && category->id < 0) EnableMenuItem(menu, kCmdDelete, MF_BYCOMMAND | MF_GRAYED);
  } else {
    EnableMenuItem(menu, kCmdExport, MF_BYCOMMAND | MF_GRAYED);
    if (m_view.IsChannelRow(row))
      if (auto* channel = reinterpret_cast<CPelmoRssChannel*>(m_view.GetItemObject(row));
          channel && (channel->flags & kChannelMenuMark))
        EnableMenuItem(menu, kCmdDelete, MF_BYCOMMAND | MF_GRAYED);
  }
  return 0;
}

void CMainFrame::SetUpdateKeyLabel(pelmo_resources::StringId string) {
  HWND bar = SHFindMenuBar(m_hWnd);
  if (!bar) return;
  // The button text is passed as a writable pointer into this string, which therefore has to live
  // until the SendMessage call returns.
  std::u16string label = pelmo_ui::LoadText(string, 63);
  TBBUTTONINFOW info{};
  info.cbSize = 32;
  info.dwMask = TBIF_TEXT;
  info.pszText = label.data();
  ::SendMessageW(bar, TB_SETBUTTONINFO, kCmdUpdate, reinterpret_cast<LPARAM>(&info));
}

// `wparam` selects the notification and `lparam` changes meaning with it: an id, a window handle
// or a state. Some cases return a result, which only a sender using SendMessage receives.
LRESULT CMainFrame::OnNotify(UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
  switch (wparam) {
    case 1:
      m_view.RedrawAll();
      // The open dialog gets the same notification, so that it can follow the change along with
      // the list.
      if (m_hCurrentDialog && ::IsWindow(m_hCurrentDialog)) ::SendMessageW(m_hCurrentDialog, WM_RSS_UI_NOTIFY, 1, lparam);
      return 0;
    // The pointer found by the view is returned as a number, usable only by a caller within this
    // process.
    case 2: return reinterpret_cast<LRESULT>(m_view.SelectNextChannel(-1));
    case 3: return reinterpret_cast<LRESULT>(m_view.SelectPrevChannel());
    case 7: m_hCurrentDialog = reinterpret_cast<HWND>(lparam); return 0;
    case kUiShow: OpenArticleList(static_cast<LONG>(lparam)); return 0;
    case kUiOpenArticle: OpenArticle(static_cast<LONG>(lparam)); return 0;
    case kUiState:
      if (static_cast<DWORD>(lparam) == kStateUpdateBegins) {
        SetUpdateKeyLabel(kStrStopKey);
      } else if (static_cast<DWORD>(lparam) == kStateUpdateEnds) {
        SetUpdateKeyLabel(kStrUpdateKey);
        m_view.RedrawAll();
      }
      SetCursor(nullptr);
      return 0;
    case kUiChannelsLoaded:
      // The view renews its categories before showing one, since the loaded list replaces what it
      // had.
      m_view.RenewCategories();
      m_view.ShowCategory(u"", true);
      return 0;
    case kUiNewCategory:
      CancelCurrentDialog();
      // Posted so that the cancelled dialog's DoModal can return first. A direct call would run
      // while a handler such as OnNewChannel still holds the busy counter, and TakeService in
      // OnNewFolder would refuse.
      PostMessageW(m_hWnd, WM_COMMAND, kCmdNewFolder, 0);
      return 0;
    case kUiShowCategory: {
      CancelCurrentDialog();
      if (!m_pService) return 0;
      if (auto category = m_pService->categorys.FindCategoryById(static_cast<LONG>(lparam)))
        m_view.ShowCategory(category->name, true);
      return 0;
    }
    case kUiNewVersion: OnNewVersion(); return 0;
    case kUiDailyCheck: {
      if (!m_pService) return 0;
      // In the background the application restarts without a word. In front it restarts only for
      // an `lparam` of 0, after telling the user; any other value does nothing.
      if (GetForegroundWindow() != GetActiveWindow()) {
        m_pService->Restart();
      } else if (lparam == 0) {
        m_pService->StopUpdateThread(FALSE);
        CZrLockHolder hold;
        // The result is not tested: being counted is enough to make the service look busy while
        // the message is open, so no command starts new work before the restart.
        hold.Acquire(m_pService, -1, 0);
        pelmo_ui::Message(m_hWnd, pelmo_ui::LoadText(kStrRestart), pelmo_ui::AppTitle(m_pService), MB_ICONERROR);
        m_pService->Restart();
      }
      return 0;
    }
    case 26: {
      if (!StorageFolderExists()) {
        ShowStorageMissing(GetActiveWindow());
        return 2;
      }
      if (!m_pService) return 2;
      // Only the low 16 bits carry the channel id, read as signed: 0x0005 is channel 5 and 0xFFFE
      // is -2. A return of 2 means that no update was started; otherwise the sender waits for the
      // progress dialog and gets the job's result.
      auto channel = m_pService->categorys.FindChannelById(static_cast<SHORT>(lparam & 0xFFFF));
      if (!channel) return 2;
      return RunUpdateJob(UpdateChannelJob, channel.get(), channel.get());
    }
    default: return 0;
  }
}
