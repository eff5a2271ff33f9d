#include "platform/kernel/idle_timer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "platform/api/kernel.h"
#include "platform/device/device.h"
#include "platform/device/journal.h"

namespace platform {

namespace {

std::filesystem::path count_file(const Device& device) { return device.root() / "idle_resets"; }

std::uint64_t parse_count(const char* text, ssize_t n) {
  std::uint64_t value = 0;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// Adds one to the device's count under an exclusive lock on the file; the new count, 0 when the
// file cannot be used.
std::uint64_t add_reset(const Device& device) {
  int fd = ::open(count_file(device).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  std::uint64_t count = 0;
  if (::flock(fd, LOCK_EX) == 0) {
    char text[32];
    ssize_t n = ::pread(fd, text, sizeof text, 0);
    count = parse_count(text, n) + 1;
    std::string out = std::to_string(count) + "\n";
    if (::pwrite(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size()) ||
        ::ftruncate(fd, static_cast<off_t>(out.size())) != 0)
      count = 0;
  }
  ::close(fd);  // releases the lock
  return count;
}

}  // namespace

std::uint64_t idle_timer_resets(const Device& device) {
  int fd = ::open(count_file(device).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::uint64_t count = 0;
  if (::flock(fd, LOCK_SH) == 0) {
    char text[32];
    count = parse_count(text, ::pread(fd, text, sizeof text, 0));
  }
  ::close(fd);
  return count;
}

}  // namespace platform

void SystemIdleTimerReset() {
  auto device = platform::current_device();
  if (!device) return;
  if (platform::add_reset(*device) == 0) return;
  // The first reset of this program on this device goes to the journal.
  static std::mutex m;
  static std::set<std::filesystem::path> journalled;
  std::lock_guard g(m);
  if (journalled.insert(device->root()).second) platform::journal(*device, "idle_timer.reset", {});
}
