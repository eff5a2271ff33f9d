// device display on|off: turns the display's power on or off for every program of the device.
#include "platform/device/device_state.h"
#include "tools/device/command.h"

namespace {

int run(platform::Device& d, const device_tool::Args& args) {
  if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) return device_tool::usage_error("display on|off");
  if (auto set = platform::set_display_power(d, args[0] == "on"); !set) return device_tool::fail("display", set.error());
  return 0;
}

device_tool::DeviceCommand command("display", "display on|off", run);

}  // namespace
