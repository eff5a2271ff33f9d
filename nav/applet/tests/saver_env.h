// The environment of the saver programs of the kill tests (archive_saver, settings_saver): the
// classes registered and an environment of a 240 x 320 screen whose data folder is "\Nav\".
#pragma once

#include <cstdint>
#include <cstring>

#include "nav/draw/draw.h"
#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/services/services.h"
#include "nav/shell/shell.h"
#include "nav/web/web.h"

namespace savertest {

inline int ignore_notify(std::uint32_t, std::uint32_t, std::uintptr_t, void*) { return 1; }

// Null when the environment cannot be made. Env_Destroy and Env_ClearClasses end it. A saver
// that downloads gives its host window (requests arm their time-outs there) and the notify
// callback that wakes it.
inline EnvContext* create_env(EnvNotifyFn notify = ignore_notify, void* notify_data = nullptr,
                              HWND host_window = nullptr) {
  Shell_Register();
  Draw_Register();
  Services_Register();
  Web_Register();
  EnvSettings settings{};
  settings.screen_width = 240;
  settings.screen_height = 320;
  settings.notify = notify;
  settings.notify_data = notify_data;
  settings.host_window = host_window;
  const char16_t dir[] = u"\\Nav\\";
  std::memcpy(settings.data_dir, dir, sizeof dir);
  return Env_Create(&settings);
}

}  // namespace savertest
