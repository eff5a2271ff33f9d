// The host program of the navigation client: program entry and single instance, the main window
// and its soft-key menu bar, the translation of keys and pen input into applet events, the
// host notify callback, and the registry values "DataDir" and "GPSSetting". Everything here
// runs on the UI thread; other threads reach the applet only through the environment's ring.
// The applet module entry is injectable (Host_SetAppletEntry) so that tests run a recorder.
#pragma once

#include <cstdint>

#include "nav/env/applet.h"
#include "nav/env/env.h"
#include "platform/api/types.h"
#include "platform/api/shell_ui.h"
#include "platform/api/user.h"

// What the host hands the environment and the applet at window creation.
struct HostConfig {
  std::uint32_t clsid;  // CLSID_NAVAPPLET
  HINSTANCE instance;
  HWND window;
  char start_argument[2048];  // system code page, NUL-terminated
  char data_dir[260];         // "DataDir", with a trailing backslash when non-empty
  char gps_setting[64];       // "GPSSetting" as stored
};

// The GPS part of "GPSSetting" as the host starts the environment with it.
struct HostGpsSetting {
  std::uint8_t active;
  GpsSerialSettings serial;  // all 0 unless all six numbers were read
};
HostGpsSetting Host_ParseGpsSetting(const char* text);
// Converts to the system code page into at most size - 1 bytes and a terminator, leaving out
// whole the characters that do not fit; the bytes written.
int Host_ToSystemCodePage(const char16_t* text, char* out, int size);

struct HostState {
  HINSTANCE instance;
  int dispatching = 0;     // applet events being delivered (nested through modal loops)
  int stop_pending = 0;    // the window went while they were: the applet stops after them
  HWND window;
  HWND menu_bar;
  int menu_state = -1;
  int input_panel_button;
  int input_panel_changed;
  char16_t label1[256];
  char16_t label2[256];
  char16_t start_argument[2048];
  int key_held;
  std::uint16_t held_key;
  std::uint32_t pen = 0x7FFFFFFF;
  SHACTIVATEINFO activation;  // for the shell's activation and setting-change helpers
  IApplet* applet;
  EnvContext* env;
  AppletNewFn applet_new;
  std::uint32_t applet_clsid = 0x01013284;
  HIMC previous_imc;
  std::uint8_t* mviewer_bar;  // read from disk; the host frees it
  std::uint8_t* skin_files[6];  // "naviparts.bar" to "naviparts6.bar" read from disk, the same way
  HostConfig config;
};
HostState& Host_State();
// Forgets everything (tests); releases nothing.
void Host_ResetState();

void Host_SetAppletEntry(AppletNewFn entry);

// Registry and file routines (the program's values under kHostRegistryKey).
// -1 the key does not open, 0 the value cannot be read, else the bytes of text written.
int Host_ReadRegString(HKEY root, const char16_t* key, const char16_t* name, char* out, int size);
int Host_WriteRegString(HKEY root, const char16_t* key, const char16_t* name, const char16_t* text);
std::uint8_t* Host_ReadWholeFile(const char16_t* path, std::uint32_t* size);
int Host_IsAppKeyTarget();
int Host_Restart();
// Steps 3 to 6 of window creation: zero the config, read "DataDir", convert the start argument,
// read "GPSSetting".
void Host_LoadConfig(HostConfig* config, HINSTANCE instance, HWND window, const char16_t* start_argument);
void Host_ClearConfig();
// Step 2 of the program start: at most 2047 UTF-16 units of the command line into the state's
// start argument, terminated.
void Host_KeepStartArgument(const char16_t* command_line);
// The environment settings that Host_StartEnvironment builds from the config.
void Host_FillEnvSettings(EnvSettings* settings, const RECT& client, const HostConfig& config);

int Host_StartEnvironment(const RECT& client, const HostConfig& config);
void Host_StopEnvironment();
int Host_Notify(std::uint32_t code, std::uint32_t a, std::uintptr_t b, void* window);
int Host_PumpEvents();
IPosDet* Host_GetPosDet();
int Host_CallNativeFunction(IApplet* applet, const char* query);
// The GPS dialogs that the native functions open (their part registers them): the settings
// dialog answers its end code (1: settings changed and stored), the status dialog is modeless.
struct HostGpsDialogs {
  int (*settings)(HWND owner);
  void (*status)(HWND owner);
};
void Host_SetGpsDialogs(const HostGpsDialogs* dialogs);

// Input (each does nothing while no applet exists).
int Host_OnKeyDown(WPARAM key, LPARAM key_data);
void Host_OnKeyUp(WPARAM key, LPARAM key_data);
void Host_OnChar(WPARAM character, LPARAM key_data);
void Host_OnPenDown(LPARAM position);
void Host_OnPenMove(WPARAM flags, LPARAM position);
void Host_OnPenUp(LPARAM position);

// Menu bars.
void Host_SetMenuBarLabels(int key, const char16_t* label);
void Host_SetMenuBarBusy();
void Host_SetMenuBarChoice(int flag1, int flag2);
void Host_SetMenuBar4();
void Host_SetMenuBarList();
void Host_SetMenuBar6();
void Host_SetMenuBar7();
void Host_SetMenuBar8();
void Host_SetInputPanelButton(int flag);
int Host_IsForeground();

// The platform shell's parts of the window: the bar made at creation (120, its height is
// returned, 0 without one), the key association of hardware application key 1, and the
// activation and setting-change routines with the host's activation record.
int Host_CreateInitialMenuBar(HWND window);
void Host_InitShell();
// A message box owned by the window with an OK button.
void Host_ShowMessage(HWND owner, const char16_t* text, const char16_t* title);
void Host_RouteAppKey(HWND window);
void Host_HandleActivation(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void Host_HandleSettingChange(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Program entry and window.
ATOM Host_RegisterClass(HINSTANCE instance);
HWND Host_CreateMainWindow(HINSTANCE instance, int show);
int Host_WinMain(HINSTANCE instance, HINSTANCE previous, const char16_t* command_line, int show);
LRESULT Host_WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
