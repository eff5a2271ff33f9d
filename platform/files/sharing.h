// Sharing between every open handle of a device, across processes.
//
// Each handle that reads or writes a file holds shared open-file-description locks on marker
// bytes far beyond any data the file can hold: one that says "open", one per access it has and
// one per kind of access it denies to others. A new open tests the markers that would conflict
// with it. Test and claim happen under the file's flock guard, so two opens cannot both pass.
// The kernel drops the markers when the last descriptor of the handle closes, also when its
// process dies, so nothing stale is left behind. Handles in one process conflict like handles
// in different ones, since every handle has a description of its own.
#pragma once

#include "platform/api/types.h"
#include "platform/base/result.h"

namespace platform {

// Exclusive guard over the sharing markers of the file behind `fd` (any open mode but O_PATH).
class SharingGuard {
 public:
  static Result<SharingGuard> take(int fd);
  SharingGuard(SharingGuard&& o) noexcept;
  SharingGuard& operator=(SharingGuard&&) = delete;
  ~SharingGuard();

 private:
  explicit SharingGuard(int fd) : fd_(fd) {}
  int fd_;
};

// With the guard held: ERROR_SHARING_VIOLATION when an open with `access` and `share` conflicts
// with a handle of the file; otherwise places this handle's markers on `fd`, which must be open
// for reading and stay open as long as the handle.
Result<void> claim_sharing(int fd, DWORD access, DWORD share);

// With the guard held: true when some handle has the file open (it may not be deleted,
// moved or replaced then).
Result<bool> open_by_any_handle(int fd);

}  // namespace platform
