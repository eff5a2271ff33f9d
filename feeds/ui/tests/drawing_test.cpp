// The drawing helpers as the windows use them: memory bitmaps and their masks, pictures decoded
// from files and drawn at their size or stretched, and self-painting labels and rules.
#include <gtest/gtest.h>

#include "feeds/ui/memdc.h"
#include "feeds/ui/pelmo_label.h"
#include "feeds/ui/tests/ui_test_support.h"
#include "feeds/ui/vo_image.h"
#include "platform/gdi/tests/canvas.h"
#include "platform/win/tests/win_test_support.h"

namespace {

using feeds_ui_test::pump;
using feeds_ui_test::window_pixel;
using feeds_ui_test::picture_file;

constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kBlue = RGB(0, 0, 255);

class Drawing : public wintest::WinTest {};

// What a colour reads back as on the screen (5-6-5).
COLORREF screen_colour(COLORREF c) {
  platform::test::Canvas screen(1, 1);
  SetPixel(screen.dc, 0, 0, c);
  return screen.at(0, 0);
}

TEST_F(Drawing, MaskIsWhiteExactlyAtTheTransparentCornersWhichTurnBlack) {
  platform::test::Canvas screen(240, 320, platform::PixelFormat::Rgb32);
  MEMDC image, mask;
  ASSERT_TRUE(image.Create(screen.dc, 6, 4));
  int w = 0, h = 0;
  ASSERT_TRUE(image.GetSize(&w, &h));
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) SetPixel(image.hdc, x, y, (x == 0 || x == 5) && (y == 0 || y == 3) ? kMagenta : kBlue);
  ASSERT_TRUE(MakeMask(&image, &mask, screen.dc, kMagenta));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool corner = (x == 0 || x == 5) && (y == 0 || y == 3);
      EXPECT_EQ(GetPixel(mask.hdc, x, y), corner ? RGB(255, 255, 255) : RGB(0, 0, 0)) << x << "," << y;
      EXPECT_EQ(GetPixel(image.hdc, x, y), corner ? RGB(0, 0, 0) : kBlue) << x << "," << y;
    }
  // The image's colours are put back for the blits that use the mask.
  EXPECT_EQ(GetBkColor(image.hdc), RGB(255, 255, 255));
  EXPECT_EQ(GetTextColor(image.hdc), RGB(0, 0, 0));
  MEMDC empty;
  EXPECT_FALSE(MakeMask(&empty, &mask, screen.dc, kMagenta));
  image.Destroy();
  mask.Destroy();
  EXPECT_EQ(image.hdc, nullptr);
  EXPECT_EQ(image.bitmap, nullptr);
}

TEST_F(Drawing, PictureDrawsAtItsSizeOrStretchedToBothGivenSizes) {
  device_.write_file("pics/p.bmp", picture_file(4, 3, kBlue, kMagenta));
  platform::test::Canvas screen(240, 320, platform::PixelFormat::Rgb32);
  const COLORREF magenta = screen_colour(kMagenta), blue = screen_colour(kBlue);
  const COLORREF white = RGB(255, 255, 255);  // the canvas itself is 32-bit
  CVOImage picture;
  ASSERT_TRUE(picture.Load(screen.dc, u"\\pics\\p.bmp"));
  EXPECT_EQ(picture.GetWidth(), 4);
  EXPECT_EQ(picture.GetHeight(), 3);
  struct Case {
    int w, h;        // as given to Draw
    int out_w, out_h;  // what lands on the screen
  } cases[] = {{-1, -1, 4, 3}, {8, 6, 8, 6}, {8, -1, 8, 0}, {12, 9, 12, 9}};
  for (const auto& c : cases) {
    screen.fill(RGB(255, 255, 255));
    ASSERT_TRUE(picture.Draw(screen.dc, 10, 20, c.w, c.h));
    if (c.out_h == 0) continue;  // a height of -1 stretches to nothing
    EXPECT_EQ(screen.at(10, 20), magenta) << c.w;
    EXPECT_EQ(screen.at(10 + c.out_w - 1, 20 + c.out_h - 1), magenta) << c.w;
    EXPECT_EQ(screen.at(10 + c.out_w / 2, 20 + c.out_h / 2), blue) << c.w;
    EXPECT_EQ(screen.at(10 + c.out_w, 20), white) << c.w;
    EXPECT_EQ(screen.at(10, 20 + c.out_h), white) << c.w;
  }
  // A copy outlives the picture.
  HBITMAP copy = picture.CopyBitmap();
  ASSERT_NE(copy, nullptr);
  platform::test::MemoryBitmap held(copy);
  EXPECT_EQ(GetPixel(held.dc, 0, 0), screen_colour(kMagenta));  // decoded for the screen's depth
  EXPECT_EQ(GetPixel(held.dc, 1, 1), screen_colour(kBlue));
}

