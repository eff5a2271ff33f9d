/*
 * Builds an entry's phone attributes, times and size from host metadata, and writes attribute
 * changes back. Reading merges the permission bits with a stored extended attribute, and writing
 * splits a request along the same line, so the two must agree on what an absent attribute means.
 * Both work on an open descriptor, which the two API calls at the end obtain through one shared
 * helper.
 */
#include "platform/files/attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>

#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/device/paths.h"
#include "platform/files/location.h"

namespace platform {

namespace {

constexpr const char* kAttributeName = "user.phone.attributes";
constexpr DWORD kStoredFileBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// Folders keep read-only among the stored bits because their permission bits are not consulted for
// it.
constexpr DWORD kStoredFolderBits = kStoredFileBits | FILE_ATTRIBUTE_READONLY;

// FILETIME counts units of 100 ns, so a time 1 s and 500 ns after the Unix epoch adds 10,000,005
// to the epoch constant.
FILETIME to_filetime(const statx_timestamp& t) {
  return int_to_filetime(kFileTimeUnixEpoch + t.tv_sec * 10'000'000LL + t.tv_nsec / 100);
}

// The stored bits, or nullopt-like -1 when the entry has none.
std::int64_t stored_bits(int fd) {
  unsigned char raw[4];
  // Goes by path because fgetxattr does not accept an O_PATH descriptor.
  auto n = getxattr(fd_path(fd).c_str(), kAttributeName, raw, sizeof raw);
  // A value of any other length is treated as absent: a shorter one returns a smaller count and a
  // longer one fails.
  if (n != sizeof raw) return -1;
  return static_cast<DWORD>(raw[0]) | (static_cast<DWORD>(raw[1]) << 8) | (static_cast<DWORD>(raw[2]) << 16) |
         (static_cast<DWORD>(raw[3]) << 24);
}

bool no_xattr_support(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

}  // namespace

Result<EntryInfo> entry_info(int fd) {
  struct statx sx {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return Error{error_from_errno(errno)};
  EntryInfo info;
  info.is_directory = S_ISDIR(sx.stx_mode);
  info.is_regular = S_ISREG(sx.stx_mode);
  info.size = info.is_regular ? sx.stx_size : 0;
  info.written = to_filetime(sx.stx_mtime);
  info.accessed = to_filetime(sx.stx_atime);
  // Not every file system records a creation time; the returned mask tells, and the last write
  // time stands in.
  info.created = (sx.stx_mask & STATX_BTIME) ? to_filetime(sx.stx_btime) : info.written;

  auto stored = stored_bits(fd);
  DWORD bits;
  if (info.is_directory) {
    bits = FILE_ATTRIBUTE_DIRECTORY | (stored >= 0 ? static_cast<DWORD>(stored) & kStoredFolderBits : 0);
  } else {
    // A stored zero differs from no attribute: on a writable file zero ends up as
    // FILE_ATTRIBUTE_NORMAL, while absence gives archive.
    bits = stored >= 0 ? static_cast<DWORD>(stored) & kStoredFileBits : FILE_ATTRIBUTE_ARCHIVE;
    if ((sx.stx_mode & 0222) == 0) bits |= FILE_ATTRIBUTE_READONLY;
    // NORMAL is valid only on its own, so this must come after the read-only bit has had its
    // chance.
    if (bits == 0) bits = FILE_ATTRIBUTE_NORMAL;
  }
  info.attributes = bits;
  return info;
}

Result<void> store_attributes(int fd, bool is_directory, DWORD attributes) {
  const auto path = fd_path(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) return Error{error_from_errno(errno)};

  DWORD keep = attributes & (is_directory ? kStoredFolderBits : kStoredFileBits);
  // The default state is kept as no attribute at all, matching what entry_info assumes. For a
  // file, a cleared archive bit is therefore not the default and has to be stored as zero.
  const bool is_default = is_directory ? keep == 0 : keep == FILE_ATTRIBUTE_ARCHIVE;
  if (is_default) {
    // ENODATA means the entry already had no attribute, which is the wanted result.
    if (removexattr(path.c_str(), kAttributeName) != 0 && errno != ENODATA && !no_xattr_support(errno))
      return Error{error_from_errno(errno)};
  } else {
    unsigned char raw[4] = {static_cast<unsigned char>(keep), static_cast<unsigned char>(keep >> 8),
                            static_cast<unsigned char>(keep >> 16), static_cast<unsigned char>(keep >> 24)};
    // This precedes the permission change, so a request refused here leaves the mode untouched.
    if (setxattr(path.c_str(), kAttributeName, raw, sizeof raw, 0) != 0) {
      // Without extended attributes only the archive bit, which changes nothing, may be lost.
      const DWORD must_keep = keep & ~FILE_ATTRIBUTE_ARCHIVE;
      if (!no_xattr_support(errno) || must_keep != 0) {
        return Error{no_xattr_support(errno) ? ERROR_NOT_SUPPORTED : error_from_errno(errno)};
      }
    }
  }

  if (!is_directory && S_ISREG(st.st_mode)) {
    const bool want_read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    // Making 0644 read-only gives 0444, and clearing that gives 0644 again; a mode such as 0664
    // that already has a write bit stays as it is when read-only is cleared.
    mode_t mode = st.st_mode & 07777;
    // Clearing read-only gives back the owner's write bit at least; the umask decides the rest.
    mode_t wanted = want_read_only ? (mode & ~0222) : ((mode & 0222) ? mode : (mode | 0200));
    if (wanted != mode && chmod(path.c_str(), wanted) != 0) return Error{error_from_errno(errno)};
  }
  return {};
}


namespace {

// An entry of the phone's file system: a folder or a regular file, opened without following
// anything. Other kinds of host entries are refused.
Result<std::pair<Fd, EntryInfo>> open_entry(const char16_t* path) {
  auto where = platform::locate(path);
  if (!where) return Error{where.error()};
  if (!where->host.exists) return Error{ERROR_FILE_NOT_FOUND};
  // O_PATH identifies the entry without needing read permission on it, and works for folders and
  // files alike.
  auto fd = open_location(*where, O_PATH);
  if (!fd) return Error{fd.error()};
  auto info = entry_info(fd->get());
  if (!info) return Error{info.error()};
  if (!info->is_directory && !info->is_regular) return Error{ERROR_ACCESS_DENIED};
  return std::pair<Fd, EntryInfo>{std::move(*fd), *info};
}

}  // namespace

}  // namespace platform

DWORD GetFileAttributesW(LPCWSTR path) {
  auto entry = platform::open_entry(path);
  if (!entry) return platform::fail_with(entry, INVALID_FILE_ATTRIBUTES);
  return entry->second.attributes;
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
  auto entry = platform::open_entry(path);
  if (!entry) return platform::fail_with(entry, FALSE);
  if (auto r = platform::store_attributes(entry->first.get(), entry->second.is_directory, attributes); !r)
    return platform::fail_with(r, FALSE);
  return TRUE;
}
