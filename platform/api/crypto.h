// Data protection: a blob sealed with a key that only this device holds, so that a secret kept
// in a file is of no use copied to another device or changed by a byte.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/types.h"

struct DATA_BLOB {
  DWORD cbData;
  BYTE* pbData;
};
using PDATA_BLOB = DATA_BLOB*;

constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;

// Seals `in` (with `entropy`, when given, bound to it) into `out`, a block of LocalAlloc that
// the caller frees with LocalFree. The description is kept in the blob. The device's key is
// made on first use.
BOOL CryptProtectData(DATA_BLOB* in, LPCWSTR description, DATA_BLOB* entropy, PVOID reserved, PVOID prompt,
                      DWORD flags, DATA_BLOB* out);
// Opens a blob of CryptProtectData of this device with the same entropy; ERROR_INVALID_DATA
// for a blob of another device, a changed byte or other entropy. `description`, when given,
// receives the description (LocalAlloc, or null when none was kept).
BOOL CryptUnprotectData(DATA_BLOB* in, LPWSTR* description, DATA_BLOB* entropy, PVOID reserved, PVOID prompt,
                        DWORD flags, DATA_BLOB* out);
