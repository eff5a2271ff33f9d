// What the map session does for the applet's links, events and handlers: starting guidance from a
// command, entering the guidance map, showing a position at a zoom step and angle, the bird's-eye
// toggle, stopping all navigation, leaving the map, handing the cursor position to a page and
// starting positioning.
#include <cstdlib>
#include <cstring>

#include "nav/applet/core/browser.h"
#include "nav/map/map.h"
#include "nav/mapviewer/mviewer.h"

namespace {

using nav::viewer::MarkLineStyle;
using nav::viewer::MarkRecord;

constexpr int kFieldChars = 256;
constexpr std::uint32_t kWalkingTooLong = 343;
constexpr std::uint32_t kPhotoAndBirdsEye = 368;
constexpr std::uint32_t kForwardTarget = 103;
constexpr int kSettingGpsMode = 2;
constexpr int kSettingNoBusyRedraw = 21;

const IMViewerOps* ops(IMViewer* v) { return IMViewer_Ops(v); }
// Null when the application, its map session or the viewer is missing, so one test of the result
// covers all three.
IMViewer* viewer_of(MViewerApp* app) { return app && app->map ? app->map->viewer : nullptr; }

nav::viewer::ViewRect view_rect(const NavRect& r) { return {r.x, r.y, r.dx, r.dy}; }

// A step outside 0 to 32 reads as having no flags, which lets callers ask before they check the
// step.
int step_flags(MapSession* s, int step) { return step >= 0 && step < 33 ? s->stepFlags[step] : 0; }

}  // namespace

// ---- Guidance start ----

int Guide_Start(MViewerApp* app, const char* command) {
  // The command holds key=value fields joined by "&"; unknown keys are ignored. Everything that
  // can refuse the start is tested before positioning and the old guidance are stopped, so a
  // result of 0 leaves those running.
  MapSession* s = app ? app->map : nullptr;
  IMViewer* v = viewer_of(app);
  if (!v) return 0;
  int guide = 0, pos = 0, autoStart = 0, direction = -1;
  std::uint8_t leg = s->routeLine;
  if (command && command[0]) {
    char field[kFieldChars], key[kFieldChars], value[kFieldChars];
    for (int n = 1; Util_GetField(command, n, '&', field, sizeof field, 0); ++n) {
      Util_GetField(field, 1, '=', key, sizeof key, 0);
      Util_GetField(field, 2, '=', value, sizeof value, 0);
      const int number = Helper_atoi(value);
      if (std::strcmp(key, "guide") == 0) guide = number;
      else if (std::strcmp(key, "pos") == 0) pos = number;
      else if (std::strcmp(key, "auto") == 0) autoStart = number;
      else if (std::strcmp(key, "dir") == 0) direction = number;
      else if (std::strcmp(key, "route") == 0) leg = static_cast<std::uint8_t>(leg + number);
    }
  }
  std::uint32_t from = 0, to = 0, kind = 0;
  MarkLineStyle style{};
  if (RouteLine_Get(app, leg, &from, &to, &kind, &style) != 1) return 0;
  MarkRecord from_mark{}, to_mark{};
  if (ops(v)->GetMark(v, static_cast<int>(from), &from_mark) != 1 || ops(v)->GetMark(v, static_cast<int>(to), &to_mark) != 1)
    return 0;
  // Outside the map-only mode guidance starts from the vehicle's own position, whatever the
  // command says. Otherwise pos=0 takes the map point at the screen centre position.
  if (!NaviSkin_IsMapOnlyMode(app)) pos = 1;
  std::int32_t start_lon = app->ownLongitude, start_lat = app->ownLatitude;
  if (!pos) {
    NavRect view{};
    MapScreen_GetViewRect(s, &view);
    const nav::viewer::ViewRect r = view_rect(view);
    nav::viewer::GeoPoint at{};
    if (ops(v)->ScreenToMap(v, &r, &at, app->mapCentreX, app->mapCentreY) != 1) return 0;
    start_lon = at.lon;
    start_lat = at.lat;
  }
  // Kind 255 marks a walking route, which has a length limit and gets no start mark or trip
  // distance.
  const bool walking = kind == 255;
  // The limit applies to each axis separately. The difference is taken in 64 bits because two
  // 32-bit coordinates can be farther apart than 32 bits can hold.
  if (walking && (std::llabs(static_cast<long long>(start_lon) - to_mark.lon) > 250000 ||
                  std::llabs(static_cast<long long>(start_lat) - to_mark.lat) > 250000)) {
    Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, app->screenMode, kWalkingTooLong, nullptr);
    return 0;
  }
  if (guide) Pos_Stop(app);
  // Guide_Stop clears guideRequested, which Guide_EnterMapMode sets again further down, so it must
  // come first.
  Guide_Stop(app);
  if (autoStart) Voice_Play(app, 1204);
  // Going on to a later leg closes the trip section of the old one and forgets its start mark, so
  // that a new mark is made from the new leg's first mark below.
  if (leg > s->routeLine) {
    Guide_CloseTripSection(app, s->routeLine);
    s->guideMarkIndex = -1;
  }
  if (!walking) {
    // The original start is copied into a mark of its own before the leg's first mark is moved to
    // the actual starting place. The copy is made once per leg and reused on later starts.
    if (s->guideMarkIndex == -1) {
      MarkRecord start{};
      start.lon = from_mark.lon;
      start.lat = from_mark.lat;
      start.symbol = from_mark.symbol;
      start.showSymbol = 1;
      start.size = nav::viewer::kMarkPlainBytes;
      s->guideMarkIndex = static_cast<std::int16_t>(ops(v)->AddMark(v, &start));
    }
    MarkRecord start{};
    // The pending trip distance is the gap between the original start and the place where guidance
    // really begins.
    if (s->guideMarkIndex != -1 && ops(v)->GetMark(v, s->guideMarkIndex, &start) == 1)
      Guide_SetTripPending(app, Geo_Distance(start.lon, start.lat, start_lon, start_lat));
  }
  from_mark.lon = start_lon;
  from_mark.lat = start_lat;
  // The copy shows the symbol now, so the moved mark hides its own. If no copy exists it keeps its
  // symbol.
  if (s->guideMarkIndex != -1 && !walking) from_mark.showSymbol = 0;
  ops(v)->UpdateMark(v, static_cast<int>(from), &from_mark);
  Guide_SetupRouteLines(app, autoStart, direction, leg);
  Guide_EnterMapMode(app, start_lon, start_lat, guide, autoStart);
  return 1;
}

