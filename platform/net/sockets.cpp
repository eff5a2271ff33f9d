// The socket library's calls (only the platform's declarations here; the host's sockets sit
// behind host_sockets.h).
#include "platform/api/sockets.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/faults.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/net/host_sockets.h"
#include "platform/net/network_profile.h"

namespace {

using namespace platform;
namespace host = platform::net::host;

// WSAStartup adds one and WSACleanup takes one away; socket, gethostbyname and gethostname refuse
// to work at zero.
std::atomic<int> startups{0};

// One socket of the program. Its descriptor stays open while a call still uses it, so that a
// closesocket from another thread never lets the descriptor be reused under that call.
class Socket final : public KernelObject {
 public:
  // Takes ownership of fd: the destructor closes it once the handle and the running calls have
  // dropped their shared_ptr.
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() override { host::close_socket(fd_); }
  int fd() const { return fd_; }
  void close() {
    // The flag goes up before the shutdown, so a call that wakes from it already sees closed() and
    // reports WSAEINTR.
    closed_ = true;
    host::shutdown_socket(fd_, 2);  // wakes a call blocked on it
  }
  bool closed() const { return closed_; }
  void set_peer(std::u16string peer) {
    std::lock_guard g(m_);
    peer_ = std::move(peer);
  }
  std::u16string peer() const {
    std::lock_guard g(m_);
    return peer_;
  }

