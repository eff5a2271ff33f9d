// The route demonstration: instead of fixes from the receiver, a two-second timer moves the
// position along the received route's geometry, 200 units a tick far from the next guide point,
// 70 nearer and 20 close to it, and guidance follows it as it follows a drive. Everything runs on
// the applet's thread through one-shot shell timers.
#include <cstdint>

#include "nav/map/map.h"
#include "nav/mapviewer/mviewer.h"
#include "nav/shell/shell.h"

namespace {

constexpr std::uint32_t kTickMs = 2000;
constexpr std::uint32_t kRedraw = 0x100;

MapSession* session_of(MViewerApp* app) { return app ? app->map : nullptr; }

void on_timer(void* data) { Demo_OnTimer(static_cast<MViewerApp*>(data)); }

// Arms the next tick; a refused timer ends the demonstration where it is.
void arm(MViewerApp* app) {
  if (IShell_SetTimer(app->shell, kTickMs, on_timer, app) != 0) Demo_End(app, 0);
}

struct StepSize {
  std::int32_t units;
  int coords;  // coordinates passed at most
};
StepSize step_size(MViewerApp* app) {
  std::int32_t d[4];
  Guide_RouteDistances(app, d, app->map->guidance.currentPoint);
  if (d[1] >= 0 && d[1] < 201) return {20, 1};
  if (d[1] >= 0 && d[1] < 701) return {70, 3};
  return {200, 6};
}

// The coordinates of the guide point's links, counted as a bound for one pass over them.
std::uint32_t coordinate_count(MViewerApp* app, int point) {
  int links = 0;
  if (!Guide_GetPointLinks(app, point, &links, nullptr)) return 0;
  std::uint32_t n = 0;
  for (int l = 0; l < links; ++l) {
    std::int32_t first = 0, last = 0;
    if (Guide_GetLinkCoords(app, point, l, &first, &last)) n += static_cast<std::uint32_t>(last - first) + 1;
  }
  return n + static_cast<std::uint32_t>(links);
}

// *read: a coordinate was read into the cursor (not when the point had none left).
int next_coord(MViewerApp* app, std::int32_t* dist, bool* read) {
  MapSession* s = session_of(app);
  if (dist) *dist = 0;
  if (read) *read = false;
  if (!s) return 0;
  DemoState& d = s->demo;
  const int count = s->guidance.pointCount;
  const int p = d.demoPoint;
  if (p >= count) return 0;
  int links = 0, flags = 0;
  std::int32_t first = 0, last = 0;
  if (Guide_GetPointLinks(app, p, &links, &flags))
    while (d.demoLink < links && !Guide_GetLinkCoords(app, p, d.demoLink, &first, &last)) {
      ++d.demoLink;  // a link without coordinates: the next one supplies them
      d.demoCoord = 0;
    }
  if (d.demoLink >= links) {  // no coordinates left on this point
    d.demoPoint = static_cast<std::uint16_t>(p + 1);
    d.demoLink = 0;
    return 0;
  }
  // The run starts behind the link's first coordinate, the previous link's last; an index that is
  // not the link's (links that do not join) starts it again.
  const auto k = static_cast<std::int64_t>(d.demoCoord);
  if (d.demoCoord == 0 || k <= first || k > last) d.demoCoord = static_cast<std::uint32_t>(first < last ? first + 1 : first);
  std::int32_t cx = d.demoX, cy = d.demoY;
  if (Guide_GetCoord(app, p, static_cast<std::int32_t>(d.demoCoord), &cx, &cy)) {
    d.demoX = cx;
    d.demoY = cy;
    if (read) *read = true;
  }
  if (dist) *dist = Geo_Distance(app->ownLongitude, app->ownLatitude, d.demoX, d.demoY);
  if ((flags & 1) && d.demoLink + 3 >= links) {
    d.demoAtEnd = 1;
    return 0;
  }
  ++d.demoCoord;
  if (static_cast<std::int64_t>(d.demoCoord) <= last) return 1;
  ++d.demoLink;
  if (d.demoLink < links) return 1;
  d.demoPoint = static_cast<std::uint16_t>(p + 1);
  if (d.demoPoint < count) d.demoLink = 0;
  return 0;
}

// After the route's end (a leg's end: new guide points came), the cursor is found again on the
// current guide point: one pass over its coordinates, to the coordinate that is the position or
// else the nearest one.
void resynchronise(MViewerApp* app) {
  MapSession* s = app->map;
  DemoState& d = s->demo;
  d.demoLink = 0;
  d.demoCoord = 0;
  d.demoAtEnd = 0;
  d.demoPoint = s->guidance.currentPoint;
  const std::uint32_t bound = coordinate_count(app, d.demoPoint) + 1;
  DemoState nearest = d;
  std::int32_t best = -1;
  for (std::uint32_t n = 0; n < bound; ++n) {
    std::int32_t dist = 0;
    bool read = false;
    const int more = next_coord(app, &dist, &read);
    if (read && (best < 0 || dist < best)) {
      best = dist;
      nearest = d;
    }
    if ((read && dist == 0) || d.demoAtEnd || !more) break;
  }
  if (best < 0) {  // nothing to walk on the current point
    d.demoLink = 0;
    d.demoCoord = 0;
    d.demoPoint = s->guidance.currentPoint;
    return;
  }
  d = nearest;
}

}  // namespace

