// The feed reader's main window: the list of categories and channels as its client, the soft-key
// bar with the update key (a stop key while an update runs) and the menu of edits, exports and
// the about box, and the notifications of the service, the view and the dialogs.
#pragma once

#include "feeds/service/pelmo_language_ids.h"
#include "feeds/service/rss_model.h"
#include "feeds/ui/pelmo_rss_view.h"
#include "feeds/ui/read_dlg.h"
#include "feeds/ui/update_dlg.h"
#include "feeds/zr/zr_lock.h"
#include "platform/ui/app_module.h"
#include "platform/ui/frame.h"

class CPelmoRssService;


// The frame's commands.
inline constexpr WORD kCmdUpdate = 32772;
inline constexpr WORD kCmdUpdateAll = 32778;
inline constexpr WORD kCmdNewChannel = 32779;
inline constexpr WORD kCmdNewFolder = 32780;
inline constexpr WORD kCmdProperties = 32781;
inline constexpr WORD kCmdDelete = 32782;
inline constexpr WORD kCmdOptions = 32816;
inline constexpr WORD kCmdExport = 32835;
inline constexpr WORD kCmdHelp = 40004;
inline constexpr WORD kCmdAbout = 57664;
inline constexpr WORD kCmdExit = 57665;

// The frame's resources and strings.
inline constexpr UINT kFrameResource = pelmo_resources::Id(pelmo_resources::MenuId::kMainWindow);
inline constexpr pelmo_resources::StringId kStrUpdateKey = pelmo_resources::StringId::kUpdateKey,
                                           kStrStopKey = pelmo_resources::StringId::kStopKey,
                                           kStrDuplicateUrl = pelmo_resources::StringId::kDuplicateUrl,
                                           kStrDuplicateUrlCaption = pelmo_resources::StringId::kDuplicateUrlCaption,
                                           kStrDeleteQuestion = pelmo_resources::StringId::kDeleteQuestion,
                                           kStrUpdateFailed = pelmo_resources::StringId::kUpdateFailed,
                                           kStrStoreFull = pelmo_resources::StringId::kStoreFull,
                                           kStrRestart = pelmo_resources::StringId::kRestart,
                                           kStrDuplicateName = pelmo_resources::StringId::kDuplicateName,
                                           kStrStorageMissing = pelmo_resources::StringId::kStorageMissing,
                                           kStrNewVersion = pelmo_resources::StringId::kNewVersion;

class CMainFrame : public CFrameWindowImpl<CMainFrame, CWindow, CWinTraits<WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0>>,
                   public CUpdateUI<CMainFrame>,
                   public CMessageFilter,
                   public CIdleHandler {
  using Frame = CFrameWindowImpl<CMainFrame, CWindow, CWinTraits<WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0>>;

 public:
  CMainFrame() = default;
  ~CMainFrame() override;

  static CWndClassInfo GetWndClassInfo() {
    CWndClassInfo info;
    info.common_resource_id = kFrameResource;
    return info;
  }

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  void OnFinalMessage(HWND) override {}
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnIdle() override { return FALSE; }

  // Makes the frame over the service from the language module's resources.
  HWND CreateFor(CPelmoRssService* service, HINSTANCE resources);
  // Runs an update job in the progress dialog; the update result.
  LONG RunUpdateJob(LONG (*job)(_RSS_UPDATE_JOB*), void* target, CZrSafeObject* keep);

  static LONG UpdateAllJob(_RSS_UPDATE_JOB* record);
  static LONG UpdateCategoryJob(_RSS_UPDATE_JOB* record);
  static LONG UpdateChannelJob(_RSS_UPDATE_JOB* record);

  HWND m_hWndMenuBar = nullptr;
  CPelmoRssView m_view;
  HWND m_hCurrentDialog = nullptr;
  _RSS_UPDATE_JOB m_job;
  CPelmoRssService* m_pService = nullptr;
  // The stand-alone reader of articles opened from outside (the ticker).
  CReadDlg m_reader;

 private:
  LRESULT OnHibernate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled);
  LRESULT OnActivate(UINT, WPARAM wparam, LPARAM, BOOL&);
  LRESULT OnNotify(UINT, WPARAM wparam, LPARAM lparam, BOOL&);
  LRESULT OnHelp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnInitMenuPopup(UINT, WPARAM wparam, LPARAM, BOOL&);
  LRESULT OnActiveDialog(UINT, WPARAM, LPARAM lparam, BOOL&);
  LRESULT OnDestroyFrame(UINT, WPARAM, LPARAM, BOOL& handled);

  void OnUpdate();
  void OnUpdateAll();
  void OnNewChannel();
  void OnNewFolder();
  void OnOptions();
  void OnProperties();
  void OnDelete();
  void OnExport();
  void OnAbout();
  void OnHelpCommand();
  // Shows the new-version notice once, when the frame is in front.
  void OnNewVersion();
  // Runs the article list of the channel with the id (the selected channel for 0).
  void OpenArticleList(LONG channel_id);
  // Shows the article with the id in the stand-alone reader; the main window when it is gone.
  void OpenArticle(LONG article_id);
  void SetUpdateKeyLabel(pelmo_resources::StringId string);
  // Takes the service's busy counter: true only when this is its one holder.
  bool TakeService(CZrLockHolder& hold);
  bool ServiceBusy();
  bool StorageFolderExists() const;
  void Refresh();
  void Republish();
  // Saves the channel list; a failure keeps the changes marked for the next save.
  void SaveChannels();
  int Ask(pelmo_resources::StringId string, UINT type);
  void CancelCurrentDialog();
  void ShowStorageMissing(HWND owner);
};
