// A demo applet that draws one scene through every drawing interface of the environment: the
// display's rectangles and text in three sizes, graphics lines (copy and XOR), shapes, a
// transparent picture, a bitmap scaled by two and one rotated by the 8.8 matrix, and a strip
// animated by the timer. The tests start it and probe what it drew.
#pragma once

#include "nav/env/applet.h"

namespace drawtest {

// Where the demo draws what the tests probe.
struct DemoLayout {
  static constexpr int kStripX = 200, kStripY = 280;         // 4 frames of 24 x 24
  static constexpr int kPictureX = 10, kPictureY = 240;      // 16 x 16, magenta centre 8 x 8
  static constexpr int kScaledBoxX = 80, kScaledBoxY = 240;  // a 10 x 10 bitmap at twice its size
  static constexpr int kRotatedX = 130, kRotatedY = 230;     // an 8 x 4 bitmap turned by 90 degrees
};

int DemoApplet_New(IShell* shell, IModule* module, IApplet** out);

}  // namespace drawtest
