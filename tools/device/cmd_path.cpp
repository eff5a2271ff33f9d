// device path PHONEPATH: print where a phone path lands under fs/.
#include <cstdio>

#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/paths.h"
#include "tools/device/command.h"

namespace {

// Parses the one argument as a phone path, resolves it against the device and prints the host path
// it lands on; a target that does not exist is no failure, it only gets a note after the path.
int run(platform::Device& d, const device_tool::Args& args) {
  if (args.size() != 1) return device_tool::usage_error("path PHONEPATH");
  auto parsed = platform::parse_phone_path(platform::utf8_to_utf16(args[0]));
  if (!parsed) return device_tool::fail("path refused", parsed.error());
  auto landed = platform::resolve(d, *parsed);
  if (!landed) return device_tool::fail("path refused", landed.error());
  std::printf("%s%s\n", platform::host_path(d, *landed).c_str(), landed->exists ? "" : " (does not exist)");
  return 0;
}

device_tool::DeviceCommand command("path", "path PHONEPATH", run);

}  // namespace
