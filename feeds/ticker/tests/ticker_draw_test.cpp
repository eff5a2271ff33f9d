// The ticker's drawing in the test face (each narrow character a box one column narrower than
// its 6-pixel advance at height 12): where the title breaks, the date and the ellipsis line,
// pictures fitted to their room, and the scrolling article with its transparent background and
// its end.
#include <gtest/gtest.h>

#include <filesystem>

#include "feeds/ticker/tests/ticker_support.h"
#include "feeds/ticker/ticker_surfaces.h"
#include "platform/api/gdi.h"
#include "platform/gdi/png.h"
#include "platform/testing/temp_device.h"

namespace {

using namespace ticker_test;

constexpr COLORREF kPaper = RGB(0, 248, 0);  // exact in the screen's 5-6-5 format
constexpr COLORREF kRed = RGB(248, 0, 0);
constexpr COLORREF kInk = RGB(0, 0, 0);

RSS_TICKER_SETTINGS Settings(std::uint16_t mode, std::int32_t flags = 0, std::uint16_t imageWidth = 0,
                             std::uint16_t imageHeight = 0) {
  return RSS_TICKER_SETTINGS{3600, 0, flags, mode, imageWidth, imageHeight, 100};
}

// A screen-format canvas with the test face selected, green paper and black ink.
struct Canvas {
  Canvas(int w, int h) : width(w), height(h) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
    LOGFONTW face{};
    face.lfHeight = 12;
    std::u16string(u"TestFixed").copy(face.lfFaceName, 9);
    font = CreateFontIndirectW(&face);
    oldFont = SelectObject(dc, font);
    Clear();
    SetTextColor(dc, kInk);
    SetBkMode(dc, TRANSPARENT);
  }
  ~Canvas() {
    SelectObject(dc, oldFont);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    DeleteObject(font);
  }
  void Clear() {
    HBRUSH paper = CreateSolidBrush(kPaper);
    RECT all{0, 0, width, height};
    FillRect(dc, &all, paper);
    DeleteObject(paper);
  }
  bool Ink(int x, int y) const { return GetPixel(dc, x, y) == kInk; }
  // Runs of ink along row y: each glyph of the test face is one.
  int Runs(int y, int from = 0, int to = -1) const {
    int runs = 0;
    bool in = false;
    for (int x = from; x < (to < 0 ? width : to); ++x) {
      const bool ink = Ink(x, y);
      if (ink && !in) ++runs;
      in = ink;
    }
    return runs;
  }
  int RightmostInk(int y) const {
    for (int x = width - 1; x >= 0; --x)
      if (Ink(x, y)) return x;
    return -1;
  }
  bool AnyInk(int top, int bottom) const {
    for (int y = top; y < bottom; ++y)
      if (Runs(y)) return true;
    return false;
  }
  int width, height;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old, oldFont;
  HFONT font;
};

// An engine with the reader's settings and its fonts made from the canvas's test face.
struct Drawing {
  Drawing(RSS_TICKER_SETTINGS settings, Canvas& canvas) : reader(settings) {
    EXPECT_TRUE(ticker.OpenShareBlock());
    EXPECT_TRUE(ticker.CreateFonts(canvas.dc));
  }
  void Show(const std::u16string& title, const std::u16string& picture = {}, const std::u16string& description = {}) {
    TickerItem item;
    item.articleId = (1 << 16) | 1;
    item.channelTitle = u"Alpha news";
    item.title = title;
    item.description = description;
    item.picture = picture;
    item.date = u"10-12 09:55";
    ticker.ShowItem(item);
  }
  FakeReader reader;
  TestTicker ticker;
};

