// Addresses: splitting, canonical form, the request target of a request line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/api/http.h"
#include "platform/base/result.h"

namespace platform::net {

// The parts of an address, as views into it.
struct UrlParts {
  std::u16string_view scheme;
  INTERNET_SCHEME scheme_number = INTERNET_SCHEME_UNKNOWN;
  std::u16string_view user;
  std::u16string_view password;
  std::u16string_view host;  // without the brackets of an IPv6 literal
  INTERNET_PORT port = 0;    // the scheme's default when the address names none
  std::u16string_view path;  // up to "?" or "#"
  std::u16string_view extra; // "?query#fragment"
};

Result<UrlParts> split_url(std::u16string_view url);
INTERNET_SCHEME scheme_number(std::u16string_view scheme);
INTERNET_PORT default_port(INTERNET_SCHEME scheme);

Result<std::u16string> canonicalize_url(std::u16string_view url, DWORD flags);

std::u16string percent_decode(std::u16string_view text);

// A host name or address a request may go to: letters, digits, "-", ".", "_", or an IPv6
// literal; nothing that could change what the address means ("/", "@", blanks ...).
bool valid_host(std::string_view host);

// The path and query of a request line: "/" first, and every byte that cannot stand in a
// request line (blanks, controls, non-ASCII) escaped; existing escapes are kept.
std::string request_target(std::string_view object_name);

}  // namespace platform::net
