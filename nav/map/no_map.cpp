// The answers of a build without the parts of the map screens not built yet: the map keys and
// pen, the map list, the route-line match, the route demonstration and the navigation skins.
// Nothing of them runs: no demonstration, layout mode 0 (the plain map), and every notification of the viewer is
// acknowledged. The busy indicator's icon runs at the top right of the screen.
#include <cstdint>

#include "nav/applet/core/core.h"
#include "nav/applet/core/external.h"
#include "nav/map/map.h"

int MapScreen_HandleKey(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t) { return 0; }
int MapScreen_OnPenDown(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t) { return 0; }
int MapScreen_OnPenMove(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t) { return 0; }
int MapScreen_OnPenUp(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t) { return 0; }

void MapScreen_ApplyRouteUp(MViewerApp* app, std::int32_t* longitude, std::int32_t* latitude, std::int32_t* spot,
                            std::int32_t* angle) {
  app->screenMode = MODE_MAP;
  *longitude = app->ownLongitude;
  *latitude = app->ownLatitude;
  *spot = 0;
  *angle = 0;
}

void MapScreen_RefreshSoftKeys(MViewerApp*) {}
int MapList_HandleEvent(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t) { return 0; }
int MapList_OnPenDown(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t) { return 0; }

// ---- Screen areas: the busy icon at the top right of the screen ----

void ScreenAreas_Load(MViewerApp*) {}

void ScreenAreas_DrawBusyIcon(MViewerApp* app, int) {
  MapSession* session = app->map;
  if (!session || !app->busyImage || !app->areas || !app->display) return;
  ScreenAreas_RestoreTitle(app);  // one animation at a time
  int width = 0, height = 0;
  Applet_GetScreenSize(app, &width, &height);
  const int frame_width = app->areas->busyFrameWidth > 0 ? app->areas->busyFrameWidth : app->areas->busyWidth;
  const int frame_height = app->areas->busyHeight;
  if (frame_width <= 0 || frame_height <= 0) return;
  const NavRect at{static_cast<std::int16_t>(width - frame_width), 0, static_cast<std::int16_t>(frame_width),
                   static_cast<std::int16_t>(frame_height)};
  // What the icon covers, to put back when it stops.
  IBitmap* screen = nullptr;
  if (IDisplay_GetDeviceBitmap(app->display, &screen) == NAV_SUCCESS && screen) {
    IBitmap* under = nullptr;
    if (IBitmap_CreateCompatibleBitmap(screen, &under, frame_width, frame_height) == NAV_SUCCESS && under) {
      IBitmap_BltIn(under, 0, 0, frame_width, frame_height, screen, at.x, at.y, NAV_ROP_COPY);
      session->underBusyIcon = under;
    }
    IBitmap_Release(screen);
  }
  session->busyIconRect = at;
  IImage_Start(app->busyImage, at.x, at.y);
}

void ScreenAreas_RestoreTitle(MViewerApp* app) {
  MapSession* session = app->map;
  if (!session || !session->underBusyIcon) return;
  if (app->busyImage) IImage_Stop(app->busyImage);
  const NavRect& at = session->busyIconRect;
  if (app->display) {
    IDisplay_BitBlt(app->display, at.x, at.y, at.dx, at.dy, session->underBusyIcon, 0, 0, NAV_ROP_COPY);
    IDisplay_Update(app->display, 0);
  }
  Nav_ReleaseAndClear(session->underBusyIcon);
}

// ---- Navigation modes and skins ----

int NaviSkin_IsMapOnlyMode(MViewerApp*) { return 1; }  // layout mode 0: the plain map
int NaviSkin_GetNaviMode(MViewerApp*) { return 0; }
void NaviSkin_SetNaviMode(MViewerApp*, int) {}
void NaviSkin_StopBlink(MViewerApp*) {}
void NaviSkin_FreeParts(MViewerApp*) {}
void NaviSkin_Leave(MViewerApp*, int) {}  // no layout to leave
int NaviSkin_GuideSlot(MViewerApp*) { return -1; }

// ---- Route guidance ----

// No route-line match, no text guidance.
int Route_MatchRouteLine(MViewerApp*, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t, int) { return 0; }
int NaviScreen_ShowTextGuidance(MViewerApp*, int, int) { return 0; }

// ---- Guidance, demonstration, breadcrumbs and skins the map session calls ----

int Demo_Start(MViewerApp*) { return 0; }
int Demo_IsRunning(MViewerApp*) { return 0; }
void Demo_End(MViewerApp*, int) {}
void Demo_Prepare(MViewerApp*) {}
void NaviSkin_InitModes(MViewerApp*) {}
void NaviSkin_SetScreenRect(MViewerApp*, const NavRect*) {}

// Layout mode 0: the map view is the session's.
void NaviSkin_GetViewRect(MViewerApp* app, NavRect* out) {
  if (out) *out = app && app->map ? app->map->viewRect : NavRect{};
}

// Every notification of the viewer acknowledged; a finished drawing is put on the screen (the map
// screen's own furniture over it comes with its notification handling).
int MapScreen_OnEngineNotify(std::uint32_t category, std::uint32_t code, std::uintptr_t, void* data) {
  auto* app = static_cast<MViewerApp*>(data);
  if (category == 32 && code == 1 && app && app->display && app->screenMode == MODE_MAP) IDisplay_Update(app->display, 1);
  return 1;
}