// The off-screen surfaces: a copy of part of a device context (plain or stretched), a size
// asked again keeps the content, and a surface without a mask draws as a plain copy.
TEST(TickerDrawing, SurfacesCopyKeepAndDraw) {
  platform::test::TempDevice dev;
  Canvas canvas(40, 20);
  RECT red{10, 0, 20, 10};
  HBRUSH brush = CreateSolidBrush(kRed);
  FillRect(canvas.dc, &red, brush);
  DeleteObject(brush);
  CMemDC copy;
  EXPECT_FALSE(copy.Draw(canvas.dc, 0, 0));  // empty
  ASSERT_TRUE(copy.CreateFromDC(canvas.dc, 10, 10, 10, 0));
  EXPECT_EQ(GetPixel(copy.GetDC(), 0, 0), kRed);
  EXPECT_EQ(GetPixel(copy.GetDC(), 9, 9), kRed);
  ASSERT_TRUE(copy.Create(canvas.dc, 10, 10));  // the same size: the content stays
  EXPECT_EQ(GetPixel(copy.GetDC(), 5, 5), kRed);
  CMemDC stretched;
  ASSERT_TRUE(stretched.CreateFromDC(canvas.dc, 20, 5, 10, 0, 10, 10));
  EXPECT_EQ(GetPixel(stretched.GetDC(), 19, 4), kRed);
  EXPECT_EQ(stretched.GetWidth(), 20);
  EXPECT_TRUE(copy.Draw(canvas.dc, 30, 10, 0, 0, -1, -1));
  EXPECT_EQ(GetPixel(canvas.dc, 39, 19), kRed);
  EXPECT_EQ(GetPixel(canvas.dc, 29, 19), kPaper);
  CTransparentBitmap plain;
  EXPECT_FALSE(plain.CreateMask(canvas.dc, kRed));  // no image yet
  ASSERT_TRUE(plain.CreateFromDC(canvas.dc, 10, 10, 0, 0));
  EXPECT_TRUE(plain.Draw(canvas.dc, 10, 0));  // no mask: a plain copy of the paper
  EXPECT_EQ(GetPixel(canvas.dc, 15, 5), kPaper);
  ASSERT_TRUE(plain.CreateMask(nullptr, kPaper));  // the paper is the key: drawn, it leaves the target
  canvas.Clear();
  FillRect(canvas.dc, &red, brush = CreateSolidBrush(kRed));
  DeleteObject(brush);
  EXPECT_TRUE(plain.Draw(canvas.dc, 10, 0));
  EXPECT_EQ(GetPixel(canvas.dc, 15, 5), kRed);
  plain.Release();
  EXPECT_TRUE(plain.IsEmpty());
  EXPECT_TRUE(plain.Mask().IsEmpty());
}

TEST(TickerDrawing, TextBlockLines) {
  platform::test::TempDevice dev;
  struct Case {
    const char* what;
    std::u16string title;
    std::int32_t flags;
    int width, height;
    int line1, line2, line3;  // glyphs on the rows at 6, 18 and 30 (lines of 12 pixels)
  } cases[] = {
      // Ten characters fit; the break goes back over the letters to just after the colon.
      {"colon", u"Ab:cdefghijkl", 0, 60, 60, 3, 10, 0},
      // One word longer than the line: cut at the ten that fit.
      {"long word", u"abcdefghijklmnop", 0, 60, 60, 10, 6, 0},
      // A blank at the break goes with the first line.
      {"blank", u"abcd efghijkl", 0, 60, 60, 4, 8, 0},
      // An ampersand is text, not a mnemonic mark.
      {"ampersand", u"Q&A", 0, 60, 60, 3, 0, 0},
      // Lower than two lines: no wrapping, one line ended by an ellipsis (seven letters, three dots).
      {"low", u"abcdefghijklmnop", 0, 60, 20, 7, 0, 0},
  };
  for (const auto& c : cases) {
    Canvas canvas(c.width, 60);
    Drawing d(Settings(1, c.flags), canvas);
    d.Show(c.title);
    d.ticker.DrawTextBlock(canvas.dc, 0, 0, c.width, c.height);
    EXPECT_EQ(canvas.Runs(6), c.line1) << c.what;
    EXPECT_EQ(canvas.Runs(18), c.line2) << c.what;
    EXPECT_EQ(canvas.Runs(30), c.line3) << c.what;
    if (std::string(c.what) == "low") {
      EXPECT_FALSE(canvas.AnyInk(12, 60));
      EXPECT_FALSE(canvas.Ink(7 * 6 + 3, 6));  // the dots sit low in their cells
      EXPECT_TRUE(canvas.Ink(7 * 6, 9));
    }
  }
}

TEST(TickerDrawing, TitleOnOneLineThenTheDateAtTheRightAndTheChannelTitleAbove) {
  platform::test::TempDevice dev;
  {
    Canvas canvas(160, 60);
    Drawing d(Settings(1, 1), canvas);
    d.Show(u"Short");
    d.ticker.DrawTextBlock(canvas.dc, 26, 1, 160, 60);
    EXPECT_EQ(canvas.Runs(7), 5);  // drawn once
    // The date font is 14 high: its row lies 3 pixels below the line after the title (+2).
    const int dateRow = 1 + 12 + 2 + 3 + 7;
    EXPECT_EQ(canvas.Runs(dateRow, 0, 70), 0);
    EXPECT_GT(canvas.Runs(dateRow), 5);
    EXPECT_GE(canvas.RightmostInk(dateRow), 160 - 4);
    EXPECT_LT(canvas.RightmostInk(dateRow), 160 - 1);
  }
  {
    Canvas canvas(160, 60);
    Drawing d(Settings(1, 2), canvas);
    d.Show(u"Short");
    d.ticker.DrawTextBlock(canvas.dc, 0, 0, 160, 60);
    EXPECT_EQ(canvas.Runs(6), 9);  // "Alpha news" in the title font: nine glyphs and a blank
    EXPECT_EQ(canvas.Runs(18), 5);
  }
}

