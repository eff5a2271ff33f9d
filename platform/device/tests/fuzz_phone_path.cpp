// Phone paths from outside input: parsing and resolution must never crash or leave fs/.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and reused, so later inputs skip the setup. mkdtemp fills in tmpl
  // itself, which is why it names the real folder afterwards.
  static std::shared_ptr<platform::Device> device = [] {
    char tmpl[] = "/tmp/fuzz-device-XXXXXX";
    auto d = platform::Device::open(mkdtemp(tmpl));
    std::filesystem::create_directories(std::filesystem::path(tmpl) / "fs" / "Storage Card" / "Nav");
    return *d;
  }();
  // Two bytes make one unit; an odd last byte is dropped.
  std::u16string path(reinterpret_cast<const char16_t*>(data), size / 2);
  for (bool wild : {false, true}) {
    auto parsed = platform::parse_phone_path(path, {.wildcards_in_name = wild});
    if (!parsed) continue;
    // Parsing promises that no "." or "..", and no empty component, is left for resolve.
    for (const auto& part : parsed->parts)
      if (part == u".." || part == u"." || part.empty()) std::abort();
    auto landed = platform::resolve(*device, *parsed);
    if (landed && landed->relative.find("..") != std::string::npos && landed->relative.find("/../") != std::string::npos)
      std::abort();
  }
  return 0;
}
