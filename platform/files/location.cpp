/*
 * Turns phone paths into host locations and opens them beneath the device's root. locate parses
 * the path, rejects one on a removed card and resolves the rest; the resulting Location keeps the
 * device with both forms of the path. open_parent and open_location work from that result, and Fd
 * closes whatever descriptor it owns.
 */
#include "platform/files/location.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/base/text.h"
#include "platform/files/flash_cards.h"

namespace platform {

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    // The source is left at -1, so its destructor closes nothing.
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

std::string Location::leaf() const {
  // For a/b.txt the leaf is b.txt and the parent a; without a slash the parent is the empty
  // string.
  auto slash = host.relative.rfind('/');
  return slash == std::string::npos ? host.relative : host.relative.substr(slash + 1);
}

std::string Location::parent_relative() const {
  auto slash = host.relative.rfind('/');
  return slash == std::string::npos ? std::string() : host.relative.substr(0, slash);
}

Result<Location> locate(const char16_t* path, ParseOptions options) {
  if (!path) return Error{ERROR_INVALID_PARAMETER};
  auto parsed = parse_phone_path(u16_view(path), options);
  if (!parsed) return Error{parsed.error()};
  auto device = current_device();
  if (!device) return Error{ERROR_PATH_NOT_FOUND};
  // Nothing on a card that was taken out can be reached.
  if (auto card = card_of(*device, parsed->parts); card && !card->present) return Error{ERROR_PATH_NOT_FOUND};
  auto host = resolve(*device, *parsed);
  if (!host) return Error{host.error()};
  return Location{std::move(device), std::move(*parsed), std::move(*host)};
}

Result<Fd> open_parent(const Location& where) {
  auto fd = open_beneath(*where.device, where.parent_relative(), O_PATH | O_DIRECTORY);
  if (!fd) return Error{fd.error() == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : fd.error()};
  return Fd(*fd);
}

Result<Fd> open_location(const Location& where, int flags, mode_t mode) {
  auto fd = open_beneath(*where.device, where.host.relative, flags, mode);
  if (!fd) return Error{fd.error()};
  return Fd(*fd);
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace platform
