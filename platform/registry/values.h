// What stored value bytes mean. A value is kept as its type and the bytes its writer gave, which
// may be malformed for the type (an odd byte count for text, a missing terminator, a REG_DWORD of
// the wrong size); reading them here never fails and never reads past the data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/api/types.h"

namespace platform::registry {

// REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ: UTF-16 text that readers expect terminated.
bool is_text_type(DWORD type);

// The zero bytes that complete a text value stored without its terminator: up to the next whole
// UTF-16 unit, then one zero unit (two at the end of a REG_MULTI_SZ). 0 for other types and for
// values already complete. A query appends them behind the stored bytes when the caller's
// buffer has room, so a caller that treats the buffer as a string never runs off its end.
std::size_t completion_bytes(DWORD type, std::span<const std::uint8_t> data);

enum class Shape {
  text,    // REG_SZ, REG_EXPAND_SZ: `text`
  list,    // REG_MULTI_SZ: `items`
  number,  // REG_DWORD of four bytes: `number`
  bytes,   // everything else, and text or number types whose bytes are not one
};

struct DecodedValue {
  Shape shape = Shape::bytes;
  std::u16string text;
  std::vector<std::u16string> items;
  DWORD number = 0;
  // False when the type promises text or a number but the bytes do not hold one: an odd byte
  // count, non-zero bytes behind the terminator, a REG_DWORD of another size than four.
  bool well_formed = true;
};

// A missing terminator is tolerated (the text runs to the end of the data).
DecodedValue decode_value(DWORD type, std::span<const std::uint8_t> data);

// The canonical bytes of each shape, as a writer of that type stores them (terminated).
std::vector<std::uint8_t> encode_text(std::u16string_view text);
// Items must not be empty: an empty string ends a list.
std::vector<std::uint8_t> encode_list(const std::vector<std::u16string>& items);
std::vector<std::uint8_t> encode_number(DWORD number);

}  // namespace platform::registry
