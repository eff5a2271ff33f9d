// Support of the feeds fuzzers: a device of their own, and the input as text.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/api/com.h"
#include "platform/base/text.h"
#include "platform/device/device.h"

namespace fuzz_support {

// A device of its own in a temporary folder "/tmp/fuzz-NAME-XXXXXX", removed when the run ends;
// with COM started when `com`.
struct FuzzDevice {
  std::filesystem::path root;
  FuzzDevice(std::string_view name, bool com) {
    std::string pattern = "/tmp/fuzz-" + std::string(name) + "-XXXXXX";
    root = mkdtemp(pattern.data());
    auto device = platform::Device::open(root);
    if (!device) std::abort();
    platform::use_device(*device);
    if (com && FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) std::abort();
  }
  ~FuzzDevice() {
    platform::use_device(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// The input as text: UTF-16LE after a byte-order mark FF FE, else UTF-8 (invalid sequences
// replaced).
inline std::u16string InputText(const std::uint8_t* data, std::size_t size) {
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    std::u16string text;
    for (std::size_t i = 2; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return text;
  }
  auto decoded = platform::utf8_decode(std::string_view(reinterpret_cast<const char*>(data), size), false);
  return decoded ? *decoded : std::u16string();
}

}  // namespace fuzz_support
