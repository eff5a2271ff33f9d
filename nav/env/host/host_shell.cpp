// The platform shell's parts of the main window. The two shell calls known only by their
// ordinal (the initialisation at window creation and the routing of hardware application key 1
// to the window) are left out on this platform: keys reach the foreground window's focus
// without them, and nothing here needs initialising.
#include <cstdio>

#include "nav/env/host/host.h"
#include "platform/base/text.h"

void Host_InitShell() {}
void Host_RouteAppKey(HWND) {}

void Host_HandleActivation(HWND window, UINT, WPARAM wparam, LPARAM lparam) {
  SHHandleWMActivate(window, wparam, lparam, &Host_State().activation, FALSE);
}

void Host_HandleSettingChange(HWND window, UINT, WPARAM wparam, LPARAM lparam) {
  SHHandleWMSettingChange(window, wparam, lparam, &Host_State().activation);
}

// Pending the platform's message boxes: the text goes to the diagnostic stream.
void Host_ShowMessage(HWND, const char16_t* text, const char16_t* title) {
  std::fprintf(stderr, "%s: %s\n", platform::utf16_to_utf8(title).c_str(), platform::utf16_to_utf8(text).c_str());
}
