// The page frame of the markup viewer control on a 240 x 320 screen in the fixed test face:
// bar layout and screen conditions, the HTML area's insets and margins, the scroll bar of a
// multi-document page and the tab strip's scroll marks, probed on the back buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "nav/applet/image/image_util.h"
#include "nav/applet/markup/tests/markup_fixture.h"
#include "nav/applet/markup/zvjhtmlviewer3.h"
#include "nav/draw/tests/pixel.h"
#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "nav/html/html_viewer.h"
#include "platform/api/user.h"
#include "platform/device/device.h"
#include "platform/gdi/png.h"
#include "platform/testing/temp_device.h"
#include "platform/win/window_state.h"

namespace {

using markuptest::kBlack;
using markuptest::kBlue;
using markuptest::kGreen;
using markuptest::kRed;
using markuptest::solid_bmp;

class MarkupFrame : public markuptest::MarkupScreen {
 protected:
  void SetUp() override {
    MarkupScreen::SetUp();
    IHtmlViewer3* made = nullptr;
    ASSERT_EQ(IHtmlViewer3_New(env_->shell, Env_GetModule(env_), &made), NAV_SUCCESS);
    c_ = static_cast<HtmlViewer3*>(made);
  }
  void release_controls() override {
    if (c_) IHtmlViewer3_Release(c_);
    c_ = nullptr;
  }

  // Gives bar `bar` a picture of width x height as a zv_img would.
  void image_bar(int bar, int width, int height, NavRGB colour = kRed) {
    const std::vector<std::uint8_t> bmp = solid_bmp(width, height, colour);
    c_->bar_image[bar] = Image_FromBytes(env_->shell, bmp.data(), static_cast<std::uint32_t>(bmp.size()));
    ASSERT_NE(c_->bar_image[bar], nullptr);
  }
  void text_bar(int bar, const std::u16string& text) {
    auto* copy = static_cast<char16_t*>(Helper_Malloc((text.size() + 1) * sizeof(char16_t)));
    std::copy(text.begin(), text.end(), copy);
    c_->bar_text[bar] = copy;
  }
  void set_rect(int x, int y, int dx, int dy) {
    const NavRect r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(dx),
                    static_cast<std::int16_t>(dy)};
    IHtmlViewer3_SetRect(c_, &r);
  }
  // SetRect measures the insets at the width it had: a second call sees the new layout.
  void size(int dx, int dy) {
    set_rect(0, 0, dx, dy);
    set_rect(0, 0, dx, dy);
  }
  void advance(std::int64_t ms) { MarkupScreen::advance(ms, 50); }

  HtmlViewer3* c_ = nullptr;
};

TEST_F(MarkupFrame, ImageBarBoxes) {
  image_bar(HV3_BAR_TOP, 40, 20);
  c_->bar_align[HV3_BAR_TOP] = 1;
  c_->bar_box_width[HV3_BAR_TOP] = 30;  // narrower than the picture: as without one
  c_->bar_box_height[HV3_BAR_TOP] = 30;  // taller: the picture is centred in it
  size(240, 320);
  const NavRect& r = c_->bar_rect[HV3_BAR_TOP];
  EXPECT_EQ(r.x, 100);
  EXPECT_EQ(r.y, 5);
  EXPECT_EQ(r.dx, 40);
  EXPECT_EQ(r.dy, 20);
  EXPECT_EQ(c_->inner.y, 20);  // the inset is the picture's own height
  EXPECT_EQ(c_->inner.dy, 300);

  c_->bar_scale[HV3_BAR_TOP] = 2;
  c_->bar_box_width[HV3_BAR_TOP] = 100;
  c_->bar_align[HV3_BAR_TOP] = 2;
  size(240, 320);
  EXPECT_EQ(r.x, 140 + 10);
  EXPECT_EQ(r.dx, 80);
  EXPECT_EQ(r.dy, 40);
  EXPECT_EQ(c_->inner.y, 40);

  image_bar(HV3_BAR_BOTTOM, 240, 16);
  size(240, 320);
  EXPECT_EQ(c_->bar_rect[HV3_BAR_BOTTOM].y, 304);
  EXPECT_EQ(c_->inner.dy, 320 - 40 - 16);
}

