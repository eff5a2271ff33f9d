// Matching the position against the route line the viewer draws, for guide points that came
// without road geometry: the viewer exports the directed lines of its cached cells at its current
// scale class (the route's pieces the map server sent for the request's legs), and the nearest
// segment within the radius gives the position on the route and its heading.
#include <cstdint>

#include "nav/map/map.h"
#include "nav/mapviewer/mviewer.h"

namespace {

constexpr std::uint32_t kLineBufferSize = 10272;
constexpr std::uint32_t kNoMatch = 0xFFFFFFFFu;

std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}
std::int32_t s32(const std::uint8_t* p) { return static_cast<std::int32_t>(u32(p)); }

}  // namespace

int Route_MatchDirectedLines(const std::uint8_t* buffer, std::uint32_t size, std::int32_t px, std::int32_t py,
                             std::int32_t* x, std::int32_t* y, std::int32_t* heading, std::int32_t radius, int mode) {
  if (!buffer || size < 32) return 0;
  // The header: the line table's size, then the points the viewer wrote behind it.
  const std::uint32_t tableBytes = u32(buffer + 4);
  const std::uint64_t links = tableBytes / 32;
  const std::uint64_t pointsAt = (links + 1) * 32;
  if (tableBytes % 32 != 0 || pointsAt > size) return 0;
  const std::uint64_t written = std::uint64_t{u32(buffer + 12)} / 8;
  const std::uint64_t points = written < (size - pointsAt) / 8 ? written : (size - pointsAt) / 8;
  const std::uint64_t radius2 = static_cast<std::uint64_t>(radius) * static_cast<std::uint64_t>(radius);
  std::uint32_t best = kNoMatch;
  std::int32_t ax = 0, ay = 0, ah = -1;
  for (std::uint64_t l = 0; l < links; ++l) {
    const std::uint8_t* link = buffer + 32 + 32 * l;
    const std::uint32_t first = u32(link + 24), last = u32(link + 28);
    // A link without points (last = first - 1) or reaching past the written points is left out.
    if (first >= points || last >= points || last <= first) continue;
    const std::uint8_t* p = buffer + pointsAt + 8 * static_cast<std::uint64_t>(first);
    std::int32_t sx = s32(p), sy = s32(p + 4);
    for (std::uint32_t k = first + 1; k <= last; ++k) {
      p += 8;
      const std::int32_t ex = s32(p), ey = s32(p + 4);
      std::int32_t qx = 0, qy = 0;
      const std::uint32_t d = Util_NearSegment(px, py, sx, sy, ex, ey, &qx, &qy, radius);
      if (d != kNoMatch && d <= radius2) {
        if (mode == 0) return 1;
        if (d < best) {
          best = d;
          ax = qx;
          ay = qy;
          ah = Geo_Bearing(sx, sy, ex, ey);
        }
      }
      sx = ex;
      sy = ey;
    }
  }
  if (mode != 1 || best == kNoMatch) return 0;
  if (x) *x = ax;
  if (y) *y = ay;
  if (heading) *heading = ah;
  return 1;
}

int Route_MatchRouteLine(MViewerApp* app, std::int32_t* x, std::int32_t* y, std::int32_t* heading, std::int32_t radius,
                         int mode) {
  IMViewer* viewer = app && app->map ? app->map->viewer : nullptr;
  auto* buffer = static_cast<std::uint8_t*>(Helper_Malloc(kLineBufferSize));
  if (!buffer) return -1;
  // The current scale class only: the buffer holds about 320 lines, which the cells of every
  // class together soon exceed.
  const std::int32_t answer =
      viewer ? IMViewer_Ops(viewer)->GetDirectedLines(viewer, MapViewer_ScaleClass(viewer), buffer, kLineBufferSize) : -1;
  if (answer < 0) {
    Helper_Free(buffer);
    return -2;
  }
  const int r = Route_MatchDirectedLines(buffer, kLineBufferSize, app->ownLongitude, app->ownLatitude, x, y, heading,
                                         radius, mode);
  Helper_Free(buffer);
  return r;
}
