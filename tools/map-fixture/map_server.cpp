/*
 * Answers map data and guide-point requests from a town held in memory, both routed over one
 * street graph. install hands a copy of the server to the fixture route, whose compute callback
 * picks the branch for each request: reply builds the records and draws the legs into the cells,
 * guide_reply turns a route into guide stops. Both rely on StreetGraph, which snaps the two ends
 * to their nearest links and searches for the shortest way between them. Town, switches and graph
 * are only read after construction; the count of guide-point requests changes and is shared by the
 * copies.
 */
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
  // at moves to one past each pair's end, so the loop stops after the last pair: for "A=1&B=2" (7
  // characters) it takes the values 0, 4 and 8.
  while (at <= query.size()) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string pair = query.substr(at, end - at);
    // The comparison covers the whole key and its "=" from the start of a pair, so "POS1" matches
    // neither "CPOS=" nor "POS10=". The first match wins, and its value is returned as sent,
    // without percent decoding.
    if (pair.compare(0, key.size() + 1, key + "=") == 0) {
      if (found) *found = true;
      return pair.substr(key.size() + 1);
    }
    at = end + 1;
  }
  if (found) *found = false;
  return {};
}

// Empty pieces are kept: "a..b" gives "a", "" and "b", and an empty text gives one empty piece.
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

// Maps a position to the cell's 0 to 255 grid: lon grows from r[0] to r[2], lat from r[3] to r[1].
// With lo 1000 and hi 2000, 1500 becomes 500 * 255 / 1000 = 127. The clamp keeps the result within
// a byte, and a range without extent gives 0 instead of dividing by zero.
td::MeshXY to_cell(const Point& p, const std::array<std::int32_t, 4>& r) {
  const auto scale = [](std::int64_t v, std::int64_t lo, std::int64_t hi) {
    const std::int64_t s = hi > lo ? (v - lo) * 255 / (hi - lo) : 0;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(s, 0, 255));
  };
  return td::MeshXY{scale(p.lon, r[0], r[2]), scale(p.lat, r[3], r[1])};
}

}  // namespace

// The graph is built from town_.streets, not from the parameter, which has been moved from by
// then; this relies on town_ being declared before graph_ in the class.
MapServer::MapServer(td::Town town, Switches switches)
    : town_(std::move(town)), switches_(std::move(switches)), graph_(town_.streets) {
  // The stamp is the ten palette bytes 8 to 17; the size test keeps the iterators inside a shorter
  // palette.
  stamp_ = town_.palette.size() >= 18 ? std::string(town_.palette.begin() + 8, town_.palette.begin() + 18) : "";
}

