// The host's registry values, its configuration record and the environment settings built
// from it.
#include <cstdio>
#include <cstring>

#include "nav/env/helpers.h"
#include "nav/host/host.h"
#include "nav/host/packages.h"
#include "platform/api/codepage.h"
#include "platform/api/files.h"
#include "platform/api/registry.h"

// Moves settings between the registry, the disk and the structs that start the environment.
// Host_LoadConfig fills a HostConfig with narrow system code page strings, and
// Host_FillEnvSettings later turns that record into an EnvSettings, widening the directory again
// and parsing the GPS text. The registry and file readers report failure by return value and leave
// empty output, so a missing value becomes a default instead of stopping the start. Package images
// read from disk belong to the shared HostState, not to the settings that point at them.
int Host_ToSystemCodePage(const char16_t* text, char* out, int size) {
  if (size < 1) return 0;
  out[0] = '\0';
  int units = static_cast<int>(Helper_wcslen(text));
  auto bytes_of = [&](int n) {
    return n == 0 ? 0 : WideCharToMultiByte(CP_ACP, 0, text, n, nullptr, 0, nullptr, nullptr);
  };
  // The longest prefix that fits with its terminator: no character is cut, whatever mix of
  // single- and double-byte characters the text holds.
  int lo = 0, hi = units;
  // Binary search on the prefix length, relying on the byte count growing with it. With "abcd" and
  // size 4, mid 2 needs 2 bytes and fits, mid 3 needs 3 and fits, mid 4 needs 4 and is refused, so
  // lo ends at 3 and "abc" is written. Rounding mid up keeps the loop from standing still when hi
  // is lo + 1.
  while (lo < hi) {
    int mid = lo + (hi - lo + 1) / 2;
    int need = bytes_of(mid);
    if (need > 0 && need <= size - 1)
      lo = mid;
    else
      hi = mid - 1;
  }
  if (lo > 0 && text[lo - 1] >= 0xD800 && text[lo - 1] <= 0xDBFF) --lo;  // never half a pair
  int n = lo ? WideCharToMultiByte(CP_ACP, 0, text, lo, out, size - 1, nullptr, nullptr) : 0;
  out[n > 0 ? n : 0] = '\0';
  return n > 0 ? n : 0;
}

// Example: "1,4,4800,8,0,1" gives active 1, port 4, baud 4800, 8 data bits, parity 0 and 1 stop
// bit. "1,4" reads only two numbers, so active is still 1 but the serial part stays 0. A first
// number other than 1 means inactive, even when the other five are taken over.
HostGpsSetting Host_ParseGpsSetting(const char* text) {
  HostGpsSetting g{};
  if (!text || !*text) return g;
  long v[6] = {};
  int n = std::sscanf(text, "%ld,%ld,%ld,%ld,%ld,%ld", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  g.active = n >= 1 && v[0] == 1 ? 1 : 0;
  if (n == 6) {
    g.serial.port = static_cast<std::int32_t>(v[1]);
    g.serial.baud = static_cast<std::int32_t>(v[2]);
    g.serial.data_bits = static_cast<std::int32_t>(v[3]);
    g.serial.parity = static_cast<std::int32_t>(v[4]);
    g.serial.stop_bits = static_cast<std::int32_t>(v[5]);
  }
  return g;
}

int Host_ReadRegString(HKEY root, const char16_t* key_path, const char16_t* name, char* out, int size) {
  // Emptied before anything can fail, so a caller that ignores the result, as Host_LoadConfig does
  // for "GPSSetting", still finds a terminated string.
  if (out && size > 0) out[0] = '\0';
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
  // A 256-byte buffer: values of at most 127 characters; a longer one counts as missing.
  char16_t value[128] = {};
  DWORD type = 0, bytes = sizeof value;
  LONG status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ || !out || size < 1) return 0;
  // The registry may hold a string stored without its terminator, so the last unit is forced to 0
  // before the conversion looks for the end.
  value[127] = 0;
  Helper_WideToAnsi(value, -1, out, size);
  out[size - 1] = '\0';
  return static_cast<int>(std::strlen(out));
}

int Host_WriteRegString(HKEY root, const char16_t* key_path, const char16_t* name, const char16_t* text) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(root, key_path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS)
    return 0;
  // The size is in bytes and includes the terminator, as REG_SZ expects: "ab" gives (2 + 1) * 2 =
  // 6.
  DWORD bytes = static_cast<DWORD>((Helper_wcslen(text) + 1) * sizeof(char16_t));
  LONG status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? 1 : 0;
}

