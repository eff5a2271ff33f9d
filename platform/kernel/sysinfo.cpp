/*
 * Answers a program's questions about memory, system version, processor and device from the
 * "system" section of the current device's profile or from constants. profile_int and profile_text
 * do the reading and return the caller's fallback when there is no current device.
 * SystemParametersInfoW and KernelIoControl are two ways to the same texts, which device_text
 * supplies.
 */
#include "platform/api/sysinfo.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/base/text.h"
#include "platform/device/device.h"

namespace platform {

namespace {

// The phone's answers when a profile leaves a key out.
constexpr long kTotalPhys = 64L << 20;
constexpr long kAvailPhys = 32L << 20;
constexpr long kTotalVirtual = 32L << 20;  // one process slot
constexpr long kAvailVirtual = 24L << 20;

// A setting of -1 becomes 0 instead of wrapping to 0xFFFFFFFF. Where long has 64 bits, 5000000000
// stops at 0xFFFFFFFF instead of losing its upper bits.
DWORD to_dword(long value) { return static_cast<DWORD>(std::clamp<long>(value, 0, 0xFFFFFFFFL)); }

std::shared_ptr<Device> device_or_null() { return current_device(); }

std::string profile_text(std::string_view key, std::string_view fallback) {
  auto device = device_or_null();
  return device ? device->setting("system", key, fallback) : std::string(fallback);
}

long profile_int(std::string_view key, long fallback) {
  auto device = device_or_null();
  return device ? device->setting_int("system", key, fallback) : fallback;
}

// The texts of the device-information items, or none for an item the device does not answer.
bool device_text(UINT item, std::u16string& text) {
  switch (item) {
    case SPI_GETPLATFORMTYPE:
      text = utf8_to_utf16(profile_text("platform", "PocketPC"));
      return true;
    case SPI_GETOEMINFO:
      text = utf8_to_utf16(profile_text("oem_info", ""));
      return true;
    default:
      return false;
  }
}

}  // namespace

}  // namespace platform

using namespace platform;

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (!status) return;
  // The caller's dwLength is not checked; the whole structure is overwritten at the end.
  MEMORYSTATUS s{};
  s.dwLength = sizeof(MEMORYSTATUS);
  s.dwTotalPhys = to_dword(profile_int("memory_total", kTotalPhys));
  // Capped at the total, since a larger value would make the load below go under zero and wrap.
  s.dwAvailPhys = std::min(to_dword(profile_int("memory_available", kAvailPhys)), s.dwTotalPhys);
  // The fallbacks, 32 MB free of 64 MB, give 100 - 50 = 50. The product is taken in 64 bits
  // because bytes times 100 outgrow a DWORD from about 43 million bytes. A total of 0 skips the
  // division.
  s.dwMemoryLoad = s.dwTotalPhys ? static_cast<DWORD>(100 - (static_cast<ULONGLONG>(s.dwAvailPhys) * 100) / s.dwTotalPhys) : 0;
  s.dwTotalVirtual = to_dword(profile_int("virtual_total", kTotalVirtual));
  s.dwAvailVirtual = std::min(to_dword(profile_int("virtual_available", kAvailVirtual)), s.dwTotalVirtual);
  *status = s;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The size must match exactly, so a longer, extended structure is refused too. Nothing is
  // written in that case.
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = to_dword(profile_int("os_major", 5));
  info->dwMinorVersion = to_dword(profile_int("os_minor", 1));
  info->dwBuildNumber = to_dword(profile_int("os_build", 1700));
  info->dwPlatformId = VER_PLATFORM_WIN32_CE;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  auto csd = utf8_to_utf16(profile_text("os_csd", ""));
  // szCSDVersion holds 128 units and was zeroed above; copying at most 127 leaves the terminator
  // in place.
  csd.resize(std::min<std::size_t>(csd.size(), 127));
  std::copy(csd.begin(), csd.end(), info->szCSDVersion);
  return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO info) {
  if (!info) return;
  SYSTEM_INFO s{};
  s.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM;
  s.dwPageSize = 4096;
  // Both addresses are fixed answers and do not describe this host process's memory.
  s.lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x00010000);
  s.lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFF);
  long processors = std::clamp<long>(profile_int("processors", 1), 1, 32);
  s.dwNumberOfProcessors = static_cast<DWORD>(processors);
  // One bit per processor: 2 processors give (1 << 2) - 1 = 3. The lower clamp keeps the mask from
  // being 0; at 32 the shift relies on DWORD_PTR having more than 32 bits.
  s.dwActiveProcessorMask = (DWORD_PTR{1} << processors) - 1;
  s.dwProcessorType = PROCESSOR_STRONGARM;
  s.dwAllocationGranularity = 65536;
  s.wProcessorLevel = 4;
  *info = s;
}

BOOL SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT win_ini) {
  std::u16string text;
  if (!device_text(action, text)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // param is the buffer size in bytes and must cover the terminator: "PocketPC" needs (8 + 1) * 2
  // = 18.
  if ((text.size() + 1) * sizeof(char16_t) > param) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(data, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return TRUE;
}

BOOL KernelIoControl(DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size, LPDWORD returned) {
  if (code != IOCTL_HAL_GET_DEVICE_INFO) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  DWORD item = 0;
  if (!in || in_size < sizeof item) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Copied as bytes because the caller's buffer need not be aligned for a DWORD; input beyond the
  // first four bytes is ignored.
  std::memcpy(&item, in, sizeof item);
  std::u16string text;
  if (!device_text(item, text)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
  // Set before the buffer check, so a call without a buffer still learns the size, although it
  // returns FALSE with ERROR_INSUFFICIENT_BUFFER.
  if (returned) *returned = needed;
  if (!out || out_size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(out, text.c_str(), needed);
  return TRUE;
}

// Ids 0 to 31 are reported ready without looking at anything else.
BOOL IsAPIReady(DWORD api_set) { return api_set < 32 ? TRUE : FALSE; }