int Demo_Start(MViewerApp* app) {
  MapSession* s = session_of(app);
  if (!s || !s->demo.demoEnabled) return 0;
  DemoState& d = s->demo;
  d.demoRunning = 1;
  d.demoPoint = 0;
  // A new route: the cursor starts on it afresh (after a route's end it is found again).
  d.demoLink = 0;
  d.demoCoord = d.demoRemaining = 0;
  d.demoPieceEnd = d.demoPartial = 0;
  // A new route while it runs (a reroute's reply): the pending tick gives way to the new one,
  // which the shell would refuse beside it.
  IShell_CancelTimer(app->shell, on_timer, app);
  arm(app);
  return d.demoRunning;
}

int Demo_IsRunning(MViewerApp* app) {
  MapSession* s = session_of(app);
  return s && s->demo.demoRunning ? 1 : 0;
}

void Demo_End(MViewerApp* app, int restoreView) {
  MapSession* s = session_of(app);
  if (!s) return;
  DemoState& d = s->demo;
  if (app->shell) IShell_CancelTimer(app->shell, on_timer, app);
  if (d.demoRunning && restoreView && s->viewer) {
    app->screenMode = MODE_MAP;
    app->ownLongitude = d.savedX;
    app->ownLatitude = d.savedY;
    IMViewer_Ops(s->viewer)->SetDrawFlags(s->viewer, kRedraw);
    MapScreen_ShowAt(s, d.savedX, d.savedY, d.savedZoomStep, d.savedAngle);
  }
  d.demoRunning = 0;
  s->guidance.state = 0;
}

void Demo_Prepare(MViewerApp* app) {
  MapSession* s = session_of(app);
  if (!s) return;
  DemoState& d = s->demo;
  MapScreen_ReleaseOverlay(app);
  Breadcrumbs_Init(app);
  d.demoLink = 0;
  d.demoCoord = d.demoRemaining = 0;
  d.demoPieceEnd = d.demoAtEnd = d.demoPartial = 0;
  IMViewer* v = s->viewer;
  if (!v) return;
  const IMViewerOps* ops = IMViewer_Ops(v);
  std::uint32_t from = 0, to = 0, kind = 0;
  if (ops->GetMarkLine(v, s->routeLine, &from, &to, &kind) != 1) return;
  nav::viewer::MarkRecord start{};
  start.size = nav::viewer::kMarkPlainBytes;
  if (ops->GetMark(v, static_cast<int>(from), &start) != 1) return;
  if (d.demoRunning) Demo_End(app, 1);
  d.savedX = app->ownLongitude;
  d.savedY = app->ownLatitude;
  d.savedZoomStep = MapScreen_FindNearestZoomStep(app);
  d.savedAngle = ops->GetAngle(v);
  app->ownLongitude = start.lon;
  app->ownLatitude = start.lat;
  s->cursorMode = 0;
  NavRect view{};
  MapScreen_GetViewRect(s, &view);
  app->mapCentreX = view.x + view.dx / 2;
  app->mapCentreY = view.y + view.dy / 2;
  s->guideAfterDraw = 1;  // the draw asks for the guide points, with the demonstration flag
  app->mapFlags[1] = 1;   // position shown
  app->screenMode = MODE_MAP;
  app->mapFlags[4] = 0;   // no leg ended
  app->mapFlags[2] = app->settings[17] ? 1 : 0;  // heading up: the "routeup" setting
  ops->SetDrawFlags(v, kRedraw);
  MapScreen_ShowAt(s, start.lon, start.lat, d.savedZoomStep, d.savedAngle);
}

int Demo_NextCoord(MViewerApp* app, std::int32_t* dist) { return next_coord(app, dist, nullptr); }

