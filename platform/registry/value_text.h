// The one-line text forms of registry values that the device tool prints and reads, so that
// scripts can use it: "name<TAB>type<TAB>data", with a REG_MULTI_SZ's items each in a field of
// its own. Types are the words sz, expand, binary, dword, multi, none (other types by number).
// Text that cannot stand on one line as it is (control characters, ill-formed UTF-16) and data
// that does not match its type are shown as "hex:" and the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api/types.h"
#include "platform/base/result.h"

namespace platform::registry {

std::string type_word(DWORD type);
std::optional<DWORD> type_from_word(std::string_view word);

// Lower-case hex digits of every byte, no separators.
std::string hex_text(std::span<const std::uint8_t> bytes);

// A name for a line of output: its UTF-8 form, control characters and ill-formed units
// escaped as \xHH or \uHHHH; the default value's empty name as "(default)".
std::string name_text(std::u16string_view name);

// The data field(s) of a value.
std::string value_text(DWORD type, std::span<const std::uint8_t> data);

// The bytes to store for a value given on the command line: one argument for sz and expand
// (UTF-8), dword (decimal or 0x hex), binary (hex digits, bytes optionally separated by blanks,
// commas or colons); any number of non-empty arguments for multi.
Result<std::vector<std::uint8_t>> parse_value(DWORD type, std::span<const std::string> args);

}  // namespace platform::registry
