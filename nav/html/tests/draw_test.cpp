// The HTML engine's drawing layer: rectangle intersection, clips, the inverted rectangle, text
// in a box, enlarged and cut pictures, and pictures made from PNG and BMP bytes.
#include <algorithm>
#include <vector>

#include "nav/env/classes.h"
#include "nav/env/class_ids.h"
#include "nav/html/html_draw.h"
#include "nav/html/tests/paint_fixture.h"

namespace {

using namespace painttest;

std::vector<int> fields(const NavRect& r) { return {r.x, r.y, r.dx, r.dy}; }

NavRect rect(int x, int y, int w, int h) {
  return NavRect{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(w),
                 static_cast<std::int16_t>(h)};
}

TEST(RectIntersect, EqualsThePlainOverlapOfEverySmallPair) {
  int met = 0;
  for (int ax = 0; ax <= 5; ++ax)
    for (int ay = 0; ay <= 5; ++ay)
      for (int aw = 1; aw <= 5; ++aw)
        for (int ah = 1; ah <= 5; ++ah)
          for (int bx = 0; bx <= 5; ++bx)
            for (int by = 0; by <= 5; ++by)
              for (int bw = 1; bw <= 5; ++bw)
                for (int bh = 1; bh <= 5; ++bh) {
                  const NavRect a = rect(ax, ay, aw, ah), b = rect(bx, by, bw, bh);
                  const int left = std::max(ax, bx), top = std::max(ay, by);
                  const int right = std::min(ax + aw, bx + bw), bottom = std::min(ay + ah, by + bh);
                  NavRect out = rect(-1, -1, -1, -1);
                  const bool meets = Rect_Intersect(a, b, &out);
                  if (right > left && bottom > top) {
                    ASSERT_TRUE(meets) << ax << "," << ay << " " << aw << "x" << ah << " / " << bx << "," << by << " "
                                       << bw << "x" << bh;
                    ASSERT_EQ(fields(out), fields(rect(left, top, right - left, bottom - top)))
                        << ax << "," << ay << " " << aw << "x" << ah << " / " << bx << "," << by << " " << bw << "x" << bh;
                    ++met;
                  } else {
                    ASSERT_FALSE(meets) << ax << "," << ay << " " << aw << "x" << ah << " / " << bx << "," << by << " "
                                        << bw << "x" << bh;
                    ASSERT_EQ(fields(out), fields(rect(-1, -1, -1, -1))) << "untouched without an intersection";
                  }
                }
  EXPECT_GT(met, 0);
}

TEST(RectIntersect, TheEdgeCasesOfItsOwn) {
  NavRect out{};
  // Inside another; two equal rectangles.
  ASSERT_TRUE(Rect_Intersect(rect(0, 0, 100, 100), rect(10, 20, 5, 5), &out));
  EXPECT_EQ(fields(out), fields(rect(10, 20, 5, 5)));
  ASSERT_TRUE(Rect_Intersect(rect(10, 20, 5, 5), rect(0, 0, 100, 100), &out));
  EXPECT_EQ(fields(out), fields(rect(10, 20, 5, 5)));
  ASSERT_TRUE(Rect_Intersect(rect(3, 4, 30, 40), rect(3, 4, 30, 40), &out));
  EXPECT_EQ(fields(out), fields(rect(3, 4, 30, 40)));
  // One's left edge on the other's right edge.
  EXPECT_FALSE(Rect_Intersect(rect(0, 0, 10, 10), rect(10, 0, 10, 10), &out));
  EXPECT_FALSE(Rect_Intersect(rect(10, 0, 10, 10), rect(0, 0, 10, 10), &out));
  // A wide flat rectangle across a tall narrow one: neither holds a corner of the other.
  ASSERT_TRUE(Rect_Intersect(rect(0, 40, 200, 10), rect(90, 0, 20, 300), &out));
  EXPECT_EQ(fields(out), fields(rect(90, 40, 20, 10)));
  ASSERT_TRUE(Rect_Intersect(rect(90, 0, 20, 300), rect(0, 40, 200, 10), &out));
  EXPECT_EQ(fields(out), fields(rect(90, 40, 20, 10)));
  // Far apart, and one half-way over a corner of the other at negative places.
  EXPECT_FALSE(Rect_Intersect(rect(0, 0, 10, 10), rect(50, 50, 10, 10), &out));
  ASSERT_TRUE(Rect_Intersect(rect(-20, -30, 40, 50), rect(0, 0, 240, 320), &out));
  EXPECT_EQ(fields(out), fields(rect(0, 0, 20, 20)));
}

TEST(RectIntersect, TheHelpersCountGatherAndCross) {
  const NavRect a = rect(0, 0, 10, 10);
  EXPECT_TRUE(Rect_Contains(a, 0, 0));
  EXPECT_TRUE(Rect_Contains(a, 9, 9));
  EXPECT_FALSE(Rect_Contains(a, 10, 5));
  EXPECT_FALSE(Rect_Contains(a, 5, 10));
  EXPECT_EQ(Rect_CornersInside(a, rect(5, 5, 10, 10)), 1);
  EXPECT_EQ(Rect_CornersInside(a, rect(2, 2, 3, 3)), 4);
  EXPECT_EQ(Rect_CornersInside(a, rect(5, -5, 2, 20)), 0);
  RectPoint list[RECT_MAX_POINTS];
  EXPECT_EQ(Rect_CollectCorners(a, rect(5, 5, 10, 10), list, 0), 1);
  EXPECT_EQ(list[0].x, 5);
  // A crossing is added once, and never past four points.
  int n = Rect_AddCrossing(RectEdge{0, 5, 10}, RectEdge{3, 0, 10}, list, 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(list[0].x, 3);
  EXPECT_EQ(list[0].y, 5);
  EXPECT_EQ(Rect_AddCrossing(RectEdge{0, 5, 10}, RectEdge{3, 0, 10}, list, n), 1);
  EXPECT_EQ(Rect_AddCrossing(RectEdge{0, 5, 10}, RectEdge{30, 0, 10}, list, n), 1) << "they do not cross";
  EXPECT_EQ(Rect_EdgeCrossings(rect(5, -5, 2, 20), a, list, 0), 4);
  EXPECT_EQ(Rect_AddCrossing(RectEdge{0, 7, 10}, RectEdge{1, 0, 10}, list, RECT_MAX_POINTS), RECT_MAX_POINTS);
}

// On a white back buffer with a page laid out (the text calls take the view rectangle).
class Drawing : public Paint {
 protected:
  void SetUp() override {
    Paint::SetUp();
    layout("x");
    clear();
  }
};

TEST_F(Drawing, ClipToCutsABoxPastTheRightAndBottomOnBothSides) {
  HtmlPaint_ClipTo(view_, 10, 20, 100, 100, rect(0, 0, 80, 90));
  EXPECT_EQ(fields(HtmlPaint_GetClip(view_)), fields(rect(10, 20, 70, 70)));
  HtmlPaint_ClipTo(view_, -5, -6, 20, 20, rect(0, 0, 80, 90));
  EXPECT_EQ(fields(HtmlPaint_GetClip(view_)), fields(rect(0, 0, 15, 14)));
  // The clip holds for drawing.
  HtmlPaint_ClipTo(view_, 10, 10, 100, 100, rect(0, 0, 30, 30));
  HtmlPaint_SetColor(view_, 0xFF0000);
  HtmlPaint_FillRect(view_, 0, 0, 240, 320);
  EXPECT_EQ(at(29, 29), kRed);
  EXPECT_EQ(at(30, 29), kWhite);
  EXPECT_EQ(at(9, 10), kWhite);
}

TEST_F(Drawing, InvertRectOnWhiteLeavesBlackAndGivesItsModesBack) {
  HtmlPaint_SetColor(view_, 0x00FF00);
  IGraphics_SetFillMode(graphics_, 0);
  IGraphics_SetPaintMode(graphics_, 0);
  HtmlPaint_InvertRect(view_, 10, 10, 20, 20);
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 30; ++x) ASSERT_EQ(at(x, y), kBlack) << x << "," << y;
  EXPECT_EQ(at(9, 10), kWhite);
  EXPECT_EQ(at(30, 10), kWhite);
  EXPECT_EQ(at(10, 30), kWhite);
  EXPECT_EQ(IGraphics_GetPaintMode(graphics_), 0);
  EXPECT_EQ(IGraphics_GetFillMode(graphics_), 0);
  std::uint8_t r = 1, g = 0, b = 1, a = 0;
  IGraphics_GetFillColor(graphics_, &r, &g, &b, &a);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 0xFF, 0}));
  r = g = b = 1;
  IGraphics_GetColor(graphics_, &r, &g, &b, &a);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 0xFF, 0})) << "the pen colour too";
  // Twice is nothing; a filled rectangle in the colour afterwards is plain again.
  HtmlPaint_InvertRect(view_, 10, 10, 20, 20);
  EXPECT_EQ(at(15, 15), kWhite);
  HtmlPaint_FillRect(view_, 40, 40, 5, 5);
  EXPECT_EQ(at(42, 42), kGreen);
}

