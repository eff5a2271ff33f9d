/*
 * Turns HKEY values into OpenedKey records and back. resolve_key tries the predefined roots first
 * and then the process's handle table, where insert_key has stored each opened key inside a
 * KeyObject. The path helpers split a subkey into components and join them for display.
 */
#include "platform/registry/keys.h"

#include "platform/base/handles.h"

namespace platform::registry {

namespace {

class KeyObject : public KernelObject {
 public:
  explicit KeyObject(OpenedKey key) : key(std::move(key)) {}
  OpenedKey key;
};

struct Root {
  HKEY handle;
  KeyId id;
  const char16_t* name;
};

const Root* find_root(HKEY key) {
  static const Root roots[] = {
      {HKEY_CLASSES_ROOT, kClassesRoot, u"HKCR"},
      {HKEY_CURRENT_USER, kCurrentUser, u"HKCU"},
      {HKEY_LOCAL_MACHINE, kLocalMachine, u"HKLM"},
  };
  for (const auto& root : roots)
    if (root.handle == key) return &root;
  return nullptr;
}

}  // namespace

bool is_root(HKEY key) { return find_root(key) != nullptr; }

Result<OpenedKey> resolve_key(HKEY key) {
  if (const Root* root = find_root(key)) {
    // A root looks up the current store on every call, whereas an opened key keeps the store it
    // was opened from.
    auto store = current_store();
    if (!store) return Error{store.error()};
    return OpenedKey{*store, root->id, 0, root->name};
  }
  auto object = lookup_handle_as<KeyObject>(reinterpret_cast<HANDLE>(key));
  if (!object) return Error{ERROR_INVALID_HANDLE};
  return object->key;
}

HKEY insert_key(OpenedKey key) {
  return reinterpret_cast<HKEY>(insert_handle(std::make_shared<KeyObject>(std::move(key))));
}

bool close_key(HKEY key) {
  auto handle = reinterpret_cast<HANDLE>(key);
  // The type check keeps a handle to another kind of kernel object from being closed here.
  if (!lookup_handle_as<KeyObject>(handle)) return false;
  return close_handle(handle);
}

std::vector<std::u16string> split_path(std::u16string_view subkey) {
  std::vector<std::u16string> parts;
  while (!subkey.empty()) {
    // For \A\\B the parts before the first and third backslashes are empty and dropped, leaving A
    // and B.
    auto slash = subkey.find(u'\\');
    auto part = subkey.substr(0, slash);
    if (!part.empty()) parts.emplace_back(part);
    if (slash == std::u16string_view::npos) break;
    subkey.remove_prefix(slash + 1);
  }
  return parts;
}

std::u16string join_path(std::u16string_view base, const std::vector<std::u16string>& parts) {
  std::u16string out(base);
  for (const auto& part : parts) {
    out += u'\\';
    out += part;
  }
  return out;
}

}  // namespace platform::registry
