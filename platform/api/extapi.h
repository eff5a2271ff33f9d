// The cellular extension of the telephony line interface: the radio's registration state.
// A line opened on the cellular line device answers; the state comes from the device profile,
// [radio] registration = unknown | denied | unregistered | attempting | home | roaming |
// digital | analog (default home).
#pragma once

#include "platform/api/tapi.h"

// Extension versions of the cellular line.
constexpr DWORD EXTENSION_VERSION_LOW = 0x00010000;
constexpr DWORD EXTENSION_VERSION_HIGH = 0x00010001;

// Registration states.
constexpr DWORD LINEREGSTATUS_UNKNOWN = 0x00000001;
constexpr DWORD LINEREGSTATUS_DENIED = 0x00000002;
constexpr DWORD LINEREGSTATUS_UNREGISTERED = 0x00000003;
constexpr DWORD LINEREGSTATUS_ATTEMPTING = 0x00000004;
constexpr DWORD LINEREGSTATUS_HOME = 0x00000005;
constexpr DWORD LINEREGSTATUS_ROAM = 0x00000006;
constexpr DWORD LINEREGSTATUS_DIGITAL = 0x00000007;
constexpr DWORD LINEREGSTATUS_ANALOG = 0x00000008;

// The line's registration state. LINEERR_INVALLINEHANDLE for a line that is not open,
// LINEERR_OPERATIONUNAVAIL for a line without the cellular extension.
LONG lineGetRegisterStatus(HLINE line, LPDWORD registration_status);

// The line's general information: the radio's maker, model, revision, serial number (the
// IMEI) and the SIM's subscriber number, from the device profile's [identity] section
// (manufacturer, model, revision, serial_number (default: imei), subscriber_number). Texts are
// UTF-16 with their terminator (STRINGFORMAT_UNICODE); a text that is empty in the profile has
// size 0. Read by offset, so byte-exact.
struct LINEGENERALINFO {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwManufacturerSize;
  DWORD dwManufacturerOffset;
  DWORD dwModelSize;
  DWORD dwModelOffset;
  DWORD dwRevisionSize;
  DWORD dwRevisionOffset;
  DWORD dwSerialNumberSize;
  DWORD dwSerialNumberOffset;
  DWORD dwSubscriberNumberSize;
  DWORD dwSubscriberNumberOffset;
};
static_assert(sizeof(LINEGENERALINFO) == 52);
using LPLINEGENERALINFO = LINEGENERALINFO*;

// Fills `info` as far as dwTotalSize allows (texts that do not fit have size and offset 0;
// dwNeededSize tells the whole). LINEERR_STRUCTURETOOSMALL below the fixed part,
// LINEERR_INVALLINEHANDLE for a line that is not open, LINEERR_OPERATIONUNAVAIL for a line
// without the cellular extension.
LONG lineGetGeneralInfo(HLINE line, LPLINEGENERALINFO info);
