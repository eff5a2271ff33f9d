// The mesh cache: replacement, empty cells, purges, the byte limit, the slot count, the cells
// around a point and the directed-line export.
#include "nav/mapviewer/mesh_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/mesh_record.h"
#include "nav/mapviewer/testdata/mesh_builder.h"
#include "nav/mapviewer/tests/viewer_fixture.h"

namespace nav::viewer::test {
namespace {

using namespace nav::viewer::testdata;

constexpr std::int32_t deg(double d) { return static_cast<std::int32_t>(d * 3600000 + (d < 0 ? -0.5 : 0.5)); }

// Distinct level-0 keys.
MeshKey key_n(int n) { return MeshKey{0, static_cast<std::int16_t>(n % 100), static_cast<std::int16_t>(n / 100), -1, -1, -1, -1, -1, -1, -1, -1}; }

class Cache : public ViewerFixture {
 protected:
  // Inserts a record of `size` bytes (a real block of that size) under key n.
  int put(int n, std::uint32_t size) {
    std::vector<std::uint8_t> bytes(size, 0);
    std::uint8_t* data = block(bytes);
    const int slot = MeshCache_Insert(&s, key_n(n), data, size);
    if (slot < 0) Helper_Free(data);
    return slot;
  }
  bool found(int n) {
    int slot = -1;
    return MeshCache_Find(&s, key_n(n), &slot) != nullptr && slot >= 0;
  }
  std::uint32_t sum_of_sizes() const {
    std::uint32_t sum = 0;
    for (const MeshCacheEntry& e : s.meshSlots)
      if (e.stamp) sum += e.size;
    return sum;
  }
};

TEST_F(Cache, InitValues) {
  EXPECT_EQ(s.cacheSlotCount, 128u);
  EXPECT_EQ(s.cacheClock, 1u);
  EXPECT_EQ(s.cacheByteLimit, 0xFFFFFFFFu);
  EXPECT_EQ(s.cacheBytes, 0u);
}

TEST_F(Cache, SameKeyTwiceKeepsTheFirstRecord) {
  auto* first = block({1, 2, 3});
  auto* second = block({4, 5, 6});
  EXPECT_EQ(MeshCache_Insert(&s, key_n(1), first, 3), 0);
  EXPECT_EQ(MeshCache_Insert(&s, key_n(1), second, 3), -1);
  Helper_Free(second);  // still the caller's
  int slot = -1;
  EXPECT_EQ(MeshCache_Find(&s, key_n(1), &slot), first);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(s.cacheBytes, 3u);
}

TEST_F(Cache, ReplacementTakesAnEmptySlotElseTheOldest) {
  for (int i = 0; i < 128; ++i) ASSERT_EQ(put(i, 10), i);
  // Use every record but number 5, so that 5 has the smallest stamp.
  for (int i = 0; i < 128; ++i)
    if (i != 5) {
      ASSERT_TRUE(found(i));
    }
  EXPECT_EQ(put(1000, 10), 5);
  EXPECT_FALSE(found(5));
  EXPECT_TRUE(found(1000));
  // A slot that is freed is used next, even though older slots exist.
  s.meshSlots[77].stamp = 0;  // as a purge leaves it
  Helper_Free(s.meshSlots[77].data);
  s.meshSlots[77] = MeshCacheEntry{};
  s.cacheBytes -= 10;
  EXPECT_EQ(put(1001, 10), 77);
  EXPECT_EQ(s.cacheBytes, sum_of_sizes());
}

// Mended: a lookup of a missing cell changes nothing.
TEST_F(Cache, FindMissOnAFullCacheChangesNothing) {
  for (int i = 0; i < 128; ++i) ASSERT_EQ(put(i, 10 + i), i);
  std::vector<MeshCacheEntry> before(s.meshSlots, s.meshSlots + kCacheSlots);
  const std::uint32_t bytes = s.cacheBytes;
  int slot = 7;
  EXPECT_EQ(MeshCache_Find(&s, key_n(999), &slot), nullptr);
  EXPECT_EQ(slot, -1);
  EXPECT_EQ(s.cacheBytes, bytes);
  for (int i = 0; i < kCacheSlots; ++i) {
    EXPECT_EQ(s.meshSlots[i].data, before[i].data) << i;
    EXPECT_EQ(s.meshSlots[i].stamp, before[i].stamp) << i;
  }
  EXPECT_EQ(MeshCache_Lookup(&s, key_n(999), 1, 1), -1);
}

TEST_F(Cache, EmptyCellsAreKnownButHoldNothing) {
  MeshKey k{};
  ASSERT_EQ(MeshKey_FromPoint(&s, deg(35.68) + kLatitudeBias, deg(139.75), 0, k), 1);
  ASSERT_EQ(MeshCache_Insert(&s, k, nullptr, 2), 0);
  EXPECT_EQ(s.cacheBytes, 2u);
  EXPECT_EQ(MeshCache_Lookup(&s, k, 1, 0), 0);
  EXPECT_EQ(MeshCache_Lookup(&s, k, 0, 0), -1);
  int slot = -1;
  EXPECT_EQ(MeshCache_Find(&s, k, &slot), nullptr);
  EXPECT_EQ(slot, 0);
  // The cells around a point: the empty one is not asked for again.
  MeshCache_CollectMissing(&s, deg(35.68) + kLatitudeBias, deg(139.75), 2);
  ASSERT_EQ(s.missingCount, 3);
  for (int i = 0; i < s.missingCount; ++i) EXPECT_EQ(MeshKey_Equal(s.missingKeys[i], k), 0);
}

TEST_F(Cache, CollectMissingTakesTheFourNearestCells) {
  s.worldMode = 0;
  struct Case {
    int kind;
    double lat, lon;
    int dlat, dlon;  // direction of the neighbours
  };
  // 35.68 N lies in the upper half of its primary cell (35.333..36) but the lower half of its
  // level-1 cell; the longitude 139.75 likewise in 139..140 and 139.5..140.
  const Case cases[] = {{2, 35.68, 139.75, 1, 1}, {3, 35.68, 139.75, -1, -1}, {4, 35.68, 139.75, -1, -1}, {3, 35.4, 139.2, -1, -1}};
  for (const Case& c : cases) {
    s.missingCount = 0;
    const int level = c.kind - 2;
    MeshCache_CollectMissing(&s, deg(c.lat), deg(c.lon), c.kind);
    ASSERT_EQ(s.missingCount, 4) << c.kind;
    MeshKey home{};
    ASSERT_EQ(MeshKey_FromPoint(&s, deg(c.lat), deg(c.lon), level, home), 1);
    const int expected[4][2] = {{0, 0}, {c.dlat, 0}, {0, c.dlon}, {c.dlat, c.dlon}};
    for (int i = 0; i < 4; ++i) {
      int dx = 0, dy = 0;
      ASSERT_EQ(MeshKey_Distance(&s, home, s.missingKeys[i], dx, dy), 1);
      EXPECT_EQ(dy, expected[i][0]) << "kind " << c.kind << " key " << i;
      EXPECT_EQ(dx, expected[i][1]) << "kind " << c.kind << " key " << i;
    }
  }
  // Other kinds collect nothing; collecting twice lists the cells twice; the list stops at 256.
  s.missingCount = 0;
  MeshCache_CollectMissing(&s, deg(35.68), deg(139.75), 5);
  MeshCache_CollectMissing(&s, deg(35.68), deg(139.75), 1);
  EXPECT_EQ(s.missingCount, 0);
  MeshCache_CollectMissing(&s, deg(35.68), deg(139.75), 2);
  MeshCache_CollectMissing(&s, deg(35.68), deg(139.75), 2);
  EXPECT_EQ(s.missingCount, 8);
  for (int i = 0; i < 100; ++i) MeshCache_CollectMissing(&s, deg(35.68), deg(139.75), 3);
  EXPECT_EQ(s.missingCount, 256);
}

TEST_F(Cache, PurgeByAgeKeepsTheSumOfTheRest) {
  for (int i = 0; i < 10; ++i) ASSERT_GE(put(i, 100 + i), 0);
  const std::uint32_t limit = s.meshSlots[4].stamp;  // frees records 0..3
  MeshCache_Purge(&s, limit);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(found(i), i >= 4) << i;
  EXPECT_EQ(s.cacheBytes, 104u + 105 + 106 + 107 + 108 + 109);
  EXPECT_EQ(s.cacheBytes, sum_of_sizes());
  MeshCache_Purge(&s, 0xFFFFFFFFu);
  EXPECT_EQ(s.cacheBytes, 0u);
  for (const MeshCacheEntry& e : s.meshSlots) EXPECT_EQ(e.data, nullptr);
}

TEST_F(Cache, ByteLimit) {
  s.cacheByteLimit = 1000;
  ASSERT_GE(put(1, 300), 0);
  ASSERT_GE(put(2, 300), 0);
  EXPECT_EQ(s.cacheBytes, 600u);
  ASSERT_GE(put(3, 500), 0);  // evicts the oldest, record 1
  EXPECT_FALSE(found(1));
  EXPECT_TRUE(found(2));
  EXPECT_TRUE(found(3));
  EXPECT_EQ(s.cacheBytes, 800u);
  // Larger than the limit: refused, nothing evicted.
  EXPECT_EQ(put(4, 1001), -1);
  EXPECT_EQ(s.cacheBytes, 800u);
  EXPECT_TRUE(found(2));
  // Exactly the limit can never fit: refused after evicting.
  EXPECT_EQ(put(5, 1000), -1);
  EXPECT_EQ(s.cacheBytes, 0u);
}

// Mended: the sum of the stored sizes and a new one is taken without wrapping.
TEST_F(Cache, ByteSumsDoNotWrap) {
  auto* a = block({1});
  auto* b = block({2});
  ASSERT_EQ(MeshCache_Insert(&s, key_n(1), a, 0x80000000u), 0);
  ASSERT_GE(MeshCache_Insert(&s, key_n(2), b, 0x80000000u), 0);
  EXPECT_EQ(MeshCache_Lookup(&s, key_n(1), 1, 0), -1);  // evicted to make room
  EXPECT_EQ(s.cacheBytes, 0x80000000u);
}

// Mended: with 256 slots set, all of them are used; giving slots up frees their records.
TEST_F(Cache, SlotCount) {
  EXPECT_EQ(MeshCache_SetSlotCount(&s, 300), 256u);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(put(i, 7 + i % 3), i);
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(found(i)) << i;
  EXPECT_EQ(MeshCache_SetSlotCount(&s, 128), 128u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(found(i), i < 128) << i;
  for (int i = 128; i < kCacheSlots; ++i) {
    EXPECT_EQ(s.meshSlots[i].stamp, 0u);
    EXPECT_EQ(s.meshSlots[i].data, nullptr);
  }
  EXPECT_EQ(s.cacheBytes, sum_of_sizes());
  // New records go into the 128 slots left.
  EXPECT_LT(put(500, 5), 128);
  MeshCache_SetSlotCount(&s, 0);
  EXPECT_EQ(s.cacheBytes, 0u);
  EXPECT_EQ(put(501, 5), -1);
}

// Mended: keys are compared whole; two level-5 keys that differ only in pair 4 are two cells.
TEST_F(Cache, KeysDifferingInPairFourAreTwoRecords) {
  const MeshKey a{5, 39, 53, 6, 4, 1, 0, 1, 0, 0, 0};
  MeshKey b = a;
  b.lon4 = 1;
  auto* ra = block({1});
  auto* rb = block({2});
  EXPECT_EQ(MeshCache_Insert(&s, a, ra, 1), 0);
  EXPECT_EQ(MeshCache_Insert(&s, b, rb, 1), 1);
  int slot = -1;
  EXPECT_EQ(MeshCache_Find(&s, a, &slot), ra);
  EXPECT_EQ(MeshCache_Find(&s, b, &slot), rb);
}

// The export over two cached records with three directed polylines.
class DirectedLines : public Cache {
 protected:
  void SetUp() override {
    Cache::SetUp();
    s.worldMode = 1;
    // 122.4 W, 37.77 N and 139.75 E, 35.68 N at level 3.
    ASSERT_EQ(MeshKey_FromPoint(&s, deg(37.77) + kLatitudeBias, deg(-122.4) + 1296000000, 3, west_key), 1);
    ASSERT_EQ(MeshKey_FromPoint(&s, deg(35.68) + kLatitudeBias, deg(139.75), 3, east_key), 1);
    MeshDescription a;
    a.shapes = {{0x011E0000, {{{0, 0}, {255, 255}}, {{0, 255}, {128, 128}, {255, 0}}}},
                {0x011E0010, {{{10, 10}, {20, 20}}}},
                {0x01010000, {{{1, 1}, {2, 2}}}}};
    MeshDescription b;
    b.shapes = {{0x011E000F, {{{64, 64}, {192, 32}}}}};
    const auto ra = BuildMeshRecord(a), rb = BuildMeshRecord(b);
    ASSERT_EQ(MeshCache_Insert(&s, west_key, block(ra), static_cast<std::uint32_t>(ra.size())), 0);
    ASSERT_EQ(MeshCache_Insert(&s, east_key, block(rb), static_cast<std::uint32_t>(rb.size())), 1);
    ASSERT_EQ(MeshCache_Insert(&s, key_n(3), nullptr, 2), 2);  // an empty cell has no lines
  }
  static std::uint32_t u32(const std::uint8_t* p) { return Mesh_U32(p); }
  static std::int32_t i32(const std::uint8_t* p) { return static_cast<std::int32_t>(Mesh_U32(p)); }
  // The exported point (signed lon, lat) of record coordinates (x, y) in a cell.
  std::pair<std::int32_t, std::int32_t> point(const MeshKey& k, int x, int y) {
    GeoRect b{};
    EXPECT_EQ(MeshKey_Bounds(&s, k, b), 1);
    std::int64_t lon = b.west + ((static_cast<std::int64_t>(b.east - b.west) * x) >> 8);
    if (lon > 648000000) lon -= 1296000000;
    const std::int64_t lat = b.south + ((static_cast<std::int64_t>(b.north - b.south) * y) >> 8) - kLatitudeBias;
    return {static_cast<std::int32_t>(lon), static_cast<std::int32_t>(lat)};
  }
  MeshKey west_key{}, east_key{};
};

TEST_F(DirectedLines, CountsOnlyDirectedCodes) {
  EXPECT_EQ(MeshCache_CountDirectedLines(&s, -1), 3);
  EXPECT_EQ(MeshCache_CountDirectedLines(&s, 3), 3);
  EXPECT_EQ(MeshCache_CountDirectedLines(&s, 2), 0);
  EXPECT_EQ(Viewer_GetDirectedLines(&s, 2, nullptr, 0), 32);
}

TEST_F(DirectedLines, ExportWritesHeaderEntriesAndPoints) {
  const std::int32_t needed = Viewer_GetDirectedLines(&s, -1, nullptr, 0);
  ASSERT_EQ(needed, 32 + 3 * 32 + 7 * 8);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(needed), 0xAB);
  ASSERT_EQ(Viewer_GetDirectedLines(&s, -1, buffer.data(), static_cast<std::uint32_t>(buffer.size())), needed);
  const std::uint8_t* p = buffer.data();
  EXPECT_EQ(u32(p), 32u);
  EXPECT_EQ(u32(p + 4), 96u);
  EXPECT_EQ(u32(p + 8), 128u);
  EXPECT_EQ(u32(p + 12), 56u);
  for (int i = 16; i < 32; ++i) EXPECT_EQ(p[i], 0xFF) << i;
  struct Line {
    const MeshKey* key;
    std::uint32_t first, last;
  };
  const Line lines[] = {{&west_key, 0, 1}, {&west_key, 2, 4}, {&east_key, 5, 6}};
  for (int i = 0; i < 3; ++i) {
    const std::uint8_t* e = p + 32 + 32 * i;
    EXPECT_EQ(u32(e), lines[i].key->level);
    EXPECT_EQ(static_cast<std::int16_t>(Mesh_U16(e + 4)), lines[i].key->lon0);
    EXPECT_EQ(static_cast<std::int16_t>(Mesh_U16(e + 6)), lines[i].key->lat0);
    EXPECT_EQ(static_cast<std::int16_t>(Mesh_U16(e + 14)), lines[i].key->lat2);
    EXPECT_EQ(static_cast<std::int16_t>(Mesh_U16(e + 12)), lines[i].key->lon2);
    EXPECT_EQ(u32(e + 24), lines[i].first) << i;
    EXPECT_EQ(u32(e + 28), lines[i].last) << i;
  }
  // Longitude before latitude, signed.
  const std::pair<std::int32_t, std::int32_t> points[] = {point(west_key, 0, 0),   point(west_key, 255, 255), point(west_key, 0, 255),
                                                          point(west_key, 128, 128), point(west_key, 255, 0), point(east_key, 64, 64),
                                                          point(east_key, 192, 32)};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(i32(p + 128 + 8 * i), points[i].first) << i;
    EXPECT_EQ(i32(p + 132 + 8 * i), points[i].second) << i;
  }
  EXPECT_LT(points[0].first, deg(-122));
  EXPECT_GT(points[0].first, deg(-123));
  EXPECT_GT(points[0].second, deg(37.7));
  EXPECT_LT(points[0].second, deg(37.8));
  EXPECT_GT(points[5].first, deg(139.7));
}

TEST_F(DirectedLines, SmallBuffers) {
  // Too small for the header and the line table.
  std::unique_ptr<std::uint8_t[]> tiny(new std::uint8_t[127]);
  EXPECT_EQ(Viewer_GetDirectedLines(&s, -1, tiny.get(), 127), -1);
  // Room for two points: those are written, the rest counted; nothing past the buffer changes.
  const std::uint32_t size = 128 + 2 * 8 + 7;
  std::unique_ptr<std::uint8_t[]> small(new std::uint8_t[size]);
  std::fill(small.get(), small.get() + size, 0xAB);
  EXPECT_EQ(Viewer_GetDirectedLines(&s, -1, small.get(), size), 32 + 96 + 56);
  EXPECT_EQ(u32(small.get() + 12), 16u);
  EXPECT_EQ(u32(small.get() + 32 + 24), 0u);
  EXPECT_EQ(u32(small.get() + 32 + 28), 1u);
  EXPECT_EQ(u32(small.get() + 64 + 24), 2u);
  EXPECT_EQ(u32(small.get() + 64 + 28), 1u);  // none written: first - 1
  EXPECT_EQ(u32(small.get() + 96 + 24), 5u);
  EXPECT_EQ(u32(small.get() + 96 + 28), 4u);
  for (std::uint32_t i = 144; i < size; ++i) EXPECT_EQ(small[i], 0xAB) << i;
  EXPECT_EQ(Viewer_GetDirectedLines(nullptr, -1, nullptr, 0), -1);
}

TEST_F(DirectedLines, NationalModeKeepsInternalValues) {
  s.worldMode = 0;
  MeshCache_Purge(&s, 0xFFFFFFFFu);
  MeshKey k{};
  ASSERT_EQ(MeshKey_FromPoint(&s, deg(35.68), deg(139.75), 3, k), 1);
  MeshDescription d;
  d.shapes = {{0x011E0005, {{{0, 0}}}}};
  const auto r = BuildMeshRecord(d);
  ASSERT_GE(MeshCache_Insert(&s, k, block(r), static_cast<std::uint32_t>(r.size())), 0);
  std::uint8_t buffer[32 + 32 + 8];
  ASSERT_EQ(Viewer_GetDirectedLines(&s, 3, buffer, sizeof buffer), 72);
  GeoRect b{};
  ASSERT_EQ(MeshKey_Bounds(&s, k, b), 1);
  EXPECT_EQ(i32(buffer + 64), b.west);
  EXPECT_EQ(i32(buffer + 68), b.south);
}

}  // namespace
}  // namespace nav::viewer::test
