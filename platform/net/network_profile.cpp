/*
 * Asks the current device for its [network] settings at each call and keeps nothing itself, so
 * callers need no set-up and get an answer without a device too. Addresses come out as plain
 * strings, which parse_dotted turns into bytes and is_network_address judges by the first one. The
 * certificate part joins the configured files into one PEM text.
 */
#include "platform/net/network_profile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/device/device.h"

namespace platform::net {

namespace fs = std::filesystem;

NetworkProfile network_profile() {
  NetworkProfile p{"Phone", "10.0.0.2", ""};
  if (auto d = current_device()) {
    p.host_name = d->setting("network", "host_name", p.host_name);
    p.address = d->setting("network", "address", p.address);
    p.ppp_peer = d->setting("network", "ppp_peer", "");
  }
  return p;
}

std::optional<std::array<unsigned char, 4>> parse_dotted(std::string_view text) {
  std::array<unsigned char, 4> out{};
  std::size_t part = 0;
  std::size_t i = 0;
  while (part < 4) {
    std::size_t start = i;
    unsigned value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) value = value * 10 + (text[i++] - '0');
    // At most three digits are read, so value stays within 999: 256 fails here, and in 1.2.3.1234
    // the last digit is left over for the length check at the end.
    if (i == start || value > 255) return std::nullopt;
    out[part++] = static_cast<unsigned char>(value);
    if (part < 4) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != text.size()) return std::nullopt;
  return out;
}

bool is_network_address(std::string_view dotted) {
  auto a = parse_dotted(dotted);
  return a && (*a)[0] != 0 && (*a)[0] != 127;
}

namespace {

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path device_path(const Device& d, const std::string& setting) {
  fs::path p = expand_host_path(setting);
  return p.is_absolute() ? p : d.root() / p;
}

}  // namespace

std::string device_trusted_certificates() {
  auto d = current_device();
  if (!d) return {};
  std::string pem;
  if (auto file = d->setting("network", "ca_file", ""); !file.empty()) pem += read_text(device_path(*d, file)) + "\n";
  if (auto dir = d->setting("network", "ca_dir", ""); !dir.empty()) {
    std::error_code ec;
    std::vector<fs::path> files;
    // With ec, a folder that cannot be opened gives an empty range instead of an exception.
    for (const auto& e : fs::directory_iterator(device_path(*d, dir), ec))
      if (e.is_regular_file(ec)) files.push_back(e.path());
    // Directory order is unspecified; sorting keeps the joined text the same from call to call.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) pem += read_text(f) + "\n";
  }
  // Text without a PEM marker, such as the lone newline left by an unreadable file, counts as no
  // certificates.
  return pem.find("-----BEGIN") == std::string::npos ? std::string() : pem;
}

}  // namespace platform::net
