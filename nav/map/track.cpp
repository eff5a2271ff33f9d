// The position track every navigation fix passes through: the ground distance and bearing
// helpers, the jump filter over the last four fixes, the heading derived from them, the frozen
// position while the vehicle stands still on a guided road route, and the breadcrumbs of the
// positions passed.
#include <cmath>
#include <algorithm>
#include <cstdlib>

#include "nav/applet/image/image_util.h"
#include "nav/applet/res.h"
#include "nav/map/map.h"
#include "nav/mapviewer/mviewer.h"

namespace {

// The value of lastFixTime between a reset and the first fix; Track_AddFix tests for it before it
// measures a time gap.
constexpr std::uint32_t kNoFix = 0xFFFFFFFFu;
// Both limit tables are indexed by filterLevel. A higher level means tighter limits, and the
// second row of kMaxJump, used with roadMode set, stays wider at levels 1 and 2.
constexpr std::uint16_t kMinMove[3] = {50, 30, 10};
constexpr std::uint16_t kMaxJump[2][3] = {{1000, 100, 50}, {1000, 500, 300}};

TrackHistory* track_of(MViewerApp* app) { return app && app->map ? &app->map->track : nullptr; }

}  // namespace

// ---- Ground geometry ----

std::uint32_t Geo_CeilSqrt(std::uint64_t n) {
  // Bisects for the one value with (middle - 1)² < n <= middle², so the root is rounded up: n = 10
  // gives 4, since 9 < 10 <= 16. The upper bound keeps the squares within 64 bits.
  std::uint64_t low = 1, high = 2147483646;
  while (low < high) {
    const std::uint64_t middle = (low + high) / 2;
    if (middle * middle >= n && (middle - 1) * (middle - 1) < n) return static_cast<std::uint32_t>(middle);
    if (middle * middle > n) high = middle;
    else low = middle + 1;
  }
  // Reached for n = 0, which has no such value, and for n beyond the range searched. Geo_Distance
  // answers the zero case itself before it calls.
  return 0xFFFFFFFFu;
}

int Geo_Distance(std::int32_t lon1, std::int32_t lat1, std::int32_t lon2, std::int32_t lat2) {
  // The differences are taken in 64 bits because two 32-bit coordinates can lie further apart than
  // 32 bits hold. The divisors 45 and 30 are fixed, with no correction for latitude, and drop
  // remainders: offsets of 135 and 120 become 3 and 4, a distance of 5, while 44 and 29 count as
  // no distance.
  const std::uint64_t dx = static_cast<std::uint64_t>(std::llabs(static_cast<long long>(lon2) - lon1)) / 45;
  const std::uint64_t dy = static_cast<std::uint64_t>(std::llabs(static_cast<long long>(lat2) - lat1)) / 30;
  if (dx == 0 && dy == 0) return 0;
  return static_cast<int>(Geo_CeilSqrt(dx * dx + dy * dy));
}

int Geo_Bearing(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  if (x1 == x2 && y1 == y2) return -1;
  const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  const double a = std::atan2(dy, dx);
  // atan2 counts counterclockwise from the positive x axis; the returns below turn that into
  // degrees clockwise from the positive y axis. Due west has d = 180 and gives 450 - 180 = 270.
  // Due north gives 360, not 0, so callers must accept both ends of the circle.
  const int d = static_cast<int>(a * (180.0 / 3.1415));
  if (dx > 0) return 90 - d;
  return dy >= 0 ? 450 - d : 90 - d;
}

// ---- The track ----

