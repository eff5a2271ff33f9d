// The soft-key menu bars of the main window: which bar stands (the menu bar state), its two
// buttons' texts, and the checks that leave the bar alone while a dialog of the program is in
// front or a transport request runs.
#include "nav/env/helpers.h"
#include "nav/host/host.h"
#include "platform/api/menus.h"
#include "platform/api/shell_ui.h"

namespace {

constexpr DWORD kHideInputPanelButton = SHCMBF_HIDESIPBUTTON;

// Makes bar `resource` and destroys the old one after the new one exists; a failed call leaves
// no bar (handle 0).
void make_bar(UINT resource, DWORD flags) {
  HostState& h = Host_State();
  SHMENUBARINFO info{};
  info.cbSize = sizeof info;
  info.hwndParent = h.window;
  info.dwFlags = flags;
  info.nToolBarId = resource;
  info.hInstRes = h.instance;
  HWND old = h.menu_bar;
  h.menu_bar = SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
  if (old) DestroyWindow(old);
}

bool transfer_running() {
  EnvContext* env = Host_State().env;
  return env && env->transfer_running.load(std::memory_order_acquire) != 0;
}

// The checks before a bar change; true when the bar may be made.
bool may_change(int state, bool check_transfer = true) {
  HostState& h = Host_State();
  if (!Host_IsForeground()) return false;
  if (check_transfer && transfer_running()) return false;
  return h.menu_state != state;
}

void set_bar(int state, UINT resource, bool check_transfer = true) {
  if (!may_change(state, check_transfer)) return;
  make_bar(resource, kHideInputPanelButton);
  Host_State().menu_state = state;
}

void set_button_text(int command, const char16_t* text) {
  HostState& h = Host_State();
  if (!h.menu_bar) return;
  TBBUTTONINFOW button{};
  button.cbSize = sizeof button;
  button.dwMask = TBIF_TEXT | TBIF_STYLE | TBIF_STATE;
  button.fsStyle = TBSTYLE_AUTOSIZE;
  button.fsState = TBSTATE_ENABLED;
  button.pszText = const_cast<char16_t*>(text);
  SendMessageW(h.menu_bar, TB_SETBUTTONINFOW, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(&button));
  SendMessageW(h.menu_bar, TB_ENABLEBUTTON, static_cast<WPARAM>(command), MAKELPARAM(TRUE, 0));
}

}  // namespace

int Host_CreateInitialMenuBar(HWND window) {
  HostState& h = Host_State();
  h.window = window;
  make_bar(120, kHideInputPanelButton);  // the state stays unknown: the first labels make it again
  if (!h.menu_bar) return 0;
  RECT bar{};
  GetWindowRect(h.menu_bar, &bar);
  return bar.bottom - bar.top;
}

int Host_IsForeground() {
  HWND front = GetForegroundWindow();
  HWND main = Host_State().window;
  if (front == main) return 1;
  // A window that the main window owns (a dialog) in front: leave the bar as it is.
  return GetParent(front) != main ? 1 : 0;
}

void Host_SetMenuBarLabels(int key, const char16_t* label) {
  HostState& h = Host_State();
  if (!Host_IsForeground() || transfer_running()) return;
  if (h.menu_state != 1 || h.input_panel_changed) {
    make_bar(120, h.input_panel_button ? 0 : kHideInputPanelButton);
    h.menu_state = 1;
    h.input_panel_changed = 0;
  }
  if (key != 1 && key != 2) return;
  char16_t* buffer = key == 1 ? h.label1 : h.label2;
  Helper_wcslcpy(buffer, label ? label : u"  ", 256);
  set_button_text(key == 1 ? 40000 : 40001, buffer);
}

void Host_SetMenuBarBusy() { set_bar(2, 122, false); }

void Host_SetMenuBarChoice(int flag1, int flag2) {
  if (!may_change(3)) return;
  make_bar(121, kHideInputPanelButton);
  Host_State().menu_state = 3;
  HWND bar = Host_State().menu_bar;
  if (!bar) return;
  // Bar 121 has no sub-menu under 40005, so the flags change nothing there.
  auto menu = reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETSUBMENU, 0, 40005));
  if (!menu) return;
  EnableMenuItem(menu, 40000, MF_BYCOMMAND | (flag1 == 1 ? MF_ENABLED : MF_GRAYED));
  EnableMenuItem(menu, 40001, MF_BYCOMMAND | (flag2 == 1 ? MF_ENABLED : MF_GRAYED));
}

void Host_SetMenuBar4() { set_bar(4, 123); }
void Host_SetMenuBarList() { set_bar(5, 126); }
void Host_SetMenuBar6() { set_bar(6, 127); }
void Host_SetMenuBar7() { set_bar(7, 128); }
void Host_SetMenuBar8() { set_bar(8, 129); }

void Host_SetInputPanelButton(int flag) {
  HostState& h = Host_State();
  if (flag == h.input_panel_button) return;
  h.input_panel_button = flag;
  h.input_panel_changed = 1;
}
