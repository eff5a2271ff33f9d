// Version records of program files: the `version` block of a program's resources, read by the
// phone path of the program (or of a resource module).
#pragma once

#include "platform/api/errors.h"
#include "platform/api/types.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// The bytes the version record of the file takes; 0 when it has none
// (ERROR_RESOURCE_TYPE_NOT_FOUND) or the file is not there (ERROR_FILE_NOT_FOUND). The file is
// the running program (its own path), a program of the program table that is this same
// executable, or a resource module file.
DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle);
BOOL GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD size, LPVOID data);
// "\" gives the fixed file information in the record.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR sub_block, LPVOID* buffer, UINT* length);
