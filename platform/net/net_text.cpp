/*
 * Converts text between received bytes, the caller's UTF-16 and UTF-8, and checks or trims header
 * text. The functions share no state, so neither their order nor the calling thread matters. The
 * checks show bad input in their result, as false or nullopt.
 */
#include "platform/net/net_text.h"

#include "platform/base/text.h"

namespace platform::net {

std::u16string bytes_to_u16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  // The unsigned loop variable keeps byte 0xE9 at 0x00E9; a signed char would widen it to 0xFFE9.
  for (unsigned char c : bytes) out.push_back(static_cast<char16_t>(c));
  return out;
}

std::string caller_text(const char16_t* text, DWORD length) {
  if (!text) return {};
  std::u16string_view view = length == static_cast<DWORD>(-1) ? u16_view(text) : std::u16string_view(text, length);
  // An explicit length is only an upper bound: the text ends at the first NUL inside it.
  if (auto nul = view.find(u'\0'); nul != std::u16string_view::npos) view = view.substr(0, nul);
  return utf16_to_utf8(view);
}

bool single_line(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 && c != '\t') return false;
  return true;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  for (unsigned char c : text) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && extra.find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::optional<DWORD> parse_dword(std::string_view digits) {
  // Ten digits stay far below the 64-bit limit, so v cannot overflow: 4294967295 passes,
  // 4294967296 fails the check below, and eleven digits are refused even with leading zeros.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<DWORD>(v);
}

}  // namespace platform::net
