/*
 * Runs feed updates and single downloads behind modal dialogs. CUpdateDlg hands a copy of its job
 * to a worker thread and is then driven by messages: progress messages move the bar and the texts,
 * and the done message carries the result that ends the dialog. CHttpWaitDlg runs its job on its
 * own thread out of a timer message, so Cancel is heard only while that job lets messages through.
 * Cancelling in either dialog just posts WM_RSS_CANCEL to the thread that runs the job, and the
 * dialog closes once the job has returned.
 */
#include "feeds/ui/update_dlg.h"

#include <memory>

#include "feeds/service/pelmo_rss_http.h"
#include "feeds/service/pelmo_rss_service.h"
#include "feeds/service/rss_results.h"
#include "feeds/service/rss_update.h"
#include "feeds/util/diag_log.h"
#include "platform/api/commctrl.h"
#include "platform/api/resources.h"
#include "platform/api/threads.h"
#include "platform/api/time.h"
#include "platform/api/wide_format.h"
#include "platform/base/text.h"

namespace {

// What the worker thread keeps of its dialog: the dialog object may be gone before the worker
// ends (OK sends the update to the background), so the worker owns a copy of the job.
struct WorkerStart {
  // The copy includes `hold`, so the worker has its own reference to the channel or category it
  // updates.
  _RSS_UPDATE_JOB job;
  HWND dialog;
  HWND parent;
};

}  // namespace

CUpdateDlg::CUpdateDlg(_RSS_UPDATE_JOB* job, CPelmoRssService* service) : m_pJob(job), m_pService(service) {
  m_nTemplateId = kTemplate;
  m_nMenuBarId = kMenuBar;
}

BOOL CUpdateDlg::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                      DWORD map_id) {
  if (MessageMap(this, window, message, wparam, lparam, result, map_id)
          .On(WM_RSS_PROGRESS, &CUpdateDlg::OnProgress)
          .On(WM_RSS_UPDATE_DONE, &CUpdateDlg::OnDone))
    return TRUE;
  return CPelmoDialog::ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
}

LRESULT CUpdateDlg::OnInitDialog() {
  if (!m_pJob || !m_pJob->frame || !m_pService) {
    EndDialog(3);
    return FALSE;
  }
  SendDlgItemMessageW(m_hWnd, kBarControl, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  SendDlgItemMessageW(m_hWnd, kBarControl, PBM_SETSTEP, 1, 0);
  SendDlgItemMessageW(m_hWnd, kBarControl, PBM_SETPOS, 0, 0);
  WCHAR format[128] = {};
  LoadStringW(GetDialogResources(), pelmo_resources::Id(kFormatString), format, 128);
  m_format = platform::u16_view(format);
  // Set before the record is copied on the next line, so that the worker's copy names the progress
  // window too.
  m_pJob->progressWindow = m_hWnd;
  auto start = std::make_unique<WorkerStart>(WorkerStart{*m_pJob, m_hWnd, GetParent()});
  DWORD id = 0;
  // Created suspended because the thread id is known only after this call, and the job's copy of
  // the record must hold it before the job runs.
  HANDLE thread = CreateThread(nullptr, 0, Worker, start.get(), CREATE_SUSPENDED, &id);
  if (thread) {
    start->job.workerThread = id;
    m_pJob->workerThread = id;
    // From here the worker owns the record and deletes it when it ends, so this side must let go
    // before the thread is resumed. If no thread was created, the record is freed here instead.
    start.release();
    ResumeThread(thread);
    // This gives up only the handle; the thread runs on.
    CloseHandle(thread);
  } else {
    // Without a worker the dialog stays until OK closes it.
    WriteLog(u"The update thread cannot be created(err=%ld).\r\n", static_cast<long>(GetLastError()));
  }
  return TRUE;
}

DWORD CUpdateDlg::Worker(LPVOID param) {
  std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(param));
  const LONG result = start->job.job ? start->job.job(&start->job) : kRssFailed;
  // A dialog already closed (the update went to the background) hears nothing more: the frame
  // is told to refresh its lists instead.
  if (!::IsWindow(start->dialog) ||
      !::PostMessageW(start->dialog, WM_RSS_UPDATE_DONE, static_cast<WPARAM>(result), 0)) {
    if (start->parent) ::PostMessageW(start->parent, WM_RSS_UI_NOTIFY, 1, 0);
  }
  return 0;
}

