// device: the command-line companion of a device (DEVICE_ROOT, default ./device).
#include <cstdio>
#include <string>

#include "platform/device/device.h"
#include "tools/common/command_table.h"
#include "tools/device/command.h"

namespace device_tool {

namespace {

// The commands' usage lines; the device is DEVICE_ROOT, else ./device.
void print_usage(std::FILE* to) {
  std::fprintf(to, "usage: device COMMAND [ARGS] (the device is DEVICE_ROOT, else ./device)\n");
  for (const auto& [name, entry] : tool_common::command_table<Handler>())
    std::fprintf(to, "  device %s\n", entry.usage);
}

// Status 2 marks a call the tool could not make sense of, as in usage_error; fail returns 1.
int usage() {
  print_usage(stderr);
  return 2;
}

}  // namespace

// Runs for the static command objects during static initialisation, so their names are in the
// table before main looks one up.
DeviceCommand::DeviceCommand(const char* name, const char* usage, Handler handler) {
  tool_common::add_command(name, usage, handler);
}

int fail(const std::string& what, unsigned long error) {
  std::fprintf(stderr, "device: %s: error %lu\n", what.c_str(), error);
  return 1;
}

int usage_error(const char* text) {
  std::fprintf(stderr, "usage: device %s\n", text);
  return 2;
}

}  // namespace device_tool

int main(int argc, char** argv) {
  using namespace device_tool;
  if (argc < 2) return usage();
  if (std::string(argv[1]) == "--help") return print_usage(stdout), 0;
  // The lookup comes before the device is opened, so neither --help nor an unknown name needs a
  // device.
  const auto* command = tool_common::find_command<Handler>(argv[1]);
  if (!command) return usage();
  auto opened = platform::open_current_device();
  if (!opened) return fail("cannot open the device", opened.error());
  // Skips the program and command names: `device windows` has argc 2, which gives an empty Args.
  // The handler's result becomes the exit status.
  return command->handler(**opened, Args(argv + 2, argv + argc));
}