void Track_Reset(MViewerApp* app) {
  TrackHistory* t = track_of(app);
  if (!t) return;
  for (int mode = 0; mode < 2; ++mode)
    for (int level = 0; level < 3; ++level) {
      t->minMove[mode][level] = kMinMove[level];
      t->maxJump[mode][level] = kMaxJump[mode][level];
    }
  // The stored fixes are not wiped: with fixCount at 0 no reader here reaches them.
  t->fixCount = t->filterLevel = t->quietCount = t->jumpCount = t->roadMode = 0;
  app->lastFixTime = kNoFix;
  t->stopCount = 0;
  t->stopped = 0;
  IMViewer* v = app->map->viewer;
  std::uint32_t from = 0, to = 0, kind = 0;
  // The route line is looked up only during a reset, so the filter keeps its row of limits until
  // the next one.
  if (v && IMViewer_Ops(v)->GetMarkLine(v, app->map->routeLine, &from, &to, &kind) == 1 && kind != 255) t->roadMode = 1;
}

// Returns 0 for a jump and 1 otherwise. A jump is stored like any other fix, so the next fix is
// measured from it and a real change of place is refused only once.
int Track_AddFix(MViewerApp* app, std::int32_t x, std::int32_t y, std::uint32_t time, std::uint8_t kind) {
  TrackHistory* t = track_of(app);
  if (!t) return 1;
  if (t->maxJump[0][0] == 0) Track_Reset(app);  // a session that never started positioning
  t->lastFixKind = kind;
  // The subtraction is unsigned: a time earlier than the last one wraps to a huge gap and also
  // starts the track afresh.
  if (app->lastFixTime != kNoFix && time - app->lastFixTime > 60) Track_Reset(app);
  if (t->fixCount == 0) {
    t->fixes[0][0] = x;
    t->fixes[0][1] = y;
    t->fixCount = 1;
    app->lastFixTime = time;
    return 1;
  }
  const std::int32_t* newest = t->fixes[t->fixCount - 1];
  const int d = Geo_Distance(newest[0], newest[1], x, y);
  const int mode = t->roadMode ? 1 : 0, level = t->filterLevel;
  int result = 1;
  // Jumps loosen the filter. The first two in a row are counted and the third lowers the level: at
  // level 2 without roadMode, three successive steps of 60 exceed the limit of 50 and lead back to
  // level 1 with its limit of 100.
  if (d > t->maxJump[mode][level]) {
    result = 0;
    t->quietCount = 0;
    if (t->filterLevel > 0) {
      if (t->jumpCount < 2) {
        ++t->jumpCount;
      } else {
        --t->filterLevel;
        t->jumpCount = 0;
      }
    }
  } else if (t->filterLevel >= 2 || d >= t->minMove[mode][level]) {
    // A clear movement, or any accepted fix at the top level, breaks both runs and leaves the
    // level alone.
    t->quietCount = t->jumpCount = 0;
  } else {
    t->jumpCount = 0;
    // Small movements tighten the filter: the third in a row raises the level. At level 0, three
    // successive steps under 50 lower the jump limit from 1000 to that of level 1.
    if (t->quietCount < 2) {
      ++t->quietCount;
    } else {
      ++t->filterLevel;
      t->quietCount = 0;
    }
  }
  app->lastFixTime = time;
  if (t->fixCount < 4) {
    t->fixes[t->fixCount][0] = x;
    t->fixes[t->fixCount][1] = y;
    ++t->fixCount;
  } else {
    // Index 0 is the oldest fix and the newest sits at fixCount - 1; the bounds and heading
    // functions rely on this order.
    for (int i = 0; i < 3; ++i) {
      t->fixes[i][0] = t->fixes[i + 1][0];
      t->fixes[i][1] = t->fixes[i + 1][1];
    }
    t->fixes[3][0] = x;
    t->fixes[3][1] = y;
  }
  return result;
}