std::string MapServer::reply(const std::string& target) const {
  const std::size_t mark = target.find('?');
  const std::string query = mark == std::string::npos ? "" : target.substr(mark + 1);
  td::ReplyBuilder reply;
  // The error and message records are added before the others, and the normal reply still follows
  // them.
  if (switches_.error) reply.error(0, *switches_.error);
  if (!switches_.message.empty()) reply.text("MESSAGE_T", switches_.message);
  const std::string pfl = query_value(query, "PFL");
  // The stamp is what follows the first six characters of PFL; a missing or shorter value counts
  // as an empty stamp.
  const std::string asked = pfl.size() > 6 ? pfl.substr(6) : "";
  if (asked != stamp_) {
    reply.record("PALETTE_T", town_.palette);
    reply.record("ICON_T", town_.icons);
    reply.record("MARK_T", town_.shields);
  }
  // The legs: POS1 is the first start, POS2.. each leg's goal.
  std::vector<Point> stops;
  // Numbering must have no gaps: with POS1, POS2 and POS4 the loop ends at 3 and leaves a single
  // leg. An unreadable position ends the list the same way.
  for (int i = 1;; ++i) {
    bool found = false;
    const std::string v = query_value(query, "POS" + std::to_string(i), &found);
    Point p{};
    if (!found || !position(v, p)) break;
    stops.push_back(p);
  }
  bool hasMethod = false;
  const long method = std::strtol(query_value(query, "_zv_mthd", &hasMethod).c_str(), nullptr, 10);
  // A leg needs two stops, and without _zv_mthd the positions draw nothing and no summary is sent.
  const bool route = hasMethod && stops.size() >= 2;
  const std::uint32_t legCode = method == kWalkMethod ? kWalkLegCode : kRoadLegCode;

  bool hasMesh = false;
  const std::string mesh = query_value(query, "MESH", &hasMesh);
  // Routed once here, since each requested cell is cut from the same lines and the summary
  // measures them too.
  const std::vector<Line> lines = route ? route_lines(stops, legCode == kWalkLegCode) : std::vector<Line>{};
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
      std::vector<std::uint8_t> record = cell_with_lines(code, lines, legCode);
      // Dropping the last byte leaves the record shorter than what it was built as. Cells answered
      // with "KV" skip this step, so they do not use up `first`.
      if (switches_.damage && first && record.size() > 96) record.resize(record.size() - 1);
      first = false;
      reply.mesh(name, record);
    }
  }
  if (route) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> legs;
    // A leg without a way has an empty line and adds a 0 m, 0 s entry, so the summary keeps one
    // entry per leg.
    for (const Line& line : lines) {
      double metres = 0;
      for (std::size_t i = 0; i + 1 < line.size(); ++i) metres += GroundMetres(line[i], line[i + 1]);
      const auto m = static_cast<std::uint32_t>(std::llround(metres));
      // At 40 km/h 100 m take 9 s, so 1000 m give 90 s; the division rounds down.
      legs.emplace_back(m, m * 9 / 100);  // seconds at 40 km/h
    }
    reply.summary(legs);
  }
  reply.end();
  return reply.body();
}

std::vector<MapServer::Line> MapServer::route_lines(const std::vector<Point>& stops, bool walking) const {
  std::vector<Line> lines;
  // i + 1 < size also holds up for an empty list, where size - 1 would wrap around. Each leg
  // yields a line, empty when no way exists.
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) lines.push_back(graph_.route(stops[i], stops[i + 1], walking).corners);
  return lines;
}

std::vector<std::uint8_t> MapServer::cell_record(const std::string& code, const std::vector<Point>& stops,
                                                std::uint32_t legCode) const {
  return cell_with_lines(code, route_lines(stops, legCode == kWalkLegCode), legCode);
}

std::vector<std::uint8_t> MapServer::cell_with_lines(const std::string& code, const std::vector<Line>& lines,
                                                    std::uint32_t legCode) const {
  const auto cell = town_.cells.find(code);
  if (cell == town_.cells.end()) return {};
  std::vector<std::uint8_t> record = cell->second;
  const auto bounds = town_.bounds.find(code);
  // Without lines or bounds the stored bytes go out untouched, not rebuilt.
  if (lines.empty() || bounds == town_.bounds.end()) return record;
  // One shape collects the pieces of all legs, since they share legCode.
  td::ShapeElement shape{legCode, {}};
  for (const Line& line : lines) {
    // Each piece of the route inside the cell as one polyline.
    bool joined = false;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      Point a = line[i], b = line[i + 1];
      if (!clip(a, b, bounds->second)) {
        joined = false;
        continue;
      }
      // Clipping moves only an end that lies outside, so an unchanged start means the route was
      // already inside the cell there. For corners A and B inside, C outside and D inside, A-B
      // opens a polyline, B-C extends it to the border, and C-D opens a second one.
      const bool whole_start = a.lon == line[i].lon && a.lat == line[i].lat;
      if (joined && whole_start)
        shape.polylines.back().push_back(to_cell(b, bounds->second));
      else
        shape.polylines.push_back({to_cell(a, bounds->second), to_cell(b, bounds->second)});
      joined = b.lon == line[i + 1].lon && b.lat == line[i + 1].lat;
    }
  }
  if (shape.polylines.empty()) return record;
  // A two-byte record holds no mesh to read, so the route is added to an empty description.
  td::MeshDescription d = record.size() == 2 ? td::MeshDescription{} : td::ReadMeshRecord(record.data());
  d.shapes.push_back(shape);
  return td::BuildMeshRecord(d);
}

