// Addresses from outside (feeds, pages, server answers) through the address calls.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/api/http.h"
#include "platform/base/text.h"

// Feeds arbitrary bytes to the URL cracking and canonicalizing calls and traps when a returned
// pointer or length falls outside its bounds. The first byte picks the options and the rest
// becomes the address, which goes through a copying crack, a pointer-returning crack and the
// canonicalizer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static constexpr DWORD flag_sets[] = {0, ICU_BROWSER_MODE, ICU_DECODE, ICU_NO_ENCODE | ICU_NO_META,
                                        ICU_ENCODE_SPACES_ONLY, ICU_ENCODE_PERCENT | ICU_ESCAPE};
  // The low values choose the flags and the top bit separately adds the extra-info buffer: 0x83 is
  // 131, and 131 % 6 = 5 takes the last set.
  DWORD flags = flag_sets[data[0] % std::size(flag_sets)];
  std::u16string url = platform::utf8_to_utf16(std::string(reinterpret_cast<const char*>(data + 1), size - 1));

  char16_t host[64], user[16], password[16], path[128], extra[128];
  URL_COMPONENTSW c{};
  c.dwStructSize = sizeof c;
  c.lpszHostName = host;
  c.dwHostNameLength = std::size(host);
  c.lpszUserName = user;
  c.dwUserNameLength = std::size(user);
  c.lpszPassword = password;
  c.dwPasswordLength = std::size(password);
  c.lpszUrlPath = path;
  c.dwUrlPathLength = std::size(path);
  if (data[0] & 0x80) {
    c.lpszExtraInfo = extra;
    c.dwExtraInfoLength = std::size(extra);
  }
  InternetCrackUrlW(url.c_str(), 0, flags, &c);

  URL_COMPONENTSW p{};  // pointers into the address
  p.dwStructSize = sizeof p;
  p.dwSchemeLength = p.dwHostNameLength = p.dwUrlPathLength = p.dwExtraInfoLength = 1;
  if (InternetCrackUrlW(url.c_str(), 0, 0, &p)) {
    const char16_t* end = url.c_str() + url.size();
    if (p.lpszHostName && (p.lpszHostName < url.c_str() || p.lpszHostName + p.dwHostNameLength > end)) __builtin_trap();
    if (p.lpszUrlPath && (p.lpszUrlPath < url.c_str() || p.lpszUrlPath + p.dwUrlPathLength > end)) __builtin_trap();
  }

  char16_t out[512];
  DWORD length = std::size(out);
  // On success the length leaves out the closing NUL, so 512 in a 512-unit buffer would mean the
  // terminator did not fit.
  if (InternetCanonicalizeUrlW(url.c_str(), out, &length, flags) && length >= std::size(out)) __builtin_trap();
  return 0;
}
