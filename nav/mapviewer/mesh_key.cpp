/*
 * Converts between points, grid cells and text codes for the map. A point is cut down level by
 * level with division and remainder into pairs of indices, and the bounds code multiplies the same
 * indices back into edges. Moving and measuring between cells go through those edges rather than
 * through index arithmetic, so carries between pairs need no code of their own. The viewer state
 * supplies two inputs, the divisors per level and the world or national mode, and both directions
 * must see the same values or a key will name a different cell.
 */
#include "nav/mapviewer/mesh_key.h"

#include <cstring>

namespace nav::viewer {

namespace {

// Primary-cell longitude numbering: minus 100 degrees in national mode.
std::int32_t lon_base(const ViewerState* s) { return s->worldMode ? 0 : 100; }

// Indices a level does not use stay at -1. MeshKey_Equal relies on this, as it compares all ten
// indices whatever the level.
constexpr MeshKey kNoPairs{0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// The rules of levels 6 and 7 are those of level 4.
int rule_level(std::uint32_t level) { return level >= 6 ? 4 : static_cast<int>(level); }

// The divisors a rule divides by: its own level's, and for levels 4 and 5 also level 3's and 4's.
bool divisors_usable(const ViewerState* s, int rule) {
  // One zero on either axis makes the level unusable, since both axes are divided together.
  auto nonzero = [s](int l) { return s->levelDivLon[l] != 0 && s->levelDivLat[l] != 0; };
  if (!nonzero(rule)) return false;
  return rule < 4 || (nonzero(3) && nonzero(4));
}

}  // namespace

void MeshKey_SetDefaultDivisors(ViewerState* state) {
  static constexpr std::uint8_t kDivisors[kLevelCount] = {1, 2, 2, 10, 2, 4, 2, 2};
  std::memcpy(state->levelDivLon, kDivisors, sizeof kDivisors);
  std::memcpy(state->levelDivLat, kDivisors, sizeof kDivisors);
}

// Corrects by one turn at most, so the sum must lie within one turn of the range. Exactly 360
// degrees is kept; MeshKey_FromPoint turns it into 0.
std::int64_t Lon_WrapSum(const ViewerState* state, std::int64_t lon) {
  if (!state->worldMode) return lon;
  if (lon > kFullTurn) return lon - kFullTurn;
  if (lon < 0) return lon + kFullTurn;
  return lon;
}

// Gives the shorter way round: from 359 to 1 degrees the raw difference is -358, which becomes +2.
// Exactly half a turn keeps its sign.
std::int64_t Lon_WrapDifference(const ViewerState* state, std::int64_t difference) {
  if (!state->worldMode) return difference;
  if (difference > kHalfTurn) return difference - kFullTurn;
  if (difference < -kHalfTurn) return difference + kFullTurn;
  return difference;
}

int MeshKey_FromPoint(const ViewerState* state, std::int32_t lat, std::int32_t lon, int level, MeshKey& out) {
  out = kNoPairs;
  out.level = static_cast<std::uint32_t>(level);
  if (level < 0 || level >= kLevelCount) return 0;
  const int rule = rule_level(out.level);
  if (!divisors_usable(state, rule)) return 0;
  const auto* dlon = state->levelDivLon;
  const auto* dlat = state->levelDivLat;
  // 360 degrees is the meridian of 0 again.
  if (state->worldMode && lon >= kFullTurn) lon = static_cast<std::int32_t>(lon - kFullTurn);
  MeshKey k = kNoPairs;
  k.level = out.level;
  // Worked example with the default divisors: lat 128448000 and lon 503136000 in national mode
  // give lat0 53 (1248000 left) and lon0 139 - 100 = 39 (2736000 left). The secondary step gives 4
  // and 6, leaving 48000 and 36000, and level 3 then gives 1 and 0: code 53394610.
  k.lat0 = static_cast<std::int16_t>(lat / kPrimaryHeight);
  k.lon0 = static_cast<std::int16_t>(lon / kPrimaryWidth - lon_base(state));
  if (rule == 1) {
    // The 10 makes these indices print as letters from 'a', so a level 2 code differs from a level
    // 3 code of the same length. MeshKey_ToCode accepts values up to 15, which leaves room for six
    // parts per axis.
    k.lat1 = static_cast<std::int16_t>((lat % kPrimaryHeight) / (kPrimaryHeight / dlat[1]) + 10);
    k.lon1 = static_cast<std::int16_t>((lon % kPrimaryWidth) / (kPrimaryWidth / dlon[1]) + 10);
  } else if (rule >= 2) {
    k.lat1 = static_cast<std::int16_t>((lat % kPrimaryHeight) / kSecondaryHeight);
    k.lon1 = static_cast<std::int16_t>((lon % kPrimaryWidth) / kSecondaryWidth);
    if (rule == 2) {
      k.lat2 = static_cast<std::int16_t>((lat % kSecondaryHeight) / (kSecondaryHeight / dlat[2]) + 10);
      k.lon2 = static_cast<std::int16_t>((lon % kSecondaryWidth) / (kSecondaryWidth / dlon[2]) + 10);
    } else {
      k.lat2 = static_cast<std::int16_t>((lat % kSecondaryHeight) / (kSecondaryHeight / dlat[3]));
      k.lon2 = static_cast<std::int16_t>((lon % kSecondaryWidth) / (kSecondaryWidth / dlon[3]));
    }
    if (rule >= 4) {
      const std::int32_t h4 = kThirdHeight / dlat[4], w4 = kThirdWidth / dlon[4];
      k.lat3 = static_cast<std::int16_t>((lat % kThirdHeight) / h4);
      k.lon3 = static_cast<std::int16_t>((lon % kThirdWidth) / w4);
      if (rule == 5) {
        // Level 5 splits the level 4 cell, but its divisor counts parts of the third step: with 2
        // and 4, a height of 15000 is cut into steps of 7500, so the index is 0 or 1.
        k.lat4 = static_cast<std::int16_t>((lat % h4) / (kThirdHeight / dlat[5]));
        k.lon4 = static_cast<std::int16_t>((lon % w4) / (kThirdWidth / dlon[5]));
      }
    }
  }
  out = k;
  return 1;
}

int MeshKey_Bounds(const ViewerState* state, const MeshKey& key, GeoRect& out) {
  if (key.level >= kLevelCount) return 0;
  const int rule = rule_level(key.level);
  if (!divisors_usable(state, rule)) return 0;
  const auto* dlon = state->levelDivLon;
  const auto* dlat = state->levelDivLat;
  // Adds back the base that MeshKey_FromPoint subtracted. The sums are 64-bit and are narrowed
  // when the rectangle is stored.
  std::int64_t west = (static_cast<std::int64_t>(key.lon0) + lon_base(state)) * kPrimaryWidth;
  std::int64_t south = static_cast<std::int64_t>(key.lat0) * kPrimaryHeight;
  std::int64_t width = 0, height = 0, ix = 0, iy = 0;
  switch (rule) {
    case 0:
      width = kPrimaryWidth / dlon[0];
      height = kPrimaryHeight / dlat[0];
      break;
    case 1:
      width = kPrimaryWidth / dlon[1];
      height = kPrimaryHeight / dlat[1];
      ix = key.lon1 - 10;
      iy = key.lat1 - 10;
      break;
    default:
      west += static_cast<std::int64_t>(key.lon1) * kSecondaryWidth;
      south += static_cast<std::int64_t>(key.lat1) * kSecondaryHeight;
      if (rule == 2) {
        width = kSecondaryWidth / dlon[2];
        height = kSecondaryHeight / dlat[2];
        ix = key.lon2 - 10;
        iy = key.lat2 - 10;
      } else if (rule == 3) {
        width = kSecondaryWidth / dlon[3];
        height = kSecondaryHeight / dlat[3];
        ix = key.lon2;
        iy = key.lat2;
      } else {
        west += static_cast<std::int64_t>(key.lon2) * kThirdWidth;
        south += static_cast<std::int64_t>(key.lat2) * kThirdHeight;
        // Sizes here come from the secondary cell and the product of two divisors. They match the
        // steps of MeshKey_FromPoint when level 3 divides by 10: 450000 / (10 * 2) equals 45000 /
        // 2.
        const std::int64_t w4 = kSecondaryWidth / (dlon[3] * dlon[4]);
        const std::int64_t h4 = kSecondaryHeight / (dlat[3] * dlat[4]);
        if (rule == 4) {
          width = w4;
          height = h4;
          ix = key.lon3;
          iy = key.lat3;
        } else {
          west += key.lon3 * w4;
          south += key.lat3 * h4;
          width = kSecondaryWidth / (dlon[3] * dlon[5]);
          height = kSecondaryHeight / (dlat[3] * dlat[5]);
          ix = key.lon4;
          iy = key.lat4;
        }
      }
  }
  west += width * ix;
  south += height * iy;
  std::int64_t east = west + width;
  const std::int64_t north = south + height;
  if (state->worldMode) {
    // The comparison is strict so that the cell from 359 to 360 degrees keeps 360 as its east edge
    // and east stays greater than west.
    if (west > kFullTurn) west -= kFullTurn;
    if (east > kFullTurn) east -= kFullTurn;
  }
  out = {static_cast<std::int32_t>(west), static_cast<std::int32_t>(north), static_cast<std::int32_t>(east),
         static_cast<std::int32_t>(south)};
  return 1;
}

// Moves the south-west corner by whole cells and looks up the cell there. The corner belongs to
// its own cell because the divisions round down, so dx = dy = 0 returns the same cell. The bounds
// are taken before out is written, so key and out may be the same object.
int MeshKey_Offset(const ViewerState* state, const MeshKey& key, MeshKey& out, int dx, int dy) {
  GeoRect b{};
  if (!MeshKey_Bounds(state, key, b)) return 0;
  // A key with lon0 360 has its east edge folded from 361 to 1 degree; the wrap turns the
  // difference of -359 back into a width of 1.
  const std::int64_t width = Lon_WrapDifference(state, static_cast<std::int64_t>(b.east) - b.west);
  const std::int64_t height = static_cast<std::int64_t>(b.north) - b.south;
  const std::int64_t lon = Lon_WrapSum(state, b.west + dx * (width < 0 ? width + kFullTurn : width));
  const std::int64_t lat = b.south + dy * height;
  return MeshKey_FromPoint(state, static_cast<std::int32_t>(lat), static_cast<std::int32_t>(lon), static_cast<int>(key.level), out);
}

int MeshKey_Distance(const ViewerState* state, const MeshKey& a, const MeshKey& b, int& dx, int& dy) {
  dx = dy = 0;
  GeoRect ra{}, rb{};
  if (!MeshKey_Bounds(state, a, ra) || !MeshKey_Bounds(state, b, rb)) return 0;
  std::int64_t across = static_cast<std::int64_t>(rb.west) - ra.west;
  // In world mode columns are counted eastward: a level 0 neighbour to the west is 359 columns
  // away, not -1. Rows, and columns in national mode, keep their sign.
  if (state->worldMode && across < 0) across += kFullTurn;
  std::int64_t width = static_cast<std::int64_t>(ra.east) - ra.west;
  if (state->worldMode && width < 0) width += kFullTurn;
  const std::int64_t height = static_cast<std::int64_t>(ra.north) - ra.south;
  if (width == 0 || height == 0) return 0;
  dx = static_cast<int>(across / width);
  dy = static_cast<int>((static_cast<std::int64_t>(rb.south) - ra.south) / height);
  return 1;
}

char* MeshKey_ToCode(const ViewerState* state, const MeshKey& key, char* out) {
  out[0] = 0;
  const int digits = state->worldMode ? 3 : 2;
  const int limit = state->worldMode ? 1000 : 100;
  // Every value is checked before a character is written, so a refused key leaves the empty text
  // set above.
  if (key.lat0 < 0 || key.lat0 >= limit || key.lon0 < 0 || key.lon0 >= limit || key.level >= kLevelCount) return nullptr;
  // Index pairs printed by level: 1 for level 1, 2 for levels 2 and 3, 3 for level 4 (and 6
  // and 7, which have no pair 4), 4 for level 5.
  static constexpr int kPairs[kLevelCount] = {0, 1, 2, 2, 3, 4, 3, 3};
  // Latitude before longitude in each pair, the order of the digits in the code.
  const std::int16_t values[8] = {key.lat1, key.lon1, key.lat2, key.lon2, key.lat3, key.lon3, key.lat4, key.lon4};
  const int pairs = kPairs[key.level];
  for (int i = 0; i < pairs * 2; ++i) {
    if (values[i] < 0 || values[i] > 15) return nullptr;
  }
  char* p = out;
  auto put_decimal = [&](int v) {
    for (int d = digits - 1; d >= 0; --d) {
      p[d] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    p += digits;
  };
  put_decimal(key.lat0);
  put_decimal(key.lon0);
  for (int i = 0; i < pairs * 2; ++i) *p++ = "0123456789abcdef"[values[i]];
  *p = 0;
  return out;
}

int MeshKey_Equal(const MeshKey& a, const MeshKey& b) {
  return a.level == b.level && a.lon0 == b.lon0 && a.lat0 == b.lat0 && a.lon1 == b.lon1 && a.lat1 == b.lat1 &&
                 a.lon2 == b.lon2 && a.lat2 == b.lat2 && a.lon3 == b.lon3 && a.lat3 == b.lat3 && a.lon4 == b.lon4 &&
                 a.lat4 == b.lat4
             ? 1
             : 0;
}

}  // namespace nav::viewer