int Track_CheckStopped(MViewerApp* app, std::int32_t* x, std::int32_t* y, std::int32_t* angle) {
  TrackHistory* t = track_of(app);
  if (!t || !x || !y || t->roadMode != 1 || !Guide_IsActive(app)) return 0;
  // Three stored positions are needed before a standstill can be judged; until then each call just
  // fills a slot.
  if (t->stopCount >= 3) {
    std::int32_t ax = 0, ay = 0;
    for (auto& p : t->stopRing) {
      // Dividing before adding keeps the sum of three coordinates within 32 bits.
      ax += p[0] / 3;
      ay += p[1] / 3;
    }
    // While the vehicle stands, the new position is replaced by the newest stored one and not
    // stored itself. The average therefore stays put, and slow drift cannot drag the frozen point
    // along.
    if (Geo_Distance(ax, ay, *x, *y) < 20) {
      t->stopped = 1;
      // stopCount is one past the newest entry: at 5 the newest is slot 4 % 3 = 1 and the next
      // write goes to slot 2.
      const int last = (t->stopCount - 1) % 3;
      *x = t->stopRing[last][0];
      *y = t->stopRing[last][1];
      if (angle && app->mapFlags[2]) *angle = t->stopAngles[last];
      return 1;
    }
    // Leaving a standstill empties the ring, so three new positions must gather before the next
    // one. If the vehicle was not standing, the ring simply slides on.
    if (t->stopped) t->stopCount = t->stopped = 0;
  }
  const int slot = t->stopCount % 3;
  t->stopRing[slot][0] = *x;
  t->stopRing[slot][1] = *y;
  t->stopAngles[slot] = angle ? *angle : 0;
  ++t->stopCount;
  return 0;
}

int Track_GetBounds(MViewerApp* app, int n, int minDistance) {
  TrackHistory* t = track_of(app);
  // n counts steps, not fixes: n = 3 needs all four fixes. A smaller n looks at the oldest n + 1,
  // and too few fixes give the same 0 as too small an extent.
  if (!t || n < 0 || n > 3 || t->fixCount <= n) return 0;
  std::int32_t minX = t->fixes[0][0], maxX = minX, minY = t->fixes[0][1], maxY = minY;
  for (int i = 1; i <= n; ++i) {
    minX = std::min(minX, t->fixes[i][0]);
    maxX = std::max(maxX, t->fixes[i][0]);
    minY = std::min(minY, t->fixes[i][1]);
    maxY = std::max(maxY, t->fixes[i][1]);
  }
  // The extent is the diagonal of the box around the fixes, not the length of the path between
  // them.
  return Geo_Distance(minX, minY, maxX, maxY) >= minDistance ? 1 : 0;
}

// A bearing of -1 (two equal fixes: the vehicle did not move) says nothing about the heading and
// is left out; with every bearing -1 there is no heading.
int Track_GetHeading(MViewerApp* app, int n, int maxTurn) {
  TrackHistory* t = track_of(app);
  if (!t || n < 1 || n > 3 || t->fixCount <= n) return -1;
  int h = -1;
  for (int k = 1; k <= n; ++k) {
    const int b = Geo_Bearing(t->fixes[k - 1][0], t->fixes[k - 1][1], t->fixes[k][0], t->fixes[k][1]);
    if (b == -1) continue;
    if (h == -1) {
      h = b;
      continue;
    }
    int diff = std::abs(b - h);
    if (diff <= 180) {
      // The halfway point of the two, 80 and 100 giving 90. Later legs weigh more because each is
      // averaged with the running heading: 90, 100, 120 gives 95 and then 107.
      h = std::min(h, b) + diff / 2;
    } else {
      // The shorter way round crosses north: for 350 and 20, diff goes from 330 to 30 and the
      // heading becomes (350 + 15) % 360 = 5.
      diff = std::abs(diff - 360);
      h = (std::max(h, b) + diff / 2) % 360;
    }
    // The turn is measured against the running heading, not the previous leg, and a turn of
    // exactly maxTurn still passes.
    if (diff > maxTurn) return -1;
  }
  return h;
}

// ---- Breadcrumbs ----

namespace {
constexpr std::uint16_t kNoCrumb = 0xFFFF;
constexpr std::int32_t kCrumbSpacing = 1000;  // milliseconds of arc either way
constexpr std::uint32_t kCrumbImage = 20;

BreadcrumbRing* ring_of(MViewerApp* app) { return app && app->map ? &app->map->breadcrumbs : nullptr; }
}  // namespace

