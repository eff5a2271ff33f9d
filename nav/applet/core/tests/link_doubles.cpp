// Recording stand-ins of the start argument, the link dispatcher, the settings pages and the
// positioning operations, for the tests of the core alone.
#include <string>

#include "nav/applet/core/external.h"
#include "nav/applet/core/tests/doubles.h"

using coretest::record_call;

namespace {
std::string num(long v) { return std::to_string(v); }
}  // namespace

// These definitions carry the names of the real operations, so a program links either them or the
// real ones, not both. A null argument is recorded as an empty text, since a std::string can't be
// made from null; the record doesn't tell the two apart.
int Applet_HandleStartArgument(MViewerApp*, const char* argument) {
  return static_cast<int>(record_call("Applet_HandleStartArgument", argument ? argument : "", 1));
}
int Applet_OpenSystemBrowser(MViewerApp*, const char* url) {
  return static_cast<int>(record_call("Applet_OpenSystemBrowser", url ? url : "", 1));
}
// Only the address is kept: a submit and a plain link to the same address leave equal records, and
// the submitted data is dropped.
void Applet_DispatchLink(MViewerApp*, const HtmlNotify* record) {
  record_call("Applet_DispatchLink", record && record->address ? record->address : "", 0);
}
void Settings_BuildPage(MViewerApp*, int prev) { record_call("Settings_BuildPage", std::to_string(prev), 0); }
void Settings_BuildChoicePage(MViewerApp*, int kind, int prev) {
  record_call("Settings_BuildChoicePage", std::to_string(kind) + "," + std::to_string(prev), 0);
}

// Reads `app`, which must not be null here. The pending link comes last because it may hold commas
// itself: 2, 0, 1, 0 with "device:x" gives "2,0,1,0,device:x".
int Pos_Request(MViewerApp* app, int kind, int config_mode, int stay, int keep) {
  return static_cast<int>(record_call("Pos_Request", num(kind) + "," + num(config_mode) + "," + num(stay) + "," + num(keep) +
                                                         "," + app->pendingLink,
                                      0));
}
void Pos_Pause(MViewerApp*) { record_call("Pos_Pause", "", 0); }
int Pos_HandleGpsLink(MViewerApp*, const char* link) {
  return static_cast<int>(record_call("Pos_HandleGpsLink", link ? link : "", 0));
}
int Pos_IsTracking(MViewerApp*) { return static_cast<int>(record_call("Pos_IsTracking", "", 0)); }
void Pos_Stop(MViewerApp*) { record_call("Pos_Stop", "", 0); }
