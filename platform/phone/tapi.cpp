// The telephony line library of one process: programs that started it, the lines they opened,
// and the cellular extension's registration query.
//
// Fault sites: "line.initialize" (lineInitializeEx answers the injected code) and "line.open"
// (subject: the line name).
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/api/extapi.h"
#include "platform/api/sync.h"
#include "platform/api/tapi.h"
#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/phone/line_devices.h"

namespace platform::phone {

namespace {

constexpr DWORD kApiLow = 0x00010003;
constexpr DWORD kApiHigh = TAPI_CURRENT_VERSION;
// lineNegotiateAPIVersion answers this id for cellular lines and an all-zero one for the rest, so
// a program can tell which lines carry the extension.
constexpr LINEEXTENSIONID kCellularExtension = {0x6C696E65, 0x63656C6C, 0x00010000, 0x00000001};

// One program's start of the library. `devices` is a snapshot, so a device id, which is an index
// into it, keeps its meaning until lineShutdown even if the profile changes. `lines` holds the ids
// of its open lines for lineShutdown to drop.
struct App {
  // Owned here and closed by lineShutdown; null unless the program chose the event option.
  HANDLE event = nullptr;
  std::vector<LineDevice> devices;  // as they were when the program started the library
  std::set<std::uintptr_t> lines;
};

// `app` is a key of Library::apps and `device` an index into that app's `devices`. lineOpen checks
// both before storing them, so later calls can use at().
struct OpenLine {
  std::uintptr_t app;
  DWORD device;
};

// State shared by the whole process. Hold `mutex` for every access to the maps and `next_id`, and
// for as long as a pointer from app() or device() is in use, since lineShutdown on another thread
// may erase the App behind it. An OpenLine and the matching entry in App::lines are added and
// removed together.
class Library {
 public:
  static Library& get() {
    static Library library;
    return library;
  }

  std::mutex mutex;
  std::map<std::uintptr_t, App> apps;
  std::map<std::uintptr_t, OpenLine> lines;
  std::uintptr_t next_id = 0x1000;  // handles are never reused

  App* app(HLINEAPP handle) {
    auto it = apps.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == apps.end() ? nullptr : &it->second;
  }
  const LineDevice* device(HLINEAPP handle, DWORD id, LONG& error) {
    App* a = app(handle);
    if (!a) {
      error = LINEERR_INVALAPPHANDLE;
      return nullptr;
    }
    if (id >= a->devices.size()) {
      error = LINEERR_BADDEVICEID;
      return nullptr;
    }
    return &a->devices[id];
  }
};

// The highest version in both ranges, or 0 when they do not meet.
DWORD highest_common(DWORD low, DWORD high, DWORD supported_low, DWORD supported_high) {
  if (low > high) return 0;
  DWORD top = high < supported_high ? high : supported_high;
  DWORD bottom = low > supported_low ? low : supported_low;
  // Ranges 1 to 5 and 3 to 4 give top 4 and bottom 3, so the answer is 4; 1 to 2 and 3 to 4 give
  // top 2 below bottom 3, so 0.
  return top >= bottom ? top : 0;
}

// Appends variable data behind the fixed part when it fits; returns its offset, 0 when not.
template <class Record>
DWORD append_variable(Record* caps, const void* data, DWORD size) {
  // Grows even when the data does not fit, so that the caller learns from dwNeededSize how large a
  // record to bring next time.
  caps->dwNeededSize += size;
  if (caps->dwUsedSize + size > caps->dwTotalSize) return 0;
  // Never 0, because both callers first count the fixed part in dwUsedSize; that leaves 0 free to
  // mean "did not fit".
  DWORD offset = caps->dwUsedSize;
  std::memcpy(reinterpret_cast<BYTE*>(caps) + offset, data, size);
  caps->dwUsedSize += size;
  return offset;
}

}  // namespace

}  // namespace platform::phone

using platform::phone::Library;