std::u16string Picture(platform::test::TempDevice& dev, const char* name, int width, int height) {
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH red = CreateSolidBrush(kRed);
  RECT all{0, 0, width, height};
  FillRect(dc, &all, red);
  DeleteObject(red);
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  EXPECT_TRUE(platform::write_png(bitmap, dev.fs() / name));
  DeleteObject(bitmap);
  return u"\\" + std::u16string(name, name + std::strlen(name));
}

int RedWidth(const Canvas& canvas, int y) {
  int n = 0;
  for (int x = 0; x < canvas.width; ++x) n += GetPixel(canvas.dc, x, y) == kRed;
  return n;
}
int RedHeight(const Canvas& canvas, int x) {
  int n = 0;
  for (int y = 0; y < canvas.height; ++y) n += GetPixel(canvas.dc, x, y) == kRed;
  return n;
}

TEST(TickerDrawing, PicturesKeepTheirProportionsAndAreNeverEnlarged) {
  platform::test::TempDevice dev;
  const std::u16string wide = Picture(dev, "wide.png", 200, 100);
  const std::u16string small = Picture(dev, "small.png", 30, 20);
  struct Case {
    std::u16string path;
    int drawnWidth, drawnHeight;
  } cases[] = {{wide, 40, 20}, {small, 30, 20}, {u"\\missing.png", 0, 0}};
  for (const auto& c : cases) {
    // Mode 3: the picture at the left, 40 x 40 at most, centred in the row's height.
    Canvas canvas(120, 40);
    Drawing d(Settings(3, 0, 40, 40), canvas);
    d.Show(u"Pictured", c.path);
    EXPECT_EQ(d.ticker.DrawPicture(canvas.dc, 0, 0, 120, 40), c.drawnWidth);
    EXPECT_EQ(RedWidth(canvas, 20), c.drawnWidth);
    EXPECT_EQ(RedHeight(canvas, 5), c.drawnWidth ? c.drawnHeight : 0);
    if (c.drawnWidth) {
      EXPECT_EQ(GetPixel(canvas.dc, 1, (40 - c.drawnHeight) / 2), kRed);
      EXPECT_EQ(GetPixel(canvas.dc, 0, 20), kPaper);
    }
    // Loaded once per item: the file may go, the picture stays.
    canvas.Clear();
    EXPECT_EQ(d.ticker.DrawPicture(canvas.dc, 0, 0, 120, 40), c.drawnWidth);
    // Mode 4 fits it into the whole row, centred.
    canvas.Clear();
    d.ticker.DrawPictureCentred(canvas.dc, 0, 0, 120, 40);
    if (c.drawnWidth == 40) {
      EXPECT_EQ(RedWidth(canvas, 20), 80);  // 200 x 100 into 120 x 40: 80 x 40
      EXPECT_EQ(GetPixel(canvas.dc, 20, 0), kRed);
      EXPECT_EQ(GetPixel(canvas.dc, 19, 0), kPaper);
    } else if (c.drawnWidth == 30) {
      EXPECT_EQ(GetPixel(canvas.dc, 45, 10), kRed);
      EXPECT_EQ(GetPixel(canvas.dc, 44, 10), kPaper);
    }
  }
}

