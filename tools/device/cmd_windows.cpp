// device windows: the device's top-level windows, top of the z-order first, one a line:
//   HANDLE FLAGS LEFT,TOP,RIGHT,BOTTOM pid PROCESS tid THREAD class "CLASS" title "TITLE"
// FLAGS: F for the foreground window (else -), then V visible or H hidden.
#include <cstdio>

#include "platform/base/text.h"
#include "platform/server/device_screen.h"
#include "tools/device/command.h"

namespace {

int windows(platform::Device&, const device_tool::Args& args) {
  if (!args.empty()) return device_tool::usage_error("windows");
  auto list = platform::server::device_windows();
  if (!list) return device_tool::fail("cannot list the windows", list.error());
  for (const auto& w : *list) {
    std::printf("0x%08lx %c%c %ld,%ld,%ld,%ld pid %lu tid %lu class \"%s\" title \"%s\"\n",
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(w.window)), w.foreground ? 'F' : '-',
                w.visible ? 'V' : 'H', static_cast<long>(w.rect.left), static_cast<long>(w.rect.top),
                static_cast<long>(w.rect.right), static_cast<long>(w.rect.bottom), static_cast<unsigned long>(w.process),
                static_cast<unsigned long>(w.thread), platform::utf16_to_utf8(w.class_name).c_str(),
                platform::utf16_to_utf8(w.title).c_str());
  }
  return 0;
}

device_tool::DeviceCommand command("windows", "windows", windows);

}  // namespace
