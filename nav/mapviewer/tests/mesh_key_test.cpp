// Mesh keys in national and world mode, with the default and unusual divisors: the pairs, the
// text codes, the bounds around their point and the distance between cells.
#include "nav/mapviewer/mesh_key.h"

#include <gtest/gtest.h>

#include <string>

#include "nav/mapviewer/tests/viewer_fixture.h"

namespace nav::viewer::test {
namespace {

// Checks the key functions against hand-worked values and against each other: a test sets the mode
// or the divisors in the fixture's state s, turns a point into a key, then asks for its code,
// bounds, offset or distance. Points in signed degrees pass through lat_of and lon_of, which read
// worldMode, so the mode must be set before the key is built. Angles are thousandths of an arc
// second, 3600000 to the degree; rounding by half a unit is needed because the cast alone cuts
// toward zero.
constexpr std::int32_t deg(double d) { return static_cast<std::int32_t>(d * 3600000 + (d < 0 ? -0.5 : 0.5)); }

class MeshKeys : public ViewerFixture {
 protected:
  // (lat, lon) in signed degrees, stored as the mode stores them.
  std::int32_t lat_of(double d) const { return deg(d) + (s.worldMode ? kLatitudeBias : 0); }
  // World mode counts longitude eastward from 0 to 360 degrees, so a western value gains a full
  // turn: -122.4 becomes 237.6 degrees, stored as 855360000.
  std::int32_t lon_of(double d) const { return deg(d) + (s.worldMode && d < 0 ? static_cast<std::int32_t>(kFullTurn) : 0); }
  MeshKey key(double lat, double lon, int level) {
    MeshKey k{};
    EXPECT_EQ(MeshKey_FromPoint(&s, lat_of(lat), lon_of(lon), level, k), 1);
    return k;
  }
  std::string code(const MeshKey& k) {
    char out[kMeshCodeSize];
    // The filler shows that a zero in out[0] was written by MeshKey_ToCode and was not there
    // before; a null result must come with an empty string.
    std::memset(out, 'x', sizeof out);
    const char* r = MeshKey_ToCode(&s, k, out);
    EXPECT_EQ(r == nullptr, out[0] == 0);
    return out;
  }
  void set_divisors(int level, int lon, int lat) {
    s.levelDivLon[level] = static_cast<std::uint8_t>(lon);
    s.levelDivLat[level] = static_cast<std::uint8_t>(lat);
  }
};

TEST_F(MeshKeys, CodesOfAPointAtEachLevel) {
  struct Case {
    int world;
    int level;
    const char* code;
  };
  // 139.75 E, 35.68 N with the default divisors.
  const Case cases[] = {
      {0, 0, "5339"},     {0, 1, "5339bb"},     {0, 2, "533946aa"},       {0, 3, "53394610"},
      {0, 4, "5339461010"}, {0, 5, "533946101000"}, {0, 6, "5339461010"}, {0, 7, "5339461010"},
      {1, 0, "188139"},   {1, 1, "188139bb"},   {1, 5, "18813946101000"},
  };
  for (const Case& c : cases) {
    s.worldMode = static_cast<std::uint8_t>(c.world);
    EXPECT_EQ(code(key(35.68, 139.75, c.level)), c.code) << "world " << c.world << " level " << c.level;
  }
  s.worldMode = 0;
  const MeshKey k = key(35.68, 139.75, 2);
  EXPECT_EQ(k.level, 2u);
  // 35.68 degrees in rows of 2/3 degree is 53.52, so lat0 is 53. The remaining 0.52 of eight rows
  // is 4.16, so lat1 is 4, and 0.16 lies in the lower half, which level 2 stores as 10.
  EXPECT_EQ(k.lat0, 53);
  EXPECT_EQ(k.lon0, 39);
  EXPECT_EQ(k.lat1, 4);
  EXPECT_EQ(k.lon1, 6);
  EXPECT_EQ(k.lat2, 10);
  EXPECT_EQ(k.lon2, 10);
  EXPECT_EQ(k.lat3, -1);
  EXPECT_EQ(k.lon4, -1);
  // West longitudes in world mode: 122.4 W is 237.6 degrees.
  s.worldMode = 1;
  // The code puts latitude first: 191 is the biased row, 237 the whole degrees of longitude.
  EXPECT_EQ(code(key(37.77, -122.4, 0)), "191237");
}

TEST_F(MeshKeys, PrimaryBoundaryBelongsToTheNorthernCell) {
  s.worldMode = 0;
  // A primary row is 2400000 units high, so k = 54 starts at exactly 36 degrees. One unit less
  // must fall in row 53, in the last of its eight sub-rows.
  for (int k : {30, 54, 60}) {
    MeshKey key2{};
    ASSERT_EQ(MeshKey_FromPoint(&s, 2400000 * k, deg(139.5), 2, key2), 1);
    EXPECT_EQ(key2.lat0, k);
    EXPECT_EQ(key2.lat1, 0);
    MeshKey below{};
    ASSERT_EQ(MeshKey_FromPoint(&s, 2400000 * k - 1, deg(139.5), 2, below), 1);
    EXPECT_EQ(below.lat0, k - 1);
    EXPECT_EQ(below.lat1, 7);
  }
}

TEST_F(MeshKeys, LevelOneAndTwoIndicesPrintAsLetters) {
  s.worldMode = 0;
  // Each pair is given longitude first but printed latitude first: lat1 = 10 and lon1 = 11 come
  // out as "ab".
  const MeshKey k{1, 39, 53, 11, 10, -1, -1, -1, -1, -1, -1};
  const std::string c = code(k);
  EXPECT_EQ(c, "5339ab");
  const MeshKey k2{2, 39, 53, 6, 4, 15, 12, -1, -1, -1, -1};
  EXPECT_EQ(code(k2), "533946cf");
}

TEST_F(MeshKeys, ValuesOutsideTheirDigitsHaveNoCode) {
  s.worldMode = 0;
  const MeshKey cases[] = {
      {1, 39, 53, 10, 16, -1, -1, -1, -1, -1, -1},   // lat1 past f
      {2, 39, 53, 6, 4, -1, 10, -1, -1, -1, -1},     // lon2 unset
      {0, -10, 53, -1, -1, -1, -1, -1, -1, -1, -1},  // 90 E: below the national numbering
      {0, 39, 100, -1, -1, -1, -1, -1, -1, -1, -1},  // three digits in national mode
      {8, 39, 53, -1, -1, -1, -1, -1, -1, -1, -1},   // no such level
  };
  for (const MeshKey& k : cases) {
    char out[kMeshCodeSize];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(MeshKey_ToCode(&s, k, out), nullptr) << k.level << " " << k.lat1 << " " << k.lon0;
    EXPECT_EQ(out[0], 0);
  }
  // Level-1 divisors above 6 give such values: the last seventh of the cell is index 16.
  set_divisors(1, 7, 7);
  // 35.999 * 1.5 leaves 0.9985 of a row; times 7 that is index 6, stored as 10 + 6 = 16, one more
  // than the letter f can show.
  const MeshKey k = key(35.999, 139.99, 1);
  EXPECT_EQ(k.lat1, 16);
  EXPECT_EQ(code(k), "");
  // In world mode three digits are room enough.
  s.worldMode = 1;
  EXPECT_EQ(code(MeshKey{0, 359, 269, -1, -1, -1, -1, -1, -1, -1, -1}), "269359");
}

TEST_F(MeshKeys, BoundsContainThePointAndDistancesCountCells) {
  struct Divisors {
    int lon[6], lat[6];
  };
  const Divisors tables[] = {
      {{1, 2, 2, 10, 2, 4}, {1, 2, 2, 10, 2, 4}},   // the defaults
      {{1, 3, 5, 10, 5, 10}, {1, 5, 3, 10, 3, 6}},  // unusual, and not the same both ways
      {{1, 6, 6, 10, 1, 1}, {1, 1, 1, 10, 1, 2}},
  };
  // The last point lies exactly on the west edge of its cell at each level, and on the south edge
  // from level 2 to 5, which tests that those edges belong to the cell.
  const std::pair<double, double> points[] = {{35.68, 139.75}, {24.99, 121.51}, {43.06, 141.35}, {35.0, 139.0}};
  for (int world = 0; world <= 1; ++world) {
    s.worldMode = static_cast<std::uint8_t>(world);
    for (const Divisors& d : tables) {
      for (int l = 0; l < 6; ++l) set_divisors(l, d.lon[l], d.lat[l]);
      for (const auto& [lat, lon] : points) {
        for (int level = 0; level <= 5; ++level) {
          const MeshKey k = key(lat, lon, level);
          GeoRect b{};
          ASSERT_EQ(MeshKey_Bounds(&s, k, b), 1);
          const std::string where = "world " + std::to_string(world) + " level " + std::to_string(level) + " at " +
                                    std::to_string(lat) + "," + std::to_string(lon) + " div " + std::to_string(d.lon[1]);
          EXPECT_LE(b.west, lon_of(lon)) << where;
          EXPECT_LT(lon_of(lon), b.east) << where;
          EXPECT_LE(b.south, lat_of(lat)) << where;
          EXPECT_LT(lat_of(lat), b.north) << where;
          EXPECT_NE(code(k), "") << where;
          // Cells 3 east and 2 north, and 1 west and 4 south.
          for (const auto& [dx, dy] : {std::pair{3, 2}, std::pair{-1, -4}, std::pair{0, 0}}) {
            MeshKey other{};
            ASSERT_EQ(MeshKey_Offset(&s, k, other, dx, dy), 1) << where;
            // Neither 99 is an expected distance, so a value left unwritten fails.
            int cx = 99, cy = 99;
            ASSERT_EQ(MeshKey_Distance(&s, k, other, cx, cy), 1);
            EXPECT_EQ(cy, dy) << where;
            // World mode wraps around the globe, so the count for a westward step is left
            // unchecked there; the comparison of the keys below still covers it.
            if (dx >= 0 || !world) {
              EXPECT_EQ(cx, dx) << where;
            }
            EXPECT_EQ(MeshKey_Equal(k, other), dx == 0 && dy == 0 ? 1 : 0) << where;
          }
        }
      }
    }
  }
}

TEST_F(MeshKeys, WorldModeWrapsAtTheDateLineAndTheMeridian) {
  s.worldMode = 1;
  const MeshKey west = key(51.5, -0.5, 0);   // 359.5 degrees
  const MeshKey east = key(51.5, 0.5, 0);
  EXPECT_EQ(west.lon0, 359);
  EXPECT_EQ(east.lon0, 0);
  int dx = 0, dy = 0;
  ASSERT_EQ(MeshKey_Distance(&s, west, east, dx, dy), 1);
  EXPECT_EQ(dx, 1);
  EXPECT_EQ(dy, 0);
  MeshKey next{};
  ASSERT_EQ(MeshKey_Offset(&s, west, next, 1, 0), 1);
  EXPECT_EQ(MeshKey_Equal(next, east), 1);
  GeoRect b{};
  ASSERT_EQ(MeshKey_Bounds(&s, west, b), 1);
  // The east edge stays at the full turn instead of wrapping to 0, which keeps west below east for
  // the last column.
  EXPECT_EQ(b.east, 1296000000);
  EXPECT_EQ(b.west, 1296000000 - 3600000);
}

TEST_F(MeshKeys, EqualComparesTheLevelAndAllFivePairs) {
  const MeshKey a{5, 39, 53, 6, 4, 1, 0, 1, 0, 0, 0};
  MeshKey b = a;
  EXPECT_EQ(MeshKey_Equal(a, b), 1);
  b.lat4 = 1;
  EXPECT_EQ(MeshKey_Equal(a, b), 0);
  b = a;
  b.lon4 = 1;
  EXPECT_EQ(MeshKey_Equal(a, b), 0);
  b = a;
  b.level = 4;
  EXPECT_EQ(MeshKey_Equal(a, b), 0);
}

TEST_F(MeshKeys, ZeroDivisorsAndBadLevelsAreRefused) {
  MeshKey k{};
  EXPECT_EQ(MeshKey_FromPoint(&s, deg(35), deg(139), 8, k), 0);
  EXPECT_EQ(MeshKey_FromPoint(&s, deg(35), deg(139), -1, k), 0);
  // A zero level-3 divisor must stop level 3 and also level 5, which subdivides through it, while
  // level 2 never reaches it and still works.
  set_divisors(3, 0, 0);
  EXPECT_EQ(MeshKey_FromPoint(&s, deg(35), deg(139), 3, k), 0);
  EXPECT_EQ(k.lat0, -1);
  EXPECT_EQ(MeshKey_FromPoint(&s, deg(35), deg(139), 5, k), 0);
  EXPECT_EQ(MeshKey_FromPoint(&s, deg(35), deg(139), 2, k), 1);
  GeoRect b{};
  // The key holds level-2 pairs; relabelled as level 4 it would need the zeroed level-3 divisor,
  // so no bounds may come back.
  k.level = 4;
  EXPECT_EQ(MeshKey_Bounds(&s, k, b), 0);
}

}  // namespace
}  // namespace nav::viewer::test
