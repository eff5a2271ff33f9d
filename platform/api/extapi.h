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