// Reads nodes and links line by line, skipping malformed ones. File ids are mapped to positions in
// nodes_, and links wait in pending until all nodes are known, so a link may stand before its
// nodes.
StreetGraph::StreetGraph(const std::string& streets) {
  std::map<int, std::size_t> index;
  std::istringstream in(streets);
  std::string line;
  std::vector<std::pair<std::pair<int, int>, Link>> pending;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "node") {
      int id = 0;
      Point p{};
      // A repeated id keeps its first position.
      if (!(words >> id >> p.lon >> p.lat) || index.count(id)) continue;
      index[id] = nodes_.size();
      nodes_.push_back(p);
    } else if (kind == "link") {
      int a = 0, b = 0, roadClass = 0, oneWay = 0;
      if (!(words >> a >> b >> roadClass >> oneWay)) continue;
      std::string name;
      // The name is the rest of the line, spaces included; a link without one keeps an empty name.
      std::getline(words >> std::ws, name);
      pending.push_back({{a, b}, Link{0, 0, roadClass, oneWay != 0, name}});
    }
  }
  for (auto& [ends, link] : pending) {
    const auto a = index.find(ends.first), b = index.find(ends.second);
    // Links to unknown nodes or from a node to itself are dropped, so links_ holds only valid
    // indices.
    if (a == index.end() || b == index.end() || a->second == b->second) continue;
    link.a = static_cast<int>(a->second);
    link.b = static_cast<int>(b->second);
    links_.push_back(link);
  }
}

// Finds the link point closest to p by projecting p on every link; on a tie the earlier link
// stays. Needs at least one link, which route checks first.
StreetGraph::Snap StreetGraph::snap(Point p) const {
  Snap best;
  best.distance = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < links_.size(); ++i) {
    const Point& a = nodes_[static_cast<std::size_t>(links_[i].a)];
    const Point& b = nodes_[static_cast<std::size_t>(links_[i].b)];
    // Projected in route distance units (east-west / 45, north-south / 30).
    const double ax = static_cast<double>(b.lon - a.lon) / 45, ay = static_cast<double>(b.lat - a.lat) / 30;
    const double px = static_cast<double>(p.lon - a.lon) / 45, py = static_cast<double>(p.lat - a.lat) / 30;
    const double length = ax * ax + ay * ay;
    // length is the squared length. For a link from (0, 0) to (4500, 0) and p at (900, 300), ax is
    // 100, px 20 and py 10, so t = 2000 / 10000 = 0.2 and the point is (900, 0). The clamp keeps
    // it on the link, and two nodes at the same place give t = 0.
    const double t = length > 0 ? std::clamp((px * ax + py * ay) / length, 0.0, 1.0) : 0.0;
    Point at{a.lon + std::llround(t * static_cast<double>(b.lon - a.lon)), a.lat + std::llround(t * static_cast<double>(b.lat - a.lat))};
    if (t == 0.0) at = a;
    if (t == 1.0) at = b;
    const std::uint32_t d = td::GuideDistance(static_cast<std::int32_t>(p.lon), static_cast<std::int32_t>(p.lat),
                                              static_cast<std::int32_t>(at.lon), static_cast<std::int32_t>(at.lat));
    if (d < best.distance) best = Snap{i, at, t, d};
  }
  return best;
}

