/*
 * Stands in for the map, guidance, voice, track and skin functions that the applet core calls, so
 * a test can see which of them ran, in what order and with which arguments. The plain ones hand
 * their name, their printed arguments and a default answer to record_call, which logs the text and
 * returns the scripted answer or that default. A few also write to the applet record, the map
 * session or output parameters, where a value has to be readable after the call. Log and scripted
 * answers last until coretest::reset().
 */
#include "nav/applet/core/tests/doubles.h"

#include <cstdio>

#include "nav/applet/core/external.h"
#include "nav/env/helpers.h"

using coretest::record_call;

namespace {
// Prints in decimal with the sign kept, so -1 is logged as "-1". Expected texts in the tests have
// to be spelled the same way.
std::string num(long v) { return std::to_string(v); }
}  // namespace

// Besides logging, sets the key-repeat values in the owning applet, so the owner must be linked
// before the call. With the interval of 50 a held key repeats at 50, 100, 150 ms and so on. A null
// session or one without an owner is logged and answered with 1 all the same.
int MapSession_Init(MapSession* session) {
  if (session && session->owner) {
    session->owner->repeatInterval = 50;
    session->owner->repeatStep = 10;
  }
  return static_cast<int>(record_call("MapSession_Init", "", 1));
}
void MapSession_Free(MapSession*) { record_call("MapSession_Free", "", 0); }
// Keeps the flag as well as logging it, cut to eight bits, so that MapSession_GetModeFlag reads
// back what was set last. Without a map session only the log entry is made.
void MapSession_SetModeFlag(MViewerApp* app, int value) {
  record_call("MapSession_SetModeFlag", std::to_string(value), 0);
  if (app->map) app->map->modeFlag = static_cast<std::uint8_t>(value);
}
// Reads the stored flag and leaves no log entry, so reading it does not disturb tests that compare
// the whole log. It cannot be scripted through answer(); the value comes from the session, or is 0
// without one.
int MapSession_GetModeFlag(MViewerApp* app) { return app->map ? app->map->modeFlag : 0; }
void MapScreen_SetScreenSize(MapSession*, const NavRect* rect) { record_call("MapScreen_SetScreenSize", coretest::rect_text(rect), 0); }
void MapScreen_Relayout(MViewerApp*, const NavRect* rect) { record_call("MapScreen_Relayout", coretest::rect_text(rect), 0); }
void MapScreen_ShowCurrent(MapSession*) { record_call("MapScreen_ShowCurrent", "", 0); }
int MapScreen_FindNearestSpot(MViewerApp*) { return static_cast<int>(record_call("MapScreen_FindNearestSpot", "", 5)); }
void MapScreen_RefreshSoftKeys(MViewerApp*) { record_call("MapScreen_RefreshSoftKeys", "", 0); }
void ScreenAreas_Load(MViewerApp*) { record_call("ScreenAreas_Load", "", 0); }
void ScreenAreas_DrawBusyIcon(MViewerApp*, int kind) { record_call("ScreenAreas_DrawBusyIcon", std::to_string(kind), 0); }
void ScreenAreas_RestoreTitle(MViewerApp*) { record_call("ScreenAreas_RestoreTitle", "", 0); }
int IMViewer_IsCachePurged(IMViewer*) { return static_cast<int>(record_call("IMViewer_IsCachePurged", "", 0)); }
std::uint32_t IMViewer_GetDrawFlags(IMViewer*) { return static_cast<std::uint32_t>(record_call("IMViewer_GetDrawFlags", "", 0)); }
// Logs the flags in hexadecimal, 0x100 as "0x100". The longest text, "0x" with eight digits and
// the terminator, takes 11 of the 16 bytes.
void IMViewer_SetDrawFlags(IMViewer*, std::uint32_t flags) {
  char t[16];
  std::snprintf(t, sizeof t, "0x%X", flags);
  record_call("IMViewer_SetDrawFlags", t, 0);
}
int IMViewer_GetDownloadState(IMViewer*) { return static_cast<int>(record_call("IMViewer_GetDownloadState", "", 0)); }

int MapSession_SetWeb(MapSession*, IWeb*) { return static_cast<int>(record_call("MapSession_SetWeb", "", 1)); }
void IMViewer_CancelDownload(IMViewer*) { record_call("IMViewer_CancelDownload", "", 0); }
// Clears requestRunning as well, so the caller finds no request running after the cancel. The
// applet pointer is used unchecked and must not be null.
void Guide_CancelDownload(MViewerApp* app) {
  record_call("Guide_CancelDownload", "", 0);
  app->requestRunning = 0;
}
// A null address is logged as empty text, so the log cannot tell null from "".
void MapOne_OpenUrl(MViewerApp*, const char* url) { record_call("MapOne_OpenUrl", url ? url : "", 0); }
void MapScreen_Close(MViewerApp*) { record_call("MapScreen_Close", "", 0); }

using coretest::key_text;

