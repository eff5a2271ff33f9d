// Small text routines with exact byte-level behaviour: the UTF-8 test that picks a response's
// code page, the "%u" address escaper and its inverse, MD5 as lower-case hexadecimal, and
// Base64.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/api/types.h"

// True when the bytes hold at least one multi-byte UTF-8 sequence and every sequence is
// complete: pure ASCII is not UTF-8 for this test.
bool IsUtf8(const BYTE* bytes, int count);

// Characters written; -1 when `out` is too small; 0 for an empty text. Without `out`: the
// largest size the escaped text can need (6 x length + 1). `length` -1: up to the terminator.
int UrlEscape(const WCHAR* text, int length, WCHAR* out, int capacity);
// The whole text escaped as UrlEscape does it; empty for an empty text or when it cannot.
std::u16string UrlEscapeText(std::u16string_view text);

// Characters written; -1 when `out` fills up before the text ends. Without `out` or with
// capacity 0: the input length.
int UrlUnescape(const WCHAR* text, int length, WCHAR* out, int capacity);

// Writes 32 lower-case hexadecimal characters and a terminator (33 units) into `out`.
void Md5Hex(WCHAR* out, const void* bytes, std::size_t count);

// Standard Base64 (RFC 4648 alphabet) with padding.
std::string Base64Encode(std::string_view bytes);
// The bytes of padded standard Base64 text; nothing when the text is not that.
std::optional<std::string> Base64Decode(std::string_view text);