void Guide_SetupRouteLines(MViewerApp* app, int autoStart, int direction, int leg) {
  struct Line {
    std::uint32_t from, to, kind;
    MarkLineStyle style;
  } lines[5];
  // The lines are read out before ClearMarkLines removes them, because the ones still needed are
  // added back from these copies. There is room for five.
  int n = 0;
  while (n < 5 && RouteLine_Get(app, n, &lines[n].from, &lines[n].to, &lines[n].kind, &lines[n].style) == 1) ++n;
  IMViewer* v = viewer_of(app);
  if (!v) return;
  ops(v)->ClearMarkLines(v);
  if (leg >= 0 && leg < n) {
    MarkLineStyle& st = lines[leg].style;
    st.size = 12;
    // Only an automatic start with a known direction gets type 3 and passes the direction on; -1
    // means none was given. Walking routes and older engines fall back to type 0.
    if (lines[leg].kind == 255 || !Engine_AtLeast(app, "2.0.0.0")) {
      st.type = 0;
    } else if (autoStart && direction != -1) {
      st.type = 3;
      st.direction = static_cast<std::int16_t>(direction);
      st.startDetail = 0;
    } else {
      st.type = 0;
      st.startDetail = 0;
    }
  }
  for (int i = leg < 0 ? 0 : leg; i < n; ++i) RouteLine_Add(app, lines[i].from, lines[i].to, lines[i].kind, &lines[i].style);
  RouteLine_ResetCurrent(app);
}

