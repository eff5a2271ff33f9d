// The map screen's keys: scrolling, turning, the return to the own position, cancelling a
// download, the bird's-eye view and the map menu; and the switch between north-up and heading-up.
#include "nav/applet/core/browser.h"
#include "nav/map/map.h"
#include "nav/mapviewer/mviewer.h"

namespace {

// Handles a key press on the map screen by passing it through a row of gates before acting on it.
// A running request, a map download and the engine's status can each swallow the key; then the
// navigation skin and the zoom bar may take it, and only what is left reaches the switch. Turning,
// scrolling and returning share one pattern: work out the new view, move the cursor to the view's
// centre, ask for the map, and put the cursor back if that fails. They all work on the applet's
// mapCentreX and mapCentreY.
constexpr int kSettingNoBusyRedraw = 21;
constexpr std::uint32_t kResCloseMap = 339, kResDemoScroll = 29;
constexpr std::uint32_t kScrollHoldMs = 150;

const IMViewerOps* ops(IMViewer* v) { return IMViewer_Ops(v); }
nav::viewer::ViewRect view_rect(const NavRect& r) { return {r.x, r.y, r.dx, r.dy}; }

bool downloading(IMViewer* v) { return ops(v)->GetDownloadState(v) == 1; }

// The keys that act while map data downloads.
bool acts_during_download(std::uint16_t key) {
  // KEY_CLR is missing because the key handler lets it past the download gate before asking here.
  switch (key) {
    case KEY_UP: case KEY_DOWN: case KEY_LEFT: case KEY_RIGHT: case KEY_SELECT: case KEY_STAR: case KEY_POUND:
    case KEY_SOFT2: case KEY_1: case KEY_0:
      return true;
    default: return false;
  }
}

// Remembers the cursor's pixel when constructed, so it must be created before to_centre overwrites
// that pixel. Nothing is restored on destruction; a caller whose show fails has to call
// back_if_map itself.
struct Cursor {
  MViewerApp* app;
  std::int32_t x, y;
  explicit Cursor(MViewerApp* a) : app(a), x(a->mapCentreX), y(a->mapCentreY) {}
  void to_centre(const NavRect& view) {
    app->mapCentreX = view.x + view.dx / 2;
    app->mapCentreY = view.y + view.dy / 2;
  }
  // A show that failed in map mode leaves the cursor where it was.
  void back_if_map() {
    if (app->screenMode == MODE_MAP) {
      app->mapCentreX = x;
      app->mapCentreY = y;
    }
  }
};

void rotate(MViewerApp* app, std::uint16_t key) {
  MapSession* s = app->map;
  IMViewer* v = s->viewer;
  const int step = MapScreen_FindNearestZoomStep(app);
  // Bit 0 of a step's flags forbids turning at that zoom step. The range test keeps the read
  // within steps 0 to 32.
  if (step >= 0 && step < 33 && (s->stepFlags[step] & 1)) return;
  const int angle = MapKeys_TurnAngle(ops(v)->GetAngle(v), key);
  if (step >= 33) return;
  NavRect view{};
  MapScreen_GetViewRect(s, &view);
  const nav::viewer::ViewRect r = view_rect(view);
  nav::viewer::GeoPoint at{};
  // The place under the cursor becomes the centre of the turned map, so it must be read before the
  // cursor is moved. A failed conversion leaves everything as it was.
  if (ops(v)->ScreenToMap(v, &r, &at, app->mapCentreX, app->mapCentreY) != 1) return;
  Cursor old(app);
  old.to_centre(view);
  if (!MapScreen_ShowAt(s, at.lon, at.lat, step, angle)) old.back_if_map();
}

void return_to_own(MViewerApp* app) {
  MapSession* s = app->map;
  IMViewer* v = s->viewer;
  // Only cursor mode 1 has something to return from; otherwise the key brings up the notice page.
  if (s->cursorMode != 1) {
    Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_MAP, kResCloseMap, nullptr);
    return;
  }
  int step = MapScreen_FindNearestZoomStep(app);
  const int angle = ops(v)->GetAngle(v);
  NavRect view{};
  MapScreen_GetViewRect(s, &view);
  Cursor old(app);
  old.to_centre(view);
  // Cleared before the show is asked for and set back to 1 if it fails, so that a later press can
  // try again.
  s->cursorMode = 0;
  ops(v)->SetDrawFlags(v, 0x100);
  // While tracking close to the route line, the current zoom is given up for step 15.
  if (Pos_IsTracking(app) && Guide_IsNearRouteLine(app, step)) step = 15;
  if (!MapScreen_ShowAt(s, app->ownLongitude, app->ownLatitude, step, angle)) {
    old.back_if_map();
    s->cursorMode = 1;
  }
}

