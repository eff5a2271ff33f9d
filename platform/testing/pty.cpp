/*
 * Opens a pseudo-terminal pair and passes bytes through its master end. The constructor makes the
 * slave raw before its path can be asked for, so write and read work at once. Both descriptors are
 * -1 once closed, which the destructor relies on.
 */
#include "platform/testing/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace platform::test {

PtyPair::PtyPair() {
  // O_NOCTTY keeps the terminal from becoming the process's controlling one; O_CLOEXEC keeps it
  // out of programs started with exec.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("posix_openpt");
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname");
  slave_path_ = name;
  keep_slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (keep_slave_ < 0) throw std::runtime_error("open slave");
  // Raw from the start, so that bytes written before the port opens arrive unchanged.
  termios t{};
  tcgetattr(keep_slave_, &t);
  cfmakeraw(&t);
  tcsetattr(keep_slave_, TCSANOW, &t);
}

PtyPair::~PtyPair() {
  if (keep_slave_ >= 0) ::close(keep_slave_);
  if (master_ >= 0) ::close(master_);
}

void PtyPair::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("pty write");
    }
    // One call may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string PtyPair::read(int timeout_ms) {
  std::string out;
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return out;
  char buf[512];
  // Take what has arrived, with a short grace for the rest of one write.
  for (;;) {
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // The 50 ms start anew after each chunk, so a steady sender can hold the call well past
    // timeout_ms.
    if (::poll(&p, 1, 50) <= 0) break;
  }
  return out;
}

void PtyPair::close_master() {
  if (keep_slave_ >= 0) ::close(keep_slave_);
  keep_slave_ = -1;
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

}  // namespace platform::test
