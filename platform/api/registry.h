// The registry: HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, one store shared by
// every process of the device. Every call returns ERROR_SUCCESS or the platform's error code (and
// also leaves that code as the thread's last error, which some programs log after a failure).
//
// Sizes of value data are in bytes; a REG_SZ value's size counts its terminator. Name lengths of
// the enumeration calls are in characters: in, the buffer's size with room for the terminator;
// out, the name's length without it. Key and value names compare without regard to case.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/types.h"

using REGSAM = DWORD;

// The predefined roots, sign-extended as on every platform with 64-bit handles.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000000)));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000001)));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000002)));

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// Access rights. A mask of 0 grants every right; any other mask is checked by the calls.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Options of RegCreateKeyEx (every key is kept).
constexpr DWORD REG_OPTION_RESERVED = 0;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;

// Dispositions of RegCreateKeyEx.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key. A null or empty subkey opens `key` itself again.
// ERROR_FILE_NOT_FOUND when the key does not exist.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD options, REGSAM access, PHKEY result);
inline LONG RegOpenKeyEx(HKEY k, LPCWSTR s, DWORD o, REGSAM a, PHKEY r) { return RegOpenKeyExW(k, s, o, a, r); }

// Opens a key, creating it and any missing keys on its path. `disposition` (may be null) tells
// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. `key_class` is kept with a new key.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD reserved, LPWSTR key_class, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
inline LONG RegCreateKeyEx(HKEY k, LPCWSTR s, DWORD r, LPWSTR c, DWORD o, REGSAM a, LPSECURITY_ATTRIBUTES sa, PHKEY out,
                           LPDWORD d) {
  return RegCreateKeyExW(k, s, r, c, o, a, sa, out, d);
}

// Closing a predefined root succeeds and changes nothing.
LONG RegCloseKey(HKEY key);

// Reads a value (a null or empty name reads the key's default value). With `data` null only the
// type and the size are reported. A buffer smaller than the value gives ERROR_MORE_DATA with the
// needed size in *size, and the buffer is left as it was. A string value stored without its
// terminator is handed out as stored and, when the buffer has room behind it, terminated there.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
inline LONG RegQueryValueEx(HKEY k, LPCWSTR n, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD s) {
  return RegQueryValueExW(k, n, r, t, d, s);
}

// Stores `size` bytes of `data` exactly as given, with `type`.
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
inline LONG RegSetValueEx(HKEY k, LPCWSTR n, DWORD r, DWORD t, const BYTE* d, DWORD s) {
  return RegSetValueExW(k, n, r, t, d, s);
}

// Subkeys in the order of their names, compared without regard to case; ERROR_NO_MORE_ITEMS
// after the last. The write time is not kept and reads as zero.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_length, LPDWORD reserved, LPWSTR key_class,
                   LPDWORD class_length, LPFILETIME last_write);
inline LONG RegEnumKeyEx(HKEY k, DWORD i, LPWSTR n, LPDWORD nl, LPDWORD r, LPWSTR c, LPDWORD cl, LPFILETIME t) {
  return RegEnumKeyExW(k, i, n, nl, r, c, cl, t);
}

// Values in the order they were first set; ERROR_NO_MORE_ITEMS after the last. The data is
// handed out as by RegQueryValueEx.
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_length, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD size);
inline LONG RegEnumValue(HKEY k, DWORD i, LPWSTR n, LPDWORD nl, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD s) {
  return RegEnumValueW(k, i, n, nl, r, t, d, s);
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name);
inline LONG RegDeleteValue(HKEY k, LPCWSTR n) { return RegDeleteValueW(k, n); }

// Deletes a subkey with everything below it. The subkey must be named: the key the caller holds
// is never deleted through an empty name.
LONG RegDeleteKeyW(HKEY key, LPCWSTR subkey);
inline LONG RegDeleteKey(HKEY k, LPCWSTR s) { return RegDeleteKeyW(k, s); }

// Every change is committed when its call returns; flushing also folds the store's log into it.
LONG RegFlushKey(HKEY key);
