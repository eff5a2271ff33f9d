// Where a phone path given to a file call lands, and the descriptors the calls act through.
// Every call parses and resolves the path first, then acts with *at() calls relative to a
// descriptor of the parent folder opened beneath fs/, so nothing reaches outside the device.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/result.h"
#include "platform/device/device.h"
#include "platform/device/paths.h"

namespace platform {

// An owned descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

struct Location {
  std::shared_ptr<Device> device;
  PhonePath phone;
  HostPath host;

  // The phone path as fault sites and messages name it ("\My Documents\x.txt").
  std::u16string subject() const { return phone.str(); }
  // The last component as spelled on disk, and the folder that holds it (relative to fs/).
  std::string leaf() const;
  std::string parent_relative() const;
};

// Parses and resolves a path of a file call (ERROR_INVALID_PARAMETER for null).
Result<Location> locate(const char16_t* path, ParseOptions options = {});

// Opens the folder that holds the location (O_PATH).
Result<Fd> open_parent(const Location& where);
// Opens the location itself beneath fs/.
Result<Fd> open_location(const Location& where, int flags, mode_t mode = 0);

// "/proc/self/fd/N": reaches the inode of an open descriptor (O_PATH ones included) for the
// calls that take a path, without resolving any name again.
std::string fd_path(int fd);

}  // namespace platform
