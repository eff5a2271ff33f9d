/*
 * Replaces a window's procedure with one shared static procedure and finds the hooking object
 * again through a table of records searched by window handle. Hook fills a record, swaps the
 * procedure and adds the record to the table; from then on SharedProc looks up the window of each
 * message and calls the owner's HookProc. Unhook puts the old procedure back and drops the record.
 * One optional thread serves all hooking objects and is ended when the last record goes.
 */
#include "feeds/ui/windows_hook.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/api/process.h"
#include "platform/api/sync.h"
#include "platform/api/threads.h"

struct _WINDOWS_HOOK_RECORD {
  HANDLE process = nullptr;
  HWND window = nullptr;
  WNDPROC previous = nullptr;
  CWindowsHook* owner = nullptr;
};

namespace {

// The table is touched on the user-interface thread only.
std::vector<_WINDOWS_HOOK_RECORD*>& Table() {
  static std::vector<_WINDOWS_HOOK_RECORD*> table;
  return table;
}

DWORD g_hookThreadId = 0;
HANDLE g_hookThread = nullptr;  // kept to await the thread's end

_WINDOWS_HOOK_RECORD* FindRecord(HWND window) {
  for (auto* record : Table())
    if (record->window == window) return record;
  return nullptr;
}

DWORD HookThreadMain(void* started) {
  MSG message;
  // The queue exists before the thread is announced, so nothing posted to it is lost.
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  SetEvent(static_cast<HANDLE>(started));
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == kWindowsHookCallback && message.lParam)
      reinterpret_cast<CWindowsHook*>(message.lParam)->OnHookCallback();
  }
  g_hookThreadId = 0;
  return 0;
}

}  // namespace

// The derived part is already destroyed here, so an override of Unhook does not run on
// destruction; the qualified name makes that plain.
CWindowsHook::~CWindowsHook() { CWindowsHook::Unhook(); }

int CWindowsHook::HookCount() { return static_cast<int>(Table().size()); }
DWORD CWindowsHook::HookThreadId() { return g_hookThreadId; }
HWND CWindowsHook::HookedWindow() const { return record_ ? record_->window : nullptr; }

BOOL CWindowsHook::Hook(HWND window, BOOL start_thread) {
  if (!window) return FALSE;
  // One object holds one window. Hooking the same window again succeeds without a second record,
  // and start_thread is then not looked at.
  if (record_) return record_->window == window ? TRUE : FALSE;
  if (FindRecord(window) || HookCount() >= kMaxHooks) return FALSE;
  if (start_thread && !g_hookThreadId) {
    DWORD id = 0;
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = started ? CreateThread(nullptr, 0, HookThreadMain, started, 0, &id) : nullptr;
    // Waits until the thread has its message queue, so the id published below can be posted to at
    // once.
    if (thread) WaitForSingleObject(started, INFINITE);
    if (started) CloseHandle(started);
    if (!thread) return FALSE;
    g_hookThreadId = id;
    g_hookThread = thread;
  }
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (!process_id) return FALSE;
  auto* record = new _WINDOWS_HOOK_RECORD;
  record->process = OpenProcess(0, FALSE, process_id);
  record->window = window;
  record->owner = this;
  record->previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWindowsHook::SharedProc)));
  // The swap returns the old procedure; null counts as failure, and the record is dropped before
  // it reaches the table.
  if (!record->previous) {
    if (record->process) CloseHandle(record->process);
    delete record;
    return FALSE;
  }
  Table().push_back(record);
  record_ = record;
  return TRUE;
}

void CWindowsHook::Unhook() {
  _WINDOWS_HOOK_RECORD* record = record_;
  if (!record) return;
  auto& table = Table();
  auto at = std::find(table.begin(), table.end(), record);
  if (at == table.end()) return;
  // A window destroyed earlier has no procedure to restore. Restoring comes before the erase
  // because SharedProc, finding no record, would bypass the previous procedure.
  if (IsWindow(record->window)) SetWindowLongPtrW(record->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record->previous));
  table.erase(at);
  // WM_QUIT makes GetMessageW return 0, which ends the thread's loop. The wait is limited to 2000
  // ms, so a long callback cannot hold the caller for longer.
  if (table.empty() && g_hookThread) {
    HANDLE thread = std::exchange(g_hookThread, nullptr);
    PostThreadMessageW(g_hookThreadId, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, 2000);
    CloseHandle(thread);
  }
  if (record->process) CloseHandle(record->process);
  delete record;
  record_ = nullptr;
}

LRESULT CWindowsHook::CallPrevious(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The object's own record spares the search; the search covers a window hooked by another
  // object.
  _WINDOWS_HOOK_RECORD* record = record_ && record_->window == window ? record_ : FindRecord(window);
  if (!record || !record->previous) return DefWindowProcW(window, message, wparam, lparam);
  return CallWindowProcW(record->previous, window, message, wparam, lparam);
}

LRESULT CWindowsHook::SharedProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  _WINDOWS_HOOK_RECORD* record = FindRecord(window);
  // A window whose procedure this is always has a record; one without gets the default.
  if (!record) return DefWindowProcW(window, message, wparam, lparam);
  if (record->owner) return record->owner->HookProc(window, message, wparam, lparam);
  return CallWindowProcW(record->previous, window, message, wparam, lparam);
}
