// Operations that the core calls and other units provide: the map, guidance and navigation
// screens (their own library), the page browser (browser.h, library nav_applet_browser), and
// the device links, settings pages and positioning of the applet, each built in a unit of its
// own. The core's tests link recording stand-ins of them.
#pragma once

#include <cstdint>

#include "nav/applet/core/browser.h"
#include "nav/applet/core/core.h"
#include "nav/map/session.h"  // MapSession, MapOneParams

// A mark on the map (own position, icons).
struct MapMark {
  std::int32_t longitude, latitude;
  std::uint16_t kind;
  std::uint8_t zero[2];
};

// ---- Map, guidance and navigation screens ----
int MapSession_Init(MapSession* session);
void MapSession_Free(MapSession* session);
void MapSession_SetModeFlag(MViewerApp* app, int value);
int MapSession_GetModeFlag(MViewerApp* app);
void MapScreen_SetScreenSize(MapSession* session, const NavRect* rect);
void MapScreen_Relayout(MViewerApp* app, const NavRect* rect);
void MapScreen_ShowCurrent(MapSession* session);
int MapScreen_FindNearestSpot(MViewerApp* app);
void MapScreen_RefreshSoftKeys(MViewerApp* app);
void ScreenAreas_Load(MViewerApp* app);
void ScreenAreas_DrawBusyIcon(MViewerApp* app, int kind);
void ScreenAreas_RestoreTitle(MViewerApp* app);
int IMViewer_IsCachePurged(IMViewer* viewer);
std::uint32_t IMViewer_GetDrawFlags(IMViewer* viewer);
void IMViewer_SetDrawFlags(IMViewer* viewer, std::uint32_t flags);
int IMViewer_GetDownloadState(IMViewer* viewer);

// ---- Map session and guidance: the request chain ----
// Keeps the gzip wrapper for the map-data downloads. -> 1.
int MapSession_SetWeb(MapSession* session, IWeb* web);
void IMViewer_CancelDownload(IMViewer* viewer);
void Guide_CancelDownload(MViewerApp* app);
// Opens the map screen from a "device:mapone?" URL.
void MapOne_OpenUrl(MViewerApp* app, const char* url);
// Closes the map screen before a link is followed.
void MapScreen_Close(MViewerApp* app);
void MapOne_ParseParams(MViewerApp* app, const char* url, MapOneParams* out);
void MapOne_Open(MViewerApp* app, MapOneParams* params);
// Starts positioning for navigation with the warning page first ("gps_warn").
void NaviMode_RequestFix(MViewerApp* app, int a, int b);
// The "modify" command: the chosen map position onto the forward URL, which loads.
void MapScreen_ForwardPosition(MViewerApp* app);
// After a route-up change: map mode, and the position to show.
void MapScreen_ApplyRouteUp(MViewerApp* app, std::int32_t* longitude, std::int32_t* latitude, std::int32_t* spot,
                            std::int32_t* angle);
// The navigation screen's layout mode (0..2) and its switch.
int NaviSkin_GetNaviMode(MViewerApp* app);
int NaviSkin_SetNaviMode(MViewerApp* app, int mode);

// ---- Positioning ----
// Pauses continuous positioning (the IPosDet kept).
void Pos_Pause(MViewerApp* app);

// ---- Track, guidance, voice and the map viewer, for the position answers ----
// Clears the position history (before every position request).
void Track_Reset(MViewerApp* app);
// Takes a fix (milliseconds of arc, seconds) into the history: non-zero taken, 0 refused. Its
// time stamp becomes the time of the last fix.
int Track_AddFix(MViewerApp* app, std::int32_t longitude, std::int32_t latitude, std::uint32_t time,
                 std::uint8_t method);
// 1 when the last n fixes span at least `limit`.
int Track_GetBounds(MViewerApp* app, int n, int limit);
// The average bearing of the last n fixes in degrees, -1 when unknown.
int Track_GetHeading(MViewerApp* app, int n, int max_turn);
// Non-zero when guidance is on and the vehicle stopped; the values then the stop position.
int Track_CheckStopped(MViewerApp* app, std::int32_t* longitude, std::int32_t* latitude, std::int32_t* angle);
void Track_AddBreadcrumb(MViewerApp* app, std::int32_t longitude, std::int32_t latitude);
void Voice_Play(MViewerApp* app, int prompt);
// 0 on the route, 1, 2 far off, 3 alert, 4 not guiding, 5 ended, 6 no memory.
int Guide_Update(MViewerApp* app, std::int32_t* longitude, std::int32_t* latitude, std::int32_t* heading);
void Guide_CheckStage(MViewerApp* app);
int Guide_CanAnnounce(MViewerApp* app);
void Guide_PlayAlert(MViewerApp* app, int value);
int Guide_HasRouteLine(MViewerApp* app);
int Guide_IsNearRouteLine(MViewerApp* app, int spot);
int Guide_IsActive(MViewerApp* app);
int Guide_IsRerouting(MViewerApp* app);
// 1 and both replaced when a pending position was held (and is now cleared), else 0.
int MapScreen_TakePendingSpot(MViewerApp* app, std::int32_t* spot, std::int32_t* value);
void MapScreen_PostRedraw(MViewerApp* app, std::int32_t longitude, std::int32_t latitude, std::int32_t value1,
                          std::int32_t value2);
