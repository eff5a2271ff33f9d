// device: the command-line companion of a device (DEVICE_ROOT, default ./device).
//
//   device init                 create the device (if needed) and print its state
//   device path PHONEPATH       print where a phone path lands under fs/
//   device journal              print the journal, one JSON record a line
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/journal.h"
#include "platform/device/paths.h"

using namespace platform;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: device init\n"
               "       device path PHONEPATH\n"
               "       device journal\n");
  return 2;
}

int fail(const char* what, DWORD error) {
  std::fprintf(stderr, "device: %s: error %u\n", what, error);
  return 1;
}

int cmd_init(Device& d) {
  std::printf("device: %s\n", d.root().c_str());
  std::printf("screen: %ldx%ld, %ld bits\n", d.setting_int("screen", "width", 240), d.setting_int("screen", "height", 320),
              d.setting_int("screen", "bits_per_pixel", 16));
  std::printf("code page: %u\nui language: 0x%04X\ntime zone: %s\n", d.code_page(), d.ui_language(),
              d.setting("system", "time_zone").c_str());
  std::printf("model: %s %s\n", d.setting("identity", "manufacturer").c_str(), d.setting("identity", "model").c_str());
  if (const auto* programs = d.profile().section("programs"))
    std::printf("programs: %zu\n", programs->entries.size());
  if (const auto* libraries = d.profile().section("libraries"))
    std::printf("libraries: %zu\n", libraries->entries.size());
  return 0;
}

int cmd_path(Device& d, const std::string& phone) {
  auto parsed = parse_phone_path(utf8_to_utf16(phone));
  if (!parsed) return fail("path refused", parsed.error());
  auto landed = resolve(d, *parsed);
  if (!landed) return fail("path refused", landed.error());
  std::printf("%s%s\n", host_path(d, *landed).c_str(), landed->exists ? "" : " (does not exist)");
  return 0;
}

int cmd_journal(Device& d) {
  for (const auto& record : read_journal(d)) std::cout << record.dump() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  auto opened = open_current_device();
  if (!opened) return fail("cannot open the device", opened.error());
  Device& d = **opened;
  const std::string& cmd = args[0];
  if (cmd == "init" && args.size() == 1) return cmd_init(d);
  if (cmd == "path" && args.size() == 2) return cmd_path(d, args[1]);
  if (cmd == "journal" && args.size() == 1) return cmd_journal(d);
  return usage();
}
