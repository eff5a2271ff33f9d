// The demo applet's scene, probed pixel by pixel, its strip animated frame by frame, and the
// whole back buffer compared with the golden picture (NAV_UPDATE_GOLDEN=1 writes it anew).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/testing/golden.h"
#include "nav/draw/tests/demo_applet.h"
#include "nav/draw/tests/draw_fixture.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/png.h"

namespace {

using namespace drawtest;
using L = DemoLayout;

// Each test starts the demo applet afresh, so the whole scene is drawn before its body runs, and
// then reads single pixels back. Expected positions follow from the layout constants and from the
// sizes the applet draws. Only the strip test moves the clock, and it compares the golden picture
// after the animation has come round to its first frame.
const NavRGB kBackground = NAV_RGB(0, 0, 0x40);
const NavRGB kYellow = NAV_RGB(0xF8, 0xFC, 0);
const NavRGB kGrey = NAV_RGB(0x80, 0x80, 0x80);
// Colours that went through a decoded picture read back with 0xF8 in green too, whereas the yellow
// drawn directly above keeps 0xFC.
const NavRGB kPicRed = NAV_RGB(0xF8, 0, 0), kPicGreen = NAV_RGB(0, 0xF8, 0), kPicBlue = NAV_RGB(0, 0, 0xF8),
             kPicWhite = NAV_RGB(0xF8, 0xF8, 0xF8), kPicYellow = NAV_RGB(0xF8, 0xF8, 0);

class Demo : public DrawTimed {
 protected:
  void SetUp() override {
    // The base comes first because it provides the shell and environment used below.
    DrawTimed::SetUp();
    ASSERT_EQ(DemoApplet_New(shell_, env_->module, &applet_), NAV_SUCCESS);
    ASSERT_EQ(IApplet_HandleEvent(applet_, EVT_APP_START, 0, 0), 1);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there may be no applet. The stop event ends
    // the strip's animation, and the applet is released before the base takes the environment
    // down.
    if (applet_) {
      IApplet_HandleEvent(applet_, EVT_APP_STOP, 0, 0);
      applet_->ops->Release(applet_);
    }
    DrawTimed::TearDown();
  }
  // The rows that hold a text pixel (anything but the background) within x 10..120,
  // y top..top+span-1.
  int text_height(int top, int span) {
    // Counts from the first to the last row with text, blank rows between them included: rows 53
    // to 62 give 10. No text gives 0.
    int first = -1, last = -1;
    for (int y = top; y < top + span; ++y)
      for (int x = 10; x < 120; ++x)
        if (at(x, y) != kBackground) {
          if (first < 0) first = y;
          last = y;
        }
    return first < 0 ? 0 : last - first + 1;
  }
  std::vector<std::uint8_t> back_buffer_png() {
    auto bitmap = platform::gdi::objects().lookup_as<platform::gdi::BitmapObject>(env_->dc.bitmap, platform::gdi::ObjectKind::Bitmap);
    // A function that returns a value cannot use the ASSERT macros, so failures are recorded here;
    // a failed encoding gives an empty result, which the caller asserts against.
    EXPECT_TRUE(bitmap);
    auto png = platform::encode_png(*bitmap->surface);
    EXPECT_TRUE(png);
    return png ? *png : std::vector<std::uint8_t>{};
  }

