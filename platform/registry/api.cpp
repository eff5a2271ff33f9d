// The registry calls programs make. Each checks its arguments and the handle, asks the fault
// table, then does its one store transaction.
//
// Fault sites, each with the key's path ("HKCU\Software\Roventa\Wayfell") as subject:
// "registry.open" (opening or creating that key), "registry.set" (setting or deleting a value
// of it, deleting it), "registry.query" (reading or enumerating it).
#include <cstring>

#include "platform/api/registry.h"
#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/registry/keys.h"
#include "platform/registry/values.h"

using namespace platform;
using namespace platform::registry;

namespace {

// The result of a call, also left as the thread's last error when it is a failure.
LONG finish(DWORD code) {
  if (code != ERROR_SUCCESS) SetLastError(code);
  return static_cast<LONG>(code);
}

template <class T>
LONG finish(const Result<T>& r) {
  return finish(r.error());
}

DWORD fault(const char* site, std::u16string_view subject) {
  auto error = injected_fault(site, subject);
  return error ? *error : ERROR_SUCCESS;
}

// Resolves a handle and checks that it carries `rights`.
Result<OpenedKey> key_with(HKEY key, REGSAM rights) {
  auto opened = resolve_key(key);
  if (!opened) return opened;
  if (!opened->allows(rights)) return Error{ERROR_ACCESS_DENIED};
  return opened;
}

// Hands a value's data to a caller's buffer: the stored bytes, then the zeros that complete a
// string stored without terminator when they fit too. *size is the stored size either way.
DWORD hand_out(const StoredValue& value, LPBYTE data, LPDWORD size) {
  if (!size) return ERROR_SUCCESS;
  auto stored = static_cast<DWORD>(value.data.size());
  if (data) {
    if (*size < stored) {
      *size = stored;
      return ERROR_MORE_DATA;
    }
    if (stored) std::memcpy(data, value.data.data(), stored);
    auto extra = completion_bytes(value.type, value.data);
    if (*size - stored >= extra) std::memset(data + stored, 0, extra);
  }
  *size = stored;
  return ERROR_SUCCESS;
}

// Copies a name with its terminator into a buffer of *length characters; on success *length is
// the name's length, when too small it is the length needed (terminator not counted).
DWORD hand_out_name(const std::u16string& name, LPWSTR buffer, LPDWORD length) {
  auto needed = static_cast<DWORD>(name.size());
  if (*length < needed + 1) {
    *length = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(buffer, name.data(), name.size() * sizeof(char16_t));
  buffer[name.size()] = u'\0';
  *length = needed;
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD options, REGSAM access, PHKEY result) {
  if (!result) return finish(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  auto base = resolve_key(key);
  if (!base) return finish(base);
  auto parts = split_path(u16_view(subkey));
  auto path = join_path(base->path, parts);
  if (auto e = fault("registry.open", path)) return finish(e);
  auto found = base->store->find(base->id, parts);
  if (!found) return finish(found);
  *result = insert_key({base->store, *found, access, path});
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD reserved, LPWSTR key_class, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  if (!result) return finish(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  auto base = resolve_key(key);
  if (!base) return finish(base);
  auto parts = split_path(u16_view(subkey));
  auto path = join_path(base->path, parts);
  if (auto e = fault("registry.open", path)) return finish(e);
  auto made = base->store->create(base->id, parts, u16_view(key_class), base->allows(KEY_CREATE_SUB_KEY));
  if (!made) return finish(made);
  *result = insert_key({base->store, made->id, access, path});
  if (disposition) *disposition = made->created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (is_root(key)) return ERROR_SUCCESS;
  return finish(close_key(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (reserved || (data && !size)) return finish(ERROR_INVALID_PARAMETER);
  auto opened = key_with(key, KEY_QUERY_VALUE);
  if (!opened) return finish(opened);
  if (auto e = fault("registry.query", opened->path)) return finish(e);
  auto value = opened->store->value(opened->id, u16_view(name));
  if (!value) return finish(value);
  if (type) *type = value->type;
  return finish(hand_out(*value, data, size));
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return finish(ERROR_INVALID_PARAMETER);
  auto opened = key_with(key, KEY_SET_VALUE);
  if (!opened) return finish(opened);
  if (auto e = fault("registry.set", opened->path)) return finish(e);
  std::span<const std::uint8_t> bytes(data, data ? size : 0);
  return finish(opened->store->set_value(opened->id, u16_view(name), type, bytes));
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_length, LPDWORD reserved, LPWSTR key_class,
                   LPDWORD class_length, LPFILETIME last_write) {
  if (!name || !name_length || (key_class && !class_length)) return finish(ERROR_INVALID_PARAMETER);
  auto opened = key_with(key, KEY_ENUMERATE_SUB_KEYS);
  if (!opened) return finish(opened);
  if (auto e = fault("registry.query", opened->path)) return finish(e);
  auto sub = opened->store->subkey_at(opened->id, index);
  if (!sub) return finish(sub);
  if (auto e = hand_out_name(sub->name, name, name_length)) return finish(e);
  if (key_class) {
    if (auto e = hand_out_name(sub->key_class, key_class, class_length)) return finish(e);
  } else if (class_length) {
    *class_length = static_cast<DWORD>(sub->key_class.size());
  }
  if (last_write) *last_write = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_length, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD size) {
  if (!name || !name_length || (data && !size)) return finish(ERROR_INVALID_PARAMETER);
  auto opened = key_with(key, KEY_QUERY_VALUE);
  if (!opened) return finish(opened);
  if (auto e = fault("registry.query", opened->path)) return finish(e);
  auto value = opened->store->value_at(opened->id, index);
  if (!value) return finish(value);
  if (auto e = hand_out_name(value->name, name, name_length)) return finish(e);
  if (type) *type = value->type;
  return finish(hand_out(*value, data, size));
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
  auto opened = key_with(key, KEY_SET_VALUE);
  if (!opened) return finish(opened);
  if (auto e = fault("registry.set", opened->path)) return finish(e);
  return finish(opened->store->remove_value(opened->id, u16_view(name)));
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subkey) {
  auto parts = split_path(u16_view(subkey));
  if (parts.empty()) return finish(ERROR_INVALID_PARAMETER);
  auto base = resolve_key(key);
  if (!base) return finish(base);
  if (auto e = fault("registry.set", join_path(base->path, parts))) return finish(e);
  return finish(base->store->remove_key(base->id, parts));
}

LONG RegFlushKey(HKEY key) {
  auto opened = resolve_key(key);
  if (!opened) return finish(opened);
  return finish(opened->store->flush());
}
