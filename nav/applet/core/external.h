// Operations that the core calls and other units provide: the map, guidance and navigation
// screens (their own library), and the page browser, device links, request chain, settings
// pages, stock-page download and positioning of the applet, each built in a unit of its own.
// The core's tests link recording stand-ins of them.
#pragma once

#include <cstdint>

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

// ---- Page browser, links and stock pages ----
int Browser_IsHistoryEmpty(MViewerApp* app);
void Browser_ReshowPage(MViewerApp* app);
void Browser_SaveViewerState(MViewerApp* app);
int Browser_StorePendingLink(MViewerApp* app, const HtmlNotify* record);
void Browser_EndRequest(MViewerApp* app);
int Browser_LoadTopPage(MViewerApp* app, int mode, int flag);
int StockPage_Verify(MViewerApp* app);
int StockPage_IsOutdated(MViewerApp* app);
void StockPage_ShowUpdatingPage(MViewerApp* app);

// ---- Positioning ----
void Pos_Pause(MViewerApp* app);