  IApplet* applet_ = nullptr;
};

TEST_F(Demo, RectanglesAndTextInThreeSizes) {
  EXPECT_EQ(at(10, 10), kRed);
  // The rectangle starts at 10, 10 and is 60 x 30, so this is its last pixel and 70, 40 lies just
  // outside.
  EXPECT_EQ(at(69, 39), kRed);
  EXPECT_EQ(at(40, 25), kWhite);
  EXPECT_EQ(at(70, 40), kBackground);
  EXPECT_EQ(at(80, 10), 0u) << "the filled rectangle's black frame";
  EXPECT_EQ(at(110, 25), kGreen);
  // The texts at 50 and 100 use the same font id, yet the later one comes out larger because a
  // font has been selected by then. The one at 70 is the largest.
  const int base = text_height(50, 20), xlarge = text_height(70, 30), large = text_height(100, 30);
  EXPECT_GT(base, 0);
  EXPECT_LT(base, large);
  EXPECT_LT(large, xlarge);
  EXPECT_EQ(at(239, 100), kWhite) << "the null-pen fills leave the last column of the device bitmap";
}

TEST_F(Demo, LinesIncludeTheirEndPointAndXorLinesVanish) {
  EXPECT_EQ(at(10, 150), kYellow);
  EXPECT_EQ(at(100, 150), kYellow) << "IGraphics_DrawLine sets its end point";
  EXPECT_EQ(at(101, 150), kBackground);
  // The platform line beside it leaves the end point out.
  HPEN pen = CreatePen(PS_SOLID, 1, Nav_ToColorref(kYellow));
  HGDIOBJ old = SelectObject(env_->dc.current, pen);
  MoveToEx(env_->dc.current, 10, 152, nullptr);
  LineTo(env_->dc.current, 100, 152);
  // The pen must be out of the device context before it is deleted.
  SelectObject(env_->dc.current, old);
  DeleteObject(pen);
  EXPECT_EQ(at(99, 152), kYellow);
  EXPECT_EQ(at(100, 152), kBackground);

  // Drawing twice with XOR restores the background; the ranges take in both end points of the
  // straight lines.
  for (int x = 10; x <= 100; ++x) ASSERT_EQ(at(x, 160), kBackground) << x;
  for (int y = 140; y <= 200; ++y) ASSERT_EQ(at(110, y), kBackground) << y;
  EXPECT_EQ(at(120, 140), kBackground);
  EXPECT_EQ(at(140, 160), kBackground);
  EXPECT_EQ(at(160, 180), kWhite) << "the slanted line's end pixel is set, not XORed";
}

TEST_F(Demo, TransparentScaledAndRotatedBitmaps) {
  // Magenta centre: the grey beneath shows through.
  EXPECT_EQ(at(L::kPictureX + 8, L::kPictureY + 8), kGrey);
  EXPECT_EQ(at(L::kPictureX, L::kPictureY), kPicRed);
  EXPECT_EQ(at(L::kPictureX + 15, L::kPictureY), kPicBlue);
  EXPECT_EQ(at(L::kPictureX, L::kPictureY + 15), kPicGreen);
  EXPECT_EQ(at(L::kPictureX + 15, L::kPictureY + 15), kPicYellow);
  EXPECT_EQ(at(L::kPictureX - 2, L::kPictureY), kGrey);

  // 10 x 10 at twice its size, centred on the box: 20 x 20 from (box - 5).
  const int sx = L::kScaledBoxX - 5, sy = L::kScaledBoxY - 5;
  EXPECT_EQ(at(sx, sy), kRed);
  // Five red columns of the small bitmap become ten, 0 to 9, so white starts at 10.
  EXPECT_EQ(at(sx + 9, sy + 19), kRed);
  EXPECT_EQ(at(sx + 10, sy), kWhite);
  EXPECT_EQ(at(sx + 19, sy + 19), kWhite);
  EXPECT_EQ(at(sx + 20, sy), kBackground);
  EXPECT_EQ(at(sx, sy + 20), kBackground);
  EXPECT_EQ(at(sx - 1, sy), kBackground);

  // Turned by 90 degrees: the red top row stands as column 6, the blue left column lies along
  // row 0 from column 3.
  const int rx = L::kRotatedX, ry = L::kRotatedY;
  // Starts at 1 because the applet paints the blue column after the red row, so their shared
  // corner, which lands in row 0, is blue.
  for (int y = 1; y < 8; ++y) EXPECT_EQ(at(rx + 6, ry + y), kRed) << y;
  for (int x = 3; x <= 6; ++x) EXPECT_EQ(at(rx + x, ry), kBlue) << x;
  EXPECT_EQ(at(rx + 3, ry + 1), kWhite);
  // Column 7 maps outside the 4 source rows, so the target's own white remains.
  EXPECT_EQ(at(rx + 7, ry + 4), kWhite);
}

TEST_F(Demo, StripFramesAdvanceOnTheTimerAndTheSceneMatchesItsGolden) {
  const NavRGB frames[] = {kPicRed, kPicGreen, kPicBlue, kPicWhite};
  EXPECT_EQ(at(L::kStripX + 5, L::kStripY + 5), frames[0]) << "drawn by the applet itself";
  // The applet drew frame 0 itself, so the timer shows 1 first and returns to 0 after 3.
  for (int frame : {1, 2, 3, 0}) {
    // The default rate is 150 milliseconds: at 149 the previous frame must still stand, which for
    // frame 0 is frame 3.
    advance(149);
    ASSERT_EQ(at(L::kStripX + 5, L::kStripY + 5), frames[frame == 0 ? 3 : frame - 1]) << "not yet";
    advance(1);
    EXPECT_EQ(at(L::kStripX, L::kStripY), frames[frame]) << frame;
    EXPECT_EQ(at(L::kStripX + 23, L::kStripY + 23), frames[frame]) << frame;
    // The strip's frames are 24 wide, so a neighbouring frame drawn by mistake would show here.
    EXPECT_EQ(at(L::kStripX + 24, L::kStripY), kBackground) << frame;
  }

  const std::filesystem::path golden = std::filesystem::path(NAV_TEST_DATA_DIR) / "demo_scene.png";
  const std::vector<std::uint8_t> png = back_buffer_png();
  // Stops here if encoding failed, so an empty picture is never compared or written as the golden
  // one.
  ASSERT_FALSE(png.empty());
  platform::test::expect_golden(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), golden,
                                "the scene");
}

}  // namespace
