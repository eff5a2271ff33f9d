// Channel lists from outside: any text read as OPML and written back must never crash, and a
// list that was read must be written whole and read again as the same list.
//
// Input: UTF-16LE text after a byte-order mark FF FE, else UTF-8 (invalid sequences replaced).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "feeds/service/rss_model.h"
#include "feeds/service/tests/rss_test_support.h"
#include "platform/api/com.h"
#include "platform/base/text.h"
#include "platform/device/device.h"

namespace {

// A device of its own in a temporary folder, removed when the run ends.
struct FuzzDevice {
  std::filesystem::path root;
  FuzzDevice() {
    char pattern[] = "/tmp/fuzz-opml-XXXXXX";
    root = mkdtemp(pattern);
    auto device = platform::Device::open(root);
    if (!device) std::abort();
    platform::use_device(*device);
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) std::abort();
  }
  ~FuzzDevice() {
    platform::use_device(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

std::u16string InputText(const std::uint8_t* data, std::size_t size) {
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    std::u16string text;
    for (std::size_t i = 2; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return text;
  }
  auto decoded = platform::utf8_decode(std::string_view(reinterpret_cast<const char*>(data), size), false);
  return decoded ? *decoded : std::u16string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzDevice device;
  std::u16string text = InputText(data, size);
  CPelmoRssCategorys set;
  if (!set.LoadOpmlText(text.c_str())) return 0;
  if (!set.SaveOpml(u"\\list.opml", true)) std::abort();
  CPelmoRssCategorys again;
  if (!again.LoadOpmlFile(u"\\list.opml")) std::abort();
  if (rss_test::Describe(set) != rss_test::Describe(again)) std::abort();
  return 0;
}
