// The geometry of a view: screen and geographic conversions both ways (flat, rotated, tilted),
// the extent of a view in both modes, tile positions, projected quadrilaterals and which cells a
// view shows.
#include "nav/mapviewer/view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "nav/draw/draw.h"
#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/testdata/mesh_builder.h"
#include "nav/mapviewer/tests/viewer_fixture.h"

namespace nav::viewer::test {
namespace {

// Converts degrees to units of 1/3600000 degree. Adding half a unit away from zero before the
// cast, which truncates, rounds to the nearest: deg(139.75) is 503100000. A full turn, 1296000000,
// still fits in 32 bits.
constexpr std::int32_t deg(double d) { return static_cast<std::int32_t>(d * 3600000 + (d < 0 ? -0.5 : 0.5)); }

// National mode with 240 by 240 tiles on each level and a 240 by 320 screen. A level-3 cell is
// 45000 by 30000 units, so at zoom 100 one pixel is 187.5 units of longitude and 125 of latitude;
// the expected numbers below follow from this.
class View : public ViewerFixture {
 protected:
  void SetUp() override {
    // The base runs first, so the values set after it are the ones that stand.
    ViewerFixture::SetUp();
    s.worldMode = 0;
    for (int l = 0; l < kLevelCount; ++l) {
      s.levelTileWidth[l] = 240;
      s.levelTileHeight[l] = 240;
    }
    s.viewWidth = 240;
    s.viewHeight = 320;
  }
  // Puts the perspective centre in the middle of the view, at 120,160, so viewWidth and viewHeight
  // must be set before the call. The angle is stored unsigned and must not be negative.
  void tilt(int degrees, int eye) {
    s.tiltAngle = static_cast<std::uint32_t>(degrees);
    s.eyeDistance = eye;
    s.perspectiveCentre[0] = s.viewWidth / 2;
    s.perspectiveCentre[1] = s.viewHeight / 2;
  }
  const PixelRect rect{0, 0, 240, 320};
  const std::int32_t lon = deg(139.75), lat = deg(35.68);
};

TEST_F(View, CentreShowsAtTheScreenCentre) {
  // The centre is the point the view turns about, so the angle must not move it.
  for (int angle : {0, 30, 90, 200}) {
    std::int32_t x = 0, y = 0;
    const GeoPoint centre{lon, lat};
    EXPECT_EQ(View_GeoToScreen(&s, rect, lon, lat, &centre, 3, 100, angle, &x, &y), 1) << angle;
    EXPECT_NEAR(x, 120, 1) << angle;
    EXPECT_NEAR(y, 160, 1) << angle;
  }
  // One tile east and north: 240 pixels right and up at zoom 100, 480 at zoom 200.
  const GeoPoint east{lon + 45000 / 4, lat + 30000 / 4};
  std::int32_t x = 0, y = 0;
  // The point is a quarter of a cell away each way: 11250 of 45000 and 7500 of 30000 are both 60
  // of 240 pixels. That gives x 120 + 60 and, as y grows downwards, y 160 - 60.
  EXPECT_EQ(View_GeoToScreen(&s, rect, lon, lat, &east, 3, 100, 0, &x, &y), 1);
  EXPECT_NEAR(x, 180, 1);
  EXPECT_NEAR(y, 100, 1);
  // Zoom 200 doubles the 60 pixels to 120, giving 240 and 40.
  EXPECT_EQ(View_GeoToScreen(&s, rect, lon, lat, &east, 3, 200, 0, &x, &y), 1);
  EXPECT_NEAR(x, 240, 1);
  EXPECT_NEAR(y, 40, 1);
  // Turned by 90 degrees, east points up.
  EXPECT_EQ(View_GeoToScreen(&s, rect, lon, lat, &east, 3, 100, 90, &x, &y), 1);
  // The 60 pixels east now count upwards and the 60 pixels north to the left, hence 120 - 60 and
  // 160 - 60.
  EXPECT_NEAR(x, 60, 1);
  EXPECT_NEAR(y, 100, 1);
}

// Screen to geographic and back returns each pixel within the rounding of the two turns and the
// perspective steps (3 pixels), flat, turned and tilted, in both modes.
TEST_F(View, ScreenToGeoAndBackRoundTrips) {
  struct Case {
    int world, angle, tilt, level;
    std::uint32_t zoom;
  };
  const Case cases[] = {{0, 0, 0, 3, 100}, {0, 30, 0, 3, 100}, {0, 270, 0, 2, 150}, {0, 0, 40, 3, 100},
                        {0, 45, 60, 4, 100}, {1, 0, 0, 3, 100}, {1, 120, 30, 5, 300}, {0, 359, 20, 1, 100}};
  for (const Case& c : cases) {
    s.worldMode = static_cast<std::uint8_t>(c.world);
    // In world mode the viewer's latitudes carry kLatitudeBias, so the centre must carry it too.
    const std::int32_t clat = lat + (c.world ? kLatitudeBias : 0);
    tilt(c.tilt, 400);
    // Six rows and seven columns; the last of each, 320 and 240, lie on the far edge of the
    // screen.
    for (int sy = 20; sy <= 320; sy += 60) {
      for (int sx = 0; sx <= 240; sx += 40) {
        GeoPoint g{};
        ASSERT_EQ(View_ScreenToGeo(&s, rect, lon, clat, g, c.level, c.zoom, c.angle, sx, sy), 1);
        std::int32_t x = 0, y = 0;
        // The return value is not checked, because a pixel on the edge may come back slightly
        // outside. Only the distance to the starting pixel counts.
        View_GeoToScreen(&s, rect, lon, clat, &g, c.level, c.zoom, c.angle, &x, &y);
        EXPECT_LE(std::abs(x - sx), 3) << "angle " << c.angle << " tilt " << c.tilt << " at " << sx << "," << sy;
        EXPECT_LE(std::abs(y - sy), 3) << "angle " << c.angle << " tilt " << c.tilt << " at " << sx << "," << sy;
      }
    }
  }
}

TEST_F(View, GeoBoundsNationalMatchesTheCorners) {
  GeoRect geo{};
  PixelRect box{};
  // View_SetCentre is not called here, so the flat centre that belongs to the rectangle is set by
  // hand.
  s.flatCentre[0] = 120;
  s.flatCentre[1] = 160;
  ASSERT_EQ(View_GeoBounds(&s, rect, lon, lat, 100, 0, geo, box, 3), 1);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 240);
  EXPECT_EQ(box.bottom, 320);
  // 240 pixels are one level-3 cell (45,000 wide), 320 pixels 4/3 of one (30,000 high).
  EXPECT_EQ(geo.east - geo.west, 45000);
  // 320 pixels at 125 units each are 40000, half of it on either side of the centre.
  EXPECT_EQ(geo.north - geo.south, 40000);
  EXPECT_EQ(geo.east, lon + 22500);
  EXPECT_EQ(geo.south, lat - 20000);
  // A turned view has the wider box of its turned corners.
  ASSERT_EQ(View_GeoBounds(&s, rect, lon, lat, 100, 90, geo, box, 3), 1);
  // The 240 by 320 screen lies on its side after a quarter turn, so width and height change
  // places; the 1 allows for the rounding of the turn.
  EXPECT_NEAR(box.right - box.left, 320, 1);
  EXPECT_NEAR(box.bottom - box.top, 240, 1);
}

TEST_F(View, GeoBoundsWorldModeWrapsNearLongitudeZero) {
  s.worldMode = 1;
  s.flatCentre[0] = 120;
  s.flatCentre[1] = 160;
  GeoRect geo{};
  PixelRect box{};
  const std::int32_t near_zero = static_cast<std::int32_t>(kFullTurn) - 1000;  // just west of 0
  // A level-0 cell in world mode is one degree, 3600000 units, wide, so the 120 pixels on each
  // side of the centre are 1800000 units.
  ASSERT_EQ(View_GeoBounds(&s, rect, near_zero, deg(51.5) + kLatitudeBias, 100, 0, geo, box, 0), 1);
  EXPECT_GT(geo.west, 1290000000);
  EXPECT_LT(geo.west, 1296000000);
  EXPECT_GT(geo.east, 0);
  EXPECT_LT(geo.east, 3600000);
  // The east edge passes longitude 0 and starts again at 1799000, while the west edge stays at
  // 1294199000. East is then smaller than west, so their plain difference is not the width of the
  // view.
  EXPECT_EQ(geo.east, 1800000 - 1000);
  EXPECT_EQ(geo.west, 1296000000 - 1800000 - 1000);
}

TEST_F(View, GeoBoundsTakesTheCachedTileSize) {
  MeshKey key{};
  // The record is stored under the cell that holds the view's centre, where View_GeoBounds finds
  // it.
  ASSERT_EQ(MeshKey_FromPoint(&s, lat, lon, 3, key), 1);
  testdata::MeshDescription d;
  d.tileWidth = 480;
  d.tileHeight = 120;
  const auto record = testdata::BuildMeshRecord(d);
  ASSERT_GE(MeshCache_Insert(&s, key, block(record), static_cast<std::uint32_t>(record.size())), 0);
  GeoRect geo{};
  PixelRect box{};
  s.flatCentre[0] = 120;
  s.flatCentre[1] = 160;
  ASSERT_EQ(View_GeoBounds(&s, rect, lon, lat, 100, 0, geo, box, 3), 1);
  // The cached size replaces the level's 240 by 240 in the state. 240 of 480 pixels are half a
  // cell, 22500 units wide, and 320 pixels of 120 each are 8/3 of one, 80000 high.
  EXPECT_EQ(s.levelTileWidth[3], 480);
  EXPECT_EQ(s.levelTileHeight[3], 120);
  EXPECT_EQ(geo.east - geo.west, 22500);
  EXPECT_EQ(geo.north - geo.south, 80000);
}

TEST_F(View, DegenerateSizesAnswerError16AndOutsideError2048) {
  GeoRect geo{};
  PixelRect box{};
  s.levelTileWidth[3] = 0;
  // The error is cleared before each call, so a code left by an earlier case cannot satisfy a
  // later check.
  s.lastError = 0;
  EXPECT_EQ(View_GeoBounds(&s, rect, lon, lat, 100, 0, geo, box, 3), 0);
  EXPECT_EQ(s.lastError, kErrorDegenerate);
  EXPECT_EQ(box.right, 240);  // the pixel box is still given
  // Each case spoils one input and puts it back, so the next failure has a single cause.
  s.levelTileWidth[3] = 240;
  s.lastError = 0;
  EXPECT_EQ(View_GeoBounds(&s, rect, lon, lat, 0, 0, geo, box, 3), 0);  // zoom 0: no tile
  EXPECT_EQ(s.lastError, kErrorDegenerate);
  s.lastError = 0;
  // Left and right are equal, so the rectangle has no width.
  EXPECT_EQ(View_GeoBounds(&s, PixelRect{5, 5, 5, 100}, lon, lat, 100, 0, geo, box, 3), 0);
  EXPECT_EQ(s.lastError, kErrorDegenerate);

  const GeoPoint p{lon, lat};
  std::int32_t x = 0, y = 0;
  s.lastError = 0;
  EXPECT_EQ(View_GeoToRotated(&s, PixelRect{0, 0, 0, 320}, lon, lat, &p, 3, 100, 0, &x, &y), 0);
  EXPECT_EQ(s.lastError, kErrorDegenerate);
  GeoPoint g{};
  s.lastError = 0;
  // Here the height is zero instead.
  EXPECT_EQ(View_FlatToGeo(&s, 1, 1, g, PixelRect{0, 0, 240, 0}, 0, lon, lat, 1000, 1000), 0);
  EXPECT_EQ(s.lastError, kErrorDegenerate);
  s.lastError = 0;
  EXPECT_EQ(View_ScreenToGeo(&s, rect, lon, lat, g, 3, 0, 0, 10, 10), 0);
  EXPECT_EQ(s.lastError, kErrorDegenerate);
  FlatPoint f{};
  // A level whose longitude divisor is zero has no cell width to scale by, and must give an error
  // instead of a division by zero.
  s.levelDivLon[3] = 0;
  MeshKey key{3, 39, 53, 6, 4, 0, 1, -1, -1, -1, -1};
  s.lastError = 0;
  EXPECT_EQ(View_GeoToTilePixel(&s, key, 100, lat, lon, f), 0);
  EXPECT_EQ(s.lastError, kErrorDegenerate);
  s.levelDivLon[3] = 10;

  // A point far east is outside.
  const GeoPoint far{lon + 450000, lat};
  s.lastError = 0;
  // 450000 units are ten cells, or 2400 pixels, right of the centre. The position is still written
  // when the answer is 0, which the check on x relies on.
  EXPECT_EQ(View_GeoToRotated(&s, PixelRect{0, 0, 240, 320}, lon, lat, &far, 3, 100, 0, &x, &y), 0);
  EXPECT_EQ(s.lastError, kErrorOutside);
  EXPECT_GT(x, 240);
  EXPECT_EQ(View_GeoToScreen(&s, rect, lon, lat, &far, 3, 100, 0, &x, &y), 0);
}

TEST_F(View, TilePixelOfACell) {
  MeshKey key{};
  ASSERT_EQ(MeshKey_FromPoint(&s, lat, lon, 3, key), 1);
  GeoRect b{};
  ASSERT_EQ(MeshKey_Bounds(&s, key, b), 1);
  struct Case {
    std::int32_t lat, lon;
    FlatPoint at;
  };
  const Case cases[] = {{b.north, b.west, {0, 0}},
                        {b.south, b.west, {0, 240}},
                        {b.south, b.east, {240, 240}},
                        {(b.north + b.south) / 2, (b.west + b.east) / 2, {120, 120}}};
  // Tile pixels start at the cell's north-west corner and y grows southwards, so the south edge is
  // at 240.
  for (const Case& c : cases) {
    FlatPoint f{};
    ASSERT_EQ(View_GeoToTilePixel(&s, key, 100, c.lat, c.lon, f), 1);
    EXPECT_EQ(f.x, c.at.x);
    EXPECT_EQ(f.y, c.at.y);
  }
  // World mode: a point just east of 0 lies one step east of the cell at 359 degrees.
  s.worldMode = 1;
  MeshKey last{};
  ASSERT_EQ(MeshKey_FromPoint(&s, deg(51.5) + kLatitudeBias, static_cast<std::int32_t>(kFullTurn) - 10, 0, last), 1);
  FlatPoint f{};
  ASSERT_EQ(View_GeoToTilePixel(&s, last, 100, deg(51.5) + kLatitudeBias, 36000, f), 1);
  // 36000 units are 2.4 pixels of a one-degree cell, giving 2 behind the full 240 of the last
  // cell. Without the wrap the point would lie hundreds of cells to the west.
  EXPECT_EQ(f.x, 240 + 2);
}

TEST_F(View, CentresAndFlatBounds) {
  View_SetCentre(&s, PixelRect{0, 0, 240, 320});
  EXPECT_EQ(s.screenCentre[0], 120);
  EXPECT_EQ(s.screenCentre[1], 160);
  EXPECT_EQ(s.flatCentre[0], 120);
  EXPECT_EQ(s.flatCentre[1], 160);
  s.screenCentreFixed = 1;
  s.screenCentre[0] = 100;
  s.screenCentre[1] = 250;
  // With a fixed screen centre the call keeps the caller's 100,250 and takes the flat centre from
  // it.
  View_SetCentre(&s, PixelRect{0, 0, 240, 320});
  EXPECT_EQ(s.screenCentre[0], 100);
  EXPECT_EQ(s.flatCentre[1], 250);
  s.screenCentreFixed = 0;

  tilt(45, 300);
  PixelRect flat{};
  ASSERT_EQ(View_FlatBounds(&s, rect, flat), 1);
  // Wider at the top than the screen, and reaching further up.
  EXPECT_LT(flat.left, 0);
  EXPECT_GT(flat.right, 240);
  EXPECT_LT(flat.top, 0);
  ScreenPoint top_left{0, 0};
  // The top of a tilted view is its widest part, so the unprojected top-left corner gives the left
  // bound.
  Proj_Unperspective16(&s, top_left, 0, 0);
  EXPECT_EQ(flat.left, top_left.x);
  View_SetCentre(&s, flat);
  // The perspective centre is a fixed point of the mapping.
  EXPECT_EQ(s.flatCentre[0], 120 - flat.left);
  EXPECT_EQ(s.flatCentre[1], 160 - flat.top);
}

// Keeps a copy of each polygon's points, so the test does not depend on the caller's array after
// the drawing call.
struct RecordingGraphics : IGraphics {
  std::vector<std::vector<NavPoint>> polygons;
};

int record_polygon(IGraphics* self, const NavPolygon* polygon) {
  // The cast holds because this function is only put in the table of a RecordingGraphics.
  static_cast<RecordingGraphics*>(self)->polygons.emplace_back(polygon->points, polygon->points + polygon->count);
  return 1;
}

TEST_F(View, ProjectAndDrawQuads) {
  // The other entries stay null, so drawing a quad may use nothing but DrawPolygon.
  IGraphicsOps ops{};
  ops.DrawPolygon = record_polygon;
  RecordingGraphics g;
  g.ops = &ops;
  s.screenCentre[0] = 120;
  s.screenCentre[1] = 160;
  const std::int16_t offset[2] = {10, 20};
  ScreenPoint q[4];
  // The offset is added after the turn. Corner 120,160 is the centre and stays, then moves to
  // 130,180; corner 140,160 turns to 120,140 and moves to 130,160.
  ASSERT_EQ(View_ProjectQuad(&s, offset, 120, 160, 20, 10, 90, q), 1);
  // Turned about the centre by 90: the east corner goes up.
  EXPECT_EQ(q[0].x, 130);
  EXPECT_EQ(q[0].y, 180);
  EXPECT_EQ(q[1].x, 130);
  EXPECT_EQ(q[1].y, 160);
  EXPECT_EQ(View_DrawQuad(&s, &g, offset, 120, 160, 20, 10, 90), 1);
  ASSERT_EQ(g.polygons.size(), 1u);
  ASSERT_EQ(g.polygons[0].size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g.polygons[0][i].x, q[i].x);
    EXPECT_EQ(g.polygons[0][i].y, q[i].y);
  }
  // A corner beyond the horizon: nothing drawn, still 1.
  tilt(80, 50);
  // Projecting reports the failure with 0, while drawing treats it as nothing to do. The one
  // polygon counted below is from the earlier call. A null offset is accepted.
  EXPECT_EQ(View_ProjectQuad(&s, nullptr, 0, 0, 240, 320, 0, q), 0);
  EXPECT_EQ(View_DrawQuad(&s, &g, nullptr, 0, 0, 240, 320, 0), 1);
  EXPECT_EQ(g.polygons.size(), 1u);
}

