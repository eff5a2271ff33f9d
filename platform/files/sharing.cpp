/*
 * Keeps the sharing state of open files in the kernel, as byte-range locks on the file itself, so
 * this process holds no table of it. A caller takes SharingGuard first; claim_sharing then probes
 * for conflicting markers and sets its own, while open_by_any_handle probes the open marker alone.
 * Both need the guard held until they return, since probing and placing are separate calls.
 */
#include "platform/files/sharing.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/api/files.h"
#include "platform/device/paths.h"

namespace platform {

namespace {

// Markers sit at the top of the offset range, where no file of the device reaches.
constexpr off_t kMarkerBase = 0x7FFFFFFF00000000;
enum Marker : off_t { kOpen = 0, kReads = 1, kWrites = 2, kDeniesRead = 3, kDeniesWrite = 4 };

// Zeroed first because open-file-description locks require l_pid to be 0.
struct flock marker_lock(short type, Marker m) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kMarkerBase + m;
  fl.l_len = 1;
  return fl;
}

// True when another open file description holds the marker.
Result<bool> held(int fd, Marker m) {
  // Probes as a writer, since a shared probe would not collide with the shared locks that place()
  // sets.
  auto fl = marker_lock(F_WRLCK, m);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return Error{error_from_errno(errno)};
  return fl.l_type != F_UNLCK;
}

Result<void> place(int fd, Marker m) {
  auto fl = marker_lock(F_RDLCK, m);
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) return Error{error_from_errno(errno)};
  return {};
}

}  // namespace

Result<SharingGuard> SharingGuard::take(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return Error{error_from_errno(errno)};
  }
  return SharingGuard(fd);
}

SharingGuard::SharingGuard(SharingGuard&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }

// The descriptor is borrowed, so it must stay open until this runs.
SharingGuard::~SharingGuard() {
  if (fd_ >= 0) flock(fd_, LOCK_UN);
}

Result<void> claim_sharing(int fd, DWORD access, DWORD share) {
  struct Rule {
    bool applies;
    Marker conflicting;
  } rules[] = {
      {(access & GENERIC_READ) != 0, kDeniesRead},
      {(access & GENERIC_WRITE) != 0, kDeniesWrite},
      {(share & FILE_SHARE_READ) == 0, kReads},
      {(share & FILE_SHARE_WRITE) == 0, kWrites},
  };
  // All tests come before the first marker, so a refused open leaves none. A reader that shares
  // only reading holds kDeniesWrite, which stops a later writer at the second rule.
  for (const auto& rule : rules) {
    if (!rule.applies) continue;
    auto h = held(fd, rule.conflicting);
    if (!h) return Error{h.error()};
    if (*h) return Error{ERROR_SHARING_VIOLATION};
  }
  struct Mark {
    bool applies;
    Marker marker;
  } marks[] = {
      {true, kOpen},
      {(access & GENERIC_READ) != 0, kReads},
      {(access & GENERIC_WRITE) != 0, kWrites},
      {(share & FILE_SHARE_READ) == 0, kDeniesRead},
      {(share & FILE_SHARE_WRITE) == 0, kDeniesWrite},
  };
  for (const auto& mark : marks) {
    if (!mark.applies) continue;
    if (auto r = place(fd, mark.marker); !r) return r;
  }
  return {};
}

Result<bool> open_by_any_handle(int fd) { return held(fd, kOpen); }

}  // namespace platform
