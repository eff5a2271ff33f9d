// What the device profile says about the device's own network ([network] in device.ini): its
// host name and address, the desktop pass-through peer, and the certificates it trusts beyond
// the system's CA bundle.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace platform::net {

struct NetworkProfile {
  std::string host_name;  // what gethostname answers
  std::string address;    // what the own host name resolves to (dotted), empty: none
  std::string ppp_peer;   // what "ppp_peer" resolves to, empty: no pass-through peer
};

NetworkProfile network_profile();

// "a.b.c.d" with four decimal parts of at most 255.
std::optional<std::array<unsigned char, 4>> parse_dotted(std::string_view text);
// A network address in the platform's sense: its first byte is neither 0 nor 127.
bool is_network_address(std::string_view dotted);

// The extra trusted certificates (PEM text of [network] ca_file and of every file in
// [network] ca_dir; relative paths are taken from the device folder). Empty when none.
std::string device_trusted_certificates();

}  // namespace platform::net
