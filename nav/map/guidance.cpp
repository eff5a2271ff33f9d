// Route guidance along the guide points of the last reply taken: for every fix the position is
// matched to the road geometry (or, without it, to the viewer's route line), the guide point being
// approached moves on as the vehicle passes them, the announcement stage rises as the next one
// comes closer, and a vehicle that cannot be matched is first tolerated, then off the route and
// finally due for a new route.
#include <algorithm>
#include <cstring>

#include "nav/map/guide_reply.h"
#include "nav/map/map.h"
#include "nav/map/text.h"
#include "nav/mapviewer/mviewer.h"

namespace {

namespace gr = guidereply;

// Both sentinels lie at the top of the range of squared distances. A match on an already passed
// stretch is demoted to kPassedMatch, one below kNoMatch: a closer candidate ahead still beats it,
// while the final test against kNoMatch still counts it as a match.
constexpr std::uint32_t kNoMatch = 0xFFFFFFFFu, kPassedMatch = 0xFFFFFFFEu;
constexpr std::uint32_t kNoTime = 0xFFFFFFFFu;
constexpr int kSettingReroute = 11, kSettingTextGuidance = 6;
// The radii are in map coordinate units and are squared before use.
constexpr std::int32_t kStartRadius = 4000, kMatchRadius = 3000, kNearRadius = 6000, kSnapRadius = 100000;
// These two are already squared distances: kGoodMatch is about 1414 units from the segment and
// kFarAhead is 2000 units.
constexpr std::uint32_t kGoodMatch = 2000000, kFarAhead = 4000000;

// Stage s holds while the distance is above L[s]; E is used when a stage is chosen afresh. Each E
// lies below its L, so a fresh start just under a limit still gets its announcement. With {5080,
// 2080, ...} and {4970, 1970, ...}, a distance of 5000 enters at stage 0 (4970 < 5000), and the
// next Guide_CheckStage raises it to 1 because 5000 is not above 5080.
struct Limits {
  std::uint32_t L[6], E[6];
};
constexpr Limits kNoRoadLine = {{520, 320, 120, 60, 40, 20}, {470, 270, 90, 40, 10, 0}};
constexpr Limits kRoadClass[3] = {
    {{5080, 2080, 1080, 580, 200, 50}, {4970, 1970, 970, 470, 140, 0}},
    {{10130, 5500, 2500, 1500, 700, 50}, {10070, 5020, 2020, 1020, 470, 0}},
    {{5080, 2080, 1080, 580, 330, 50}, {5020, 2020, 1020, 520, 270, 0}},
};

MapSession* session_of(MViewerApp* app) { return app ? app->map : nullptr; }
GuidanceState* guidance_of(MViewerApp* app) { return app && app->map ? &app->map->guidance : nullptr; }

// A directory entry counts as absent when its size or offset is zero or its offset is kNone.
bool present(std::uint32_t offset, std::uint32_t size) { return size != 0 && offset != 0 && offset != gr::kNone; }

// The block's road records come from the last reply that carried them with its geometry.
bool has_roads(const MapSession* s) {
  return s->guidePoints.hasPoints && present(s->guidePoints.gpDirectory[4], s->guidePoints.gpDirectory[5]);
}
bool has_geometry(const MapSession* s) {
  // The road records hold offsets into routeBuffer, so one is of no use without the other. Once
  // Guide_Stop has released the buffer this turns false and matching falls back to the route line.
  return s->guidance.routeBuffer && has_roads(s) && present(s->guidePoints.gpDirectory[6], s->guidePoints.gpDirectory[7]);
}
unsigned start_index(const MapSession* s) { return gr::StartIndex(s->guidePoints.gpHead); }

gr::GuidePoint point_at(const MapSession* s, unsigned i) { return gr::ReadPoint(s->guidePoints.gpPoints + i * gr::kPointBytes); }
gr::GuideRoad road_at(const MapSession* s, unsigned i) { return gr::ReadRoad(s->guidePoints.gpRoads + i * gr::kRoadBytes); }

// One guide point's share of the geometry (checked against the buffer when the reply was taken).
struct PointGeometry {
  gr::GuideRoad road{};
  const std::uint8_t* links = nullptr;  // null: none
  const std::uint8_t* list = nullptr;   // coordinate k is entry k - base
  std::int32_t base = 0;
  bool link_has_geometry(unsigned k) const { return k < road.linkCount && link(k).firstCoord != -1; }
  gr::RouteLink link(unsigned k) const { return gr::ReadLink(links + k * gr::kLinkBytes); }
  void coord(std::int32_t k, std::int32_t* x, std::int32_t* y) const {
    // The subtraction is done in 64 bits so that a large k and a negative base cannot overflow.
    // With base 40, coordinate 42 is entry 2 of the list.
    const std::uint8_t* p = list + static_cast<std::size_t>(static_cast<std::int64_t>(k) - base) * gr::kCoordBytes;
    *x = gr::s32(p);
    *y = gr::s32(p + 4);
  }
};

// Resolves the offsets of one point's road record into pointers. The links pointer stays null when
// either list is missing or no link has coordinates, so callers must test it before they read a
// link or a coordinate; the road record itself is filled in either case.
PointGeometry geometry_of(const MapSession* s, unsigned i) {
  PointGeometry g;
  g.road = road_at(s, i);
  if (g.road.linkOffset == gr::kNone || g.road.coordOffset == gr::kNone) return g;
  const std::uint8_t* buffer = s->guidance.routeBuffer;
  // Every list but the first guided point's begins with the previous point's last coordinate.
  g.list = buffer + g.road.coordOffset - (i != start_index(s) ? gr::kCoordBytes : 0);
  g.links = buffer + g.road.linkOffset;
  // The first link with coordinates fixes the number of the list's first entry. Links without any
  // (firstCoord -1) may come before it and have to be skipped.
  for (unsigned k = 0; k < g.road.linkCount; ++k)
    if (g.link(k).firstCoord != -1) {
      g.base = g.link(k).firstCoord;
      return g;
    }
  g.links = nullptr;  // no link with coordinates
  return g;
}

// Distances are summed in 64 bits and cut to the largest 32-bit value here, so a very long route
// reads as very far and not as a negative number. Only the upper end is limited; -1 passes
// unchanged.
std::int32_t clamp32(long long v) { return static_cast<std::int32_t>(std::min<long long>(v, 0x7FFFFFFF)); }

// Maps the record's value to an index into kRoadClass: 1 and 2 give 1, 3 gives 2, anything else
// gives 0.
int road_class(std::uint8_t raw) { return raw == 1 || raw == 2 ? 1 : raw == 3 ? 2 : 0; }

// Orders places on the route by point, then link, then coordinate, and tells whether one lies
// strictly before the last match. The place of the last match is not "before", so a vehicle
// standing still goes on matching the same segment as one ahead.
bool before(int i, int l, int k, const GuidanceState& g) {
  if (i != g.progressPoint) return i < g.progressPoint;
  if (l != g.progressLink) return l < g.progressLink;
  return k < g.progressCoord;
}

void set_reroute_heading(MViewerApp* app, std::int32_t heading) {
  app->map->rerouteHeading = heading;
  app->mapLastValues[0] = static_cast<std::int16_t>(heading);  // the direction the fix handler posts
}

}  // namespace

