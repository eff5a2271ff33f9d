/*
 * Carries framed messages and file descriptors between processes over abstract Unix sockets that
 * keep packet boundaries. A message up to the inline limit travels in the packet itself; a larger
 * one goes into a sealed memfd, and the packet then holds only the header, flagged, with the memfd
 * as its last descriptor. Preparing and sending are separate steps, so a prepared packet owns all
 * it needs and can be sent again. Receiving undoes both forms and hands back the same bytes and
 * descriptors either way.
 */
#include "platform/server/transport.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/server/protocol.h"

namespace platform::server {

// Takes ownership of `fd` and closes the one held before; a negative value leaves the object
// empty.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

// Writes at explicit offsets, so short writes resume where they stopped and the file position
// stays at 0. A write of zero bytes counts as failure, which keeps the loop from spinning.
bool write_all(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A sealed memfd holding `data`.
UniqueFd memfd_with(std::string_view data) {
  UniqueFd fd(::memfd_create("device-message", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  // The data goes in before the seals, since F_SEAL_WRITE would refuse these writes.
  if (!fd || !write_all(fd.get(), data)) return {};
  ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return fd;
}

// Checks the type and size before allocating, so `out` never grows past kMaxMessage and always has
// room for a header. Reading with pread ignores the file position, which a passed descriptor
// shares with its sender.
bool read_memfd(int fd, std::string& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kHeaderSize) ||
      static_cast<std::size_t>(st.st_size) > kMaxMessage)
    return false;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Fills `out` with the wire bytes and its own duplicates of `fds`; the caller keeps, and still has
// to close, the originals. On false, `out` may be partly filled.
bool prepare_packet(std::string bytes, std::span<const int> fds, Outgoing& out) {
  out.fds.clear();
  for (int fd : fds) {
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy) return false;
    out.fds.push_back(std::move(copy));
  }
  if (bytes.size() <= kInlineLimit) {
    out.wire = std::move(bytes);
    return true;
  }
  UniqueFd body = memfd_with(bytes);
  if (!body) return false;
  // The memfd already holds the whole message with its header unchanged; only this copy of the
  // header gets the flag.
  out.wire = bytes.substr(0, kHeaderSize);
  // The flags are bytes 2 and 3, low byte first: 02 01 reads as 0x0102. The unsigned casts stop a
  // byte of 0x80 or more from being sign-extended.
  std::uint16_t flags = static_cast<std::uint16_t>(static_cast<unsigned char>(out.wire[2]) |
                                                   (static_cast<unsigned char>(out.wire[3]) << 8));
  flags |= kBodyInFd;
  out.wire[2] = static_cast<char>(flags & 0xFF);
  out.wire[3] = static_cast<char>(flags >> 8);
  out.fds.push_back(std::move(body));
  return true;
}

// Returns 0 or an errno value. The packet is left as it was, so after EAGAIN in nonblocking mode
// the same one can be tried again.
int send_prepared(int socket, const Outgoing& packet, bool nonblocking) {
  iovec iov{const_cast<char*>(packet.wire.data()), packet.wire.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // One slot more than kMaxFds, for the memfd of a large message.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (kMaxFds + 1))];
  if (!packet.fds.empty()) {
    std::memset(control, 0, sizeof control);
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * packet.fds.size());
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * packet.fds.size());
    int* out = reinterpret_cast<int*>(CMSG_DATA(c));
    for (std::size_t i = 0; i < packet.fds.size(); ++i) out[i] = packet.fds[i].get();
  }
  // With MSG_NOSIGNAL a peer that has gone gives EPIPE instead of a SIGPIPE that would end the
  // process.
  int flags = MSG_NOSIGNAL | (nonblocking ? MSG_DONTWAIT : 0);
  for (;;) {
    ssize_t n = ::sendmsg(socket, &msg, flags);
    if (n >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Blocks until the packet is accepted. Every failure to prepare it is reported as ENOMEM, a failed
// descriptor duplicate included.
int send_packet(int socket, std::string bytes, std::span<const int> fds) {
  Outgoing out;
  if (!prepare_packet(std::move(bytes), fds, out)) return ENOMEM;
  return send_prepared(socket, out, false);
}

Received receive_packet(int socket, Packet& out, bool nonblocking) {
  // Each receiving thread reads into a buffer of its own, made (and zero-filled) once, and
  // the packet gets only the bytes that came.
  thread_local std::string buffer(kInlineLimit + kHeaderSize, '\0');
  out.bytes.clear();
  out.fds.clear();
  iovec iov{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (kMaxFds + 1))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC | (nonblocking ? MSG_DONTWAIT : 0));
  } while (n < 0 && errno == EINTR);
  // A reset connection counts as an ordinary end; other errors are reported as Malformed.
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Received::WouldBlock;
    return errno == ECONNRESET ? Received::End : Received::Malformed;
  }
  // Take every descriptor first, so that none leaks whatever else is wrong.
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    const int* fds = reinterpret_cast<const int*>(CMSG_DATA(c));
    for (std::size_t i = 0; i < count; ++i) out.fds.emplace_back(fds[i]);
  }
  // A packet socket gives zero bytes when the peer has closed.
  if (n == 0) return Received::End;
  if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || out.fds.size() > kMaxFds + 1) return Received::Malformed;
  out.bytes.assign(buffer.data(), static_cast<std::size_t>(n));
  Header h{};
  if (!read_header(out.bytes, h)) return Received::Malformed;
  if (h.flags & kBodyInFd) {
    // In this form the packet is exactly one header, and the body is the last descriptor, matching
    // the order in prepare_packet.
    if (out.fds.empty() || out.bytes.size() != kHeaderSize) return Received::Malformed;
    std::string whole;
    if (!read_memfd(out.fds.back().get(), whole)) return Received::Malformed;
    // Only the first two bytes are compared, because the flags after them differ between the two
    // headers.
    if (whole.compare(0, 2, out.bytes, 0, 2) != 0) return Received::Malformed;  // the same message
    // Closes the memfd, so the caller sees only the descriptors the sender passed.
    out.fds.pop_back();
    out.bytes = std::move(whole);
  } else if (out.fds.size() > kMaxFds) {
    return Received::Malformed;
  }
  return Received::Packet;
}

// Resolving the path first gives one name for relative, linked and absolute spellings of the same
// folder, even when the folder does not exist yet. The result is the prefix and 16 hex digits.
std::string socket_name(const std::filesystem::path& root) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(root, ec), ec).string();
  if (canonical.empty()) canonical = root.string();
  // FNV-1a, 64 bits: the name only has to tell devices apart; the hello checks the root.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : canonical) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return std::string("phone-device-") + text;
}

namespace {

socklen_t make_address(const std::string& name, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // Abstract: a leading NUL, no file.
  std::size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);
  // The length counts only the bytes used, because in an abstract address trailing zeros would be
  // part of the name. Both ends build it here, so a name too long is cut alike.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

}  // namespace

// Returns a nonblocking listener, or -1 with errno set; a name another socket has bound fails with
// EADDRINUSE.
int listen_on(const std::string& name) {
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_un addr;
  socklen_t len = make_address(name, addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 64) != 0) {
    // close may overwrite errno, so the first failure is kept for the caller.
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// The socket returned is blocking, unlike the listener; -1 leaves the reason in errno.
int connect_to(const std::string& name) {
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr;
  socklen_t len = make_address(name, addr);
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// The kernel recorded these ids when the connection was made; the peer does not send them in a
// message.
std::optional<Peer> peer_of(int socket) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return Peer{cred.uid, cred.pid};
}

}  // namespace platform::server
