// Install paths from outside input (install scripts): the macro expansion must never write past
// its buffer, and answers either one of the given texts, or a whole path in the buffer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "feeds/util/device_env.h"
#include "platform/base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  auto split = text.find(u'|');
  std::u16string path = text.substr(0, split);
  std::u16string prefix = split == std::u16string::npos ? std::u16string() : text.substr(split + 1);
  WCHAR out[MAX_PATH + 1];
  out[MAX_PATH] = u'#';
  LPCWSTR got = ExpandPathMacros(out, path.c_str(), prefix.c_str());
  if (out[MAX_PATH] != u'#') std::abort();
  if (got == out && platform::u16_length(out) >= MAX_PATH) std::abort();
  if (got && got != out && got != path.c_str() && got != prefix.c_str()) std::abort();
  return 0;
}
