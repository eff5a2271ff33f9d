/*
 * Gives meaning to stored value bytes and produces the canonical bytes for new ones. decode_value
 * picks a reader by type; data that does not fit its type comes back as raw bytes with well_formed
 * false, not as an error. completion_bytes works on the raw data separately, so it also answers
 * for text that decode_value finds malformed. The encode functions are the inverse and write
 * little-endian units with their terminators.
 */
#include "platform/registry/values.h"

#include <algorithm>

#include "platform/api/registry.h"

namespace platform::registry {

namespace {

// The data as whole UTF-16 units; an odd last byte is dropped here (callers check parity).
std::u16string units_of(std::span<const std::uint8_t> data) {
  std::u16string units(data.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return units;
}

// True for an empty view as well, which is how text that runs to the end of the data without a
// terminator is accepted.
bool all_zero(std::u16string_view units) {
  return std::all_of(units.begin(), units.end(), [](char16_t c) { return c == 0; });
}

// Carries no copy of the data, so a caller that wants to show the bytes must use the span it
// passed in.
DecodedValue as_bytes(bool well_formed) {
  DecodedValue v;
  v.shape = Shape::bytes;
  v.well_formed = well_formed;
  return v;
}

DecodedValue decode_text(std::span<const std::uint8_t> data) {
  if (data.size() % 2 != 0) return as_bytes(false);
  auto units = units_of(data);
  auto end = units.find(u'\0');
  if (end == std::u16string::npos) end = units.size();
  // Zeros behind the terminator are taken as padding, so 61 00 00 00 00 00 is the text "a".
  // Anything else there would be lost if only the text were returned, so the value is reported as
  // bytes.
  if (!all_zero(std::u16string_view(units).substr(end))) return as_bytes(false);
  DecodedValue v;
  v.shape = Shape::text;
  v.text = units.substr(0, end);
  return v;
}

DecodedValue decode_list(std::span<const std::uint8_t> data) {
  if (data.size() % 2 != 0) return as_bytes(false);
  auto units = units_of(data);
  DecodedValue v;
  v.shape = Shape::list;
  std::size_t at = 0;
  while (at < units.size()) {
    auto end = units.find(u'\0', at);
    if (end == std::u16string::npos) end = units.size();
    if (end == at) break;  // an empty string ends the list
    v.items.push_back(units.substr(at, end - at));
    // Steps past the terminator. When the last item has none, this lands one beyond the end: an
    // unterminated "one" gives end 3 and at 4, with only 3 units.
    at = end + 1;
  }
  // The size test must come first, because substr throws when its start lies beyond the end.
  if (at < units.size() && !all_zero(std::u16string_view(units).substr(at))) return as_bytes(false);
  return v;
}

}  // namespace

bool is_text_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::size_t completion_bytes(DWORD type, std::span<const std::uint8_t> data) {
  if (!is_text_type(type)) return 0;
  // One byte if the last unit is only half there. For 61 00 62 the pad is 1 and the units are 2;
  // the last one reads 0x62, so a full terminator is added and the result is 3.
  std::size_t pad = data.size() % 2;
  std::size_t units = (data.size() + pad) / 2;
  // The unit that an odd last byte begins reads as that byte alone once padded.
  auto unit = [&](std::size_t i) -> char16_t {
    std::size_t b = 2 * i;
    return static_cast<char16_t>(data[b] | (b + 1 < data.size() ? data[b + 1] << 8 : 0));
  };
  // A list ends with the zero of its last string and the zero of the empty string behind it.
  std::size_t wanted = type == REG_MULTI_SZ ? 2 : 1;
  // Counts zero units from the end, up to the number wanted, so extra padding never makes the
  // subtraction below go negative. Empty data has no units and gets the full terminator.
  std::size_t trailing = 0;
  while (trailing < wanted && trailing < units && unit(units - 1 - trailing) == 0) ++trailing;
  return pad + 2 * (wanted - trailing);
}

DecodedValue decode_value(DWORD type, std::span<const std::uint8_t> data) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      return decode_text(data);
    case REG_MULTI_SZ:
      return decode_list(data);
    case REG_DWORD: {
      // Must precede the indexing below, which reads four bytes.
      if (data.size() != 4) return as_bytes(false);
      DecodedValue v;
      v.shape = Shape::number;
      // Little-endian, lowest byte first: 80 25 00 00 is 0x2580, or 9600. The casts keep the shift
      // by 24 in unsigned arithmetic.
      v.number = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 | static_cast<DWORD>(data[2]) << 16 |
                 static_cast<DWORD>(data[3]) << 24;
      return v;
    }
    default:
      // Other types promise no structure, so their bytes are well formed whatever they hold.
      return as_bytes(true);
  }
}

std::vector<std::uint8_t> encode_text(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 2 + 2);
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::vector<std::uint8_t> encode_list(const std::vector<std::u16string>& items) {
  std::vector<std::uint8_t> out;
  for (const auto& item : items) {
    // Each item brings its own terminator from encode_text; "one" and "two" take 8 bytes each, and
    // the closing zero unit makes 18.
    auto bytes = encode_text(item);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  // The empty string that ends the list; an empty list is two zero units, so that a reader
  // looking for the double terminator finds it.
  out.insert(out.end(), items.empty() ? 4 : 2, 0);
  return out;
}

std::vector<std::uint8_t> encode_number(DWORD number) {
  return {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
          static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
}

}  // namespace platform::registry
