// Opening a program, document or URL the way the phone's shell does: ShellExecuteEx.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/show_commands.h"
#include "platform/api/types.h"

// fMask bits.
constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;  // hand the started process's handle back in hProcess
constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;      // never show an error box

// hInstApp after a failure; a value above 32 after a success.
constexpr ULONG_PTR SE_ERR_FNF = 2;
constexpr ULONG_PTR SE_ERR_PNF = 3;
constexpr ULONG_PTR SE_ERR_ACCESSDENIED = 5;
constexpr ULONG_PTR SE_ERR_OOM = 8;
constexpr ULONG_PTR SE_ERR_NOASSOC = 31;

// The record stays in the process, so its pointers are pointer-sized; cbSize may be either the
// phone's size of it (60 bytes) or sizeof here.
struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;        // null or "open"
  LPCWSTR lpFile;        // program path, document path or URL
  LPCWSTR lpParameters;  // a program's command line
  LPCWSTR lpDirectory;   // searched first for a file name without a folder
  int nShow;
  HINSTANCE hInstApp;    // out: above 32 on success, SE_ERR_* on failure
  LPVOID lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;       // out, with SEE_MASK_NOCLOSEPROCESS: the started process (or null)
};
using SHELLEXECUTEINFO = SHELLEXECUTEINFOW;
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;
using LPSHELLEXECUTEINFO = SHELLEXECUTEINFOW*;

constexpr DWORD SHELLEXECUTEINFO_PHONE_SIZE = 60;

// A program path starts that program with lpParameters as its command line; a URL ("http:",
// "tel:", "mailto:" ...) or a document goes to the program registered for its scheme or
// extension (ERROR_NO_ASSOCIATION when there is none).
BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info);
inline BOOL ShellExecuteEx(LPSHELLEXECUTEINFOW info) { return ShellExecuteExW(info); }
