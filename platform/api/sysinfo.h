// System queries: memory status, operating-system version, processor, platform type and OEM
// text, the system power state, and whether an API set is up. The answers come from the device
// profile ([system] section of device.ini).
#pragma once

#include "platform/api/errors.h"
#include "platform/api/types.h"

// --- memory ---------------------------------------------------------------------------------

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;  // percent of physical memory in use
  DWORD dwTotalPhys;
  DWORD dwAvailPhys;
  DWORD dwTotalPageFile;  // the phone has no page file: 0
  DWORD dwAvailPageFile;
  DWORD dwTotalVirtual;  // the process's address space
  DWORD dwAvailVirtual;
};
static_assert(sizeof(MEMORYSTATUS) == 32);
using LPMEMORYSTATUS = MEMORYSTATUS*;

void GlobalMemoryStatus(LPMEMORYSTATUS status);

// --- version --------------------------------------------------------------------------------

constexpr DWORD VER_PLATFORM_WIN32_CE = 3;

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;  // the caller presets it to sizeof(OSVERSIONINFOW)
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOW) == 276);
using OSVERSIONINFO = OSVERSIONINFOW;
using LPOSVERSIONINFOW = OSVERSIONINFOW*;
using LPOSVERSIONINFO = OSVERSIONINFOW*;

// FALSE with ERROR_INSUFFICIENT_BUFFER when the size field is not preset.
BOOL GetVersionExW(LPOSVERSIONINFOW info);
inline BOOL GetVersionEx(LPOSVERSIONINFOW info) { return GetVersionExW(info); }

// --- processor ------------------------------------------------------------------------------

constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr DWORD PROCESSOR_STRONGARM = 2577;

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

void GetSystemInfo(LPSYSTEM_INFO info);

// --- platform type and OEM text -------------------------------------------------------------

constexpr UINT SPI_GETPLATFORMTYPE = 257;
constexpr UINT SPI_GETOEMINFO = 258;

// SPI_GETPLATFORMTYPE and SPI_GETOEMINFO: `param` is the size of the UTF-16 buffer `data` in
// bytes; the text is copied with its terminator (FALSE with ERROR_INSUFFICIENT_BUFFER when it does
// not fit). Other actions: FALSE with ERROR_INVALID_PARAMETER.
BOOL SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT win_ini);
inline BOOL SystemParametersInfo(UINT a, UINT p, PVOID d, UINT w) { return SystemParametersInfoW(a, p, d, w); }

// The kernel's device-information request: the input is one DWORD, SPI_GETPLATFORMTYPE or
// SPI_GETOEMINFO; the output is the UTF-16 text with its terminator, `returned` its size in
// bytes. Other requests: FALSE with ERROR_NOT_SUPPORTED.
constexpr DWORD IOCTL_HAL_GET_DEVICE_INFO = 0x01010004;
BOOL KernelIoControl(DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size, LPDWORD returned);

// --- power ----------------------------------------------------------------------------------

constexpr DWORD POWER_STATE_ON = 0x00010000;
constexpr DWORD POWER_STATE_OFF = 0x00020000;
constexpr DWORD POWER_STATE_CRITICAL = 0x00040000;
constexpr DWORD POWER_STATE_BOOT = 0x00080000;
constexpr DWORD POWER_STATE_IDLE = 0x00100000;
constexpr DWORD POWER_STATE_SUSPEND = 0x00200000;
constexpr DWORD POWER_STATE_UNATTENDED = 0x00400000;
constexpr DWORD POWER_STATE_RESET = 0x00800000;
constexpr DWORD POWER_STATE_USERIDLE = 0x01000000;
constexpr DWORD POWER_STATE_BACKLIGHTON = 0x02000000;
constexpr DWORD POWER_STATE_PASSWORD = 0x10000000;
constexpr DWORD POWER_FORCE = 0x00001000;

// The current system power state: its name ("on", "useridle" ...) into `name` (`length` units,
// may be null with 0) and its POWER_STATE_* flag. Returns an error code, ERROR_SUCCESS on success.
DWORD GetSystemPowerState(LPWSTR name, DWORD length, LPDWORD flags);
// Sets the state named by `name` or, when that is null, by the one POWER_STATE_* bit of `flags`.
// The device keeps it, so every program reads it afterwards; the journal records the change.
DWORD SetSystemPowerState(LPCWSTR name, DWORD flags, DWORD options);

// --- API sets -------------------------------------------------------------------------------

constexpr DWORD SH_SHELL = 21;

// Every API set of this platform is up as soon as a program runs.
BOOL IsAPIReady(DWORD api_set);
