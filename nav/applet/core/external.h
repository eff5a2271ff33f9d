// Operations that the core calls and other units provide: the map, guidance and navigation
// screens (their own library), the page browser (browser.h, library nav_applet_browser), and
// the device links, settings pages and positioning of the applet, each built in a unit of its
// own. The core's tests link recording stand-ins of them.
#pragma once

#include <cstdint>

#include "nav/applet/core/browser.h"
#include "nav/applet/core/core.h"

// The fields of the map session that the core reads; the map code keeps the rest behind them.
struct MapSession {
  MViewerApp* owner;
  IMViewer* viewer;         // null when none
  std::uint8_t prefixKeys;  // 0 lets the prefix keys through in map mode
  std::uint8_t modeFlag;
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

// ---- Positioning ----
void Pos_Pause(MViewerApp* app);

// ---- Map screens: keys, pen, own events, lifecycle ----
int MapScreen_HandleKey(MViewerApp* app, std::uint16_t event, std::uint16_t key, std::uintptr_t data);
int MapScreen_OnPenDown(MViewerApp* app, std::uint16_t event, std::uint16_t wparam, std::uintptr_t position);
int MapScreen_OnPenMove(MViewerApp* app, std::uint16_t event, std::uint16_t wparam, std::uintptr_t position);
int MapScreen_OnPenUp(MViewerApp* app, std::uint16_t event, std::uint16_t wparam, std::uintptr_t position);
int MapList_HandleEvent(MViewerApp* app, std::uint16_t event, std::uint16_t key, std::uintptr_t data);
int MapList_OnPenDown(MViewerApp* app, std::uint16_t event, std::uint16_t wparam, std::uintptr_t position);
int Guide_HandleDownloadModeEvent(MViewerApp* app, std::uint16_t event, std::uint16_t key, std::uintptr_t data);
void MapScreen_ShowAt(MapSession* session, std::int32_t longitude, std::int32_t latitude, std::int32_t spot,
                      std::int32_t angle);
void MapScreen_GetViewRect(MapSession* session, NavRect* out);
void MapScreen_ReleaseOverlay(MViewerApp* app);
void IMViewer_Draw(IMViewer* viewer, IGraphics* graphics, const NavRect* rect, const std::int32_t* args);
int NaviSkin_IsMapOnlyMode(MViewerApp* app);
void NaviSkin_StopBlink(MViewerApp* app);
void NaviSkin_FreeParts(MViewerApp* app);
void NaviMode_StopAll(MViewerApp* app);
void Guide_Start(MViewerApp* app, const char* command);
void Guide_RequestGuidePoints(MViewerApp* app, std::uint32_t kind, std::uint32_t value);
void Guide_Stop(MViewerApp* app);
void Guide_EndReroute(MViewerApp* app, int value);
int Guide_IsRouteLineEnd(MViewerApp* app);
void Voice_Stop(MViewerApp* app);
int Voice_ResetQueue(MViewerApp* app);

// ---- Applet units: start argument, links, request chain, settings pages, history, positioning ----
int Applet_HandleStartArgument(MViewerApp* app, const char* argument);
void Applet_OpenSystemBrowser(MViewerApp* app, const char* url);
// Follows an activated link or soft key (a copy of the viewer's record).
void Applet_DispatchLink(MViewerApp* app, const HtmlNotify* record);
void Settings_BuildPage(MViewerApp* app, int prev_mode);
void Settings_BuildChoicePage(MViewerApp* app, int kind, int prev_mode);
int Pos_IsTracking(MViewerApp* app);
// Starts a position request of `kind`. -> 0 started, else an error code for Applet_ShowRequestError.
int Pos_Request(MViewerApp* app, int kind, int config_mode, int stay_on_map, int keep_start_time);
void Pos_Stop(MViewerApp* app);
