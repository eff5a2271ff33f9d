#include "nav/mapviewer/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "nav/draw/zvmath.h"
#include "nav/env/helpers.h"
#include "nav/mapviewer/mesh_cache.h"
#include "nav/mapviewer/mesh_key.h"

namespace nav::viewer {

namespace {

// floor(32767 x sin(k degrees)) for k = 0..90.
constexpr std::int16_t kSineBase[91] = {
    0,     571,   1143,  1714,  2285,  2855,  3425,  3993,  4560,  5125,  5689,  6252,  6812,  7370,
    7927,  8480,  9031,  9580,  10125, 10667, 11206, 11742, 12274, 12803, 13327, 13847, 14364, 14875,
    15383, 15885, 16383, 16876, 17363, 17846, 18323, 18794, 19259, 19719, 20173, 20620, 21062, 21497,
    21925, 22347, 22761, 23169, 23570, 23964, 24350, 24729, 25100, 25464, 25820, 26168, 26509, 26841,
    27165, 27480, 27787, 28086, 28377, 28658, 28931, 29195, 29450, 29696, 29934, 30162, 30381, 30590,
    30790, 30981, 31163, 31335, 31497, 31650, 31793, 31927, 32050, 32164, 32269, 32363, 32448, 32522,
    32587, 32642, 32687, 32722, 32747, 32762, 32767};

void build_tables(ViewerState* s) {
  for (int k = 0; k <= 90; ++k) {
    const std::int16_t v = kSineBase[k];
    const auto neg = static_cast<std::int16_t>(-v);
    s->sinTable[k] = v;
    s->sinTable[180 - k] = v;
    s->sinTable[180 + k] = neg;
    s->sinTable[(360 - k) % 360] = neg;
    s->cosTable[90 - k] = v;
    s->cosTable[90 + k] = neg;
    s->cosTable[270 - k] = neg;
    s->cosTable[(270 + k) % 360] = v;
  }
}

// Two's-complement truncations, as the 16- and 32-bit registers of the arithmetic keep them.
constexpr std::int16_t to_i16(std::int64_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }
constexpr std::int32_t to_i32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
constexpr std::int16_t clamp_i16(std::int64_t v, bool& clamped) {
  if (v < -32768 || v > 32767) {
    clamped = true;
    return v < 0 ? -32768 : 32767;
  }
  return static_cast<std::int16_t>(v);
}

}  // namespace

int Angle_Reduce(std::int64_t angle) {
  const std::int64_t r = angle % 360;
  return static_cast<int>(r < 0 ? r + 360 : r);
}

int Renderer_Init(ViewerState* state) {
  *state = ViewerState{};
  state->worldMode = 1;
  build_tables(state);
  std::memcpy(state->paletteStamp, "0000000000", 11);
  MeshKey_SetDefaultDivisors(state);
  state->pointBuffer = static_cast<std::uint8_t*>(NAV_ALLOC(kPointBufferBytes));
  return state->pointBuffer ? 1 : 0;
}

void Renderer_Free(ViewerState* state) {
  if (!state) return;
  Helper_Free(state->pointBuffer);
  state->pointBuffer = nullptr;
  MeshCache_Purge(state, 0xFFFFFFFFu);
}

void Proj_Rotate16(const ViewerState* state, ScreenPoint& p, int angle, const std::int16_t* offset, int cx, int cy) {
  const int a = Angle_Reduce(angle);
  if (a != 0) {
    const std::int64_t s = state->sinTable[a], c = state->cosTable[a];
    const std::int64_t dx = p.x - cx, dy = p.y - cy;
    // 32-bit products and sums, then the arithmetic shift.
    const std::int32_t rx = to_i32(s * dy + c * dx) >> 15;
    const std::int32_t ry = to_i32(c * dy - s * dx) >> 15;
    p.x = to_i16(static_cast<std::int64_t>(rx) + cx);
    p.y = to_i16(static_cast<std::int64_t>(to_i16(ry)) + cy);
  }
  if (offset) {
    p.x = to_i16(static_cast<std::int64_t>(p.x) + offset[0]);
    p.y = to_i16(static_cast<std::int64_t>(p.y) + offset[1]);
  }
}

void Proj_Rotate32(const ViewerState* state, FlatPoint& p, int angle, const std::int32_t* offset, std::int32_t cx, std::int32_t cy) {
  const int a = Angle_Reduce(angle);
  if (a != 0) {
    const std::int64_t s = state->sinTable[a], c = state->cosTable[a];
    const std::int64_t dx = static_cast<std::int64_t>(p.x) - cx, dy = static_cast<std::int64_t>(p.y) - cy;
    p.x = to_i32(((s * dy + c * dx) >> 15) + cx);
    p.y = to_i32(((c * dy - s * dx) >> 15) + cy);
  }
  if (offset) {
    p.x = to_i32(static_cast<std::int64_t>(p.x) + offset[0]);
    p.y = to_i32(static_cast<std::int64_t>(p.y) + offset[1]);
  }
}

int Proj_Perspective16(const ViewerState* state, ScreenPoint& p) {
  const int t = Angle_Reduce(state->tiltAngle);
  if (t == 0) return 1;
  const std::int64_t D = state->eyeDistance;
  const std::int64_t cx = state->perspectiveCentre[0], cy = state->perspectiveCentre[1];
  const std::int64_t xr = to_i16(p.x - cx), yr = to_i16(p.y - cy);
  const std::int64_t d = D + (to_i32(-(yr * state->sinTable[t])) >> 15);
  if (d <= 0) {
    p = {32767, 32767};
    return 0;
  }
  const std::int64_t y_cos = to_i32(yr * state->cosTable[t]) >> 15;
  bool clamped = false;
  p.x = clamp_i16(cx + (D * xr + d / 2) / d, clamped);
  p.y = clamp_i16(cy + (D * y_cos + d / 2) / d, clamped);
  return clamped ? 0 : 1;
}

int Proj_Perspective32(const ViewerState* state, FlatPoint& p) {
  const int t = Angle_Reduce(state->tiltAngle);
  if (t == 0) return 1;
  const std::int64_t D = state->eyeDistance;
  const std::int64_t cx = state->perspectiveCentre[0], cy = state->perspectiveCentre[1];
  const std::int64_t xr = static_cast<std::int64_t>(p.x) - cx, yr = static_cast<std::int64_t>(p.y) - cy;
  std::int64_t d = D + ((-(yr * state->sinTable[t])) >> 15);
  const std::int64_t y_cos = (yr * state->cosTable[t]) >> 15;
  // Beyond the horizon the point keeps its unscaled position.
  std::int64_t qx = xr, qy = y_cos;
  if (d < 1) d = D;
  if (d >= 1) {
    qx = (D * xr + d / 2) / d;
    qy = (D * y_cos + d / 2) / d;
  }
  auto place = [](std::int64_t q, std::int64_t c) -> std::int32_t {
    if (q > INT32_MAX) return INT32_MAX;
    if (q < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(q + c, INT32_MIN, INT32_MAX));
  };
  p.x = place(qx, cx);
  p.y = place(qy, cy);
  return 1;
}

int Proj_RotatePerspective16(const ViewerState* state, ScreenPoint& p, int angle, const std::int16_t* offset, int cx, int cy) {
  Proj_Rotate16(state, p, angle, nullptr, cx, cy);
  const int ok = Proj_Perspective16(state, p);
  if (offset) {
    p.x = to_i16(static_cast<std::int64_t>(p.x) + offset[0]);
    p.y = to_i16(static_cast<std::int64_t>(p.y) + offset[1]);
  }
  return ok;
}

namespace {
// a / b rounded to the nearest whole number, halves away from zero; b != 0.
std::int64_t div_round(std::int64_t a, std::int64_t b) {
  if (b < 0) a = -a, b = -b;
  return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}
}  // namespace

// The inverse of the perspective step: with t = yr x tan T, a screen offset (x', y') comes from the
// flat offset x = x' D / (D + t), y = y' (D / (D + t)) / cos T. Both are computed as one quotient
// each, D + t taken as (D cos T + yr sin T) / cos T, so that nothing is rounded before the final
// division (rounding t, or the latitude before its scaling by 1 / cos T, loses several pixels and
// at steep tilts gives points that the forward step puts beyond the horizon).
int Proj_Unperspective16(const ViewerState* state, ScreenPoint& p, int ox, int oy) {
  const int tilt = Angle_Reduce(state->tiltAngle);
  if (tilt == 0) return 1;
  const std::int64_t D = state->eyeDistance;
  const std::int64_t cx = state->perspectiveCentre[0], cy = state->perspectiveCentre[1];
  const std::int64_t sinT = state->sinTable[tilt], cosT = state->cosTable[tilt];
  const std::int64_t x0 = to_i16(p.x - ox), y0 = to_i16(p.y - oy);
  const std::int64_t xr = x0 - cx, yr = y0 - cy;
  const std::int64_t den = D * cosT + sinT * yr;  // (D + t) x cos T
  // At or above the horizon (D + t <= 0) no flat map point shows there.
  if (cosT == 0 || D == 0 || den == 0 || (den > 0) != (cosT > 0)) {
    p = {32767, 32767};
    return 0;
  }
  const std::int64_t fx = cx + div_round(xr * D * cosT, den), fy = cy + div_round(yr * D * 32768, den);
  // The forward step works in whole pixels and truncates y x cos T before it scales, so a band of
  // about 1 / cos T flat rows shares one screen row and the exact quotient need not be the flat
  // point whose image is nearest. Look for that one over the band (and one column either side);
  // on ties the point nearest the quotient wins.
  const std::int64_t band = 32768 / std::abs(cosT) + 1;
  std::int64_t bx = fx, by = fy, best = INT64_MAX;
  for (std::int64_t qy = fy - band; qy <= fy + band; ++qy) {
    const std::int64_t d = D + (to_i32(-(to_i16(qy - cy) * sinT)) >> 15);
    if (d <= 0 || qy < -32768 || qy > 32767) continue;
    const std::int64_t column = cx + div_round(xr * d, D);
    for (std::int64_t qx = column - 1; qx <= column + 1; ++qx) {
      if (qx < -32768 || qx > 32767) continue;
      ScreenPoint q{static_cast<std::int16_t>(qx), static_cast<std::int16_t>(qy)};
      if (!Proj_Perspective16(state, q)) continue;
      const std::int64_t error = std::max(std::abs(q.x - x0), std::abs(q.y - y0));
      const std::int64_t key = (error << 32) + std::abs(qx - fx) + std::abs(qy - fy);
      if (key < best) best = key, bx = qx, by = qy;
    }
  }
  bool clamped = false;
  p.x = clamp_i16(bx + ox, clamped);
  p.y = clamp_i16(by + oy, clamped);
  return clamped ? 0 : 1;
}

std::int32_t Math_Max4(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) { return std::max({a, b, c, d}); }
std::int32_t Math_Min4(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) { return std::min({a, b, c, d}); }
int Math_Sign(std::int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

int Math_Bearing16(double a, double b) {
  // atan2 of the zero vector is HUGE_VAL, which no integer holds.
  if (a == 0 && b == 0) return 0;
  const double r = nav::Math_Atan2(b, a);
  int g = 360 + static_cast<int>(std::trunc(r * 180 / nav::kMathPi));
  g %= 360;
  return (((g * 10 + 113) / 225) * 225 / 10) % 360;
}

namespace {
int side(std::int32_t v, std::int32_t low, std::int32_t high) { return v < low ? -1 : (v >= high ? 1 : 0); }
}  // namespace

int Rect_ContainsPoint16(const PixelRect& rect, std::uint32_t packed) {
  const auto x = static_cast<std::int16_t>(packed & 0xFFFF);
  const auto y = static_cast<std::int16_t>(packed >> 16);
  return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom ? 1 : 0;
}

int Rect_SegmentMayCross(const PixelRect& rect, ScreenPoint a, ScreenPoint b) {
  const int ay = side(a.y, rect.top, rect.bottom), by = side(b.y, rect.top, rect.bottom);
  const int ax = side(a.x, rect.left, rect.right), bx = side(b.x, rect.left, rect.right);
  if (ay != 0 && ay == by) return 0;
  if (ay != 0 && ax == 0) return 1;
  return ax != bx ? 1 : 0;
}

int Rect_PolylineMayCross(const PixelRect& rect, const ScreenPoint* points, int n) {
  if (n < 1) return 0;
  const int fx = side(points[0].x, rect.left, rect.right), fy = side(points[0].y, rect.top, rect.bottom);
  if (fx == 0 && fy == 0) return 0;
  if (n < 2) return 0;
  for (int i = 1; i < n; ++i) {
    if (side(points[i].y, rect.top, rect.bottom) != fy && side(points[i].x, rect.left, rect.right) != fx) return 1;
  }
  return 0;
}

}  // namespace nav::viewer
