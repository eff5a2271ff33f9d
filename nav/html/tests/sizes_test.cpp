// Text sizes and line geometry: the size ladder on the environment's fonts and on a display
// whose large font is small, page ends, the last useful first line, line widths and their
// alignment, and line growth when an image's height becomes known.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nav/html/html_image.h"
#include "nav/html/html_parse.h"
#include "nav/html/html_sizes.h"
#include "nav/html/tests/html_fixture.h"

namespace {

using htmltest::Html;
using htmltest::Item;

// A grey 24-bit BMP file of width x height.
std::vector<std::uint8_t> grey_bmp(int width, int height) {
  const int stride = (width * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> out{'B', 'M'};
  auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  le(54 + stride * height, 4);
  le(0, 4);
  le(54, 4);
  le(40, 4);
  le(width, 4);
  le(height, 4);
  le(1, 2);
  le(24, 2);
  for (int i = 0; i < 6; ++i) le(0, 4);
  out.resize(out.size() + static_cast<std::size_t>(stride * height), 0x80);
  return out;
}

TEST_F(Html, SizeLadderOnTheEnvironmentsFonts) {
  // Sizes 0 and 1 are both the standard font: they measure alike.
  EXPECT_EQ(view_->size_fonts[0], view_->size_fonts[1]);
  for (const char* text : {"abc", "Wide \xE4\xB8\xAD"}) {
    const int n = static_cast<int>(std::string(text).size());
    EXPECT_EQ(HtmlPaint_TextWidthAtSize(view_, text, n, 0), HtmlPaint_TextWidthAtSize(view_, text, n, 1)) << text;
  }
  // Size 2 is the display's bold font, size 3 its large one.
  EXPECT_EQ(view_->size_fonts[2], HtmlPaint_DisplayFont(display_, NAV_FONT_BOLD));
  EXPECT_EQ(view_->size_fonts[3], HtmlPaint_DisplayFont(display_, NAV_FONT_LARGE));
  // The base size is the first whose line height is the normal font's.
  const int normal = HtmlPaint_FontHeight(view_->normal_font);
  ASSERT_GT(normal, 0);
  EXPECT_EQ(view_->size_heights[view_->base_size], normal);
  for (int i = 0; i < view_->base_size; ++i) EXPECT_NE(view_->size_heights[i], normal);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(HtmlPaint_LineHeightOfSize(view_, i), HtmlPaint_FontHeight(view_->size_fonts[i]));
  EXPECT_EQ(HtmlPaint_LineHeightOfSize(view_, 4), 0);

  // A font size takes its line height: the line grows to the tallest size on it.
  layout("a<font size=4>b</font>c");
  EXPECT_EQ(run("a").y, h() + 2);
  EXPECT_EQ(run("b").y, view_->size_heights[3] + 2);
  EXPECT_EQ(run("c").y, view_->size_heights[3] + 2);
}

// A display whose large font is smaller than its normal one, with the classes the ladder then
// asks for.
class SmallLargeFont : public Html {
 protected:
  static constexpr int kLarge = 6;
  static int height_of(std::uint32_t clsid) {
    switch (clsid) {
      case HTML_FONT_CLASS_UP1: return 21;
      case HTML_FONT_CLASS_UP2: return 25;
      default: return 29;
    }
  }
  static int make_font(std::uint32_t clsid, IShell* shell, IModule* module, void** out) {
    return IFont_New(shell, module, reinterpret_cast<IFont**>(out), height_of(clsid));
  }
  void register_classes() override {
    for (std::uint32_t c : {HTML_FONT_CLASS_UP1, HTML_FONT_CLASS_UP2, HTML_FONT_CLASS_UP3}) Env_RegisterClass(c, make_font);
  }
  // The display hands out its fonts unreferenced: the test keeps the small one alive.
  void before_view() override {
    ASSERT_EQ(IFont_New(shell_, env_->module, &small_, kLarge), NAV_SUCCESS);
    IDisplay_SetFont(display_, NAV_FONT_LARGE, small_);
  }
  void TearDown() override {
    Html::TearDown();
    Nav_ReleaseAndClear(small_);
  }
  IFont* small_ = nullptr;
};

TEST_F(SmallLargeFont, LadderIsBuiltUpwardsFromTheLargeFont) {
  EXPECT_EQ(view_->size_fonts[0], small_);
  EXPECT_EQ(view_->size_heights[0], kLarge);
  EXPECT_EQ(view_->size_heights[1], 21);
  EXPECT_EQ(view_->size_heights[2], 25);
  EXPECT_EQ(view_->size_heights[3], 29);
  EXPECT_EQ(view_->base_size, 1);  // no size has the normal font's height
}

// Without the classes the rungs fall back one to the next.
class SmallLargeFontAlone : public SmallLargeFont {
 protected:
  void register_classes() override {}
};

TEST_F(SmallLargeFontAlone, RungsFallBackToTheLargeFont) {
  for (int i = 1; i < 4; ++i) EXPECT_EQ(view_->size_fonts[i], view_->size_fonts[0]) << i;
  EXPECT_EQ(view_->size_heights[3], kLarge);
}

TEST_F(Html, PageEndAndLastFirstLine) {
  const int line = h() + 2;
  std::string page;
  for (int i = 0; i < 10; ++i) page += "line<br>";
  layout(page, 240, 3 * line + line / 2);
  ASSERT_EQ(view_->line_count, 10);
  // Line 3's bottom lies below the view, but half a line height of it reaches the view's
  // bottom: it is shown, cut.
  const int height = 3 * line + line / 2;
  ASSERT_GE(h() / 2 + 4 * line, height);
  ASSERT_LT(h() / 2 + 3 * line, height);
  EXPECT_EQ(HtmlPaint_PageEnd(view_, 0, height), 4);
  EXPECT_EQ(view_->end_line, 4);
  EXPECT_EQ(HtmlPaint_PageEnd(view_, 8, height), 10);
  // From line 7 on, the rest of the page (lines 7..9) fits.
  EXPECT_EQ(HtmlPaint_LastFirstLine(view_, height), 7);
  EXPECT_EQ(HtmlPaint_LineHeight(view_, 0), line);
  EXPECT_EQ(HtmlPaint_LineHeight(view_, 5), line);

  layout("short page");
  EXPECT_EQ(HtmlPaint_LastFirstLine(view_, 320), 0);
  EXPECT_EQ(HtmlPaint_PageEnd(view_, 0, 320), 1);
}

TEST_F(Html, ImageTallerThanItsLinePushesTheRestDown) {
  layout("before<img src=p.png alt=xy>after<br>next line");
  const int line = h() + 2;
  const Item image = of_kind(HTML_IMAGE).at(0);
  EXPECT_EQ(image.y, line);
  EXPECT_EQ(view_->image_without_height, 1);

  // A 4 x 40 picture arrives in the image's slot.
  HtmlImage_ResetTable(view_, view_->image_count);
  void* object = nullptr;
  ASSERT_EQ(IShell_CreateInstance(shell_, CLSID_IMAGE_BMP, &object), NAV_SUCCESS);
  auto* picture = static_cast<IImage*>(object);
  const std::vector<std::uint8_t> bmp = grey_bmp(4, 40);
  IImage_SetData(picture, bmp.data(), static_cast<int>(bmp.size()));
  ASSERT_EQ(HtmlImage_Set(view_, picture, 0), 1);
  EXPECT_TRUE(HtmlImage_Has(view_, 0));
  EXPECT_EQ(HtmlImage_Height(view_, 0), 40);
  EXPECT_EQ(HtmlImage_Width(view_, 0), 4);
  EXPECT_EQ(HtmlImage_Height(view_, 1), -1);
  EXPECT_EQ(HtmlImage_Set(view_, picture, 1), 0);  // outside the table

  const int delta = 40 - line;
  HtmlPaint_GrowLineForImage(view_, image.offset);
  EXPECT_EQ(run("before").y, line);  // earlier on its line: stays
  EXPECT_EQ(of_kind(HTML_IMAGE).at(0).y, line + delta);
  EXPECT_EQ(run("after").y, line + delta);
  EXPECT_EQ(run("next line").y, 2 * line + delta);
  // A line that already fits does not grow again.
  HtmlPaint_GrowLineForImage(view_, image.offset);
  EXPECT_EQ(run("next line").y, 2 * line + delta);

  // The line's width counts the picture's width now.
  const int first = view_->line_start[0];
  EXPECT_EQ(HtmlPaint_LineWidth(view_, first),
            HtmlPaint_TextWidth(view_, "before") + 4 + HtmlPaint_TextWidth(view_, "after"));
  HtmlImage_FreeTable(view_);
  EXPECT_EQ(HtmlPaint_LineWidth(view_, first),
            HtmlPaint_TextWidth(view_, "before") + HtmlPaint_TextWidth(view_, "xy") + HtmlPaint_TextWidth(view_, "after"));
}

TEST_F(Html, LineWidthAndAlignment) {
  const int lh = h();
  layout("<center>" + std::string(20, 'w') + "</center>");
  const Item r = runs().at(0);
  const int width = HtmlPaint_TextWidth(view_, r.text.c_str());
  EXPECT_EQ(width, 20 * a());
  EXPECT_EQ(HtmlPaint_LineWidth(view_, r.offset), width);
  const NavRect wide{10, 0, 200, 50};
  EXPECT_EQ(HtmlPaint_AlignX(view_, 1, r.offset, wide), 10 + (200 - width) / 2);
  EXPECT_EQ(HtmlPaint_AlignX(view_, 2, r.offset, wide), 10 + 200 - width);
  EXPECT_EQ(HtmlPaint_AlignX(view_, 0, r.offset, wide), 10);
  // A centred line wider than its rectangle starts left of it.
  const NavRect narrow{10, 0, 50, 50};
  EXPECT_LT(HtmlPaint_AlignX(view_, 1, r.offset, narrow), 10);
  EXPECT_LT(HtmlPaint_AlignX(view_, 2, r.offset, narrow), 10);

  // Controls: a line height plus their characters at half a line height each.
  layout("<input size=4><input type=submit value=Go><input type=hidden value=zz><select><option>abc</select>"
         "<textarea cols=2></textarea>");
  EXPECT_EQ(HtmlPaint_LineWidth(view_, view_->line_start[0]),
            (lh + 4 * lh / 2) + (lh + HtmlPaint_TextWidth(view_, "Go")) + (lh + 3 * lh / 2) + (lh + 2 * lh / 2));
}

TEST_F(Html, CopyBytesAndFirstLine) {
  char out[6];
  EXPECT_STREQ(HtmlPaint_CopyBytes("abcdefgh", 2, 3, out, sizeof out), "cde");
  EXPECT_STREQ(HtmlPaint_CopyBytes("abcdefgh", 0, 100, out, sizeof out), "abcde");
  EXPECT_STREQ(HtmlPaint_CopyBytes("abcdefgh", 0, -1, out, sizeof out), "");
  EXPECT_STREQ(HtmlPaint_FirstLine("one\r\ntwo", out, sizeof out), "one");
  EXPECT_STREQ(HtmlPaint_FirstLine("one\ntwo", out, sizeof out), "one");
  EXPECT_STREQ(HtmlPaint_FirstLine("\r\n", out, sizeof out), "");
  EXPECT_STREQ(HtmlPaint_FirstLine("no line feed", out, sizeof out), "no li");
}

}  // namespace