struct ConditionCase {
  int bar;
  int condition;
  int width;
  bool shown;
};

TEST_F(MarkupFrame, ScreenConditions) {
  const ConditionCase cases[] = {
      {HV3_BAR_TOP, 1, 240, true},   {HV3_BAR_TOP, 1, 320, false},  {HV3_BAR_TOP, 0, 240, false},
      {HV3_BAR_TOP, 0, 320, false},  {HV3_BAR_TOP, -1, 320, true},  {HV3_BAR_LEFT, 0, 320, true},
      {HV3_BAR_LEFT, 0, 240, false}, {HV3_BAR_LEFT, 1, 240, false}, {HV3_BAR_LEFT, -1, 240, true},
      {HV3_BAR_BOTTOM, 1, 240, true},
  };
  for (const ConditionCase& k : cases) {
    text_bar(k.bar, u"bar");
    c_->bar_condition[k.bar] = k.condition;
    size(k.width, 200);
    EXPECT_EQ(HtmlViewer3_BarShown(c_, k.bar), k.shown ? 1 : 0) << k.bar << " " << k.condition << " " << k.width;
    const bool inset = k.bar == HV3_BAR_LEFT ? c_->inner.x > 0 : k.bar == HV3_BAR_TOP ? c_->inner.y > 0 : c_->inner.dy < 200;
    EXPECT_EQ(inset, k.shown) << k.bar << " " << k.condition << " " << k.width;
    Helper_Free(c_->bar_text[k.bar]);
    c_->bar_text[k.bar] = nullptr;
    c_->bar_condition[k.bar] = -1;
  }
}

TEST_F(MarkupFrame, MarginsInTheBodyColour) {
  c_->unsized = 0;
  c_->hspace = 10;
  c_->vspace = 0;
  c_->body_colour = kBlue;
  size(240, 320);
  EXPECT_EQ(c_->inner.x, 10);
  EXPECT_EQ(c_->inner.dx, 220);
  EXPECT_EQ(c_->inner.y, 0);
  EXPECT_EQ(c_->inner.dy, 320);
  NavRect viewer{};
  IHtmlViewer_GetRect(c_->current, &viewer);
  EXPECT_EQ(viewer.dx, 220);
  ASSERT_EQ(HtmlViewer3_DrawFrame(c_, 0), 1);
  shot("margins");
  // The display's fills leave out their last column and row.
  EXPECT_EQ(at(0, 160), kBlue);
  EXPECT_EQ(at(8, 0), kBlue);
  EXPECT_EQ(at(230, 318), kBlue);
  EXPECT_EQ(at(238, 100), kBlue);
  EXPECT_NE(at(10, 160), kBlue);
  EXPECT_NE(at(120, 0), kBlue);
  EXPECT_NE(at(120, 318), kBlue);
  EXPECT_NE(at(229, 318), kBlue);
}

TEST_F(MarkupFrame, ScrollBarThumbOfEachDocument) {
  c_->unsized = 0;
  c_->multi = 1;
  c_->document_count = 3;
  c_->scrollbar_track = kGreen;
  c_->scrollbar_thumb = kRed;
  size(240, 100);
  ASSERT_EQ(c_->inner.dx, 233);
  const int x = 233 + 3;
  const int tops[] = {0, 33, 67};
  for (int shown = 0; shown < 3; ++shown) {
    c_->shown = shown;
    ASSERT_EQ(HtmlViewer3_DrawFrame(c_, 0), 1);
    const int top = tops[shown];
    EXPECT_EQ(at(x, top), kRed) << shown;
    EXPECT_EQ(at(x, top + 31), kRed) << shown;  // the fill leaves out its last row
    if (top > 0) EXPECT_EQ(at(x, top - 1), kGreen) << shown;
    if (top + 33 < 100) EXPECT_EQ(at(x, top + 33), kGreen) << shown;
  }
}

