// Phone paths and where they land. "\" is the root of the device's fs/ folder; "\" and "/"
// both separate; relative paths (".\x", "x", ".") count from the process's current folder.
// Names resolve case-insensitively. Nothing leaves fs/: a ".." above the root, a symbolic link
// anywhere on the way, or a host-absolute form is refused with ERROR_ACCESS_DENIED.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform {

class Device;

// A phone path reduced to its components below the root, with "." and ".." applied.
struct PhonePath {
  std::vector<std::u16string> parts;

  bool is_root() const { return parts.empty(); }
  std::u16string str() const;  // "\A\B\c.txt"; "\" for the root
  std::u16string name() const { return parts.empty() ? std::u16string() : parts.back(); }
  PhonePath parent() const;
  PhonePath child(std::u16string_view name) const;
};

struct ParseOptions {
  // The last component may hold the wildcards "*" and "?" (file searches).
  bool wildcards_in_name = false;
};

// ERROR_INVALID_NAME for characters no name may hold, ERROR_FILENAME_EXCED_RANGE beyond
// MAX_PATH - 1 units, ERROR_ACCESS_DENIED for a ".." above the root, ERROR_PATH_NOT_FOUND for empty.
Result<PhonePath> parse_phone_path(std::u16string_view path, ParseOptions options = {});

// The process's current folder (starts at the folder of the program, else "\").
PhonePath current_directory();
void set_current_directory(const PhonePath& dir);

// Where a parsed path lands under fs/, names spelled as they are on disk.
struct HostPath {
  std::string relative;     // relative to fs/ ("" for the root), UTF-8
  bool exists = false;      // the last component exists
  bool is_directory = false;
};

// Resolves every component case-insensitively. The folders on the way must exist
// (ERROR_PATH_NOT_FOUND otherwise); the last component may be missing (exists == false) and
// then keeps the spelling it was given.
Result<HostPath> resolve(const Device& device, const PhonePath& path);
Result<HostPath> resolve(const PhonePath& path);  // on the current device

// Opens a resolved path beneath fs/ with openat2 (no symbolic links, nothing outside).
// Returns a descriptor (close-on-exec) or the platform error.
Result<int> open_beneath(const Device& device, const std::string& relative, int flags, mode_t mode = 0);

// The whole of a file of the device (a phone path): ERROR_FILE_NOT_FOUND when it is missing or a
// folder, ERROR_NOT_ENOUGH_MEMORY when it is longer than `max_bytes`.
Result<std::string> read_device_file(const Device& device, std::u16string_view phone_path, std::size_t max_bytes);

// Host path of a resolved path, for code that must hand a path to a library.
std::string host_path(const Device& device, const HostPath& path);

// Maps an errno value from the file calls to the platform's error code.
DWORD error_from_errno(int err);

}  // namespace platform