// Returns a Helper_Malloc block that the caller releases with Helper_Free, or null with size 0. An
// empty file also gives null, and a short read is thrown away whole, so a caller never gets a
// partly filled image.
std::uint8_t* Host_ReadWholeFile(const char16_t* path, std::uint32_t* size) {
  if (size) *size = 0;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  DWORD length = GetFileSize(file, nullptr);
  std::uint8_t* data = nullptr;
  if (length != INVALID_FILE_SIZE && length > 0) {
    data = static_cast<std::uint8_t*>(Helper_Malloc(length));
    DWORD read = 0;
    if (data && (!ReadFile(file, data, length, &read, nullptr) || read != length)) {
      Helper_Free(data);
      data = nullptr;
    }
  }
  CloseHandle(file);
  if (data && size) *size = length;
  return data;
}

void Host_LoadConfig(HostConfig* config, HINSTANCE instance, HWND window, const char16_t* start_argument) {
  // Everything starts at zero, so each string is terminated and empty unless its source is found.
  std::memset(config, 0, sizeof *config);
  config->clsid = CLSID_NAVAPPLET_HOST;
  config->instance = instance;
  config->window = window;
  int n = Host_ReadRegString(HKEY_CURRENT_USER, kHostRegistryKey, u"DataDir", config->data_dir,
                             sizeof config->data_dir);
  if (n > 0) {
    std::size_t len = std::strlen(config->data_dir);
    // The code that builds paths appends file names directly, so the separator must be there. The
    // length test leaves room for both the backslash and the terminator.
    if (config->data_dir[len - 1] != '\\' && len + 1 < sizeof config->data_dir) {
      config->data_dir[len] = '\\';
      config->data_dir[len + 1] = '\0';
    }
  }
  if (start_argument && start_argument[0])
    Host_ToSystemCodePage(start_argument, config->start_argument, sizeof config->start_argument);
  Host_ReadRegString(HKEY_CURRENT_USER, kHostRegistryKey, u"GPSSetting", config->gps_setting,
                     sizeof config->gps_setting);
}

void Host_KeepStartArgument(const char16_t* command_line) {
  HostState& h = Host_State();
  h.start_argument[0] = 0;
  // The copy is bounded in UTF-16 units, while the config's field holds 2048 bytes; text in
  // double-byte characters is therefore cut again, after about 1023 characters, in
  // Host_LoadConfig.
  if (command_line && command_line[0]) Helper_wcslcpy(h.start_argument, command_line, 2048);
}

void Host_ClearConfig() { std::memset(&Host_State().config, 0, sizeof(HostConfig)); }

void Host_FillEnvSettings(EnvSettings* s, const RECT& client, const HostConfig& config) {
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->screen_width = client.right - client.left;
  s->screen_height = client.bottom - client.top;
  if (config.data_dir[0])
    Helper_AnsiToWide(config.data_dir, -1, s->data_dir, 260);
  else
    Helper_wcslcpy(s->data_dir, u".\\", 260);
  s->notify = Host_Notify;
  s->notify_data = config.window;
  s->host_window = config.window;
  s->instance = config.instance;
  HostState& h = Host_State();
  // "mviewer.bar" and the navigation skins from the data directory when they are there and not
  // empty, in place of the built-in copies; the host keeps them.
  Host_FillBuiltInPackages(s);
  // Frees the image kept from an earlier call before reading again, so settings filled earlier
  // must no longer be in use by then. The slot changes only when the read succeeds; otherwise it
  // keeps the built-in image. The file name comes from the slot, which is why
  // Host_FillBuiltInPackages has to run first.
  auto from_disk = [&](ResPackage& slot, std::uint8_t*& kept) {
    if (kept) {
      Helper_Free(kept);
      kept = nullptr;
    }
    char16_t path[260 + 16];
    char16_t name[16];
    Helper_wcslcpy(path, s->data_dir, 260);
    Helper_AnsiToWide(slot.name, -1, name, 16);
    Helper_wcslcat(path, name, sizeof path / sizeof path[0]);
    std::uint32_t size = 0;
    kept = Host_ReadWholeFile(path, &size);
    if (kept) {
      slot.image = kept;
      slot.size = size;
    }
  };
  from_disk(s->packages[0], h.mviewer_bar);
  int skin = 0;
  // Slot 0 is handled above, so the scan starts at 1. The counter advances for each matching slot
  // whether or not its file exists, which ties each skin_files entry to a slot by order, and the
  // limit of 6 is the length of that array.
  for (int i = 1; i < ENV_PACKAGE_SLOTS && skin < 6; ++i)
    if (std::strncmp(s->packages[i].name, "naviparts", 9) == 0) from_disk(s->packages[i], h.skin_files[skin++]);
  HostGpsSetting gps = Host_ParseGpsSetting(config.gps_setting);
  s->gps_active = gps.active;
  s->gps_serial = gps.serial;
}
