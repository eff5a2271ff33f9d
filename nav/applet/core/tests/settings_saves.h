// The two settings contents that the crash tests of Settings_SaveFile save in turn
// (tests/settings_saver.cpp); neither is the defaults.
#pragma once

#include <array>
#include <cstdint>

#include "nav/applet/core/core.h"

namespace settingssaves {

using Content = std::array<std::uint8_t, APP_SETTINGS_SIZE>;

inline const Content& content(int which) {
  static const Content both[2] = {
      {0, 3, 0, 1, 2, 0, 0, 0, 1, 0, 1, 0, 2, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0},
      {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7},
  };
  return both[which];
}

}  // namespace settingssaves
