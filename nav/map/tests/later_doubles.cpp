// Recording stand-ins of the map screens' parts not built yet (pen, navigation skins): each
// logs "Name(arguments)" into the stand-ins' log and answers what the test scripted, else what a
// build without them answers.
#include <string>

#include "nav/applet/core/tests/doubles.h"
#include "nav/map/map.h"

using coretest::record_call;

namespace {
std::string num(long v) { return std::to_string(v); }
int log0(const char* name, const std::string& args = "", long fallback = 0) {
  return static_cast<int>(record_call(name, args, fallback));
}
}  // namespace

int MapScreen_OnPenDown(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t) { return log0("MapScreen_OnPenDown"); }
int MapScreen_OnPenMove(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t) { return log0("MapScreen_OnPenMove"); }
int MapScreen_OnPenUp(MViewerApp*, std::uint16_t, std::uint16_t, std::uintptr_t) { return log0("MapScreen_OnPenUp"); }
void MapScreen_RefreshSoftKeys(MViewerApp*) { log0("MapScreen_RefreshSoftKeys"); }
// Falls back to 1 so that it agrees with the mode 0, the plain map, that NaviSkin_GetNaviMode
// falls back to.
int NaviSkin_IsMapOnlyMode(MViewerApp*) { return log0("NaviSkin_IsMapOnlyMode", "", 1); }
int NaviSkin_GetNaviMode(MViewerApp*) { return log0("NaviSkin_GetNaviMode"); }
void NaviSkin_SetNaviMode(MViewerApp*, int mode) { log0("NaviSkin_SetNaviMode", num(mode)); }
void NaviSkin_InitModes(MViewerApp*) { log0("NaviSkin_InitModes"); }
void NaviSkin_SetScreenRect(MViewerApp*, const NavRect* rect) { log0("NaviSkin_SetScreenRect", coretest::rect_text(rect)); }
// Neither logged nor scriptable: it copies the session's view rectangle, or an empty one without
// an applet or session, and a null out is ignored.
void NaviSkin_GetViewRect(MViewerApp* app, NavRect* out) {
  if (out) *out = app && app->map ? app->map->viewRect : NavRect{};
}
void NaviSkin_Leave(MViewerApp*, int usePending) { log0("NaviSkin_Leave", num(usePending)); }
int NaviSkin_GuideSlot(MViewerApp*) { return log0("NaviSkin_GuideSlot", "", -1); }
int NaviSkin_RunPending(MViewerApp*) { return log0("NaviSkin_RunPending", "", 1); }
void NaviSkin_ClearPending(MViewerApp*) { log0("NaviSkin_ClearPending"); }
// Unscripted, command 1 gives 0 and any other, such as 7, gives 1.
int NaviSkin_IsCommandOffered(MViewerApp*, int command) { return log0("NaviSkin_IsCommandOffered", num(command), command != 1); }
int NaviSkin_NextMode(MViewerApp*) { return log0("NaviSkin_NextMode"); }
int NaviSkin_HandleKey(MViewerApp*, std::uint16_t key) { return log0("NaviSkin_HandleKey", coretest::key_text(key)); }
