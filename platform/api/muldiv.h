// MulDiv: a * b / c in 64 bits, rounded half away from zero; -1 when c is 0 or the result does
// not fit in 32 bits. Font heights are made with it (points x LOGPIXELSY / 72).
#pragma once

#include <cstdint>

inline int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t n = std::int64_t{a} * b;
  const std::int64_t half = (c < 0 ? -std::int64_t{c} : std::int64_t{c}) / 2;
  const bool negative = (n < 0) != (c < 0);
  const std::int64_t mag = ((n < 0 ? -n : n) + half) / (c < 0 ? -std::int64_t{c} : std::int64_t{c});
  const std::int64_t r = negative ? -mag : mag;
  if (r > INT32_MAX || r < INT32_MIN) return -1;
  return static_cast<int>(r);
}
