#include "tools/map-fixture/map_server.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <map>
#include <queue>
#include <sstream>

#include "nav/mapviewer/testdata/guide_builder.h"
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

StreetRoute RouteThroughStreets(const std::string& streets, Point from, Point to) {
  struct Edge {
    int to;
    int roadClass;
    std::string name;
  };
  std::map<int, Point> nodes;
  std::map<int, std::vector<Edge>> edges;
  std::istringstream in(streets);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "node") {
      int id = 0;
      Point p{};
      words >> id >> p.lon >> p.lat;
      nodes[id] = p;
    } else if (kind == "link") {
      int a = 0, b = 0, roadClass = 0, oneWay = 0;
      words >> a >> b >> roadClass >> oneWay;
      std::string name;
      std::getline(words >> std::ws, name);
      edges[a].push_back({b, roadClass, name});
      if (!oneWay) edges[b].push_back({a, roadClass, name});
    }
  }
  StreetRoute out;
  if (nodes.empty()) return out;
  const auto nearest = [&](Point p, std::int32_t* distance) {
    int best = nodes.begin()->first;
    std::uint32_t bestD = 0xFFFFFFFFu;
    for (auto& [id, q] : nodes) {
      const std::uint32_t d = td::GuideDistance(static_cast<std::int32_t>(p.lon), static_cast<std::int32_t>(p.lat),
                                                static_cast<std::int32_t>(q.lon), static_cast<std::int32_t>(q.lat));
      if (d < bestD) {
        bestD = d;
        best = id;
      }
    }
    if (distance) *distance = static_cast<std::int32_t>(bestD);
    return best;
  };
  const int a = nearest(from, &out.snapDistance), b = nearest(to, nullptr);
  std::map<int, std::uint64_t> cost;
  std::map<int, std::pair<int, const Edge*>> back;
  using Item = std::pair<std::uint64_t, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
  cost[a] = 0;
  open.push({0, a});
  while (!open.empty()) {
    auto [c, n] = open.top();
    open.pop();
    if (c > cost[n]) continue;
    if (n == b) break;
    for (const Edge& e : edges[n]) {
      const Point& p = nodes[n];
      const Point& q = nodes[e.to];
      const std::uint64_t nc = c + td::GuideDistance(static_cast<std::int32_t>(p.lon), static_cast<std::int32_t>(p.lat),
                                                     static_cast<std::int32_t>(q.lon), static_cast<std::int32_t>(q.lat));
      if (!cost.count(e.to) || nc < cost[e.to]) {
        cost[e.to] = nc;
        back[e.to] = {n, &e};
        open.push({nc, e.to});
      }
    }
  }
  if (!cost.count(b)) return out;
  std::vector<int> path{b};
  std::vector<const Edge*> via;
  while (path.back() != a) {
    via.push_back(back[path.back()].second);
    path.push_back(back[path.back()].first);
  }
  std::reverse(path.begin(), path.end());
  std::reverse(via.begin(), via.end());
  // Corners: the first node, every node where the direction changes, the last node.
  for (std::size_t i = 0; i < path.size(); ++i) {
    const bool corner = i == 0 || i + 1 == path.size() ||
                        TurnSector(nodes[path[i - 1]], nodes[path[i]], nodes[path[i + 1]]) != 0 ||
                        via[i - 1]->name != via[i]->name;
    if (!corner) continue;
    out.corners.push_back(nodes[path[i]]);
    out.names.push_back(i < via.size() ? via[i]->name : "");
    out.classes.push_back(i < via.size() ? via[i]->roadClass : 0);
  }
  return out;
}

std::uint16_t TurnSector(Point a, Point b, Point c) {
  const auto bearing = [](Point p, Point q) {
    return std::atan2(static_cast<double>(q.lon - p.lon) / 45.0, static_cast<double>(q.lat - p.lat) / 30.0);
  };
  double turn = (bearing(b, c) - bearing(a, b)) * 180.0 / 3.14159265358979;
  while (turn < 0) turn += 360.0;
  while (turn >= 360.0) turn -= 360.0;
  return static_cast<std::uint16_t>(static_cast<int>(std::lround(turn / 22.5)) % 16);
}

std::string MapServer::guide_reply(const std::string& query, int* status) const {
  *status = 200;
  if (guideRequests_++ < switches_.guideFailures) {
    *status = 503;
    return "busy";
  }
  Point pos1{}, pos2{};
  if (!position(query_value(query, "POS1"), pos1) || !position(query_value(query, "POS2"), pos2)) {
    *status = 400;
    return "bad request";
  }
  td::GuideReplyOptions options;
  options.type = switches_.guideType;
  options.geometry = !switches_.guideNoGeometry;
  const StreetRoute route = RouteThroughStreets(town_.streets, pos1, pos2);
  std::vector<td::GuideStop> stops;
  for (std::size_t i = 0; i < route.corners.size(); ++i) {
    td::GuideStop stop;
    stop.x = static_cast<std::int32_t>(route.corners[i].lon);
    stop.y = static_cast<std::int32_t>(route.corners[i].lat);
    if (i > 0 && i + 1 < route.corners.size()) stop.turnCode = TurnSector(route.corners[i - 1], route.corners[i], route.corners[i + 1]);
    stop.roadClass = static_cast<std::uint8_t>(route.classes[i]);
    stop.name = route.names[i];
    if (i + 1 == route.corners.size()) stop.roadFlags = 1;
    stops.push_back(stop);
  }
  if (stops.size() > 99) stops.resize(99);
  if (route.snapDistance > switches_.snapLimit) options.startIndex = 0xFFFF;
  const std::vector<std::uint8_t> bytes = td::BuildGuideReply(stops, options);
  return std::string(bytes.begin(), bytes.end());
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
    const std::size_t mark = request.target.find('?');
    const std::string query = mark == std::string::npos ? "" : request.target.substr(mark + 1);
    bool cpos = false, mesh = false;
    query_value(query, "CPOS", &cpos);
    query_value(query, "MESH", &mesh);
    if (cpos && !mesh) {
      if (self->switches_.guideStall) {
        out.stall = 0;
        return;
      }
      int status = 200;
      out.body = self->guide_reply(query, &status);
      out.head[0] = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error");
      return;
    }
    out.body = self->reply(request.target);
  };
  server.add_route(std::move(route));
}

}  // namespace mapfixture
