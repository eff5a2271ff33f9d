// The host's sockets behind the platform's socket calls. Kept apart because the platform's
// names (socket, connect, hostent ...) are the host's too: this interface speaks only in plain
// numbers, and every failure comes back as the platform's WSA error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::net::host {

// A TCP (stream) or UDP (datagram) IPv4 socket; fills `fd` or returns the error.
int open_socket(bool stream, int& fd);
// Address and port in network byte order.
int connect_ipv4(int fd, std::uint32_t address, std::uint16_t port);
int send_all(int fd, const char* data, std::size_t size);
int receive(int fd, char* data, std::size_t size, std::size_t& got);
int shutdown_socket(int fd, int how);  // 0 receive, 1 send, 2 both
void close_socket(int fd);
int set_timeout(int fd, bool receive, std::uint32_t milliseconds);
// IPv4 addresses (network byte order) of a name, from the host's resolver.
int resolve_ipv4(const std::string& name, std::vector<std::uint32_t>& addresses);

}  // namespace platform::net::host
