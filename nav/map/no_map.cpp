// The map, guidance and navigation screens of a build without a map engine. Nothing here
// pretends to draw a map: the session holds no map viewer, every attempt to open a map or to
// start guidance shows the notice "no map information" over the page, and the queries answer
// "nothing there". What the applet keeps in the session (the mode flag, the screen and view
// rectangles) is kept, and the busy indicator's icon runs at the top right of the screen.
#include <cstdint>

#include "nav/applet/core/core.h"
#include "nav/applet/core/external.h"

namespace {

constexpr std::uint32_t kNoMapInformation = 333;

// What every way into a map leads to: the notice, over the page.
void show_no_map(MViewerApp* app) { Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_PAGE, kNoMapInformation, nullptr); }

}  // namespace

// ---- Map session ----

int MapSession_Init(MapSession* session) {
  if (!session) return 0;
  session->viewer = nullptr;
  if (MViewerApp* app = session->owner) {
    app->repeatInterval = 50;
    app->repeatStep = 10;
  }
  return 1;
}

void MapSession_Free(MapSession* session) {
  if (!session) return;
  Nav_ReleaseAndClear(session->underBusyIcon);
}

int MapSession_SetWeb(MapSession*, IWeb*) { return 1; }

void MapSession_SetModeFlag(MViewerApp* app, int value) {
  if (app->map) app->map->modeFlag = static_cast<std::uint8_t>(value);
}

int MapSession_GetModeFlag(MViewerApp* app) { return app->map ? app->map->modeFlag : 0; }

// ---- Map screen ----

void MapScreen_SetScreenSize(MapSession* session, const NavRect* rect) {
  if (!session || !rect) return;
  session->screenRect = *rect;
  session->viewRect = *rect;
}

void MapScreen_Relayout(MViewerApp* app, const NavRect* rect) { MapScreen_SetScreenSize(app->map, rect); }

void MapScreen_GetViewRect(MapSession* session, NavRect* out) {
  if (out) *out = session ? session->viewRect : NavRect{};
}

void MapScreen_ShowAt(MapSession*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
void MapScreen_ShowCurrent(MapSession*) {}
int MapScreen_FindNearestSpot(MViewerApp*) { return 0; }
int MapScreen_TakePendingSpot(MViewerApp*, std::int32_t*, std::int32_t*) { return 0; }
void MapScreen_PostRedraw(MViewerApp*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
int MapScreen_HandleKey(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t) { return 0; }
int MapScreen_OnPenDown(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t) { return 0; }
int MapScreen_OnPenMove(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t) { return 0; }
int MapScreen_OnPenUp(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t) { return 0; }

void MapScreen_Close(MViewerApp* app) {
  NaviMode_StopAll(app);
  app->prevScreenMode = MODE_PAGE;
  Applet_ReturnToPreviousScreen(app);
}

void MapScreen_ForwardPosition(MViewerApp*) {}

void MapScreen_ApplyRouteUp(MViewerApp* app, std::int32_t* longitude, std::int32_t* latitude, std::int32_t* spot,
                            std::int32_t* angle) {
  app->screenMode = MODE_MAP;
  *longitude = app->ownLongitude;
  *latitude = app->ownLatitude;
  *spot = 0;
  *angle = 0;
}

void MapScreen_RefreshSoftKeys(MViewerApp*) {}
void MapScreen_ReleaseOverlay(MViewerApp*) {}
int MapList_HandleEvent(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t) { return 0; }
int MapList_OnPenDown(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t) { return 0; }

void MapOne_ParseParams(MViewerApp* app, const char*, MapOneParams* out) {
  if (!out) return;
  *out = MapOneParams{};
  out->owner = app;
}

void MapOne_Open(MViewerApp* app, MapOneParams*) { show_no_map(app); }
void MapOne_OpenUrl(MViewerApp* app, const char*) { show_no_map(app); }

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

void NaviMode_StopAll(MViewerApp* app) {
  Pos_Stop(app);
  Guide_Stop(app);
  MapSession_SetModeFlag(app, 0);
}

void NaviMode_RequestFix(MViewerApp* app, int, int) { show_no_map(app); }
int NaviSkin_IsMapOnlyMode(MViewerApp*) { return 0; }
int NaviSkin_GetNaviMode(MViewerApp*) { return 0; }
void NaviSkin_SetNaviMode(MViewerApp*, int) {}
void NaviSkin_StopBlink(MViewerApp*) {}
void NaviSkin_FreeParts(MViewerApp*) {}

// ---- Route guidance ----

void Guide_Start(MViewerApp* app, const char*) { show_no_map(app); }
void Guide_RequestGuidePoints(MViewerApp*, std::uint32_t, std::uint32_t) {}
void Guide_Stop(MViewerApp*) {}
int Guide_IsActive(MViewerApp*) { return 0; }
int Guide_Update(MViewerApp*, std::int32_t*, std::int32_t*, std::int32_t*) { return 4; }  // not guiding
void Guide_CheckStage(MViewerApp*) {}
int Guide_CanAnnounce(MViewerApp*) { return 0; }
int Guide_HasRouteLine(MViewerApp*) { return 0; }
int Guide_IsRouteLineEnd(MViewerApp*) { return 0; }
int Guide_IsNearRouteLine(MViewerApp*, int) { return 0; }
int Guide_IsRerouting(MViewerApp*) { return 0; }
void Guide_EndReroute(MViewerApp*, int) {}
void Guide_CancelDownload(MViewerApp*) {}
int Guide_HandleDownloadModeEvent(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t) { return 1; }
void Guide_PlayAlert(MViewerApp*, int) {}

// ---- Track and voice ----

void Track_Reset(MViewerApp*) {}

int Track_AddFix(MViewerApp* app, std::int32_t, std::int32_t, std::uint32_t time, std::uint8_t) {
  app->lastFixTime = time;
  return 1;
}

int Track_GetBounds(MViewerApp*, int, int) { return 0; }
int Track_GetHeading(MViewerApp*, int, int) { return -1; }
int Track_CheckStopped(MViewerApp*, std::int32_t*, std::int32_t*, std::int32_t*) { return 0; }
void Track_AddBreadcrumb(MViewerApp*, std::int32_t, std::int32_t) {}
void Voice_Play(MViewerApp*, int) {}
void Voice_Stop(MViewerApp*) {}
int Voice_ResetQueue(MViewerApp*) { return 1; }

// ---- The map viewer's operations, reached with no viewer ----

void IMViewer_Draw(IMViewer*, IGraphics*, const NavRect*, const std::int32_t*) {}
void IMViewer_SetDrawFlags(IMViewer*, std::uint32_t) {}
std::uint32_t IMViewer_GetDrawFlags(IMViewer*) { return 0xFFFFFFFFu; }
int IMViewer_AddMark(IMViewer*, const MapMark*) { return -1; }
void IMViewer_UpdateMark(IMViewer*, int, const MapMark*) {}
std::int32_t IMViewer_GetCenterX(IMViewer*) { return -1; }
std::int32_t IMViewer_GetCenterY(IMViewer*) { return -1; }
std::int32_t IMViewer_GetScale(IMViewer*) { return -1; }
int IMViewer_IsAreaLoaded(IMViewer*, std::int32_t, std::int32_t, std::int32_t) { return 0; }
int IMViewer_GetDownloadState(IMViewer*) { return 0; }
void IMViewer_CancelDownload(IMViewer*) {}
int IMViewer_IsCachePurged(IMViewer*) { return 1; }
