// Sockets and packets between the device server and its clients.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform::server {

// An owned descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct Packet {
  std::string bytes;  // header and body
  std::vector<UniqueFd> fds;
};

// A packet ready for the wire: bodies beyond the inline limit already moved into a memfd.
struct Outgoing {
  std::string wire;
  std::vector<UniqueFd> fds;
};

// Prepares `bytes` with copies of `fds`; false when a memfd cannot be made.
bool prepare_packet(std::string bytes, std::span<const int> fds, Outgoing& out);
// Sends a prepared packet: 0, or the errno (EAGAIN for a non-blocking socket that is full).
int send_prepared(int socket, const Outgoing& packet, bool nonblocking);
// Prepares and sends, blocking: 0 or the errno.
int send_packet(int socket, std::string bytes, std::span<const int> fds = {});

enum class Received { Packet, End, WouldBlock, Malformed };
// Receives one packet (resolving a memfd body). Malformed: too many descriptors, a truncated
// packet, a short header or an unreadable memfd body.
Received receive_packet(int socket, Packet& out, bool nonblocking);

// The abstract socket name of the device at `root` (a hash of its canonical path, so the name
// fits whatever the path's length).
std::string socket_name(const std::filesystem::path& root);

// A listening SOCK_SEQPACKET socket on the abstract name, close-on-exec and non-blocking.
int listen_on(const std::string& name);
// Connects (close-on-exec, blocking); -1 with errno when nobody listens.
int connect_to(const std::string& name);
// The uid and pid of the peer of a connected socket.
struct Peer {
  uid_t uid;
  pid_t pid;
};
std::optional<Peer> peer_of(int socket);

}  // namespace platform::server
