// fixture-server: the scripted loopback HTTP/HTTPS server as a program.
//
//   fixture-server --routes DIR [--listen ADDRESS]... [--listen-tls ADDRESS]...
//                  [--cert FILE --key FILE | --cert-out FILE] [--log FILE]
//
// Prints one line per listener ("http://127.0.0.1:PORT") and serves until SIGINT or SIGTERM.
// Without --cert, TLS listeners use a new self-signed certificate (written to --cert-out so
// that a client can trust it). The log holds one JSON object per request.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tools/fixture-server/certificate.h"
#include "tools/fixture-server/fixture_server.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Request bytes as JSON text: each byte one character, so nothing is lost.
std::string latin1(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

constexpr char kUsage[] =
    "usage: fixture-server --routes DIR [--listen ADDRESS]... [--listen-tls ADDRESS]...\n"
    "                      [--cert FILE --key FILE | --cert-out FILE] [--log FILE]\n"
    "Serves the routes of DIR over HTTP (and HTTPS with --listen-tls) until SIGINT or SIGTERM,\n"
    "printing one line per listener (\"http://127.0.0.1:PORT\"). Without --cert, TLS listeners use\n"
    "a new self-signed certificate, written to --cert-out. The log holds one JSON object per request.\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string routes, cert_file, key_file, cert_out, log_file;
  fixture::ServerOptions options;
  options.listeners.clear();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") return std::fputs(kUsage, stdout), 0;
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    try {
      if (a == "--routes") routes = value();
      else if (a == "--listen") options.listeners.push_back({value(), false});
      else if (a == "--listen-tls") options.listeners.push_back({value(), true});
      else if (a == "--cert") cert_file = value();
      else if (a == "--key") key_file = value();
      else if (a == "--cert-out") cert_out = value();
      else if (a == "--log") log_file = value();
      else return usage();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fixture-server: %s\n", e.what());
      return usage();
    }
  }
  if (routes.empty()) return usage();
  if (options.listeners.empty()) options.listeners.push_back({});

  // Signals are taken by sigwait below; the server's threads inherit the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    if (!cert_file.empty()) {
      options.certificate_pem = read_file(cert_file);
      options.key_pem = read_file(key_file);
    } else {
      auto c = fixture::make_self_signed();
      options.certificate_pem = c.certificate_pem;
      options.key_pem = c.key_pem;
      if (!cert_out.empty()) std::ofstream(cert_out, std::ios::binary) << c.certificate_pem;
    }
    fixture::Server server(options);
    server.add_routes_from(routes);
    std::ofstream log;
    std::mutex log_mutex;
    if (!log_file.empty()) {
      log.open(log_file, std::ios::binary | std::ios::app);
      if (!log) throw std::runtime_error("cannot write " + log_file);
      server.on_request([&](const fixture::LoggedRequest& r) {
        nlohmann::json j{{"listener", r.listener}, {"local", r.local_address}, {"tls", r.tls},
                         {"line", latin1(r.line)}, {"headers", nlohmann::json::array()}, {"body", latin1(r.body)}};
        for (const auto& h : r.headers) j["headers"].push_back(latin1(h));
        std::lock_guard g(log_mutex);
        log << j.dump() << "\n" << std::flush;
      });
    }
    for (std::size_t i = 0; i < options.listeners.size(); ++i) std::printf("%s\n", server.url("", i).c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&signals, &sig);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fixture-server: %s\n", e.what());
    return 1;
  }
  return 0;
}
