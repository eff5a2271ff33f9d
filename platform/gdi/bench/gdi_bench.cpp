// Speed of the drawing core: full-screen blits at the phone's two screen sizes, and filled
// polygons of 256 points. Items per second are blits or polygons per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/gdi/dc.h"

namespace {

// A surface of the given size and format with a DC to draw on it. The destructor body deletes the
// DC before the surface member gives up its reference.
struct Screen {
  Screen(int w, int h, platform::PixelFormat f = platform::PixelFormat::Rgb565)
      : surface(std::make_shared<platform::Surface>(w, h, f)), dc(platform::create_surface_dc(surface)) {}
  ~Screen() { DeleteDC(dc); }
  std::shared_ptr<platform::Surface> surface;
  HDC dc;
};

struct BackBuffer {
  // The bitmap is made to match the given DC and not the new memory DC, which starts out with a
  // monochrome bitmap and would yield another one.
  BackBuffer(HDC like, int w, int h) : dc(CreateCompatibleDC(like)), bitmap(CreateCompatibleBitmap(like, w, h)) {
    old = SelectObject(dc, bitmap);
    // Pixels are set on a coarse grid, every 5th column and 7th row, which gives varied colours at
    // little cost in set-up.
    for (int y = 0; y < h; y += 7)
      for (int x = 0; x < w; x += 5) SetPixel(dc, x, y, RGB(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF));
    // One pixel gets the key colour, at a place the grid misses, so a keyed blit has something to
    // leave out.
    SetPixel(dc, 1, 1, RGB(255, 0, 255));
  }
  ~BackBuffer() {
    // The bitmap has to leave the DC before it is deleted, because GDI does not delete a bitmap
    // that is still selected.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

void BM_FullScreenCopy(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Screen screen(w, h);
  BackBuffer back(screen.dc, w, h);
  for (auto _ : state) BitBlt(screen.dc, 0, 0, w, h, back.dc, 0, 0, SRCCOPY);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullScreenCopy)->Args({240, 320})->Args({480, 640});

void BM_FullScreenColourKeyed(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Screen screen(w, h);
  BackBuffer back(screen.dc, w, h);
  // Source and destination have the same size, so this measures the key test and not scaling.
  for (auto _ : state) TransparentImage(screen.dc, 0, 0, w, h, back.dc, 0, 0, w, h, RGB(255, 0, 255));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullScreenColourKeyed)->Args({240, 320})->Args({480, 640});

void BM_FullScreenToXrgb(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Screen screen(w, h, platform::PixelFormat::Rgb32);
  // The back buffer takes its format from this 16-bit screen, so each blit has to convert to the
  // 32-bit one.
  Screen source(w, h);
  BackBuffer back(source.dc, w, h);
  for (auto _ : state) BitBlt(screen.dc, 0, 0, w, h, back.dc, 0, 0, SRCCOPY);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullScreenToXrgb)->Args({240, 320})->Args({480, 640});

// A 256-point polygon spanning the screen, like a map area outline.
void BM_Polygon256(benchmark::State& state) {
  Screen screen(240, 320);
  std::vector<POINT> points;
  for (int i = 0; i < 256; ++i) {
    // Odd points lie at least 150 from the centre and even ones at least 90, plus 0 to 18. The
    // largest radius of 168 exceeds half the width of 240, so clipping is part of the work.
    const double a = i * 2 * M_PI / 256, r = (i % 2 ? 150 : 90) + (i % 7) * 3;
    points.push_back(POINT{static_cast<LONG>(120 + r * std::cos(a)), static_cast<LONG>(160 + r * std::sin(a))});
  }
  HBRUSH brush = CreateSolidBrush(RGB(0x20, 0x80, 0x40));
  SelectObject(screen.dc, brush);
  SetPolyFillMode(screen.dc, state.range(0) ? WINDING : ALTERNATE);
  for (auto _ : state) Polygon(screen.dc, points.data(), 256);
  state.SetItemsProcessed(state.iterations());
  // A stock brush takes its place first, so that the brush is no longer in use when it is deleted.
  SelectObject(screen.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(brush);
}
BENCHMARK(BM_Polygon256)->Arg(0)->Arg(1);

}  // namespace