// ---- Parameters and stages ----

void Guide_InitParameters(MViewerApp* app) {
  GuidanceState* g = guidance_of(app);
  if (!g) return;
  // With a route line one vote moves the guide point on. Without it two are needed, so a single
  // stray match on a later point does not skip the current one, and the shorter stage limits
  // apply. Class 0 is a starting value which Guide_SetEntryStage replaces by the class of the
  // road.
  const bool road = Guide_HasRouteLine(app) != 0;
  const Limits& limits = road ? kRoadClass[0] : kNoRoadLine;
  std::memcpy(g->stageLimits, limits.L, sizeof g->stageLimits);
  std::memcpy(g->stageEntryLimits, limits.E, sizeof g->stageEntryLimits);
  g->approachMargin = road ? 200 : 150;
  g->advanceVotesNeeded = road ? 1 : 2;
  g->offRouteLimit = 5;
}

// Replaces both limit tables together, since entry and raising must work from the same class. A
// class outside 0 to 2 is treated as 0.
void Guide_SetStageLimits(MViewerApp* app, int roadClass) {
  GuidanceState* g = guidance_of(app);
  if (!g) return;
  const Limits& limits = kRoadClass[roadClass >= 0 && roadClass <= 2 ? roadClass : 0];
  std::memcpy(g->stageLimits, limits.L, sizeof g->stageLimits);
  std::memcpy(g->stageEntryLimits, limits.E, sizeof g->stageEntryLimits);
}

// Chooses the stage from announceDistance, which must therefore be up to date. For class 0 and a
// distance of 1500, 4970 and 1970 are not below it but 970 is, which gives stage 2. Nothing is
// announced here.
void Guide_SetEntryStage(MViewerApp* app) {
  GuidanceState* g = guidance_of(app);
  if (!g) return;
  if (Guide_HasRouteLine(app)) Guide_SetStageLimits(app, Guide_GetRoadClass(app, g->currentPoint));
  int s = 0;
  while (s < 5 && !(static_cast<std::int64_t>(g->stageEntryLimits[s]) < g->announceDistance)) ++s;
  // The search ends at 4, so stage 5 is reached only through Guide_CheckStage, which announces it.
  // An unknown distance of -1 is above no limit and also ends at 4.
  g->stage = static_cast<std::int8_t>(s < 5 ? s : 4);
}

// ---- Life cycle ----

int Guide_Begin(MViewerApp* app) {
  MapSession* s = session_of(app);
  if (!s) return 1;
  GuidanceState& g = s->guidance;
  Guide_InitParameters(app);
  // State 2 means begun but not yet matched. Guide_Update makes it 1 at the first match, or 0 when
  // the route is too far away.
  g.state = 2;
  g.stage = g.advanceVotes = g.offRouteCount = 0;
  g.arrived = 0;
  g.offRouteSince = 0;
  const GuidePointBlock& b = s->guidePoints;
  g.pointCount = b.hasPoints ? gr::PointCount(b.gpHead) : 0;
  g.currentPoint = g.announcePoint = g.matchedPoint = b.hasPoints ? gr::StartIndex(b.gpHead) : 0;
  if (g.pointCount == 0) g.state = 0;  // nothing to guide over
  g.matchedLink = 0;
  // With the progress at zero no place on the route counts as passed, so the first match may fall
  // anywhere along it.
  g.progressPoint = g.progressLink = g.progressCoord = 0;
  // These three calls build on each other: the distances feed Guide_DistanceToPointChecked, whose
  // result feeds the choice of the entry stage. The distance is also -1 while state is 0, so state
  // has to be set before.
  Guide_RouteDistances(app, g.pointDistances, g.currentPoint);
  g.announceDistance = Guide_DistanceToPointChecked(app, g.announcePoint);
  Guide_SetEntryStage(app);
  Voice_StopQueue(app);
  const bool legEnded = app->mapFlags[4] != 0;
  // The start announcement is left out when mapFlags[4] is set, or when it has been played before
  // and this start was requested. guideRequested is cleared only after this test has read it.
  if (!legEnded && !(s->startAnnounced && s->guideRequested)) {
    Voice_Play(app, 1000);
    if (Guide_HasRouteLine(app)) Voice_Play(app, 1001);
    s->startAnnounced = 1;
  }
  s->guideRequested = 0;
  // Until a fix is matched the last position on the route is where guidance began (the position
  // the route was asked from), not one of an earlier route.
  app->routeLongitude = app->ownLongitude;
  app->routeLatitude = app->ownLatitude;
  NaviSkin_Leave(app, 1);
  if (s->viewer) IMViewer_Ops(s->viewer)->SetDrawFlags(s->viewer, 0x100);
  MapScreen_ShowCurrent(s);
  return 1;
}