// Checks the arguments, builds the App without the lock, then takes the lock to number and store
// it. The device count it answers bounds the ids the other calls accept: 0 to count - 1.
LONG lineInitializeEx(LPHLINEAPP app, HINSTANCE, LINECALLBACK, LPCWSTR friendly_app_name, LPDWORD num_devs,
                      LPDWORD api_version, LPLINEINITIALIZEEXPARAMS params) {
  if (!app || !num_devs) return LINEERR_INVALPOINTER;
  // The options record needs at least its sizes and options; the handle is answered when the
  // record has room for it.
  constexpr DWORD kOptionsEnd = offsetof(LINEINITIALIZEEXPARAMS, Handles);
  constexpr DWORD kHandleEnd = kOptionsEnd + sizeof(HANDLE);
  if (params && params->dwTotalSize < kOptionsEnd) return LINEERR_STRUCTURETOOSMALL;
  DWORD options = params ? params->dwOptions : LINEINITIALIZEEXOPTION_USEHIDDENWINDOW;
  if (options < LINEINITIALIZEEXOPTION_USEHIDDENWINDOW || options > LINEINITIALIZEEXOPTION_USECOMPLETIONPORT)
    return LINEERR_INVALPARAM;
  // Comes before the event is created, so an injected failure leaves nothing to release.
  if (auto fault = platform::injected_fault("line.initialize", platform::u16_view(friendly_app_name)))
    return static_cast<LONG>(*fault);

  platform::phone::App a;
  a.devices = platform::phone::line_devices();
  if (options == LINEINITIALIZEEXOPTION_USEEVENT) {
    a.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!a.event) return LINEERR_OPERATIONFAILED;
  }
  if (params) {
    params->dwNeededSize = sizeof(LINEINITIALIZEEXPARAMS);
    params->dwUsedSize = params->dwTotalSize < sizeof(LINEINITIALIZEEXPARAMS) ? params->dwTotalSize
                                                                              : sizeof(LINEINITIALIZEEXPARAMS);
    if (options == LINEINITIALIZEEXOPTION_USEEVENT && params->dwTotalSize >= kHandleEnd) params->Handles.hEvent = a.event;
  }
  auto& lib = Library::get();
  std::lock_guard g(lib.mutex);
  std::uintptr_t id = lib.next_id++;
  *num_devs = static_cast<DWORD>(a.devices.size());
  if (api_version) *api_version = platform::phone::kApiHigh;
  // `a` is moved from here, so its device count has to be read before.
  lib.apps.emplace(id, std::move(a));
  *app = reinterpret_cast<HLINEAPP>(id);
  return 0;
}

// Closes the program's lines along with it; their handles then fail with LINEERR_INVALLINEHANDLE.
LONG lineShutdown(HLINEAPP app) {
  auto& lib = Library::get();
  HANDLE event = nullptr;
  {
    std::lock_guard g(lib.mutex);
    auto it = lib.apps.find(reinterpret_cast<std::uintptr_t>(app));
    if (it == lib.apps.end()) return LINEERR_INVALAPPHANDLE;
    for (auto line : it->second.lines) lib.lines.erase(line);
    // Taken out before erase() destroys the App, and closed after the lock is released.
    event = it->second.event;
    lib.apps.erase(it);
  }
  if (event) CloseHandle(event);
  return 0;
}

LONG lineNegotiateAPIVersion(HLINEAPP app, DWORD device_id, DWORD low, DWORD high, LPDWORD api_version,
                             LPLINEEXTENSIONID extension_id) {
  if (!api_version || !extension_id) return LINEERR_INVALPOINTER;
  auto& lib = Library::get();
  std::lock_guard g(lib.mutex);
  LONG error = 0;
  const auto* device = lib.device(app, device_id, error);
  if (!device) return error;
  DWORD version = platform::phone::highest_common(low, high, platform::phone::kApiLow, platform::phone::kApiHigh);
  if (!version) return LINEERR_INCOMPATIBLEAPIVERSION;
  *api_version = version;
  *extension_id = device->cellular ? platform::phone::kCellularExtension : LINEEXTENSIONID{};
  return 0;
}

