// Folders: CreateDirectory, RemoveDirectory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/api/files.h"
#include "platform/base/faults.h"
#include "platform/files/attributes.h"
#include "platform/files/flash_cards.h"
#include "platform/files/location.h"

namespace platform {

namespace {

Result<void> create_directory(const char16_t* path) {
  auto where = locate(path);
  if (!where) return Error{where.error()};
  if (where->host.exists) return Error{ERROR_ALREADY_EXISTS};
  if (auto fault = injected_fault("dir.create", where->subject())) return Error{*fault};
  if (on_read_only_card(*where->device, where->phone.parts)) return Error{ERROR_ACCESS_DENIED};
  auto parent = open_parent(*where);
  if (!parent) return Error{parent.error()};
  // Working from the opened parent avoids walking the whole path again. EEXIST can still occur if
  // the name appeared after locate looked, and gets the same error as the earlier check. The umask
  // narrows 0777.
  if (mkdirat(parent->get(), where->leaf().c_str(), 0777) != 0)
    return Error{errno == EEXIST ? ERROR_ALREADY_EXISTS : error_from_errno(errno)};
  return {};
}

Result<void> remove_directory(const char16_t* path) {
  auto where = locate(path);
  if (!where) return Error{where.error()};
  // The root has no parent folder to be removed from, so it is refused before open_parent is
  // reached.
  if (where->phone.is_root()) return Error{ERROR_ACCESS_DENIED};
  if (!where->host.exists) return Error{ERROR_FILE_NOT_FOUND};
  if (!where->host.is_directory) return Error{ERROR_DIRECTORY};
  // Uses the site name "file.delete", so a fault set for that site can strike folder removal too.
  if (auto fault = injected_fault("file.delete", where->subject())) return Error{*fault};
  if (on_read_only_card(*where->device, where->phone.parts)) return Error{ERROR_ACCESS_DENIED};
  auto parent = open_parent(*where);
  if (!parent) return Error{parent.error()};
  const auto leaf = where->leaf();
  // The entry is examined again because it may have changed since locate. With O_PATH and
  // O_NOFOLLOW a symbolic link is opened as itself, and then fails the folder check below.
  Fd entry(openat(parent->get(), leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry.valid()) return Error{error_from_errno(errno)};
  auto info = entry_info(entry.get());
  if (!info) return Error{info.error()};
  if (!info->is_directory) return Error{ERROR_DIRECTORY};
  // A folder's read-only bit is a stored attribute the host knows nothing about, so unlinkat would
  // not enforce it.
  if (info->attributes & FILE_ATTRIBUTE_READONLY) return Error{ERROR_ACCESS_DENIED};
  if (unlinkat(parent->get(), leaf.c_str(), AT_REMOVEDIR) != 0) {
    switch (errno) {
      // POSIX lets a system report a folder that is not empty with either code.
      case ENOTEMPTY: case EEXIST: return Error{ERROR_DIR_NOT_EMPTY};
      case ENOTDIR: return Error{ERROR_DIRECTORY};
      default: return Error{error_from_errno(errno)};
    }
  }
  return {};
}

}  // namespace

}  // namespace platform

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
  if (auto r = platform::create_directory(path); !r) return platform::fail_with(r, FALSE);
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  if (auto r = platform::remove_directory(path); !r) return platform::fail_with(r, FALSE);
  return TRUE;
}
