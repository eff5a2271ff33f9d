// The platform shell's parts of the main window. The two shell calls known only by their
// ordinal (the initialisation at window creation and the routing of hardware application key 1
// to the window) are left out on this platform: keys reach the foreground window's focus
// without them, and nothing here needs initialising.
#include "nav/host/host.h"
#include "platform/api/dialogs.h"

void Host_InitShell() {}
void Host_RouteAppKey(HWND) {}

void Host_HandleActivation(HWND window, UINT, WPARAM wparam, LPARAM lparam) {
  SHHandleWMActivate(window, wparam, lparam, &Host_State().activation, FALSE);
}

void Host_HandleSettingChange(HWND window, UINT, WPARAM wparam, LPARAM lparam) {
  SHHandleWMSettingChange(window, wparam, lparam, &Host_State().activation);
}

void Host_ShowMessage(HWND owner, const char16_t* text, const char16_t* title) {
  MessageBoxW(owner, text, title, MB_OK);
}