// The geometry is freed and forgotten here: a later reply that keeps the guide points (REROUTE,
// GV) guides over them on the route line, and nothing frees the buffer twice.
void Guide_Stop(MViewerApp* app) {
  MapSession* s = session_of(app);
  if (!s) return;
  NaviSkin_Leave(app, 1);
  s->guideRequested = 0;
  s->guidance.state = 0;
  s->guidance.arrived = 0;
  Voice_StopQueue(app);
  Helper_Free(s->guidance.routeBuffer);
  s->guidance.routeBuffer = nullptr;
  s->guidance.routeSize = 0;
}

// ---- Matching ----

int Guide_MatchRoute(MViewerApp* app, std::int32_t* x, std::int32_t* y, std::int32_t* heading, std::int32_t radius,
                     int mode) {
  MapSession* s = session_of(app);
  if (!s) return 0;
  // The two matchers differ in their results: only the geometry can answer 2, near the end of a
  // flagged road. Whatever the route line returns is reduced to -1, 1 or 0.
  if (has_geometry(s)) return Guide_MatchGuideGeometry(app, x, y, heading, radius, mode);
  const int r = Route_MatchRouteLine(app, x, y, heading, radius, mode);
  return r == -1 ? -1 : r == 1 ? 1 : 0;
}

// Walks every segment from the start point on and keeps the nearest to the vehicle within the
// radius. Mode 0 only asks whether anything is in reach and returns 1 at the first hit without
// storing anything. Mode 1 stores the place as the new progress and gives the position on the
// segment and its bearing. A result of 2 returns before the outputs and the progress are written.
int Guide_MatchGuideGeometry(MViewerApp* app, std::int32_t* x, std::int32_t* y, std::int32_t* heading,
                             std::int32_t radius, int mode) {
  MapSession* s = session_of(app);
  if (!s || !has_geometry(s)) return 0;
  GuidanceState& g = s->guidance;
  const std::int32_t px = app->ownLongitude, py = app->ownLatitude;
  // Computed in 64 bits because the largest radius, 100000, has the square 10000000000, which does
  // not fit 32.
  const std::uint64_t radius2 = static_cast<std::uint64_t>(radius) * static_cast<std::uint64_t>(radius);
  std::uint32_t best = kNoMatch;
  bool goodAhead = false, lastPassed = false, havePrev = false;
  std::int32_t prevX = 0, prevY = 0;
  std::int32_t ax = 0, ay = 0, ah = -1;
  // The best place is gathered here and copied to the progress only after the walk, because
  // before() compares with the old progress for each coordinate.
  std::int32_t place[3] = {0, 0, 0};
  const unsigned count = std::min<unsigned>(g.pointCount, kGuidePointLimit);
  for (unsigned i = start_index(s); i < count; ++i) {
    const PointGeometry pg = geometry_of(s, i);
    // The previous coordinate is kept across skipped points and links, so the stretch that bridges
    // such a gap is tested as a segment too.
    if (!pg.links) continue;
    for (unsigned l = 0; l < pg.road.linkCount; ++l) {
      const gr::RouteLink link = pg.link(l);
      if (link.firstCoord == -1) continue;
      // The 64-bit counter lets the loop end even when lastCoord is the largest 32-bit value.
      for (std::int64_t at = link.firstCoord; at <= link.lastCoord; ++at) {
        const auto k = static_cast<std::int32_t>(at);
        std::int32_t cx = 0, cy = 0;
        pg.coord(k, &cx, &cy);
        const bool passed = before(static_cast<int>(i), static_cast<int>(l), k, g);
        // Past the last match: any match ahead within the radius wins over the passed one.
        if (lastPassed && !passed && best != kNoMatch) best = kPassedMatch;
        lastPassed = passed;
        if (havePrev) {
          std::int32_t qx = 0, qy = 0;
          const std::uint32_t d = Util_NearSegment(px, py, prevX, prevY, cx, cy, &qx, &qy, radius);
          // After a good match ahead, the first segment more than 2000 units away ends the walk,
          // so a later part of the route that comes back past the vehicle cannot take over. A
          // result of kNoMatch is above the limit as well and ends it too.
          if (goodAhead && !passed && d > kFarAhead) goto walked;
          if (d != kNoMatch && d <= radius2) {
            if (mode == 0) return 1;
            // On a road with flag 1, a hit on one of its last three links is reported at once
            // instead of the nearest place: with 10 links these are links 7, 8 and 9. Guide_Update
            // turns this into its result 5.
            if ((pg.road.roadFlags & 1) && l + 3 >= pg.road.linkCount) return 2;
            // The comparison is strict, so of two equally near segments the earlier one on the
            // route is kept.
            if (d < best) {
              ax = qx;
              ay = qy;
              ah = Geo_Bearing(prevX, prevY, cx, cy);
              g.matchedPoint = static_cast<std::uint16_t>(i);
              g.matchedLink = static_cast<std::uint16_t>(l);
              best = d;
              place[0] = static_cast<std::int32_t>(i);
              place[1] = static_cast<std::int32_t>(l);
              place[2] = k;
              // Only a match ahead may end the walk early; a good one on a passed stretch must not
              // hide what follows.
              if (d < kGoodMatch && !passed) goodAhead = true;
            }
          }
        }
        prevX = cx;
        prevY = cy;
        havePrev = true;
      }
    }
  }
walked:
  // Mode 0 gets here only when no segment was in reach, so 0 is its negative answer.
  if (mode != 1 || best == kNoMatch) return 0;
  g.progressPoint = place[0];
  g.progressLink = place[1];
  g.progressCoord = place[2];
  if (x) *x = ax;
  if (y) *y = ay;
  if (heading) *heading = ah;
  return 1;
}

