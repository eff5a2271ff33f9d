// Sine, cosine, arctangent and the fixed-point rotation matrix of the applet and the map code.
// They are computed from continued fractions, step by step in double arithmetic, so that every
// caller gets exactly the same bits on every device: the map screens and the image rotation
// depend on these exact values, not on the C library's.
#pragma once

#include <cstdint>

namespace nav {

// pi as the double 0x400921FB54442D18.
inline constexpr double kMathPi = 3.141592653589793;

double Math_Fabs(double x);
// tan(r) with r = x - n * pi/2, n the nearest whole number of quarter turns (halves away from
// zero), stored in `quadrants`.
double Math_TanReduced(double x, int* quadrants);
double Math_Sin(double x);
double Math_Cos(double x);
double Math_Atan(double x);
// The angle of the point (x, y); HUGE_VAL for the origin.
double Math_Atan2(double y, double x);
// The 8.8 fixed-point matrix [[cos t, -sin t], [sin t, cos t]] x scale for t = angle degrees,
// each value cut to 16 bits and sign-extended.
void Math_RotationMatrix(double angle_degrees, std::int32_t out[4], double scale);

}  // namespace nav
