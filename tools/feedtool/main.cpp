// feedtool: the feed reader's files and parts on a device (DEVICE_ROOT, default ./device), for
// people and tests.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/api/com.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "tools/common/command_table.h"
#include "tools/feedtool/command.h"

namespace feedtool {

namespace {

// Picks a handler by the first argument and runs it between opening the device and closing COM.
// The table it searches is filled by FeedCommand constructors, which run as static objects are
// initialised, before main() begins. Help and unknown commands are answered before the device is
// opened, so they work without one. The handler's return value becomes the exit code of the
// process.
int usage(FILE* out, int status) {
  std::fprintf(out, "usage: feedtool COMMAND [ARGS] (paths are phone paths of the device DEVICE_ROOT, "
                    "else ./device)\n");
  for (const auto& [name, entry] : tool_common::command_table<Handler>())
    std::fprintf(out, "  feedtool %s\n", entry.usage);
  return status;
}

}  // namespace

FeedCommand::FeedCommand(const char* name, const char* usage, Handler handler) {
  tool_common::add_command(name, usage, handler);
}

int fail(const std::string& text) {
  std::fprintf(stderr, "feedtool: %s\n", text.c_str());
  return 1;
}

int usage_error(const char* text) {
  std::fprintf(stderr, "usage: feedtool %s\n", text);
  return 2;
}

std::u16string phone_path(const std::string& argument) { return platform::utf8_to_utf16(argument); }

std::string printable(const std::u16string& text) { return platform::utf16_to_utf8(text); }

}  // namespace feedtool

int main(int argc, char** argv) {
  using namespace feedtool;
  // Help that was asked for goes to stdout with 0; the same text after a mistake goes to stderr
  // with 2.
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return usage(stdout, 0);
  if (argc < 2) return usage(stderr, 2);
  const auto* command = tool_common::find_command<Handler>(argv[1]);
  if (!command) return usage(stderr, 2);
  auto opened = platform::open_current_device();
  if (!opened) return fail("cannot open the device: error " + std::to_string(opened.error()));
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return fail("cannot start COM");
  // The handler gets the words after the command's name, possibly none. It has to return rather
  // than exit, or CoUninitialize() is skipped.
  int status = command->handler(Args(argv + 2, argv + argc));
  CoUninitialize();
  return status;
}