// Logs the key code it receives, which is the code after any prefix-key mapping by the caller. The
// default of 1 tells the caller that the key was handled.
int MapScreen_HandleKey(MViewerApp*, std::uint16_t, std::uint16_t key, std::uintptr_t) {
  return static_cast<int>(record_call("MapScreen_HandleKey", key_text(key), 1));
}
// The pen handlers log their last parameter as one decimal number without splitting it: 0x00100020
// appears as 1048608.
int MapScreen_OnPenDown(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t p) {
  return static_cast<int>(record_call("MapScreen_OnPenDown", num(static_cast<long>(p)), 1));
}
int MapScreen_OnPenMove(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t p) {
  return static_cast<int>(record_call("MapScreen_OnPenMove", num(static_cast<long>(p)), 1));
}
int MapScreen_OnPenUp(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t p) {
  return static_cast<int>(record_call("MapScreen_OnPenUp", num(static_cast<long>(p)), 1));
}
int MapList_HandleEvent(MViewerApp*, std::uint16_t, std::uint16_t key, std::uintptr_t) {
  return static_cast<int>(record_call("MapList_HandleEvent", key_text(key), 1));
}
int MapList_OnPenDown(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t p) {
  return static_cast<int>(record_call("MapList_OnPenDown", num(static_cast<long>(p)), 1));
}
int Guide_HandleDownloadModeEvent(MViewerApp*, std::uint16_t, std::uint16_t key, std::uintptr_t) {
  return static_cast<int>(record_call("Guide_HandleDownloadModeEvent", key_text(key), 1));
}
int MapScreen_ShowAt(MapSession*, std::int32_t lon, std::int32_t lat, std::int32_t spot, std::int32_t angle) {
  return static_cast<int>(record_call("MapScreen_ShowAt", num(lon) + "," + num(lat) + "," + num(spot) + "," + num(angle), 0));
}
// Gives a fixed view of 240 by 280 starting at y 20, which leaves 20 rows free above and below on
// a 240 by 320 screen. A null output is only logged.
void MapScreen_GetViewRect(MapSession*, NavRect* out) {
  record_call("MapScreen_GetViewRect", "", 0);
  if (out) *out = NavRect{0, 20, 240, 280};
}
void MapScreen_ReleaseOverlay(MViewerApp*) { record_call("MapScreen_ReleaseOverlay", "", 0); }
void IMViewer_Draw(IMViewer*, IGraphics*, const NavRect* rect, const std::int32_t*) {
  record_call("IMViewer_Draw", coretest::rect_text(rect), 0);
}
// Answers 1 by default, the layout in which a held key repeats. A test of the other layouts has to
// script 0.
int NaviSkin_IsMapOnlyMode(MViewerApp*) { return static_cast<int>(record_call("NaviSkin_IsMapOnlyMode", "", 1)); }
void NaviSkin_StopBlink(MViewerApp*) { record_call("NaviSkin_StopBlink", "", 0); }
void NaviSkin_FreeParts(MViewerApp*) { record_call("NaviSkin_FreeParts", "", 0); }
void NaviMode_StopAll(MViewerApp*) { record_call("NaviMode_StopAll", "", 0); }
int Guide_Start(MViewerApp*, const char* command) { return static_cast<int>(record_call("Guide_Start", command ? command : "", 0)); }
// Mixes bases in one text: kind in hexadecimal, value in decimal, as in "0x10000,0". At most 22 of
// the 32 bytes are used, terminator included.
void Guide_RequestGuidePoints(MViewerApp*, std::uint32_t kind, std::uint32_t value) {
  char t[32];
  std::snprintf(t, sizeof t, "0x%X,%u", kind, value);
  record_call("Guide_RequestGuidePoints", t, 0);
}
void Guide_Stop(MViewerApp*) { record_call("Guide_Stop", "", 0); }
void Guide_EndReroute(MViewerApp*, int value) { record_call("Guide_EndReroute", num(value), 0); }
int Guide_IsRouteLineEnd(MViewerApp*) { return static_cast<int>(record_call("Guide_IsRouteLineEnd", "", 0)); }
void Voice_Stop(MViewerApp*) { record_call("Voice_Stop", "", 0); }
int Voice_ResetQueue(MViewerApp*) { return static_cast<int>(record_call("Voice_ResetQueue", "", 1)); }

// Logs the address but fills in no parameters, so the caller's structure stays as it was.
void MapOne_ParseParams(MViewerApp*, const char* url, MapOneParams*) { record_call("MapOne_ParseParams", url ? url : "", 0); }
void MapOne_Open(MViewerApp*, MapOneParams*) { record_call("MapOne_Open", "", 0); }
void NaviMode_RequestFix(MViewerApp*, int a, int b) { record_call("NaviMode_RequestFix", num(a) + "," + num(b), 0); }
void MapScreen_ForwardPosition(MViewerApp*) { record_call("MapScreen_ForwardPosition", "", 0); }
// Writes four different values so that a swapped argument shows up in a later log entry. The four
// pointers are written unchecked and must not be null.
void MapScreen_ApplyRouteUp(MViewerApp*, std::int32_t* lon, std::int32_t* lat, std::int32_t* spot, std::int32_t* angle) {
  record_call("MapScreen_ApplyRouteUp", "", 0);
  *lon = 11;
  *lat = 22;
  *spot = 3;
  *angle = 90;
}
int NaviSkin_GetNaviMode(MViewerApp*) { return static_cast<int>(record_call("NaviSkin_GetNaviMode", "", 0)); }
int NaviSkin_SetNaviMode(MViewerApp*, int mode) { return static_cast<int>(record_call("NaviSkin_SetNaviMode", num(mode), 1)); }

