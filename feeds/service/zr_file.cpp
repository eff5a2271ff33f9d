/*
 * Stores bytes at given positions, either in a device file or in a shared vector, behind one
 * interface. A device transfer first moves the handle's single file pointer and then loops until
 * the whole count is done, so two threads must not use one object at once. The memory store works
 * on its vector directly and checks a size limit before growing it. Both report the end of the
 * file as a short count or 0 and a failed write as false, so callers can treat them alike.
 */
#include "feeds/service/zr_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "platform/api/errors.h"
#include "platform/api/files.h"
#include "platform/api/sync.h"

namespace {

// Memory files stay far below this; it keeps a damaged offset from asking for gigabytes.
constexpr std::uint64_t kMemoryFileLimit = std::uint64_t{1} << 31;

// Transfers go through the platform's file calls in pieces a DWORD can count.
constexpr std::size_t kTransferStep = 1u << 30;

// A file of the device, opened with the platform's file calls: read and write access, others
// may only read meanwhile.
class DeviceFile final : public ZrFile {
 public:
  // Takes over the handle; the destructor closes it.
  explicit DeviceFile(HANDLE handle) : handle_(handle) {}
  ~DeviceFile() override { CloseHandle(handle_); }

  long long ReadAt(std::uint64_t offset, void* data, std::size_t n) override {
    if (!Seek(offset)) return -1;
    auto* p = static_cast<std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < n) {
      DWORD got = 0;
      const auto step = static_cast<DWORD>(std::min(n - done, kTransferStep));
      if (!ReadFile(handle_, p + done, step, &got, nullptr)) return -1;
      // Success with 0 bytes means the end of the file, so the caller gets a short count and not
      // an error.
      if (got == 0) break;
      done += got;
    }
    return static_cast<long long>(done);
  }

  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    if (!Seek(offset)) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < n) {
      DWORD put = 0;
      const auto step = static_cast<DWORD>(std::min(n - done, kTransferStep));
      // A successful write of 0 bytes counts as a failure, or the loop would not end. Bytes put by
      // earlier steps stay in the file.
      if (!WriteFile(handle_, p + done, step, &put, nullptr) || put == 0) return false;
      done += put;
    }
    return true;
  }

  bool GetSize(std::uint64_t& size) override {
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(handle_, &high);
    // 0xFFFFFFFF is also a valid low half, so only the last error, cleared beforehand, tells a
    // failure from a file of 4294967295 bytes.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    size = (std::uint64_t{high} << 32) | low;
    return true;
  }

  // SetEndOfFile cuts or extends at the file pointer, hence the seek before it.
  bool SetSize(std::uint64_t size) override { return Seek(size) && SetEndOfFile(handle_); }
  bool Flush() override { return FlushFileBuffers(handle_) != FALSE; }

 private:
  bool Seek(std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    // The offset is split in halves: 0x100000005 gives high 1 and low 5. As with the size, the low
    // half alone cannot show a failure.
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(handle_, static_cast<LONG>(offset & 0xFFFFFFFF), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
  }

  HANDLE handle_;
};

}  // namespace

platform::Result<std::unique_ptr<ZrFile>> ZrOpenDeviceFile(std::u16string_view phone_path, bool create) {
  // The view need not end in a zero, which CreateFileW requires, so the path is copied.
  const std::u16string path(phone_path);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return platform::Error{GetLastError()};
  return std::unique_ptr<ZrFile>(new DeviceFile(h));
}

ZrMemoryFile::ZrMemoryFile(std::shared_ptr<std::vector<std::uint8_t>> bytes) : bytes_(std::move(bytes)) {
  if (!bytes_) bytes_ = std::make_shared<std::vector<std::uint8_t>>();
}

long long ZrMemoryFile::ReadAt(std::uint64_t offset, void* data, std::size_t n) {
  const auto size = static_cast<std::uint64_t>(bytes_->size());
  if (offset >= size || n == 0) return 0;
  // Only what lies before the end is copied: with 10 bytes held, 5 asked for at offset 8 give 2.
  std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
  std::memcpy(data, bytes_->data() + offset, k);
  return static_cast<long long>(k);
}

bool ZrMemoryFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
  // Subtracting from the limit, not adding to the offset, keeps a huge n from wrapping round and
  // passing the check.
  if (offset > kMemoryFileLimit || n > kMemoryFileLimit - offset) return false;
  const auto* from = static_cast<const std::uint8_t*>(data);
  if (offset == bytes_->size()) {
    // An append: the bytes go in without filling their room first; the room grows by half
    // the size at least, so a file written record by record is copied a few times only.
    if (bytes_->capacity() - bytes_->size() < n) bytes_->reserve(std::max(bytes_->size() + n, bytes_->size() * 3 / 2));
    // The source must not lie inside this vector, since growing it may move the bytes.
    bytes_->insert(bytes_->end(), from, from + n);
    return true;
  }
  // A write behind the end fills the space between with zeros: 4 bytes at offset 15 of a 10-byte
  // file make it 19 long, with 10 to 14 zero.
  if (offset + n > bytes_->size()) bytes_->resize(static_cast<std::size_t>(offset + n));
  if (n) std::memcpy(bytes_->data() + offset, data, n);
  return true;
}

bool ZrMemoryFile::GetSize(std::uint64_t& size) {
  size = bytes_->size();
  return true;
}

bool ZrMemoryFile::SetSize(std::uint64_t size) {
  if (size > kMemoryFileLimit) return false;
  bytes_->resize(static_cast<std::size_t>(size));
  return true;
}
