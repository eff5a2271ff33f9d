// What the device's screen programs (the today and home screens) share: one screen of a class
// per device.
#pragma once

#include <optional>

#include "platform/api/user.h"
#include "platform/base/text.h"

namespace platform::shell {

// With a screen of `class_name` running, a start brings it to the front, or with the command
// line "close" ends it: the program's exit code (0, or 1 when the screen had not gone within
// 10 s). Without one, "close" has nothing to end (0). Otherwise nothing: this start becomes the
// screen.
inline std::optional<int> hand_to_running_screen(const char16_t* class_name) {
  const bool close = u16_view(GetCommandLineW()) == u"close";
  if (HWND running = FindWindowW(class_name, nullptr)) {
    if (!close) {
      SetForegroundWindow(running);
      return 0;
    }
    PostMessageW(running, WM_CLOSE, 0, 0);
    for (int i = 0; i < 200 && FindWindowW(class_name, nullptr); ++i) Sleep(50);
    return FindWindowW(class_name, nullptr) ? 1 : 0;
  }
  if (close) return 0;
  return std::nullopt;
}

}  // namespace platform::shell
