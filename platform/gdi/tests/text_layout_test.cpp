// DrawText with the test face: line breaks, word wrapping, ellipses, alignment, the calculated
// rectangle, prefix marks, clipping and the background.
#include <gtest/gtest.h>

#include "platform/gdi/tests/text_support.h"
#include "platform/testing/temp_device.h"

namespace platform::test {
namespace {

struct WrapCase {
  const char16_t* text;
  int width, height;
  UINT format;
  std::vector<std::string> lines;  // as TestFaceCanvas::lines reads them
};

constexpr UINT WB = DT_WORDBREAK, EE = DT_END_ELLIPSIS, SL = DT_SINGLELINE;

TEST(DrawTextLayout, WrapsAndEllipsizesAsTheRectangleAllows) {
  TempDevice device;
  const WrapCase cases[] = {
      // Words wrap at blanks; the blank at a break is swallowed.
      {u"one two three", 50, 100, WB, {"### ###", "#####"}},
      {u"aaa    bbb", 25, 100, WB, {"###", "###"}},
      // Two lines fit in 25 pixels: nothing is cut.
      {u"one two three", 50, 25, WB, {"### ###", "#####"}},
      // One line fits: it takes the rest of the text and ends in an ellipsis.
      {u"one two three", 50, 10, WB | EE, {"### ###..."}},
      {u"one two three four", 50, 20, WB | EE, {"### ###", "##### ####"}},
      {u"one two three four five", 50, 20, WB | EE, {"### ###", "##### #..."}},
      // A word longer than the line is cut where it stops fitting.
      {u"abcdefghijkl", 50, 100, WB, {"##########", "##"}},
      {u"abcdefghijkl", 50, 10, WB | EE, {"#######..."}},
      // Lines may break between CJK characters and between CJK and Latin.
      {u"中文中文中", 30, 100, WB, {"######", "####"}},
      {u"ab中文cd", 25, 100, WB, {"####", "####"}},
      // Every line break starts a line; a final one starts none.
      {u"a\nbb\r\nccc\rd\n", 100, 100, 0, {"#", "##", "###", "#"}},
      {u"line one\nline two\nline three", 100, 20, WB | EE, {"#### ###", "#### ###..."}},
      // Without wrapping each line too wide for the rectangle ends in an ellipsis.
      {u"abcdefgh\nab", 30, 100, EE, {"###...", "##"}},
      // One line: breaks do not count, the ellipsis cuts the line.
      {u"abcdefghijkl", 40, 100, SL | EE, {"#####..."}},
      {u"short", 50, 100, SL | EE, {"#####"}},
      {u"one two three", 50, 100, SL | WB | DT_NOCLIP, {"### ### #####"}},
      // Not even one character fits: one a line.
      {u"ab", 3, 100, WB, {"#", "#"}},
      // A surrogate pair (a wide character here) is never split.
      {u"a\U00020000b", 10, 100, WB, {"#", "##", "#"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text " << std::u16string_view(c.text).size() << " units, width " << c.width
                                    << ", height " << c.height << ", format 0x" << std::hex << c.format);
    TestFaceCanvas canvas(200, 120);
    RECT r{10, 10, 10 + c.width, 10 + c.height};
    const int height = DrawTextW(canvas.dc, c.text, -1, &r, c.format);
    EXPECT_EQ(canvas.lines(10, 10), c.lines);
    EXPECT_EQ(height, static_cast<int>(c.lines.size()) * TestFaceCanvas::kCell);
    EXPECT_EQ(r.right, 10 + c.width);  // only DT_CALCRECT changes the rectangle
  }
}

TEST(DrawTextLayout, CalcRectMeasuresWithoutDrawing) {
  TempDevice device;
  TestFaceCanvas canvas;
  struct Case {
    const char16_t* text;
    int width;
    UINT format;
    int right, bottom;
  } cases[] = {
      {u"one two three", 50, WB, 35, 20},  // the widest wrapped line
      {u"abc\nde", 0, 0, 15, 20},          // from an empty rectangle: the widest line
      {u"abcdef", 0, SL, 30, 10},
      {u"abcdefghijkl", 40, SL | EE, 40, 10},
      {u"", 50, WB, 0, 0},
  };
  for (const auto& c : cases) {
    RECT r{20, 30, 20 + c.width, 30};
    EXPECT_EQ(DrawTextW(canvas.dc, c.text, -1, &r, c.format | DT_CALCRECT), c.bottom);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right, 20 + c.right);
    EXPECT_EQ(r.bottom, 30 + c.bottom);
  }
  EXPECT_TRUE(canvas.pixels_of(RGB(0, 0, 0)).empty());
}

TEST(DrawTextLayout, AlignsInTheRectangle) {
  TempDevice device;
  struct Case {
    UINT format;
    int x, y;  // where the 10-pixel-wide text "ab" starts
    int result;
  } cases[] = {
      {SL, 0, 0, 10},
      {SL | DT_CENTER | DT_VCENTER, 45, 10, 20},
      {SL | DT_RIGHT | DT_BOTTOM, 90, 20, 30},
      {SL | DT_CENTER, 45, 0, 10},
      {DT_VCENTER | DT_BOTTOM | DT_RIGHT, 90, 0, 10},  // vertical placement needs one line
      {DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_SINGLELINE, 45, 10, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << c.format);
    TestFaceCanvas canvas;
    RECT r{0, 0, 100, 30};
    EXPECT_EQ(DrawTextW(canvas.dc, u"ab", 2, &r, c.format), c.result);
    EXPECT_TRUE(canvas.ink(c.x, c.y + 1));
    EXPECT_FALSE(canvas.ink(c.x - 1, c.y + 1));
    EXPECT_FALSE(canvas.ink(c.x, c.y));
    EXPECT_TRUE(canvas.ink(c.x + 5, c.y + TestFaceCanvas::kAscent - 1));
    EXPECT_FALSE(canvas.ink(c.x + 9, c.y + 1));
  }
}

TEST(DrawTextLayout, PrefixMarksUnderlineUnlessTurnedOff) {
  TempDevice device;
  {
    TestFaceCanvas canvas;
    RECT r{0, 0, 100, 20};
    DrawTextW(canvas.dc, u"&File && a&", -1, &r, SL);
    EXPECT_EQ(canvas.lines(0, 0), std::vector<std::string>{"#### # #"});
    // The underline sits below the baseline under the marked character only.
    for (int x = 0; x < 5; ++x) EXPECT_TRUE(canvas.ink(x, TestFaceCanvas::kAscent + 1)) << x;
    EXPECT_FALSE(canvas.ink(5, TestFaceCanvas::kAscent + 1));
  }
  {
    TestFaceCanvas canvas;
    RECT r{0, 0, 100, 20};
    DrawTextW(canvas.dc, u"&File", -1, &r, SL | DT_NOPREFIX);
    EXPECT_EQ(canvas.lines(0, 0), std::vector<std::string>{"#####"});
    EXPECT_FALSE(canvas.ink(0, TestFaceCanvas::kAscent + 1));
  }
}

TEST(DrawTextLayout, ClipsToTheRectangleUnlessNoClip) {
  TempDevice device;
  for (UINT extra : {0u, DT_NOCLIP}) {
    TestFaceCanvas canvas;
    RECT r{0, 0, 12, 5};
    DrawTextW(canvas.dc, u"abc", 3, &r, SL | extra);
    EXPECT_TRUE(canvas.ink(11, 1));
    EXPECT_EQ(canvas.ink(12, 1), extra == DT_NOCLIP);
    EXPECT_EQ(canvas.ink(0, 6), extra == DT_NOCLIP);
  }
}

TEST(DrawTextLayout, OpaqueBackgroundFillsTheTextCells) {
  TempDevice device;
  TestFaceCanvas canvas;
  SetBkMode(canvas.dc, OPAQUE);
  SetBkColor(canvas.dc, RGB(0, 0, 255));
  RECT r{0, 0, 100, 40};
  DrawTextW(canvas.dc, u"ab\nc", -1, &r, 0);
  EXPECT_EQ(canvas.at(4, 1), RGB(0, 0, 255));   // the gap after a box
  EXPECT_EQ(canvas.at(9, 9), RGB(0, 0, 255));   // the cell's last row and column
  EXPECT_EQ(canvas.at(10, 0), RGB(255, 255, 255));  // past the first line's text
  EXPECT_EQ(canvas.at(4, 10), RGB(0, 0, 255));
  EXPECT_EQ(canvas.at(5, 10), RGB(255, 255, 255));
}

TEST(DrawTextLayout, RefusesWhatItCannotDraw) {
  TempDevice device;
  TestFaceCanvas canvas;
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(DrawTextW(canvas.dc, u"a", 1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DrawTextW(canvas.dc, nullptr, 3, &r, 0), 0);
  EXPECT_EQ(DrawTextW(canvas.dc, u"a", -2, &r, 0), 0);
  EXPECT_EQ(DrawTextW(nullptr, u"a", 1, &r, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DrawTextW(canvas.dc, u"", 0, &r, 0), 0);
}

}  // namespace
}  // namespace platform::test