TEST_F(Drawing, ShapesFillOrFrameInTheColour) {
  HtmlPaint_SetColor(view_, 0x0000FF);
  HtmlPaint_FrameRect(view_, 10, 10, 10, 10);
  EXPECT_EQ(at(10, 10), kBlue);
  EXPECT_EQ(at(19, 19), kBlue);
  EXPECT_EQ(at(15, 15), kWhite);
  EXPECT_EQ(IGraphics_GetFillMode(graphics_), 0);
  HtmlPaint_FillEllipse(view_, 40, 40, 20, 10);
  EXPECT_EQ(at(50, 45), kBlue);
  EXPECT_EQ(at(40, 40), kWhite) << "outside the ellipse";
  EXPECT_EQ(IGraphics_GetFillMode(graphics_), 1);
  HtmlPaint_FillRoundRect(view_, 80, 10, 20, 20, 6, 6);
  EXPECT_EQ(at(90, 20), kBlue);
  EXPECT_EQ(at(80, 10), kWhite) << "a rounded corner";
  // The select arrow points down.
  HtmlPaint_DrawArrow(view_, 120, 10, 10, 10);
  EXPECT_EQ(at(125, 12), kBlue);
  EXPECT_EQ(at(121, 18), kWhite);
  // Text takes the colour too, and the display's clip comes back after it.
  NavRect before{};
  IDisplay_GetClipRect(display_, &before);
  HtmlPaint_SetClip(view_, 0, 0, 60, 320);
  HtmlPaint_DrawText(view_, "WWWWWWWWWWWWWWWWWWWW", 10, 100);
  NavRect after{};
  IDisplay_GetClipRect(display_, &after);
  EXPECT_EQ(fields(after), fields(before));
  EXPECT_EQ(at(10, 100 - h() + 2), kBlue);
  for (int x = 60; x < 240; ++x) ASSERT_EQ(at(x, 100 - h() + 2), kWhite) << x << ": cut to the graphics clip";
}

