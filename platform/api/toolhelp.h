// Snapshots of the device's running programs (the server's table of connected programs).
#pragma once

#include "platform/api/errors.h"
#include "platform/api/types.h"

constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;

struct PROCESSENTRY32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  DWORD th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];  // the program's file name
  DWORD th32MemoryBase;
  DWORD th32AccessKey;
};
using PROCESSENTRY32 = PROCESSENTRY32W;
using LPPROCESSENTRY32W = PROCESSENTRY32W*;

// Only TH32CS_SNAPPROCESS is offered (ERROR_NOT_SUPPORTED otherwise). Closed with
// CloseToolhelp32Snapshot or CloseHandle.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD process_id);
BOOL CloseToolhelp32Snapshot(HANDLE snapshot);
// `entry->dwSize` must be at least sizeof(PROCESSENTRY32W). ERROR_NO_MORE_FILES at the end.
BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);
