// mapgen as a person runs it: the key of a point in both modes, a sample record written and
// printed, a damaged record refused with its reason, the reply fuzz seeds remade, and one line
// and exit code 2 for each kind of bad input.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/golden.h"
#include "nav/gps/nmea.h"
#include "nav/mapviewer/testdata/guide_builder.h"
#include "nav/mapviewer/testdata/town_builder.h"
#include "platform/testing/device_tool.h"
#include "platform/testing/temp_device.h"
#include "tools/map-fixture/map_server.h"

namespace {

using platform::test::run_tool;
namespace td = nav::viewer::testdata;

struct HttpReply {
  int status = 0;  // 0: no answer within the time
  std::string body;
};

// One GET to the loopback address "http://127.0.0.1:PORT/path", waiting at most `timeout_ms`.
HttpReply http_get(const std::string& url, const std::string& target, int timeout_ms = 10000) {
  HttpReply reply;
  const std::size_t colon = url.find(':', url.find("//") + 2);
  const int port = std::stoi(url.substr(colon + 1));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return reply;
  }
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return reply;
  }
  std::string all;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const std::size_t head_end = all.find("\r\n\r\n");
  if (all.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos) return reply;
  reply.status = std::stoi(all.substr(9, 3));
  reply.body = all.substr(head_end + 4);
  return reply;
}

class MapGen : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("mapgen_test_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(MapGen, KeyOfAPoint) {
  const auto national = run_tool("mapgen", {"key", "139.75", "35.68", "3"});
  EXPECT_EQ(national.status, 0) << national.errors;
  EXPECT_EQ(national.output,
            "level 3 (national mode)\n"
            "pairs lat0 53 lon0 39 lat1 4 lon1 6 lat2 1 lon2 0 lat3 -1 lon3 -1 lat4 -1 lon4 -1\n"
            "bounds west 503100000 north 128460000 east 503145000 south 128430000\n"
            "code 53394610\n");
  const auto world = run_tool("mapgen", {"key", "-122.4", "37.77", "0", "--world"});
  EXPECT_EQ(world.status, 0) << world.errors;
  EXPECT_NE(world.output.find("level 0 (world mode)\n"), std::string::npos);
  EXPECT_NE(world.output.find("code 191237\n"), std::string::npos) << world.output;
  // 90 E lies below the national numbering: a key without a code.
  const auto west = run_tool("mapgen", {"key", "90", "35", "0"});
  EXPECT_EQ(west.status, 0);
  EXPECT_NE(west.output.find("code (none"), std::string::npos) << west.output;
}

