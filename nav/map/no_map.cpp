// The answers of a build without the parts of the map screens not built yet: the navigation
// skins. Nothing of them runs: layout mode 0 (the plain map) with nothing pending, and the map
// screen's pen goes to the zoom bar only.
#include <cstdint>

#include "nav/applet/core/core.h"
#include "nav/applet/core/external.h"
#include "nav/map/map.h"

int MapScreen_OnPenDown(MViewerApp* app, std::uint16_t event, std::uint16_t, std::uintptr_t position) {
  return ZoomBar_HandlePen(app, event, static_cast<std::uint32_t>(position));
}
int MapScreen_OnPenMove(MViewerApp* app, std::uint16_t event, std::uint16_t, std::uintptr_t position) {
  return ZoomBar_HandlePen(app, event, static_cast<std::uint32_t>(position));
}
int MapScreen_OnPenUp(MViewerApp* app, std::uint16_t event, std::uint16_t, std::uintptr_t position) {
  return ZoomBar_HandlePen(app, event, static_cast<std::uint32_t>(position));
}

// Layout mode 0: the map screen's own menu bar.
void MapScreen_RefreshSoftKeys(MViewerApp* app) { MapScreen_ChooseMenuBar(app, nullptr); }

// ---- Navigation modes and skins ----

int NaviSkin_IsMapOnlyMode(MViewerApp*) { return 1; }  // layout mode 0: the plain map
int NaviSkin_GetNaviMode(MViewerApp*) { return 0; }
void NaviSkin_SetNaviMode(MViewerApp*, int) {}
void NaviSkin_Leave(MViewerApp*, int) {}  // no layout to leave
int NaviSkin_GuideSlot(MViewerApp*) { return -1; }
int NaviSkin_RunPending(MViewerApp*) { return 1; }  // nothing pending: no area test made
void NaviSkin_ClearPending(MViewerApp*) {}
int NaviSkin_IsCommandOffered(MViewerApp*, int command) { return command != 1 ? 1 : 0; }
int NaviSkin_NextMode(MViewerApp*) { return 0; }
int NaviSkin_HandleKey(MViewerApp*, std::uint16_t) { return 0; }

// ---- Skins the map session calls ----

void NaviSkin_InitModes(MViewerApp*) {}
void NaviSkin_SetScreenRect(MViewerApp*, const NavRect*) {}

// Layout mode 0: the map view is the session's.
void NaviSkin_GetViewRect(MViewerApp* app, NavRect* out) {
  if (out) *out = app && app->map ? app->map->viewRect : NavRect{};
}
