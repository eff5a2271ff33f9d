// Small questions about the device that the feed reader and its install hooks ask in many
// places: what kind of device it is and how to name it to servers, the radio's registration
// state, the owner's name, the user's language, special folders, folder creation and the
// installer's folder macros.
#pragma once

#include <string>

#include "platform/api/sysinfo.h"
#include "platform/api/types.h"

// Device types.
constexpr DWORD kDeviceTypeUnknown = 0;
constexpr DWORD kDeviceTypePocketPC = 1;
constexpr DWORD kDeviceTypeSmartphone = 2;
constexpr DWORD kDeviceTypePalmPC = 3;
constexpr DWORD kDeviceTypeOther = 4;

// One per process, filled as its fields are first asked for (each field once, under a lock).
struct PELMO_DEVICE_INFO {
  DWORD deviceType;      // kDeviceType*, 0 until known
  WCHAR oemInfo[128];    // the platform's OEM text
  WCHAR ownerName[24];   // the owner's name
  OSVERSIONINFOW osVersion;  // read when the record is first asked for
};

PELMO_DEVICE_INFO* GetDeviceInfo();

// From the platform type text: "smartphone" 2, "pocketpc" 1, "palm pc2" 3 (any case), anything
// else 4; kept in the record. 0, and nothing kept, when the platform cannot answer.
DWORD GetDeviceType(PELMO_DEVICE_INFO* info);
// The short name for server queries: "PPC", "SP", "PALM", "wince"; the empty text when the
// type cannot be read.
LPCWSTR GetPlatformName(PELMO_DEVICE_INFO* info);
// The OEM text, read on first use; " " when it cannot be read.
LPCWSTR GetOemInfo(PELMO_DEVICE_INFO* info);
// The owner's name from HKEY_CURRENT_USER\ControlPanel\Owner, read once (also when empty);
// `force` reads it again.
LPCWSTR GetOwnerName(PELMO_DEVICE_INFO* info, BOOL force);

// Whether the desktop pass-through is up: "ppp_peer" resolves to an address that begins with
// 192.168 (operating-system major version below 5) or 169.254 (5 and later).
BOOL IsActiveSyncConnected();
// Whether the device has a network: its own host name (or, when it has none and `use_peer` is
// set, "ppp_peer") resolves to an address whose first byte is neither 0 nor 127.
BOOL IsNetworkPresent(BOOL use_peer);

// The cellular line's registration state (6: roaming); 0 when no cellular line opens; the
// telephony library's error code when it cannot be started.
LONG GetRoamingState(PELMO_DEVICE_INFO* info);
constexpr LONG kRegistrationRoaming = 6;

// The user-interface language for language choices: Traditional Chinese 0x404 (Taiwan, Hong
// Kong, Macau), Simplified Chinese 0x804 (PRC, Singapore), any English 9, any other id as it is.
LANGID GetUserUiLanguage();

// The documents folder with a trailing "\", the empty text when the platform has none.
std::u16string GetSpecialFolder();

// Creates each folder of `path` that ends at a "\" (the text after the last "\" is a file
// name), leaving alone the folders up to the `skip`-th "\" after the first character (a storage
// card's root). An existing folder is no error. 1 on success; 0 for an empty path or at the
// first folder that cannot be made.
int CreatePath(LPCWSTR path, int skip);

// Expands an installer folder macro at the start of `path` ("%CE1%\Fenmoor" -> "\Program
// Files\Fenmoor"). Returns `prefix` for an empty path, `path` itself when it begins with "\",
// `out` holding the special folder and the rest for a macro, or `out` holding prefix + path
// otherwise (also for the macros that are left unexpanded: %CE10%, %CE12% to %CE14%, %CE16%,
// %CE18%). Null for a macro that cannot be expanded, or when the result would not fit `out`
// (MAX_PATH units).
LPCWSTR ExpandPathMacros(LPWSTR out, LPCWSTR path, LPCWSTR prefix);

// The first user notification of the device whose application is `application` (exact
// comparison) and, when `arguments` is given, whose arguments equal it; logged. 0 when none.
HANDLE FindNotification(LPCWSTR application, LPCWSTR arguments);
// Clears every user notification of the application (with those arguments only, when given);
// the number cleared, -1 when the notifications cannot be listed.
LONG ClearNotifications(LPCWSTR application, LPCWSTR arguments);
