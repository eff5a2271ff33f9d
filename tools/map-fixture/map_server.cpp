#include "tools/map-fixture/map_server.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "nav/mapviewer/testdata/mesh_builder.h"
#include "nav/mapviewer/testdata/reply_builder.h"
#include "nav/mapviewer/testdata/town_builder.h"

namespace mapfixture {
namespace {

namespace td = nav::viewer::testdata;

using Point = td::TownPoint;

// The value of `key` in the query ("" when absent); found marks presence.
std::string query_value(const std::string& query, const std::string& key, bool* found = nullptr) {
  std::size_t at = 0;
  while (at <= query.size()) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string pair = query.substr(at, end - at);
    if (pair.compare(0, key.size() + 1, key + "=") == 0) {
      if (found) *found = true;
      return pair.substr(key.size() + 1);
    }
    at = end + 1;
  }
  if (found) *found = false;
  return {};
}

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find(by, at), text.size());
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// "lon.lat.0.0..detail[.direction]": the first two numbers.
bool position(const std::string& value, Point& out) {
  const std::vector<std::string> parts = split(value, '.');
  if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) return false;
  char* end = nullptr;
  out.lon = std::strtoll(parts[0].c_str(), &end, 10);
  if (*end) return false;
  out.lat = std::strtoll(parts[1].c_str(), &end, 10);
  return *end == 0;
}

bool clip(Point& a, Point& b, const std::array<std::int32_t, 4>& r) {
  return td::ClipSegment(a, b, r[0], r[1], r[2], r[3]);
}

td::MeshXY to_cell(const Point& p, const std::array<std::int32_t, 4>& r) {
  const auto scale = [](std::int64_t v, std::int64_t lo, std::int64_t hi) {
    const std::int64_t s = hi > lo ? (v - lo) * 255 / (hi - lo) : 0;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(s, 0, 255));
  };
  return td::MeshXY{scale(p.lon, r[0], r[2]), scale(p.lat, r[3], r[1])};
}

}  // namespace

MapServer::MapServer(td::Town town, Switches switches) : town_(std::move(town)), switches_(std::move(switches)) {
  stamp_ = town_.palette.size() >= 18 ? std::string(town_.palette.begin() + 8, town_.palette.begin() + 18) : "";
}

std::string MapServer::reply(const std::string& target) const {
  const std::size_t mark = target.find('?');
  const std::string query = mark == std::string::npos ? "" : target.substr(mark + 1);
  td::ReplyBuilder reply;
  if (switches_.error) reply.error(0, *switches_.error);
  if (!switches_.message.empty()) reply.text("MESSAGE_T", switches_.message);
  const std::string pfl = query_value(query, "PFL");
  const std::string asked = pfl.size() > 6 ? pfl.substr(6) : "";
  if (asked != stamp_) {
    reply.record("PALETTE_T", town_.palette);
    reply.record("ICON_T", town_.icons);
    reply.record("MARK_T", town_.shields);
  }
  // The legs: POS1 is the first start, POS2.. each leg's goal.
  std::vector<Point> stops;
  for (int i = 1;; ++i) {
    bool found = false;
    const std::string v = query_value(query, "POS" + std::to_string(i), &found);
    Point p{};
    if (!found || !position(v, p)) break;
    stops.push_back(p);
  }
  bool hasMethod = false;
  const long method = std::strtol(query_value(query, "_zv_mthd", &hasMethod).c_str(), nullptr, 10);
  const bool route = hasMethod && stops.size() >= 2;
  const std::uint32_t legCode = method == kWalkMethod ? kWalkLegCode : kRoadLegCode;

  bool hasMesh = false;
  const std::string mesh = query_value(query, "MESH", &hasMesh);
  bool first = true;
  if (hasMesh && !mesh.empty()) {
    for (const std::string& code : split(mesh, '.')) {
      const auto cell = town_.cells.find(code);
      // A name that does not start with a digit still counts as a mesh record for its position.
      const std::string name = !code.empty() && code[0] >= '0' && code[0] <= '9' ? code : "0" + code;
      if (cell == town_.cells.end()) {
        reply.text(name, "KV");
        continue;
      }
      std::vector<std::uint8_t> record = cell_record(code, route ? stops : std::vector<Point>{}, legCode);
      if (switches_.damage && first && record.size() > 96) record.resize(record.size() - 1);
      first = false;
      reply.mesh(name, record);
    }
  }
  if (route) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> legs;
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
      // Metres near the town: 0.025 m per millisecond of arc east, 0.031 north.
      const double dx = static_cast<double>(stops[i + 1].lon - stops[i].lon) * 0.025;
      const double dy = static_cast<double>(stops[i + 1].lat - stops[i].lat) * 0.0309;
      const auto metres = static_cast<std::uint32_t>(std::llround(std::sqrt(dx * dx + dy * dy)));
      legs.emplace_back(metres, metres * 9 / 100);  // seconds at 40 km/h
    }
    reply.summary(legs);
  }
  reply.end();
  return reply.body();
}

std::vector<std::uint8_t> MapServer::cell_record(const std::string& code, const std::vector<Point>& stops,
                                                std::uint32_t legCode) const {
  const auto cell = town_.cells.find(code);
  if (cell == town_.cells.end()) return {};
  std::vector<std::uint8_t> record = cell->second;
  const auto bounds = town_.bounds.find(code);
  if (stops.size() < 2 || bounds == town_.bounds.end()) return record;
  td::ShapeElement line{legCode, {}};
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    Point a = stops[i], b = stops[i + 1];
    if (clip(a, b, bounds->second)) line.polylines.push_back({to_cell(a, bounds->second), to_cell(b, bounds->second)});
  }
  if (line.polylines.empty()) return record;
  td::MeshDescription d = record.size() == 2 ? td::MeshDescription{} : td::ReadMeshRecord(record.data());
  d.shapes.push_back(line);
  return td::BuildMeshRecord(d);
}

void MapServer::install(fixture::Server& server, const std::string& path) const {
  fixture::Route route;
  route.path = path;
  route.head = {"HTTP/1.1 " + std::to_string(switches_.status) + (switches_.status == 200 ? " OK" : " Error"),
                "Content-Type: application/octet-stream"};
  route.stall = switches_.stall;
  route.cut = switches_.cut;
  // The server lives as long as the fixture server serves: a copy goes with the route.
  auto self = std::make_shared<MapServer>(*this);
  route.compute = [self](const fixture::LoggedRequest& request, std::size_t, fixture::Route& out) {
    out.body = self->reply(request.target);
  };
  server.add_route(std::move(route));
}

}  // namespace mapfixture
