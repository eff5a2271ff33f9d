// An open file: one descriptor beneath fs/, which also carries the handle's sharing markers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/api/files.h"
#include "platform/api/types.h"
#include "platform/base/result.h"
#include "platform/device/paths.h"
#include "platform/files/location.h"
#include "platform/files/stream_object.h"

namespace platform {

struct OpenRequest {
  DWORD access = 0;  // GENERIC_READ | GENERIC_WRITE
  DWORD share = 0;   // FILE_SHARE_READ | FILE_SHARE_WRITE
  DWORD creation = OPEN_EXISTING;
  DWORD flags = 0;   // FILE_FLAG_* and the attributes of a new file
  bool append = false;  // every write goes to the end (the C library's "a" modes)
};

struct OpenedFile {
  Fd fd;
  PhonePath path;
  bool existed = false;  // the file was there before the open
};

// The one open routine of CreateFile, _wfopen and CopyFile: checks the fault site
// "file.open", the creation disposition, read-only and sharing, and truncates only once the
// open is allowed. A file created here and then refused is removed again.
Result<OpenedFile> open_file(const char16_t* name, const OpenRequest& request);

class FileObject final : public StreamObject {
 public:
  FileObject(Fd fd, PhonePath path, DWORD access) : fd_(std::move(fd)), path_(std::move(path)), access_(access) {}

  Result<void> read(void* buffer, DWORD size, DWORD& done) override;
  Result<void> write(const void* buffer, DWORD size, DWORD& done) override;
  Result<void> flush() override;
  // Moves to `distance` from the start, the current position or the end and returns the new
  // position. Nothing moves on failure: ERROR_NEGATIVE_SEEK before the start,
  // ERROR_INVALID_PARAMETER beyond `limit`.
  Result<std::int64_t> seek(std::int64_t distance, DWORD method, std::int64_t limit);
  Result<std::uint64_t> size() const;
  Result<void> set_end();

  int fd() const { return fd_.get(); }
  const PhonePath& path() const { return path_; }

 private:
  Fd fd_;
  PhonePath path_;
  DWORD access_;
};

}  // namespace platform