LONG lineNegotiateExtVersion(HLINEAPP app, DWORD device_id, DWORD api_version, DWORD ext_low, DWORD ext_high,
                             LPDWORD ext_version) {
  if (!ext_version) return LINEERR_INVALPOINTER;
  auto& lib = Library::get();
  std::lock_guard g(lib.mutex);
  LONG error = 0;
  const auto* device = lib.device(app, device_id, error);
  if (!device) return error;
  if (api_version < platform::phone::kApiLow || api_version > platform::phone::kApiHigh)
    return LINEERR_INCOMPATIBLEAPIVERSION;
  if (!device->cellular) return LINEERR_OPERATIONUNAVAIL;
  DWORD version = platform::phone::highest_common(ext_low, ext_high, EXTENSION_VERSION_LOW, EXTENSION_VERSION_HIGH);
  if (!version) return LINEERR_INCOMPATIBLEEXTVERSION;
  *ext_version = version;
  return 0;
}

// Fills the fixed part, then appends the line name if there is room. A record that holds just the
// fixed part still succeeds: the name's size and offset stay 0 and dwNeededSize tells what is
// needed.
LONG lineGetDevCaps(HLINEAPP app, DWORD device_id, DWORD api_version, DWORD ext_version, LPLINEDEVCAPS caps) {
  if (!caps) return LINEERR_INVALPOINTER;
  auto& lib = Library::get();
  std::lock_guard g(lib.mutex);
  LONG error = 0;
  const auto* device = lib.device(app, device_id, error);
  if (!device) return error;
  if (api_version < platform::phone::kApiLow || api_version > platform::phone::kApiHigh)
    return LINEERR_INCOMPATIBLEAPIVERSION;
  if (caps->dwTotalSize < sizeof(LINEDEVCAPS)) return LINEERR_STRUCTURETOOSMALL;
  // memset clears dwTotalSize too, and append_variable needs it as its limit, so it is saved and
  // put back.
  DWORD total = caps->dwTotalSize;
  std::memset(caps, 0, sizeof(LINEDEVCAPS));
  caps->dwTotalSize = total;
  caps->dwNeededSize = sizeof(LINEDEVCAPS);
  caps->dwUsedSize = sizeof(LINEDEVCAPS);
  caps->dwPermanentLineID = device->permanent_id;
  caps->dwStringFormat = STRINGFORMAT_UNICODE;
  caps->dwNumAddresses = 1;
  caps->dwMaxNumActiveCalls = 1;
  caps->dwMediaModes = device->media_modes;
  std::u16string name = device->name;
  // In bytes, with the terminating zero: "Cellular Line" has 13 characters, so (13 + 1) * 2 = 28.
  DWORD name_size = static_cast<DWORD>((name.size() + 1) * sizeof(char16_t));
  if (DWORD at = platform::phone::append_variable(caps, name.c_str(), name_size)) {
    caps->dwLineNameOffset = at;
    caps->dwLineNameSize = name_size;
  }
  return 0;
}

LONG lineOpen(HLINEAPP app, DWORD device_id, LPHLINE line, DWORD api_version, DWORD ext_version, DWORD_PTR,
              DWORD privileges, DWORD media_modes, LPLINECALLPARAMS) {
  if (!line) return LINEERR_INVALPOINTER;
  auto& lib = Library::get();
  std::lock_guard g(lib.mutex);
  LONG error = 0;
  const auto* device = lib.device(app, device_id, error);
  if (!device) return error;
  if (api_version < platform::phone::kApiLow || api_version > platform::phone::kApiHigh)
    return LINEERR_INCOMPATIBLEAPIVERSION;
  // 0 asks for no extension and suits every line; another version needs a cellular line and a
  // value in the supported range.
  if (ext_version != 0 && (!device->cellular || ext_version < EXTENSION_VERSION_LOW || ext_version > EXTENSION_VERSION_HIGH))
    return LINEERR_INCOMPATIBLEEXTVERSION;
  constexpr DWORD kKnown = LINECALLPRIVILEGE_NONE | LINECALLPRIVILEGE_MONITOR | LINECALLPRIVILEGE_OWNER;
  if (privileges == 0 || (privileges & ~kKnown) ||
      ((privileges & LINECALLPRIVILEGE_NONE) && privileges != LINECALLPRIVILEGE_NONE))
    return LINEERR_INVALPRIVSELECT;
  // Only an owner's media modes are checked: there must be at least one, and the line must support
  // them all. Voice on a line that is not cellular fails here, as its modes are just
  // LINEMEDIAMODE_DATAMODEM.
  if ((privileges & LINECALLPRIVILEGE_OWNER) && (media_modes == 0 || (media_modes & ~device->media_modes)))
    return LINEERR_INVALMEDIAMODE;
  if (auto fault = platform::injected_fault("line.open", device->name)) return static_cast<LONG>(*fault);
  std::uintptr_t id = lib.next_id++;
  lib.lines.emplace(id, platform::phone::OpenLine{reinterpret_cast<std::uintptr_t>(app), device_id});
  // app() cannot return null here: device() found the same handle under this lock.
  lib.app(app)->lines.insert(id);
  *line = reinterpret_cast<HLINE>(id);
  return 0;
}

