// Window DCs are drawing DCs: what a paint draws lands in the window's surface, inside the
// update rectangle only, and the default background erase fills with the class brush. The
// window's picture, as the device screen shows it, adds the frames around the client areas.
#include <gtest/gtest.h>

#include "platform/api/gdi.h"
#include "platform/api/user.h"
#include "platform/gdi/dc.h"
#include "platform/testing/temp_device.h"
#include "platform/win/paint_dc.h"
#include "platform/win/remote.h"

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

namespace {

// A pixel of a picture in the screen's 5-6-5 format, as a colour.
COLORREF pixel(platform::Surface& picture, int x, int y) {
  auto shared = std::make_shared<platform::Surface>(picture);
  HDC view = platform::create_surface_dc(shared);
  COLORREF c = GetPixel(view, x, y);
  DeleteDC(view);
  return c;
}

// The 5-6-5 screen keeps the top bits of each channel.
bool near(COLORREF seen, COLORREF wanted) {
  auto close = [](int a, int b) { return a - b < 9 && b - a < 9; };
  return close(GetRValue(seen), GetRValue(wanted)) && close(GetGValue(seen), GetGValue(wanted)) &&
         close(GetBValue(seen), GetBValue(wanted));
}

}  // namespace

TEST(WindowDrawing, ThePictureDrawsBorderCaptionAndEdgeAroundTheClientAreas) {
  platform::test::TempDevice dev;
  ASSERT_TRUE(dev.device().update_setting("fonts", "default_face", "TestFixed"));
  WNDCLASSW wc{};
  wc.lpfnWndProc = fill_red_on_paint;
  wc.lpszClassName = u"FrameProbe";
  ASSERT_TRUE(RegisterClassW(&wc));
  const int caption = GetSystemMetrics(SM_CYCAPTION);
  ASSERT_GE(caption, 14);
  HWND h = CreateWindowExW(0, u"FrameProbe", u"Frames", WS_VISIBLE | WS_POPUP | WS_CAPTION, 20, 30, 100, 80, nullptr,
                           nullptr, nullptr, nullptr);
  HWND bordered = CreateWindowExW(0, u"FrameProbe", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 30, 20, h, nullptr,
                                  nullptr, nullptr);
  HWND edged = CreateWindowExW(WS_EX_CLIENTEDGE, u"FrameProbe", u"", WS_CHILD | WS_VISIBLE, 50, 10, 30, 20, h, nullptr,
                               nullptr, nullptr);
  ASSERT_TRUE(h && bordered && edged);
  pump();

  // The client rectangles are the windows less their frames.
  RECT client{};
  GetClientRect(h, &client);
  EXPECT_EQ(client.right, 98);
  EXPECT_EQ(client.bottom, 78 - caption);
  GetClientRect(bordered, &client);
  EXPECT_EQ(client.right, 28);
  GetClientRect(edged, &client);
  EXPECT_EQ(client.right, 26);
  POINT origin{0, 0};
  ClientToScreen(h, &origin);
  EXPECT_EQ(origin.x, 21);
  EXPECT_EQ(origin.y, 31 + caption);

  platform::Surface picture(0, 0, platform::PixelFormat::Rgb565);
  ASSERT_TRUE(platform::picture_of(h, picture));
  ASSERT_EQ(picture.width(), 100);
  ASSERT_EQ(picture.height(), 80);
  // The one-pixel border in the frame colour, all round.
  for (POINT p : {POINT{0, 0}, POINT{99, 40}, POINT{50, 79}, POINT{0, 60}, POINT{60, 0}})
    EXPECT_TRUE(near(pixel(picture, p.x, p.y), GetSysColor(COLOR_WINDOWFRAME))) << p.x << "," << p.y;
  // The caption bar of the active window: its colour, with the text in the caption text colour
  // from three pixels in (the test face draws each character as a box).
  EXPECT_TRUE(near(pixel(picture, 1, 1), GetSysColor(COLOR_ACTIVECAPTION)));
  EXPECT_TRUE(near(pixel(picture, 98, caption), GetSysColor(COLOR_ACTIVECAPTION)));
  EXPECT_TRUE(near(pixel(picture, 90, caption / 2), GetSysColor(COLOR_ACTIVECAPTION)));  // past "Frames"
  int text_pixels = 0;
  for (int x = 1; x < 4; ++x)
    for (int y = 1; y <= caption; ++y) text_pixels += near(pixel(picture, x, y), GetSysColor(COLOR_CAPTIONTEXT));
  EXPECT_EQ(text_pixels, 0);
  for (int x = 4; x < 40; ++x)
    for (int y = 1; y <= caption; ++y) text_pixels += near(pixel(picture, x, y), GetSysColor(COLOR_CAPTIONTEXT));
  EXPECT_GT(text_pixels, 20);
  // The client area below it, as the window painted it.
  EXPECT_EQ(pixel(picture, 1, 1 + caption), kRed);
  // The child's border, and its client inside it.
  const int cx = 1, cy = 1 + caption;
  EXPECT_TRUE(near(pixel(picture, cx + 10, cy + 10), GetSysColor(COLOR_WINDOWFRAME)));
  EXPECT_TRUE(near(pixel(picture, cx + 39, cy + 29), GetSysColor(COLOR_WINDOWFRAME)));
  EXPECT_EQ(pixel(picture, cx + 11, cy + 11), kRed);
  EXPECT_EQ(pixel(picture, cx + 9, cy + 9), kRed);  // the parent's client outside the child
  // The sunken edge: shadow, then dark shadow, above and left; light below and right.
  EXPECT_TRUE(near(pixel(picture, cx + 50, cy + 15), GetSysColor(COLOR_BTNSHADOW)));
  EXPECT_TRUE(near(pixel(picture, cx + 51, cy + 15), GetSysColor(COLOR_3DDKSHADOW)));
  EXPECT_TRUE(near(pixel(picture, cx + 79, cy + 15), GetSysColor(COLOR_BTNHIGHLIGHT)));
  EXPECT_TRUE(near(pixel(picture, cx + 78, cy + 15), GetSysColor(COLOR_3DLIGHT)));
  EXPECT_EQ(pixel(picture, cx + 52, cy + 15), kRed);

  // Another window active: the caption in the inactive colours.
  HWND other = CreateWindowExW(0, u"FrameProbe", u"", WS_VISIBLE | WS_POPUP, 150, 200, 20, 20, nullptr, nullptr, nullptr,
                               nullptr);
  ASSERT_TRUE(other);
  pump();
  ASSERT_NE(GetActiveWindow(), h);
  ASSERT_TRUE(platform::picture_of(h, picture));
  EXPECT_TRUE(near(pixel(picture, 1, 1), GetSysColor(COLOR_INACTIVECAPTION)));

  DestroyWindow(other);
  DestroyWindow(h);
  UnregisterClassW(u"FrameProbe", nullptr);
}
