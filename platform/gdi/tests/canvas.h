// A surface with a DC on it, for pixel tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/surface.h"

namespace platform::test {

struct Canvas {
  explicit Canvas(int width = 240, int height = 320, PixelFormat format = PixelFormat::Rgb565,
                  const SurfaceDcOptions& options = {})
      : surface(std::make_shared<Surface>(width, height, format)), dc(create_surface_dc(surface, options)) {}
  ~Canvas() { DeleteDC(dc); }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  COLORREF at(int x, int y) const { return GetPixel(dc, x, y); }
  void fill(COLORREF c) const {
    HBRUSH b = CreateSolidBrush(c);
    RECT r{0, 0, surface->width(), surface->height()};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  // A picture where neighbouring pixels differ, so moved or lost pixels show.
  void fill_pattern() const {
    for (int y = 0; y < surface->height(); ++y)
      for (int x = 0; x < surface->width(); ++x) SetPixel(dc, x, y, RGB((x * 8) & 0xF8, (y * 4) & 0xFC, ((x + y) * 8) & 0xF8));
  }
  std::vector<std::uint8_t> bytes() const { return {surface->data(), surface->data() + surface->size_bytes()}; }
  // "x,y" of every pixel that is `c`, in row order.
  std::vector<std::string> pixels_of(COLORREF c) const {
    std::vector<std::string> out;
    for (int y = 0; y < surface->height(); ++y)
      for (int x = 0; x < surface->width(); ++x)
        if (at(x, y) == c) out.push_back(std::to_string(x) + "," + std::to_string(y));
    return out;
  }

  std::shared_ptr<Surface> surface;
  HDC dc;
};

// A memory DC with a bitmap selected, deleted together.
struct MemoryBitmap {
  MemoryBitmap(HDC like, int width, int height)
      : dc(CreateCompatibleDC(like)), bitmap(CreateCompatibleBitmap(like, width, height)), old(SelectObject(dc, bitmap)) {}
  explicit MemoryBitmap(HBITMAP bm) : dc(CreateCompatibleDC(nullptr)), bitmap(bm), old(SelectObject(dc, bm)) {}
  ~MemoryBitmap() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  MemoryBitmap(const MemoryBitmap&) = delete;
  MemoryBitmap& operator=(const MemoryBitmap&) = delete;

  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

}  // namespace platform::test
