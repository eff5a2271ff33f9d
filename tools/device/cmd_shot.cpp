// device sync [PROGRAM] [--timeout MS] [--quiet MS]: waits until the program (a phone path, a
//   file name with or without ".exe", or a process id; every program when left out) has drained
//   its message queues and painted, and its windows' pictures are up to date (default time-out
//   30 s); with --quiet, also until none of its timers falls due within MS milliseconds. A
//   time-out names the program that did not settle.
// device shot [WINDOW] OUT.png: syncs every program, then writes the device screen (or one
//   top-level window, named by handle, title or class) as a PNG.
#include <charconv>
#include <cstdio>

#include "platform/base/text.h"
#include "platform/gdi/png.h"
#include "platform/server/device_screen.h"
#include "tools/device/command.h"

namespace {

int sync(platform::Device&, const device_tool::Args& args) {
  static constexpr const char* kUsage = "sync [PROGRAM] [--timeout MS] [--quiet MS]";
  std::string program;
  DWORD timeout = 30'000;
  DWORD quiet = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--timeout" || args[i] == "--quiet") && i + 1 < args.size()) {
      DWORD& value = args[i] == "--timeout" ? timeout : quiet;
      const std::string& t = args[++i];
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
      if (ec != std::errc() || end != t.data() + t.size()) return device_tool::usage_error(kUsage);
    } else if (program.empty() && args[i].rfind("--", 0) != 0) {
      program = args[i];
    } else {
      return device_tool::usage_error(kUsage);
    }
  }
  std::u16string held_by;
  if (auto r = platform::server::sync_programs(platform::utf8_to_utf16(program), timeout, quiet, &held_by); !r) {
    std::string what = "cannot sync " + (program.empty() ? std::string("the device") : program);
    if (!held_by.empty()) what += " (" + platform::utf16_to_utf8(held_by) + " did not settle)";
    return device_tool::fail(what, r.error());
  }
  return 0;
}

int shot(platform::Device&, const device_tool::Args& args) {
  if (args.empty() || args.size() > 2) return device_tool::usage_error("shot [WINDOW] OUT.png");
  if (auto r = platform::server::sync_programs(u""); !r) return device_tool::fail("cannot sync the device", r.error());
  platform::Result<platform::Surface> picture = platform::Error{ERROR_INVALID_PARAMETER};
  if (args.size() == 2) {
    auto window = platform::server::find_device_window(platform::utf8_to_utf16(args[0]));
    if (!window) return device_tool::fail("no window " + args[0], window.error());
    picture = platform::server::window_picture(window->window);
  } else {
    picture = platform::server::device_screen();
  }
  if (!picture) return device_tool::fail("cannot take the picture", picture.error());
  if (auto w = platform::write_png(*picture, args.back()); !w) return device_tool::fail("cannot write " + args.back(), w.error());
  return 0;
}

device_tool::DeviceCommand sync_command("sync", "sync [PROGRAM] [--timeout MS] [--quiet MS]", sync);
device_tool::DeviceCommand shot_command("shot", "shot [WINDOW] OUT.png", shot);

}  // namespace
