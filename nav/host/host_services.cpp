// The few platform services the host owns besides its window: the restart of the program and
// the test of the hardware application key's target.
#include <cstring>

#include "nav/env/helpers.h"
#include "nav/host/host.h"
#include "platform/api/library.h"
#include "platform/api/registry.h"
#include "platform/api/shell_execute.h"

namespace {
// Serves requests that reach beyond the main window: the GPS dialogs, a relaunch of the program
// and the check of a hardware key's registration. Dialogs are registered as function pointers and
// opened by query text; changed GPS settings lead to a message and then Host_Restart.
HostGpsDialogs gps_dialogs{};
}  // namespace

// The table is copied, so the caller's need not outlive the call; null unregisters both dialogs.
void Host_SetGpsDialogs(const HostGpsDialogs* dialogs) { gps_dialogs = dialogs ? *dialogs : HostGpsDialogs{}; }

int Host_CallNativeFunction(IApplet*, const char* query) {
  if (!query) return 0;
  HWND owner = Host_State().window;
  if (std::strcmp(query, "?name=gpsset") == 0) {
    if (!gps_dialogs.settings) return 0;  // no dialog to run: nothing was done
    // Only end code 1 restarts, and the message box holds the restart back until the user closes
    // it. Cancelling still returns 1, because the dialog did run.
    if (gps_dialogs.settings(owner) == 1) {
      Host_ShowMessage(owner, u"\u30A2\u30D7\u30EA\u3092\u518D\u8D77\u52D5\u3057\u307E\u3059", u"Roventa");
      Host_Restart();
    }
    return 1;
  }
  if (std::strcmp(query, "?name=satinfo") == 0) {
    if (gps_dialogs.status) gps_dialogs.status(owner);
    return 0;
  }
  return 0;
}

int Host_IsAppKeyTarget() {
  char16_t module_path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module_path, MAX_PATH);
  char path[MAX_PATH * 2] = {};
  Host_ToSystemCodePage(module_path, path, sizeof path);
  const char* slash = std::strrchr(path, '\\');
  const char* file = slash ? slash + 1 : path;
  char target[260] = {};
  Host_ReadRegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Shell\\Keys\\40C1", u"", target, sizeof target);
  // The empty-name test matters because strstr finds an empty string in any text.
  return *file && std::strstr(target, file) ? 1 : 0;
}

int Host_Restart() {
  // "DataDir" as UTF-16, at most 2048 bytes.
  char16_t path[1024 + 16] = {};
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kHostRegistryKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD type = 0, bytes = 2048;
    if (RegQueryValueExW(key, u"DataDir", nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
      path[0] = 0;
    RegCloseKey(key);
  }
  // Ends a value that filled all 1024 units. The 16 spare units then have room for the backslash
  // and the program name.
  path[1023] = 0;
  std::size_t n = Helper_wcslen(path);
  if (n > 0 && path[n - 1] != u'\\') Helper_wcslcat(path, u"\\", sizeof path / sizeof path[0]);
  Helper_wcslcat(path, u"Roventa.exe", sizeof path / sizeof path[0]);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.hwnd = Host_State().window;
  info.lpVerb = u"open";
  info.lpFile = path;
  info.lpParameters = u"_top";
  info.nShow = SW_SHOW;
  // This only launches the new instance; the running one is not ended here.
  return ShellExecuteExW(&info) ? 1 : 0;
}
