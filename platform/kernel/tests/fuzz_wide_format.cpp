// Format texts from outside input (language resources hold them): any text with any arguments
// must format without reading past what was passed, and the bounded form must agree with the
// whole text and stay terminated inside its buffer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/api/wide_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string format;
  for (std::size_t i = 0; i + 1 < size; i += 2) format.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  const platform::FormatArg args[] = {platform::FormatArg(-7), platform::FormatArg(u"wide"),
                                      platform::FormatArg("narrow"), platform::FormatArg(2.5),
                                      platform::FormatArg(static_cast<const void*>(nullptr)),
                                      platform::FormatArg(std::uint64_t{0xFFFFFFFFFFFFFFFF})};
  std::u16string whole = platform::format_wide(format.c_str(), args);
  char16_t buffer[64];
  int n = platform::format_wide(buffer, std::size(buffer), format.c_str(), args);
  std::u16string cut(buffer);
  if (cut.size() >= std::size(buffer)) std::abort();
  if (whole.find(u'\0') == std::u16string::npos) {
    if (n >= 0 && cut != whole) std::abort();
    if (n < 0 && whole.compare(0, cut.size(), cut) != 0) std::abort();
  }
  return 0;
}
