// Pictures written to the device for the feed reader's window tests, and pixel probes.
#pragma once

#include <string>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/api/user.h"
#include "platform/gdi/dc.h"
#include "platform/win/paint_dc.h"
#include "tools/package/picture.h"

namespace feeds_ui_test {

// A BMP file of `width` x `height` in `fill` with `corner` in its four corners.
inline std::string picture_file(int width, int height, COLORREF fill, COLORREF corner) {
  package_tool::Picture p;
  p.width = width;
  p.height = height;
  auto rgb = [](COLORREF c) { return std::uint32_t{GetRValue(c)} << 16 | std::uint32_t{GetGValue(c)} << 8 | GetBValue(c); };
  p.palette = {rgb(fill), rgb(corner)};
  p.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  for (int y : {0, height - 1})
    for (int x : {0, width - 1}) p.pixels[static_cast<std::size_t>(y) * width + x] = 1;
  const auto bytes = package_tool::encode_bmp8(p);
  return std::string(bytes.begin(), bytes.end());
}

// The pixel of a window as it is on its surface.
inline COLORREF window_pixel(HWND window, int x, int y) {
  HDC view = platform::create_surface_dc(platform::window_surface(window));
  const COLORREF c = GetPixel(view, x, y);
  DeleteDC(view);
  return c;
}

inline void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

}  // namespace feeds_ui_test
