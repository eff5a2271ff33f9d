// What a file call reports about an entry: attributes, times and size.
//
// Read-only is the absence of every write permission bit on a file (so host tools see it too)
// and is enforced by the file calls themselves, since a privileged process ignores the bits.
// Hidden, system and archive (and read-only on folders) live in the extended attribute
// "user.phone.attributes", a 4-byte little-endian value, which moves and copies with the entry.
// A file without it counts as archive, as every file the phone creates does.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/api/files.h"
#include "platform/base/result.h"

namespace platform {

struct EntryInfo {
  DWORD attributes = 0;
  FILETIME created{};
  FILETIME accessed{};
  FILETIME written{};
  std::uint64_t size = 0;
  bool is_directory = false;
  bool is_regular = false;
};

// `fd` is any descriptor of the entry, O_PATH included.
Result<EntryInfo> entry_info(int fd);

// The attribute bits that SetFileAttributes and a new file's flags may carry.
constexpr DWORD kSettableAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Gives the entry exactly the settable bits of `attributes`. ERROR_NOT_SUPPORTED when hidden,
// system or a folder's read-only must be kept and the file system holds no extended attributes.
Result<void> store_attributes(int fd, bool is_directory, DWORD attributes);

// True when writes to the file are refused.
inline bool is_read_only(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0; }

}  // namespace platform