// ---- The geometry of one guide point, for the route demonstration ----

int Guide_GetPointLinks(MViewerApp* app, int i, int* linkCount, int* roadFlags) {
  MapSession* s = session_of(app);
  // The point is limited both by the guided count and by kGuidePointLimit, as in the matcher.
  if (!s || !has_geometry(s) || i < 0 || i >= std::min<int>(s->guidance.pointCount, kGuidePointLimit)) return 0;
  const PointGeometry pg = geometry_of(s, static_cast<unsigned>(i));
  if (!pg.links) return 0;
  if (linkCount) *linkCount = pg.road.linkCount;
  if (roadFlags) *roadFlags = pg.road.roadFlags;
  return 1;
}

// Gives the range of coordinate numbers of one link for use with Guide_GetCoord.
// Guide_GetPointLinks is asked first; its success also proves that the session used below exists.
// A link without coordinates gives 0.
int Guide_GetLinkCoords(MViewerApp* app, int i, int link, std::int32_t* first, std::int32_t* last) {
  MapSession* s = session_of(app);
  int links = 0;
  if (!Guide_GetPointLinks(app, i, &links, nullptr) || link < 0 || link >= links) return 0;
  const PointGeometry pg = geometry_of(s, static_cast<unsigned>(i));
  const gr::RouteLink l = pg.link(static_cast<unsigned>(link));
  if (l.firstCoord == -1) return 0;
  if (first) *first = l.firstCoord;
  if (last) *last = l.lastCoord;
  return 1;
}

// Unlike its neighbours this needs non-null x and y, because the coordinate is written without a
// test.
int Guide_GetCoord(MViewerApp* app, int i, std::int32_t k, std::int32_t* x, std::int32_t* y) {
  MapSession* s = session_of(app);
  int links = 0;
  if (!Guide_GetPointLinks(app, i, &links, nullptr)) return 0;
  const PointGeometry pg = geometry_of(s, static_cast<unsigned>(i));
  // Only coordinates of the point's own links, which the reply's check covered.
  for (int l = 0; l < links; ++l) {
    const gr::RouteLink link = pg.link(static_cast<unsigned>(l));
    if (link.firstCoord != -1 && k >= link.firstCoord && k <= link.lastCoord) {
      pg.coord(k, x, y);
      return 1;
    }
  }
  return 0;
}

// Fills out with the distance back to the point before c, on to c, and on to the two points after
// it; -1 marks one that does not exist. The vehicle's own position is the origin. Straight lines
// are used unless the last match lies on point c itself and its links have coordinates.
void Guide_RouteDistances(MViewerApp* app, std::int32_t out[4], int c) {
  for (int n = 0; n < 4; ++n) out[n] = -1;
  MapSession* s = session_of(app);
  if (!s) return;
  GuidanceState& g = s->guidance;
  const int count = std::min<int>(g.pointCount, kGuidePointLimit);
  if (c < 0 || c >= count) return;
  const std::int32_t px = app->ownLongitude, py = app->ownLatitude;
  PointGeometry pg;
  bool geo = false;
  unsigned j = g.matchedLink;
  // matchedLink counts within the links of matchedPoint, so it means nothing for another point.
  if (has_geometry(s) && g.matchedPoint == c) {
    pg = geometry_of(s, static_cast<unsigned>(c));
    if (pg.links) {
      // A first link without coordinates cannot be measured from, so the vehicle is taken to be on
      // link 1. The correction is also stored in matchedLink.
      if (!pg.link_has_geometry(0) && j < 1) g.matchedLink = static_cast<std::uint16_t>(j = 1);
      geo = pg.link_has_geometry(j);
    }
  }
  auto first_of = [&](unsigned k, std::int32_t* x, std::int32_t* y) { pg.coord(pg.link(k).firstCoord, x, y); };
  auto last_of = [&](unsigned k, std::int32_t* x, std::int32_t* y) { pg.coord(pg.link(k).lastCoord, x, y); };
  // Behind: back to the start of link j, over the links before it, to the previous point.
  if (c >= 1) {
    const gr::GuidePoint prev = point_at(s, static_cast<unsigned>(c - 1));
    long long d = Geo_Distance(px, py, prev.x, prev.y);
    if (geo) {
      std::int32_t fx = 0, fy = 0;
      first_of(j, &fx, &fy);
      d = Geo_Distance(px, py, fx, fy);
      if (j >= 1 && pg.link_has_geometry(1)) {
        // For j = 3 this adds the lengths of links 2 and 1; link 0 is covered by the straight line
        // from the start of link 1 to the previous point. Stopping at 1 also keeps the unsigned
        // counter from wrapping below zero.
        for (unsigned m = j - 1; m >= 1; --m) d += pg.link(m).length;
        first_of(1, &fx, &fy);
      }
      d += Geo_Distance(fx, fy, prev.x, prev.y);
    }
    out[0] = clamp32(d);
  }
  // Ahead: to the end of link j, over the links after it, to the point; then the segments on.
  const gr::GuidePoint here = point_at(s, static_cast<unsigned>(c));
  long long d = Geo_Distance(px, py, here.x, here.y);
  if (geo) {
    std::int32_t lx = 0, ly = 0;
    last_of(j, &lx, &ly);
    d = Geo_Distance(px, py, lx, ly);
    for (unsigned m = j + 1; m < pg.road.linkCount; ++m) {
      d += pg.link(m).length;
      // A link without coordinates still adds its length, but the end of the measured part stays
      // at the last known coordinate, from which the straight rest is taken.
      if (pg.link_has_geometry(m)) last_of(m, &lx, &ly);
    }
    d += Geo_Distance(lx, ly, here.x, here.y);
  }
  out[1] = clamp32(d);
  // A point's segmentLength covers the stretch from the point before it. With 300 to point c and a
  // segment of 700, the next point is 1000 away. The sum itself stays in 64 bits and only the
  // stored copy is cut.
  for (int t = c + 1; t <= c + 2 && t < count; ++t) {
    d += point_at(s, static_cast<unsigned>(t)).segmentLength;
    out[t - c + 1] = clamp32(d);
  }
}