void Guide_EnterMapMode(MViewerApp* app, std::int32_t longitude, std::int32_t latitude, int guide, int autoStart) {
  MapSession* s = app ? app->map : nullptr;
  IMViewer* v = viewer_of(app);
  if (!v) return;
  if (Engine_AtLeast(app, "2.0.0.0")) {
    std::memset(s->vicsStamp, 0, sizeof s->vicsStamp);
    // The viewer's present stamp is kept in the session. The buffer is cleared before and ended by
    // hand afterwards, so the comparison below works on a proper string even if the stamp fills it
    // or nothing is written.
    ops(v)->GetVicsStamp(v, s->vicsStamp, sizeof s->vicsStamp);
    s->vicsStamp[sizeof s->vicsStamp - 1] = '\0';
    if (s->vicsStamp[0] && std::strcmp(s->vicsStamp, "99999999999999") != 0) ops(v)->SetVicsStamp(v, "00000000000000");
  }
  ops(v)->PurgeMeshCache(v, 0xFFFFFFFFu);
  app->mapOpened = 1;
  s->noRouteState = 0;
  // These three flags follow the guide argument together, so a start without guidance also clears
  // what an earlier one left behind.
  s->guidePending = s->guideRequested = s->skipFixWarning = static_cast<std::uint8_t>(guide ? 1 : 0);
  // The starting place becomes the vehicle's position, and Guide_Begin later takes it as the last
  // position on the route.
  app->ownLongitude = longitude;
  app->ownLatitude = latitude;
  ops(v)->SetDrawFlags(v, 0x100);
  s->autoGuide = static_cast<std::uint8_t>(autoStart ? 1 : 0);
  // MapScreen_ShowAt refuses to draw in any other mode, so this must be set before the call at the
  // end.
  app->screenMode = MODE_MAP;
  MapSession_SetModeFlag(app, 0);
  NavRect view{};
  MapScreen_GetViewRect(s, &view);
  app->mapCentreX = view.x + view.dx / 2;
  app->mapCentreY = view.y + view.dy / 2;
  s->cursorMode = 0;
  s->mapState = 0;
  MapScreen_ShowAt(s, longitude, latitude, MapScreen_FindNearestZoomStep(app), ops(v)->GetAngle(v));
}

// ---- Views ----

int MapScreen_ShowAt(MapSession* s, std::int32_t longitude, std::int32_t latitude, std::int32_t step,
                     std::int32_t angle) {
  // Draws nothing and returns 0 unless the map is the current screen and the step is between 0 and
  // 32.
  MViewerApp* app = s ? s->owner : nullptr;
  if (!app || !s->viewer || app->screenMode != MODE_MAP) return 0;
  IMViewer* v = s->viewer;
  // Steps with flag 1 are shown with angle 0 only.
  if (step_flags(s, step) & 1) {
    angle = 0;
  } else {
    // Rounds the angle to the nearest of 16 directions, 225 apart on a circle of 3600. 340 becomes
    // 452 and then 450; 3550 wraps to 62 and gives 0. A negative remainder is lifted into the
    // range first, so -200 gives 3375.
    int a = (angle + 112) % 3600;
    if (a < 0) a += 3600;
    angle = a / 225 * 225;
  }
  if (step < 0 || step > 32) return 0;
  s->shownScale = s->stepScale[step];
  // The request is stored before the checks below, so it is remembered even when the notice is
  // shown instead of the map.
  app->pendingShowAt[0] = longitude;
  app->pendingShowAt[1] = latitude;
  app->pendingShowAt[2] = step;
  app->pendingShowAt[3] = angle;
  const bool at_least_3 = Engine_AtLeast(app, "3.0.0.0");
  if (at_least_3) {
    std::int32_t mode = 0, height = 0, tilt = 0, fourth = 0;
    ops(v)->GetViewMode(v, &mode, &height, &tilt, &fourth);
    // Steps with flag 2 cannot be combined with view mode 2; MapScreen_ToggleBirdsEye refuses the
    // same pair from the other side.
    if ((s->stepFlags[step] & 2) && mode == 2) {
      Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_MAP, kPhotoAndBirdsEye, nullptr);
      return 0;
    }
  }
  if (Engine_AtLeast(app, "2.0.0.0")) ops(v)->SetDrawFlags(v, ops(v)->GetDrawFlags(v) & ~0x1000u);
  if (!app->settings[kSettingNoBusyRedraw] && ops(v)->GetDownloadState(v) == 1) ops(v)->SetDrawFlags(v, 0x400);
  const int scale = s->stepScale[step];
  if (at_least_3) {
    std::int32_t mode = 0, height = 0, tilt = 0, fourth = 0;
    ops(v)->GetViewMode(v, &mode, &height, &tilt, &fourth);
    // Buildings are drawn only in view mode 2. Their height halves from 120 to 60 and 30 over
    // scales 2 to 4, and other scales use 240.
    const int buildings = mode == 2 && s->buildingsShown == 1 ? 1 : 0;
    const int building_height = scale == 2 ? 120 : scale == 3 ? 60 : scale == 4 ? 30 : 240;
    ops(v)->SetViewOption(v, static_cast<std::uint32_t>(buildings), building_height);
  }
  return NaviScreen_ShowView(app, &s->viewRect, longitude, latitude, scale, s->stepZoom[step], angle);
}

