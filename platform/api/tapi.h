// The telephony line interface: start the line library, negotiate versions, read a line
// device's capabilities, open and close a line, shut the library down.
//
// The device's line devices come from the device profile: [radio] lines is a comma-separated
// list of line names (default "Cellular Line"). The cellular line carries the cellular
// extension (api/extapi.h), as does any line whose name begins with "Cellular Line"; the others
// have none. Results are 0 or a negative LINEERR_ code.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/types.h"

PLATFORM_DECLARE_HANDLE(HLINEAPP);
PLATFORM_DECLARE_HANDLE(HLINE);
using LPHLINEAPP = HLINEAPP*;
using LPHLINE = HLINE*;

// Errors.
constexpr LONG LINEERR_ALLOCATED = static_cast<LONG>(0x80000001);
constexpr LONG LINEERR_BADDEVICEID = static_cast<LONG>(0x80000002);
constexpr LONG LINEERR_INCOMPATIBLEAPIVERSION = static_cast<LONG>(0x8000000C);
constexpr LONG LINEERR_INCOMPATIBLEEXTVERSION = static_cast<LONG>(0x8000000D);
constexpr LONG LINEERR_INVALAPPHANDLE = static_cast<LONG>(0x80000015);
constexpr LONG LINEERR_INVALAPPNAME = static_cast<LONG>(0x80000016);
constexpr LONG LINEERR_INVALLINEHANDLE = static_cast<LONG>(0x8000002B);
constexpr LONG LINEERR_INVALMEDIAMODE = static_cast<LONG>(0x8000002F);
constexpr LONG LINEERR_INVALPARAM = static_cast<LONG>(0x80000032);
constexpr LONG LINEERR_INVALPOINTER = static_cast<LONG>(0x80000035);
constexpr LONG LINEERR_INVALPRIVSELECT = static_cast<LONG>(0x80000036);
constexpr LONG LINEERR_NODEVICE = static_cast<LONG>(0x80000042);
constexpr LONG LINEERR_OPERATIONFAILED = static_cast<LONG>(0x80000048);
constexpr LONG LINEERR_OPERATIONUNAVAIL = static_cast<LONG>(0x80000049);
constexpr LONG LINEERR_STRUCTURETOOSMALL = static_cast<LONG>(0x8000004D);

// How the library tells the program about line events (dwOptions).
constexpr DWORD LINEINITIALIZEEXOPTION_USEHIDDENWINDOW = 0x00000001;
constexpr DWORD LINEINITIALIZEEXOPTION_USEEVENT = 0x00000002;
constexpr DWORD LINEINITIALIZEEXOPTION_USECOMPLETIONPORT = 0x00000003;

// Privileges of lineOpen.
constexpr DWORD LINECALLPRIVILEGE_NONE = 0x00000001;
constexpr DWORD LINECALLPRIVILEGE_MONITOR = 0x00000002;
constexpr DWORD LINECALLPRIVILEGE_OWNER = 0x00000004;

// Media modes.
constexpr DWORD LINEMEDIAMODE_UNKNOWN = 0x00000002;
constexpr DWORD LINEMEDIAMODE_INTERACTIVEVOICE = 0x00000004;
constexpr DWORD LINEMEDIAMODE_AUTOMATEDVOICE = 0x00000008;
constexpr DWORD LINEMEDIAMODE_DATAMODEM = 0x00000010;

// Text formats of variable fields.
constexpr DWORD STRINGFORMAT_ASCII = 0x00000001;
constexpr DWORD STRINGFORMAT_DBCS = 0x00000002;
constexpr DWORD STRINGFORMAT_UNICODE = 0x00000003;
constexpr DWORD STRINGFORMAT_BINARY = 0x00000004;

// What the library supports: API versions 0x00010003 to 0x00020002.
constexpr DWORD TAPI_CURRENT_VERSION = 0x00020002;

// Variable-size records: the caller sets dwTotalSize to its buffer's size; the library sets
// dwNeededSize to the size the whole answer needs and dwUsedSize to what it wrote. Texts and
// other variable data follow the fixed part, each named by a size in bytes and an offset from
// the record's start (both 0 when it did not fit).

struct LINEINITIALIZEEXPARAMS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwOptions;
  union {
    HANDLE hEvent;           // USEEVENT: signalled while line messages wait (none are sent here)
    HANDLE hCompletionPort;
  } Handles;
  DWORD dwCompletionKey;
};
using LPLINEINITIALIZEEXPARAMS = LINEINITIALIZEEXPARAMS*;

struct LINEEXTENSIONID {
  DWORD dwExtensionID0;
  DWORD dwExtensionID1;
  DWORD dwExtensionID2;
  DWORD dwExtensionID3;
};
static_assert(sizeof(LINEEXTENSIONID) == 16);
using LPLINEEXTENSIONID = LINEEXTENSIONID*;

struct LINEDIALPARAMS {
  DWORD dwDialPause;
  DWORD dwDialSpeed;
  DWORD dwDigitDuration;
  DWORD dwWaitForDialtone;
};
static_assert(sizeof(LINEDIALPARAMS) == 16);

