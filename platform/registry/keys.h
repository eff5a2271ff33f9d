// Key handles: the predefined roots and the keys this process opened. An opened key remembers
// the store it came from, its access rights and the path it was opened by (the subject of
// injected faults and of messages).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/api/registry.h"
#include "platform/base/result.h"
#include "platform/registry/store.h"

namespace platform::registry {

struct OpenedKey {
  std::shared_ptr<Store> store;
  KeyId id = 0;
  REGSAM access = 0;  // 0 grants every right
  std::u16string path;

  bool allows(REGSAM rights) const { return access == 0 || (access & rights) == rights; }
};

// A root or a key of this process; ERROR_INVALID_HANDLE for anything else.
Result<OpenedKey> resolve_key(HKEY key);
bool is_root(HKEY key);

// A new handle for an opened key; never reused within the process.
HKEY insert_key(OpenedKey key);
// False when `key` is not a key this process opened (the roots included).
bool close_key(HKEY key);

// The components of a subkey path: separated by backslashes, empty components (a leading or
// trailing backslash, doubled ones) dropped.
std::vector<std::u16string> split_path(std::u16string_view subkey);
std::u16string join_path(std::u16string_view base, const std::vector<std::u16string>& parts);

}  // namespace platform::registry
