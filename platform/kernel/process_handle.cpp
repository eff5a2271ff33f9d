/*
 * Opens, queries and ends processes of the device through handles. OpenProcess asks the device
 * server for the process object and wraps it in a handle; the other two calls turn a handle back
 * into its ProcessObject and act on that.
 */
#include "platform/kernel/process_handle.h"

#include "platform/api/kernel.h"
#include "platform/base/handles.h"

using namespace platform;

HANDLE OpenProcess(DWORD, BOOL, DWORD process_id) {
  if (process_id == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto opened = server::open_process(process_id);
  if (!opened) return fail_with(opened, static_cast<HANDLE>(nullptr));
  return insert_handle(std::move(*opened));
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
  auto p = lookup_handle_as<ProcessObject>(process);
  // The handle is judged first, so ERROR_INVALID_HANDLE wins when exit_code is null as well.
  if (!p || !exit_code) {
    SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exit_code = p->exit_code();
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exit_code) {
  auto p = lookup_handle_as<ProcessObject>(process);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (DWORD error = p->terminate(exit_code); error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}
