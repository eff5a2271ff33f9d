// Device information: the cellular line's general information through the telephony library
// (opened and shut down again on every call), the platform's OEM text, and the environment's
// copies of them.
#include <new>

#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "nav/services/device.h"
#include "platform/api/extapi.h"
#include "platform/api/sysinfo.h"
#include "platform/api/tapi.h"

namespace {

// Given as both the lowest and the highest version in the negotiation, so a line that does not
// offer exactly this one is passed over.
constexpr DWORD kApiVersion = 0x00020000;
constexpr DWORD kExtVersion = 0x00010000;
constexpr char16_t kCellularLine[] = u"Cellular Line";

// A variable-size telephony record: first into `first` bytes, then into the size it asks for.
template <class Record, class Fill>
Record* read_record(DWORD first, Fill fill) {
  // The caller owns the result and releases it with Helper_Free. The size must be in the record
  // before each call, because the library reads it to know how much it may write.
  auto* record = static_cast<Record*>(Helper_Malloc(first));
  if (!record) return nullptr;
  record->dwTotalSize = first;
  if (fill(record) != 0) {
    Helper_Free(record);
    return nullptr;
  }
  // The call succeeds even when the record is too small, and then only reports the size needed.
  // The larger record is filled from scratch, and there is one retry: a record that grew again in
  // between is returned incomplete, which record_text handles by checking against the used size.
  if (record->dwNeededSize > record->dwTotalSize) {
    const DWORD needed = record->dwNeededSize;
    Helper_Free(record);
    record = static_cast<Record*>(Helper_Malloc(needed));
    if (!record) return nullptr;
    record->dwTotalSize = needed;
    if (fill(record) != 0) {
      Helper_Free(record);
      return nullptr;
    }
  }
  return record;
}

// The text at (size, offset) of a record, or null when it is missing or out of bounds.
const char16_t* record_text(const void* record, DWORD used, DWORD size, DWORD offset, int* units) {
  // Sizes and offsets are in bytes. Offsets below 12 would point into the three size fields at the
  // start. Testing offset > used first keeps used - offset from wrapping: with used 100, offset 90
  // and size 20, only 10 bytes remain and the text is refused.
  if (size < sizeof(char16_t) || offset < 12 || offset > used || size > used - offset) return nullptr;
  const auto* text = reinterpret_cast<const char16_t*>(static_cast<const BYTE*>(record) + offset);
  int n = static_cast<int>(size / sizeof(char16_t));
  while (n > 0 && text[n - 1] == 0) --n;
  *units = n;
  // The text points into the record and need not be terminated, so it is valid only with its unit
  // count and until the record is freed. A text of zeros alone gives a count of 0, not null.
  return text;
}

// The device id of the last line named "Cellular Line", or -1.
long find_cellular_line(HLINEAPP app, DWORD devices) {
  long found = -1;
  for (DWORD id = 0; id < devices; ++id) {
    DWORD version = 0;
    LINEEXTENSIONID extension{};
    // A line that fails here or below is skipped, so one bad device does not hide the others.
    if (lineNegotiateAPIVersion(app, id, kApiVersion, kApiVersion, &version, &extension) != 0) continue;
    auto* caps = read_record<LINEDEVCAPS>(sizeof(LINEDEVCAPS),
                                          [&](LINEDEVCAPS* c) { return lineGetDevCaps(app, id, version, 0, c); });
    if (!caps) continue;
    int units = 0;
    const char16_t* name = record_text(caps, caps->dwUsedSize, caps->dwLineNameSize, caps->dwLineNameOffset, &units);
    // Equal length is required first, so a longer name that merely begins with "Cellular Line"
    // does not match.
    if (name && units == static_cast<int>(Helper_wcslen(kCellularLine)) &&
        Helper_wcsncmp(name, kCellularLine, static_cast<std::size_t>(units)) == 0)
      found = static_cast<long>(id);
    Helper_Free(caps);
  }
  return found;
}

// Converts `units` units into the buffer; false when it does not fit whole.
bool put_text(const char16_t* text, int units, char* buffer, int size) {
  if (units <= 0) return false;
  char converted[512];
  Helper_WideToAnsi(text, units, converted, sizeof converted);
  // Helper_strlcpy returns the full source length, so a result of `size` or more means the text
  // was cut. The buffer then holds the cut part, which is why callers clear it on false.
  return Helper_strlcpy(buffer, converted, static_cast<std::size_t>(size)) < static_cast<std::size_t>(size) &&
         converted[0];
}

// The results are not checked: a getter that fails leaves its field as the empty string. The
// subscriber number is not among the copies.
void device_part_create(EnvContext* env) {
  Device_GetSerialNumber(env->device_serial, sizeof env->device_serial);
  Device_GetEmpty(env->device_reserved, sizeof env->device_reserved);
  Device_GetManufacturer(env->device_maker, sizeof env->device_maker);
  Device_GetModelName(env->device_model, sizeof env->device_model);
}

}  // namespace

