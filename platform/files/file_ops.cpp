// Whole-file operations: DeleteFile, MoveFile, MoveFileEx, CopyFile.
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
#include "platform/files/flash_cards.h"
#include "platform/files/location.h"
#include "platform/files/sharing.h"

namespace platform {

namespace {

// Inode numbers repeat from one file system to another, so a match needs the device number as
// well.
bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Runs `act` on the entry `leaf` of `parent` while no handle has it open, with a descriptor of
// the entry opened for reading (-1 when this process may not read it).
Result<void> while_not_open(int parent, const std::string& leaf, const std::function<Result<void>(int)>& act) {
  // Between openat and the guard the name may have passed to another file, and the guard would
  // then protect the wrong one. So the name is looked up again under the guard; if it leads to a
  // different inode, the round ends, guard and descriptor are dropped and the new entry is opened.
  // After 16 such rounds the file is reported as shared.
  for (int attempt = 0; attempt < 16; ++attempt) {
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps the open from waiting
    // on an entry such as a FIFO without a writer.
    Fd fd(openat(parent, leaf.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
      if (errno == ELOOP) return Error{ERROR_ACCESS_DENIED};
      // Unreadable to this process, so no handle of the platform can hold it either.
      if (errno == EACCES) return act(-1);
      return Error{error_from_errno(errno)};
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return Error{error_from_errno(errno)};
    if (!S_ISREG(st.st_mode)) return act(fd.get());  // folders carry no handles
    auto guard = SharingGuard::take(fd.get());
    if (!guard) return Error{guard.error()};
    auto open = open_by_any_handle(fd.get());
    if (!open) return Error{open.error()};
    if (*open) return Error{ERROR_SHARING_VIOLATION};
    struct stat named {};
    if (fstatat(parent, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return Error{error_from_errno(errno)};
    // `act` runs within the return statement, before the guard is destroyed. Leaving the loop
    // first and acting afterwards would lose that protection.
    if (same_inode(st, named)) return act(fd.get());
  }
  return Error{ERROR_SHARING_VIOLATION};
}

Result<void> delete_file(const char16_t* path) {
  auto where = locate(path);
  if (!where) return Error{where.error()};
  if (!where->host.exists) return Error{ERROR_FILE_NOT_FOUND};
  if (where->host.is_directory) return Error{ERROR_ACCESS_DENIED};
  if (auto fault = injected_fault("file.delete", where->subject())) return Error{*fault};
  if (on_read_only_card(*where->device, where->phone.parts)) return Error{ERROR_ACCESS_DENIED};
  auto parent = open_parent(*where);
  if (!parent) return Error{parent.error()};
  const auto leaf = where->leaf();
  return while_not_open(parent->get(), leaf, [&](int) -> Result<void> {
    // The entry is looked up by name because the descriptor is -1 for an unreadable file. This
    // also catches a folder put in the file's place since locate ran, which while_not_open passes
    // on without a guard.
    struct stat st {};
    if (fstatat(parent->get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Error{error_from_errno(errno)};
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) || is_read_only(st)) return Error{ERROR_ACCESS_DENIED};
    if (unlinkat(parent->get(), leaf.c_str(), 0) != 0) return Error{error_from_errno(errno)};
    return {};
  });
}

// True when `inner` is `outer` or lies below it.
bool within(const PhonePath& inner, const PhonePath& outer) {
  // Whole components are compared: \Docs\Old lies within \Docs, as the first of its two parts
  // matches the only outer one, but \Docs2 does not.
  if (inner.parts.size() < outer.parts.size()) return false;
  for (std::size_t i = 0; i < outer.parts.size(); ++i)
    if (!equal_nocase(inner.parts[i], outer.parts[i])) return false;
  return true;
}

// Flushes what a folder lists (a rename in it) to the disk.
Result<void> flush_folder(const Location& where) {
  // The folder is opened with O_RDONLY here because fsync fails on an O_PATH descriptor such as
  // open_parent returns.
  auto fd = open_beneath(*where.device, where.parent_relative(), O_RDONLY | O_DIRECTORY);
  if (!fd) return Error{fd.error()};
  Fd folder(*fd);
  if (fsync(folder.get()) != 0) return Error{error_from_errno(errno)};
  return {};
}

// MoveFileW, and MoveFileExW with `replace` (an existing file in the target's place is replaced
// in one rename) and `write_through` (the moved file's data reach the disk before the rename,
// the folders' listings after it).
Result<void> move_file(const char16_t* existing, const char16_t* target, bool replace, bool write_through) {
  auto from = locate(existing);
  if (!from) return Error{from.error()};
  auto to = locate(target);
  if (!to) return Error{to.error()};
  if (!from->host.exists) return Error{ERROR_FILE_NOT_FOUND};
  if (from->phone.is_root() || to->phone.is_root()) return Error{ERROR_ACCESS_DENIED};
  if (auto fault = injected_fault("file.move", from->subject(), to->subject())) return Error{*fault};
  if (on_read_only_card(*from->device, from->phone.parts) || on_read_only_card(*to->device, to->phone.parts))
    return Error{ERROR_ACCESS_DENIED};

  std::string to_leaf = to->leaf();  // an existing target keeps its spelling on disk
  bool replacing = false;
  if (to->host.exists) {
    // Equal host paths mean that both names resolved to one entry, as when only the letter case
    // differs. With Notes.txt on disk and notes.txt asked for, leaf() would give back the old
    // spelling, so the new one is taken from the phone path. An identical spelling succeeds with
    // nothing to do.
    if (to->host.relative == from->host.relative) {
      // A new spelling of the same name.
      to_leaf = utf16_to_utf8(to->phone.name());
      if (to_leaf == from->leaf()) return {};
    } else if (!replace) {
      return Error{ERROR_ALREADY_EXISTS};
    } else if (to->host.is_directory || from->host.is_directory) {
      return Error{ERROR_ACCESS_DENIED};  // only a file replaces, and only a file
    } else {
      replacing = true;
    }
  } else if (from->host.is_directory && within(to->phone, from->phone)) {
    return Error{ERROR_ACCESS_DENIED};  // a folder cannot move into itself
  }

  auto from_parent = open_parent(*from);
  if (!from_parent) return Error{from_parent.error()};
  auto to_parent = open_parent(*to);
  if (!to_parent) return Error{to_parent.error()};
  const auto from_leaf = from->leaf();

  // The final step of every real move, run by while_not_open on the source. An unreadable source
  // arrives as -1, and its data are then not flushed.
  auto rename_now = [&](int source_fd) -> Result<void> {
    if (write_through && source_fd >= 0 && fsync(source_fd) != 0) return Error{error_from_errno(errno)};
    // RENAME_NOREPLACE turns a target that appeared after locate into EEXIST instead of
    // overwriting it. Only a replacing move passes 0, after target_checked has accepted the
    // target.
    if (renameat2(from_parent->get(), from_leaf.c_str(), to_parent->get(), to_leaf.c_str(),
                  replacing ? 0 : RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) return Error{ERROR_ALREADY_EXISTS};
      // EINVAL is, among other cases, the kernel's answer to moving a folder beneath itself, so it
      // gets the same code as the `within` test above.
      if (errno == EINVAL) return Error{ERROR_ACCESS_DENIED};
      return Error{error_from_errno(errno)};
    }
    return {};
  };
  Result<void> moved;
  if (!replacing) {
    moved = while_not_open(from_parent->get(), from_leaf, rename_now);
  } else {
    // Neither file may be open; the two guards are taken in one order (the entries' inodes), so
    // two moves between the same files in opposite directions cannot wait on each other.
    struct stat a {}, b {};
    if (fstatat(from_parent->get(), from_leaf.c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstatat(to_parent->get(), to_leaf.c_str(), &b, AT_SYMLINK_NOFOLLOW) != 0)
      return Error{error_from_errno(errno)};
    if (same_inode(a, b)) return {};  // one file under two names: nothing to move
    // Judges the target as it is now, not as locate saw it, and goes on to `then` only for a
    // regular file that is not read-only. Descriptor -1 means an unreadable target, which is
    // examined by name.
    auto target_checked = [&](int target_fd, const std::function<Result<void>()>& then) -> Result<void> {
      struct stat old {};
      if (target_fd >= 0 ? fstat(target_fd, &old) != 0
                         : fstatat(to_parent->get(), to_leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0)
        return Error{error_from_errno(errno)};
      if (!S_ISREG(old.st_mode) || is_read_only(old)) return Error{ERROR_ACCESS_DENIED};
      return then();
    };
    // With the source at inode 10 and the target at 20 on one device, the source's guard comes
    // first. The reverse move compares 20 with 10, takes the else branch and also starts with
    // inode 10. The nesting in both branches must stay in step with this comparison, or two such
    // moves could deadlock.
    if (std::pair(a.st_dev, a.st_ino) < std::pair(b.st_dev, b.st_ino)) {
      moved = while_not_open(from_parent->get(), from_leaf, [&](int source_fd) {
        return while_not_open(to_parent->get(), to_leaf, [&](int target_fd) {
          return target_checked(target_fd, [&] { return rename_now(source_fd); });
        });
      });
    } else {
      // The target is judged before the source is even opened, but rename_now still runs
      // innermost, as in the other branch.
      moved = while_not_open(to_parent->get(), to_leaf, [&](int target_fd) {
        return target_checked(target_fd, [&] {
          return while_not_open(from_parent->get(), from_leaf, rename_now);
        });
      });
    }
  }
  // Listings are flushed only after a successful rename, the target's first, so the new name is
  // sent to disk before the removal of the old one. When both names share a folder, one flush
  // covers both.
  if (!moved || !write_through) return moved;
  if (auto r = flush_folder(*to); !r) return r;
  if (from->parent_relative() != to->parent_relative()) return flush_folder(*from);
  return {};
}

// A fresh, unlisted-looking name for the copy while it is written.
Result<std::pair<Fd, std::string>> create_temporary(int parent) {
  // The generator is thread_local, so threads copying at the same time need no lock around it.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  for (int i = 0; i < 16; ++i) {
    char name[32];
    // The mask keeps 32 bits, which print as exactly eight hex digits: 3 + 8 + 4 characters and
    // the terminator take 16 of the 32 bytes.
    std::snprintf(name, sizeof name, "~cp%08llx.tmp", static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
    // O_EXCL fails when the name is taken, so an existing file is never opened by mistake. EEXIST
    // draws another name; any other error ends the attempts at once.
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
    // write may take fewer bytes than offered: with `got` at 65536 and 4096 written, `done`
    // becomes 4096 and the next call offers the remaining 61440. EINTR repeats the call with
    // `done` unchanged.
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

// The copy is built in a temporary file in the target's own folder and renamed into place once
// bytes, times and attributes are done, so a half-written copy never appears under the target's
// name.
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
    // O_PATH is enough for fstat and needs no right to read the file. The read-only test is
    // repeated just before the rename, because the attribute may change while the bytes are
    // copied.
    auto fd = open_location(*to, O_PATH);
    if (!fd) return Error{fd.error()};
    if (fstat(fd->get(), &old) == 0 && is_read_only(old)) return Error{ERROR_ACCESS_DENIED};
  }
  // Both sites are checked before the temporary is created, so an injected fault leaves nothing to
  // remove.
  if (auto fault = injected_fault("file.open", to->subject())) return Error{*fault};
  if (auto fault = injected_fault("file.write", to->subject())) return Error{*fault};
  if (on_read_only_card(*to->device, to->phone.parts)) return Error{ERROR_ACCESS_DENIED};
  auto parent = open_parent(*to);
  if (!parent) return Error{parent.error()};

  auto temporary = create_temporary(parent->get());
  if (!temporary) return Error{temporary.error()};
  auto& [tmp_fd, tmp_name] = *temporary;
  auto discard = [&, p = parent->get()] { unlinkat(p, tmp_name.c_str(), 0); };

  // Gathers the steps that can fail once the temporary exists, so that a single place below
  // removes it whichever step returned the error.
  auto finish = [&]() -> Result<void> {
    if (auto r = copy_bytes(source, tmp_fd.get()); !r) return r;
    struct stat st {};
    if (fstat(source.fd(), &st) != 0) return Error{error_from_errno(errno)};
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // The times are set after the last write, which would otherwise renew the modification time.
    futimens(tmp_fd.get(), times);
    if (auto r = store_attributes(tmp_fd.get(), false, source_info->attributes); !r) return r;

    const auto leaf = to->leaf();
    auto commit = [&](unsigned flags) -> Result<void> {
      if (renameat2(parent->get(), tmp_name.c_str(), parent->get(), leaf.c_str(), flags) != 0)
        return Error{errno == EEXIST ? ERROR_FILE_EXISTS : error_from_errno(errno)};
      return {};
    };
    if (fail_if_exists || !to->host.exists) return commit(RENAME_NOREPLACE);
    // The target's guard is taken only around the rename, not for the length of the copy.
    return while_not_open(parent->get(), leaf, [&](int) -> Result<void> {
      struct stat old {};
      if (fstatat(parent->get(), leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && is_read_only(old))
        return Error{ERROR_ACCESS_DENIED};
      return commit(0);
    });
  };
  auto r = finish();
  // A successful rename has already taken the temporary name away, so only a failure leaves
  // something to unlink.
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
  if (auto r = platform::move_file(existing, target, false, false); !r) return platform::fail_with(r, FALSE);
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  // Other flags are refused before either path is looked at.
  if (flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto r = platform::move_file(existing, target, (flags & MOVEFILE_REPLACE_EXISTING) != 0,
                               (flags & MOVEFILE_WRITE_THROUGH) != 0);
  if (!r) return platform::fail_with(r, FALSE);
  return TRUE;
}

BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL fail_if_exists) {
  if (auto r = platform::copy_file(existing, target, fail_if_exists != FALSE); !r) return platform::fail_with(r, FALSE);
  return TRUE;
}
