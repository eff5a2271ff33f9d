// Run-time libraries and module paths.
//
// A library name ("zlib.dll", "\Windows\Helpdial.dll"; compared without regard to case, ".dll"
// added when the name has no extension) is looked up in the device's library table, the
// [libraries] section of device.ini, which maps it to a host shared object:
//
//   zlib.dll = libz.so.1
//   Helpdial.dll = ${lib}/libHelpdial.so
//   Helpdial.dll#1 = ExcuteHelpdial      (the export known by ordinal 1)
//
// A key may also be a full phone path. The platform's own libraries ("coredll.dll") need no
// entry. A name with a folder that is in no table but names a file of the device loads that file
// as a resource-only module: no code of it runs and it exports nothing. Anything else fails with
// ERROR_MOD_NOT_FOUND. Module handles are opaque and never reused; a library stays loaded until
// every LoadLibraryW of it is matched by a FreeLibrary.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/intresource.h"
#include "platform/api/types.h"

// Callers cast it to the export's real type; a function type without parameters or result
// converts to any other without a warning.
using FARPROC = void (*)();

// The reasons a library's entry point "DllMain" (extern "C" BOOL DllMain(HINSTANCE, DWORD,
// LPVOID), optional) is called with: attach when it is loaded (FALSE refuses the load: the
// load fails with ERROR_DLL_INIT_FAILED), detach when the last reference goes.
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

HMODULE LoadLibraryW(LPCWSTR name);
inline HMODULE LoadLibrary(LPCWSTR name) { return LoadLibraryW(name); }
BOOL FreeLibrary(HMODULE module);

// An export by name or, for a MAKEINTRESOURCE value, by ordinal through the table.
// NULL with ERROR_PROC_NOT_FOUND when the library has no such export.
FARPROC GetProcAddressW(HMODULE module, LPCWSTR name);
FARPROC GetProcAddressA(HMODULE module, LPCSTR name);
inline FARPROC GetProcAddress(HMODULE module, LPCWSTR name) { return GetProcAddressW(module, name); }
inline FARPROC GetProcAddress(HMODULE module, LPCSTR name) { return GetProcAddressA(module, name); }

// NULL: the running program. Otherwise a loaded library (no reference is added), or NULL with
// ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleW(LPCWSTR name);
inline HMODULE GetModuleHandle(LPCWSTR name) { return GetModuleHandleW(name); }

// The phone path of the running program (NULL) or of a loaded library, with its terminator;
// returns the units copied without it. A buffer too small gets the path cut to size - 1 units
// and a terminator; the result is then `size` with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
inline DWORD GetModuleFileName(HMODULE module, LPWSTR buffer, DWORD size) { return GetModuleFileNameW(module, buffer, size); }
