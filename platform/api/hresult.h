// Result codes of the component-style interfaces (connection manager, XML, shell): negative
// values are failures; a Win32 error maps into the 0x8007xxxx range.
#pragma once

#include "platform/api/types.h"

using SCODE = LONG;

constexpr HRESULT S_OK = 0;
// Positive, so SUCCEEDED accepts it just like S_OK; a caller that must tell the two apart compares
// with S_OK directly.
constexpr HRESULT S_FALSE = 1;
// The codes from here on have the top bit set; the cast from unsigned turns them into the negative
// numbers FAILED looks for.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
// This one and the next three equal HRESULT_FROM_WIN32 of 5, 6, 14 and 87.
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Win32 error codes as results: 0x8007xxxx, 0 stays S_OK.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
  // Zero needs its own case, since the OR alone would make it the failure 0x80070000. Only the low
  // 16 bits survive: 12002 (0x2EE2) becomes 0x80072EE2.
  return error == 0 ? S_OK : static_cast<HRESULT>((error & 0xFFFFu) | 0x80070000u);
}
// Undoes HRESULT_FROM_WIN32 for errors up to 0xFFFF: 0x80070005 gives 5. The upper half is dropped
// unchecked, so E_FAIL gives 0x4005.
constexpr DWORD HRESULT_CODE(HRESULT hr) { return static_cast<DWORD>(hr) & 0xFFFFu; }
