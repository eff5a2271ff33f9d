// Packets from a greeted client, as the server reads them: whatever arrives, the server answers
// or drops the client, and never reads out of bounds. The input is a series of packets, each
// preceded by its length (two bytes, little-endian). Starts are left out: they would run
// whatever program the input names.
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/device/device.h"
#include "platform/server/server.h"

using namespace platform;
using namespace platform::server;

namespace {

Server& the_server() {
  static Server* server = [] {
    char dir[] = "/tmp/fuzz-device-XXXXXX";
    if (!mkdtemp(dir)) abort();
    setenv("DEVICE_ROOT", dir, 1);
    auto device = open_current_device();
    if (!device) abort();
    std::filesystem::create_directories((*device)->run_dir());
    return new Server(*device, UniqueFd(), UniqueFd());
  }();
  return *server;
}

Packet packet_of(std::string bytes) {
  Packet p;
  p.bytes = std::move(bytes);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Server& server = the_server();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  ClientId id = server.add_client_for_test(UniqueFd(pair[0]), ::getpid());
  Writer hello(Op::Hello, 1);
  hello.u32(kProtocolVersion).str8(current_device()->root().string()).u32(0).u32(0).str16(u"fuzz");
  server.receive_for_test(id, packet_of(hello.data()));
  std::size_t at = 0;
  char sink[65536];
  while (at + 2 <= size) {
    std::size_t n = data[at] | (data[at + 1] << 8);
    at += 2;
    n = std::min(n, size - at);
    std::string bytes(reinterpret_cast<const char*>(data) + at, n);
    at += n;
    Header h{};
    if (read_header(bytes, h) && h.op == static_cast<std::uint16_t>(Op::Spawn)) continue;
    server.receive_for_test(id, packet_of(std::move(bytes)));
    while (::recv(pair[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }
  // The client goes, as one whose connection ends: a packet too short for a header drops it.
  server.receive_for_test(id, packet_of("x"));
  ::close(pair[1]);
  return 0;
}
