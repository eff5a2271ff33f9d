/*
 * Answers questions about the device from system calls, the registry, sockets, telephony and the
 * notification store. Device type, OEM text and owner's name are kept in one process-wide record;
 * its mutex is not recursive, so known_type and GetDeviceType, which lock it themselves, must be
 * called with it released. The socket and telephony questions keep nothing: they start their
 * library, ask, and shut it down again. GetSpecialFolder and ExpandPathMacros build on
 * special_folder, and the two notification functions share ForEachNotification, which stops when
 * its callback answers true.
 */
#include "feeds/util/device_env.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "feeds/util/diag_log.h"
#include "platform/api/extapi.h"
#include "platform/api/notify.h"
#include "platform/api/files.h"
#include "platform/api/locale.h"
#include "platform/api/registry.h"
#include "platform/api/shell.h"
#include "platform/api/sockets.h"
#include "platform/api/tapi.h"
#include "platform/base/text.h"
#include "feeds/util/device_env_testing.h"

namespace {

struct DeviceState {
  std::mutex mutex;  // fills of the record's fields
  PELMO_DEVICE_INFO info{};
  bool owner_read = false;
};

DeviceState& device_state() {
  // The initialiser of a local static runs once even when threads arrive together, so no caller
  // sees the record before its version is filled.
  static DeviceState* s = [] {
    auto* state = new DeviceState;  // kept for the process: callers hold pointers into it
    state->info.osVersion.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    if (!GetVersionExW(&state->info.osVersion)) {
      // A failed call leaves the version at zero, which the tests for a major version below 5 take
      // as an old system.
      state->info.osVersion = {};
      state->info.osVersion.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    }
    return state;
  }();
  return *s;
}

std::u16string special_folder(int csidl) {
  WCHAR folder[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, folder, csidl, FALSE)) return {};
  return folder;
}

// The special folder of a macro's number; 0 for the numbers left unexpanded, -1 for the others.
int macro_folder(std::u16string_view number) {
  struct Macro {
    const char16_t* number;
    int csidl;
  };
  static constexpr Macro kMacros[] = {
      {u"1", CSIDL_PROGRAM_FILES}, {u"2", CSIDL_WINDOWS}, {u"4", CSIDL_STARTUP},    {u"5", CSIDL_PERSONAL},
      {u"11", CSIDL_PROGRAMS},     {u"15", CSIDL_FONTS},  {u"17", CSIDL_STARTMENU}, {u"19", CSIDL_APPDATA},
      {u"10", 0},                  {u"12", 0},            {u"13", 0},               {u"14", 0},
      {u"16", 0},                  {u"18", 0},
  };
  for (const auto& m : kMacros)
    if (number == m.number) return m.csidl;
  return -1;
}

LPCWSTR copy_out(LPWSTR out, std::u16string_view text) {
  if (!out || text.size() >= MAX_PATH) return nullptr;  // never cut a path into another path
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = u'\0';
  return out;
}

// Reads a line name out of the capabilities the library filled, within what it wrote.
std::u16string_view line_name(const std::vector<BYTE>& buffer) {
  const auto* caps = reinterpret_cast<const LINEDEVCAPS*>(buffer.data());
  DWORD used = caps->dwUsedSize < buffer.size() ? caps->dwUsedSize : static_cast<DWORD>(buffer.size());
  // Offset and size come from the driver, so both are checked against the used bytes. Subtracting,
  // after the offset is known to fit, avoids a sum that could wrap: with 1316 used and offset
  // 1300, a size of 20 exceeds the remaining 16 and gives an empty name.
  if (caps->dwLineNameSize == 0 || caps->dwLineNameOffset > used || caps->dwLineNameSize > used - caps->dwLineNameOffset)
    return {};
  std::u16string_view name(reinterpret_cast<const char16_t*>(buffer.data() + caps->dwLineNameOffset),
                           caps->dwLineNameSize / sizeof(char16_t));
  // The size can count the terminator and what follows it; the name ends at the first null.
  if (auto end = name.find(u'\0'); end != std::u16string_view::npos) name = name.substr(0, end);
  return name;
}

}  // namespace