TEST_F(View, CellVisibility) {
  MeshKey centre{};
  ASSERT_EQ(MeshKey_FromPoint(&s, lat, lon, 3, centre), 1);
  GeoRect cell{};
  ASSERT_EQ(MeshKey_Bounds(&s, centre, cell), 1);
  // Centred in its cell at zoom 50: the view is two cells wide and 8/3 high.
  const std::int32_t clon = (cell.west + cell.east) / 2, clat = (cell.north + cell.south) / 2;
  for (int t : {0, 40}) {
    tilt(t, 400);
    for (int angle : {0, 45}) {
      EXPECT_EQ(View_CellVisible(&s, rect, centre, clon, clat, 3, 50, angle), 1) << t << " " << angle;
      struct Case {
        int dx, dy, visible;
      };
      // A cell is 120 pixels wide at zoom 50, and a corner of the screen is 200 pixels from its
      // centre. The direct neighbours start 60 pixels away and show; the cell six steps off starts
      // at 660 and stays out at any angle.
      const Case cases[] = {{1, 0, 1}, {0, 1, 1}, {-1, 0, 1}, {6, 0, 0}, {0, -8, 0}, {-5, 5, 0}};
      for (const Case& c : cases) {
        MeshKey other{};
        ASSERT_EQ(MeshKey_Offset(&s, centre, other, c.dx, c.dy), 1);
        EXPECT_EQ(View_CellVisible(&s, rect, other, clon, clat, 3, 50, angle), c.visible)
            << "tilt " << t << " angle " << angle << " cell " << c.dx << "," << c.dy;
      }
    }
  }
  // A big cell around a zoomed-in view has no corner on the screen but covers it.
  MeshKey primary{};
  ASSERT_EQ(MeshKey_FromPoint(&s, lat, lon, 0, primary), 1);
  tilt(0, 0);
  // The view is a quarter of a level-3 cell wide, so a test of the cell's corners alone would miss
  // this. The level passed is the view's, not the key's.
  EXPECT_EQ(View_CellVisible(&s, rect, primary, lon, lat, 3, 400, 0), 1);
}

}  // namespace
}  // namespace nav::viewer::test