TEST_F(MapGen, SampleRecordsPrintAndDamageIsRefused) {
  const auto list = run_tool("mapgen", {"sample", "--list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.output.find("labels\n"), std::string::npos);
  ASSERT_EQ(run_tool("mapgen", {"sample", "labels", path("labels.kv")}).status, 0);
  const auto shown = run_tool("mapgen", {"record", path("labels.kv")});
  EXPECT_EQ(shown.status, 0) << shown.errors;
  EXPECT_NE(shown.output.find("encoding 0x0f, label flags 0x81, max 255 x 255, tile 240 x 240\n"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("shape section at 96, groups 1\n"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("label (200,64) flags 0x01 angle 45 \"Hall\""), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("\"Main St\""), std::string::npos) << shown.output;

  ASSERT_EQ(run_tool("mapgen", {"sample", "empty", path("empty.kv")}).status, 0);
  EXPECT_EQ(run_tool("mapgen", {"record", path("empty.kv")}).output, "record 2 bytes, empty cell\n");

  // The record cut by one byte no longer matches its payload length.
  std::ifstream in(path("labels.kv"), std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  bytes.pop_back();
  std::ofstream(path("cut.kv"), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const auto refused = run_tool("mapgen", {"record", path("cut.kv")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.output, "");
  EXPECT_NE(refused.errors.find("refused: record size is not 96 + its payload length"), std::string::npos) << refused.errors;
}

TEST_F(MapGen, PalettesPrintTheirFieldsAndBadOnesNameTheirFault) {
  const std::string seven = std::string(MAPGEN_PALETTES) + "/seven_levels.vlf";
  const auto shown = run_tool("mapgen", {"palette", seven});
  ASSERT_EQ(shown.status, 0) << shown.errors;
  for (const char* line : {"stamp A000000000\n", "version 111\n", "mode national\n", "country JP\n", "levels 7\n",
                           "  level 0 divisors 1 x 1 tile 96 x 96\n", "  level 4 divisors 2 x 2 tile 128 x 128\n",
                           "tables shapes 2 labels 2 icons 2\n"})
    EXPECT_NE(shown.output.find(line), std::string::npos) << line << shown.output;
  const auto five = run_tool("mapgen", {"palette", std::string(MAPGEN_PALETTES) + "/five_levels.vlf"});
  EXPECT_NE(five.output.find("country (none)\n"), std::string::npos) << five.output;

  // A level-1 divisor of 7 and a cut palette are refused with their reason.
  std::ifstream in(seven, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  bytes[56 + 4] = 7;
  std::ofstream(path("seven.vlf"), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const auto large = run_tool("mapgen", {"palette", path("seven.vlf")});
  EXPECT_EQ(large.status, 1);
  EXPECT_NE(large.errors.find("refused: a level divisor is too large"), std::string::npos) << large.errors;
  bytes.resize(bytes.size() - 3);
  std::ofstream(path("cut.vlf"), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const auto cut = run_tool("mapgen", {"palette", path("cut.vlf")});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.errors.find("refused: icon code table runs past the end"), std::string::npos) << cut.errors;

  // Keys with a palette's divisors: three levels define no level 4.
  const std::string three = std::string(MAPGEN_PALETTES) + "/three_levels_world.vlf";
  EXPECT_EQ(run_tool("mapgen", {"key", "139.75", "35.68", "3", "--palette", three}).status, 0);
  const auto none = run_tool("mapgen", {"key", "139.75", "35.68", "4", "--palette", three});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.errors.find("no key for this point"), std::string::npos) << none.errors;
  EXPECT_EQ(run_tool("mapgen", {"key", "139.75", "35.68", "4", "--palette", path("cut.vlf")}).status, 2);
}

// The committed seeds of the reply fuzz target are what `mapgen replies` writes, byte for byte.
TEST_F(MapGen, RepliesAreTheCommittedFuzzSeeds) {
  const auto run = run_tool("mapgen", {"replies", dir_.string()});
  ASSERT_EQ(run.status, 0) << run.errors;
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  auto names = [](const std::filesystem::path& d) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(d)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> written = names(dir_);
  EXPECT_EQ(written, names(MAPGEN_REPLIES)) << "remake them: mapgen replies nav/mapviewer/tests/CORPUS/map_reply";
  EXPECT_GE(written.size(), 6u);
  for (const std::string& n : written) {
    const std::string bytes = read(dir_ / n);
    EXPECT_FALSE(bytes.empty()) << n;
    EXPECT_EQ(bytes, read(std::filesystem::path(MAPGEN_REPLIES) / n)) << n << " differs from the committed seed";
  }
}

TEST_F(MapGen, BadInputIsOneLineAndExitCode2) {
  const std::vector<std::vector<std::string>> cases = {
      {"key", "139.75", "35.68"},
      {"key", "east", "35.68", "3"},
      {"key", "139.75", "95", "3"},
      {"key", "139.75", "35.68", "8"},
      {"key", "139.75", "35.68", "3", "--globe"},
      {"record", path("missing.kv")},
      {"palette", path("missing.vlf")},
      {"key", "139.75", "35.68", "3", "--palette"},
      {"sample", "nothing", path("x.kv")},
      {"sample", "labels", path("no/such/dir/x.kv")},
      {"replies"},
      {"replies", path("no/such/dir")},
      {"frobnicate"},
      {"draw", path("town")},
      {"draw", path("town"), path("x.png"), "--size", "10x10"},
      {"draw", path("town"), path("x.png"), "--tilt", "95"},
      {"draw", path("town"), path("x.png"), "--legs", "139.7,35.7"},
      {"draw", path("town"), path("x.png"), "--zoom", "0"},
      {"draw", path("town"), path("x.png"), "--class", "6"},
      {"draw", path("town"), path("x.png"), "--centre", "139.7"},
      {"draw", path("no-town"), path("x.png")},
      {"bench-view", path("no-town"), path("x.view")},
  };
  for (const auto& args : cases) {
    const auto run = run_tool("mapgen", args);
    EXPECT_EQ(run.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_EQ(run.errors.rfind("mapgen: ", 0), 0u) << run.errors;
  }
  EXPECT_FALSE(std::filesystem::exists(path("no/such/dir/x.kv")));
  EXPECT_FALSE(std::filesystem::exists(path("x.png")));
  const auto help = run_tool("mapgen", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("mapgen key LON LAT LEVEL [--world]"), std::string::npos);
}


// The golden pictures of the town, drawn on a device whose default face is the test face (box
// glyphs); NAV_UPDATE_GOLDEN=1 writes them anew (look at them before committing).
TEST_F(MapGen, DrawnViewsOfTheTownMatchTheirGoldens) {
  platform::test::TempDevice device;
  ASSERT_TRUE(device.device().update_setting("fonts", "default_face", "TestFixed"));
  ASSERT_EQ(run_tool("mapgen", {"town", path("town")}).status, 0);
  struct Golden {
    const char* file;
    std::vector<std::string> options;
  };
  const std::vector<Golden> goldens = {
      // Class 3 flat with the route of two legs, the marks at its stops and the scale bar.
      {"town_flat_route.png", {"--legs", "139.692,35.695:139.700,35.700:139.708,35.706"}},
      // Tilted 60 degrees at class 4 with the buildings raised.
      {"town_tilted_buildings.png", {"--class", "4", "--tilt", "60", "--buildings"}},
  };
  for (const Golden& g : goldens) {
    std::vector<std::string> args = {"draw", path("town"), path(g.file)};
    args.insert(args.end(), g.options.begin(), g.options.end());
    const auto run = run_tool("mapgen", args);
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string made = platform::test::file_bytes(path(g.file));
    ASSERT_FALSE(made.empty());
    platform::test::expect_golden(made, std::filesystem::path(MAPGEN_GOLDEN) / g.file, g.file);
  }
}

// --dump-paths writes the primitives of the drawing, one a line, in the documented forms.
TEST_F(MapGen, DumpPathsWritesEveryPrimitive) {
  platform::test::TempDevice device;
  ASSERT_EQ(run_tool("mapgen", {"town", path("town")}).status, 0);
  const auto run = run_tool("mapgen", {"draw", path("town"), path("v.png"), "--angle", "30", "--dump-paths", path("v.paths")});
  ASSERT_EQ(run.status, 0) << run.errors;
  std::ifstream in(path("v.paths"));
  std::string line;
  std::map<char, int> kinds;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    ASSERT_GE(line.size(), 3u);
    std::istringstream words(line.substr(2));
    std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    auto colours = [&](std::size_t from) {
      for (std::size_t i = from; i < w.size(); ++i) EXPECT_EQ(w[i].size(), 6u) << line;
    };
    switch (line[0]) {
      case 'L': ASSERT_EQ(w.size(), 5u) << line; colours(4); break;
      case 'D': ASSERT_EQ(w.size(), 3u) << line; colours(2); break;
      case 'E': ASSERT_EQ(w.size(), 7u) << line; colours(5); break;
      case 'P': ASSERT_EQ(w.size(), 2 + 2 * std::stoul(w[0])) << line; colours(w.size() - 1); break;
      case 'F': ASSERT_EQ(w.size(), 3 + 2 * std::stoul(w[0])) << line; colours(w.size() - 2); break;
      case 'T': ASSERT_GE(w.size(), 4u) << line; EXPECT_EQ(w[2].size(), 6u) << line; break;
      default: FAIL() << "unknown primitive: " << line;
    }
    ++kinds[line[0]];
  }
  EXPECT_GT(lines, 100);
  EXPECT_GT(kinds['F'], 10) << "cell backgrounds and areas";
  EXPECT_GT(kinds['P'], 10) << "roads";
  EXPECT_GT(kinds['E'], 0) << "round road ends";
  EXPECT_GT(kinds['D'], 100) << "the smoothed points of the street names";
  EXPECT_GT(kinds['T'], 0) << "the park's name and the scale bar's text";
}

}  // namespace

// map-fixture's switches for the navigation service, as a person starts it: the record type, a
// number of failures before success, a stall, a reply without geometry and the distance from the
// streets beyond which the start is too far; a switch value it cannot take stops it with 2.
TEST_F(MapGen, TheNavigationServicesSwitchesOnTheCommandLine) {
  ASSERT_EQ(run_tool("mapgen", {"town", path("town")}).status, 0);
  // A leg from a point beside Avenue F (about 20 units south of it) to the town's north-east.
  const std::string query = "/map?CLASSID=0x20000B3F&SUBMIT3=1&POS1=" + std::to_string(td::kTownLon - 40000) + "." +
                            std::to_string(td::kTownLat - 600) + ".0.0..0&POS2=" + std::to_string(td::kTownLon + 40000) + "." +
                            std::to_string(td::kTownLat + 30000) + ".0.0..0&_zv_mthd=0&CPOS=" +
                            std::to_string(td::kTownLon - 40000) + "." + std::to_string(td::kTownLat - 600) + ".-1&MXSZ=409600";
  const auto type_of = [](const std::string& body) { return body.size() > 15 ? std::string(body.c_str() + 2) : ""; };
  const auto bytes = [](const std::string& body) { return std::vector<std::uint8_t>(body.begin(), body.end()); };
  const auto word16 = [](const std::string& body, std::size_t at) {
    return body.size() >= at + 2 ? static_cast<unsigned>(static_cast<std::uint8_t>(body[at]) | static_cast<std::uint8_t>(body[at + 1]) << 8) : 0u;
  };
  struct Case {
    std::vector<std::string> switches;
    std::vector<int> statuses;  // of consecutive requests
    std::string type;           // of the last; empty: no body comes
    bool geometry;
    unsigned startIndex;
    unsigned legEnd;  // roadFlags bit 0 of the last point
  } cases[] = {
      {{}, {200}, "GUIDEPOINT", true, 0, 0},
      {{"--guide-failures", "2"}, {503, 503, 200}, "GUIDEPOINT", true, 0, 0},
      {{"--guide-type", "REROUTE"}, {200}, "REROUTE", true, 0, 0},
      {{"--guide-no-geometry"}, {200}, "GUIDEPOINT", false, 0, 0},
      {{"--leg-end"}, {200}, "GUIDEPOINT", true, 0, 1},
      {{"--snap-limit", "10"}, {200}, "GUIDEPOINT", true, 0xFFFF, 0},
      {{"--guide-stall"}, {200}, "", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches.empty() ? "plain" : c.switches[0]);
    std::filesystem::remove(path("log"));
    std::vector<std::string> args{path("town"), "--log", path("log")};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    platform::test::RunningTool fixture("map-fixture", args);
    const std::string url = fixture.line();
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    HttpReply reply;
    for (int status : c.statuses) {
      // A stalled reply sends its head and holds the body: half a second shows it.
      reply = http_get(url, query, c.type.empty() ? 500 : 10000);
      EXPECT_EQ(reply.status, status);
    }
    std::ifstream log(path("log"));
    const std::string logged{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    EXPECT_EQ(static_cast<std::size_t>(std::count(logged.begin(), logged.end(), '\n')), c.statuses.size());
    EXPECT_NE(logged.find("GET " + query), std::string::npos) << logged;
    EXPECT_EQ(type_of(reply.body), c.type);
    if (c.type != "GUIDEPOINT") continue;
    EXPECT_GE(word16(reply.body, 29 + 10), 3u);  // the start, a turn, the end
    EXPECT_EQ(word16(reply.body, 29 + 20), c.startIndex);
    EXPECT_EQ(td::GuideDirectoryWord(bytes(reply.body), 7) != 0, c.geometry);
    if (c.geometry) {
      const std::size_t roads = 61 + td::GuideDirectoryWord(bytes(reply.body), 4), points = word16(reply.body, 29 + 10);
      ASSERT_GT(reply.body.size(), roads + points * 32);
      EXPECT_EQ(static_cast<std::uint8_t>(reply.body[roads + (points - 1) * 32 + 12]) & 1u, c.legEnd);
    }
  }
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--guide-type", "OTHER"},
                                             std::vector<std::string>{"--guide-failures", "x"},
                                             std::vector<std::string>{"--snap-limit"}}) {
    std::vector<std::string> args{path("town")};
    args.insert(args.end(), bad.begin(), bad.end());
    const auto run = run_tool("map-fixture", args);
    EXPECT_EQ(run.status, 2) << bad[0];
    EXPECT_NE(run.errors.find("usage: map-fixture"), std::string::npos) << run.errors;
  }
}

// The route the drives below follow: from Avenue E 150 m west of Street 8 east to Street 8, then
// 150 m north on it (one turn).
struct DriveRoute {
  td::TownPoint from{td::kTownLon + 32000 - 6000, td::kTownLat - 12960}, to{td::kTownLon + 32000, td::kTownLat - 12960 + 4860};
  static std::string degrees(td::TownPoint p) {
    char text[64];
    std::snprintf(text, sizeof text, "%.7f,%.7f", static_cast<double>(p.lon) / 3600000, static_cast<double>(p.lat) / 3600000);
    return text;
  }
};

// The fixes of an NMEA text as the receiver's reader decodes them.
std::vector<td::TownPoint> read_fixes(const std::string& nmea, int* lines, int* bad) {
  nav::gps::NmeaStream stream;
  std::vector<td::TownPoint> fixes;
  *lines = *bad = 0;
  std::istringstream in(nmea);
  for (std::string line; std::getline(in, line);) {
    ++*lines;
    if (line.empty() || line.back() != '\r' || !nav::gps::checksum_matches(line.substr(0, line.size() - 1))) ++*bad;
    for (char c : line + "\n") {
      const auto out = stream.feed(c);
      if (out.kind == nav::gps::NmeaStream::Outcome::Fix) fixes.push_back({out.longitude, out.latitude});
      if (out.kind == nav::gps::NmeaStream::Outcome::Problem) ++*bad;
    }
  }
  return fixes;
}

double metres_to_route(td::TownPoint p, const std::vector<td::TownPoint>& route) {
  double best = 1e300;
  for (std::size_t i = 0; i + 1 < route.size(); ++i) {
    const auto a = route[i], b = route[i + 1];
    const double ax = static_cast<double>(b.lon - a.lon) * 0.025, ay = static_cast<double>(b.lat - a.lat) * 0.0309;
    const double px = static_cast<double>(p.lon - a.lon) * 0.025, py = static_cast<double>(p.lat - a.lat) * 0.0309;
    const double t = std::clamp((px * ax + py * ay) / (ax * ax + ay * ay), 0.0, 1.0);
    best = std::min(best, std::hypot(px - t * ax, py - t * ay));
  }
  return best;
}

// mapgen drive: the route of the loopback navigation service driven at the given speed, one fix
// a second, each fix an RMC, a GSA and one GSV line that the receiver's reader takes; the
// detour leaves at the turn, goes straight on far enough and long enough, and comes back.
TEST_F(MapGen, DriveAlongTheServicesRouteWithAndWithoutADetour) {
  ASSERT_EQ(run_tool("mapgen", {"town", path("town")}).status, 0);
  const DriveRoute r;
  const td::Town town = td::ReadTown(path("town"));
  const mapfixture::StreetRoute route = mapfixture::StreetGraph(town.streets).route(r.from, r.to);
  ASSERT_EQ(route.corners.size(), 3u);
  struct Case {
    std::vector<std::string> options;
    double step;  // metres a fix
    bool detour;
  } cases[] = {{{}, 50 / 3.6, false}, {{"--speed", "36"}, 10, false}, {{"--detour", "1"}, 50 / 3.6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "plain" : c.options[0]);
    std::vector<std::string> args{"drive", path("town"), "--from", DriveRoute::degrees(r.from), "--to", DriveRoute::degrees(r.to)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(path("drive.nmea"));
    const auto run = run_tool("mapgen", args);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "3\n");  // lines a fix
    std::ifstream in(path("drive.nmea"), std::ios::binary);
    const std::string nmea{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    int lines = 0, bad = 0;
    const std::vector<td::TownPoint> fixes = read_fixes(nmea, &lines, &bad);
    EXPECT_EQ(bad, 0);
    ASSERT_GE(fixes.size(), 2u);
    EXPECT_EQ(static_cast<std::size_t>(lines), 3 * fixes.size());
    // From the route's start to its end, a step a second; on the route or straight on past the turn.
    EXPECT_EQ(fixes.front().lon, route.corners.front().lon);
    EXPECT_EQ(fixes.front().lat, route.corners.front().lat);
    EXPECT_EQ(fixes.back().lon, route.corners.back().lon);
    EXPECT_EQ(fixes.back().lat, route.corners.back().lat);
    int off = 0;
    double farthest = 0;
    for (std::size_t k = 0; k < fixes.size(); ++k) {
      const auto p = fixes[k];
      const double away = metres_to_route(p, route.corners);
      farthest = std::max(farthest, away);
      std::int64_t box = INT64_MAX;
      for (std::size_t i = 0; i + 1 < route.corners.size(); ++i) {
        // The route's legs run along the grid: the box distance to a leg is the larger offset.
        const auto a = route.corners[i], b = route.corners[i + 1];
        const std::int64_t dx = std::max<std::int64_t>({0, std::min(a.lon, b.lon) - p.lon, p.lon - std::max(a.lon, b.lon)});
        const std::int64_t dy = std::max<std::int64_t>({0, std::min(a.lat, b.lat) - p.lat, p.lat - std::max(a.lat, b.lat)});
        box = std::min(box, std::max(dx, dy));
      }
      off += box > 3000;
      if (!c.detour) EXPECT_LT(away, 0.1) << "fix " << k;
      else EXPECT_TRUE(away < 0.1 || (p.lat == route.corners[1].lat && p.lon > route.corners[1].lon)) << "fix " << k;
      // Steps along one street (not across the turn or the turning back; the last is shorter).
      const auto forward = [&](std::size_t i) {
        return (fixes[i + 1].lon - fixes[i].lon) * (fixes[i + 2].lon - fixes[i + 1].lon) +
                   (fixes[i + 1].lat - fixes[i].lat) * (fixes[i + 2].lat - fixes[i + 1].lat) > 0;
      };
      if (k + 2 < fixes.size() && (p.lat == fixes[k + 1].lat || p.lon == fixes[k + 1].lon) && forward(k) &&
          (k == 0 || forward(k - 1))) {
        const double step = mapfixture::GroundMetres(p, fixes[k + 1]);
        EXPECT_NEAR(step, c.step, 0.05) << "fix " << k;
      }
    }
    if (c.detour) {
      EXPECT_GE(off, 30);
      EXPECT_GE(farthest, 250.0);
      EXPECT_LE(fixes.size(), 80u);  // about 1 km at 50 km/h
    } else {
      EXPECT_EQ(off, 0);
      EXPECT_NEAR(static_cast<double>(fixes.size() - 1) * c.step, 300, c.step);
    }
  }
  // What it cannot drive: one line naming the problem and 2.
  const std::string from = DriveRoute::degrees(r.from), to = DriveRoute::degrees(r.to);
  for (const std::vector<std::string>& bad : {
           std::vector<std::string>{"drive", path("town"), "--from", from, "--to", to, "--detour", "2", path("x.nmea")},
           std::vector<std::string>{"drive", path("town"), "--from", from, "--to", to, "--speed", "0", path("x.nmea")},
           std::vector<std::string>{"drive", path("town"), "--from", from, path("x.nmea")},
           std::vector<std::string>{"drive", path("no-town"), "--from", from, "--to", to, path("x.nmea")},
           std::vector<std::string>{"drive", path("town"), "--from", "east", "--to", to, path("x.nmea")}}) {
    const auto run = run_tool("mapgen", bad);
    EXPECT_EQ(run.status, 2) << bad[bad.size() - 2];
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(path("x.nmea")));
  }
}
