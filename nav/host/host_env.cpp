// The environment and the applet as the host starts and stops them, and the host notify
// callback through which the environment reaches the window.
#include <cstring>

#include "nav/env/helpers.h"
#include "nav/host/host.h"

namespace {

// Holds the one HostState of the process and runs the life of the environment and the applet in
// it. Starting builds the settings, creates the environment, then creates the applet from the
// environment's shell and module and sends it the start events. From then on the environment calls
// back through Host_Notify, which paints, posts window messages or passes events to the applet.
// Stopping undoes this in reverse, applet first, and ends the message loop.
HostState state;
AppletNewFn applet_entry = nullptr;

}  // namespace

HostState& Host_State() { return state; }

void Host_ResetState() {
  // Rebuilding the object in place brings back the non-zero defaults, such as menu_state -1, which
  // a plain clear to zero would lose. The entry set by Host_SetAppletEntry lies outside the state
  // and survives.
  state.~HostState();
  new (&state) HostState{};
}

void Host_SetAppletEntry(AppletNewFn entry) { applet_entry = entry; }

int Host_StartEnvironment(const RECT& client, const HostConfig& config) {
  HostState& h = state;
  h.applet_new = applet_entry;
  EnvSettings settings;
  Host_FillEnvSettings(&settings, client, config);
  h.instance = config.instance;
  h.window = config.window;
  h.applet_clsid = config.clsid;
  // The native edit control attaches this context to its own window while it edits.
  if (h.window) h.previous_imc = ImmAssociateContext(h.window, nullptr);
  h.env = Env_Create(&settings);
  // Both early returns leave the environment standing without an applet; Host_StopEnvironment
  // accepts that state.
  if (!h.applet_new) return 0;
  IApplet* applet = nullptr;
  if (h.applet_new(h.applet_clsid, Env_GetShell(h.env), Env_GetModule(h.env), &applet) != 0 || !applet) return 0;
  // Stored before the start event, because Host_Notify delivers events only through h.applet.
  h.applet = applet;
  AppStartInfo start{};
  start.clsid = h.applet_clsid;
  start.start_argument = config.start_argument;
  if (IApplet_HandleEvent(applet, EVT_APP_START, 0, reinterpret_cast<std::uintptr_t>(&start)) == 1) {
    Env_Wake(h.env);
    if (config.start_argument[0]) {
      IApplet_HandleEvent(applet, EVT_APP_START_ARG, 0, reinterpret_cast<std::uintptr_t>(config.start_argument));
      Env_Wake(h.env);
    }
  }
  return 1;
}

void Host_StopEnvironment() {
  HostState& h = state;
  if (h.applet) {
    IApplet* applet = h.applet;
    IApplet_HandleEvent(applet, EVT_APP_STOP, 0, 0);
    // Cleared before the release, so that input or a notification arriving during it finds no
    // applet.
    h.applet = nullptr;
    applet->ops->Release(applet);
  }
  Host_ClearConfig();
  Env_Destroy(h.env);
  h.env = nullptr;
  // The package slots pointed into these blocks, so they are freed only after the environment is
  // destroyed.
  if (h.mviewer_bar) {
    Helper_Free(h.mviewer_bar);
    h.mviewer_bar = nullptr;
  }
  for (std::uint8_t*& skin : h.skin_files) {
    Helper_Free(skin);
    skin = nullptr;
  }
  if (h.menu_bar) {
    DestroyWindow(h.menu_bar);
    h.menu_bar = nullptr;
  }
  PostQuitMessage(0);
}

int Host_Notify(std::uint32_t code, std::uint32_t a, std::uintptr_t b, void* data) {
  HWND window = static_cast<HWND>(data);
  HostState& h = state;
  switch (code) {
    case HOSTNOTIFY_REPAINT: {
      HDC dc = GetDC(window);
      Env_SetDC(h.env, dc);
      Env_Paint(h.env, a == 0 ? 1 : 0);
      ReleaseDC(window, dc);
      break;
    }
    case HOSTNOTIFY_CLOSE:
      // Posted, not sent: the window is torn down from the message loop, after the calling
      // environment code has returned.
      PostMessageW(window, WM_DESTROY, 0, 0);
      break;
    case HOSTNOTIFY_EVENT:
      if (h.applet)
        IApplet_HandleEvent(h.applet, static_cast<std::uint16_t>(a & 0xFFFF), static_cast<std::uint16_t>(a >> 16), b);
      break;
    case HOSTNOTIFY_WAKE:
      return PostMessageW(window, WM_USER + 1, 0, 0) ? 1 : 0;  // 0: the ring retries the wake
    default:
      break;
  }
  return 1;
}

int Host_PumpEvents() { return Env_DispatchEvents(state.env); }

IPosDet* Host_GetPosDet() { return Env_GetPosDet(state.env); }
