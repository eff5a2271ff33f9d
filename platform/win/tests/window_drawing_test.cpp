// Window DCs are drawing DCs: what a paint draws lands in the window's surface, inside the
// update rectangle only, and the default background erase fills with the class brush.
#include <gtest/gtest.h>

#include "platform/api/gdi.h"
#include "platform/api/user.h"
#include "platform/gdi/dc.h"
#include "platform/testing/temp_device.h"
#include "platform/win/paint_dc.h"

namespace {

constexpr COLORREF kRed = RGB(0xF8, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 0xF8);

LRESULT fill_red_on_paint(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT everything{-50, -50, 500, 500};
    HBRUSH red = CreateSolidBrush(kRed);
    FillRect(dc, &everything, red);  // clipped to the update rectangle
    DeleteObject(red);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

COLORREF probe(HWND h, int x, int y) {
  HDC view = platform::create_surface_dc(platform::window_surface(h));
  COLORREF c = GetPixel(view, x, y);
  DeleteDC(view);
  return c;
}

void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

}  // namespace

TEST(WindowDrawing, PaintDrawsIntoTheWindowSurfaceInsideTheUpdateRectangle) {
  platform::test::TempDevice dev;
  HBRUSH blue = CreateSolidBrush(kBlue);
  WNDCLASSW wc{};
  wc.lpfnWndProc = fill_red_on_paint;
  wc.hbrBackground = blue;
  wc.lpszClassName = u"DrawingProbe";
  ASSERT_TRUE(RegisterClassW(&wc));
  HWND h = CreateWindowExW(0, u"DrawingProbe", u"", WS_VISIBLE, 0, 0, 100, 80, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  pump();
  EXPECT_EQ(probe(h, 0, 0), kRed);
  EXPECT_EQ(probe(h, 99, 79), kRed);

  // Only the invalidated part is repainted; the erase fills it with the class brush first.
  HDC dc = GetDC(h);
  RECT all{0, 0, 100, 80};
  HBRUSH black = CreateSolidBrush(0);
  FillRect(dc, &all, black);
  ReleaseDC(h, dc);
  RECT part{10, 10, 20, 20};
  InvalidateRect(h, &part, TRUE);
  pump();
  EXPECT_EQ(probe(h, 15, 15), kRed);
  EXPECT_EQ(probe(h, 9, 15), 0u);
  EXPECT_EQ(probe(h, 20, 15), 0u);

  DestroyWindow(h);
  DeleteObject(black);
  DeleteObject(blue);
  UnregisterClassW(u"DrawingProbe", nullptr);
}

TEST(WindowDrawing, DefaultEraseUsesTheClassBrush) {
  platform::test::TempDevice dev;
  HBRUSH blue = CreateSolidBrush(kBlue);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hbrBackground = blue;
  wc.lpszClassName = u"EraseProbe";
  ASSERT_TRUE(RegisterClassW(&wc));
  HWND h = CreateWindowExW(0, u"EraseProbe", u"", WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
  pump();
  EXPECT_EQ(probe(h, 5, 5), kBlue);
  EXPECT_EQ(probe(h, 39, 29), kBlue);
  DestroyWindow(h);
  DeleteObject(blue);
  UnregisterClassW(u"EraseProbe", nullptr);
}
