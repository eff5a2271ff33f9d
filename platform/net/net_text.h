// Text conversions at the network boundary. Received header bytes become UTF-16 one unit per
// byte (nothing is lost, and "content-encoding" stays as the server wrote it); texts the
// caller gives in UTF-16 are sent as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/api/types.h"

namespace platform::net {

std::u16string bytes_to_u16(std::string_view bytes);
// Texts of the caller: NUL-terminated, or the first `length` units ((DWORD)-1: terminated).
std::string caller_text(const char16_t* text, DWORD length = static_cast<DWORD>(-1));
// True when the text holds no control character (CR, LF, NUL, ...) that could end a line.
bool single_line(std::string_view text);
// A header name: letters, digits and the other token characters of HTTP.
bool is_token(std::string_view text);
std::string_view trim_blanks(std::string_view s);
// Decimal digits only, within 32 bits.
std::optional<DWORD> parse_dword(std::string_view digits);

}  // namespace platform::net