void MapScreen_ShowCurrent(MapSession* s) {
  MViewerApp* app = s ? s->owner : nullptr;
  if (!app || !s->viewer) return;
  IMViewer* v = s->viewer;
  // Keeps the viewer's own position and angle but moves to the nearest zoom step, since
  // MapScreen_ShowAt works with steps and not with free scales.
  const int step = MapScreen_FindNearestZoomStep(app);
  const int angle = ops(v)->GetAngle(v);
  std::int32_t lon = 0, lat = 0;
  ops(v)->GetPosition(v, &lon, &lat);
  MapScreen_ShowAt(s, lon, lat, step, angle);
}

void MapScreen_PostRedraw(MViewerApp* app, std::int32_t longitude, std::int32_t latitude, std::int32_t scale,
                          std::int32_t word) {
  if (!app || !Engine_AtLeast(app, "2.0.0.0")) return;
  // The event is posted with zero parameters, so the values have to be in place before it goes
  // out. A second call before it is handled overwrites them.
  app->pendingDraw[0] = longitude;
  app->pendingDraw[1] = latitude;
  app->pendingDraw[2] = scale;
  app->pendingDraw[3] = word;
  Applet_PostEvent(app, APPLET_CLSID, 0x7013, 0, 0);
}

int MapScreen_ToggleBirdsEye(MViewerApp* app) {
  MapSession* s = app ? app->map : nullptr;
  IMViewer* v = viewer_of(app);
  if (!v) return 0;
  if (step_flags(s, MapScreen_FindNearestZoomStep(app)) & 2) {
    Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_MAP, kPhotoAndBirdsEye, nullptr);
    return 0;
  }
  if (!Engine_AtLeast(app, "3.0.0.0")) return 0;
  std::int32_t mode = 0, height = 0, tilt = 0, fourth = 0;
  ops(v)->GetViewMode(v, &mode, &height, &tilt, &fourth);
  // Repeated calls go round three views: from the flat map to mode 2, then mode 2 with buildings,
  // then back to the flat map with the buildings off. Height and tilt are set only on entering
  // mode 2; otherwise the values just read are passed back.
  if (mode == 2) {
    if (s->buildingsShown == 0) {
      s->buildingsShown = 1;
    } else {
      s->buildingsShown = 0;
      mode = 0;
    }
  } else {
    mode = 2;
    height = 1200;
    tilt = 60;
  }
  ops(v)->SetViewMode(v, static_cast<std::uint32_t>(mode), height, tilt);
  // The mode must be set before the redraw, which draws nothing outside MODE_MAP.
  app->screenMode = MODE_MAP;
  MapScreen_ShowCurrent(s);
  return 1;
}

// ---- Commands ----

void NaviMode_StopAll(MViewerApp* app) {
  if (!app) return;
  // Only the flags need a session; positioning, guidance and a running demonstration are stopped
  // in either case.
  if (MapSession* s = app->map) {
    s->navFlagA = s->navFlagB = s->navFlagC = 0;
    s->guidePending = s->skipFixWarning = 0;
    s->navFlagD = s->navFlagE = 0;
    s->rerouteHeading = 0;
  }
  Pos_Stop(app);
  Guide_Stop(app);
  if (Demo_IsRunning(app)) Demo_End(app, 0);
  if (IMViewer* v = viewer_of(app)) ops(v)->PurgeMeshCache(v, 0xFFFFFFFFu);
  MapSession_SetModeFlag(app, 0);
}

