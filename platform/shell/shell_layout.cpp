#include "platform/shell/shell_layout.h"

#include "platform/device/device.h"

namespace platform::shell {

namespace {

int screen_setting(const char* key, int fallback) {
  auto d = current_device();
  return d ? static_cast<int>(d->setting_int("screen", key, fallback)) : fallback;
}

}  // namespace

int taskbar_height() { return screen_setting("taskbar_height", 26); }
int menubar_height() { return screen_setting("menubar_height", 26); }
int input_panel_height() { return screen_setting("sip_height", 80); }

RECT soft_key_label_rect(SIZE bar, int index, int count) {
  // A line along the top of the bar and, with two buttons, one between them.
  if (count <= 1) return {0, 1, bar.cx, bar.cy};
  const int middle = bar.cx / 2;
  return index == 0 ? RECT{0, 1, middle, bar.cy} : RECT{middle + 1, 1, bar.cx, bar.cy};
}

}  // namespace platform::shell
