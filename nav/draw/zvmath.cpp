#include "nav/draw/zvmath.h"

#include <bit>
#include <cmath>

namespace nav {

namespace {

// Range reduction constants: C1 - C2 = pi/2, C1 with few enough bits that n * C1 is exact.
constexpr double kC1 = 3217.0 / 2048.0;
constexpr double kC2 = std::bit_cast<double>(std::uint64_t{0x3ED2AEEF4B9EE59E});

// The platform's double to integer conversion: truncation toward zero, and the "integer
// indefinite" value for what does not fit (NaN included), instead of undefined behaviour.
std::int32_t to_int(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace

double Math_Fabs(double x) { return x >= 0 ? x : -x; }

double Math_TanReduced(double x, int* quadrants) {
  const double half = x >= 0 ? 0.5 : -0.5;
  const std::int32_t n = to_int(x / (kMathPi / 2) + half);
  if (quadrants) *quadrants = n;
  const double dn = static_cast<double>(n);
  const double r = (x - dn * kC1) + dn * kC2;
  const double r2 = r * r;
  double t = 0;
  for (int i = 19; i >= 3; i -= 2) t = r2 / (static_cast<double>(i) - t);
  return r / (1 - t);
}

double Math_Sin(double x) {
  int n = 0;
  const double tau = Math_TanReduced(x / 2, &n);
  const double s = 2 * (tau / (1 + tau * tau));
  return n % 2 != 0 ? -s : s;
}

double Math_Cos(double x) { return Math_Sin(kMathPi / 2 - Math_Fabs(x)); }

double Math_Atan(double x) {
  double y = x;
  int side = 0;  // 1: pi/2 - a, -1: -pi/2 - a
  if (x > 1) {
    y = 1 / x;
    side = 1;
  } else if (x < -1) {
    y = 1 / x;
    side = -1;
  }
  const double y2 = y * y;
  double c = 0;
  for (int k = 24; k >= 1; --k) c = static_cast<double>(k * k) * y2 / (static_cast<double>(2 * k + 1) + c);
  const double a = y / (1 + c);
  if (side == 1) return kMathPi / 2 - a;
  if (side == -1) return -(kMathPi / 2) - a;
  return a;
}

double Math_Atan2(double y, double x) {
  if (x == 0 && y == 0) return HUGE_VAL;
  if (x == 0) return y < 0 ? -(kMathPi / 2) : kMathPi / 2;
  if (x < 0 && y == 0) return kMathPi;
  if (y == 0) return 0;
  const double t = Math_Atan(y / x);
  if (y < 0 && x < 0) return t - kMathPi;
  if (y > 0 && x < 0) return t + kMathPi;
  return t;
}

void Math_RotationMatrix(double angle_degrees, std::int32_t out[4], double scale) {
  const double a = -(angle_degrees * (kMathPi / 180));
  const double c = Math_Cos(a), s = Math_Sin(a);
  // Truncated to an integer, then to 16 bits, then sign-extended: large scales wrap.
  auto fixed = [](double v) { return static_cast<std::int32_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(to_int(v)))); };
  out[0] = fixed(256 * c * scale);
  out[1] = fixed(256 * s * scale);
  out[2] = fixed(-256 * s * scale);
  out[3] = fixed(256 * c * scale);
}

}  // namespace nav
