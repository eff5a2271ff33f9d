// Starting programs and the handles of the processes a program started.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/shell_execute.h"
#include "platform/api/types.h"

// Creation flags that are accepted (and have nothing to do here).
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD INHERIT_CALLER_PRIORITY = 0x00020000;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

// Starts a phone program. `image_name` is its phone path (a name without a folder is looked
// for in the current folder, then in "\Windows"; ".exe" is added to a name without an
// extension); the program receives `command_line` exactly as given. Without an image name the
// first word of the command line (in double quotes when it holds blanks) names the program and
// the rest, after the blanks that follow it, is its command line. Security attributes, handle
// inheritance, environment, folder and start-up record are not used on the device.
// `process_info` may be null: the handles are then closed at once.
BOOL CreateProcessW(LPCWSTR image_name, LPCWSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                    LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles, DWORD creation_flags,
                    LPVOID environment, LPCWSTR current_directory, LPSTARTUPINFOW startup_info,
                    LPPROCESS_INFORMATION process_info);
inline BOOL CreateProcess(LPCWSTR i, LPCWSTR c, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta, BOOL ih,
                          DWORD f, LPVOID e, LPCWSTR d, LPSTARTUPINFOW s, LPPROCESS_INFORMATION p) {
  return CreateProcessW(i, c, pa, ta, ih, f, e, d, s, p);
}

// Access rights of OpenProcess (every program of the device may open every other).
constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_ALL_ACCESS = 0x001F0FFF;

// A handle of the device's process with that id (waitable; exit code; termination). Fails with
// ERROR_INVALID_PARAMETER for an id that names no process (a process id is never reused, so an
// ended program's id never names a later one).
HANDLE OpenProcess(DWORD desired_access, BOOL inherit_handle, DWORD process_id);

// STILL_ACTIVE while the process runs; then the code it exited with, or the code given to
// TerminateProcess.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);
// Ends a process of the device (through the device server, which knows it is that process);
// fails with ERROR_ACCESS_DENIED once it has ended.
BOOL TerminateProcess(HANDLE process, UINT exit_code);

// This program's command line exactly as its starter gave it (without the program's name).
LPWSTR GetCommandLineW();
inline LPWSTR GetCommandLine() { return GetCommandLineW(); }
