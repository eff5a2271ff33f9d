/*
 * Keeps cell records in the fixed slot array of ViewerState and packs the directed lines of the
 * held records into one byte buffer. A slot's stamp does two jobs: 0 marks the slot empty, and a
 * larger value means a more recent use. MeshCache_CollectMissing queues keys that no slot holds,
 * MeshCache_Insert stores a record under its key, and the lookups find it by scanning the slots in
 * use. MeshCache_Init has to run first, because the scans depend on its slot count and the stamps
 * on its clock.
 */
#include "nav/mapviewer/mesh_cache.h"

#include <algorithm>
#include <cstring>

#include "nav/env/helpers.h"
#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/mesh_record.h"

namespace nav::viewer {

namespace {

std::uint32_t slots_in_use(const ViewerState* s) { return std::min<std::uint32_t>(s->cacheSlotCount, kCacheSlots); }

// Resetting the entry also zeroes its stamp, which marks the slot empty. A pointer that
// MeshCache_Find returned for this slot dangles afterwards.
void clear_slot(ViewerState* s, MeshCacheEntry& e) {
  Helper_Free(e.data);
  // Clamped so that the unsigned total stops at 0 instead of wrapping.
  s->cacheBytes -= e.stamp != 0 ? std::min(e.size, s->cacheBytes) : 0;
  e = MeshCacheEntry{};
}

// The sum of the sizes of the occupied slots, over all 256.
std::uint32_t recount(const ViewerState* s) {
  // Summed in 64 bits and then capped, since 256 sizes can exceed a 32-bit total.
  std::uint64_t sum = 0;
  for (const MeshCacheEntry& e : s->meshSlots)
    if (e.stamp != 0) sum += e.size;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xFFFFFFFFu));
}

// The occupied slot with the smallest stamp among the first `count`, the first on ties; -1 if none.
int oldest(const ViewerState* s, std::uint32_t count) {
  int best = -1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const MeshCacheEntry& e = s->meshSlots[i];
    if (e.stamp != 0 && (best < 0 || e.stamp < s->meshSlots[best].stamp)) best = static_cast<int>(i);
  }
  return best;
}

// The first empty slot in use, else the oldest one; -1 when no slot is in use.
int victim(const ViewerState* s) {
  const std::uint32_t count = slots_in_use(s);
  for (std::uint32_t i = 0; i < count; ++i)
    if (s->meshSlots[i].stamp == 0) return static_cast<int>(i);
  return oldest(s, count);
}

int find_slot(const ViewerState* s, const MeshKey& key) {
  const std::uint32_t count = slots_in_use(s);
  for (std::uint32_t i = 0; i < count; ++i) {
    const MeshCacheEntry& e = s->meshSlots[i];
    if (e.stamp != 0 && MeshKey_Equal(e.key, key)) return static_cast<int>(i);
  }
  return -1;
}

void touch(ViewerState* s, MeshCacheEntry& e) { e.stamp = s->cacheClock++; }

}  // namespace

void MeshCache_Init(ViewerState* state) {
  state->cacheSlotCount = 128;
  // Starting at 1 keeps the first stamp apart from 0, the mark of an empty slot.
  state->cacheClock = 1;
  state->cacheByteLimit = 0xFFFFFFFFu;
}

std::uint32_t MeshCache_SetSlotCount(ViewerState* state, std::uint32_t count) {
  count = std::min<std::uint32_t>(count, kCacheSlots);
  // find_slot and victim stop at the new count, so records left beyond it would hold memory
  // without being found. The remaining slots keep their index.
  for (std::uint32_t i = count; i < kCacheSlots; ++i)
    if (state->meshSlots[i].stamp != 0) clear_slot(state, state->meshSlots[i]);
  state->cacheSlotCount = count;
  state->cacheBytes = recount(state);
  return count;
}

const std::uint8_t* MeshCache_Find(ViewerState* state, const MeshKey& key, int* slot) {
  if (slot) *slot = -1;
  const int i = find_slot(state, key);
  if (i < 0) return nullptr;
  touch(state, state->meshSlots[i]);
  if (slot) *slot = i;
  return state->meshSlots[i].data;
}

