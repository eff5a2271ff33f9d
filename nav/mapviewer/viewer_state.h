// The map viewer's state record: one ordinary record per viewer, prepared by Renderer_Init. This
// part holds the renderer's fields (trigonometric tables, centres, perspective, level tables) and
// the mesh cache; the viewer interface adds its own fields beside them.
//
// Geographic values are milliseconds of arc (1 degree = 3,600,000). In world mode (worldMode 1)
// longitudes run 0..1,296,000,000 and latitudes are stored plus 324,000,000.
#pragma once

#include <cstdint>

namespace nav::viewer {

inline constexpr std::int32_t kNoCoordinate = 0x7FFFFFFF;
inline constexpr std::int64_t kFullTurn = 1296000000;     // 360 degrees
inline constexpr std::int64_t kHalfTurn = 648000000;      // 180 degrees
inline constexpr std::int32_t kLatitudeBias = 324000000;  // 90 degrees, world mode

// lastError codes set here.
inline constexpr std::uint16_t kErrorDegenerate = 16;   // zero-sized rectangle or tile
inline constexpr std::uint16_t kErrorOutside = 2048;    // point outside the view

inline constexpr int kLevelCount = 8;
inline constexpr int kCacheSlots = 256;
inline constexpr int kPointBufferBytes = 1028;

// west, north, east, south.
struct GeoRect {
  std::int32_t west, north, east, south;
};
// left, top, right, bottom; inclusive bounds.
struct PixelRect {
  std::int32_t left, top, right, bottom;
};
// A screen point; packed into one word as x in the low half and y in the high half.
struct ScreenPoint {
  std::int16_t x, y;
};
// A point on the unrotated, untilted flat map.
struct FlatPoint {
  std::int32_t x, y;
};
struct GeoPoint {
  std::int32_t lon, lat;
};

// The name of one cell of the map grid at one level; pairs the level does not use hold -1.
// Written into the directed-line export as 24 little-endian bytes in this field order.
struct MeshKey {
  std::uint32_t level;
  std::int16_t lon0, lat0;
  std::int16_t lon1, lat1;
  std::int16_t lon2, lat2;
  std::int16_t lon3, lat3;
  std::int16_t lon4, lat4;
};
static_assert(sizeof(MeshKey) == 24);

struct MeshCacheEntry {
  MeshKey key;
  std::uint32_t stamp;   // cacheClock at the last use; 0 = slot empty
  std::uint32_t size;    // bytes of the record (2 for an empty cell)
  std::uint8_t* data;    // owned record (Helper_Malloc); null for an empty cell
};

struct ViewerState {
  // ---- renderer ----
  std::int16_t cosTable[360];
  std::int16_t sinTable[360];
  std::int16_t flatCentre[2];
  std::int16_t screenCentre[2];
  std::uint32_t screenCentreFixed;
  std::int16_t viewWidth, viewHeight;
  std::uint32_t tiltAngle;
  std::int32_t eyeDistance;
  std::int32_t perspectiveCentre[2];
  std::uint8_t worldMode;
  std::uint8_t* pointBuffer;
  std::uint16_t lastError;
  std::int16_t levelTileWidth[kLevelCount];
  std::int16_t levelTileHeight[kLevelCount];
  // Level divisors; the level-4 and level-5 ones are stored divided by the level-3 ones.
  std::uint8_t levelDivLon[kLevelCount];
  std::uint8_t levelDivLat[kLevelCount];
  char paletteStamp[11];

  // ---- mesh cache ----
  MeshCacheEntry meshSlots[kCacheSlots];
  std::uint32_t cacheSlotCount;
  std::uint32_t cacheClock;
  std::uint32_t cacheBytes;
  std::uint32_t cacheByteLimit;
  std::int16_t visibleSlots[kCacheSlots];
  MeshKey missingKeys[kCacheSlots];
  std::int16_t missingCount;
};

}  // namespace nav::viewer
