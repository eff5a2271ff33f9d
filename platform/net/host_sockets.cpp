/*
 * Carries out IPv4 socket work with POSIX calls and returns 0 or a WSA error number, so callers
 * need not see errno. A descriptor from open_socket goes to connect_ipv4, then to send_all and
 * receive, and ends in close_socket. Nothing is remembered between calls: the caller owns the
 * descriptor and must close it. Name lookups have their own error numbers, because getaddrinfo
 * returns its own codes.
 */
#include "platform/net/host_sockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::net::host {

namespace {

// Pass errno straight after the failed call, before another call can overwrite it. A value not
// listed comes out as 10022, like EINVAL.
int wsa_error(int e) {
  switch (e) {
    case EINTR: return 10004;         // WSAEINTR
    case EBADF: return 10009;         // WSAEBADF
    case EACCES: return 10013;        // WSAEACCES
    case EFAULT: return 10014;        // WSAEFAULT
    case EINVAL: return 10022;        // WSAEINVAL
    case EMFILE:
    case ENFILE: return 10024;        // WSAEMFILE
    case EAGAIN: return 10060;        // a time-out set on the socket: WSAETIMEDOUT
    case EINPROGRESS: return 10036;   // WSAEINPROGRESS
    case EALREADY: return 10037;      // WSAEALREADY
    case ENOTSOCK: return 10038;      // WSAENOTSOCK
    case EMSGSIZE: return 10040;      // WSAEMSGSIZE
    case EAFNOSUPPORT: return 10047;  // WSAEAFNOSUPPORT
    case EADDRINUSE: return 10048;    // WSAEADDRINUSE
    case EADDRNOTAVAIL: return 10049; // WSAEADDRNOTAVAIL
    case ENETDOWN: return 10050;      // WSAENETDOWN
    case ENETUNREACH: return 10051;   // WSAENETUNREACH
    case ENETRESET: return 10052;     // WSAENETRESET
    case ECONNABORTED: return 10053;  // WSAECONNABORTED
    case ECONNRESET:
    case EPIPE: return 10054;         // WSAECONNRESET
    case ENOBUFS:
    case ENOMEM: return 10055;        // WSAENOBUFS
    case EISCONN: return 10056;       // WSAEISCONN
    case ENOTCONN: return 10057;      // WSAENOTCONN
    case ETIMEDOUT: return 10060;     // WSAETIMEDOUT
    case ECONNREFUSED: return 10061;  // WSAECONNREFUSED
    case EHOSTDOWN: return 10064;     // WSAEHOSTDOWN
    case EHOSTUNREACH: return 10065;  // WSAEHOSTUNREACH
    default: return 10022;
  }
}

}  // namespace

int open_socket(bool stream, int& fd) {
  fd = ::socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  return fd < 0 ? wsa_error(errno) : 0;
}

int connect_ipv4(int fd, std::uint32_t address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Stored as given: the port is already in network byte order, and an htons here would swap it
  // back on a little-endian host.
  a.sin_port = port;
  a.sin_addr.s_addr = address;
  for (;;) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return 0;
    if (errno != EINTR) return wsa_error(errno);
  }
}

int send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // No SIGPIPE: a peer that went away is an error of this call, not the end of the process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return wsa_error(errno);
    }
    // send may take part of the data: if 600 of 1000 bytes go, the next turn sends the remaining
    // 400. On an error the caller does not learn how much went out.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int receive(int fd, char* data, std::size_t size, std::size_t& got) {
  got = 0;
  for (;;) {
    ssize_t n = ::recv(fd, data, size, 0);
    if (n >= 0) {
      // For a stream, 0 bytes with result 0 means that the peer has ended its sending side,
      // provided size was not 0.
      got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return wsa_error(errno);
  }
}

int shutdown_socket(int fd, int how) {
  int h = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  return ::shutdown(fd, h) == 0 ? 0 : wsa_error(errno);
}

void close_socket(int fd) { ::close(fd); }

int set_timeout(int fd, bool receive_side, std::uint32_t milliseconds) {
  timeval tv{};
  tv.tv_sec = milliseconds / 1000;
  // 1500 ms becomes 1 s and 500000 microseconds; the field must stay below one million. A value of
  // 0 ms turns the time-out off.
  tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  int opt = receive_side ? SO_RCVTIMEO : SO_SNDTIMEO;
  return ::setsockopt(fd, SOL_SOCKET, opt, &tv, sizeof tv) == 0 ? 0 : wsa_error(errno);
}

int resolve_ipv4(const std::string& name, std::vector<std::uint32_t>& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps the resolver from listing an address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int r = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (r != 0) {
    switch (r) {
      case EAI_AGAIN: return 11002;   // WSATRY_AGAIN
      case EAI_FAIL: return 11003;    // WSANO_RECOVERY
      case EAI_NODATA:
      case EAI_ADDRFAMILY: return 11004;  // WSANO_DATA
      default: return 11001;          // WSAHOST_NOT_FOUND
    }
  }
  for (addrinfo* a = list; a; a = a->ai_next) {
    auto v = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    for (auto x : addresses) seen = seen || x == v;
    // Appends in the resolver's order, without duplicates, after whatever the vector already
    // holds.
    if (!seen) addresses.push_back(v);
  }
  ::freeaddrinfo(list);
  return addresses.empty() ? 11004 : 0;
}

}  // namespace platform::net::host