int MeshCache_Insert(ViewerState* state, const MeshKey& key, std::uint8_t* data, std::uint32_t size) {
  const std::uint64_t limit = state->cacheByteLimit;
  // The total must end strictly below the limit: with a limit of 1000 and 900 bytes held, a record
  // of 100 already enters this branch, and the oldest slots go one at a time until the sum is
  // under 1000.
  if (std::uint64_t{state->cacheBytes} + size >= limit) {
    if (size > limit) return -1;
    bool room = false;
    for (int round = 0; round < kCacheSlots && !room; ++round) {
      state->cacheBytes = recount(state);
      const int i = oldest(state, kCacheSlots);
      if (i < 0) break;
      clear_slot(state, state->meshSlots[i]);
      room = std::uint64_t{state->cacheBytes} + size < limit;
    }
    if (!room) return -1;
  }
  // The record already held stays in place and only its stamp is renewed, so pointers to it remain
  // valid.
  if (const int i = find_slot(state, key); i >= 0) {
    touch(state, state->meshSlots[i]);
    return -1;
  }
  const int i = victim(state);
  if (i < 0) return -1;
  MeshCacheEntry& e = state->meshSlots[i];
  if (e.stamp != 0) clear_slot(state, e);
  e.key = key;
  e.data = data;
  e.size = size;
  touch(state, e);
  state->cacheBytes = recount(state);
  return i;
}

// A probe with touch_slot 0 leaves the age order alone and so does not delay the slot's eviction.
int MeshCache_Lookup(ViewerState* state, const MeshKey& key, int includeEmpty, int touch_slot) {
  const int i = find_slot(state, key);
  if (i < 0 || (!includeEmpty && !state->meshSlots[i].data)) return -1;
  if (touch_slot) touch(state, state->meshSlots[i]);
  return i;
}

// Stamps come from cacheClock, so a clock value saved earlier and passed as the limit frees what
// has not been used since: limit 50 frees stamp 49 and keeps 50.
void MeshCache_Purge(ViewerState* state, std::uint32_t limit) {
  for (MeshCacheEntry& e : state->meshSlots)
    if (e.stamp != 0 && (limit == 0xFFFFFFFFu || e.stamp < limit)) clear_slot(state, e);
  state->cacheBytes = recount(state);
}

void MeshCache_CollectMissing(ViewerState* state, std::int32_t lat, std::int32_t lon, int kind) {
  if (kind < 2 || kind > 4) return;
  const int level = kind - 2;
  const auto* dlat = state->levelDivLat;
  const auto* dlon = state->levelDivLon;
  std::int64_t height = kPrimaryHeight, width = kPrimaryWidth;
  std::int64_t lat_in = lat % kPrimaryHeight, lon_in = lon % kPrimaryWidth;
  if (level == 1) {
    if (!dlat[1] || !dlon[1]) return;
    height = kPrimaryHeight / dlat[1];
    width = kPrimaryWidth / dlon[1];
  } else if (level == 2) {
    if (!dlat[2] || !dlon[2]) return;
    height = kSecondaryHeight / dlat[2];
    width = kSecondaryWidth / dlon[2];
    lat_in = lat % kSecondaryHeight;
    lon_in = lon % kSecondaryWidth;
  }
  lat_in %= height;
  lon_in %= width;
  // Picks the neighbour on the side nearer to the point. With a height of 100, an offset of 70
  // steps to +100 and one of 30 to -100; exactly half steps back. The four points are then the own
  // cell, one neighbour on each axis and the diagonal one.
  const std::int64_t dlat_step = lat_in > height / 2 ? height : -height;
  const std::int64_t dlon_step = lon_in > width / 2 ? width : -width;
  const std::int64_t lat2 = lat + dlat_step;
  const std::int64_t lon2 = Lon_WrapSum(state, lon + dlon_step);
  const std::int64_t points[4][2] = {{lat, lon}, {lat2, lon}, {lat, lon2}, {lat2, lon2}};
  for (const auto& pt : points) {
    MeshKey key{};
    if (!MeshKey_FromPoint(state, static_cast<std::int32_t>(pt[0]), static_cast<std::int32_t>(pt[1]), level, key)) continue;
    // Known-empty cells count as present, so they are not queued again. Keys are appended without
    // a check for duplicates, and dropped once the list holds kCacheSlots.
    if (MeshCache_Lookup(state, key, 1, 0) < 0 && state->missingCount < kCacheSlots)
      state->missingKeys[state->missingCount++] = key;
  }
}