TEST_F(Drawing, APictureIsEnlargedUpToEightTimesWhenItsBoxHoldsThat) {
  layout("<img src=\"q.png\" width=\"32\" height=\"32\"><img src=\"p.png\" width=\"8\" height=\"8\">");
  IImage* quadrants = picture(kQuadrants);
  give(0, quadrants);
  NavRect out{};
  const NavRect view = rect(0, 0, 240, 320);
  ASSERT_EQ(HtmlImage_DrawItem(view_, view, 0, 10, 50, 32, 32, &out), 1);
  // 8 times: each pixel 8 x 8, filling the box from (10, 18).
  EXPECT_EQ(at(10, 18), kPicRed);
  EXPECT_EQ(at(10 + 15, 18 + 15), kPicRed);
  EXPECT_EQ(at(10 + 16, 18), kPicGreen);
  EXPECT_EQ(at(10 + 31, 18 + 31), kPicYellow);
  EXPECT_EQ(at(10, 18 + 31), kPicBlue);
  EXPECT_EQ(at(10 + 32, 18), kWhite);
  EXPECT_EQ(at(10, 18 + 32), kWhite);
  EXPECT_EQ(at(9, 18), kWhite);
  // 4 times in a box of 20 x 16; twice in 10 x 9.
  ASSERT_EQ(HtmlImage_DrawItem(view_, view, 0, 60, 66, 20, 16, &out), 1);
  EXPECT_EQ(at(60 + 7, 50 + 7), kPicRed);
  EXPECT_EQ(at(60 + 8, 50), kPicGreen);
  EXPECT_EQ(at(60 + 16, 50), kWhite);
  ASSERT_EQ(HtmlImage_DrawItem(view_, view, 0, 100, 109, 10, 9, &out), 1);
  EXPECT_EQ(at(100 + 3, 100 + 3), kPicRed);
  EXPECT_EQ(at(100 + 4, 100 + 4), kPicYellow);
  EXPECT_EQ(at(100 + 8, 100), kWhite);
  // No picture in the slot: nothing, and 0.
  EXPECT_EQ(HtmlImage_DrawItem(view_, view, 1, 150, 150, -1, -1, &out), 0);
  EXPECT_EQ(HtmlImage_DrawItem(view_, view, 200, 150, 150, -1, -1, &out), 0);
  shot("enlarged");
}