// ---- Progress ----

int Guide_Advance(MViewerApp* app) {
  GuidanceState* g = guidance_of(app);
  if (!g) return 1;
  // The new distances go to a local array first, because pointDistances must still hold those of
  // the previous fix for the comparison below.
  std::int32_t d[4];
  Guide_RouteDistances(app, d, g->currentPoint);
  int advance = 0, jump = 0;
  const int last = g->pointCount - 1;
  if (g->currentPoint < last) {
    if (g->matchedPoint > g->currentPoint) {
      // A match on the very next point counts double when the current point is farther away than
      // the margin and the next one has come closer since the last fix. Two votes are enough under
      // either setting; otherwise, without a route line, two fixes in a row must match ahead.
      const bool closerNext = g->matchedPoint == g->currentPoint + 1 && g->currentPoint + 1 < last &&
                              static_cast<std::int64_t>(d[1]) > g->approachMargin && d[2] < g->pointDistances[2];
      g->advanceVotes = static_cast<std::int8_t>(g->advanceVotes + (closerNext ? 2 : 1));
      // The jump can be larger than 1 when points were passed between two fixes.
      jump = g->matchedPoint - g->currentPoint;
    } else {
      g->advanceVotes = 0;
    }
    if (g->advanceVotes >= g->advanceVotesNeeded) advance = 1;
  }
  // The destination counts as reached when it is closer than the last stage limit, 50 units with a
  // route line or 20 without. The jump of 1 then moves currentPoint past the end, which selects
  // the arrival branch below.
  if (g->currentPoint == last && d[1] >= 0 && static_cast<std::uint32_t>(d[1]) < g->stageLimits[5]) {
    advance = 2;
    jump = 1;
  }
  if (!advance) {
    // Kept as the reference for the next fix, which compares its distance to the next point with
    // this one.
    std::memcpy(g->pointDistances, d, sizeof d);
    g->announceDistance = Guide_DistanceToPointChecked(app, g->announcePoint);
    return 1;
  }
  const std::uint16_t announced = g->announcePoint;
  g->currentPoint = static_cast<std::uint16_t>(g->currentPoint + jump);
  g->announcePoint = g->currentPoint;
  if (g->currentPoint < g->pointCount) {
    g->advanceVotes = 0;
    Guide_RouteDistances(app, g->pointDistances, g->currentPoint);
    g->announceDistance = Guide_DistanceToPointChecked(app, g->announcePoint);
    // A new point has its own distance and road class, so the stage starts afresh and may drop,
    // which Guide_CheckStage alone does not do.
    if (g->announcePoint != announced) Guide_SetEntryStage(app);
  } else if (advance == 2) {
    // Guidance ends before the announcement, and the result 0 tells Guide_CheckStage to leave the
    // stages alone.
    g->state = 0;
    g->arrived = 1;
    Guide_AnnounceArrival(app);
    return 0;
  }
  return 1;
}

void Guide_CheckStage(MViewerApp* app) {
  GuidanceState* g = guidance_of(app);
  if (!g || g->state != 1) return;
  // The point has to move on first: this refreshes announceDistance and may reset the stage, which
  // is read only afterwards.
  if (!Guide_Advance(app)) return;
  const int old = g->stage;
  if (old >= 5) return;
  // The search starts at the present stage, so it can only rise, and passed stages are skipped
  // without being announced. In class 0 at stage 1, a distance of 900 is not above 2080 or 1080
  // but is above 580, so only stage 3 is announced. An unknown distance of -1 becomes the largest
  // unsigned value and leaves the stage as it is.
  int s = old;
  while (s <= 5 && !(static_cast<std::uint32_t>(g->announceDistance) > g->stageLimits[s])) ++s;
  if (s > 5) s = 5;
  g->stage = static_cast<std::int8_t>(s);
  if (s > old) Guide_Announce(app);
}