// Track, guidance and the map viewer as the position answers reach them: logged, with the
// answers of a session that holds no viewer unless the test scripts others.
void Track_Reset(MViewerApp*) { record_call("Track_Reset", "", 0); }
// Stores the time of the fix after logging, whatever answer is scripted, so a test that scripts a
// refusal still sees lastFixTime move on.
int Track_AddFix(MViewerApp* app, std::int32_t lon, std::int32_t lat, std::uint32_t time, std::uint8_t method) {
  const long taken = record_call("Track_AddFix", num(lon) + "," + num(lat) + "," + num(time) + "," + num(method), 1);
  app->lastFixTime = time;
  return static_cast<int>(taken);
}
int Track_GetBounds(MViewerApp*, int n, int limit) {
  return static_cast<int>(record_call("Track_GetBounds", num(n) + "," + num(limit), 0));
}
// The default of -1 stands for no heading, since 0 would be a possible direction.
int Track_GetHeading(MViewerApp*, int n, int turn) {
  return static_cast<int>(record_call("Track_GetHeading", num(n) + "," + num(turn), -1));
}
// Leaves the three output values untouched, even when a test scripts an answer other than 0. The
// same holds for Guide_Update and MapScreen_TakePendingSpot.
int Track_CheckStopped(MViewerApp*, std::int32_t*, std::int32_t*, std::int32_t*) {
  return static_cast<int>(record_call("Track_CheckStopped", "", 0));
}
void Track_AddBreadcrumb(MViewerApp*, std::int32_t lon, std::int32_t lat) {
  record_call("Track_AddBreadcrumb", num(lon) + "," + num(lat), 0);
}
void Voice_Play(MViewerApp*, int prompt) { record_call("Voice_Play", num(prompt), 0); }
int Guide_Update(MViewerApp*, std::int32_t*, std::int32_t*, std::int32_t*) {
  return static_cast<int>(record_call("Guide_Update", "", 4));
}
void Guide_CheckStage(MViewerApp*) { record_call("Guide_CheckStage", "", 0); }
int Guide_CanAnnounce(MViewerApp*) { return static_cast<int>(record_call("Guide_CanAnnounce", "", 0)); }
void Guide_PlayAlert(MViewerApp*, int value) { record_call("Guide_PlayAlert", num(value), 0); }
int Guide_HasRouteLine(MViewerApp*) { return static_cast<int>(record_call("Guide_HasRouteLine", "", 0)); }
int Guide_IsNearRouteLine(MViewerApp*, int spot) { return static_cast<int>(record_call("Guide_IsNearRouteLine", num(spot), 0)); }
int Guide_IsActive(MViewerApp*) { return static_cast<int>(record_call("Guide_IsActive", "", 0)); }
int Guide_IsRerouting(MViewerApp*) { return static_cast<int>(record_call("Guide_IsRerouting", "", 0)); }
int MapScreen_TakePendingSpot(MViewerApp*, std::int32_t*, std::int32_t*) {
  return static_cast<int>(record_call("MapScreen_TakePendingSpot", "", 0));
}
void MapScreen_PostRedraw(MViewerApp*, std::int32_t lon, std::int32_t lat, std::int32_t a, std::int32_t b) {
  record_call("MapScreen_PostRedraw", num(lon) + "," + num(lat) + "," + num(a) + "," + num(b), 0);
}
// Logs only the kind of the mark, and empty text for a null mark; its position and other fields do
// not reach the log.
int IMViewer_AddMark(IMViewer*, const MapMark* mark) {
  return static_cast<int>(record_call("IMViewer_AddMark", mark ? num(mark->kind) : "", 0));
}
void IMViewer_UpdateMark(IMViewer*, int index, const MapMark*) { record_call("IMViewer_UpdateMark", num(index), 0); }
std::int32_t IMViewer_GetCenterX(IMViewer*) { return static_cast<std::int32_t>(record_call("IMViewer_GetCenterX", "", -1)); }
std::int32_t IMViewer_GetCenterY(IMViewer*) { return static_cast<std::int32_t>(record_call("IMViewer_GetCenterY", "", -1)); }
std::int32_t IMViewer_GetScale(IMViewer*) { return static_cast<std::int32_t>(record_call("IMViewer_GetScale", "", -1)); }
// The place and scale asked about are dropped from the log, so a test can count these questions
// but not tell them apart.
int IMViewer_IsAreaLoaded(IMViewer*, std::int32_t, std::int32_t, std::int32_t) {
  return static_cast<int>(record_call("IMViewer_IsAreaLoaded", "", 0));
}
