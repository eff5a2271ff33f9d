/*
 * Checks the drawing code's own trigonometry against fixed values and against the C library, then
 * the rotation matrix in 8.8 fixed point. Exact comparisons guard special cases and integer
 * results, while tolerances cover computed floating-point values. The matrix tests also pin
 * truncation and 16-bit wrapping, so rounding or saturating instead would fail them.
 */
#include "nav/draw/zvmath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nav {
namespace {

constexpr double kPi = kMathPi;

TEST(MathHelpers, Atan2CasesInOrder) {
  // The C library returns 0 for the origin, so the two functions cannot be swapped freely.
  EXPECT_EQ(Math_Atan2(0, 0), HUGE_VAL);  // not 0
  EXPECT_EQ(Math_Atan2(0, -1), kPi);
  EXPECT_EQ(Math_Atan2(-1, 0), -(kPi / 2));
  EXPECT_EQ(Math_Atan2(1, 0), kPi / 2);
  EXPECT_EQ(Math_Atan2(0, 3), 0.0);
  EXPECT_NEAR(Math_Atan2(-1, -1), -3 * kPi / 4, 1e-15);
  EXPECT_NEAR(Math_Atan2(1, -1), 3 * kPi / 4, 1e-15);
  EXPECT_NEAR(Math_Atan2(2, 1), std::atan2(2.0, 1.0), 1e-15);
}

TEST(MathHelpers, TanReducedRoundsQuadrantsHalfAwayFromZero) {
  struct Case {
    // n is the number of quarter turns nearest to x. For 10.0, 10 / (pi / 2) is about 6.37, so n
    // is 6 and the reduced angle is about 0.575. For 0.8 the quotient is about 0.51, so n is
    // already 1.
    double x;
    int n;
  } cases[] = {{-0.8, -1}, {0.7, 0}, {0.8, 1}, {-0.7, 0}, {kPi, 2}, {-kPi, -2}, {10.0, 6}};
  for (const auto& c : cases) {
    // 99 is no expected count, so a call that leaves n unwritten fails.
    int n = 99;
    const double t = Math_TanReduced(c.x, &n);
    EXPECT_EQ(n, c.n) << c.x;
    EXPECT_NEAR(t, std::tan(c.x - c.n * (kPi / 2)), 1e-12) << c.x;  // tan of the reduced angle
  }
}

TEST(MathHelpers, SinAndCosAtTheirFixedPoints) {
  EXPECT_NEAR(Math_Sin(kPi), 0.0, 1e-15);
  EXPECT_NEAR(Math_Cos(0), 1.0, 1e-15);
  EXPECT_NEAR(Math_Sin(kPi / 2), 1.0, 1e-15);
  EXPECT_NEAR(Math_Cos(kPi), -1.0, 1e-15);
  EXPECT_EQ(Math_Sin(0), 0.0);
  EXPECT_EQ(Math_Fabs(-2.5), 2.5);
  EXPECT_EQ(Math_Fabs(2.5), 2.5);
}

TEST(MathHelpers, AgreeWithTheCLibraryWithin1e9) {
  // The range spans about 64 quarter turns each way, so the reduction is tried in every quadrant
  // and with both signs.
  for (double x = -100; x <= 100; x += 0.0137) {
    ASSERT_NEAR(Math_Sin(x), std::sin(x), 1e-9) << x;
    ASSERT_NEAR(Math_Cos(x), std::cos(x), 1e-9) << x;
  }
  for (double x = -50; x <= 50; x += 0.00731) ASSERT_NEAR(Math_Atan(x), std::atan(x), 1e-9) << x;
  for (double x : {1e6, -1e6, 1.0, -1.0, 1.0000001, -0.9999999}) EXPECT_NEAR(Math_Atan(x), std::atan(x), 1e-9) << x;
  for (double y = -5; y <= 5; y += 0.37)
    for (double x = -5; x <= 5; x += 0.41) {
      if (x == 0 && y == 0) continue;
      ASSERT_NEAR(Math_Atan2(y, x), std::atan2(y, x), 1e-9) << y << "," << x;
    }
}

TEST(MathHelpers, RotationMatrixInEightDotEight) {
  struct Case {
    double angle, scale;
    std::int32_t m[4];
  } cases[] = {
      {90, 1.0, {0, -256, 256, 0}},
      {0, 1.0, {256, 0, 0, 256}},
      {180, 1.0, {-256, 0, 0, -256}},
      {-90, 1.0, {0, 256, -256, 0}},
      {90, 2.0, {0, -512, 512, 0}},
      {0, 0.5, {128, 0, 0, 128}},
  };
  for (const auto& c : cases) {
    // Starting from 7 shows that every slot is written, including those that should become 0.
    std::int32_t m[4] = {7, 7, 7, 7};
    Math_RotationMatrix(c.angle, m, c.scale);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m[i], c.m[i]) << c.angle << " slot " << i;
  }
  std::int32_t m[4];
  Math_RotationMatrix(30, m, 1.0);
  // 256 * cos(30 degrees) is about 221.7 and is truncated to 221.
  EXPECT_EQ(m[0], static_cast<std::int32_t>(256 * std::cos(kPi / 6)));
  // sin(-30 degrees) comes out a hair above -0.5: -127.99999... truncates to -127, not -128.
  EXPECT_EQ(m[1], -127);
  EXPECT_EQ(m[2], 127);
}

TEST(MathHelpers, LargeScalesWrapAtSixteenBits) {
  std::int32_t m[4];
  // 256 * 200 = 51200 is above 32767, so the low 16 bits read as signed give -14336, and -51200
  // gives 14336: both signs flip.
  Math_RotationMatrix(90, m, 200.0);  // +-51200 does not fit in 16 bits
  EXPECT_EQ(m[1], -51200 + 65536);
  EXPECT_EQ(m[2], 51200 - 65536);
  EXPECT_EQ(m[0], 0);
}

}  // namespace
}  // namespace nav