void Demo_Step(MViewerApp* app) {
  MapSession* s = session_of(app);
  if (!s) return;
  DemoState& d = s->demo;
  const GuidanceState& g = s->guidance;
  if (d.demoAtEnd && !d.demoPieceEnd) resynchronise(app);
  if (d.demoPoint == 0) d.demoPoint = g.currentPoint;
  const StepSize size = step_size(app);
  std::int64_t allowance = size.units;
  if (!d.demoPieceEnd && !d.demoPartial && d.demoPoint < g.pointCount) {
    std::int64_t walked = 0;
    for (int n = 0; n < size.coords; ++n) {
      std::int32_t dist = 0;
      bool read = false;
      if (!next_coord(app, &dist, &read)) d.demoPieceEnd = 1;
      if (!read) {  // a point without coordinates, or past the last: the position stays
        d.demoPieceEnd = 0;
        break;
      }
      walked += dist;
      if (walked > size.units) {
        allowance = size.units - (walked - dist);
        d.demoRemaining = static_cast<std::uint32_t>(dist);
        d.demoPartial = 1;
        break;
      }
      app->ownLongitude = d.demoX;
      app->ownLatitude = d.demoY;
      if (d.demoPieceEnd) {
        d.demoPieceEnd = 0;
        break;
      }
    }
  }
  if (!d.demoPieceEnd && !d.demoPartial) return;
  if (allowance < static_cast<std::int64_t>(d.demoRemaining)) {
    const std::int64_t rest = d.demoRemaining;
    app->ownLongitude =
        static_cast<std::int32_t>(app->ownLongitude + (static_cast<std::int64_t>(d.demoX) - app->ownLongitude) * allowance / rest);
    app->ownLatitude =
        static_cast<std::int32_t>(app->ownLatitude + (static_cast<std::int64_t>(d.demoY) - app->ownLatitude) * allowance / rest);
    d.demoRemaining = static_cast<std::uint32_t>(rest - allowance);
    d.demoPartial = step_size(app).units < static_cast<std::int64_t>(d.demoRemaining) ? 1 : 0;
  } else {
    app->ownLongitude = d.demoX;
    app->ownLatitude = d.demoY;
    d.demoPieceEnd = d.demoPartial = 0;
  }
}

void Demo_OnTimer(MViewerApp* app) {
  MapSession* s = session_of(app);
  if (!s || !s->demo.demoRunning) return;
  DemoState& d = s->demo;
  IMViewer* v = s->viewer;
  if (app->screenMode == MODE_PAGE || (d.demoPoint >= s->guidance.pointCount && !Guide_IsActive(app))) {
    d.demoRunning = 0;
    return;
  }
  if (app->screenMode != MODE_MAP || !v || IMViewer_GetDownloadState(v)) {
    arm(app);
    return;
  }
  const std::int32_t oldX = app->ownLongitude, oldY = app->ownLatitude;
  Demo_Step(app);
  // The route's end: guidance ends as at the end of a leg, and the demonstration stops there
  // (the next leg's guide points start it again).
  bool finished = false;
  if (d.demoAtEnd && !d.demoPieceEnd) {
    app->mapFlags[3] = 1;
    app->mapFlags[4] = 1;
    Guide_Stop(app);
    finished = true;
  }
  Guide_SnapToRoute(app, &app->ownLongitude, &app->ownLatitude);
  const IMViewerOps* ops = IMViewer_Ops(v);
  std::int32_t angle = ops->GetAngle(v);
  const int bearing = Geo_Bearing(oldX, oldY, app->ownLongitude, app->ownLatitude);
  if (bearing != -1) {
    angle = bearing % 360 * 10;
    app->heading = bearing % 360;
  }
  Guide_CheckStage(app);
  Track_AddBreadcrumb(app, app->ownLongitude, app->ownLatitude);
  if (!app->mapFlags[2]) angle = 0;
  app->screenMode = MODE_MAP;
  ops->SetDrawFlags(v, kRedraw);
  if (s->cursorMode == 1) {
    MapScreen_ShowCurrent(s);
    const std::int32_t scale = MapViewer_ScaleClass(v);
    if (!IMViewer_IsAreaLoaded(v, app->ownLongitude, app->ownLatitude, scale))
      MapScreen_PostRedraw(app, app->ownLongitude, app->ownLatitude, scale, MapViewer_ZoomAngleWord(v));
  } else {
    int step = MapScreen_FindNearestZoomStep(app);
    if (Guide_IsNearRouteLine(app, step)) step = 15;
    MapScreen_ShowAt(s, app->ownLongitude, app->ownLatitude, step, angle);
  }
  if (finished) {
    d.demoRunning = 0;
    return;
  }
  arm(app);
}