// Dijkstra's search over the nodes plus two temporary ones for the snapped ends, followed by a
// walk back that keeps only the corners. snapDistance is set before the search, so it holds even
// when no way is found.
StreetRoute StreetGraph::route(Point from, Point to, bool walking) const {
  StreetRoute out;
  if (links_.empty()) return out;
  const Snap start = snap(from), goal = snap(to);
  out.snapDistance = static_cast<std::int32_t>(start.distance);
  const auto distance = [](const Point& p, const Point& q) -> std::uint64_t {
    return td::GuideDistance(static_cast<std::int32_t>(p.lon), static_cast<std::int32_t>(p.lat),
                             static_cast<std::int32_t>(q.lon), static_cast<std::int32_t>(q.lat));
  };
  // The nodes with the start (index n) and the goal (n + 1) on their links.
  const int n = static_cast<int>(nodes_.size()), s = n, g = n + 1;
  std::vector<Point> at(nodes_);
  at.push_back(start.at);
  at.push_back(goal.at);
  struct Edge {
    int to;
    std::size_t link;
  };
  std::vector<std::vector<Edge>> edges(static_cast<std::size_t>(n) + 2);
  const auto add = [&](int a, int b, std::size_t link, bool backward) {
    // `backward` means against the link's a to b direction, which a one-way link allows only on
    // foot.
    if (!backward || walking || !links_[link].oneWay) edges[static_cast<std::size_t>(a)].push_back({b, link});
  };
  for (std::size_t i = 0; i < links_.size(); ++i) {
    add(links_[i].a, links_[i].b, i, false);
    add(links_[i].b, links_[i].a, i, true);
  }
  const Link& sl = links_[start.link];
  add(s, sl.b, start.link, false);
  add(s, sl.a, start.link, true);
  const Link& gl = links_[goal.link];
  add(gl.a, g, goal.link, false);
  add(gl.b, g, goal.link, true);
  // Both ends on one link need a direct edge, or the route would have to pass a node. On a one-way
  // link with the goal behind the start (along 0.2 against 0.7) a driver gets no such edge and
  // must go round.
  if (start.link == goal.link) add(s, g, start.link, goal.along < start.along);

  std::vector<std::uint64_t> cost(edges.size(), UINT64_MAX);
  std::vector<std::pair<int, std::size_t>> back(edges.size(), {-1, 0});
  using Item = std::pair<std::uint64_t, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
  cost[static_cast<std::size_t>(s)] = 0;
  open.push({0, s});
  while (!open.empty()) {
    const auto [c, v] = open.top();
    open.pop();
    // A cheaper way pushes a new entry instead of changing the old one; the outdated entry is
    // skipped here.
    if (c > cost[static_cast<std::size_t>(v)]) continue;
    // The cheapest open entry is taken first, so the goal's cost is final once it is popped.
    if (v == g) break;
    for (const Edge& e : edges[static_cast<std::size_t>(v)]) {
      const std::uint64_t next = c + distance(at[static_cast<std::size_t>(v)], at[static_cast<std::size_t>(e.to)]);
      if (next < cost[static_cast<std::size_t>(e.to)]) {
        cost[static_cast<std::size_t>(e.to)] = next;
        back[static_cast<std::size_t>(e.to)] = {v, e.link};
        open.push({next, e.to});
      }
    }
  }
  if (cost[static_cast<std::size_t>(g)] == UINT64_MAX) return out;
  // The points from the start with the link leaving each; a step of no length is left out.
  std::vector<Point> points{at[static_cast<std::size_t>(g)]};
  std::vector<std::size_t> via;
  // back leads from the goal to the start, so the points come out in reverse order and are turned
  // round below.
  for (int v = g; v != s; v = back[static_cast<std::size_t>(v)].first) {
    const auto [prev, link] = back[static_cast<std::size_t>(v)];
    const Point& p = at[static_cast<std::size_t>(prev)];
    if (p.lon == points.back().lon && p.lat == points.back().lat) {
      if (!via.empty()) via.back() = link;
      continue;
    }
    points.push_back(p);
    via.push_back(link);
  }
  std::reverse(points.begin(), points.end());
  std::reverse(via.begin(), via.end());
  if (points.size() == 1) {
    // Start and goal at the same street point.
    points.push_back(points[0]);
    via.push_back(start.link);
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Both ends always count, and testing them first keeps i - 1 and i + 1 in range. A node in
    // between is dropped when the turn is under 11.25 degrees and the street name stays the same.
    const bool corner = i == 0 || i + 1 == points.size() || TurnSector(points[i - 1], points[i], points[i + 1]) != 0 ||
                        links_[via[i - 1]].name != links_[via[i]].name;
    if (!corner) continue;
    out.corners.push_back(points[i]);
    // via is one shorter than points: no link leaves the goal, which gets an empty name and class
    // 0.
    out.names.push_back(i < via.size() ? links_[via[i]].name : "");
    out.classes.push_back(i < via.size() ? links_[via[i]].roadClass : 0);
  }
  return out;
}

