#include "nav/applet/core/tests/doubles.h"

#include <cstdio>
#include <map>

#include "nav/applet/core/external.h"
#include "nav/env/helpers.h"

namespace coretest {

namespace {

std::map<std::string, long>& answers() {
  static std::map<std::string, long> a;
  return a;
}

long record_call(const std::string& name, const std::string& args, long fallback) {
  calls().push_back({name + "(" + args + ")", Helper_GetUpTimeMS()});
  auto it = answers().find(name);
  return it == answers().end() ? fallback : it->second;
}

std::string rect_text(const NavRect* r) {
  if (!r) return "null";
  char t[64];
  std::snprintf(t, sizeof t, "%d,%d,%d,%d", r->x, r->y, r->dx, r->dy);
  return t;
}

}  // namespace

std::vector<Call>& calls() {
  static std::vector<Call> c;
  return c;
}

std::vector<std::string> call_texts() {
  std::vector<std::string> out;
  for (const Call& c : calls()) out.push_back(c.text);
  return out;
}

int count(const std::string& name) {
  int n = 0;
  for (const Call& c : calls())
    if (c.text.compare(0, name.size() + 1, name + "(") == 0) ++n;
  return n;
}

void reset() {
  calls().clear();
  answers().clear();
}

void answer(const std::string& name, long value) { answers()[name] = value; }

}  // namespace coretest

using coretest::record_call;

int MapSession_Init(MapSession* session) {
  if (session && session->owner) {
    session->owner->repeatInterval = 50;
    session->owner->repeatStep = 10;
  }
  return static_cast<int>(record_call("MapSession_Init", "", 1));
}
void MapSession_Free(MapSession*) { record_call("MapSession_Free", "", 0); }
void MapSession_SetModeFlag(MViewerApp* app, int value) {
  record_call("MapSession_SetModeFlag", std::to_string(value), 0);
  if (app->map) app->map->modeFlag = static_cast<std::uint8_t>(value);
}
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
void IMViewer_SetDrawFlags(IMViewer*, std::uint32_t flags) {
  char t[16];
  std::snprintf(t, sizeof t, "0x%X", flags);
  record_call("IMViewer_SetDrawFlags", t, 0);
}
int IMViewer_GetDownloadState(IMViewer*) { return static_cast<int>(record_call("IMViewer_GetDownloadState", "", 0)); }

int Browser_IsHistoryEmpty(MViewerApp*) { return static_cast<int>(record_call("Browser_IsHistoryEmpty", "", 1)); }
void Browser_ReshowPage(MViewerApp*) { record_call("Browser_ReshowPage", "", 0); }
void Browser_SaveViewerState(MViewerApp*) { record_call("Browser_SaveViewerState", "", 0); }
int Browser_StorePendingLink(MViewerApp*, const HtmlNotify* record) {
  return static_cast<int>(record_call("Browser_StorePendingLink", record && record->address ? record->address : "", 1));
}
void Browser_EndRequest(MViewerApp* app) {
  record_call("Browser_EndRequest", "", 0);
  app->requestRunning = 0;
}
int Browser_LoadTopPage(MViewerApp*, int mode, int flag) {
  return static_cast<int>(record_call("Browser_LoadTopPage", std::to_string(mode) + "," + std::to_string(flag), 1));
}
int StockPage_Verify(MViewerApp*) { return static_cast<int>(record_call("StockPage_Verify", "", 1)); }
int StockPage_IsOutdated(MViewerApp*) { return static_cast<int>(record_call("StockPage_IsOutdated", "", 0)); }
void StockPage_ShowUpdatingPage(MViewerApp*) { record_call("StockPage_ShowUpdatingPage", "", 0); }
void Pos_Pause(MViewerApp*) { record_call("Pos_Pause", "", 0); }
