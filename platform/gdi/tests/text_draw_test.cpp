// ExtTextOut and TextOut with the test face: where glyphs land, the opaque and clipped
// rectangles, background modes, colours, spacing arrays, clipping and origins; extents and fit
// counts of the test face; argument checks.
#include <gtest/gtest.h>

#include "platform/gdi/tests/text_support.h"
#include "platform/testing/temp_device.h"

namespace platform::test {
namespace {

// Draws and measures text in a test face of simple boxes, so that single pixels show where each
// glyph, gap and clip edge lies. A cell is 10 rows high with the baseline 8 rows down; narrow
// characters advance 5 pixels and wide ones 10. A box starts one row below the cell's top and
// leaves the cell's last column free, and the checks probe just inside and just outside those
// edges.
constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kBlue = RGB(0, 0, 255);

TEST(TextOut, DrawsTheTestFaceAtTheCellsTopLeft) {
  TempDevice device;
  TestFaceCanvas canvas(60, 30);
  ASSERT_TRUE(TextOutW(canvas.dc, 3, 4, u"a b中.", 6));
  // One mark for each 5-pixel column, so the wide character reads as two.
  EXPECT_EQ(canvas.lines(3, 4), std::vector<std::string>{"# ###."});
  // The box: columns 3..6, rows 5..11 (cell top + 1 to the baseline); nothing else around it.
  EXPECT_TRUE(canvas.ink(3, 5));
  EXPECT_TRUE(canvas.ink(6, 11));
  EXPECT_FALSE(canvas.ink(7, 5));
  EXPECT_FALSE(canvas.ink(3, 4));
  EXPECT_FALSE(canvas.ink(3, 12));
  EXPECT_FALSE(canvas.ink(2, 5));
  // The wide character spans 9 columns from x 18; the dot is 2 x 2 on the baseline at x 28.
  EXPECT_TRUE(canvas.ink(26, 5));
  EXPECT_FALSE(canvas.ink(27, 5));
  EXPECT_TRUE(canvas.ink(29, 11));
  EXPECT_FALSE(canvas.ink(30, 11));
  // The dot covers rows 10 and 11, so the row above it stays empty.
  EXPECT_FALSE(canvas.ink(28, 9));
}

TEST(TextOut, ExtTextOutFillsAndClipsToItsRectangle) {
  TempDevice device;
  struct Case {
    UINT options;
    int bk_mode;
    COLORREF fill_inside, cell_gap, after_clip;  // (1, 1) in the rectangle, (4, 21) a gap of the cell, (16, 21) a box
  } cases[] = {
      {0, TRANSPARENT, kWhite, kWhite, kBlack},
      {ETO_OPAQUE, TRANSPARENT, kBlue, kBlue, kBlack},
      {ETO_CLIPPED, TRANSPARENT, kWhite, kWhite, kWhite},
      {ETO_OPAQUE | ETO_CLIPPED, TRANSPARENT, kBlue, kBlue, kWhite},
      {0, OPAQUE, kWhite, kBlue, kBlack},
      {ETO_CLIPPED, OPAQUE, kWhite, kBlue, kWhite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "options " << c.options << ", mode " << c.bk_mode);
    TestFaceCanvas canvas(60, 40);
    SetBkMode(canvas.dc, c.bk_mode);
    SetBkColor(canvas.dc, kBlue);
    // The boxes start at x 0, 5, 10 and 15, and the right edge 15 is exclusive, so clipping
    // removes exactly the fourth box, which holds (16, 21). Without either option the rectangle
    // has no effect, even in OPAQUE mode, where only the text cells are filled.
    const RECT r{0, 0, 15, 30};
    ASSERT_TRUE(ExtTextOutW(canvas.dc, 0, 20, c.options, &r, u"abcd", 4, nullptr));
    EXPECT_EQ(canvas.at(1, 1), c.fill_inside);
    EXPECT_EQ(canvas.at(4, 21), c.cell_gap);
    EXPECT_EQ(canvas.at(16, 21), c.after_clip);
    // The first box lies inside the rectangle and is drawn over the fill in every case.
    EXPECT_EQ(canvas.at(1, 21), kBlack);
    EXPECT_EQ(canvas.at(30, 35), kWhite);  // neither text nor rectangle
  }
}

TEST(TextOut, AnOpaqueRectangleAloneNeedsNoText) {
  TempDevice device;
  TestFaceCanvas canvas(20, 20);
  SetBkColor(canvas.dc, RGB(10, 20, 30));
  const RECT r{2, 3, 12, 8};
  // A null string is accepted here because the count is 0; with a count of 3 the same call is
  // refused, as RefuseBadArguments checks.
  ASSERT_TRUE(ExtTextOutW(canvas.dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr));
  EXPECT_EQ(canvas.at(2, 3), RGB(10, 20, 30));
  // The last pixel inside: right 12 and bottom 8 are exclusive.
  EXPECT_EQ(canvas.at(11, 7), RGB(10, 20, 30));
  EXPECT_EQ(canvas.at(12, 7), kWhite);
  EXPECT_EQ(canvas.at(11, 8), kWhite);
  // The fill uses the background colour but must leave it set as it was.
  EXPECT_EQ(GetBkColor(canvas.dc), RGB(10, 20, 30));
}

TEST(TextOut, SpacingArrayPlacesEachCharacter) {
  TempDevice device;
  TestFaceCanvas canvas(60, 20);
  // Each entry is the distance to the next character and replaces the face's own advance: a at 0,
  // b at 10, c at 12. The boxes of b and c overlap, c ends at column 15, and the last entry moves
  // no character.
  const int dx[] = {10, 2, 5};
  ASSERT_TRUE(ExtTextOutW(canvas.dc, 0, 0, 0, nullptr, u"abc", 3, dx));
  EXPECT_TRUE(canvas.ink(0, 1));
  EXPECT_FALSE(canvas.ink(5, 1));
  EXPECT_TRUE(canvas.ink(10, 1));
  EXPECT_TRUE(canvas.ink(12, 1));
  EXPECT_TRUE(canvas.ink(15, 1));
  EXPECT_FALSE(canvas.ink(16, 1));
}

TEST(TextOut, UsesTheTextColourAndIgnoresTheMixMode) {
  TempDevice device;
  TestFaceCanvas canvas(20, 20);
  SetTextColor(canvas.dc, RGB(200, 10, 30));
  SetROP2(canvas.dc, R2_XORPEN);
  TextOutW(canvas.dc, 0, 0, u"a", 1);
  EXPECT_EQ(canvas.at(0, 1), RGB(200, 10, 30));
  // If the XOR mode applied to text, the second drawing would cancel the first and bring the white
  // background back.
  TextOutW(canvas.dc, 0, 0, u"a", 1);
  EXPECT_EQ(canvas.at(0, 1), RGB(200, 10, 30));
}

TEST(TextOut, HonoursClipRegionsAndOrigins) {
  TempDevice device;
  TestFaceCanvas canvas(40, 40);
  // The region ends at column 5, exactly where the second character begins, so the first box stays
  // whole and the second loses its first column.
  HRGN region = CreateRectRgn(0, 0, 5, 40);
  SelectClipRgn(canvas.dc, region);
  TextOutW(canvas.dc, 0, 0, u"ab", 2);
  EXPECT_TRUE(canvas.ink(3, 1));
  EXPECT_FALSE(canvas.ink(5, 1));
  SelectClipRgn(canvas.dc, nullptr);
  DeleteObject(region);

  SurfaceDcOptions options;
  // Logical (0, 0) of the second DC falls on (10, 20) of the same surface, so the box begins at
  // row 21.
  options.origin = POINT{10, 20};
  HDC shifted = create_surface_dc(canvas.surface, options);
  {
    // The inner block ends the font object's life while the DC it refers to still exists.
    SelectedFont font(shifted, logfont(text::kTestFace, TestFaceCanvas::kCell));
    SetBkMode(shifted, TRANSPARENT);
    TextOutW(shifted, 0, 0, u"a", 1);
  }
  EXPECT_TRUE(canvas.ink(10, 21));
  EXPECT_FALSE(canvas.ink(9, 21));
  DeleteDC(shifted);
}

TEST(TextOut, UnderlinedAndStruckOutFontsDrawTheirLines) {
  TempDevice device;
  TestFaceCanvas canvas(40, 20);
  LOGFONTW f = logfont(text::kTestFace, 10);
  f.lfUnderline = 1;
  f.lfStrikeOut = 1;
  SelectedFont font(canvas.dc, f);
  TextOutW(canvas.dc, 0, 0, u"a b", 3);
  // Three cells of 5 pixels make 15 columns, and the line runs through all of them without a
  // break.
  for (int x = 0; x < 15; ++x) EXPECT_TRUE(canvas.ink(x, 9)) << x;  // under the baseline, blanks too
  EXPECT_FALSE(canvas.ink(15, 9));
  EXPECT_TRUE(canvas.ink(7, 6));  // struck through the blank
  // The blank has no box of its own, so the ink found at (7, 6) can only come from the strike-out
  // line.
  EXPECT_FALSE(canvas.ink(7, 1));
}

TEST(TextExtents, TestFaceExtentsAndFitCounts) {
  TempDevice device;
  TestFaceCanvas canvas(8, 8);
  const std::u16string_view text = u"ab\U00020000中c";  // 5, 5, 10 (a pair), 10, 5
  // The fit counts UTF-16 units but never splits the pair: 19 pixels hold two units, and 20 hold
  // four, never three. A negative width fits nothing.
  struct Case {
    int max;
    int fit;
  } cases[] = {{-1, 0}, {0, 0}, {4, 0}, {5, 1}, {9, 1}, {10, 2}, {19, 2}, {20, 4}, {29, 4}, {30, 5}, {35, 6}, {1000, 6}};
  for (const auto& c : cases) {
    int fit = -1;
    // Filled with -1 to show that entries past the fit count are left untouched.
    int dx[6] = {-1, -1, -1, -1, -1, -1};
    SIZE size{};
    ASSERT_TRUE(GetTextExtentExPointW(canvas.dc, text.data(), 6, c.max, &fit, dx, &size));
    EXPECT_EQ(fit, c.fit) << c.max;
    // The size covers the whole string, whatever the width limit.
    EXPECT_EQ(size.cx, 35);
    EXPECT_EQ(size.cy, 10);
    // Both units of the pair carry the extent at the pair's end, 20.
    const int expected[6] = {5, 10, 20, 20, 30, 35};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dx[i], i < fit ? expected[i] : -1) << i;
  }
  int dx[6] = {};
  SIZE size{};
  // The limit of 0 has no effect here, because no fit count is asked for.
  ASSERT_TRUE(GetTextExtentExPointW(canvas.dc, text.data(), 6, 0, nullptr, dx, &size));
  EXPECT_EQ(dx[5], 35);  // without a fit count every unit gets its extent
  ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, u"", 0, &size));
  EXPECT_EQ(size.cx, 0);
  // Empty text has no width but still has the height of a line.
  EXPECT_EQ(size.cy, 10);

  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
  EXPECT_EQ(tm.tmHeight, 10);
  EXPECT_EQ(tm.tmAscent, 8);
  EXPECT_EQ(tm.tmDescent, 2);
  EXPECT_EQ(tm.tmAveCharWidth, 5);
  EXPECT_EQ(tm.tmMaxCharWidth, 10);
}

