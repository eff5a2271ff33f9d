/*
 * Turns registry types, names and data into one-line text and parses command-line arguments back
 * into bytes to store. For output, value_text has decode_value sort the bytes into a shape, prints
 * that shape, and falls back to "hex:" and the raw bytes when the text would not be faithful. For
 * input, parse_value picks a parser by type and returns either the canonical bytes from the encode
 * functions, or the plain bytes for binary, or an error code. The functions share no state.
 */
#include "platform/registry/value_text.h"

#include <charconv>
#include <cstdio>

#include "platform/api/registry.h"
#include "platform/base/text.h"
#include "platform/registry/values.h"

namespace platform::registry {

namespace {

// Covers the controls below 0x20, which include tab and newline, the separators of the output
// format, as well as DEL and the range 0x80 to 0x9F.
bool is_control(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// True when the text has no control characters and every surrogate is paired, so that its
// UTF-8 form stands on one line and says exactly what is stored.
bool printable(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // The loop steps over the low half of each valid pair, so a low surrogate met here has no
    // partner.
    if (is_control(c) || is_low_surrogate(c)) return false;
    if (is_high_surrogate(c)) {
      if (i + 1 >= text.size() || !is_low_surrogate(text[i + 1])) return false;
      ++i;
    }
  }
  return true;
}

// Shows the stored bytes unchanged, terminators and padding included: 'a', 0, 'b' gives
// "hex:610062".
std::string fallback(std::span<const std::uint8_t> data) { return "hex:" + hex_text(data); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::u16string> text_argument(const std::string& arg) {
  // Checked before converting, so that ill-formed input is reported as an error and never stored
  // in some altered form.
  if (!is_valid_utf8(arg)) return Error{ERROR_NO_UNICODE_TRANSLATION};
  return utf8_to_utf16(arg);
}

Result<std::vector<std::uint8_t>> parse_number(const std::string& arg) {
  std::string_view digits = arg;
  int base = 10;
  // Needs more than two characters, so a bare "0x" stays decimal; parsing then stops at the 'x'
  // and the check below refuses it.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  // Wider than a DWORD so that 4294967296 is read in full and refused by the range check, not
  // wrapped to 0.
  unsigned long long number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number, base);
  // from_chars stops at the first character it cannot use, so `end` must be compared with the end
  // of the input to refuse "12abc". It takes no minus sign for an unsigned type, which refuses
  // "-1".
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || number > 0xFFFFFFFFull)
    return Error{ERROR_INVALID_DATA};
  return encode_number(static_cast<DWORD>(number));
}

Result<std::vector<std::uint8_t>> parse_hex(const std::string& arg) {
  std::vector<std::uint8_t> out;
  // The first digit of a byte while it waits for its second, or -1 between bytes. Separators are
  // accepted only in the second state.
  int high = -1;
  for (char c : arg) {
    if (c == ' ' || c == ',' || c == ':') {
      if (high >= 0) return Error{ERROR_INVALID_DATA};  // a separator inside a byte
      continue;
    }
    int d = hex_digit(c);
    if (d < 0) return Error{ERROR_INVALID_DATA};
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  // A digit is left without its partner, as in "0f0".
  if (high >= 0) return Error{ERROR_INVALID_DATA};
  return out;
}

}  // namespace

std::string type_word(DWORD type) {
  switch (type) {
    case REG_NONE: return "none";
    case REG_SZ: return "sz";
    case REG_EXPAND_SZ: return "expand";
    case REG_BINARY: return "binary";
    case REG_DWORD: return "dword";
    case REG_MULTI_SZ: return "multi";
    // Types without a word print as their decimal number, so 42 gives "42".
    default: return std::to_string(type);
  }
}

std::optional<DWORD> type_from_word(std::string_view word) {
  if (word == "sz") return REG_SZ;
  if (word == "dword") return REG_DWORD;
  if (word == "binary") return REG_BINARY;
  if (word == "multi") return REG_MULTI_SZ;
  return std::nullopt;
}

std::string hex_text(std::span<const std::uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

std::string name_text(std::u16string_view name) {
  if (name.empty()) return "(default)";
  std::string out;
  char escape[8];
  for (std::size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    if (is_high_surrogate(c) && i + 1 < name.size() && is_low_surrogate(name[i + 1])) {
      out += utf16_to_utf8(name.substr(i, 2));
      ++i;
    } else if (is_control(c) && c < 0x100) {
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
      out += escape;
    } else if (is_control(c) || is_high_surrogate(c) || is_low_surrogate(c)) {
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += utf16_to_utf8(name.substr(i, 1));
    }
  }
  return out;
}

std::string value_text(DWORD type, std::span<const std::uint8_t> data) {
  auto v = decode_value(type, data);
  switch (v.shape) {
    case Shape::text:
      return printable(v.text) ? utf16_to_utf8(v.text) : fallback(data);
    case Shape::list: {
      std::string out;
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        // One unprintable item turns the whole value into hex and drops the items gathered so far,
        // so the output never mixes the two forms.
        if (!printable(v.items[i])) return fallback(data);
        if (i) out += '\t';
        out += utf16_to_utf8(v.items[i]);
      }
      return out;
    }
    case Shape::number:
      return std::to_string(v.number);
    case Shape::bytes:
      // The prefix tells the two cases apart: a REG_BINARY of 00 ff 10 prints "00ff10", while a
      // REG_DWORD of the three bytes 01 02 03 prints "hex:010203".
      return v.well_formed ? hex_text(data) : fallback(data);
  }
  // Each shape returns above; this line only covers a value outside the enum.
  return fallback(data);
}

Result<std::vector<std::uint8_t>> parse_value(DWORD type, std::span<const std::string> args) {
  // Handled first because it is the one type that takes any number of arguments. With none at all
  // it yields the empty list, four zero bytes.
  if (type == REG_MULTI_SZ) {
    std::vector<std::u16string> items;
    for (const auto& arg : args) {
      if (arg.empty()) return Error{ERROR_INVALID_DATA};  // an empty item would end the list early
      auto item = text_argument(arg);
      if (!item) return Error{item.error()};
      items.push_back(std::move(*item));
    }
    return encode_list(items);
  }
  // Guards the uses of args[0] below, and comes before the type is looked at, so a wrong argument
  // count is reported even for a type that cannot be parsed.
  if (args.size() != 1) return Error{ERROR_INVALID_PARAMETER};
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      auto text = text_argument(args[0]);
      if (!text) return Error{text.error()};
      return encode_text(*text);
    }
    case REG_DWORD:
      return parse_number(args[0]);
    case REG_BINARY:
      return parse_hex(args[0]);
    default:
      return Error{ERROR_INVALID_PARAMETER};
  }
}

}  // namespace platform::registry