PELMO_DEVICE_INFO* GetDeviceInfo() { return &device_state().info; }

DWORD GetDeviceType(PELMO_DEVICE_INFO* info) {
  if (!info) return kDeviceTypeUnknown;
  WCHAR type[260] = {};
  if (!SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof type, type, 0)) return kDeviceTypeUnknown;
  std::u16string_view text = platform::u16_view(type);
  DWORD kind = kDeviceTypeOther;
  if (platform::equal_nocase(text, u"smartphone"))
    kind = kDeviceTypeSmartphone;
  else if (platform::equal_nocase(text, u"pocketpc"))
    kind = kDeviceTypePocketPC;
  else if (platform::equal_nocase(text, u"palm pc2"))
    kind = kDeviceTypePalmPC;
  // Locked only for the store, after the system call, so a slow answer does not hold up other
  // readers of the record.
  std::lock_guard g(device_state().mutex);
  info->deviceType = kind;
  return kind;
}

// Returns the kept type or asks for it. The inner block releases the lock before GetDeviceType
// takes it again, which would otherwise deadlock. An unknown type is not remembered, so the next
// call asks again.
static DWORD known_type(PELMO_DEVICE_INFO* info) {
  {
    std::lock_guard g(device_state().mutex);
    if (info->deviceType != kDeviceTypeUnknown) return info->deviceType;
  }
  return GetDeviceType(info);
}

LPCWSTR GetPlatformName(PELMO_DEVICE_INFO* info) {
  if (!info) return u"";
  switch (known_type(info)) {
    case kDeviceTypePocketPC: return u"PPC";
    case kDeviceTypeSmartphone: return u"SP";
    case kDeviceTypePalmPC: return u"PALM";
    case kDeviceTypeOther: return u"wince";
    default: return u"";
  }
}

LPCWSTR GetOemInfo(PELMO_DEVICE_INFO* info) {
  if (!info) return u"";
  // Held across the system call, so a second caller waits and gets the finished text, not the
  // blank placeholder.
  std::lock_guard g(device_state().mutex);
  if (info->oemInfo[0] == u'\0') {
    // A blank first, so a read that fails leaves " " and is not tried again.
    info->oemInfo[0] = u' ';
    info->oemInfo[1] = u'\0';
    WCHAR text[64] = {};  // the platform's text is at most 128 bytes
    if (SystemParametersInfoW(SPI_GETOEMINFO, sizeof text, text, 0) && text[0])
      platform::copy_to_buffer(platform::u16_view(text), info->oemInfo, std::size(info->oemInfo));
  }
  return info->oemInfo;
}

namespace {

// Fills `name` from one of two registry layouts. It is cleared first, so a failed read leaves the
// empty text.
void read_owner_name(HKEY key, bool raw_record, WCHAR (&name)[24]) {
  std::memset(name, 0, sizeof name);
  DWORD type = 0;
  if (raw_record) {
    // Older Pocket PCs keep the owner's whole record as raw data; the name is its first 48 bytes.
    std::vector<BYTE> raw(768);
    DWORD size = static_cast<DWORD>(raw.size());
    if (RegQueryValueExW(key, u"Owner", nullptr, &type, raw.data(), &size) == ERROR_SUCCESS)
      std::memcpy(name, raw.data(), size < sizeof name ? size : sizeof name);
  } else {
    // The size is in bytes, 48 for 24 units. A longer name makes the query fail, and the field is
    // then cleared, not cut short.
    DWORD size = sizeof name;
    if (RegQueryValueExW(key, u"Name", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
      std::memset(name, 0, sizeof name);
  }
  name[std::size(name) - 1] = u'\0';  // a name of exactly 48 bytes still ends inside the field
}

}  // namespace

// Reads the registry without the lock and takes it only to check and to store. The result points
// into the record, so a later forced read changes the text behind it. Only the process's own
// record remembers that it was read; another record is read again on each call.
LPCWSTR GetOwnerName(PELMO_DEVICE_INFO* info, BOOL force) {
  if (!info) return u"";
  auto& s = device_state();
  bool raw_record = false;
  {
    std::lock_guard g(s.mutex);
    if (info == &s.info && s.owner_read && !force) return info->ownerName;
    raw_record = info->osVersion.dwMajorVersion < 5;
  }
  // Done outside the lock because known_type takes it. The raw layout needs both a major version
  // below 5 and a Pocket PC.
  raw_record = raw_record && known_type(info) == kDeviceTypePocketPC;
  WCHAR name[24];
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"\\ControlPanel\\Owner", 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    read_owner_name(key, raw_record, name);
    RegCloseKey(key);
  } else {
    std::memset(name, 0, sizeof name);
  }
  std::lock_guard g(s.mutex);
  std::memcpy(info->ownerName, name, sizeof name);
  // Set even when the key could not be opened, so an empty name also counts as read.
  if (info == &s.info) s.owner_read = true;
  return info->ownerName;
}

namespace {

// The socket library for one question.
class SocketsInUse {
 public:
  // Asks for Winsock 1.1. Cleanup must match a successful startup, hence the flag.
  SocketsInUse() : started_(WSAStartup(0x0101, &data_) == 0) {}
  ~SocketsInUse() {
    if (started_) WSACleanup();
  }
  explicit operator bool() const { return started_; }