 private:
  int fd_;
  std::atomic<bool> closed_{false};
  mutable std::mutex m_;
  std::u16string peer_;  // the subject of the network fault sites
};

// The returned shared_ptr keeps the descriptor open for the caller's whole call. Testing closed()
// also turns away a call that got the object just before closesocket removed its handle.
std::shared_ptr<Socket> find_socket(SOCKET s) {
  auto o = lookup_handle_as<Socket>(reinterpret_cast<HANDLE>(s));
  return o && !o->closed() ? o : nullptr;
}

int fail(int error) {
  SetLastError(static_cast<DWORD>(error));
  return SOCKET_ERROR;
}

std::string dotted(std::uint32_t network_order) {
  const auto* b = reinterpret_cast<const unsigned char*>(&network_order);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

// The lookup result of the calling thread.
struct HostEntry {
  std::string name;
  std::vector<std::array<char, 4>> addresses;
  std::vector<char*> address_list;
  char* no_aliases[1] = {nullptr};
  hostent entry{};
};

hostent* fill_entry(const std::string& name, const std::vector<std::uint32_t>& addresses) {
  // One result per thread: the returned pointer stays valid, but the next lookup on the same
  // thread overwrites what it points to.
  thread_local HostEntry e;
  e.name = name;
  e.addresses.clear();
  for (std::uint32_t a : addresses) {
    std::array<char, 4> bytes;
    std::memcpy(bytes.data(), &a, 4);
    e.addresses.push_back(bytes);
  }
  e.address_list.clear();
  // Pointers are taken only after the addresses are all in place, since a push_back that grows the
  // vector would move them. The closing nullptr marks the end of the list.
  for (auto& a : e.addresses) e.address_list.push_back(a.data());
  e.address_list.push_back(nullptr);
  e.entry.h_name = e.name.data();
  e.entry.h_aliases = e.no_aliases;
  e.entry.h_addrtype = AF_INET;
  e.entry.h_length = 4;
  e.entry.h_addr_list = e.address_list.data();
  return &e.entry;
}

std::uint32_t to_network(const std::array<unsigned char, 4>& a) {
  std::uint32_t v;
  std::memcpy(&v, a.data(), 4);
  return v;
}

}  // namespace

int WSAStartup(WORD version_requested, LPWSADATA data) {
  if (!data) return WSAEFAULT;
  // The major version sits in the low byte. Versions 0.x and 1.0 are refused, 1.1 and 2.0 are
  // granted as asked, and 2.3 or 3.0 is answered with 2.2.
  BYTE major = LOBYTE(version_requested);
  BYTE minor = HIBYTE(version_requested);
  if (major == 0 || (major == 1 && minor == 0)) return WSAVERNOTSUPPORTED;
  std::memset(data, 0, sizeof *data);
  data->wVersion = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : version_requested;
  data->wHighVersion = MAKEWORD(2, 2);
  std::snprintf(data->szDescription, sizeof data->szDescription, "Platform sockets");
  std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
  data->iMaxSockets = 1024;
  data->iMaxUdpDg = 65467;
  ++startups;
  return 0;
}

int WSACleanup() {
  int n = startups.load();
  // A failed exchange reloads n, so two threads cannot both take the last count and it does not
  // drop below zero. After a success n still holds the old positive count, so the error below is
  // met only when nothing was left to take.
  while (n > 0 && !startups.compare_exchange_weak(n, n - 1)) {
  }
  if (n <= 0) return fail(WSANOTINITIALISED);
  return 0;
}

int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

SOCKET socket(int af, int type, int protocol) {
  if (startups.load() <= 0) return fail(WSANOTINITIALISED), INVALID_SOCKET;
  if (af != AF_INET) return fail(WSAEAFNOSUPPORT), INVALID_SOCKET;
  if (type != SOCK_STREAM && type != SOCK_DGRAM) return fail(WSAESOCKTNOSUPPORT), INVALID_SOCKET;
  int expected = type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP;
  if (protocol != 0 && protocol != expected) return fail(WSAEPROTONOSUPPORT), INVALID_SOCKET;
  int fd = -1;
  if (int e = host::open_socket(type == SOCK_STREAM, fd)) return fail(e), INVALID_SOCKET;
  return reinterpret_cast<SOCKET>(insert_handle(std::make_shared<Socket>(fd)));
}

int connect(SOCKET s, const sockaddr* name, int name_length) {
  auto sock = find_socket(s);
  if (!sock) return fail(WSAENOTSOCK);
  if (!name || name_length < static_cast<int>(sizeof(sockaddr_in))) return fail(WSAEFAULT);
  sockaddr_in a;
  std::memcpy(&a, name, sizeof a);
  if (a.sin_family != AF_INET) return fail(WSAEAFNOSUPPORT);
  // Set before the fault check, which gets the peer as its subject, and kept for the later checks
  // in send and recv. Address and port go on to the host in network order.
  sock->set_peer(utf8_to_utf16(dotted(a.sin_addr.s_addr)));
  if (auto f = injected_fault("net.connect", sock->peer())) return fail(static_cast<int>(*f));
  // When closesocket on another thread shut the descriptor down, the host's error is only a
  // symptom, so WSAEINTR is reported in its place.
  if (int e = host::connect_ipv4(sock->fd(), a.sin_addr.s_addr, a.sin_port)) return fail(sock->closed() ? WSAEINTR : e);
  return 0;
}

int send(SOCKET s, const char* buffer, int length, int) {
  auto sock = find_socket(s);
  if (!sock) return fail(WSAENOTSOCK);
  if (length < 0 || (!buffer && length > 0)) return fail(WSAEFAULT);
  if (auto f = injected_fault("net.send", sock->peer())) return fail(static_cast<int>(*f));
  if (int e = host::send_all(sock->fd(), buffer, static_cast<std::size_t>(length))) return fail(sock->closed() ? WSAEINTR : e);
  return length;
}

int recv(SOCKET s, char* buffer, int length, int) {
  auto sock = find_socket(s);
  if (!sock) return fail(WSAENOTSOCK);
  if (length < 0 || (!buffer && length > 0)) return fail(WSAEFAULT);
  if (auto f = injected_fault("net.receive", sock->peer())) return fail(static_cast<int>(*f));
  std::size_t got = 0;
  int e = host::receive(sock->fd(), buffer, static_cast<std::size_t>(length), got);
  // Closed is tested before the result, because a read woken by the shutdown may come back without
  // an error and with 0 bytes, which would look like the peer's orderly end.
  if (sock->closed()) return fail(WSAEINTR);
  if (e) return fail(e);
  return static_cast<int>(got);
}

int shutdown(SOCKET s, int how) {
  auto sock = find_socket(s);
  if (!sock) return fail(WSAENOTSOCK);
  if (how < SD_RECEIVE || how > SD_BOTH) return fail(WSAEINVAL);
  if (int e = host::shutdown_socket(sock->fd(), how)) return fail(e);
  return 0;
}

int closesocket(SOCKET s) {
  auto sock = find_socket(s);
  if (!sock) return fail(WSAENOTSOCK);
  // The handle goes first so that new calls cannot find the socket, then close() wakes those
  // already blocked. sock keeps the object alive in between; the descriptor closes when the last
  // user lets go.
  close_handle(reinterpret_cast<HANDLE>(s));
  sock->close();
  return 0;
}

int setsockopt(SOCKET s, int level, int option_name, const char* option_value, int option_length) {
  auto sock = find_socket(s);
  if (!sock) return fail(WSAENOTSOCK);
  if (level != SOL_SOCKET || (option_name != SO_RCVTIMEO && option_name != SO_SNDTIMEO)) return fail(WSAENOPROTOOPT);
  if (!option_value || option_length < static_cast<int>(sizeof(DWORD))) return fail(WSAEFAULT);
  DWORD ms;
  std::memcpy(&ms, option_value, sizeof ms);
  if (int e = host::set_timeout(sock->fd(), option_name == SO_RCVTIMEO, ms)) return fail(e);
  return 0;
}

hostent* gethostbyname(const char* name) {
  if (startups.load() <= 0) return fail(WSANOTINITIALISED), nullptr;
  if (!name) return fail(WSAEFAULT), nullptr;
  std::string n = name;
  if (auto a = net::parse_dotted(n)) return fill_entry(n, {to_network(*a)});
  // The device's own name and the pass-through peer are the profile's to answer.
  auto profile = net::network_profile();
  std::string answer;
  bool from_profile = false;
  if (equal_nocase_utf8(n, profile.host_name)) {
    answer = profile.address;
    from_profile = true;
  } else if (equal_nocase_utf8(n, "ppp_peer")) {
    answer = profile.ppp_peer;
    from_profile = true;
  }
  if (from_profile) {
    auto a = net::parse_dotted(answer);
    // An empty or malformed profile address ends the lookup here and is not passed on to the
    // host's resolver.
    if (!a) return fail(WSAHOST_NOT_FOUND), nullptr;
    return fill_entry(n, {to_network(*a)});
  }
  std::vector<std::uint32_t> found;
  if (int e = host::resolve_ipv4(n, found)) return fail(e), nullptr;
  return fill_entry(n, found);
}

int gethostname(char* name, int name_length) {
  if (startups.load() <= 0) return fail(WSANOTINITIALISED);
  std::string own = net::network_profile().host_name;
  // The name needs room for its NUL, so "Phone" takes 6 bytes; a smaller buffer is left untouched.
  if (!name || name_length < static_cast<int>(own.size()) + 1) return fail(WSAEFAULT);
  std::memcpy(name, own.c_str(), own.size() + 1);
  return 0;
}

u_long inet_addr(const char* text) {
  if (!text) return INADDR_NONE;
  auto a = net::parse_dotted(text);
  return a ? to_network(*a) : INADDR_NONE;
}

char* inet_ntoa(in_addr address) {
  // Each thread has its own buffer, which its next call overwrites.
  thread_local char text[16];
  std::snprintf(text, sizeof text, "%s", dotted(address.s_addr).c_str());
  return text;
}