namespace {

bool slot_selected(const MeshCacheEntry& e, int level) {
  // Known-empty cells are left out because they have no record to walk. Only the low byte of the
  // key's level is compared.
  return e.stamp != 0 && e.data && (level == -1 || (e.key.level & 0xFF) == static_cast<std::uint32_t>(level & 0xFF));
}

// f(const MeshPolyline&) for every directed polyline of a record.
template <class F>
void for_each_directed_line(const std::uint8_t* record, F&& f) {
  MeshSection_ForEachElement(record, MeshSection::Shapes, [&](const MeshElement& e) {
    if (MeshCode_IsDirectedLine(e.code)) MeshShape_ForEachPolyline(record, e, f);
  });
}

// Low byte first, whatever the byte order of the host.
void put_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

void put_key(std::uint8_t* p, const MeshKey& k) {
  put_u32(p, k.level);
  const std::int16_t pairs[10] = {k.lon0, k.lat0, k.lon1, k.lat1, k.lon2, k.lat2, k.lon3, k.lat3, k.lon4, k.lat4};
  for (int i = 0; i < 10; ++i) {
    p[4 + 2 * i] = static_cast<std::uint8_t>(pairs[i]);
    p[5 + 2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(pairs[i]) >> 8);
  }
}

}  // namespace

int MeshCache_CountDirectedLines(const ViewerState* state, int level) {
  int n = 0;
  for (const MeshCacheEntry& e : state->meshSlots)
    if (slot_selected(e, level)) for_each_directed_line(e.data, [&](const MeshPolyline&) { ++n; });
  return n;
}

std::int32_t Viewer_GetDirectedLines(const ViewerState* state, int level, std::uint8_t* buffer, std::uint32_t size) {
  if (!state) return -1;
  // Lines are counted first because the point table follows the line table. Two lines put it at 32
  // + 64 = 96, and a buffer of 120 bytes then has room for 3 points.
  const std::uint64_t n = static_cast<std::uint64_t>(MeshCache_CountDirectedLines(state, level));
  const std::uint64_t points_at = 32 + 32 * n;
  std::uint64_t capacity = 0;
  if (buffer) {
    if (points_at > size) return -1;
    std::memset(buffer, 0xFF, 32);
    put_u32(buffer, 32);
    put_u32(buffer + 4, static_cast<std::uint32_t>(32 * n));
    put_u32(buffer + 8, static_cast<std::uint32_t>(points_at));
    capacity = (size - points_at) / 8;
  }
  std::uint64_t line = 0, point = 0, written = 0;
  for (const MeshCacheEntry& e : state->meshSlots) {
    if (!slot_selected(e, level)) continue;
    GeoRect cell{};
    if (!MeshKey_Bounds(state, e.key, cell)) continue;
    std::int64_t width = static_cast<std::int64_t>(cell.east) - cell.west;
    // In world mode a cell whose east is below its west spans the longitude wrap.
    if (state->worldMode && width < 0) width += kFullTurn;
    const std::int64_t height = static_cast<std::int64_t>(cell.north) - cell.south;
    for_each_directed_line(e.data, [&](const MeshPolyline& pl) {
      const std::uint64_t first = point;
      for (unsigned i = 0; i < pl.count; ++i, ++point) {
        // The point index still advances here, so the line entries and the returned size are those
        // of a full export.
        if (!buffer || point >= capacity) continue;
        // Record coordinates are 256ths of the cell, counted from its south-west corner: 128 in a
        // width of 512 gives 256.
        std::int64_t lon = cell.west + ((width * pl.points[2 * i]) >> 8);
        std::int64_t lat = cell.south + ((height * pl.points[2 * i + 1]) >> 8);
        if (state->worldMode) {
          if (lon > kHalfTurn) lon -= kFullTurn;
          lat -= kLatitudeBias;
        }
        std::uint8_t* p = buffer + points_at + 8 * point;
        put_u32(p, static_cast<std::uint32_t>(lon));
        put_u32(p + 4, static_cast<std::uint32_t>(lat));
        ++written;
      }
      if (buffer) {
        std::uint8_t* entry = buffer + 32 + 32 * line;
        // With a capacity of 3, a line of 4 points starting at 2 gets last point 2. A line
        // starting at 0 with nothing written gets 0xFFFFFFFF.
        const std::uint64_t last = std::min(point, capacity);
        put_key(entry, e.key);
        put_u32(entry + 24, static_cast<std::uint32_t>(first));
        put_u32(entry + 28, static_cast<std::uint32_t>(last > first ? last - 1 : first - 1));
      }
      ++line;
    });
  }
  if (buffer) put_u32(buffer + 12, static_cast<std::uint32_t>(8 * written));
  // With a buffer, a result above `size` means that points were cut off. Sizes that do not fit the
  // signed return value give -1.
  const std::uint64_t needed = 8 * point + points_at;
  return needed > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(needed);
}

}  // namespace nav::viewer
