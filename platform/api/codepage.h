// Conversion between UTF-16 and the 8-bit code pages: the device's system code page (CP_ACP,
// default 950), UTF-8 and the other pages the host's iconv knows (932, 936, 949, 1250 ...).
#pragma once

#include "platform/api/errors.h"
#include "platform/api/types.h"

// Code pages with a meaning of their own.
constexpr UINT CP_ACP = 0;         // the device's system code page
constexpr UINT CP_OEMCP = 1;       // the same page on this device
constexpr UINT CP_MACCP = 2;       // not available here
constexpr UINT CP_THREAD_ACP = 3;  // the system code page (threads have no page of their own)
constexpr UINT CP_UTF7 = 65000;    // not available here
constexpr UINT CP_UTF8 = 65001;

// MultiByteToWideChar flags.
constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_COMPOSITE = 0x00000002;  // refused: nothing here asks for decomposed text
constexpr DWORD MB_USEGLYPHCHARS = 0x00000004;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

// WideCharToMultiByte flags. The three sub-flags say what composite checking does with a base
// character and a non-spacing mark that have no precomposed form in the target page.
constexpr DWORD WC_DISCARDNS = 0x00000010;
constexpr DWORD WC_SEPCHARS = 0x00000020;
constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;  // UTF-8 only
constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;  // always so: unmappable characters get the default

// Both return the number of units (bytes) written, or needed when the output size is 0; a
// length of -1 converts up to and including the terminator. 0 on failure, with the last error:
// ERROR_INVALID_PARAMETER (bad pointers or lengths, unknown code page), ERROR_INVALID_FLAGS,
// ERROR_INSUFFICIENT_BUFFER (nothing is written then), ERROR_NO_UNICODE_TRANSLATION (a text
// that ends inside a multi-byte character, or invalid bytes with MB_ERR_INVALID_CHARS).
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_bytes, LPWSTR dest,
                        int dest_units);
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_units, LPSTR dest,
                        int dest_bytes, LPCSTR default_char, LPBOOL used_default_char);

// The system code page and the OEM page of the device (the same page).
UINT GetACP();
UINT GetOEMCP();