LONG lineClose(HLINE line) {
  auto& lib = Library::get();
  std::lock_guard g(lib.mutex);
  auto it = lib.lines.find(reinterpret_cast<std::uintptr_t>(line));
  if (it == lib.lines.end()) return LINEERR_INVALLINEHANDLE;
  if (auto a = lib.apps.find(it->second.app); a != lib.apps.end()) a->second.lines.erase(it->first);
  lib.lines.erase(it);
  return 0;
}

// The lock covers only the handle check; the profile is read after it is released, so each call
// answers the state of that moment.
LONG lineGetRegisterStatus(HLINE line, LPDWORD registration_status) {
  if (!registration_status) return LINEERR_INVALPOINTER;
  auto& lib = Library::get();
  {
    std::lock_guard g(lib.mutex);
    auto it = lib.lines.find(reinterpret_cast<std::uintptr_t>(line));
    if (it == lib.lines.end()) return LINEERR_INVALLINEHANDLE;
    const auto& app = lib.apps.at(it->second.app);
    if (!app.devices.at(it->second.device).cellular) return LINEERR_OPERATIONUNAVAIL;
  }
  *registration_status = platform::phone::current_registration();
  return 0;
}

LONG lineGetGeneralInfo(HLINE line, LPLINEGENERALINFO info) {
  if (!info) return LINEERR_INVALPOINTER;
  auto& lib = Library::get();
  {
    std::lock_guard g(lib.mutex);
    auto it = lib.lines.find(reinterpret_cast<std::uintptr_t>(line));
    if (it == lib.lines.end()) return LINEERR_INVALLINEHANDLE;
    const auto& app = lib.apps.at(it->second.app);
    if (!app.devices.at(it->second.device).cellular) return LINEERR_OPERATIONUNAVAIL;
  }
  if (info->dwTotalSize < sizeof(LINEGENERALINFO)) return LINEERR_STRUCTURETOOSMALL;
  auto device = platform::current_device();
  auto identity = [&](const char* key, std::string_view fallback = {}) {
    return device ? device->setting("identity", key, fallback) : std::string(fallback);
  };
  // Read first, because the serial number falls back to it.
  const std::string imei = identity("imei");
  const std::string texts[5] = {identity("manufacturer"), identity("model"), identity("revision"),
                                identity("serial_number", imei), identity("subscriber_number")};
  DWORD total = info->dwTotalSize;
  std::memset(info, 0, sizeof(LINEGENERALINFO));
  info->dwTotalSize = total;
  info->dwNeededSize = sizeof(LINEGENERALINFO);
  info->dwUsedSize = sizeof(LINEGENERALINFO);
  // Same order as `texts`: entry i of both belongs to the same field.
  DWORD* pairs[5][2] = {{&info->dwManufacturerSize, &info->dwManufacturerOffset},
                        {&info->dwModelSize, &info->dwModelOffset},
                        {&info->dwRevisionSize, &info->dwRevisionOffset},
                        {&info->dwSerialNumberSize, &info->dwSerialNumberOffset},
                        {&info->dwSubscriberNumberSize, &info->dwSubscriberNumberOffset}};
  for (int i = 0; i < 5; ++i) {
    // An empty text leaves its size and offset at 0 and adds nothing to dwNeededSize.
    if (texts[i].empty()) continue;
    std::u16string text = platform::utf8_to_utf16(texts[i]);
    DWORD size = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
    // A text that does not fit is skipped, and a shorter one after it may still go in. The call
    // returns 0 either way, so the caller has to compare dwNeededSize with dwTotalSize.
    if (DWORD at = platform::phone::append_variable(info, text.c_str(), size)) {
      *pairs[i][1] = at;
      *pairs[i][0] = size;
    }
  }
  return 0;
}