// Moves the guidance state on by one fix. It returns 0 after a match, 1 while a miss is tolerated
// or a reroute waits, 2 when guidance ends or a new route is due, 3 on going off the route, 4 when
// nothing is guided, 5 near the end of a flagged road and 6 when the matcher answers -1. The
// outputs carry a position only after a match.
int Guide_Update(MViewerApp* app, std::int32_t* x, std::int32_t* y, std::int32_t* heading) {
  if (x) *x = 0;
  if (y) *y = 0;
  if (heading) *heading = -1;
  MapSession* s = session_of(app);
  if (!s) return 4;
  GuidanceState& g = s->guidance;
  set_reroute_heading(app, -1);
  if (g.state == 0) return 4;
  const std::int32_t cx = app->ownLongitude, cy = app->ownLatitude;
  // The last position matched to the route: the fix handler puts the vehicle back there.
  const std::int32_t prevX = app->routeLongitude, prevY = app->routeLatitude;
  std::int32_t mx = 0, my = 0, mh = -1;
  if (g.state == 2) {
    // Before the first match a mode 0 probe with the wider start radius decides whether the route
    // is in reach at all. If not, guidance ends; the bearing from the starting place is kept for
    // the new route only when the vehicle is less than 300 from it.
    const int near = Guide_MatchRoute(app, &mx, &my, &mh, kStartRadius, 0);
    if (near == -1) return 6;
    if (near == 0) {
      g.state = 0;
      if (Geo_Distance(prevX, prevY, cx, cy) >= 300) return 2;
      const int b = Geo_Bearing(prevX, prevY, cx, cy);
      if (b != -1) set_reroute_heading(app, b);
      return 2;
    }
  }
  std::int32_t radius = kMatchRadius;
  if (!has_geometry(s)) {
    const std::int32_t scale = MapViewer_ScaleClass(s->viewer);
    // Without geometry the accepted distance from the route line follows the map scale.
    radius = scale == 0 ? 12000 : scale == 1 ? 6000 : 3000;
  }
  // Getting back on the route takes a closer match than staying on it: with geometry 1000 units
  // instead of 3000. This keeps a vehicle at the edge from switching back and forth.
  if (g.state == 4) radius /= 3;
  const int matched = Guide_MatchRoute(app, &mx, &my, &mh, radius, 1);
  if (matched == -1) return 6;
  if (matched == 2) return 5;
  if (matched == 1) {
    if (g.state == 4) {
      Voice_Play(app, 1200);
      Guide_PlayAlert(app, 0);
    }
    // Coming from state 2, 3 or 4 the stage is chosen afresh. This must happen before state
    // becomes 1, since the test looks at the old state.
    if (g.state != 1) Guide_SetEntryStage(app);
    g.state = 1;
    g.offRouteCount = 0;
    // The raw fix is stored here, while the caller gets the matched position.
    app->routeLongitude = cx;
    app->routeLatitude = cy;
    if (x) *x = mx;
    if (y) *y = my;
    if (heading) *heading = mh;
    return 0;
  }
  if (g.state == 1 || g.state == 3) {
    // The time of the first miss is kept because the wait before a reroute is measured from it,
    // not from the moment the vehicle counts as off the route.
    if (g.offRouteCount == 0) g.offRouteSince = app->lastFixTime;
    g.offRouteCount = static_cast<std::int8_t>(g.offRouteCount + 1);
    // With the limit of 5, the first four misses in a row are tolerated in state 3 and the fifth
    // gives state 4. A match in between sets the count back to zero.
    if (g.offRouteCount < g.offRouteLimit) {
      g.state = 3;
      return 1;
    }
    g.state = 4;
    return 3;
  }
  if (g.state == 4) {
    if (!Guide_CanReroute(app)) {
      // Without rerouting the vehicle may stay off the route as long as it is within 6000 units;
      // beyond that guidance ends.
      const int near = Guide_MatchRoute(app, &mx, &my, &mh, kNearRadius, 0);
      if (near == -1) return 6;
      if (near) return 1;
      g.state = 0;
      return 2;
    }
    // A new route waits until more than 15 has passed since the first miss: with a first miss at
    // 1000, a fix at 1015 still waits and one at 1016 may go on. It also needs a known fix time
    // and enough recorded track.
    if (app->lastFixTime == kNoTime || app->lastFixTime - g.offRouteSince <= 15 || !Track_GetBounds(app, 3, 20))
      return 1;
    int h = 0;
    if (app->mapOptionFlags[6] == '1') {
      h = Track_GetHeading(app, 3, 45);
      if (h == -1) return 1;
    }
    set_reroute_heading(app, h);
    // The state stays 4, so the request can be repeated on later fixes until a match or a new
    // route changes it.
    return 2;
  }
  return 0;
}

// Puts the vehicle on the route from up to 100000 units away. The match uses mode 1, so it moves
// the stored progress as well, and state becomes 1 at once whatever stage of being off the route
// it was in. A matcher result of 2 or -1 counts as no match.
int Guide_SnapToRoute(MViewerApp* app, std::int32_t* x, std::int32_t* y) {
  GuidanceState* g = guidance_of(app);
  if (!g || g->state == 0) return 0;
  std::int32_t mx = 0, my = 0, mh = -1;
  if (Guide_MatchRoute(app, &mx, &my, &mh, kSnapRadius, 1) != 1) return 0;
  if (x) *x = mx;
  if (y) *y = my;
  g->state = 1;
  return 1;
}

// ---- Accessors ----