TEST_F(Drawing, ABoxSmallerThanThePictureShowsItAtItsSizeCutToTheClip) {
  layout("<img src=\"q.png\">");
  give(0, picture(kQuadrants));
  NavRect out = rect(-1, -1, -1, -1);
  // A 2 x 2 box: the top-left quarter of the picture, at its size.
  ASSERT_EQ(HtmlImage_DrawItem(view_, rect(0, 0, 240, 320), 0, 10, 12, 2, 2, &out), 1);
  EXPECT_EQ(fields(out), fields(rect(10, 10, 2, 2)));
  EXPECT_EQ(at(10, 10), kPicRed);
  EXPECT_EQ(at(11, 11), kPicRed);
  EXPECT_EQ(at(12, 10), kWhite);
  EXPECT_EQ(at(10, 12), kWhite);
  // Cut by a clip that leaves its lower right quarter: the yellow part, at its place.
  ASSERT_EQ(HtmlImage_DrawItem(view_, rect(52, 42, 100, 100), 0, 50, 44, -1, -1, &out), 1);
  EXPECT_EQ(fields(out), fields(rect(52, 42, 2, 2)));
  EXPECT_EQ(at(52, 42), kPicYellow);
  EXPECT_EQ(at(53, 43), kPicYellow);
  EXPECT_EQ(at(51, 42), kWhite);
  EXPECT_EQ(at(52, 41), kWhite);
  // An enlarged picture cut at its top shows its rows from the cut on and nothing below its box.
  clear(0x00FF00);
  ASSERT_EQ(HtmlImage_DrawItem(view_, rect(0, 13, 240, 307), 0, 10, 18, 8, 8, &out), 1);
  EXPECT_EQ(fields(out), fields(rect(10, 13, 8, 5)));
  EXPECT_EQ(at(10, 13), kPicRed);
  EXPECT_EQ(at(10, 12), kGreen);
  for (int y = 17; y < 24; ++y) EXPECT_EQ(at(10, y), kGreen) << y;
  // Wholly outside: 1, nothing drawn, the out rectangle untouched.
  out = rect(-1, -1, -1, -1);
  ASSERT_EQ(HtmlImage_DrawItem(view_, rect(100, 100, 10, 10), 0, 0, 4, -1, -1, &out), 1);
  EXPECT_EQ(fields(out), fields(rect(-1, -1, -1, -1)));
  EXPECT_EQ(at(0, 0), kGreen);
}

// Records the raster-op parameter that images of the recorded classes are given.
struct ImageRecord {
  std::vector<std::uint32_t> classes;
  std::vector<int> rops;
  IImageOps ops{};
  const IImageOps* real = nullptr;
  NavClassFactory factory = nullptr;
};
ImageRecord* image_record = nullptr;