int Breadcrumbs_Init(MViewerApp* app) {
  BreadcrumbRing* r = ring_of(app);
  if (!r) return 0;
  r->lastIndex = kNoCrumb;
  // Switched off until the image is loaded, so a failed load leaves a ring that neither records
  // nor draws.
  r->enabled = 0;
  r->writeIndex = 0;
  // -1 marks a slot not yet written; drawing stops at the first one.
  for (auto& c : r->crumbs) c[0] = c[1] = -1;
  Nav_ReleaseAndClear(r->markerImage);  // a mark still held is not leaked
  r->markerImage = Res_LoadImage(app->shell, "mviewer.bar", kCrumbImage);
  if (!r->markerImage) return 0;
  IImage_SetParm(r->markerImage, IPARM_ROP, 7, -1);
  r->enabled = 1;
  return 1;
}

void Track_AddBreadcrumb(MViewerApp* app, std::int32_t x, std::int32_t y) {
  BreadcrumbRing* r = ring_of(app);
  if (!r || !r->enabled) return;
  // A position is skipped only if it is close to the last crumb on both axes; 1000 on one axis
  // alone is enough for a new crumb. Older crumbs are not compared, so driving a road again marks
  // it again.
  if (r->lastIndex != kNoCrumb) {
    const std::int32_t* last = r->crumbs[r->lastIndex];
    if (std::llabs(static_cast<long long>(x) - last[0]) < kCrumbSpacing &&
        std::llabs(static_cast<long long>(y) - last[1]) < kCrumbSpacing)
      return;
  }
  r->crumbs[r->writeIndex][0] = x;
  r->crumbs[r->writeIndex][1] = y;
  r->lastIndex = r->writeIndex;
  // Wraps to slot 0, where the oldest crumbs are overwritten first.
  r->writeIndex = static_cast<std::uint16_t>((r->writeIndex + 1) % kCrumbCount);
}

void Breadcrumbs_Draw(MViewerApp* app) {
  BreadcrumbRing* r = ring_of(app);
  if (!r) return;
  IMViewer* v = app->map->viewer;
  const std::int32_t level = MapViewer_ScaleClass(v);
  NavRect view{};
  MapScreen_GetViewRect(app->map, &view);
  if (!r->enabled || r->lastIndex == kNoCrumb || !v || !r->markerImage) return;
  // The finer the scale class, the fewer crumbs: below 2 only the first, then every 12th, every
  // 3rd, and from 4 on all of them.
  const int every = level < 2 ? 60 : level == 2 ? 12 : level == 3 ? 3 : 1;
  const nav::viewer::ViewRect rect{view.x, view.y, view.dx, view.dy};
  for (int i = 0; i < kCrumbCount; ++i) {
    const std::int32_t* c = r->crumbs[i];
    // Slots are filled from 0 upwards, so nothing written follows an empty one.
    if (c[0] == -1 || c[1] == -1) break;
    // Thinning goes by slot number, not by age, so the same crumbs stay visible as new ones
    // arrive.
    if (i == r->lastIndex || i % every != 0) continue;  // the own-position mark stands on the last
    const nav::viewer::GeoPoint at{c[0], c[1]};
    std::int32_t sx = 0, sy = 0;
    if (IMViewer_Ops(v)->MapToScreen(v, &rect, &at, &sx, &sy) == 1)
      Image_DrawRotated(app->display, view, r->markerImage, sx, sy, 1.0);
  }
}

// The crumbs' mark; the ring is off without it.
void MapScreen_ReleaseOverlay(MViewerApp* app) {
  BreadcrumbRing* r = ring_of(app);
  if (!r) return;
  Nav_ReleaseAndClear(r->markerImage);
  // Recording and drawing both stop until Breadcrumbs_Init runs again, which also empties the
  // ring.
  r->enabled = 0;
}
