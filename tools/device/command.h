// The device tool's subcommands. Each lives in a cmd_*.cpp file and registers itself with a
// static DeviceCommand object, so adding a command touches no other file.
#pragma once

#include <string>
#include <vector>

namespace platform {
class Device;
}

namespace device_tool {

using Args = std::vector<std::string>;
using Handler = int (*)(platform::Device& device, const Args& args);  // args after the name

struct DeviceCommand {
  DeviceCommand(const char* name, const char* usage, Handler handler);
};

// Prints "device: WHAT: error N" to stderr and returns 1.
int fail(const std::string& what, unsigned long error);
int usage_error(const char* usage);

}  // namespace device_tool
