// The main window procedure: window creation and shut-down, size, paint, activation, keys,
// soft-key commands, pen input and the drain on WM_USER+1.
#include <cstring>

#include "nav/host/host.h"

namespace {

void on_create(HWND window) {
  HostState& h = Host_State();
  h.window = window;
  RECT client{};
  GetClientRect(window, &client);
  client.bottom -= Host_CreateInitialMenuBar(window);
  h.activation = SHACTIVATEINFO{};
  h.activation.cbSize = sizeof h.activation;
  Host_LoadConfig(&h.config, h.instance, window, h.start_argument);
  Host_StartEnvironment(client, h.config);
  if (Host_IsAppKeyTarget()) Host_RouteAppKey(window);
}

void on_size(LPARAM lparam) {
  HostState& h = Host_State();
  if (!h.applet) return;
  auto packed = static_cast<std::uint32_t>(lparam);
  Env_Resize(h.env, 0, 0, static_cast<int>(packed & 0xFFFF), static_cast<int>(packed >> 16));
  Env_PostEvent(h.env, h.applet_clsid, EVT_SCREEN_SIZE, 0, packed);
  Env_Wake(h.env);
}

void on_paint(HWND window) {
  HostState& h = Host_State();
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(window, &ps);
  Env_SetDC(h.env, dc);
  Env_Paint(h.env, 1);
  Env_Wake(h.env);
  EndPaint(window, &ps);
}

void on_key_down(WPARAM key, LPARAM key_data) {
  HostState& h = Host_State();
  if (Host_OnKeyDown(key, key_data) == 1) {
    h.key_held = 1;
    h.held_key = static_cast<std::uint16_t>(key);
  }
}

}  // namespace

LRESULT Host_WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  HostState& h = Host_State();
  switch (message) {
    case WM_CREATE: on_create(window); return 0;
    case WM_DESTROY:
      // A window that goes while the applet handles an event (a modal dialog of a link runs a
      // message loop) stops the applet once the event is over, not under it.
      if (h.dispatching > 0)
        h.stop_pending = 1;
      else
        Host_StopEnvironment();
      return 0;
    case WM_SIZE: on_size(lparam); return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE && h.key_held) {
        h.key_held = 0;
        Host_OnKeyUp(h.held_key, 0);
      }
      Host_HandleActivation(window, message, wparam, lparam);
      return 0;
    case WM_PAINT: on_paint(window); return 0;
    case WM_SETTINGCHANGE: Host_HandleSettingChange(window, message, wparam, lparam); return 0;
    case WM_KEYDOWN: on_key_down(wparam, lparam); return 0;
    case WM_KEYUP:
      h.key_held = 0;
      Host_OnKeyUp(wparam, lparam);
      return 0;
    case WM_CHAR: Host_OnChar(wparam, lparam); return 0;
    case WM_COMMAND:
      // The soft keys: no key-up follows these presses.
      switch (LOWORD(wparam)) {
        case 40000: Host_OnKeyDown(VK_F1, 0); return 0;
        case 40001: Host_OnKeyDown(VK_F2, 0); return 0;
        case 40002: Host_OnKeyDown(VK_DELETE, 0); return 0;
        case 40004: Host_OnKeyDown(VK_RETURN, 0); return 0;
        default: return DefWindowProcW(window, message, wparam, lparam);
      }
    case WM_MOUSEMOVE: Host_OnPenMove(wparam, lparam); return 0;
    case WM_LBUTTONDOWN: Host_OnPenDown(lparam); return 0;
    case WM_LBUTTONUP: Host_OnPenUp(lparam); return 0;
    case WM_USER + 1:
      ++h.dispatching;
      Host_PumpEvents();
      if (--h.dispatching == 0 && h.stop_pending) {
        h.stop_pending = 0;
        Host_StopEnvironment();
      }
      return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}