int Line_GetInfo(int kind, char* buffer, int size) {
  if (!buffer || size < 1) return 0;
  buffer[0] = 0;
  if (kind < LINEINFO_MANUFACTURER || kind > LINEINFO_SUBSCRIBER) return 0;
  HLINEAPP app = nullptr;
  DWORD devices = 0, version = kApiVersion;
  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof params;
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  // From here on every path must reach lineShutdown, so failures below only leave `result` at 0.
  if (lineInitializeEx(&app, nullptr, nullptr, u"Wayfell", &devices, &version, &params) != 0) return 0;
  int result = 0;
  HLINE line = nullptr;
  const long id = find_cellular_line(app, devices);
  if (id >= 0 && lineOpen(app, static_cast<DWORD>(id), &line, kApiVersion, 0, 0, LINECALLPRIVILEGE_OWNER,
                          LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM, nullptr) == 0) {
    DWORD ext = 0;
    lineNegotiateExtVersion(app, static_cast<DWORD>(id), kApiVersion, kExtVersion, kExtVersion, &ext);
    auto* info = read_record<LINEGENERALINFO>(sizeof(LINEGENERALINFO),
                                              [&](LINEGENERALINFO* i) { return lineGetGeneralInfo(line, i); });
    if (info) {
      // The rows follow the order of the LINEINFO_ values, which start at 1: LINEINFO_SERIAL is 4
      // and takes row 3. A new kind needs its row at the same place.
      const DWORD pairs[5][2] = {{info->dwManufacturerSize, info->dwManufacturerOffset},
                                 {info->dwModelSize, info->dwModelOffset},
                                 {info->dwRevisionSize, info->dwRevisionOffset},
                                 {info->dwSerialNumberSize, info->dwSerialNumberOffset},
                                 {info->dwSubscriberNumberSize, info->dwSubscriberNumberOffset}};
      int units = 0;
      const char16_t* text = record_text(info, info->dwUsedSize, pairs[kind - 1][0], pairs[kind - 1][1], &units);
      if (text && put_text(text, units, buffer, size))
        result = 1;
      else
        buffer[0] = 0;
      // Freed only after the copy, since `text` points into this record.
      Helper_Free(info);
    }
    lineClose(line);
  }
  lineShutdown(app);
  return result;
}

int Device_GetManufacturer(char* buffer, int size) { return Line_GetInfo(LINEINFO_MANUFACTURER, buffer, size); }
int Device_GetSerialNumber(char* buffer, int size) { return Line_GetInfo(LINEINFO_SERIAL, buffer, size); }
int Device_GetSubscriber(char* buffer, int size) { return Line_GetInfo(LINEINFO_SUBSCRIBER, buffer, size); }

int Device_GetModelName(char* buffer, int size) {
  if (!buffer || size < 1) return 0;
  buffer[0] = 0;
  char16_t oem[32 + 1] = {};
  DWORD item = SPI_GETOEMINFO;
  DWORD returned = 0;
  // The call is offered 64 of the array's 66 bytes, so the last unit stays zero. `returned` counts
  // bytes: 12 bytes are 6 units, less any zeros at the end.
  if (KernelIoControl(IOCTL_HAL_GET_DEVICE_INFO, &item, sizeof item, oem, 64, &returned) && returned >= 2) {
    int units = static_cast<int>(returned / 2);
    while (units > 0 && oem[units - 1] == 0) --units;
    if (put_text(oem, units, buffer, size)) return 1;
    buffer[0] = 0;
  }
  // Reached when the platform gives no OEM text, or one that is empty or does not fit the buffer
  // whole.
  return Line_GetInfo(LINEINFO_MODEL, buffer, size);
}

int Device_GetEmpty(char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}

std::uint32_t Device_PlatformId() { return 0x50000000; }
std::uint32_t Device_AppletId() { return 0x20000B3F; }

void Device_RegisterParts() {
  // Static, so the pointer handed over stays valid after this function returns.
  static const EnvPartOps kDevice = {device_part_create, nullptr};
  Env_RegisterPart(ENV_PART_DEVICE, &kDevice);
}