int Guide_IsActive(MViewerApp* app) {
  GuidanceState* g = guidance_of(app);
  return g && g->state != 0 ? 1 : 0;
}
int Guide_GetState(MViewerApp* app) {
  GuidanceState* g = guidance_of(app);
  return g ? g->state : 0;
}
// State 3 still counts as on the route, so a few missed matches do not change what depends on
// this.
int Guide_IsOnRoute(MViewerApp* app) {
  const int state = Guide_GetState(app);
  return state == 1 || state == 3 ? 1 : 0;
}
int Guide_IsOnRouteAndHeld(MViewerApp*) { return 0; }
// Rerouting needs both the user's setting and a route line.
int Guide_CanReroute(MViewerApp* app) { return app && app->settings[kSettingReroute] != 0 && Guide_HasRouteLine(app) ? 1 : 0; }
// The fix handler's choice between the reroute and the off-route page is the reroute's own.
int Guide_CanAnnounce(MViewerApp* app) { return Guide_CanReroute(app); }
int Guide_GetStage(MViewerApp* app) {
  GuidanceState* g = guidance_of(app);
  return g ? g->stage : 0;
}
int Guide_GetCurrentPoint(MViewerApp* app) {
  GuidanceState* g = guidance_of(app);
  return g ? g->currentPoint : 0;
}
int Guide_GetPointCount(MViewerApp* app) {
  GuidanceState* g = guidance_of(app);
  return g ? g->pointCount : 0;
}
int Guide_GetAnnouncePoint(MViewerApp* app) {
  GuidanceState* g = guidance_of(app);
  return g ? g->announcePoint : 0;
}
std::uint16_t Guide_PointIndex(int i) { return static_cast<std::uint16_t>(i); }

std::int32_t Guide_GetSegmentLength(MViewerApp* app, int i) {
  MapSession* s = session_of(app);
  if (!s || s->guidance.state == 0 || i < 0 || i >= std::min<int>(s->guidance.pointCount, kGuidePointLimit)) return -1;
  return static_cast<std::int32_t>(point_at(s, static_cast<unsigned>(i)).segmentLength);
}

// Gives the last three limits currently in force, which change with the road class.
void Guide_GetNearLimits(MViewerApp* app, std::uint32_t out[3]) {
  GuidanceState* g = guidance_of(app);
  if (!g || !out) return;
  out[0] = g->stageLimits[3];
  out[1] = g->stageLimits[4];
  out[2] = g->stageLimits[5];
}

int Guide_GetRoadClass(MViewerApp* app, int i) {
  MapSession* s = session_of(app);
  // The class for point i is read from record i - 1, so point 0 has none and gets the default 0.
  if (!s || i <= 0 || i - 1 >= s->guidance.pointCount - 1 || i - 1 >= kGuidePointLimit || !has_roads(s)) return 0;
  return road_class(road_at(s, static_cast<unsigned>(i - 1)).roadClass);
}

int Guide_GetTurnCode(MViewerApp* app, int i) {
  MapSession* s = session_of(app);
  if (!s || i < 0 || i >= kGuidePointLimit) return 0;
  return point_at(s, static_cast<unsigned>(i)).turnCode;
}

std::int32_t Guide_DistanceToPoint(MViewerApp* app, int i) {
  MapSession* s = session_of(app);
  if (!s) return -1;
  const GuidanceState& g = s->guidance;
  if (g.state == 0 || i < 0 || i >= std::min<int>(g.pointCount, kGuidePointLimit)) return -1;
  // Starts from the distance stored at the last fix and adds the segments after the current point.
  // With 300 stored and segments of 700 and 500, the second point ahead is 1500 away.
  long long d = g.pointDistances[1];
  for (int t = g.currentPoint + 1; t <= i; ++t) d += point_at(s, static_cast<unsigned>(t)).segmentLength;
  return clamp32(d);
}

std::int32_t Guide_DistanceToPointChecked(MViewerApp* app, int i) {
  GuidanceState* g = guidance_of(app);
  if (!g || i >= g->pointCount) return -1;
  return Guide_DistanceToPoint(app, i);
}

std::int32_t Guide_DistanceToDestination(MViewerApp* app) {
  GuidanceState* g = guidance_of(app);
  // With no points the index becomes -1, which Guide_DistanceToPoint rejects with -1.
  return g ? Guide_DistanceToPoint(app, g->pointCount - 1) : -1;
}

int Guide_GetPointScreenPos(MViewerApp* app, std::int32_t* sx, std::int32_t* sy) {
  MapSession* s = session_of(app);
  if (!s || !s->viewer || !Guide_IsOnRoute(app)) return 0;
  const int i = NaviSkin_GuideSlot(app, 0);
  // The last point is left out, so the destination gives no screen position. On failure the
  // outputs stay untouched.
  if (i < 0 || i >= s->guidance.pointCount - 1 || i >= kGuidePointLimit) return 0;
  NavRect view{};
  MapScreen_GetViewRect(s, &view);
  const nav::viewer::ViewRect r{view.x, view.y, view.dx, view.dy};
  const gr::GuidePoint p = point_at(s, static_cast<unsigned>(i));
  const nav::viewer::GeoPoint at{p.x, p.y};
  std::int32_t x = 0, y = 0;
  if (IMViewer_Ops(s->viewer)->MapToScreen(s->viewer, &r, &at, &x, &y) != 1) return 0;
  if (sx) *sx = x;
  if (sy) *sy = y;
  return 1;
}

int Guide_ShowTextGuidance(MViewerApp* app, int arg) {
  if (!app || !app->settings[kSettingTextGuidance] || !Guide_IsOnRoute(app)) return 1;
  return NaviScreen_ShowTextGuidance(app, Guide_GetStage(app), arg);
}

// ---- Times ----

