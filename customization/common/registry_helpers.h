// Small registry and folder helpers that the customization programs share: a string value
// written to or read from a key under HKEY_LOCAL_MACHINE, and the running program's folder.
#pragma once

#include "platform/api/types.h"

// The key that the menu program, the service-function library and the today item share.
inline constexpr char16_t kCustomizationKey[] = u"Software\\apps\\Calvora Customization";

// Opens or creates `key_path` under HKEY_LOCAL_MACHINE and writes `text` as a value of `type`
// (its characters and terminator). A null text writes the empty text. TRUE when written.
BOOL RegWriteString(LPCWSTR key_path, DWORD type, LPCWSTR value_name, LPCWSTR text);

// Reads a value of an existing key into `buffer` (`size` characters). The key is opened as for
// writing, so a missing key is created empty, and then the read fails. FALSE also for a missing
// value or one larger than the buffer. On success the text is always terminated: a value that
// fills the buffer completely loses its last character.
BOOL RegReadString(LPCWSTR key_path, LPCWSTR value_name, LPWSTR buffer, DWORD size);

// The running program's folder with its trailing backslash ("\Program Files\X\"), terminated.
// FALSE for no buffer or no room, or when the program's path cannot be read whole.
BOOL GetModuleDirectory(LPWSTR buffer, DWORD length);