TEST(TextExtents, RefuseBadArguments) {
  TempDevice device;
  TestFaceCanvas canvas(8, 8);
  SIZE size{};
  EXPECT_FALSE(GetTextExtentPoint32W(canvas.dc, u"a", -1, &size));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetTextExtentPoint32W(canvas.dc, nullptr, 2, &size));
  EXPECT_FALSE(GetTextExtentPoint32W(canvas.dc, u"a", 1, nullptr));
  // A null DC gives a different error from bad text arguments, so the code is checked again.
  EXPECT_FALSE(GetTextExtentPoint32W(nullptr, u"a", 1, &size));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(TextOutW(canvas.dc, 0, 0, u"a", -1));
  EXPECT_FALSE(ExtTextOutW(canvas.dc, 0, 0, 0, nullptr, nullptr, 3, nullptr));
  EXPECT_FALSE(GetTextMetricsW(canvas.dc, nullptr));
  EXPECT_FALSE(GetTextMetricsW(nullptr, nullptr));
  // Adding even one advance of 5 to this x passes the 32-bit limit; the call must still succeed.
  EXPECT_TRUE(TextOutW(canvas.dc, INT32_MAX - 2, INT32_MIN + 2, u"ab", 2));  // far outside: nothing to draw
}

}  // namespace
}  // namespace platform::test