void scroll(MViewerApp* app, std::uint16_t key) {
  MapSession* s = app->map;
  IMViewer* v = s->viewer;
  const bool plain = app->settings[kSettingNoBusyRedraw] == 0;
  if (downloading(v)) {
    if (!plain) return;
    // Only a scroll of the view the download is for: no zoom or turn waits.
    const int pending_angle = (app->pendingShowAt[3] + 5) / 10 * 10;
    // The pending angle was rounded to the nearest whole degree in tenths (1234 becomes 1230, 1235
    // becomes 1240) to compare with the viewer's. If step or angle differs, the download belongs
    // to another view and the scroll is dropped.
    if (MapScreen_FindNearestZoomStep(app) != app->pendingShowAt[2] || ops(v)->GetAngle(v) != pending_angle) return;
    s->noScaleFallback = 1;
  }
  // The option is a character, hence '2' and not 2. The scroll ends here only if the information
  // text was really drawn; when the text is missing it goes on.
  if (app->mapOptionFlags[4] == '2' && MapScreen_ShowInfoTextPlain(app, kResDemoScroll)) {
    if (app->display) IDisplay_Update(app->display, 0);
    return;
  }
  if (!s->crossImage) return;
  int step_px = app->repeatStep;
  // A held key moves five times as far per repeat: a repeatStep of 8 becomes 40 pixels.
  if (app->repeatTimerOn && plain) step_px *= 5;
  std::int32_t x = app->mapCentreX, y = app->mapCentreY;
  if (key == KEY_UP) y -= step_px;
  else if (key == KEY_DOWN) y += step_px;
  else if (key == KEY_LEFT) x -= step_px;
  else x += step_px;
  NavRect view{};
  MapScreen_GetViewRect(s, &view);
  const nav::viewer::ViewRect r = view_rect(view);
  nav::viewer::GeoPoint at{};
  if (ops(v)->ScreenToMap(v, &r, &at, x, y) != 1) return;
  if (!plain && x >= view.x && x <= view.x + view.dx && y >= view.y && y <= view.y + view.dy) return;
  const int step = MapScreen_FindNearestZoomStep(app);
  const int angle = ops(v)->GetAngle(v);
  Cursor old(app);
  old.to_centre(view);
  bool hold = false;
  if (plain) {
    std::int32_t scale = 0;
    ZoomSteps_Get(app, step, &scale, nullptr);
    bool loaded = false;
    // The search runs down from the step's own scale class until one is loaded at the target. From
    // class 4 up it stops at 1, below that at 0: class 5 tries 5 to 1, class 3 tries 3 to 0.
    const int lowest = scale >= 4 ? 1 : 0;
    for (int c = scale; c >= lowest && !loaded; --c) loaded = ops(v)->IsAreaLoaded(v, at.lon, at.lat, c) == 1;
    // The hold runs on the monotonic up-time: a wall clock would misfire once a night.
    if (!loaded && Helper_GetUpTimeMS() - s->lastDrawTime < kScrollHoldMs) hold = true;
    // Looks at the step's own class alone, so the flag is set even when the loop found a lower
    // class loaded.
    if (ops(v)->IsAreaLoaded(v, at.lon, at.lat, scale) != 1) s->noScaleFallback = 1;
  }
  // A held scroll never reaches the show call. It ends like a failed one, with the cursor put back
  // in map mode, and the press is not queued.
  if (!hold && MapScreen_ShowAt(s, at.lon, at.lat, step, angle)) return;
  old.back_if_map();
}

}  // namespace

