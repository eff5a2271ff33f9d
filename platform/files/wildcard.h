// File-name masks of searches: "*" matches any run of characters (none included), "?" exactly
// one, everything else itself under the platform's case folding. A mask that ends in ".*" also
// matches a name without any ".", so "*.*" matches every name and "%04x*.*" finds "0001ab".
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/device/paths.h"

namespace platform {

bool wildcard_match(std::u16string_view mask, std::u16string_view name);

// A search pattern split into the folder to list and the mask of its last component.
struct FindPattern {
  PhonePath folder;
  std::u16string mask;
};

// Wildcards are allowed in the last component only (ERROR_INVALID_NAME elsewhere). A pattern
// that names no entry (the root, or one that ends in a separator) gives ERROR_FILE_NOT_FOUND.
Result<FindPattern> parse_find_pattern(std::u16string_view pattern);

}  // namespace platform
