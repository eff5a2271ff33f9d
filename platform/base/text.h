// UTF-16 text: conversion to and from UTF-8, and the one case-folding rule of the platform
// (file names, registry names and every other case-insensitive comparison use it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/api/types.h"

namespace platform {

// Conversions replace ill-formed sequences with U+FFFD; use the code-page calls where the
// platform's error results are wanted.
std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);

// The one UTF-8 codec: ill-formed input gives nothing when `strict`, else U+FFFD for each
// maximal ill-formed part (a lone surrogate when encoding).
std::optional<std::u16string> utf8_decode(std::string_view utf8, bool strict);
std::optional<std::string> utf8_encode(std::u16string_view utf16, bool strict);

// For writing well-formed UTF-8 straight into room of the caller's: its length in UTF-16 units
// (nothing when it is ill-formed), and the decode into exactly that many units.
std::optional<std::size_t> utf8_units(std::string_view utf8);
void utf8_decode_into(std::string_view utf8, char16_t* out);
// One pass for room of at least utf8.size() units (UTF-8 never needs more): the units written
// when the text is well-formed; nothing, with the room's content undefined, when it is not.
std::optional<std::size_t> utf8_decode_checked(std::string_view utf8, char16_t* out);

// UTF-16 as UTF-8 (a lone surrogate as U+FFFD) into room of at least 3 * utf16.size() bytes
// (no unit needs more), without measuring it first: the bytes written.
std::size_t utf8_encode_into(std::u16string_view utf16, char* out);

// True when `utf8` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view utf8);

// Length of a NUL-terminated UTF-16 string (0 for null).
std::size_t u16_length(const char16_t* s);
inline std::u16string_view u16_view(const char16_t* s) { return s ? std::u16string_view(s, u16_length(s)) : std::u16string_view(); }

// Case folding: simple one-to-one Unicode upper-casing of each UTF-16 unit.
char16_t fold_case(char16_t c);
std::u16string fold_case(std::u16string_view s);
bool equal_nocase(std::u16string_view a, std::u16string_view b);
int compare_nocase(std::u16string_view a, std::u16string_view b);
// The same rule on UTF-8 text (host file names).
bool equal_nocase_utf8(std::string_view a, std::string_view b);

// Copies `src` into a caller's buffer of `units` units with a terminator; false (and an empty
// buffer when it has room for one) when it does not fit.
bool copy_to_buffer(std::u16string_view src, char16_t* dest, std::size_t units);

// ASCII helpers for the many places that compare keys and verbs.
std::string ascii_lower(std::string_view s);
std::u16string ascii_to_utf16(std::string_view ascii);

}  // namespace platform