// A line device's capabilities; read by offset, so byte-exact.
struct LINEDEVCAPS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwProviderInfoSize;
  DWORD dwProviderInfoOffset;
  DWORD dwSwitchInfoSize;
  DWORD dwSwitchInfoOffset;
  DWORD dwPermanentLineID;
  DWORD dwLineNameSize;
  DWORD dwLineNameOffset;
  DWORD dwStringFormat;
  DWORD dwAddressModes;
  DWORD dwNumAddresses;
  DWORD dwBearerModes;
  DWORD dwMaxRate;
  DWORD dwMediaModes;
  DWORD dwGenerateToneModes;
  DWORD dwGenerateToneMaxNumFreq;
  DWORD dwGenerateDigitModes;
  DWORD dwMonitorToneMaxNumFreq;
  DWORD dwMonitorToneMaxNumEntries;
  DWORD dwMonitorDigitModes;
  DWORD dwGatherDigitsMinTimeout;
  DWORD dwGatherDigitsMaxTimeout;
  DWORD dwMedCtlDigitMaxListSize;
  DWORD dwMedCtlMediaMaxListSize;
  DWORD dwMedCtlToneMaxListSize;
  DWORD dwMedCtlCallStateMaxListSize;
  DWORD dwDevCapFlags;
  DWORD dwMaxNumActiveCalls;
  DWORD dwAnswerMode;
  DWORD dwRingModes;
  DWORD dwLineStates;
  DWORD dwUUIAcceptSize;
  DWORD dwUUIAnswerSize;
  DWORD dwUUIMakeCallSize;
  DWORD dwUUIDropSize;
  DWORD dwUUISendUserUserInfoSize;
  DWORD dwUUICallInfoSize;
  LINEDIALPARAMS MinDialParams;
  LINEDIALPARAMS MaxDialParams;
  LINEDIALPARAMS DefaultDialParams;
  DWORD dwNumTerminals;
  DWORD dwTerminalCapsSize;
  DWORD dwTerminalCapsOffset;
  DWORD dwTerminalTextEntrySize;
  DWORD dwTerminalTextSize;
  DWORD dwTerminalTextOffset;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
  DWORD dwLineFeatures;
  DWORD dwSettableDevStatus;
  DWORD dwDeviceClassesSize;
  DWORD dwDeviceClassesOffset;
  BYTE PermanentLineGuid[16];
  DWORD dwAddressTypes;
  BYTE ProtocolGuid[16];
  DWORD dwAvailableTracking;
};
static_assert(sizeof(LINEDEVCAPS) == 292);
using LPLINEDEVCAPS = LINEDEVCAPS*;

struct LINECALLPARAMS;  // not used by lineOpen here; pass null
using LPLINECALLPARAMS = LINECALLPARAMS*;

using LINECALLBACK = void (*)(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2,
                              DWORD_PTR param3);

// Starts the library for the program. `num_devs` receives the number of line devices;
// `api_version` (in: the highest the program knows, may be null) is answered with the highest
// the library supports. With USEEVENT, params->Handles.hEvent receives an event that the
// program may wait on; it belongs to the library and is closed by lineShutdown.
LONG lineInitializeEx(LPHLINEAPP app, HINSTANCE instance, LINECALLBACK callback, LPCWSTR friendly_app_name,
                      LPDWORD num_devs, LPDWORD api_version, LPLINEINITIALIZEEXPARAMS params);
// Closes every line the program still has open and ends its use of the library.
LONG lineShutdown(HLINEAPP app);

// The highest API version in [low, high] that the device supports, with the device's
// extension id (zeros for a line without extension).
LONG lineNegotiateAPIVersion(HLINEAPP app, DWORD device_id, DWORD low, DWORD high, LPDWORD api_version,
                             LPLINEEXTENSIONID extension_id);
// The highest extension version in [low, high] that the device's extension supports;
// LINEERR_OPERATIONUNAVAIL for a line without extension.
LONG lineNegotiateExtVersion(HLINEAPP app, DWORD device_id, DWORD api_version, DWORD ext_low, DWORD ext_high,
                             LPDWORD ext_version);

// Fills `caps` (the line name as UTF-16 with its terminator, STRINGFORMAT_UNICODE).
// LINEERR_STRUCTURETOOSMALL when dwTotalSize is below the fixed part.
LONG lineGetDevCaps(HLINEAPP app, DWORD device_id, DWORD api_version, DWORD ext_version, LPLINEDEVCAPS caps);

// Opens a line. `privileges`: NONE, or MONITOR and/or OWNER; OWNER needs media modes the line
// supports. Several programs, and several opens of one program, may hold a line at once.
LONG lineOpen(HLINEAPP app, DWORD device_id, LPHLINE line, DWORD api_version, DWORD ext_version,
              DWORD_PTR callback_instance, DWORD privileges, DWORD media_modes, LPLINECALLPARAMS params);
LONG lineClose(HLINE line);