// Straight remainders are driven at 8 distance units a second; link and road times are
// milliseconds. The share of the matched link is taken in 64 bits (a long link's remaining length
// times its time overflows 32).
std::uint32_t Guide_TimeToPoint(MViewerApp* app, int i) {
  MapSession* s = session_of(app);
  if (!s) return 0xFFFFFFFFu;
  GuidanceState& g = s->guidance;
  const int count = std::min<int>(g.pointCount, kGuidePointLimit);
  if (g.state == 0 || i < 0 || i >= count) return 0xFFFFFFFFu;
  // Without road records there are no travel times, so the whole distance is turned into seconds
  // at 8 units each: 800 gives 100.
  if (!has_roads(s)) {
    const std::int32_t d = Guide_DistanceToPoint(app, i);
    return d < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(d) / 8;
  }
  const int c = g.currentPoint;
  std::uint64_t time = 0;
  bool timed = false;
  if (has_geometry(s) && g.matchedPoint == c) {
    const PointGeometry pg = geometry_of(s, static_cast<unsigned>(c));
    unsigned j = g.matchedLink;
    // The same correction as in Guide_RouteDistances, but only in a local, so asking for a time
    // does not change the matched link.
    if (pg.links && !pg.link_has_geometry(0) && j < 1) j = 1;
    if (pg.links && pg.link_has_geometry(j)) {
      std::int32_t fx = 0, fy = 0, lx = 0, ly = 0;
      pg.coord(pg.link(j).firstCoord, &fx, &fy);
      pg.coord(pg.link(j).lastCoord, &lx, &ly);
      const std::uint64_t rest = static_cast<std::uint32_t>(Geo_Distance(app->ownLongitude, app->ownLatitude, lx, ly));
      const std::uint64_t len = static_cast<std::uint32_t>(Geo_Distance(fx, fy, lx, ly));
      std::uint64_t t = pg.link(j).travelTime;
      // Takes the share of the link's time that is still ahead: 200 left of 500 at 60000 ms gives
      // 24000 ms. A link of zero length keeps its whole time, which avoids dividing by zero.
      if (len != 0) t = rest * t / len;
      std::int32_t ex = lx, ey = ly;
      for (unsigned m = j + 1; m < pg.road.linkCount; ++m) {
        t += pg.link(m).travelTime;
        if (pg.link_has_geometry(m)) pg.coord(pg.link(m).lastCoord, &ex, &ey);
      }
      const gr::GuidePoint here = point_at(s, static_cast<unsigned>(c));
      // Both parts are brought to seconds: 80 units left after the last link give 10, and 24000 ms
      // of links give 24, so 34 in all.
      time = static_cast<std::uint32_t>(Geo_Distance(ex, ey, here.x, here.y)) / 8 + t / 1000;
      timed = true;
    }
  }
  if (!timed) {
    const std::int32_t d = Guide_DistanceToPoint(app, c);
    // An unknown distance counts as no time, so the road times after it can still be added.
    time = d < 0 ? 0 : static_cast<std::uint32_t>(d) / 8;
  }
  for (int t = c + 1; t <= i; ++t) time += road_at(s, static_cast<unsigned>(t)).travelTime / 1000;
  // Limited to one below the value that means no time, so a huge sum cannot be mistaken for it.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(time, 0xFFFFFFFEu));
}

// ---- Point names ----

namespace {

// The text at `offset` of the route geometry (a length byte, then that many bytes of UTF-8) as
// UTF-16 in dest (128 bytes). A text reaching past the geometry gives none; a longer one is cut
// to the 127 bytes of the work buffer at a character boundary.
int name_text(MViewerApp* app, char16_t* dest, int i, bool second) {
  if (!dest) return 0;
  // The text is emptied first, so the caller has a valid empty string whenever 0 is returned.
  dest[0] = 0;
  MapSession* s = session_of(app);
  if (!s) return 0;
  const GuidanceState& g = s->guidance;
  const bool names = s->guidePoints.hasPoints && present(s->guidePoints.gpDirectory[2], s->guidePoints.gpDirectory[3]);
  if (g.state == 0 || i < 0 || i >= std::min<int>(g.pointCount, kGuidePointLimit) || !names || !has_geometry(s)) return 0;
  // The names have their own size in the directory, so the record must lie completely inside it; a
  // point within the guided count is not enough.
  if (static_cast<std::uint64_t>(i + 1) * gr::kNameBytes > s->guidePoints.gpDirectory[3]) return 0;
  const gr::GuideName record = gr::ReadName(s->guidePoints.gpNames + static_cast<std::size_t>(i) * gr::kNameBytes);
  const std::uint32_t offset = second ? record.second : record.name;
  if (offset == gr::kNone || offset >= g.routeSize) return 0;
  const std::uint32_t length = g.routeBuffer[offset];
  // The length byte and the text must both fit: offset 95 with length 5 ends at 101 and is refused
  // for a size of 100. The sum is made in 64 bits so that a large offset cannot wrap around.
  if (length == 0 || static_cast<std::uint64_t>(offset) + 1 + length > g.routeSize) return 0;
  char work[128];
  navmap::copy_utf8(work, reinterpret_cast<const char*>(g.routeBuffer + offset + 1), sizeof work, length);
  if (!work[0]) return 0;
  Helper_Utf8ToWide(work, static_cast<int>(std::strlen(work)), dest, 64);
  // The last of the 64 characters is set to zero, so the text is ended even when it fills the
  // buffer.
  dest[63] = 0;
  return dest[0] ? 1 : 0;
}

}  // namespace

int Guide_GetPointName(MViewerApp* app, char16_t* dest, int i) { return name_text(app, dest, i, false); }

int Guide_GetPointNote(MViewerApp* app, char16_t* dest, int i) {
  GuidanceState* g = guidance_of(app);
  // On arrival Guide_Advance leaves currentPoint equal to pointCount, one past the last record, so
  // this index has to be moved back by one.
  if (g && i == g->pointCount) return name_text(app, dest, i - 1, false);  // the last point's name
  return name_text(app, dest, i, true);
}
