// Test support: reading the environment's back buffer.
#pragma once

#include <initializer_list>

#include "nav/draw/draw.h"
#include "nav/env/env.h"
#include "platform/api/gdi.h"

namespace envtest {

// The back buffer's pixel as an RGB value, whatever the clip region.
inline NavRGB pixel(const EnvContext* env, int x, int y) {
  HDC dc = env->dc.current;
  SelectClipRgn(dc, nullptr);
  const COLORREF c = GetPixel(dc, x, y);
  SelectClipRgn(dc, env->dc.clip);
  return Nav_FromColorref(c);
}

// `p` as the first colour of `wanted`, then of `also`, that it is within 8 of in each channel
// (what a buffer of fewer bits per channel keeps of that colour); else `p` itself.
inline NavRGB nearest(NavRGB p, std::initializer_list<NavRGB> wanted, std::initializer_list<NavRGB> also = {}) {
  for (auto list : {wanted, also})
    for (NavRGB w : list) {
      bool near = true;
      for (int shift : {8, 16, 24}) {
        const int a = (p >> shift) & 0xFF;
        const int b = (w >> shift) & 0xFF;
        if (a - b > 8 || b - a > 8) near = false;
      }
      if (near) return w;
    }
  return p;
}

// Whether `at(x, y, {colour})` (a fixture's probe) finds `colour` somewhere in the rectangle.
template <class At>
bool any_pixel(const At& at, int x, int y, int dx, int dy, NavRGB colour) {
  for (int j = y; j < y + dy; ++j)
    for (int i = x; i < x + dx; ++i)
      if (at(i, j, {colour}) == colour) return true;
  return false;
}

}  // namespace envtest
