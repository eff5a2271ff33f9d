// The layout fixture with the back buffer probed pixel by pixel, pictures written as text, and
// screenshots kept beside the test binaries for people to look at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "nav/draw/tests/pixel.h"
#include "nav/env/tests/env_test_support.h"
#include "nav/html/html_image.h"
#include "nav/html/html_paint.h"
#include "nav/html/html_sizes.h"
#include "nav/html/html_view.h"
#include "nav/html/tests/html_fixture.h"
#include "platform/api/gdi.h"
#include "platform/device/device.h"
#include "platform/gdi/png.h"
#include "tools/package/picture.h"

namespace painttest {

// A 0xRRGGBB colour as the 5-6-5 back buffer keeps it.
inline NavRGB screen(std::uint32_t rgb) { return NAV_RGB(rgb >> 16 & 0xF8, rgb >> 8 & 0xFC, rgb & 0xF8); }

const NavRGB kWhite = screen(0xFFFFFF);
const NavRGB kBlack = screen(0x000000);
const NavRGB kRed = screen(0xFF0000);
const NavRGB kGreen = screen(0x00FF00);
const NavRGB kBlue = screen(0x0000FF);
const NavRGB kYellow = screen(0xFFFF00);

// A colour of a decoded picture (pictures are 5-5-5) as the back buffer keeps it.
inline NavRGB picture_colour(std::uint32_t rgb) { return NAV_RGB(rgb >> 16 & 0xF8, rgb >> 8 & 0xF8, rgb & 0xF8); }
const NavRGB kPicRed = picture_colour(0xFF0000);
const NavRGB kPicGreen = picture_colour(0x00FF00);
const NavRGB kPicBlue = picture_colour(0x0000FF);
const NavRGB kPicYellow = picture_colour(0xFFFF00);
const NavRGB kPicWhite = picture_colour(0xFFFFFF);

// A back buffer colour inverted (XOR with white) as the 5-6-5 buffer keeps it.
inline NavRGB inverted(NavRGB c) {
  const unsigned r = c >> 8 & 0xFF, g = c >> 16 & 0xFF, b = c >> 24 & 0xFF;
  return NAV_RGB(~r & 0xF8, ~g & 0xFC, ~b & 0xF8);
}

// The encoded PNG of a text picture (tools/package/picture.h).
inline std::vector<std::uint8_t> png_of(const std::string& pix) {
  package_tool::Picture picture;
  std::string error;
  std::vector<std::uint8_t> png;
  EXPECT_TRUE(package_tool::parse_picture(pix, picture, error)) << error;
  EXPECT_TRUE(package_tool::encode_png8(picture, png, error)) << error;
  return png;
}

// 4 x 4: red, green, blue and yellow quadrants of 2 x 2.
inline const char* kQuadrants =
    "pix 4 4\nr #FF0000\ng #00FF00\nb #0000FF\ny #FFFF00\n---\nrrgg\nrrgg\nbbyy\nbbyy\n";

class Paint : public htmltest::Html {
 protected:
  void TearDown() override {
    for (IImage* image : pictures_) IImage_Release(image);
    htmltest::Html::TearDown();
  }

  // The destination's pixel as an RGB value, whatever the clip region.
  NavRGB at(int x, int y) { return envtest::pixel(env_, x, y); }

  // Fills the whole back buffer (which starts black) in a colour.
  void clear(std::uint32_t colour = 0xFFFFFF);

  // A picture of the text picture; the fixture releases it.
  IImage* picture(const std::string& pix) {
    const std::vector<std::uint8_t> png = png_of(pix);
    IImage* image = HtmlView_ImageFromBytes(shell_, png.data(), static_cast<int>(png.size()));
    EXPECT_NE(image, nullptr);
    if (image) pictures_.push_back(image);
    return image;
  }
  // Puts a picture into an image slot of the laid-out page, as the image pass does.
  void give(int slot, IImage* image) {
    if (!view_->images) HtmlImage_ResetTable(view_, view_->image_count);
    ASSERT_TRUE(HtmlImage_Set(view_, Nav_AddRef(image), slot));
  }

  // Lays the page out and paints it; -> the hit test's result.
  int render(const std::string& page, std::uint32_t properties = 0, int width = 240, int height = 320) {
    layout(page, width, height, properties);
    return repaint();
  }
  int repaint(int pen_x = HTML_NO_PEN, int pen_y = HTML_NO_PEN) {
    view_->end_line = HtmlPaint_PageEnd(view_, view_->first_line, view_->rect.dy);
    return HtmlPaint_Paint(view_, pen_x, pen_y);
  }

  // The first item of a kind, -1 when there is none.
  int first_of(int kind) const {
    for (const htmltest::Item& it : items())
      if (it.kind == kind) return it.offset;
    return -1;
  }

  // Writes the back buffer to bin/test-output/html_NAME.png.
  void shot(const std::string& name) {
    const std::filesystem::path out = platform::executable_dir() / "test-output" / ("html_" + name + ".png");
    std::filesystem::create_directories(out.parent_path());
    EXPECT_TRUE(platform::write_png(env_->dc.bitmap, out).ok()) << out;
  }

  std::vector<IImage*> pictures_;
};

inline void Paint::clear(std::uint32_t colour) {
  NavClip whole{1, NavRect{0, 0, 240, 320}, 0};
  IGraphics_SetClip(graphics_, &whole);
  IGraphics_SetFillMode(graphics_, 1);
  IGraphics_SetColor(graphics_, colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF, 255);
  IGraphics_SetFillColor(graphics_, colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF, 255);
  IGraphics_DrawRect(graphics_, &whole.rect);
}

}  // namespace painttest
