/*
 * Stores single words in files of the device folder and builds the display's power state on them.
 * Nothing is cached: each query reads the file again, which is how a change made by one program
 * reaches the others.
 */
#include "platform/device/device_state.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "platform/api/errors.h"
#include "platform/device/device.h"
#include "platform/device/journal.h"

namespace platform {

std::optional<std::string> read_device_word(const Device& device, std::string_view file) {
  std::ifstream in(device.root() / std::string(file), std::ios::binary);
  std::string word;
  if (!(in >> word)) return std::nullopt;
  return word;
}

Result<void> write_device_word(const Device& device, std::string_view file, std::string_view word) {
  // Process id and counter together keep the temporary names of concurrent writers apart, across
  // processes and threads.
  static std::atomic<unsigned> counter{0};
  const auto target = device.root() / std::string(file);
  auto tmp = target;
  tmp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << word << "\n";
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return Error{ERROR_WRITE_FAULT};
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, target, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return Error{ERROR_WRITE_FAULT};
  }
  return {};
}

namespace {
constexpr std::string_view kDisplayPowerFile = "display_power";
}

// A missing file gives an empty optional, which is unequal to "off", so the display counts as on.
bool display_power_on(const Device& device) { return read_device_word(device, kDisplayPowerFile) != "off"; }

Result<void> set_display_power(const Device& device, bool on) {
  if (auto written = write_device_word(device, kDisplayPowerFile, on ? "on" : "off"); !written) return written;
  // Journalled only after the word is stored.
  journal(device, "display.power", {{"state", on ? "on" : "off"}});
  return {};
}

}  // namespace platform