void recording_set_parm(IImage* image, int id, std::intptr_t v1, std::intptr_t v2) {
  if (id == IPARM_ROP) image_record->rops.push_back(static_cast<int>(v1));
  image_record->real->SetParm(image, id, v1, v2);
}

int recording_image(std::uint32_t clsid, IShell* shell, IModule* module, void** out) {
  image_record->classes.push_back(clsid);
  const int result = image_record->factory(clsid, shell, module, out);
  if (result == NAV_SUCCESS && *out) {
    auto* image = static_cast<IImage*>(*out);
    image_record->real = NavOps<IImageOps>(image);
    image_record->ops = *image_record->real;
    image_record->ops.SetParm = recording_set_parm;
    image->ops = &image_record->ops;
  }
  return result;
}

class ImageFromBytes : public Paint {
 protected:
  void register_classes() override {
    image_record = &record_;
    record_.factory = Env_FindClass(CLSID_IMAGE_PNG);
    ASSERT_NE(record_.factory, nullptr);
    Env_RegisterClass(CLSID_IMAGE_BMP, recording_image);
    Env_RegisterClass(CLSID_IMAGE_PNG, recording_image);
  }
  void TearDown() override {
    Paint::TearDown();
    image_record = nullptr;
  }
  ImageRecord record_;
};

TEST_F(ImageFromBytes, TheClassFollowsTheFirstBytesAndAPictureDrawsTransparently) {
  // The view's broken-image picture came first.
  ASSERT_EQ(record_.classes, (std::vector<std::uint32_t>{CLSID_IMAGE_PNG}));
  ASSERT_EQ(record_.rops, (std::vector<int>{NAV_ROP_TRANSPARENT}));
  ASSERT_NE(view_->broken_image, nullptr);
  NavImageInfo info{};
  IImage_GetInfo(view_->broken_image, &info);
  EXPECT_EQ(info.width, 16);
  EXPECT_EQ(info.height, 16);

  // "BM" asks for the bitmap class even when the rest is no bitmap; a picture of no size comes
  // back without the raster operation.
  const char not_a_bitmap[] = "BMnothing of a bitmap";
  IImage* bad = HtmlView_ImageFromBytes(shell_, not_a_bitmap, sizeof not_a_bitmap);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(record_.classes.back(), CLSID_IMAGE_BMP);
  EXPECT_EQ(record_.rops.size(), 1u);
  IImage_GetInfo(bad, &info);
  EXPECT_EQ(info.width, 0);
  IImage_Release(bad);

  // A PNG gives a picture with raster-op 7; a BMP too.
  const std::vector<std::uint8_t> png = png_of(kQuadrants);
  IImage* image = HtmlView_ImageFromBytes(shell_, png.data(), static_cast<int>(png.size()));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(record_.classes.back(), CLSID_IMAGE_PNG);
  EXPECT_EQ(record_.rops, (std::vector<int>{NAV_ROP_TRANSPARENT, NAV_ROP_TRANSPARENT}));
  IImage_Draw(image, 5, 5);
  EXPECT_EQ(at(5, 5), kPicRed);
  EXPECT_EQ(at(8, 8), kPicYellow);
  IImage_Release(image);
  package_tool::Picture p;
  std::string error;
  ASSERT_TRUE(package_tool::parse_picture(kQuadrants, p, error));
  const std::vector<std::uint8_t> bmp = package_tool::encode_bmp8(p);
  image = HtmlView_ImageFromBytes(shell_, bmp.data(), static_cast<int>(bmp.size()));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(record_.classes.back(), CLSID_IMAGE_BMP);
  EXPECT_EQ(record_.rops.size(), 3u);
  IImage_Release(image);

  // No bytes: nothing made.
  const std::size_t made = record_.classes.size();
  EXPECT_EQ(HtmlView_ImageFromBytes(shell_, nullptr, 10), nullptr);
  EXPECT_EQ(record_.classes.size(), made);
}

}  // namespace