TEST(TickerDrawing, ScrollingEntersFromTheBottomAndEndsWithARequestToTheWorker) {
  platform::test::TempDevice dev;
  Canvas canvas(100, 40);
  Drawing d(Settings(2), canvas);
  d.Show(u"Ab", {}, u"cd");
  ASSERT_TRUE(d.ticker.DrawScrolling(canvas.dc, 0, 0, 100, 40));
  EXPECT_FALSE(canvas.AnyInk(0, 40));  // position 0: nothing has entered yet
  const int end = d.ticker.GetScrollEnd();
  // The title's line (the surface's own font), 5 pixels, the description's line (12).
  EXPECT_GT(end, 40 + 5 + 12 + 8);
  d.ticker.AdvanceScroll(10);
  canvas.Clear();
  ASSERT_TRUE(d.ticker.DrawScrolling(canvas.dc, 0, 0, 100, 40));
  EXPECT_FALSE(canvas.AnyInk(0, 30));
  EXPECT_TRUE(canvas.AnyInk(30, 40));  // the title's top rows at the bottom
  // Around and between the glyphs the canvas shows through, with no fringe of the key colour.
  int paper = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) {
      const COLORREF pixel = GetPixel(canvas.dc, x, y);
      ASSERT_TRUE(pixel == kPaper || pixel == kInk) << x << "," << y << " " << std::hex << pixel;
      paper += pixel == kPaper;
    }
  EXPECT_LT(paper, 100 * 40);
  // At the end the last frame is drawn; one more step asks the worker and draws nothing.
  d.ticker.AdvanceScroll(end - 10 - 20);
  canvas.Clear();
  ASSERT_TRUE(d.ticker.DrawScrolling(canvas.dc, 0, 0, 100, 40));
  EXPECT_TRUE(canvas.AnyInk(0, 20));  // the description leaves at the top
  EXPECT_FALSE(canvas.AnyInk(20, 40));
  d.ticker.AdvanceScroll(20);
  canvas.Clear();
  EXPECT_TRUE(d.ticker.DrawScrolling(canvas.dc, 0, 0, 100, 40));
  EXPECT_FALSE(canvas.AnyInk(0, 40));
  d.ticker.AdvanceScroll(1);
  EXPECT_FALSE(d.ticker.DrawScrolling(canvas.dc, 0, 0, 100, 40));
}

TEST(TickerDrawing, ALongArticleScrollsToItsLastDrawnLine) {
  platform::test::TempDevice dev;
  Canvas canvas(30, 40);
  Drawing d(Settings(2), canvas);
  std::u16string words;
  for (int i = 0; i < 340; ++i) words += u"ab ";  // one word a line: about 4000 pixels
  d.Show(u"Ab", {}, words);
  ASSERT_TRUE(d.ticker.DrawScrolling(canvas.dc, 0, 0, 30, 40));
  EXPECT_EQ(d.ticker.GetScrollEnd(), 40 + 2048);
  d.ticker.AdvanceScroll(40 + 2048 - 20);
  canvas.Clear();
  ASSERT_TRUE(d.ticker.DrawScrolling(canvas.dc, 0, 0, 30, 40));
  EXPECT_TRUE(canvas.AnyInk(0, 20));  // the surface's last rows hold text
  EXPECT_FALSE(canvas.AnyInk(20, 40));
}

// The worker takes the painter's request at the scroll end: the reader is asked for the next one.
TEST(TickerDrawing, PainterPastTheEndHasTheWorkerRequest) {
  platform::test::TempDevice dev;
  ClockAt clock(1'000'000);
  SetTickerValue(u"tickcount", 0);
  FakeReader reader(Settings(2, 0, 0, 0));
  reader.script = [](LONG last) {
    Answer a;
    a.id = last == 0 ? ((1 << 16) | 1) : ((1 << 16) | 2);
    a.title = last == 0 ? u"First" : u"Second";
    return a;
  };
  TestTicker ticker;
  // The device comes with the reader's block name; these tests' reader makes the ticker's default one.
  SetTickerValue(u"handle", kTickerDefaultShareBlock);
  ticker.ReadSettings(kSubkey);
  const int base = Sleepers();
  ASSERT_TRUE(ticker.Start());
  ASSERT_TRUE(SleepersAtLeast(base + 1));
  clock.clock().advance(2000);
  ASSERT_TRUE(ticker.WaitFor([&] { return !ticker.shown.empty() && ticker.shown.back() == u"First"; }));
  Canvas canvas(100, 40);
  ASSERT_TRUE(ticker.DrawScrolling(canvas.dc, 0, 0, 100, 40));
  ticker.AdvanceScroll(ticker.GetScrollEnd() + 1);
  EXPECT_FALSE(ticker.DrawScrolling(canvas.dc, 0, 0, 100, 40));
  // A second draw asks nothing more; it may already draw the next item when the worker was quick.
  (void)ticker.DrawScrolling(canvas.dc, 0, 0, 100, 40);
  ASSERT_TRUE(ticker.WaitFor([&] { return ticker.shown.back() == u"Second"; }));
  EXPECT_EQ(reader.Requests().size(), 2u);
  EXPECT_EQ(ticker.GetScrollPosition(), 0);
}

}  // namespace