TEST_F(Drawing, SecondLoadFreesTheFirstBitmapAndFailuresLeaveNone) {
  device_.write_file("pics/a.bmp", picture_file(4, 3, kBlue, kMagenta));
  device_.write_file("pics/b.bmp", picture_file(7, 5, kBlue, kMagenta));
  device_.write_file("pics/cut.bmp", "BM\x10\x00\x00\x00");
  device_.write_file("pics/text.png", "not a picture at all");
  platform::test::Canvas screen(240, 320, platform::PixelFormat::Rgb32);
  CVOImage picture;
  ASSERT_TRUE(picture.Load(screen.dc, u"\\pics\\a.bmp"));
  HBITMAP first = picture.Bitmap();
  BITMAP info{};
  ASSERT_EQ(GetObjectW(first, sizeof(info), &info), static_cast<int>(sizeof(info)));
  ASSERT_TRUE(picture.Load(screen.dc, u"\\pics\\b.bmp"));
  EXPECT_EQ(picture.GetWidth(), 7);
  EXPECT_EQ(GetObjectW(first, sizeof(info), &info), 0);  // the first bitmap is gone
  for (const char16_t* path : {u"\\pics\\missing.bmp", u"\\pics\\cut.bmp", u"\\pics\\text.png"}) {
    EXPECT_FALSE(picture.Load(screen.dc, path));
    EXPECT_EQ(picture.Bitmap(), nullptr);
    EXPECT_EQ(picture.GetWidth(), 0);
    EXPECT_EQ(picture.GetHeight(), 0);
    EXPECT_TRUE(picture.Draw(screen.dc, 0, 0));  // draws nothing
  }
}

TEST_F(Drawing, LabelRuleSpansTheDialogWithEqualMarginsAndTextFollowsTheAlignment) {
  HWND dialog = wintest::make_window(WS_VISIBLE | WS_POPUP, nullptr, 0, RECT{0, 0, 240, 200});
  ASSERT_NE(dialog, nullptr);
  RECT client{};
  GetClientRect(dialog, &client);
  ASSERT_EQ(client.right, 240);
  HWND rule = CreateWindowExW(0, u"STATIC", u"x", WS_CHILD | WS_VISIBLE, 8, 30, 50, 10, dialog, nullptr, nullptr, nullptr);
  CPelmoLabel line;
  ASSERT_TRUE(line.SubclassWindow(rule));
  line.SetLine(0xA0A0A0, 1, 0);
  RECT r{};
  GetWindowRect(rule, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 8);
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.right - r.left, 224);
  EXPECT_EQ(r.bottom - r.top, 1);
  EXPECT_EQ(line.GetWindowTextLength(), 0);
  UpdateWindow(rule);
  pump();
  EXPECT_EQ(window_pixel(rule, 0, 0), RGB(0xA0, 0xA0, 0xA0));
  EXPECT_EQ(window_pixel(rule, 223, 0), RGB(0xA0, 0xA0, 0xA0));

  // A vertical rule: height 0 keeps as far from the bottom as from the top.
  HWND bar = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 4, 20, 3, 3, dialog, nullptr, nullptr, nullptr);
  CPelmoLabel vertical;
  ASSERT_TRUE(vertical.SubclassWindow(bar));
  vertical.SetLine(RGB(0, 0, 0), 0, 2);
  GetWindowRect(bar, &r);
  EXPECT_EQ(r.right - r.left, 2);
  EXPECT_EQ(r.bottom - r.top, client.bottom - 40);

  // Text follows the static's alignment: ink on the left half only for a left static, on the
  // right half only for a right-aligned one.
  auto ink = [&](HWND label, int from, int to) {
    int n = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = from; x < to; ++x) {
        const COLORREF c = window_pixel(label, x, y);  // smoothed text: reddish pixels
        n += GetRValue(c) > 120 && GetGValue(c) < 100;
      }
    return n;
  };
  HWND left = CreateWindowExW(0, u"STATIC", u"Fenmoor", WS_CHILD | WS_VISIBLE, 10, 60, 200, 20, dialog, nullptr, nullptr, nullptr);
  HWND right = CreateWindowExW(0, u"STATIC", u"Fenmoor", WS_CHILD | WS_VISIBLE | SS_RIGHT, 10, 90, 200, 20, dialog,
                               nullptr, nullptr, nullptr);
  CPelmoLabel left_label, right_label;
  ASSERT_TRUE(left_label.SubclassWindow(left));
  ASSERT_TRUE(right_label.SubclassWindow(right));
  left_label.m_crText = right_label.m_crText = RGB(200, 0, 0);
  UpdateWindow(left);
  UpdateWindow(right);
  pump();
  EXPECT_GT(ink(left, 0, 100), 10);
  EXPECT_EQ(ink(left, 100, 200), 0);
  EXPECT_EQ(ink(right, 0, 100), 0);
  EXPECT_GT(ink(right, 100, 200), 10);
  DestroyWindow(dialog);
}

}  // namespace