StreetRoute RouteThroughStreets(const std::string& streets, Point from, Point to) {
  return StreetGraph(streets).route(from, to);
}

// Treats the ground as flat: 40000 units east are 1000 m.
double GroundMetres(Point a, Point b) {
  const double dx = static_cast<double>(b.lon - a.lon) * 0.025, dy = static_cast<double>(b.lat - a.lat) * 0.0309;
  return std::sqrt(dx * dx + dy * dy);
}

std::uint16_t TurnSector(Point a, Point b, Point c) {
  const auto bearing = [](Point p, Point q) {
    // The arguments are east then north, so the angle runs clockwise from north.
    return std::atan2(static_cast<double>(q.lon - p.lon) / 45.0, static_cast<double>(q.lat - p.lat) / 30.0);
  };
  double turn = (bearing(b, c) - bearing(a, b)) * 180.0 / 3.14159265358979;
  while (turn < 0) turn += 360.0;
  while (turn >= 360.0) turn -= 360.0;
  // Rounding centres each sector on its angle: a right turn of 90 degrees gives 4, a left one
  // (270) gives 12. 350 degrees round to 16, which the modulo brings back to 0, straight on.
  return static_cast<std::uint16_t>(static_cast<int>(std::lround(turn / 22.5)) % 16);
}

std::string MapServer::guide_reply(const std::string& query, int* status) const {
  *status = 200;
  // Each call counts, and the increment is atomic because requests may run at once: with
  // guideFailures 2 the first two calls get 503 and the third goes on.
  if (guideRequests_->fetch_add(1) < switches_.guideFailures) {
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
  // Kind 255 is a walking leg.
  const StreetRoute route = graph_.route(pos1, pos2, query_value(query, "_zv_mthd") == "255");
  std::vector<td::GuideStop> stops;
  for (std::size_t i = 0; i < route.corners.size(); ++i) {
    td::GuideStop stop;
    stop.x = static_cast<std::int32_t>(route.corners[i].lon);
    stop.y = static_cast<std::int32_t>(route.corners[i].lat);
    // The first and last stop lack a neighbour to measure a turn with and keep the default
    // turnCode.
    if (i > 0 && i + 1 < route.corners.size()) stop.turnCode = TurnSector(route.corners[i - 1], route.corners[i], route.corners[i + 1]);
    stop.roadClass = static_cast<std::uint8_t>(route.classes[i]);
    stop.name = route.names[i];
    if (i + 1 == route.corners.size() && switches_.legEnd) stop.roadFlags = 1;
    stops.push_back(stop);
  }
  // Keeps the 99 stops nearest the start of the route.
  if (stops.size() > 99) stops.resize(99);
  // A distance equal to the limit still passes: with 4000, only 4001 and up give 0xFFFF.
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
    // A request with both keys, or with neither, gets the map reply.
    if (cpos && !mesh) {
      int status = 200;
      out.body = self->guide_reply(query, &status);
      // Replaces the status line made from the --status switch, which therefore does not reach
      // guide-point replies.
      out.head[0] = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error");
      // A stalled answer announces the reply's length and sends none of it: an empty body would
      // announce a length of 0, which is a whole answer.
      if (self->switches_.guideStall) out.stall = 0;
      return;
    }
    out.body = self->reply(request.target);
  };
  server.add_route(std::move(route));
}

}  // namespace mapfixture