int IMViewer_AddMark(IMViewer* viewer, const MapMark* mark);
void IMViewer_UpdateMark(IMViewer* viewer, int index, const MapMark* mark);
std::int32_t IMViewer_GetCenterX(IMViewer* viewer);
std::int32_t IMViewer_GetCenterY(IMViewer* viewer);
std::int32_t IMViewer_GetScale(IMViewer* viewer);
int IMViewer_IsAreaLoaded(IMViewer* viewer, std::int32_t longitude, std::int32_t latitude, std::int32_t value);

// ---- Map screens: keys, pen, own events, lifecycle ----
int MapScreen_HandleKey(MViewerApp* app, std::uint16_t event, std::uint16_t key, std::uintptr_t data);
int MapScreen_OnPenDown(MViewerApp* app, std::uint16_t event, std::uint16_t wparam, std::uintptr_t position);
int MapScreen_OnPenMove(MViewerApp* app, std::uint16_t event, std::uint16_t wparam, std::uintptr_t position);
int MapScreen_OnPenUp(MViewerApp* app, std::uint16_t event, std::uint16_t wparam, std::uintptr_t position);
int MapList_HandleEvent(MViewerApp* app, std::uint16_t event, std::uint16_t key, std::uintptr_t data);
int MapList_OnPenDown(MViewerApp* app, std::uint16_t event, std::uint16_t wparam, std::uintptr_t position);
int Guide_HandleDownloadModeEvent(MViewerApp* app, std::uint16_t event, std::uint16_t key, std::uintptr_t data);
int MapScreen_ShowAt(MapSession* session, std::int32_t longitude, std::int32_t latitude, std::int32_t spot,
                      std::int32_t angle);
void MapScreen_GetViewRect(MapSession* session, NavRect* out);
void MapScreen_ReleaseOverlay(MViewerApp* app);
void IMViewer_Draw(IMViewer* viewer, IGraphics* graphics, const NavRect* rect, const std::int32_t* args);
int NaviSkin_IsMapOnlyMode(MViewerApp* app);
void NaviSkin_StopBlink(MViewerApp* app);
void NaviSkin_FreeParts(MViewerApp* app);
void NaviMode_StopAll(MViewerApp* app);
int Guide_Start(MViewerApp* app, const char* command);
void Guide_RequestGuidePoints(MViewerApp* app, std::uint32_t kind, std::uint32_t value);
void Guide_Stop(MViewerApp* app);
void Guide_EndReroute(MViewerApp* app, int value);
int Guide_IsRouteLineEnd(MViewerApp* app);
void Voice_Stop(MViewerApp* app);
int Voice_ResetQueue(MViewerApp* app);

// ---- Applet units: start argument, links and settings pages (links.h), positioning ----
int Applet_HandleStartArgument(MViewerApp* app, const char* argument);
// "browser:" and `url` to the shell. -> 1, or 0 when the URL is longer than 1024 characters.
int Applet_OpenSystemBrowser(MViewerApp* app, const char* url);
// Follows an activated link or soft key (a copy of the viewer's record).
void Applet_DispatchLink(MViewerApp* app, const HtmlNotify* record);
// The settings page (mode 32) with `prev_mode` to return to.
void Settings_BuildPage(MViewerApp* app, int prev_mode);
// The font-size page (kind MODE_FONT_CHOICE) or the start-message page (MODE_STARTMSG_CHOICE).
void Settings_BuildChoicePage(MViewerApp* app, int kind, int prev_mode);
// The position links ("device:gpsone", "device:gpsmap") once the user allowed them. -> 0
// started, else an error code for Applet_ShowRequestError.
int Pos_HandleGpsLink(MViewerApp* app, const char* link);
int Pos_IsTracking(MViewerApp* app);
// Starts a position request of `kind`. -> 0 started, else an error code for Applet_ShowRequestError.
int Pos_Request(MViewerApp* app, int kind, int config_mode, int stay_on_map, int keep_start_time);
void Pos_Stop(MViewerApp* app);