void MapScreen_Close(MViewerApp* app) {
  NaviMode_StopAll(app);
  // Set before the return so that the screen gone back to is the page.
  app->prevScreenMode = MODE_PAGE;
  Applet_ReturnToPreviousScreen(app);
}

void MapScreen_ForwardPosition(MViewerApp* app) {
  MapSession* s = app ? app->map : nullptr;
  IMViewer* v = viewer_of(app);
  if (!v) return;
  NavRect view{};
  MapScreen_GetViewRect(s, &view);
  const nav::viewer::ViewRect r = view_rect(view);
  nav::viewer::GeoPoint at{};
  // If the centre cannot be turned into a map position, the map stays open and nothing is sent.
  if (ops(v)->ScreenToMap(v, &r, &at, app->mapCentreX, app->mapCentreY) != 1) return;
  int unit = 0;
  if (s->forwardUrl[0])
    if (const char* u = std::strstr(s->forwardUrl, "unit=")) {
      const int n = Helper_atoi(u + 5);  // stops at the next "&"
      // A unit outside 0 to 2 falls back to 0, as does an address without "unit=".
      unit = n >= 0 && n <= 2 ? n : 0;
    }
  char lon[256], lat[256];
  Applet_FormatCoordinate(nullptr, lon, 0, at.lon, unit, 1);
  Applet_FormatCoordinate(nullptr, lat, 0, at.lat, unit, 1);
  // The target and the whole address are settled before the map is left: one that does not fit
  // the applet's URL leaves the map as it is.
  char target[1024];
  if (s->forwardUrl[0])
    Helper_strlcpy(target, s->forwardUrl, sizeof target);
  else if (!Browser_GetResourceUrl(app, kForwardTarget, target, sizeof target))
    target[0] = '\0';
  // The address becomes the page's address, which holds 1023 characters.
  char url[sizeof app->pageUrl];
  // The position is joined with "&" when the target already has a query and with "?" otherwise:
  // "page?unit=1" becomes "page?unit=1&lon=...&lat=...". An empty target gives -1 and takes the
  // same error path as an address that is too long.
  const int n = target[0] ? Helper_snprintf(url, sizeof url, std::strchr(target, '?') ? "%s&lon=%s&lat=%s" : "%s?lon=%s&lat=%s",
                                            target, lon, lat)
                          : -1;
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof url) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return;
  }
  NaviMode_StopAll(app);
  app->prevScreenMode = MODE_PAGE;
  Applet_ReturnToPreviousScreen(app);
  app->screenMode = MODE_PAGE;
  if (std::strncmp(url, "file://", 7) == 0) {
    Browser_ShowStockPage(app, url + 7, 1, 1);
  } else {
    Helper_strlcpy(app->url, url, sizeof app->url);
    Browser_SendRequest(app, app->url, 1);
  }
}

void NaviMode_RequestFix(MViewerApp* app, int kind, int warn) {
  MapSession* s = app ? app->map : nullptr;
  if (!s) return;
  // The flag holds for one request only, so it is cleared before any of the early returns.
  s->skipFixWarning = 0;
  // With this option, kind 10 starts the demonstration instead of real positioning, and it does so
  // even when the device has no positioning.
  if (kind == 10 && app->mapOptionFlags[4] == '2') {
    Demo_Prepare(app);
    return;
  }
  if (!app->hasPositioning || app->mapOptionFlags[3] == '1') return;
  // When a warning is wanted the question page is shown in place of the request, and the kind is
  // handed to it.
  if (warn) {
    Applet_ShowBuiltinPage(app, BUILTIN_POS_QUESTION, kind, 0, nullptr);
    return;
  }
  const int result = Pos_Request(app, kind, app->settings[kSettingGpsMode] ? 2 : 0, 0, 0);
  if (result != 0) Applet_ShowRequestError(app, result, 1);
}
