// The Q15 tables, rotation, the tilted view and its inverse, bearings and the crossing tests.
#include "nav/mapviewer/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "nav/mapviewer/tests/viewer_fixture.h"
#include "nav/mapviewer/view.h"

namespace nav::viewer::test {
namespace {

using Renderer = ViewerFixture;

TEST_F(Renderer, InitPreparesTablesBufferAndStamp) {
  EXPECT_EQ(s.worldMode, 1);
  EXPECT_STREQ(s.paletteStamp, "0000000000");
  ASSERT_NE(s.pointBuffer, nullptr);
  for (int i = 0; i < kPointBufferBytes; ++i) ASSERT_EQ(s.pointBuffer[i], 0);
  struct Entry {
    const std::int16_t* table;
    int index;
    int value;
  };
  const Entry cases[] = {{s.sinTable, 30, 16383}, {s.sinTable, 90, 32767}, {s.cosTable, 0, 32767},
                         {s.cosTable, 90, 0},     {s.sinTable, 180, 0},    {s.sinTable, 270, -32767},
                         {s.sinTable, 0, 0},      {s.cosTable, 180, -32767}, {s.cosTable, 270, 0},
                         {s.sinTable, 150, 16383}, {s.sinTable, 210, -16383}, {s.cosTable, 60, 16383},
                         {s.cosTable, 300, 16383}, {s.cosTable, 120, -16383}};
  for (const Entry& e : cases) EXPECT_EQ(e.table[e.index], e.value) << (e.table == s.sinTable ? "sin " : "cos ") << e.index;
  // Every entry is the floor of the exact value scaled, mirrored by its quadrant.
  for (int k = 0; k < 360; ++k) {
    EXPECT_NEAR(s.sinTable[k], 32767 * std::sin(k * M_PI / 180), 1.0) << k;
    EXPECT_NEAR(s.cosTable[k], 32767 * std::cos(k * M_PI / 180), 1.0) << k;
  }
}

TEST_F(Renderer, FreeReleasesAndIgnoresNull) {
  Renderer_Free(nullptr);
  Renderer_Free(&s);
  EXPECT_EQ(s.pointBuffer, nullptr);
  Renderer_Free(&s);  // twice is harmless
}

TEST_F(Renderer, Rotation) {
  const int cx = 120, cy = 160;
  struct Case {
    int angle;
    ScreenPoint in, out;
  };
  const Case cases[] = {
      // Q15 products shift towards minus infinity: a quarter turn one way is 10, the other 9.
      {0, {130, 160}, {130, 160}},   {90, {130, 160}, {120, 150}},  {180, {130, 160}, {110, 160}},
      {270, {130, 160}, {120, 169}}, {90, {120, 150}, {110, 160}},  {360, {130, 160}, {130, 160}},
      {-90, {130, 160}, {120, 169}}, {450, {130, 160}, {120, 150}},
  };
  for (const Case& c : cases) {
    ScreenPoint p = c.in;
    Proj_Rotate16(&s, p, c.angle, nullptr, cx, cy);
    EXPECT_EQ(p.x, c.out.x) << c.angle;
    EXPECT_EQ(p.y, c.out.y) << c.angle;
    FlatPoint f{c.in.x, c.in.y};
    Proj_Rotate32(&s, f, c.angle, nullptr, cx, cy);
    EXPECT_EQ(f.x, c.out.x) << c.angle;
    EXPECT_EQ(f.y, c.out.y) << c.angle;
  }
  // The offset is added after the turn.
  ScreenPoint p{130, 160};
  const std::int16_t offset[2] = {5, -7};
  Proj_Rotate16(&s, p, 90, offset, cx, cy);
  EXPECT_EQ(p.x, 125);
  EXPECT_EQ(p.y, 143);
  FlatPoint f{130, 160};
  const std::int32_t offset32[2] = {5, -7};
  Proj_Rotate32(&s, f, 0, offset32, cx, cy);
  EXPECT_EQ(f.x, 135);
  EXPECT_EQ(f.y, 153);
  // Far points keep 64-bit products in the 32-bit form.
  FlatPoint far{2000000000, 0};
  Proj_Rotate32(&s, far, 180, nullptr, 0, 0);
  EXPECT_NEAR(far.x, -2000000000, 70000);
}

TEST_F(Renderer, TiltZeroLeavesPointsAlone) {
  s.tiltAngle = 0;
  s.eyeDistance = 400;
  ScreenPoint p{17, -40};
  EXPECT_EQ(Proj_Perspective16(&s, p), 1);
  EXPECT_EQ(Proj_Unperspective16(&s, p, 3, 4), 1);
  EXPECT_EQ(p.x, 17);
  EXPECT_EQ(p.y, -40);
  FlatPoint f{100000, -5};
  EXPECT_EQ(Proj_Perspective32(&s, f), 1);
  EXPECT_EQ(f.x, 100000);
  EXPECT_EQ(f.y, -5);
  PixelRect out{-1, -1, -1, -1};
  EXPECT_EQ(View_FlatBounds(&s, PixelRect{0, 0, 240, 320}, out), 0);
  EXPECT_EQ(out.left, -1);
  ScreenPoint q{50, 60};
  EXPECT_EQ(Proj_RotatePerspective16(&s, q, 0, nullptr, 0, 0), 1);
  EXPECT_EQ(q.x, 50);
  EXPECT_EQ(q.y, 60);
}

TEST_F(Renderer, PerspectiveHorizonAndClamping) {
  s.tiltAngle = 60;
  s.eyeDistance = 100;
  s.perspectiveCentre[0] = 0;
  s.perspectiveCentre[1] = 0;
  struct Case {
    ScreenPoint in;
    int result;
    ScreenPoint out;
  };
  const Case cases[] = {
      {{0, 0}, 1, {0, 0}},               // the centre stays
      {{0, 200}, 0, {32767, 32767}},     // d = 100 - 174 < 0: beyond the horizon
      {{0, 116}, 0, {32767, 32767}},     // d = 100 - 101 < 0
      {{1000, 114}, 0, {32767, 5600}},   // d = 1: x' = 100000, clamped
      {{40, -100}, 1, {22, -26}},        // above the centre: towards it, smaller
  };
  for (const Case& c : cases) {
    ScreenPoint p = c.in;
    EXPECT_EQ(Proj_Perspective16(&s, p), c.result) << c.in.x << "," << c.in.y;
    if (c.result == 1 || c.out.x == 32767) {
      EXPECT_EQ(p.x, c.out.x) << c.in.x << "," << c.in.y;
    }
  }
  // The 32-bit form saturates and keeps beyond-horizon points unscaled.
  FlatPoint behind{30, 200};
  EXPECT_EQ(Proj_Perspective32(&s, behind), 1);
  EXPECT_EQ(behind.x, 30);
  EXPECT_EQ(behind.y, (200 * 16383) >> 15);
}

// Points of a 480 x 640 view go back to the flat map and forward again, and land within one pixel
// of where they started. Near the bottom of views tilted past about 65 degrees the forward step
// spreads neighbouring whole flat points further apart than that, so that no flat point lands
// within a pixel of some screen points: there the point comes back as near as any flat point
// around it gets.
TEST_F(Renderer, InverseThenForwardPerspectiveRoundTrips) {
  // The smallest distance from (x, y) of the images of the flat points around `flat`.
  auto nearest_image = [&](int x, int y, ScreenPoint flat, int tilt) {
    const int rows = 32768 / s.cosTable[tilt] + 8;
    int nearest = INT32_MAX;
    for (int fy = flat.y - rows; fy <= flat.y + rows; ++fy) {
      for (int fx = flat.x - 4; fx <= flat.x + 4; ++fx) {
        ScreenPoint q{static_cast<std::int16_t>(fx), static_cast<std::int16_t>(fy)};
        if (Proj_Perspective16(&s, q)) nearest = std::min(nearest, std::max(std::abs(q.x - x), std::abs(q.y - y)));
      }
    }
    return nearest;
  };
  for (int eye : {600, 1000}) {
    s.eyeDistance = eye;
    s.perspectiveCentre[0] = 240;
    s.perspectiveCentre[1] = 320;
    int checked = 0;
    for (int tilt = 10; tilt <= 89; ++tilt) {
      s.tiltAngle = static_cast<std::uint32_t>(tilt);
      for (int y = 0; y <= 640; y += 16) {
        for (int x = 0; x <= 480; x += 24) {
          ScreenPoint p{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
          const int back = Proj_Unperspective16(&s, p, 0, 0);
          if (y >= 320) {
            ASSERT_EQ(back, 1) << "tilt " << tilt << " at " << x << "," << y;
          }
          if (!back) continue;
          const ScreenPoint flat = p;
          ASSERT_EQ(Proj_Perspective16(&s, p), 1) << "eye " << eye << " tilt " << tilt << " at " << x << "," << y;
          const int error = std::max(std::abs(p.x - x), std::abs(p.y - y));
          if (error > 1) {
            EXPECT_LE(error, nearest_image(x, y, flat, tilt)) << "eye " << eye << " tilt " << tilt << " at " << x << "," << y;
            EXPECT_GT(tilt, 60) << "eye " << eye << " at " << x << "," << y;
          }
          ++checked;
        }
      }
    }
    // Every point below the horizon was checked, from the centre line down at every tilt.
    EXPECT_GE(checked, 80 * 21 * 21) << eye;
  }
  // The offsets are taken off and added back.
  s.tiltAngle = 30;
  ScreenPoint a{100, 400}, b{110, 420};
  ASSERT_EQ(Proj_Unperspective16(&s, a, 0, 0), 1);
  ASSERT_EQ(Proj_Unperspective16(&s, b, 10, 20), 1);
  EXPECT_EQ(b.x, a.x + 10);
  EXPECT_EQ(b.y, a.y + 20);
  // Above the horizon there is no flat point.
  s.tiltAngle = 80;
  s.eyeDistance = 100;
  ScreenPoint sky{240, 0};
  EXPECT_EQ(Proj_Unperspective16(&s, sky, 0, 0), 0);
  EXPECT_EQ(sky.x, 32767);
}

TEST_F(Renderer, ForwardThenInversePerspectiveAtModerateTilt) {
  s.eyeDistance = 600;
  s.perspectiveCentre[0] = 240;
  s.perspectiveCentre[1] = 320;
  s.tiltAngle = 30;
  for (int y = 0; y <= 640; y += 20) {
    for (int x = 0; x <= 480; x += 20) {
      ScreenPoint p{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
      ASSERT_EQ(Proj_Perspective16(&s, p), 1);
      ASSERT_EQ(Proj_Unperspective16(&s, p, 0, 0), 1);
      EXPECT_LE(std::abs(p.x - x), 2) << x << "," << y;
      EXPECT_LE(std::abs(p.y - y), 2) << x << "," << y;
    }
  }
}

// Angles outside 0..359 answer as their reduction, in every transform that takes one.
TEST_F(Renderer, AnglesAreReducedOnEntry) {
  s.eyeDistance = 500;
  s.perspectiveCentre[0] = 120;
  s.perspectiveCentre[1] = 160;
  s.screenCentre[0] = 120;
  s.screenCentre[1] = 160;
  const std::int16_t off16[2] = {3, 4};
  const std::int32_t off32[2] = {3, 4};
  for (const auto& [odd, plain] : {std::pair{360, 0}, std::pair{-1, 359}, std::pair{720, 0}, std::pair{-361, 359}}) {
    ScreenPoint a{150, 100}, b{150, 100};
    Proj_Rotate16(&s, a, odd, off16, 120, 160);
    Proj_Rotate16(&s, b, plain, off16, 120, 160);
    EXPECT_EQ(a.x, b.x) << odd;
    EXPECT_EQ(a.y, b.y) << odd;
    FlatPoint c{150, 100}, d{150, 100};
    Proj_Rotate32(&s, c, odd, off32, 120, 160);
    Proj_Rotate32(&s, d, plain, off32, 120, 160);
    EXPECT_EQ(c.x, d.x) << odd;
    EXPECT_EQ(c.y, d.y) << odd;
    ScreenPoint e{150, 100}, f{150, 100};
    EXPECT_EQ(Proj_RotatePerspective16(&s, e, odd, off16, 120, 160), Proj_RotatePerspective16(&s, f, plain, off16, 120, 160));
    EXPECT_EQ(e.x, f.x) << odd;
    EXPECT_EQ(e.y, f.y) << odd;
    ScreenPoint q1[4], q2[4];
    EXPECT_EQ(View_ProjectQuad(&s, off16, 10, 20, 30, 40, odd, q1), View_ProjectQuad(&s, off16, 10, 20, 30, 40, plain, q2));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ScreenPoint_Pack(q1[i]), ScreenPoint_Pack(q2[i])) << odd;
    // The tilt is an angle too.
    s.tiltAngle = static_cast<std::uint32_t>(odd == -1 ? 359 + 360 : odd + 30 + (odd < 0 ? 720 : 0));
    ScreenPoint g{150, 100}, h{150, 100};
    const int rg = Proj_Perspective16(&s, g);
    s.tiltAngle = static_cast<std::uint32_t>(Angle_Reduce(s.tiltAngle));
    const int rh = Proj_Perspective16(&s, h);
    EXPECT_EQ(rg, rh);
    EXPECT_EQ(ScreenPoint_Pack(g), ScreenPoint_Pack(h));
    s.tiltAngle = 0;
  }
  EXPECT_EQ(Angle_Reduce(360), 0);
  EXPECT_EQ(Angle_Reduce(-1), 359);
  EXPECT_EQ(Angle_Reduce(-360), 0);
}

TEST(RendererMath, Bearing16) {
  auto at = [](double degrees) {
    const double r = degrees * M_PI / 180;
    return Math_Bearing16(1000 * std::cos(r), 1000 * std::sin(r));
  };
  // Whole degrees are truncated: 12 degrees only just (12.01) to be sure of the last bit.
  EXPECT_EQ(at(11), 0);
  EXPECT_EQ(at(11.99), 0);
  EXPECT_EQ(at(12.01), 22);
  EXPECT_EQ(at(349), 0);
  EXPECT_EQ(at(90), 90);
  EXPECT_EQ(at(180), 180);
  EXPECT_EQ(at(-90), 270);
  EXPECT_EQ(at(45), 45);
  EXPECT_EQ(at(340), 337);
  EXPECT_EQ(Math_Bearing16(0, 0), 0);   // two equal points
  EXPECT_EQ(Math_Bearing16(0, 5), 90);
  EXPECT_EQ(Math_Bearing16(0, -5), 270);
  const int all[] = {0, 22, 45, 67, 90, 112, 135, 157, 180, 202, 225, 247, 270, 292, 315, 337};
  for (int d = 0; d < 360; ++d) {
    const int b = at(d + 0.5);
    EXPECT_NE(std::find(std::begin(all), std::end(all), b), std::end(all)) << d;
  }
}

TEST(RendererMath, SmallFunctions) {
  EXPECT_EQ(Math_Max4(-5, 3, 9, 2), 9);
  EXPECT_EQ(Math_Min4(-5, 3, 9, 2), -5);
  EXPECT_EQ(Math_Sign(-7), -1);
  EXPECT_EQ(Math_Sign(0), 0);
  EXPECT_EQ(Math_Sign(12), 1);
  const PixelRect r{10, 20, 100, 200};
  EXPECT_EQ(Rect_ContainsPoint16(r, ScreenPoint_Pack({10, 20})), 1);
  EXPECT_EQ(Rect_ContainsPoint16(r, ScreenPoint_Pack({100, 200})), 1);
  EXPECT_EQ(Rect_ContainsPoint16(r, ScreenPoint_Pack({101, 50})), 0);
  EXPECT_EQ(Rect_ContainsPoint16(r, ScreenPoint_Pack({50, -5})), 0);
}

TEST(RendererMath, CrossingTests) {
  const PixelRect r{0, 0, 100, 100};
  struct Segment {
    ScreenPoint a, b;
    int may;
  };
  const Segment segments[] = {
      {{-10, -10}, {200, -5}, 0},   // both above
      {{50, -10}, {50, 200}, 1},    // a above, inside horizontally
      {{-10, 50}, {200, 50}, 1},    // across from left to right
      {{-10, 50}, {-5, 60}, 0},     // both left
      {{-10, -10}, {200, 200}, 1},  // diagonal through
      {{-10, 200}, {-20, 300}, 0},  // both below
  };
  for (const Segment& c : segments)
    EXPECT_EQ(Rect_SegmentMayCross(r, c.a, c.b), c.may) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
  const ScreenPoint around[] = {{-10, -10}, {200, -10}, {200, 200}, {-10, 200}};
  EXPECT_EQ(Rect_PolylineMayCross(r, around, 4), 1);
  const ScreenPoint inside[] = {{5, 5}, {200, 200}};
  EXPECT_EQ(Rect_PolylineMayCross(r, inside, 2), 0);
  const ScreenPoint left[] = {{-10, -10}, {-20, 200}, {-5, 50}};
  EXPECT_EQ(Rect_PolylineMayCross(r, left, 3), 0);
  EXPECT_EQ(Rect_PolylineMayCross(r, around, 1), 0);
}

}  // namespace
}  // namespace nav::viewer::test
