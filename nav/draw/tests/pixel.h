// Test support: reading the environment's back buffer.
#pragma once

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

}  // namespace envtest
