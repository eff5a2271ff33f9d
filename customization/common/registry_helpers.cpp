#include "customization/common/registry_helpers.h"

#include <algorithm>
#include <string_view>

#include "platform/api/library.h"
#include "platform/api/registry.h"

namespace {

constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;

// Opens or creates the key; the disposition says which.
HKEY open_key(LPCWSTR key_path, DWORD* disposition) {
  HKEY key = nullptr;
  WCHAR no_class[] = u"";
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, no_class, 0, kReadWrite, nullptr, &key, disposition) !=
      ERROR_SUCCESS)
    return nullptr;
  return key;
}

}  // namespace

BOOL RegWriteString(LPCWSTR key_path, DWORD type, LPCWSTR value_name, LPCWSTR text) {
  DWORD disposition = 0;
  HKEY key = open_key(key_path, &disposition);
  if (!key) return FALSE;
  // A null text is written as the empty one: its terminator is all there is to store.
  std::u16string_view value = text ? std::u16string_view(text) : std::u16string_view();
  const WCHAR* data = text ? text : u"";
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR));
  const LONG written = RegSetValueExW(key, value_name, 0, type, reinterpret_cast<const BYTE*>(data), bytes);
  RegCloseKey(key);
  return written == ERROR_SUCCESS;
}

BOOL RegReadString(LPCWSTR key_path, LPCWSTR value_name, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) return FALSE;
  DWORD disposition = 0;
  HKEY key = open_key(key_path, &disposition);
  if (!key) return FALSE;
  BOOL ok = FALSE;
  if (disposition == REG_OPENED_EXISTING_KEY) {
    // The byte size of a buffer of `size` characters; a size beyond what a DWORD can count in
    // bytes is only ever partly used.
    DWORD bytes = size > 0x7FFFFFFFu ? 0xFFFFFFFEu : size * static_cast<DWORD>(sizeof(WCHAR));
    if (RegQueryValueExW(key, value_name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes) ==
        ERROR_SUCCESS) {
      // Terminated behind what was read, or on the last character when the value filled it.
      const DWORD chars = bytes / static_cast<DWORD>(sizeof(WCHAR));
      buffer[std::min(chars, size - 1)] = u'\0';
      ok = TRUE;
    }
  }
  RegCloseKey(key);
  return ok;
}

BOOL GetModuleDirectory(LPWSTR buffer, DWORD length) {
  if (!buffer || length == 0) return FALSE;
  constexpr DWORD kPathCapacity = 256;
  WCHAR path[kPathCapacity] = {};
  const DWORD got = GetModuleFileNameW(nullptr, path, kPathCapacity);
  // A path cut to the buffer would give the wrong folder.
  if (got == 0 || got >= kPathCapacity) return FALSE;
  const std::u16string_view full(path, got);
  const auto slash = full.rfind(u'\\');
  if (slash == std::u16string_view::npos) return FALSE;
  const std::u16string_view folder = full.substr(0, slash + 1);
  if (folder.size() + 1 > length) return FALSE;
  std::copy(folder.begin(), folder.end(), buffer);
  buffer[folder.size()] = u'\0';
  return TRUE;
}
