// The platform shell's parts of the main window. The two shell calls known only by their
// ordinal (the initialisation at window creation and the routing of hardware application key 1
// to the window) are left out on this platform: keys reach the foreground window's focus
// without them, and nothing here needs initialising.
#include <cstdio>
#include <string>

#include "nav/env/host/host.h"
#include "platform/base/text.h"

void Host_InitShell() {}
void Host_RouteAppKey(HWND) {}

// Pending the platform's soft-key menu bars: no bar is made (handle 0), as after a failed call.
int Host_CreateInitialMenuBar(HWND) {
  Host_State().menu_bar = nullptr;
  return 0;
}

void Host_HandleActivation(HWND, UINT, WPARAM, LPARAM) {}
void Host_HandleSettingChange(HWND, UINT, WPARAM, LPARAM) {}

// Pending the platform's message boxes: the text goes to the diagnostic stream.
void Host_ShowMessage(HWND, const char16_t* text, const char16_t* title) {
  std::fprintf(stderr, "%s: %s\n", platform::utf16_to_utf8(title).c_str(), platform::utf16_to_utf8(text).c_str());
}
