// The open routine shared by CreateFile, _wfopen and CopyFile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/api/files.h"
#include "platform/base/faults.h"
#include "platform/files/attributes.h"
#include "platform/files/file_object.h"
#include "platform/files/flash_cards.h"
#include "platform/files/sharing.h"

namespace platform {

namespace {

constexpr int kAttempts = 16;  // opens that lose a race with a deletion start again

Result<void> check_request(const OpenRequest& rq) {
  if (rq.access & ~(GENERIC_READ | GENERIC_WRITE)) return Error{ERROR_INVALID_PARAMETER};
  if (rq.share & ~(FILE_SHARE_READ | FILE_SHARE_WRITE)) return Error{ERROR_INVALID_PARAMETER};
  if (rq.creation < CREATE_NEW || rq.creation > TRUNCATE_EXISTING) return Error{ERROR_INVALID_PARAMETER};
  if (rq.creation == TRUNCATE_EXISTING && !(rq.access & GENERIC_WRITE)) return Error{ERROR_INVALID_PARAMETER};
  if (rq.flags & FILE_FLAG_OVERLAPPED) return Error{ERROR_INVALID_PARAMETER};
  return {};
}

// Removes the file this open created, unless the name has come to mean another file.
void remove_created(const Location& where, int fd) {
  auto parent = open_parent(where);
  if (!parent) return;
  struct stat ours {}, named {};
  if (fstat(fd, &ours) != 0) return;
  if (fstatat(parent->get(), where.leaf().c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (ours.st_dev == named.st_dev && ours.st_ino == named.st_ino) unlinkat(parent->get(), where.leaf().c_str(), 0);
}

// Truncation through a descriptor of the same inode, so a handle without write access can
// still be created with CREATE_ALWAYS over an existing file.
Result<void> truncate_to_zero(int fd) {
  int mode = fcntl(fd, F_GETFL);
  if (mode >= 0 && (mode & O_ACCMODE) != O_RDONLY && !(mode & O_PATH)) {
    if (ftruncate(fd, 0) != 0) return Error{error_from_errno(errno)};
    return {};
  }
  Fd writer(::open(fd_path(fd).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!writer.valid()) return Error{error_from_errno(errno)};
  if (ftruncate(writer.get(), 0) != 0) return Error{error_from_errno(errno)};
  return {};
}

struct Attempt {
  Fd fd;
  bool created = false;
};

// Creates or opens the name once. An empty descriptor means "lost a race, try again".
Result<Attempt> create_or_open(const Location& where, const OpenRequest& rq) {
  const bool may_create = rq.creation == CREATE_NEW || rq.creation == CREATE_ALWAYS || rq.creation == OPEN_ALWAYS;
  const bool writes = rq.access & GENERIC_WRITE;
  // A handle that neither reads nor writes still gets a descriptor it can ask about the file.
  int flags = rq.access == 0 ? O_RDONLY : (writes ? O_RDWR : O_RDONLY);
  // A planted FIFO or device node must not block the open; cleared once it is a regular file.
  flags |= O_NONBLOCK | O_NOCTTY;
  if (rq.flags & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  if (rq.append) flags |= O_APPEND;
  const mode_t mode = (rq.flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  Attempt out;
  if (may_create) {
    auto made = open_location(where, flags | O_CREAT | O_EXCL, mode);
    if (made) {
      out.fd = std::move(*made);
      out.created = true;
      return out;
    }
    if (made.error() != ERROR_FILE_EXISTS) return Error{made.error()};
    if (rq.creation == CREATE_NEW) return Error{ERROR_FILE_EXISTS};
  }
  auto opened = open_location(where, flags);
  if (!opened && rq.access == 0 && opened.error() == ERROR_ACCESS_DENIED) opened = open_location(where, O_PATH);
  if (!opened) {
    if (opened.error() == ERROR_FILE_NOT_FOUND && may_create) return out;  // deleted meanwhile
    return Error{opened.error()};
  }
  out.fd = std::move(*opened);
  return out;
}

// Everything after the descriptor exists: type, read-only, sharing, truncation, attributes.
// Returns false when the file was deleted under the open and it must start again.
Result<bool> settle(const Location& where, const OpenRequest& rq, const Attempt& a) {
  const int fd = a.fd.get();
  struct stat st {};
  if (fstat(fd, &st) != 0) return Error{error_from_errno(errno)};
  if (!S_ISREG(st.st_mode)) return Error{ERROR_ACCESS_DENIED};
  if (int fl = fcntl(fd, F_GETFL); fl >= 0 && !(fl & O_PATH)) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

  const bool truncates = rq.creation == CREATE_ALWAYS || rq.creation == TRUNCATE_EXISTING;
  if (!a.created && is_read_only(st) && ((rq.access & GENERIC_WRITE) || truncates)) return Error{ERROR_ACCESS_DENIED};

  if (rq.access != 0) {
    auto guard = SharingGuard::take(fd);
    if (!guard) return Error{guard.error()};
    if (fstat(fd, &st) != 0) return Error{error_from_errno(errno)};
    if (st.st_nlink == 0) return false;
    if (auto claimed = claim_sharing(fd, rq.access, rq.share); !claimed) return Error{claimed.error()};
  }

  if (!a.created && truncates) {
    if (auto t = truncate_to_zero(fd); !t) return Error{t.error()};
  }
  if (a.created || rq.creation == CREATE_ALWAYS) {
    // A file made or remade here takes the attributes the caller gave, and archive.
    if (auto s = store_attributes(fd, false, (rq.flags & kSettableAttributes) | FILE_ATTRIBUTE_ARCHIVE); !s)
      return Error{s.error()};
  }
  return true;
}

}  // namespace

Result<OpenedFile> open_file(const char16_t* name, const OpenRequest& rq) {
  if (auto ok = check_request(rq); !ok) return Error{ok.error()};
  auto where = locate(name);
  if (!where) return Error{where.error()};
  if (auto fault = injected_fault("file.open", where->subject())) return Error{*fault};
  if (((rq.access & GENERIC_WRITE) || rq.creation != OPEN_EXISTING) &&
      on_read_only_card(*where->device, where->phone.parts))
    return Error{ERROR_ACCESS_DENIED};
  if (where->phone.is_root() || (where->host.exists && where->host.is_directory)) return Error{ERROR_ACCESS_DENIED};

  for (int i = 0; i < kAttempts; ++i) {
    auto attempt = create_or_open(*where, rq);
    if (!attempt) return Error{attempt.error()};
    if (!attempt->fd.valid()) continue;
    auto settled = settle(*where, rq, *attempt);
    if (!settled) {
      // A refusal for sharing means another handle holds the new file already: it stays.
      if (attempt->created && settled.error() != ERROR_SHARING_VIOLATION) remove_created(*where, attempt->fd.get());
      return Error{settled.error()};
    }
    if (!*settled) continue;
    return OpenedFile{std::move(attempt->fd), where->phone, !attempt->created};
  }
  return Error{ERROR_SHARING_VIOLATION};
}

}  // namespace platform
