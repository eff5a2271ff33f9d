// Device profiles from outside (a person edits device.ini): parsing must never crash, a
// refusal names a line of the text, and a profile that parsed reads the same once written back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/device/device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::IniFile::ParseError error;
  auto profile = platform::parse_profile(text, &error);
  if (!profile) {
    const long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (error.line < 1 || error.line > lines || error.reason.empty()) std::abort();
    return 0;
  }
  auto again = platform::parse_profile(profile->serialize());
  if (!again || again->serialize() != profile->serialize()) std::abort();
  return 0;
}