 private:
  WSADATA data_{};
  bool started_;
};

// The first address `name` resolves to, or false.
bool first_address(const char* name, BYTE (&address)[4]) {
  hostent* entry = gethostbyname(name);
  // Only 4-byte IPv4 addresses are accepted. The bytes are copied out because the entry belongs to
  // the socket library and may be overwritten by a later lookup.
  if (!entry || entry->h_length != 4 || !entry->h_addr_list || !entry->h_addr_list[0]) return false;
  std::memcpy(address, entry->h_addr_list[0], 4);
  return true;
}

}  // namespace

BOOL IsActiveSyncConnected() {
  SocketsInUse sockets;
  BYTE a[4];
  if (!sockets || !first_address("ppp_peer", a)) return FALSE;
  if (GetDeviceInfo()->osVersion.dwMajorVersion < 5) return a[0] == 192 && a[1] == 168;
  return a[0] == 169 && a[1] == 254;
}

BOOL IsNetworkPresent(BOOL use_peer) {
  SocketsInUse sockets;
  if (!sockets) return FALSE;
  char own[256] = {};
  const char* name = own;
  // The peer is a substitute only for a missing host name. A name that exists but does not resolve
  // gives FALSE, whatever `use_peer` says.
  if (gethostname(own, sizeof own) != 0 || !own[0]) {
    if (!use_peer) return FALSE;
    name = "ppp_peer";
  }
  BYTE a[4];
  return first_address(name, a) && a[0] != 0 && a[0] != 127;
}

LONG GetRoamingState(PELMO_DEVICE_INFO*) {
  HLINEAPP app = nullptr;
  DWORD devices = 0;
  DWORD api_version = 0x00020002;
  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof params;
  // Event notification needs neither a window nor a callback, which is why both are passed as null
  // above.
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  LONG result = lineInitializeEx(&app, nullptr, nullptr, u"GPRSStatus", &devices, &api_version, &params);
  // Nothing was opened yet, so there is nothing to shut down. TAPI's error codes are negative as a
  // LONG, which keeps them apart from registration states.
  if (result != 0) return result;

  HLINE line = nullptr;
  // Tries the devices in order until one cellular line opens. A device that fails a step is
  // skipped, so one bad driver does not end the search.
  for (DWORD id = 0; id < devices && !line; ++id) {
    DWORD version = 0, ext_version = 0;
    LINEEXTENSIONID extension{};
    if (lineNegotiateAPIVersion(app, id, 0x00010003, 0x00020002, &version, &extension) != 0) continue;
    if (lineNegotiateExtVersion(app, id, version, 0x00010000, 0x00010001, &ext_version) != 0) continue;
    std::vector<BYTE> buffer(1316);
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
    // The library fills no more than this total, so it must be set before the call.
    caps->dwTotalSize = static_cast<DWORD>(buffer.size());
    if (lineGetDevCaps(app, id, version, ext_version, caps) != 0) continue;
    std::u16string_view name = line_name(buffer);
    constexpr std::u16string_view kCellular = u"Cellular Line";
    if (name.size() < kCellular.size() || !platform::equal_nocase(name.substr(0, kCellular.size()), kCellular)) continue;
    if (lineOpen(app, id, &line, version, ext_version, 0, LINECALLPRIVILEGE_MONITOR | LINECALLPRIVILEGE_OWNER,
                 LINEMEDIAMODE_DATAMODEM | LINEMEDIAMODE_INTERACTIVEVOICE, nullptr) != 0)
      line = nullptr;
  }

  DWORD state = 0;
  if (line) {
    // A failed query gives the same 0 as having no cellular line.
    if (lineGetRegisterStatus(line, &state) != 0) state = 0;
    lineClose(line);
  }
  lineShutdown(app);
  return static_cast<LONG>(state);
}

LANGID GetUserUiLanguage() {
  // The low 10 bits are the primary language and the rest the sublanguage: 0x0C04 is Chinese with
  // Hong Kong and becomes 0x404, while 0x0409 is English and becomes 9.
  LANGID id = GetUserDefaultUILanguage();
  if (PRIMARYLANGID(id) == LANG_CHINESE) {
    switch (SUBLANGID(id)) {
      case SUBLANG_CHINESE_TRADITIONAL:
      case SUBLANG_CHINESE_HONGKONG:
      case SUBLANG_CHINESE_MACAU:
        return 0x404;
      case SUBLANG_CHINESE_SIMPLIFIED:
      case SUBLANG_CHINESE_SINGAPORE:
        return 0x804;
      default:
        return id;
    }
  }
  if (PRIMARYLANGID(id) == LANG_ENGLISH) return LANG_ENGLISH;
  return id;
}

std::u16string GetSpecialFolder() {
  std::u16string folder = special_folder(CSIDL_PERSONAL);
  // An empty folder stays empty; adding the "\" would turn it into the root.
  return folder.empty() ? folder : folder + u"\\";
}

int CreatePath(LPCWSTR path, int skip) {
  if (!path || !*path) return 0;
  const std::u16string text(platform::u16_view(path));
  // The search starts at 1 to pass over a leading "\". For "\a\b\f.txt" and skip 0 it creates
  // "\a", then "\a\b"; with skip 1 only "\a\b". Parents come first because CreateDirectoryW makes
  // one level at a time.
  for (std::size_t at = text.find(u'\\', 1); at != std::u16string::npos; at = text.find(u'\\', at + 1)) {
    if (skip > 0) {
      --skip;
      continue;
    }
    std::u16string folder = text.substr(0, at);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return 0;
  }
  return 1;
}

LPCWSTR ExpandPathMacros(LPWSTR out, LPCWSTR path, LPCWSTR prefix) {
  // The caller's own pointer comes back here, and for a path beginning with "\" below; `out` is
  // then untouched.
  if (!path || !*path) return prefix;
  std::u16string_view text = platform::u16_view(path);
  if (text.starts_with(u"%CE")) {
    auto close = text.find(u'%', 3);
    // In "%CE1%\Fenmoor" the closing percent is at 4, the number is "1" and the rest starts at 5.
    // Without a closing percent the number is empty, matches no macro, and the result is null.
    std::u16string_view number = close == std::u16string_view::npos ? std::u16string_view() : text.substr(3, close - 3);
    int csidl = macro_folder(number);
    if (csidl < 0) return nullptr;
    if (csidl > 0) {
      std::u16string folder = special_folder(csidl);
      if (folder.empty()) return nullptr;
      return copy_out(out, folder + std::u16string(text.substr(close + 1)));
    }
    // Left unexpanded: the path is taken as one without a macro.
  } else if (text.front() == u'\\') {
    return path;
  }
  return copy_out(out, std::u16string(platform::u16_view(prefix)) + std::u16string(text));
}

namespace feeds_device_testing {

void reset() {
  auto& s = device_state();
  std::lock_guard g(s.mutex);
  // Emptied in place, so pointers already handed out by GetDeviceInfo stay valid.
  s.info = {};
  s.info.osVersion.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  if (!GetVersionExW(&s.info.osVersion)) s.info.osVersion.dwMajorVersion = 0;
  s.owner_read = false;
}

}  // namespace feeds_device_testing

namespace {

// Calls `match` with each notification's handle and trigger until it answers true; the number
// of notifications, -1 when they cannot be listed.
template <class Match>
LONG ForEachNotification(Match match) {
  DWORD needed = 0;
  // The first call passes no array and only learns the count, so an insufficient buffer is the
  // expected answer, not a failure.
  if (!CeGetUserNotificationHandles(nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) return -1;
  std::vector<HANDLE> handles(needed);
  if (needed && !CeGetUserNotificationHandles(handles.data(), needed, &needed)) return -1;
  // The list can shrink between the two calls; handles beyond the new count were not filled.
  handles.resize(std::min<std::size_t>(handles.size(), needed));
  LONG index = 0;
  for (HANDLE handle : handles) {
    std::vector<BYTE> buffer(400);
    DWORD bytes = 0;
    if (!CeGetUserNotification(handle, static_cast<DWORD>(buffer.size()), &bytes, buffer.data())) {
      // 400 bytes is a first try. The entry is read again at the reported size when it is larger;
      // one that still cannot be read is skipped without advancing the index.
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes <= buffer.size()) continue;
      buffer.resize(bytes);
      if (!CeGetUserNotification(handle, bytes, &bytes, buffer.data())) continue;
    }
    const auto* header = reinterpret_cast<const CE_NOTIFICATION_INFO_HEADER*>(buffer.data());
    // The trigger lives in this pass's buffer, so `match` must not keep pointers to it.
    if (header->pcent && match(handle, *header->pcent, index)) break;
    ++index;
  }
  // Counts the listed handles, including the skipped ones and those after an early stop.
  return static_cast<LONG>(handles.size());
}

// Null and empty text are equal here, so a notification without arguments matches an empty
// `arguments`.
bool SameText(LPCWSTR a, LPCWSTR b) {
  return platform::u16_view(a ? a : u"") == platform::u16_view(b ? b : u"");
}

}  // namespace

// A null `arguments` accepts any arguments. Answering true ends the walk, so the first match wins.
HANDLE FindNotification(LPCWSTR application, LPCWSTR arguments) {
  if (!application) return nullptr;
  HANDLE found = nullptr;
  ForEachNotification([&](HANDLE handle, const CE_NOTIFICATION_TRIGGER& trigger, LONG index) {
    if (!SameText(trigger.lpszApplication, application)) return false;
    if (arguments && !SameText(trigger.lpszArguments, arguments)) return false;
    const SYSTEMTIME& t = trigger.stStartTime;
    WriteLog(u"Finded notification %s %s of %ld at %ld-%ld-%ld %ld:%ld!\r\n", application,
             trigger.lpszArguments ? trigger.lpszArguments : u"", index, long{t.wYear}, long{t.wMonth}, long{t.wDay},
             long{t.wHour}, long{t.wMinute});
    found = handle;
    return true;
  });
  return found;
}

LONG ClearNotifications(LPCWSTR application, LPCWSTR arguments) {
  if (!application) return 0;
  LONG cleared = 0;
  // The callback answers false even after a match so that the walk reaches every handle. Clearing
  // during it is possible because the handles were copied beforehand.
  const LONG listed = ForEachNotification([&](HANDLE handle, const CE_NOTIFICATION_TRIGGER& trigger, LONG) {
    if (!SameText(trigger.lpszApplication, application)) return false;
    if (arguments && !SameText(trigger.lpszArguments, arguments)) return false;
    if (CeClearUserNotification(handle)) ++cleared;
    return false;
  });
  // A matching notification that could not be cleared is left out of the count.
  return listed < 0 ? -1 : cleared;
}
