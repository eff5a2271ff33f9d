// Globally unique identifiers: network destinations, providers, interface ids.
#pragma once

#include <cstring>

#include "platform/api/types.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
// IsEqualGUID compares raw bytes, so the struct must hold no padding: 4 + 2 + 2 + 8 gives exactly
// 16.
static_assert(sizeof(GUID) == 16);
using LPGUID = GUID*;
using REFGUID = const GUID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
