// map-fixture: a town folder (mapgen town DIR) served as the map data server and the navigation
// service on loopback.
//
//   map-fixture DIR [--listen ADDRESS] [--path /map] [--log FILE] [--status N] [--stall BYTES]
//               [--cut BYTES] [--error CODE] [--message TEXT] [--damage]
//               [--guide-type GUIDEPOINT|REROUTE|GV...] [--guide-failures N] [--guide-stall]
//               [--guide-no-geometry] [--leg-end] [--snap-limit UNITS]
//
// The --guide- switches concern the guide-point requests ("CPOS=" without "MESH="): the record
// type answered (REROUTE and GV replies carry no tables), a number of requests answered with
// status 503 before one succeeds, requests held without an answer, replies without road table,
// geometry and names, and a last guide point that ends a leg another follows (guidance ends the
// leg as it comes near) rather than the destination, which is passed by distance. --snap-limit is the route distance from the request's start to the nearest
// street beyond which the reply's startIndex is 0xFFFF (default 4000).
//
// Prints the server address ("http://127.0.0.1:PORT/map") and serves until SIGINT or SIGTERM.
// Every request is logged (request line per line in --log, else on standard error).
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "tools/map-fixture/map_server.h"

namespace {

constexpr char kUsage[] =
    "usage: map-fixture DIR [--listen ADDRESS] [--path /map] [--log FILE] [--status N]\n"
    "                   [--stall BYTES] [--cut BYTES] [--error CODE] [--message TEXT] [--damage]\n"
    "                   [--guide-type GUIDEPOINT|REROUTE|GV...] [--guide-failures N] [--guide-stall]\n"
    "                   [--guide-no-geometry] [--leg-end] [--snap-limit UNITS]\n"
    "Serves the town of DIR (mapgen town DIR) as the map data server and the navigation service\n"
    "until SIGINT or SIGTERM, printing its address. The switches make a status, a stall, a cut\n"
    "body, an ERROR_T, a MESSAGE_T or a damaged mesh record; the --guide- switches answer\n"
    "guide-point requests with another record type, with N failures (status 503) before a\n"
    "success, not at all, without geometry, or ending a leg another follows (--leg-end) rather\n"
    "than at the destination; --snap-limit sets the route distance from the\n"
    "start to the streets beyond which the reply says the start is too far (default 4000).\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

std::size_t number(const std::string& text) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || *end) throw std::invalid_argument("not a number: " + text);
  return static_cast<std::size_t>(v);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, path = "/map", log_file;
  fixture::ServerOptions options;
  mapfixture::Switches switches;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") return std::fputs(kUsage, stdout), 0;
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    try {
      if (a == "--listen") options.listeners = {fixture::Listener{value(), false}};
      else if (a == "--path") path = value();
      else if (a == "--log") log_file = value();
      else if (a == "--status") switches.status = static_cast<int>(number(value()));
      else if (a == "--stall") switches.stall = number(value());
      else if (a == "--cut") switches.cut = number(value());
      else if (a == "--error") switches.error = static_cast<std::uint32_t>(number(value()));
      else if (a == "--message") switches.message = value();
      else if (a == "--damage") switches.damage = true;
      else if (a == "--guide-type") {
        switches.guideType = value();
        if (switches.guideType != "GUIDEPOINT" && switches.guideType != "REROUTE" && switches.guideType.rfind("GV", 0) != 0)
          throw std::invalid_argument("--guide-type needs GUIDEPOINT, REROUTE or a GV type");
      } else if (a == "--guide-failures") switches.guideFailures = static_cast<int>(std::min<std::size_t>(number(value()), 1000000));
      else if (a == "--guide-stall") switches.guideStall = true;
      else if (a == "--guide-no-geometry") switches.guideNoGeometry = true;
      else if (a == "--leg-end") switches.legEnd = true;
      else if (a == "--snap-limit") switches.snapLimit = static_cast<std::int32_t>(std::min<std::size_t>(number(value()), 0x7FFFFFFF));
      else if (!a.empty() && a[0] != '-' && dir.empty()) dir = a;
      else return usage();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "map-fixture: %s\n", e.what());
      return usage();
    }
  }
  if (dir.empty() || path.empty() || path[0] != '/') return usage();
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    const mapfixture::MapServer map(nav::viewer::testdata::ReadTown(dir), switches);
    fixture::Server server(options);
    map.install(server, path);
    std::ofstream log;
    std::mutex log_mutex;
    if (!log_file.empty()) {
      log.open(log_file, std::ios::binary | std::ios::app);
      if (!log) throw std::runtime_error("cannot write " + log_file);
    }
    server.on_request([&](const fixture::LoggedRequest& r) {
      std::lock_guard g(log_mutex);
      if (log.is_open())
        log << r.line << '\n' << std::flush;
      else
        std::fprintf(stderr, "%s\n", r.line.c_str());
    });
    std::printf("%s\n", server.url(path).c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "map-fixture: %s\n", e.what());
    return 2;
  }
  return 0;
}