// 3375 is 3600 - 225, so a turn back stays positive and the remainder works: from 0, KEY_POUND
// gives 3375, and KEY_STAR takes 3500 to 125. Any key other than KEY_STAR turns the KEY_POUND way.
int MapKeys_TurnAngle(int angle, std::uint16_t key) { return (angle + (key == KEY_STAR ? 225 : 3375)) % 3600; }

int MapScreen_HandleKey(MViewerApp* app, std::uint16_t event, std::uint16_t key, std::uintptr_t) {
  MapSession* s = app ? app->map : nullptr;
  if (!s || !s->viewer) return 1;
  IMViewer* v = s->viewer;
  // While a request runs, only KEY_CLR has an effect: it ends the request, hides the busy
  // indicator and goes back a screen. Other keys are swallowed.
  if (app->requestRunning == 1) {
    if (key == KEY_CLR) {
      Browser_EndRequest(app);
      Applet_HideBusyIndicator(app);
      Applet_ReturnToPreviousScreen(app);
    }
    return 1;
  }
  // KEY_CLR is exempt so that it can reach the switch and cancel the download.
  if (downloading(v) && key != KEY_CLR) {
    if (app->settings[kSettingNoBusyRedraw] || app->mapOpened || ops(v)->IsCachePurged(v) == 1) return 1;
    if (s->mapState == 0 && !acts_during_download(key)) return 1;
  }
  if (Engine_AtLeast(app, "3.0.0.0") && ops(v)->GetStatus(v) != 0) return 1;
  MapScreen_RefreshScreenSize(app);
  // The skin gets the key's address and may replace it, so the zoom bar and the switch must come
  // after it to see the new key.
  if (NaviSkin_HandleKey(app, &key)) return 1;
  if (ZoomBar_HandleKey(app, event, key)) return 1;
  switch (key) {
    case KEY_1:
      if (downloading(v)) ops(v)->CancelDownload(v);
      MapScreen_ToggleBirdsEye(app);
      break;
    case KEY_STAR: case KEY_POUND: rotate(app, key); break;
    case KEY_CLR:
      // One press does one thing: during a download KEY_CLR only cancels, and a further press is
      // needed to return to the own position.
      if (downloading(v)) {
        ops(v)->CancelDownload(v);
        break;
      }
      return_to_own(app);
      break;
    case KEY_UP: case KEY_DOWN: case KEY_LEFT: case KEY_RIGHT: scroll(app, key); break;
    case KEY_SELECT:
      if (downloading(v)) ops(v)->CancelDownload(v);
      // Asked again after the cancel: if the viewer still reports a download, the menu is not
      // opened.
      if (downloading(v)) break;
      MapList_Build(app, 0);
      if (app->display) IDisplay_Update(app->display, 0);
      break;
    default: break;
  }
  return 1;
}

// Flips between north-up and heading-up and fills in the view to show; it does not show the map
// itself. The applet and all four out-pointers must be valid, while a missing session or viewer is
// tolerated.
void MapScreen_ApplyRouteUp(MViewerApp* app, std::int32_t* longitude, std::int32_t* latitude, std::int32_t* step,
                            std::int32_t* angle) {
  MapSession* s = app->map;
  IMViewer* v = s ? s->viewer : nullptr;
  if (v) ops(v)->SetDrawFlags(v, 0x100);
  app->screenMode = MODE_MAP;
  const bool to_north = app->mapFlags[2] == 1;
  // The flag is written from the value read before: 1 becomes 0, anything else becomes 1. The
  // angle follows the same choice: 0 for north, else the viewer's present angle, or -1 without a
  // viewer.
  app->mapFlags[2] = to_north ? 0 : 1;
  *step = MapScreen_FindNearestZoomStep(app);
  *longitude = app->ownLongitude;
  *latitude = app->ownLatitude;
  // Replaces the own position with the viewer's, which leaves the own position for the case
  // without a viewer.
  if (v) ops(v)->GetPosition(v, longitude, latitude);
  *angle = to_north ? 0 : v ? ops(v)->GetAngle(v) : -1;
}
