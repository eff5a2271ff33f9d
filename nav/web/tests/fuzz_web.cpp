// Outside text through the web layer's parsers: response header lines, URL decoding and Base64.
// Nothing is written past a destination, results stay terminated, encoding then decoding gives
// the source back, and the header text is left as it came.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nav/web/web.h"
#include "nav/web/web_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::int32_t room = data[0] % 80 + 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string headers = text;
  Http_ParseHeaders(
      [](std::uintptr_t, const char* name, const WebHeaderValue* v) {
        if (std::strchr(name, ':') || std::strlen(v->text) != v->length) std::abort();
      },
      0, headers.data(), static_cast<std::uint32_t>(headers.size()));
  // Only the case of a content-encoding name may change, and every colon is put back.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char x = headers[i], y = text[i];
    if (x != y && !(x >= 'A' && x <= 'Z' && x + 32 == y)) std::abort();
  }

  std::vector<char> dest(static_cast<std::size_t>(room) + 8, '\x55');
  std::int32_t n = room;
  char* end = IWebUtil_UrlDecode(nullptr, text.c_str(), static_cast<std::int32_t>(text.size()), dest.data(), &n);
  if (n < 0 || n >= room || end != dest.data() + n || *end != 0) std::abort();
  for (std::size_t i = static_cast<std::size_t>(room); i < dest.size(); ++i)
    if (dest[i] != '\x55') std::abort();

  std::vector<char> encoded(text.size() * 3 + 1);
  std::int32_t e = static_cast<std::int32_t>(encoded.size());
  IWebUtil_UrlEncode(nullptr, text.data(), static_cast<std::int32_t>(text.size()), encoded.data(), &e);
  std::vector<char> back(text.size() + 1);
  std::int32_t b = static_cast<std::int32_t>(back.size());
  IWebUtil_UrlDecode(nullptr, encoded.data(), e, back.data(), &b);
  if (b != static_cast<std::int32_t>(text.size()) || std::memcmp(back.data(), text.data(), text.size()) != 0)
    std::abort();

  std::vector<unsigned char> decoded(static_cast<std::size_t>(room) + 8, 0x55);
  const std::int32_t d = Web_Base64Decode(text.data(), static_cast<std::uint32_t>(text.size()), decoded.data(),
                                          static_cast<std::uint32_t>(room));
  if (d > room) std::abort();
  for (std::size_t i = static_cast<std::size_t>(room); i < decoded.size(); ++i)
    if (decoded[i] != 0x55) std::abort();
  return 0;
}
