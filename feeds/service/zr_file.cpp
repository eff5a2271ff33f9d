#include "feeds/service/zr_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/device/device.h"
#include "platform/device/paths.h"

namespace {

// Memory files stay far below this; it keeps a damaged offset from asking for gigabytes.
constexpr std::uint64_t kMemoryFileLimit = std::uint64_t{1} << 31;

class HostFile final : public ZrFile {
 public:
  explicit HostFile(int fd) : fd_(fd) {}
  ~HostFile() override { ::close(fd_); }

  long long ReadAt(std::uint64_t offset, void* data, std::size_t n) override {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return -1;
    auto* p = static_cast<std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (r == 0) break;
      done += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(done);
  }

  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < n) {
      ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (r == 0) return false;
      done += static_cast<std::size_t>(r);
    }
    return true;
  }

  bool GetSize(std::uint64_t& size) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
  }

  bool SetSize(std::uint64_t size) override {
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
  }

  bool Flush() override { return ::fdatasync(fd_) == 0; }

 private:
  int fd_;
};

}  // namespace

platform::Result<std::unique_ptr<ZrFile>> ZrOpenDeviceFile(std::u16string_view phone_path, bool create) {
  using platform::Error;
  auto device = platform::current_device();
  if (!device) return Error{ERROR_NOT_READY};
  auto parsed = platform::parse_phone_path(phone_path);
  if (!parsed) return Error{parsed.error()};
  auto where = platform::resolve(*device, *parsed);
  if (!where) return Error{where.error()};
  if (where->is_directory) return Error{ERROR_ACCESS_DENIED};
  if (!where->exists && !create) return Error{ERROR_FILE_NOT_FOUND};
  int flags = O_RDWR | (create ? O_CREAT : 0);
  auto fd = platform::open_beneath(*device, where->relative, flags, 0666);
  if (!fd) return Error{fd.error()};
  return std::unique_ptr<ZrFile>(new HostFile(*fd));
}

ZrMemoryFile::ZrMemoryFile(std::shared_ptr<std::vector<std::uint8_t>> bytes) : bytes_(std::move(bytes)) {
  if (!bytes_) bytes_ = std::make_shared<std::vector<std::uint8_t>>();
}

long long ZrMemoryFile::ReadAt(std::uint64_t offset, void* data, std::size_t n) {
  const auto size = static_cast<std::uint64_t>(bytes_->size());
  if (offset >= size || n == 0) return 0;
  std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
  std::memcpy(data, bytes_->data() + offset, k);
  return static_cast<long long>(k);
}

bool ZrMemoryFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
  if (offset > kMemoryFileLimit || n > kMemoryFileLimit - offset) return false;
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
