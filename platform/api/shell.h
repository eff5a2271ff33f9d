// The phone's shell library: special folders.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/types.h"

// Special folder ids.
constexpr int CSIDL_PROGRAMS = 0x0002;       // \Windows\Start Menu\Programs
constexpr int CSIDL_PERSONAL = 0x0005;       // \My Documents
constexpr int CSIDL_STARTUP = 0x0007;        // \Windows\StartUp
constexpr int CSIDL_STARTMENU = 0x000B;      // \Windows\Start Menu
constexpr int CSIDL_FONTS = 0x0014;          // \Windows\Fonts
constexpr int CSIDL_APPDATA = 0x001A;        // \Application Data
constexpr int CSIDL_WINDOWS = 0x0024;        // \Windows
constexpr int CSIDL_PROGRAM_FILES = 0x0026;  // \Program Files

// Copies the folder's phone path (no trailing "\") into `path`, which holds MAX_PATH units.
// A missing folder is made when `create` is TRUE; otherwise the call fails with
// ERROR_PATH_NOT_FOUND.
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);
inline BOOL SHGetSpecialFolderPath(HWND o, LPWSTR p, int c, BOOL cr) { return SHGetSpecialFolderPathW(o, p, c, cr); }

// A BMP, GIF, JPEG or PNG file of the device as a bitmap of the screen's format, within the
// device's picture limits; null (with the reason as the last error) when it cannot be read or
// decoded. The caller deletes it with DeleteObject.
HBITMAP SHLoadDIBitmap(LPCWSTR file);