TEST_F(MarkupFrame, TabScrollMarks) {
  c_->unsized = 0;
  c_->multi = 1;
  const int count = 8;
  c_->tabs = static_cast<TabEntry*>(Helper_Malloc(sizeof(TabEntry) * count));
  c_->tab_count = count;
  c_->document_count = count;
  for (int i = 0; i < count; ++i) {
    Helper_wcslcpy(c_->tabs[i].label, u"Tab name", 16);
    c_->tabs[i].band_colour = kGreen;
    c_->tabs[i].selected_colour = kGreen;
  }
  size(240, 320);
  HtmlViewer3_LayoutTabStrip(c_);
  size(240, 320);
  const NavRect s = c_->tab_rect;
  const int fh = c_->font_height;
  ASSERT_EQ(s.dy, fh + 8);
  ASSERT_EQ(c_->inner.y, s.dy);
  // A mark's white box covers the green of the tab below it, a little above the strip's foot.
  const int foot = s.y + s.dy - 4;
  const int left_probe = s.x + 4;
  const int right_probe = s.x + s.dx - 3;
  ASSERT_EQ(HtmlViewer3_DrawFrame(c_, 0), 1);
  EXPECT_EQ(at(left_probe, foot), kGreen);
  EXPECT_EQ(at(right_probe, foot), HV3_WHITE);
  EXPECT_EQ(at(s.x + s.dx - fh / 2 - 2, s.y + 3 + fh / 2), kBlack);  // the right mark's triangle
  shot("tabs_first");

  c_->shown = count - 1;
  HtmlViewer3_ScrollTabs(c_, count - 1);
  EXPECT_GT(c_->tab_scroll, 0);
  ASSERT_EQ(HtmlViewer3_DrawFrame(c_, 0), 1);
  EXPECT_EQ(at(left_probe, foot), HV3_WHITE);
  EXPECT_EQ(at(s.x + fh / 2 - 1, s.y + 3 + fh / 2), kBlack);  // the left mark's triangle
  // The last tab ends at the strip's right edge: no right mark.
  EXPECT_EQ(at(right_probe, foot), kGreen);
  shot("tabs_last");

  // A pen on the second tab hits it.
  HtmlViewer3_ScrollTabs(c_, 0);
  EXPECT_EQ(c_->tab_scroll, 0);
  int first = 0;
  const int w = IDisplay_MeasureTextEx(env_->display, NAV_FONT_NORMAL, u"Tab name", -1, 1000, &first) + 4;
  EXPECT_EQ(HtmlViewer3_DrawTabs(c_, 1, s.x + 2 + w + 1 + 3, s.y + 8), (1 << 16) | 2);
  EXPECT_EQ(HtmlViewer3_DrawTabs(c_, 1, s.x + 1, s.y + 8), 1);
}

// The running text: still for 2,000 ms, then one character less at the left every 500 ms until
// it is used up, then still and whole; a followed link stops it.
TEST_F(MarkupFrame, RunningTitle) {
  const std::u16string title = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";  // wider than 240 pixels
  text_bar(HV3_BAR_TOP, title);
  c_->bar_overlap[HV3_BAR_TOP] = 1;
  c_->bar_band[HV3_BAR_TOP] = kGreen;
  size(240, 320);
  int fit = 0;
  ASSERT_GT(IDisplay_MeasureTextEx(env_->display, NAV_FONT_NORMAL, title.c_str(), -1, 1000, &fit), 240);
  ASSERT_EQ(HtmlViewer3_DrawFrame(c_, 0), 1);
  EXPECT_EQ(c_->marquee, 0);
  advance(1950);
  EXPECT_EQ(c_->marquee, 0);
  advance(100);
  EXPECT_EQ(c_->marquee, 1);
  advance(400);
  EXPECT_EQ(c_->marquee, 1);
  advance(100);
  EXPECT_EQ(c_->marquee, 2);
  shot("running_title");
  advance(500 * 40);
  EXPECT_EQ(c_->marquee, -1);  // used up: whole again, and the timer stopped
  const NavRGB band_after_end = at(238, 2);
  advance(2000);
  EXPECT_EQ(c_->marquee, -1);
  EXPECT_EQ(at(238, 2), band_after_end);

  // A followed link stops a running text where it stands.
  c_->marquee = 0;
  ASSERT_EQ(HtmlViewer3_DrawFrame(c_, 0), 1);
  advance(2600);
  EXPECT_EQ(c_->marquee, 2);
  IShell_CancelTimer(env_->shell, HtmlViewer3_OnAnimTimer, c_);
  c_->marquee = -1;
  advance(2000);
  EXPECT_EQ(c_->marquee, -1);
}

}  // namespace

