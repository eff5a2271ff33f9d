// device init: create the device (if needed) and print its state.
#include <cstdio>

#include "platform/device/device.h"
#include "platform/device/placeholders.h"
#include "tools/device/command.h"

namespace {

// The device exists by the time this runs; what is left to do is to install its package files and
// report.
int run(platform::Device& d, const device_tool::Args& args) {
  if (!args.empty()) return device_tool::usage_error("init");
  // Comes before any output, so a failed installation prints no state that looks complete.
  if (auto installed = platform::install_package_files(d); !installed)
    return device_tool::fail("cannot install the package files", installed.error());
  std::printf("device: %s\n", d.root().c_str());
  std::printf("screen: %ldx%ld, %ld bits\n", d.setting_int("screen", "width", 240), d.setting_int("screen", "height", 320),
              d.setting_int("screen", "bits_per_pixel", 16));
  std::printf("code page: %u\nui language: 0x%04X\ntime zone: %s\n", d.code_page(), d.ui_language(),
              d.setting("system", "time_zone").c_str());
  std::printf("model: %s %s\n", d.setting("identity", "manufacturer").c_str(), d.setting("identity", "model").c_str());
  // The line appears only when the profile has the section. A missing line therefore means no
  // section, while "programs: 0" means an empty one; the same holds for the libraries.
  if (const auto* programs = d.profile().section("programs")) std::printf("programs: %zu\n", programs->entries.size());
  if (const auto* libraries = d.profile().section("libraries")) std::printf("libraries: %zu\n", libraries->entries.size());
  return 0;
}

device_tool::DeviceCommand command("init", "init", run);

}  // namespace
