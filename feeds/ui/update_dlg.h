// The two dialogs shown while network work runs: the update progress dialog, whose worker
// thread runs a user-started update and which can cancel it or leave it running in the
// background; and the wait dialog, which runs one download on the user-interface thread while
// the network layer keeps serving the thread's messages.
#pragma once

#include <functional>
#include <string>

#include "feeds/service/pelmo_language_ids.h"
#include "feeds/ui/pelmo_dialog.h"
#include "feeds/zr/zr_safe_object.h"

class CMainFrame;
class CPelmoRssService;

// The update a frame hands to the progress dialog; the frame keeps it as a member so that it
// outlives the worker thread.
struct _RSS_UPDATE_JOB {
  LONG (*job)(_RSS_UPDATE_JOB* record) = nullptr;  // runs on the worker thread: the update result
  DWORD workerThread = 0;                           // set by the progress dialog
  HWND progressWindow = nullptr;                    // set by the progress dialog before the job runs
  CMainFrame* frame = nullptr;                      // never null in a filled record
  void* target = nullptr;                           // the channel or category; null for all
  CPelmoRssService* service = nullptr;              // the service the job function calls
  CZrSafeObjectPtr<CZrSafeObject> hold;             // keeps the target alive while the job runs
};

// Message the worker posts to the progress dialog when the job returned: wParam the result.
inline constexpr UINT WM_RSS_UPDATE_DONE = 0x500;
// The pause before the progress dialog closes, so that its last state stays readable.
inline constexpr DWORD kUpdateDonePauseMs = 1000;
// The progress dialog's answer when the update goes on in the background.
inline constexpr LONG kUpdateInBackground = 0x40000000;

class CUpdateDlg : public CPelmoDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kUpdate;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kUpdate;
  static constexpr pelmo_resources::StringId kFormatString = pelmo_resources::StringId::kUpdateProgress;
  static constexpr int kTextControl = 1032, kTitleControl = 1035, kBarControl = 1030;

  CUpdateDlg(_RSS_UPDATE_JOB* job, CPelmoRssService* service);
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  LRESULT OnInitDialog() override;
  LRESULT OnOK() override;
  LRESULT OnCancel() override;
  LRESULT OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

  _RSS_UPDATE_JOB* m_pJob;
  CPelmoRssService* m_pService;
  std::u16string m_format;
  // The pause of message 0x500 (tests make it short).
  DWORD m_nDonePauseMs = kUpdateDonePauseMs;

 private:
  LRESULT OnProgress(UINT, WPARAM wparam, LPARAM lparam, BOOL&);
  LRESULT OnDone(UINT, WPARAM wparam, LPARAM, BOOL&);
  static DWORD Worker(LPVOID start);
};

class CHttpWaitDlg : public CPelmoDialog {
 public:
  static constexpr pelmo_resources::DialogId kTemplate = pelmo_resources::DialogId::kWait;
  static constexpr pelmo_resources::MenuId kMenuBar = pelmo_resources::MenuId::kCancel;
  static constexpr int kTextControl = 1032;
  static constexpr UINT_PTR kTimer = 1;
  static constexpr UINT kTimerMs = 500;
  using Job = LONG (*)(HWND dialog, LONG context);
  // A job with its context bound in; runs in place of m_pJob when set.
  using BoundJob = std::function<LONG(HWND dialog)>;

  CHttpWaitDlg();
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;
  LRESULT OnInitDialog() override;
  LRESULT OnOK() override { return OnCancel(); }
  LRESULT OnCancel() override;

  std::u16string m_text;
  Job m_pJob = nullptr;
  LONG m_nContext = 0;
  BoundJob m_job;
  BOOL m_bCancelled = FALSE;

 private:
  LRESULT OnTimer(UINT, WPARAM wparam, LPARAM, BOOL& handled);
};
