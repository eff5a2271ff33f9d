// The shape passes on the 5-6-5 back buffer: the style look-up, casings and cores, area outlines
// and the cell border, directed lines with their arrow head, buildings, dashed, thick, railway
// and simplified lines, and the bounds of the point buffers. Each case builds its own palette.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "nav/draw/tests/pixel.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/mapviewer/meshdraw.h"
#include "nav/mapviewer/palette.h"
#include "nav/mapviewer/renderer.h"
#include "nav/mapviewer/tests/mviewer_fixture.h"
#include "nav/mapviewer/testdata/mesh_builder.h"
#include "nav/mapviewer/testdata/palette_builder.h"

namespace nav::viewer::test {
namespace {

constexpr NavRGB kWhite = NAV_RGB(0xF8, 0xFC, 0xF8);
// What the 5-6-5 buffer keeps of a colour.
constexpr NavRGB kept(unsigned r, unsigned g, unsigned b) { return NAV_RGB(r & 0xF8, g & 0xFC, b & 0xF8); }

class ShapesTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    void* g = nullptr;
    ASSERT_EQ(IShell_CreateInstance(shell_, CLSID_GRAPHICS, &g), NAV_SUCCESS);
    g_ = static_cast<IGraphics*>(g);
    IGraphics_SetFillMode(g_, 1);
    s_ = std::make_unique<ViewerState>();
    ASSERT_EQ(Renderer_Init(s_.get()), 1);
    clear();
  }
  void clear() {
    const NavRect all{0, 0, 240, 320};
    IDisplay_DrawRect(env_->display, &all, 0xFFFFFF00u, 0xFFFFFF00u, NAV_RECT_FILL | NAV_RECT_FRAME);
  }
  void TearDown() override {
    Helper_Free(s_->paletteData);
    s_->paletteData = nullptr;
    Renderer_Free(s_.get());
    if (g_) IGraphics_Release(g_);
    ViewerTest::TearDown();
  }
  void palette(const std::vector<td::ShapeStyle>& styles) {
    td::PaletteDescription d;
    d.shapes = styles;
    const std::vector<std::uint8_t> bytes = td::BuildPalette(d);
    auto* block = static_cast<std::uint8_t*>(Helper_Malloc(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    ASSERT_EQ(Palette_Parse(s_.get(), block, static_cast<std::uint32_t>(bytes.size())), 1);
  }
  // The record's shapes on a 255 x 255 tile at the top-left of a view of `rect`: record x maps to
  // screen x, record y to 255 - y (y 0 is the tile's bottom edge).
  void draw(const std::vector<td::ShapeElement>& shapes, int pass, PixelRect rect = {0, 0, 240, 320},
            std::int32_t th = 255) {
    td::MeshDescription d;
    d.shapes = shapes;
    record_ = td::BuildMeshRecord(d);
    MeshDraw_Shapes(s_.get(), record_.data(), g_, 0, 0, 255, th, rect, 0, pass);
  }
  NavRGB at(int x, int y) { return envtest::pixel(env_, x, y); }
  // The screen row of record y on the 255-pixel tile.
  static int row(int y) { return 255 - ((y * 257) >> 8); }

  IGraphics* g_ = nullptr;
  std::unique_ptr<ViewerState> s_;
  std::vector<std::uint8_t> record_;
};

constexpr std::uint32_t kRoad = 0x01010000, kArea = 0x81050000, kRoute = 0x011E0000;

TEST_F(ShapesTest, AOneEntryTableFindsItsCodeAndNothingElse) {
  palette({td::LineStyle(kRoad, {true, 0, 1, 255, 0, 0})});
  EXPECT_EQ(Style_FindShape(s_.get(), kRoad), 0);
  EXPECT_EQ(Style_FindShape(s_.get(), kRoad | 0x80000000u), 0) << "bit 31 is not part of the code";
  for (std::uint32_t other : {0u, kRoad - 1, kRoad + 1, 0x7FFFFFFFu, 0xFFFFFFFFu})
    EXPECT_EQ(Style_FindShape(s_.get(), other), -1) << std::hex << other;
  // Several entries, found at every position; an empty table finds nothing.
  const std::uint8_t table[] = {1, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  for (std::uint32_t code : {1u, 5u, 9u, 0xFFFFFFFFu}) EXPECT_GE(Style_Find(table, 4, 4, code), 0) << code;
  EXPECT_EQ(Style_Find(table, 4, 4, 6), -1);
  EXPECT_EQ(Style_Find(table, 0, 4, 1), -1);
}

TEST_F(ShapesTest, ADisabledCasingDrawsNothingInTheFirstPassAndTheCoreInTheSecond) {
  palette({td::LineStyle(kRoad, {true, 0, 1, 248, 0, 0}, {false, 0, 5, 0, 0, 248})});
  const td::ShapeElement road{kRoad, {{{10, 100}, {200, 100}}}};
  draw({road}, 2);
  for (int y = row(100) - 3; y <= row(100) + 3; ++y) EXPECT_EQ(at(100, y), kWhite) << y;
  draw({road}, 0);
  EXPECT_EQ(at(100, row(100)), kept(248, 0, 0));
  EXPECT_EQ(at(100, row(100) + 1), kWhite);
  // The directed-line pass leaves an ordinary line alone.
  palette({td::LineStyle(kRoad, {true, 0, 1, 0, 0, 248})});
  draw({road}, 1);
  EXPECT_EQ(at(100, row(100)), kept(248, 0, 0));
}

TEST_F(ShapesTest, AreaEdgesOnTheCellBorderAreNotOutlined) {
  td::AreaLook look{0, 200, 0, true, 0, 0, 248};
  palette({td::AreaStyle(kArea, look)});
  const td::ShapeElement areas{kArea,
                               {{{0, 10}, {0, 200}, {80, 200}, {80, 10}, {0, 10}},
                                {{121, 10}, {121, 200}, {200, 200}, {200, 10}, {121, 10}}}};
  draw({areas}, 0);
  EXPECT_EQ(at(0, row(100)), kWhite) << "areas wait for the casing pass";
  draw({areas}, 2);
  const int mid = row(100);
  EXPECT_EQ(at(0, mid), kept(0, 200, 0)) << "x 0 is the cell border: no outline";
  EXPECT_EQ(at(40, mid), kept(0, 200, 0));
  EXPECT_EQ(at(80, mid), kept(0, 0, 248)) << "an inner edge is outlined";
  EXPECT_EQ(at(121, mid), kept(0, 0, 248)) << "x 121 is not on the border";
  EXPECT_EQ(at(40, row(200)), kept(0, 0, 248));
  // Without the outline flag the polygon shows its fill colour only.
  look.outline = false;
  palette({td::AreaStyle(kArea, look)});
  draw({areas}, 2);
  EXPECT_EQ(at(80, mid), kept(0, 200, 0));
}

TEST_F(ShapesTest, ADirectedLineLeavingTheViewGetsOneArrowHeadAtTheCrossingPointingOut) {
  palette({td::LineStyle(kRoute, {true, 0, 1, 248, 0, 0})});
  const td::ShapeElement route{kRoute, {{{100, 100}, {250, 100}}}};
  const PixelRect view{0, 0, 200, 300};
  draw({route}, 2, view);
  draw({route}, 0, view);
  EXPECT_EQ(at(150, row(100)), kWhite) << "directed lines wait for their own pass";
  draw({route}, 1, view);
  const int y = row(100);
  const NavRGB red = kept(248, 0, 0);
  EXPECT_EQ(at(150, y), red);
  // The tip at the right edge, the strokes 10 pixels back at 30 degrees either side.
  EXPECT_EQ(at(200, y), red);
  EXPECT_EQ(at(192, y - 5), red);
  EXPECT_EQ(at(192, y + 5), red);
  EXPECT_EQ(at(196, y - 2), red);
  EXPECT_EQ(at(208, y - 5), kWhite) << "the head points out of the view";
  EXPECT_EQ(at(208, y + 5), kWhite);
  EXPECT_EQ(at(108, y - 5), kWhite) << "no head where the line starts inside";
  EXPECT_EQ(at(92, y + 5), kWhite);
  // Hidden directed lines draw nothing.
  palette({td::LineStyle(kRoute, {true, 0, 1, 0, 0, 248})});
  s_->hideDirectedLines = 1;
  draw({route}, 1, view);
  EXPECT_EQ(at(150, y), red);
}

TEST_F(ShapesTest, BuildingsRiseByTheirPlaceInTheViewAndAFullBufferDrawsThemFlat) {
  const td::AreaLook look{200, 160, 120, true, 80, 40, 0, 0, 1};
  palette({td::AreaStyle(0x81060000, look)});
  s_->buildingMode = 1;
  s_->buildingBase = 12;
  // A 240 x 320 tile: record y 250 lies near the top of the view, y 20 near the bottom.
  const td::ShapeElement houses{0x81060000,
                                {{{40, 240}, {80, 240}, {80, 250}, {40, 250}, {40, 240}},
                                 {{140, 10}, {180, 10}, {180, 20}, {140, 20}, {140, 10}}}};
  td::MeshDescription d;
  d.shapes = {houses};
  record_ = td::BuildMeshRecord(d);
  const PixelRect view{0, 0, 240, 320};
  auto screen_y = [](int y) { return 320 - ((y * 322) >> 8); };
  MeshDraw_Shapes(s_.get(), record_.data(), g_, 0, 0, 240, 320, view, 0, 2);
  EXPECT_EQ(at(60, screen_y(245)), kWhite) << "buildings wait for their own layer";
  EXPECT_EQ(s_->buildingMaxHeight, 12);
  ASSERT_EQ(MeshDraw_Buildings(s_.get(), g_), 1);
  const NavRGB roof = kept(200, 160, 120);
  const int top1 = screen_y(250), top2 = screen_y(20);
  // Near the top: 4 layers (the roof 3 rows above the footprint); near the bottom: 12.
  EXPECT_NE(at(60, top1 - 3), kWhite);
  EXPECT_EQ(at(60, top1 - 4), kWhite);
  EXPECT_EQ(at(60, screen_y(245) - 3), roof);
  EXPECT_NE(at(160, top2 - 11), kWhite);
  EXPECT_EQ(at(160, top2 - 12), kWhite);
  EXPECT_EQ(at(160, screen_y(15) - 11), roof);

  // With the buffer all but full the buildings are drawn flat at once.
  s_->buildingCount = kBuildingBufferEntries - 8;
  s_->buildingMaxHeight = 0;
  clear();
  MeshDraw_Shapes(s_.get(), record_.data(), g_, 0, 0, 240, 320, view, 0, 2);
  EXPECT_EQ(at(60, screen_y(245)), roof);
  EXPECT_EQ(at(60, top1 - 3), kWhite);
  EXPECT_EQ(s_->buildingMaxHeight, 0);
  s_->buildingMode = 0;
  EXPECT_EQ(MeshDraw_Buildings(s_.get(), g_), 0);
}

// Line primitives, each on a clean buffer: which pixels of a column or row are set.
struct PrimitiveCase {
  const char* name;
  int kind;  // 0 thick, 1 styled solid, 2 dashed
  int width;
  std::vector<int> on, off;  // rows at x 50 (thick, styled) or columns at y 50 (dashed)
};

TEST_F(ShapesTest, LinePrimitivesCoverTheirOffsetsAndDashes) {
  const std::vector<PrimitiveCase> cases = {
      {"thick width 4: offsets -2 .. +1", 0, 4, {48, 49, 50, 51}, {47, 52}},
      {"thick width 3: offsets -1 .. +1", 0, 3, {49, 50, 51}, {48, 52}},
      {"thick width 1", 0, 1, {50}, {49, 51}},
      {"styled width 4: four rows", 1, 4, {49, 50, 51, 52}, {48, 53}},
      {"styled width 5: five rows", 1, 5, {48, 49, 50, 51, 52}, {47, 53}},
      {"dashed, 12 pixels: 3 on at each end", 2, 1, {10, 11, 12, 19, 20, 21}, {13, 14, 15, 16, 17, 18, 22}},
  };
  for (const PrimitiveCase& c : cases) {
    clear();
    IGraphics_SetColor(g_, 248, 0, 0, 255);
    IGraphics_SetFillColor(g_, 248, 0, 0, 255);
    const ScreenPoint line[2] = {{20, 50}, {100, 50}};
    if (c.kind == 0) Line_DrawThick(g_, 20, 50, 100, 50, c.width);
    if (c.kind == 1) Line_DrawStyled(s_.get(), g_, line, 2, c.width, 0, 0);
    if (c.kind == 2) Line_DrawDashed(g_, 10, 50, 21, 50, c.width);
    for (int v : c.on) EXPECT_EQ(c.kind == 2 ? at(v, 50) : at(50, v), kept(248, 0, 0)) << c.name << " at " << v;
    for (int v : c.off) EXPECT_EQ(c.kind == 2 ? at(v, 50) : at(50, v), kWhite) << c.name << " at " << v;
  }
  // Shifted copies: side 1 moves a rightward segment down, side 0 up; a vertical one sideways.
  const ScreenPoint right[2] = {{0, 0}, {10, 0}}, down[2] = {{0, 0}, {0, 10}};
  ScreenPoint out[4];
  ASSERT_EQ(Polyline_Offset(right, 2, out, 4, 2, 1), 2);
  EXPECT_EQ(out[0].y, 2);
  ASSERT_EQ(Polyline_Offset(right, 2, out, 4, 2, 0), 2);
  EXPECT_EQ(out[0].y, -2);
  ASSERT_EQ(Polyline_Offset(down, 2, out, 4, 3, 1), 2);
  EXPECT_EQ(out[1].x, -3);
  EXPECT_EQ(Polyline_Offset(right, 2, out, 1, 2, 1), 1) << "stops at its room";
}

TEST_F(ShapesTest, RailwaysShowWhiteDashesInsideAThreePixelLineAndTheSimplifiedModeHalvesColours) {
  palette({td::LineStyle(kRoad, {true, 5, 3, 96, 96, 96})});
  draw({td::ShapeElement{kRoad, {{{20, 100}, {200, 100}}}}}, 0);
  const int y = row(100);
  const NavRGB grey = kept(96, 96, 96);
  EXPECT_EQ(at(100, y - 1), grey);
  EXPECT_EQ(at(100, y + 1), grey);
  EXPECT_EQ(at(100, y - 2), kWhite);
  EXPECT_EQ(at(100, y + 2), kWhite);
  int white = 0, dark = 0;
  for (int x = 30; x < 190; ++x) {
    white += at(x, y) == kWhite;
    dark += at(x, y) == grey;
  }
  EXPECT_GT(white, 60);
  EXPECT_GT(dark, 60);
  EXPECT_EQ(at(20, y), kWhite) << "the dashes start at each end";
  EXPECT_EQ(at(23, y), grey);

  // Simplified: one pixel wide at half the colour.
  s_->drawFlags = kSimplifiedMode;
  palette({td::LineStyle(kRoad, {true, 0, 5, 200, 100, 240})});
  draw({td::ShapeElement{kRoad, {{{20, 50}, {200, 50}}}}}, 0);
  EXPECT_EQ(at(100, row(50)), kept(100, 50, 120));
  EXPECT_EQ(at(100, row(50) - 1), kWhite);
  EXPECT_EQ(at(100, row(50) + 1), kWhite);
}

TEST_F(ShapesTest, PointsBeyondTheHorizonAreDroppedAndALineLeftWithOnePointDrawsNothing) {
  palette({td::LineStyle(kRoad, {true, 0, 1, 248, 0, 0})});
  // Tilted about the top of the view with the eye close: the lower rows lie beyond the horizon.
  s_->tiltAngle = 80;
  s_->eyeDistance = 50;
  s_->perspectiveCentre[0] = 120;
  s_->perspectiveCentre[1] = 0;
  ScreenPoint p{};
  ASSERT_FALSE(MeshDraw_TransformPoint(s_.get(), 100, 0, 0, 0, 255, 255, PixelRect{0, 0, 240, 320}, 0, p));
  ASSERT_TRUE(MeshDraw_TransformPoint(s_.get(), 100, 250, 0, 0, 255, 255, PixelRect{0, 0, 240, 320}, 0, p));
  // One end beyond the horizon: one point is left and nothing is drawn.
  draw({td::ShapeElement{kRoad, {{{100, 250}, {100, 0}}}}}, 0);
  for (int y = 0; y < 320; y += 2)
    for (int x = 0; x < 240; x += 2) ASSERT_EQ(at(x, y), kWhite) << x << "," << y;
}

TEST_F(ShapesTest, LongShapesStayWithinTheBuffersAndAPolygonOfMoreThan256PointsDrawsNothing) {
  // 255 zigzag points in a wide line: the shifted copies need more than 256 points and are drawn
  // in pieces; the point buffers are not overrun (the sanitizer watches).
  palette({td::LineStyle(kRoad, {true, 0, 9, 248, 0, 0}, {true, 0, 13, 0, 0, 248}),
           td::AreaStyle(kArea, {0, 200, 0, true, 0, 0, 248, 4, 0})});
  td::MeshLine zigzag;
  for (int i = 0; i < 255; ++i) zigzag.push_back({static_cast<std::uint8_t>(i * 200 / 254), static_cast<std::uint8_t>(i % 2 ? 60 : 40)});
  td::MeshLine ring = zigzag;
  ring.back() = ring.front();
  for (int pass : {2, 0, 1}) draw({td::ShapeElement{kArea, {ring}}, td::ShapeElement{kRoad, {zigzag}}}, pass);
  EXPECT_EQ(at(200, row(50)), kept(248, 0, 0)) << "the end of the long road is drawn";

  clear();
  std::vector<ScreenPoint> many;
  for (int i = 0; i < 300; ++i) many.push_back({static_cast<std::int16_t>(10 + i % 200), static_cast<std::int16_t>(i < 150 ? 10 : 200)});
  IGraphics_SetColor(g_, 248, 0, 0, 255);
  IGraphics_SetFillColor(g_, 248, 0, 0, 255);
  Shape_DrawPolygon(g_, many.data(), 300);
  for (int y = 0; y < 320; y += 7)
    for (int x = 0; x < 240; x += 7) ASSERT_EQ(at(x, y), kWhite) << x << "," << y;
  Shape_DrawPolygon(g_, many.data(), 256);
  EXPECT_EQ(at(100, 100), kept(248, 0, 0)) << "256 points are drawn";
}

}  // namespace
}  // namespace nav::viewer::test
