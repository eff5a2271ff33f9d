// Pixels, lines, shapes and fills on a 240 x 320 5-6-5 surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/tests/canvas.h"

namespace platform::test {
namespace {

// Checks GDI drawing pixel by pixel: a test typically makes a Canvas, paints a known background,
// draws through the canvas's DC and reads single pixels or the raw bytes back. Reads through at()
// use the DC too, so a clip region affects them as well as the drawing. Expected colours are
// written the way the surface format returns them, which for 5-6-5 means with the low bits clear.
// Created pens and brushes are selected out, by putting another object in their place, before they
// are deleted, because a selected object refuses deletion.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kWhite565 = RGB(0xF8, 0xFC, 0xF8);  // white as 5-6-5 keeps it
constexpr COLORREF kBlack = RGB(0, 0, 0);
// Red and blue already have their low bits clear, so one constant serves for drawing and
// comparing, while white drawn as kWhite has to be compared with kWhite565.
constexpr COLORREF kRed = RGB(0xF8, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 0xF8);

TEST(GdiPixels, SetPixelAnswersWhatTheFormatKeeps) {
  struct Case {
    PixelFormat format;
    // COLORREF holds blue, green, red from the high byte down. For 0x123456 in 5-6-5, blue 0x12
    // becomes 0x10, green 0x34 keeps its six bits and red 0x56 becomes 0x50, giving 0x103450. With
    // five green bits 0x34 becomes 0x30.
    COLORREF kept;
  } cases[] = {
      {PixelFormat::Rgb565, 0x103450},  // low bits of each channel dropped and read back as zero
      {PixelFormat::Rgb555, 0x103050},
      {PixelFormat::Rgb24, 0x123456},
      {PixelFormat::Rgb32, 0x123456},
      {PixelFormat::Mono1, 0x000000},  // nearest of black and white
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    Canvas canvas(240, 320, c.format);
    // SetPixel returns the colour that was stored, not the one asked for, so it must agree with
    // the read that follows.
    EXPECT_EQ(SetPixel(canvas.dc, 17, 33, 0x123456), c.kept);
    EXPECT_EQ(canvas.at(17, 33), c.kept);
    // The neighbour is still black: a new surface starts zeroed and SetPixel touches one pixel
    // only.
    EXPECT_EQ(canvas.at(18, 33), 0x000000u);
  }
}

TEST(GdiPixels, OutsideTheSurfaceOrClipIsInvalid) {
  Canvas canvas;
  // One step beyond each of the four edges. On a 240 x 320 surface the last valid column is 239
  // and the last row 319.
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {240, 0}, {0, 320}}) {
    EXPECT_EQ(SetPixel(canvas.dc, x, y, kRed), CLR_INVALID);
    EXPECT_EQ(GetPixel(canvas.dc, x, y), CLR_INVALID);
  }
  // The clip covers 10..19 both ways, since right and bottom are exclusive: column 9 and column 20
  // are outside, while 19,19 is the last pixel inside.
  IntersectClipRect(canvas.dc, 10, 10, 20, 20);
  EXPECT_EQ(SetPixel(canvas.dc, 9, 10, kRed), CLR_INVALID);
  EXPECT_EQ(GetPixel(canvas.dc, 20, 10), CLR_INVALID);
  EXPECT_EQ(SetPixel(canvas.dc, 19, 19, kRed), kRed);
  // A null DC gives the same return value as a clipped pixel, so the last error is what tells a
  // bad handle apart.
  EXPECT_EQ(GetPixel(nullptr, 0, 0), CLR_INVALID);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(GdiLines, LineLeavesOutItsEndPoint) {
  Canvas canvas;
  canvas.fill(kWhite);
  HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  SelectObject(canvas.dc, pen);
  MoveToEx(canvas.dc, 10, 3, nullptr);
  ASSERT_TRUE(LineTo(canvas.dc, 2, 3));
  // Drawn from right to left, the line includes its start at x = 10 and stops at x = 3, one short
  // of the end point 2. Which end is left out depends on the direction, not on which is smaller.
  for (int x = 3; x <= 10; ++x) EXPECT_EQ(canvas.at(x, 3), kRed) << x;
  EXPECT_EQ(canvas.at(2, 3), kWhite565);
  EXPECT_EQ(canvas.at(11, 3), kWhite565);
  POINT p;
  // MoveToEx hands back the previous position, which makes it a way to read where LineTo left off.
  MoveToEx(canvas.dc, 0, 0, &p);
  EXPECT_EQ(p.x, 2);  // LineTo moved the current position to its end point
  EXPECT_EQ(p.y, 3);
  // The stock pen replaces the red one first, because DeleteObject fails on a pen that a DC still
  // holds.
  SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
}

// Lists the exact pixels of short lines. From 0,0 to 4,2 the true y at x = 1 is 0.5 and rounds to
// 0; in the other direction the same 0.5 rounds to 1. A line and its reverse therefore differ by
// more than the end point they leave out. A line of no length draws nothing, and a steep line such
// as 0,3 to 2,0 takes one pixel per row.
TEST(GdiLines, PixelsOfLines) {
  struct Case {
    POINT from, to;
    std::vector<std::string> pixels;
  } cases[] = {
      {{5, 5}, {5, 5}, {}},
      {{0, 0}, {4, 0}, {"0,0", "1,0", "2,0", "3,0"}},
      {{1, 4}, {1, 0}, {"1,1", "1,2", "1,3", "1,4"}},
      {{0, 0}, {3, 3}, {"0,0", "1,1", "2,2"}},
      {{0, 0}, {4, 2}, {"0,0", "1,0", "2,1", "3,1"}},  // halves go towards the start
      {{4, 2}, {0, 0}, {"4,2", "3,2", "2,1", "1,1"}},
      {{0, 3}, {2, 0}, {"1,1", "1,2", "0,3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from.x) + "," + std::to_string(c.from.y) + " to " + std::to_string(c.to.x) + "," +
                 std::to_string(c.to.y));
    Canvas canvas(8, 8);
    canvas.fill(kWhite);
    MoveToEx(canvas.dc, c.from.x, c.from.y, nullptr);
    LineTo(canvas.dc, c.to.x, c.to.y);
    auto got = canvas.pixels_of(kBlack);
    auto want = c.pixels;
    // Both lists are sorted, so the test fixes which pixels are drawn but not the order in which
    // they are found.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

// A line far larger than the surface is clipped without walking it, and the pixels it shows
// are the ones a larger surface shows in the same place.
TEST(GdiLines, ClippedLinesMatchUnclippedOnes) {
  // The first line fits wholly inside the larger surface, while the other two run past both. The
  // last one has y = 154 at x = 0, halfway along, and moves by less than 0.01 of a row across the
  // 240 columns, so an error in computing the clipped start would shift the whole visible row.
  const POINT lines[][2] = {{{-100, -50}, {300, 150}}, {{239, -1000}, {-7, 1300}}, {{-5000000, 7}, {5000000, 301}}};
  for (const auto& l : lines) {
    Canvas small;
    // With its origin at 300,300 the big surface shows x from -300 to 499 and y from -300 to 599,
    // so the same coordinates name the same place on both canvases.
    Canvas big(800, 900, PixelFormat::Rgb565, SurfaceDcOptions{POINT{300, 300}});
    small.fill(kWhite);
    big.fill(kWhite);
    for (const Canvas* c : {&small, &big}) {
      MoveToEx(c->dc, l[0].x, l[0].y, nullptr);
      LineTo(c->dc, l[1].x, l[1].y);
    }
    int differences = 0, drawn = 0;
    for (int y = 0; y < 320; ++y)
      for (int x = 0; x < 240; ++x) {
        drawn += small.at(x, y) == kBlack;
        differences += small.at(x, y) != big.at(x, y);
      }
    // Without this check, two canvases that both stayed white would count as a match.
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(differences, 0);
  }
  Canvas canvas;
  MoveToEx(canvas.dc, 0, 0, nullptr);
  // Coordinates this far out are refused with an error, so there is a limit beyond the five
  // million used above.
  EXPECT_FALSE(LineTo(canvas.dc, 1 << 30, 5));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(GdiLines, PolylineLeavesOutTheLastPoint) {
  Canvas canvas(16, 16);
  canvas.fill(kWhite);
  const POINT pts[] = {{1, 1}, {5, 1}, {5, 5}};
  ASSERT_TRUE(Polyline(canvas.dc, pts, 3));
  EXPECT_EQ(canvas.at(1, 1), kBlack);
  EXPECT_EQ(canvas.at(5, 1), kBlack);
  EXPECT_EQ(canvas.at(5, 4), kBlack);
  EXPECT_EQ(canvas.at(5, 5), kWhite565);
  // Two segments of four pixels each: 1..4 in row 1, then rows 1..4 in column 5. The corner 5,1 is
  // left out by the first segment and drawn by the second, so it is counted once.
  EXPECT_EQ(canvas.pixels_of(kBlack).size(), 8u);
  // One point makes no segment, and the call fails instead of drawing nothing and reporting
  // success.
  EXPECT_FALSE(Polyline(canvas.dc, pts, 1));
}

// Drawing in XOR mode twice puts every pixel back: no pixel is drawn twice by one call.
TEST(GdiLines, XorTwiceRestores) {
  Canvas canvas;
  canvas.fill_pattern();
  // The raw bytes are compared rather than the colours, so a change anywhere in the surface memory
  // shows up.
  const auto before = canvas.bytes();
  HPEN thin = CreatePen(PS_SOLID, 1, RGB(0x55, 0xAA, 0x33));
  HPEN wide = CreatePen(PS_SOLID, 5, RGB(0x55, 0xAA, 0x33));
  SetROP2(canvas.dc, R2_XORPEN);
  // The figure ends where it starts. Because the last point is left out, 10,10 is not drawn a
  // second time when the outline closes.
  const POINT pts[] = {{10, 10}, {200, 37}, {120, 300}, {5, 150}, {10, 10}};
  for (HPEN pen : {thin, wide}) {
    SelectObject(canvas.dc, pen);
    // Both passes make the same calls, so each pixel gets the same XORs twice and they cancel,
    // even where the shapes overlap. The wide pen then starts from the restored pattern.
    for (int pass = 0; pass < 2; ++pass) {
      Polyline(canvas.dc, pts, 5);
      MoveToEx(canvas.dc, 3, 300, nullptr);
      LineTo(canvas.dc, 230, 290);
      Rectangle(canvas.dc, 20, 20, 90, 70);
      Ellipse(canvas.dc, 100, 100, 171, 140);
      RoundRect(canvas.dc, 30, 200, 130, 260, 30, 20);
    }
    EXPECT_EQ(canvas.bytes(), before);
  }
  SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
  DeleteObject(thin);
  DeleteObject(wide);
}

// One call draws each pixel of a shape once: XOR onto black leaves exactly the pixels a copy
// would set.
TEST(GdiShapes, OneCallDrawsEachPixelOnce) {
  // The two canvases get the same shapes, one by copying and one by XOR. A pixel drawn twice in
  // XOR mode would go from black to white and back to black, and be missing from that canvas's
  // list. The shapes are placed apart, since an overlap between two calls would cancel in the same
  // way.
  for (int width : {1, 4}) {
    SCOPED_TRACE(width);
    Canvas copy, xored;
    for (const Canvas* c : {&copy, &xored}) {
      c->fill(kBlack);
      SelectObject(c->dc, CreatePen(PS_SOLID, width, kWhite));
      SetROP2(c->dc, c == &copy ? R2_COPYPEN : R2_XORPEN);
      Rectangle(c->dc, 5, 5, 60, 40);
      Ellipse(c->dc, 70, 5, 131, 48);
      RoundRect(c->dc, 5, 60, 100, 120, 24, 16);
      // The polygon is drawn without a fill, so what it checks is that its edges share each vertex
      // without drawing it twice.
      SelectObject(c->dc, GetStockObject(NULL_BRUSH));
      const POINT zigzag[] = {{10, 200}, {60, 150}, {110, 230}, {160, 160}, {200, 300}, {20, 290}};
      if (width == 1) Polygon(c->dc, zigzag, 6);
      // The inner SelectObject runs first and returns the pen created above, which by then is out
      // of the DC and can be deleted.
      DeleteObject(SelectObject(c->dc, GetStockObject(BLACK_PEN)));
      SelectObject(c->dc, GetStockObject(WHITE_BRUSH));
    }
    EXPECT_EQ(xored.pixels_of(kWhite565), copy.pixels_of(kWhite565));
  }
}

TEST(GdiLines, WideAndDashedPens) {
  Canvas canvas(40, 20);
  canvas.fill(kWhite);
  HPEN wide = CreatePen(PS_SOLID, 3, kRed);
  HGDIOBJ old = SelectObject(canvas.dc, wide);
  MoveToEx(canvas.dc, 10, 10, nullptr);
  LineTo(canvas.dc, 20, 10);
  // A one-pixel line here would cover columns 10..19 of row 10. The pen of width 3 adds one pixel
  // on every side, ends included, giving 12 columns by 3 rows.
  EXPECT_EQ(canvas.pixels_of(kRed).size(), 12u * 3u);  // columns 9..20, rows 9..11
  EXPECT_EQ(canvas.at(9, 9), kRed);
  EXPECT_EQ(canvas.at(20, 11), kRed);
  EXPECT_EQ(canvas.at(21, 10), kWhite565);

  canvas.fill(kWhite);
  HPEN dash = CreatePen(PS_DASH, 1, kRed);
  SelectObject(canvas.dc, dash);
  // The background colour fills the gaps of a dashed pen, but only in OPAQUE mode. In TRANSPARENT
  // mode the gaps keep what was there.
  SetBkColor(canvas.dc, kBlue);
  for (int mode : {OPAQUE, TRANSPARENT}) {
    SetBkMode(canvas.dc, mode);
    const int y = mode == OPAQUE ? 2 : 4;
    MoveToEx(canvas.dc, 0, y, nullptr);
    LineTo(canvas.dc, 30, y);
    for (int x = 0; x < 30; ++x) {
      // The dash repeats every 24 pixels, 18 on and 6 off: on this line x = 0..17 is red, 18..23
      // is gap and 24..29 is red again.
      const bool on = x % 24 < 18;
      EXPECT_EQ(canvas.at(x, y), on ? kRed : (mode == OPAQUE ? kBlue : kWhite565)) << x;
    }
  }
  SelectObject(canvas.dc, old);
  DeleteObject(wide);
  DeleteObject(dash);
}

TEST(GdiShapes, RectangleWithPenAndWithNullPen) {
  Canvas canvas(32, 32);
  canvas.fill(kWhite);
  HBRUSH red = CreateSolidBrush(kRed);
  SelectObject(canvas.dc, red);
  Rectangle(canvas.dc, 20, 20, 10, 10);  // corners in any order
  for (int i = 10; i <= 19; ++i) {
    EXPECT_EQ(canvas.at(i, 10), kBlack);
    EXPECT_EQ(canvas.at(i, 19), kBlack);
    EXPECT_EQ(canvas.at(10, i), kBlack);
    EXPECT_EQ(canvas.at(19, i), kBlack);
  }
  EXPECT_EQ(canvas.at(11, 11), kRed);
  EXPECT_EQ(canvas.at(18, 18), kRed);
  EXPECT_EQ(canvas.at(20, 15), kWhite565);
  // The outline takes the outermost ring of 10..19, leaving 11..18 for the brush, which is 8 x 8
  // pixels.
  EXPECT_EQ(canvas.pixels_of(kRed).size(), 64u);

  canvas.fill(kWhite);
  // With the null pen the fill does not grow into the outline's place on the right and bottom, so
  // the box loses its last row and column compared with a drawn rectangle.
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  Rectangle(canvas.dc, 10, 10, 20, 20);
  EXPECT_EQ(canvas.pixels_of(kRed).size(), 81u);  // 10..18 both ways
  EXPECT_EQ(canvas.at(18, 18), kRed);
  EXPECT_EQ(canvas.at(19, 19), kWhite565);

  // FillRect covers left..right-1 and does not use the pen.
  canvas.fill(kWhite);
  RECT r{10, 10, 20, 20};
  FillRect(canvas.dc, &r, red);
  EXPECT_EQ(canvas.pixels_of(kRed).size(), 100u);
  SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(red);
}

TEST(GdiShapes, EllipseStaysInItsBoxAndIsSymmetric) {
  // The boxes cover even and odd sizes, 10 x 10, 57 x 19 and 7 x 24, and one only a single pixel
  // wide, where outline and axis fall together.
  for (RECT box : {RECT{10, 10, 20, 20}, RECT{3, 5, 60, 24}, RECT{0, 0, 1, 9}, RECT{7, 7, 14, 31}}) {
    SCOPED_TRACE(std::to_string(box.right - box.left) + "x" + std::to_string(box.bottom - box.top));
    Canvas canvas(64, 40);
    canvas.fill(kWhite);
    HBRUSH red = CreateSolidBrush(kRed);
    SelectObject(canvas.dc, red);
    Ellipse(canvas.dc, box.left, box.top, box.right, box.bottom);
    bool touches_left = false, touches_top = false, touches_right = false, touches_bottom = false;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 64; ++x) {
        const COLORREF c = canvas.at(x, y);
        if (c == kWhite565) continue;
        EXPECT_TRUE(x >= box.left && x < box.right && y >= box.top && y < box.bottom) << x << "," << y;
        // The mirror of x is left + right - 1 - x, because right is exclusive: in the box 10..20
        // column 10 pairs with 19. Comparing colours means the black outline and the red fill must
        // both be symmetric.
        EXPECT_EQ(canvas.at(box.left + box.right - 1 - x, y), c);
        EXPECT_EQ(canvas.at(x, box.top + box.bottom - 1 - y), c);
        touches_left |= x == box.left, touches_right |= x == box.right - 1;
        touches_top |= y == box.top, touches_bottom |= y == box.bottom - 1;
      }
    // An ellipse drawn too small, or not at all, would pass the checks in the loop, so it must
    // also reach all four sides of its box.
    EXPECT_TRUE(touches_left && touches_top && touches_right && touches_bottom);
    SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
  }
  Canvas canvas(32, 32);
  canvas.fill(kWhite);
  Ellipse(canvas.dc, 10, 10, 20, 20);
  for (int x = 13; x <= 16; ++x) EXPECT_EQ(canvas.at(x, 10), kBlack) << x;  // the top row of a 10 x 10 circle
  EXPECT_EQ(canvas.at(12, 10), kWhite565);
  EXPECT_EQ(canvas.at(15, 15), kWhite565);  // white brush inside
}

TEST(GdiShapes, RoundRectCorners) {
  Canvas canvas(48, 32);
  canvas.fill(kWhite);
  // The last two arguments are the full width and height of the corner ellipse, so each corner
  // curves over 5 pixels and the corner pixels themselves stay white. The box covers 0..39 by
  // 0..19.
  RoundRect(canvas.dc, 0, 0, 40, 20, 10, 10);
  EXPECT_EQ(canvas.at(0, 0), kWhite565);
  EXPECT_EQ(canvas.at(39, 19), kWhite565);
  EXPECT_EQ(canvas.at(20, 0), kBlack);
  EXPECT_EQ(canvas.at(20, 19), kBlack);
  EXPECT_EQ(canvas.at(0, 10), kBlack);
  EXPECT_EQ(canvas.at(39, 10), kBlack);
  EXPECT_EQ(canvas.at(40, 10), kWhite565);
}

TEST(GdiShapes, PolygonFillModes) {
  const POINT star[] = {{120, 10}, {180, 190}, {30, 80}, {210, 80}, {60, 190}};
  struct Case {
    int mode;
    // The outline of the star winds twice round its centre. ALTERNATE fills where the number of
    // crossings is odd and leaves the centre empty; WINDING fills where the count is not zero. The
    // points are wound once and are filled in both modes.
    COLORREF centre;
  } cases[] = {{ALTERNATE, kWhite565}, {WINDING, kRed}};
  for (const Case& c : cases) {
    Canvas canvas;
    canvas.fill(kWhite);
    HBRUSH red = CreateSolidBrush(kRed);
    SelectObject(canvas.dc, red);
    // Without an outline, the colours at the tested points come from the fill alone.
    SelectObject(canvas.dc, GetStockObject(NULL_PEN));
    SetPolyFillMode(canvas.dc, c.mode);
    ASSERT_TRUE(Polygon(canvas.dc, star, 5));
    EXPECT_EQ(canvas.at(120, 110), c.centre);
    EXPECT_EQ(canvas.at(120, 40), kRed);   // the top point
    EXPECT_EQ(canvas.at(50, 84), kRed);    // the left point
    EXPECT_EQ(canvas.at(120, 200), kWhite565);
    SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
  }
  // A square polygon with the null pen fills its left and top edges, not its right and bottom.
  Canvas canvas(32, 32);
  canvas.fill(kWhite);
  HBRUSH red = CreateSolidBrush(kRed);
  SelectObject(canvas.dc, red);
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  const POINT square[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  Polygon(canvas.dc, square, 4);
  // Polygon fills 10..19 both ways here, 100 pixels, where Rectangle with the null pen and the
  // same corners fills only 81.
  EXPECT_EQ(canvas.pixels_of(kRed).size(), 100u);
  EXPECT_EQ(canvas.at(10, 10), kRed);
  EXPECT_EQ(canvas.at(19, 19), kRed);
  SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
  canvas.fill(kWhite);
  Polygon(canvas.dc, square, 4);
  EXPECT_EQ(canvas.at(20, 20), kBlack);  // the outline reaches every vertex
  EXPECT_EQ(canvas.at(15, 15), kRed);
  SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(red);
}

TEST(GdiFills, PatternBrushesRepeatFromTheOrigin) {
  Canvas canvas(32, 32);
  // Each row is a word with two equal bytes, so the result does not depend on byte order. Only the
  // first two bits of a row are used, as the bitmap is 2 pixels wide.
  const WORD bits[] = {0x5555, 0xAAAA};  // 1 x 2 checker rows of 16 pixels, padded to words
  HBITMAP mono = CreateBitmap(2, 2, 1, 1, bits);
  HBRUSH brush = CreatePatternBrush(mono);
  // A monochrome pattern has no colours of its own. It takes them from the DC when it is drawn, so
  // both must be set before FillRect.
  SetTextColor(canvas.dc, kRed);   // 0 bits
  SetBkColor(canvas.dc, kBlue);    // 1 bits
  RECT r{0, 0, 32, 32};
  FillRect(canvas.dc, &r, brush);
  EXPECT_EQ(canvas.at(0, 0), kRed);  // 0x55 = 01..: the first pixel of row 0 is 0
  EXPECT_EQ(canvas.at(1, 0), kBlue);
  EXPECT_EQ(canvas.at(0, 1), kBlue);
  EXPECT_EQ(canvas.at(1, 1), kRed);
  // Column 30 is even and row 31 is odd, so this repeats the pixel at 0,1, which is blue.
  EXPECT_EQ(canvas.at(30, 31), kBlue);
  DeleteObject(brush);
  DeleteObject(mono);  // the brush kept its own copy

  // PatBlt with PATINVERT twice restores; DSTINVERT inverts the pixel bits.
  canvas.fill_pattern();
  const auto before = canvas.bytes();
  HBRUSH b = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  SelectObject(canvas.dc, b);
  // Negative sizes extend left and up from 30,30, covering columns 10..29 and rows 5..29. The next
  // PatBlt names the same area with positive sizes and so undoes this one.
  PatBlt(canvas.dc, 30, 30, -20, -25, PATINVERT);
  EXPECT_NE(canvas.bytes(), before);
  PatBlt(canvas.dc, 10, 5, 20, 25, PATINVERT);
  EXPECT_EQ(canvas.bytes(), before);
  PatBlt(canvas.dc, 0, 0, 1, 1, WHITENESS);
  EXPECT_EQ(canvas.at(0, 0), kWhite565);
  RECT one{0, 0, 1, 1};
  InvertRect(canvas.dc, &one);
  EXPECT_EQ(canvas.at(0, 0), kBlack);
  EXPECT_FALSE(PatBlt(canvas.dc, 0, 0, 4, 4, SRCCOPY));  // needs a source
  SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(b);
}

TEST(GdiFills, FillRectTakesSystemColourBrushes) {
  Canvas canvas(8, 8);
  RECT r{0, 0, 8, 8};
  // A system colour index plus one can stand in for a brush handle. The one is added so that index
  // 0 is not mistaken for a null handle.
  EXPECT_TRUE(FillRect(canvas.dc, &r, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_HIGHLIGHT + 1))));
  EXPECT_EQ(canvas.at(3, 3), GetSysColor(COLOR_HIGHLIGHT));
  // The flag bit only marks the value as an index, and GetSysColor gives the same colour with or
  // without it.
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT | SYS_COLOR_INDEX_FLAG), GetSysColor(COLOR_HIGHLIGHT));
}

TEST(GdiFocus, DrawFocusRectTwiceRestoresEveryPixel) {
  Canvas canvas;
  canvas.fill_pattern();
  const auto before = canvas.bytes();
  // Besides an ordinary frame these are the whole surface, frames one pixel wide or high, one of 2
  // x 2 with no interior, and one that reaches past three edges.
  const RECT rects[] = {{10, 10, 100, 60}, {0, 0, 240, 320}, {5, 5, 6, 40}, {5, 5, 40, 6}, {7, 7, 9, 9}, {-10, 300, 250, 330}};
  for (const RECT& r : rects) {
    ASSERT_TRUE(DrawFocusRect(canvas.dc, &r));
    // The first call must change something, or a function that draws nothing would pass the
    // restore check.
    EXPECT_NE(canvas.bytes(), before);
    DrawFocusRect(canvas.dc, &r);
    EXPECT_EQ(canvas.bytes(), before) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
  canvas.fill(kBlack);
  const RECT r{10, 10, 20, 20};
  DrawFocusRect(canvas.dc, &r);
  // The corner belongs to two sides of the frame. Were it inverted once for each, it would be
  // black again here.
  EXPECT_EQ(canvas.at(10, 10), kWhite565);  // dotted: every other pixel of the frame
  EXPECT_EQ(canvas.at(11, 10), kBlack);
  EXPECT_EQ(canvas.at(15, 15), kBlack);
}

TEST(GdiEdges, RaisedBottomEdge) {
  Canvas canvas(60, 30);
  canvas.fill(kWhite);
  RECT r{0, 0, 50, 20};
  // An edge is two pixels thick and lies inside the rectangle. With bottom = 20 the outer line is
  // row 19 and the inner one row 18, and row 17 is untouched.
  ASSERT_TRUE(DrawEdge(canvas.dc, &r, EDGE_RAISED, BF_BOTTOM));
  for (int x = 0; x < 50; ++x) {
    EXPECT_EQ(canvas.at(x, 19), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(canvas.at(x, 18), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(canvas.at(x, 17), kWhite565);
  }
  EXPECT_EQ(canvas.at(50, 19), kWhite565);

  RECT all{0, 0, 30, 30};
  // BF_MIDDLE fills the inside with the button face colour, and BF_ADJUST shrinks the rectangle by
  // the two-pixel edge on each side, so 0 becomes 2 and 30 becomes 28.
  DrawEdge(canvas.dc, &all, EDGE_SUNKEN, BF_RECT | BF_MIDDLE | BF_ADJUST);
  EXPECT_EQ(all.left, 2);
  EXPECT_EQ(all.bottom, 28);
  EXPECT_EQ(canvas.at(0, 5), GetSysColor(COLOR_BTNSHADOW));
  // The system colour is masked to the bits that 5-6-5 keeps before it is compared with the pixel.
  EXPECT_EQ(canvas.at(29, 5), GetSysColor(COLOR_BTNHIGHLIGHT) & 0xF8FCF8);
  EXPECT_EQ(canvas.at(15, 15), GetSysColor(COLOR_BTNFACE));
}

TEST(GdiClip, RectangularClipRegions) {
  Canvas canvas(64, 64);
  canvas.fill(kWhite);
  // The corners are given in reverse and put in order by the region, which covers 10..39 both
  // ways. Intersecting it with 20,0 to 64,30 leaves columns 20..39 and rows 10..29.
  HRGN rgn = CreateRectRgn(40, 40, 10, 10);
  EXPECT_EQ(SelectClipRgn(canvas.dc, rgn), SIMPLEREGION);
  EXPECT_EQ(IntersectClipRect(canvas.dc, 20, 0, 64, 30), SIMPLEREGION);
  RECT box;
  EXPECT_EQ(GetClipBox(canvas.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 20);
  EXPECT_EQ(box.top, 10);
  EXPECT_EQ(box.right, 40);
  EXPECT_EQ(box.bottom, 30);
  HBRUSH red = CreateSolidBrush(kRed);
  RECT all{0, 0, 64, 64};
  FillRect(canvas.dc, &all, red);
  EXPECT_EQ(canvas.at(19, 10), CLR_INVALID);  // reading is clipped too
  EXPECT_EQ(IntersectClipRect(canvas.dc, 50, 50, 60, 60), NULLREGION);
  // A null region removes the clip, which had just become empty. This has to come before the
  // pixels are counted, because reads outside the clip answer CLR_INVALID.
  EXPECT_EQ(SelectClipRgn(canvas.dc, nullptr), SIMPLEREGION);
  EXPECT_EQ(canvas.pixels_of(kRed).size(), 20u * 20u);
  EXPECT_EQ(canvas.at(20, 10), kRed);
  EXPECT_EQ(canvas.at(19, 10), kWhite565);
  FillRect(canvas.dc, &all, red);
  EXPECT_EQ(canvas.pixels_of(kRed).size(), 64u * 64u);
  DeleteObject(rgn);
  DeleteObject(red);
}

// A DC made for part of a surface (a child window's) draws at its origin and never outside
// its bounds.
TEST(GdiSurfaceDc, OriginAndBounds) {
  auto surface = std::make_shared<Surface>(100, 100, PixelFormat::Rgb565);
  // The bounds are in surface coordinates, while drawing is relative to the origin: 0,0 in this DC
  // is 30,40 on the surface, and the area it may touch is 30 x 20 pixels.
  HDC dc = create_surface_dc(surface, SurfaceDcOptions{POINT{30, 40}, RECT{30, 40, 60, 60}});
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc_surface(dc), surface);
  SetPixel(dc, 0, 0, kRed);
  // On the surface this runs from -70,-60 to 230,240, more than all of it, so only the bounds
  // limit the fill.
  RECT all{-100, -100, 200, 200};
  HBRUSH blue = CreateSolidBrush(kBlue);
  FillRect(dc, &all, blue);
  // A second DC without origin or bounds sees the whole surface, including the parts the first one
  // cannot read.
  HDC view = create_surface_dc(surface);
  int blue_pixels = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) blue_pixels += GetPixel(view, x, y) == kBlue;
  EXPECT_EQ(blue_pixels, 30 * 20);
  EXPECT_EQ(GetPixel(view, 30, 40), kBlue);
  EXPECT_EQ(GetPixel(view, 29, 40), 0u);
  RECT box;
  GetClipBox(dc, &box);
  // The clip box is reported in the DC's own coordinates, so the surface columns 30..60 come back
  // as 0..30.
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 30);
  DeleteObject(blue);
  DeleteDC(view);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(create_surface_dc(nullptr), nullptr);
  // An origin too far out is refused when the DC is made, with an error set.
  EXPECT_EQ(create_surface_dc(surface, SurfaceDcOptions{POINT{1 << 30, 0}}), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace platform::test