LRESULT CUpdateDlg::OnProgress(UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
  // A percentage of 42 is put into the text through m_format and moves the bar to 42. A negative
  // value leaves both as they are.
  if (wparam == kProgressPercent) {
    if (lparam >= 0) {
      const std::u16string text = platform::format_wide_text(m_format.c_str(), static_cast<int>(lparam));
      SetDlgItemTextW(m_hWnd, kTextControl, text.c_str());
      SendDlgItemMessageW(m_hWnd, kBarControl, PBM_SETPOS, static_cast<WPARAM>(lparam), 0);
    }
  } else if (wparam == kProgressText) {
    const auto* text = reinterpret_cast<const WCHAR*>(lparam);
    SetDlgItemTextW(m_hWnd, kTitleControl, text ? text : u"");
  }
  return 0;
}

LRESULT CUpdateDlg::OnDone(UINT, WPARAM wparam, LPARAM, BOOL&) {
  if (m_nDonePauseMs) Sleep(m_nDonePauseMs);
  // The cast through LONG keeps the sign whatever the width of WPARAM, so a job result of -1 ends
  // the dialog with -1.
  EndDialog(static_cast<INT_PTR>(static_cast<LONG>(wparam)));
  return 0;
}

LRESULT CUpdateDlg::OnOK() {
  // Only the dialog ends. The worker goes on, finds the window gone when its job returns, and
  // notifies the parent instead.
  EndDialog(kUpdateInBackground);
  return 0;
}

LRESULT CUpdateDlg::OnCancel() {
  if (!m_pJob || !m_pJob->workerThread) return 0;
  HCURSOR before = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  const DWORD worker = m_pJob->workerThread;
  PostThreadMessageW(worker, WM_RSS_CANCEL, 0, 0);
  WaitPumping(1);
  PostThreadMessageW(worker, WM_RSS_CANCEL, 0, 0);
  SetCursor(before);
  // The dialog ends when the stopped worker posts its result.
  return 0;
}

LRESULT CUpdateDlg::OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  CPelmoDialog::OnSize(message, wparam, lparam, handled);
  HWND bar = GetDlgItem(kBarControl);
  if (!bar) return 0;
  RECT client{}, r{};
  GetClientRect(&client);
  ::GetWindowRect(bar, &r);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
  // The bar's left edge, now in client coordinates, serves as the margin on both sides: at 8 in a
  // client area 240 wide, the bar becomes 224 wide.
  const LONG width = client.right - 2 * r.left;
  if (width > 0)
    ::SetWindowPos(bar, nullptr, 0, 0, width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER);
  return 0;
}

CHttpWaitDlg::CHttpWaitDlg() {
  m_nTemplateId = kTemplate;
  m_nMenuBarId = kMenuBar;
}

BOOL CHttpWaitDlg::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                        DWORD map_id) {
  if (MessageMap(this, window, message, wparam, lparam, result, map_id).On(WM_TIMER, &CHttpWaitDlg::OnTimer))
    return TRUE;
  return CPelmoDialog::ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
}

LRESULT CHttpWaitDlg::OnInitDialog() {
  if (!m_text.empty()) SetDlgItemTextW(m_hWnd, kTextControl, m_text.c_str());
  // The job waits for this timer because running it here would hold up the dialog's initialisation
  // until the download had ended.
  SetTimer(kTimer, kTimerMs, nullptr);
  return TRUE;
}

LRESULT CHttpWaitDlg::OnTimer(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  if (wparam != kTimer) {
    handled = FALSE;
    return 0;
  }
  // Stopped before the job starts: the job can let messages through, and a second tick would start
  // it again inside itself.
  KillTimer(kTimer);
  if (!m_pJob && !m_job) {
    EndDialog(1);
    return 0;
  }
  const LONG result = m_job ? m_job(m_hWnd) : m_pJob(m_hWnd, m_nContext);
  // After a cancel the answer is 3, whatever the job returned; with no job at all it was 1 above.
  EndDialog(m_bCancelled ? 3 : result);
  return 0;
}

LRESULT CHttpWaitDlg::OnCancel() {
  m_bCancelled = TRUE;
  HCURSOR before = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  const DWORD self = GetCurrentThreadId();
  PostThreadMessageW(self, WM_RSS_CANCEL, 0, 0);
  WaitPumping(1);
  // Again, for the network wait that runs below this handler.
  PostThreadMessageW(self, WM_RSS_CANCEL, 0, 0);
  SetCursor(before);
  return 0;
}
