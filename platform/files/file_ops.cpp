// Whole-file operations: DeleteFile, MoveFile, CopyFile.
//
// A file that some handle has open may not be deleted, moved or replaced
// (ERROR_SHARING_VIOLATION); the test and the change happen under the file's sharing guard, so
// no open slips in between.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <random>

#include "platform/api/files.h"
#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/files/attributes.h"
#include "platform/files/file_object.h"
#include "platform/files/location.h"
#include "platform/files/sharing.h"

namespace platform {

namespace {

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Runs `act` on the entry `leaf` of `parent` while no handle has it open.
Result<void> while_not_open(int parent, const std::string& leaf, const std::function<Result<void>()>& act) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    Fd fd(openat(parent, leaf.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
      if (errno == ELOOP) return Error{ERROR_ACCESS_DENIED};
      // Unreadable to this process, so no handle of the platform can hold it either.
      if (errno == EACCES) return act();
      return Error{error_from_errno(errno)};
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return Error{error_from_errno(errno)};
    if (!S_ISREG(st.st_mode)) return act();  // folders carry no handles
    auto guard = SharingGuard::take(fd.get());
    if (!guard) return Error{guard.error()};
    auto open = open_by_any_handle(fd.get());
    if (!open) return Error{open.error()};
    if (*open) return Error{ERROR_SHARING_VIOLATION};
    struct stat named {};
    if (fstatat(parent, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return Error{error_from_errno(errno)};
    if (same_inode(st, named)) return act();
  }
  return Error{ERROR_SHARING_VIOLATION};
}

Result<void> delete_file(const char16_t* path) {
  auto where = locate(path);
  if (!where) return Error{where.error()};
  if (!where->host.exists) return Error{ERROR_FILE_NOT_FOUND};
  if (where->host.is_directory) return Error{ERROR_ACCESS_DENIED};
  if (auto fault = injected_fault("file.delete", where->subject())) return Error{*fault};
  auto parent = open_parent(*where);
  if (!parent) return Error{parent.error()};
  const auto leaf = where->leaf();
  return while_not_open(parent->get(), leaf, [&]() -> Result<void> {
    struct stat st {};
    if (fstatat(parent->get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Error{error_from_errno(errno)};
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) || is_read_only(st)) return Error{ERROR_ACCESS_DENIED};
    if (unlinkat(parent->get(), leaf.c_str(), 0) != 0) return Error{error_from_errno(errno)};
    return {};
  });
}

// True when `inner` is `outer` or lies below it.
bool within(const PhonePath& inner, const PhonePath& outer) {
  if (inner.parts.size() < outer.parts.size()) return false;
  for (std::size_t i = 0; i < outer.parts.size(); ++i)
    if (!equal_nocase(inner.parts[i], outer.parts[i])) return false;
  return true;
}

Result<void> move_file(const char16_t* existing, const char16_t* target) {
  auto from = locate(existing);
  if (!from) return Error{from.error()};
  auto to = locate(target);
  if (!to) return Error{to.error()};
  if (!from->host.exists) return Error{ERROR_FILE_NOT_FOUND};
  if (from->phone.is_root() || to->phone.is_root()) return Error{ERROR_ACCESS_DENIED};
  if (auto fault = injected_fault("file.move", from->subject())) return Error{*fault};

  std::string to_leaf = to->leaf();
  if (to->host.exists) {
    // Only a new spelling of the same name may "exist" already.
    if (to->host.relative != from->host.relative) return Error{ERROR_ALREADY_EXISTS};
    to_leaf = utf16_to_utf8(to->phone.name());
    if (to_leaf == from->leaf()) return {};
  } else if (from->host.is_directory && within(to->phone, from->phone)) {
    return Error{ERROR_ACCESS_DENIED};  // a folder cannot move into itself
  }

  auto from_parent = open_parent(*from);
  if (!from_parent) return Error{from_parent.error()};
  auto to_parent = open_parent(*to);
  if (!to_parent) return Error{to_parent.error()};
  const auto from_leaf = from->leaf();
  return while_not_open(from_parent->get(), from_leaf, [&]() -> Result<void> {
    if (renameat2(from_parent->get(), from_leaf.c_str(), to_parent->get(), to_leaf.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) return Error{ERROR_ALREADY_EXISTS};
      if (errno == EINVAL) return Error{ERROR_ACCESS_DENIED};
      return Error{error_from_errno(errno)};
    }
    return {};
  });
}

// A fresh, unlisted-looking name for the copy while it is written.
Result<std::pair<Fd, std::string>> create_temporary(int parent) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  for (int i = 0; i < 16; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "~cp%08llx.tmp", static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
    int fd = openat(parent, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair<Fd, std::string>{Fd(fd), name};
    if (errno != EEXIST) return Error{error_from_errno(errno)};
  }
  return Error{ERROR_CANNOT_MAKE};
}

Result<void> copy_bytes(FileObject& source, int to) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (auto r = source.read(buffer.data(), static_cast<DWORD>(buffer.size()), got); !r) return r;
    if (got == 0) return {};
    for (DWORD done = 0; done < got;) {
      ssize_t n = ::write(to, buffer.data() + done, got - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Error{error_from_errno(errno)};
      }
      done += static_cast<DWORD>(n);
    }
  }
}

Result<void> copy_file(const char16_t* existing, const char16_t* target, bool fail_if_exists) {
  auto opened = open_file(existing, {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0});
  if (!opened) return Error{opened.error()};
  FileObject source(std::move(opened->fd), opened->path, GENERIC_READ);
  auto source_info = entry_info(source.fd());
  if (!source_info) return Error{source_info.error()};

  auto to = locate(target);
  if (!to) return Error{to.error()};
  if (to->phone.is_root() || (to->host.exists && to->host.is_directory)) return Error{ERROR_ACCESS_DENIED};
  if (to->host.exists && fail_if_exists) return Error{ERROR_FILE_EXISTS};
  if (to->host.exists) {
    struct stat old {};
    auto fd = open_location(*to, O_PATH);
    if (!fd) return Error{fd.error()};
    if (fstat(fd->get(), &old) == 0 && is_read_only(old)) return Error{ERROR_ACCESS_DENIED};
  }
  if (auto fault = injected_fault("file.open", to->subject())) return Error{*fault};
  if (auto fault = injected_fault("file.write", to->subject())) return Error{*fault};
  auto parent = open_parent(*to);
  if (!parent) return Error{parent.error()};

  auto temporary = create_temporary(parent->get());
  if (!temporary) return Error{temporary.error()};
  auto& [tmp_fd, tmp_name] = *temporary;
  auto discard = [&, p = parent->get()] { unlinkat(p, tmp_name.c_str(), 0); };

  auto finish = [&]() -> Result<void> {
    if (auto r = copy_bytes(source, tmp_fd.get()); !r) return r;
    struct stat st {};
    if (fstat(source.fd(), &st) != 0) return Error{error_from_errno(errno)};
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(tmp_fd.get(), times);
    if (auto r = store_attributes(tmp_fd.get(), false, source_info->attributes); !r) return r;

    const auto leaf = to->leaf();
    auto commit = [&](unsigned flags) -> Result<void> {
      if (renameat2(parent->get(), tmp_name.c_str(), parent->get(), leaf.c_str(), flags) != 0)
        return Error{errno == EEXIST ? ERROR_FILE_EXISTS : error_from_errno(errno)};
      return {};
    };
    if (fail_if_exists || !to->host.exists) return commit(RENAME_NOREPLACE);
    return while_not_open(parent->get(), leaf, [&]() -> Result<void> {
      struct stat old {};
      if (fstatat(parent->get(), leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && is_read_only(old))
        return Error{ERROR_ACCESS_DENIED};
      return commit(0);
    });
  };
  auto r = finish();
  if (!r) discard();
  return r;
}

}  // namespace

}  // namespace platform

BOOL DeleteFileW(LPCWSTR path) {
  if (auto r = platform::delete_file(path); !r) return platform::fail_with(r, FALSE);
  return TRUE;
}

BOOL MoveFileW(LPCWSTR existing, LPCWSTR target) {
  if (auto r = platform::move_file(existing, target); !r) return platform::fail_with(r, FALSE);
  return TRUE;
}

BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL fail_if_exists) {
  if (auto r = platform::copy_file(existing, target, fail_if_exists != FALSE); !r) return platform::fail_with(r, FALSE);
  return TRUE;
}
