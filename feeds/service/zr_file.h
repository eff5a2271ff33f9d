// The byte store under a record file: positioned reads and writes, size and flush. Record
// files reach their bytes only through this, so they run the same over a file of the device
// and over memory (tests, the fuzz target).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

class ZrFile {
 public:
  virtual ~ZrFile() = default;
  // Bytes read at `offset`: fewer than `n` only at the end of the file; -1 on an error.
  virtual long long ReadAt(std::uint64_t offset, void* data, std::size_t n) = 0;
  // true when all `n` bytes were written (the file grows as needed).
  virtual bool WriteAt(std::uint64_t offset, const void* data, std::size_t n) = 0;
  virtual bool GetSize(std::uint64_t& size) = 0;
  // Cuts or extends (with zeros) the file to `size` bytes.
  virtual bool SetSize(std::uint64_t size) = 0;
  // Brings the file's contents to the volume.
  virtual bool Flush() = 0;
};

// A file of the device, opened by its phone path through the platform's file calls for reading
// and writing, others may only read meanwhile. With `create` a missing file is created and an
// existing one kept. Fails with the platform's error code (ERROR_FILE_NOT_FOUND for a missing
// file, ERROR_PATH_NOT_FOUND for a missing folder, ERROR_SHARING_VIOLATION when it is open).
platform::Result<std::unique_ptr<ZrFile>> ZrOpenDeviceFile(std::u16string_view phone_path, bool create);

// A file held in memory; the bytes are shared with whoever made it, so they can be examined
// after the record file let go of them.
class ZrMemoryFile : public ZrFile {
 public:
  explicit ZrMemoryFile(std::shared_ptr<std::vector<std::uint8_t>> bytes);
  long long ReadAt(std::uint64_t offset, void* data, std::size_t n) override;
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n) override;
  bool GetSize(std::uint64_t& size) override;
  bool SetSize(std::uint64_t size) override;
  bool Flush() override { return true; }

  const std::shared_ptr<std::vector<std::uint8_t>>& bytes() const { return bytes_; }

 private:
  std::shared_ptr<std::vector<std::uint8_t>> bytes_;
};
