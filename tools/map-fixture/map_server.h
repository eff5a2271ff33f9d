// The loopback map data server: a town folder (mapgen town) served at one path of the fixture
// server. A request with "MESH=" is a map data request: its cells are answered in order (an
// empty "KV" for a cell outside the set), the viewer data (PALETTE_T, ICON_T, MARK_T) when the
// request's PFL stamp is not the set's, and, when the request carries route legs (POS1.. and
// _zv_mthd), each cell also holds the part of every leg's route over the streets inside it as a
// directed line and the reply ends with SUMMARY_T. A request with "CPOS=" and no "MESH=" asks the
// navigation service for the guide points of a leg, routed over the same streets. Switches make
// the faults a client must survive.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nav/mapviewer/testdata/town_builder.h"
#include "tools/fixture-server/fixture_server.h"

namespace mapfixture {

struct Switches {
  int status = 200;
  std::optional<std::size_t> stall;  // bytes of the body, then hold the connection
  std::optional<std::size_t> cut;    // bytes of the body, then close
  std::optional<std::uint32_t> error;  // ERROR_T (flag 0) with this code first
  std::string message;                 // MESSAGE_T first when not empty
  bool damage = false;                 // the first mesh record's length does not match its header
  // The navigation service's switches (guide-point requests).
  std::string guideType = "GUIDEPOINT";  // "REROUTE" or a "GV" type answer without tables
  int guideFailures = 0;                 // requests answered with status 503 before one succeeds
  bool guideStall = false;               // hold guide-point requests without an answer
  bool guideNoGeometry = false;          // reply without road table, geometry and names
  // The last guide point ends a leg that another follows (roadFlags bit 0: guidance ends the leg
  // as soon as it comes near); otherwise it is the destination, passed by distance.
  bool legEnd = false;
  std::int32_t snapLimit = 4000;         // route distance units from POS1 to a street beyond which startIndex is 0xFFFF
};

// A route over the town's streets: its corners (the start, the street nodes where it turns or
// the street's name changes, the end) and the name and road class of the street leaving each
// corner.
struct StreetRoute {
  std::vector<nav::viewer::testdata::TownPoint> corners;
  std::vector<std::string> names;
  std::vector<int> classes;
  std::int32_t snapDistance = 0;  // route distance units from `from` to the route's start
};

// The town's street graph, from the text `mapgen town` writes ("node ID LON LAT" and
// "link FROM TO CLASS ONEWAY NAME" lines; a one-way link runs from FROM to TO).
class StreetGraph {
 public:
  explicit StreetGraph(const std::string& streets);
  // The shortest route (route distance units) from the street point nearest `from` to the one
  // nearest `to`; on foot one-way links run both ways. Empty corners when the graph has no link
  // or no way leads there.
  StreetRoute route(nav::viewer::testdata::TownPoint from, nav::viewer::testdata::TownPoint to, bool walking = false) const;

 private:
  struct Link {
    int a, b;  // node indices
    int roadClass;
    bool oneWay;
    std::string name;
  };
  struct Snap {
    std::size_t link = 0;
    nav::viewer::testdata::TownPoint at{};
    double along = 0;  // 0 at the link's a, 1 at its b
    std::uint32_t distance = 0;
  };
  Snap snap(nav::viewer::testdata::TownPoint p) const;

  std::vector<nav::viewer::testdata::TownPoint> nodes_;
  std::vector<Link> links_;
};
// StreetGraph(streets).route(from, to).
StreetRoute RouteThroughStreets(const std::string& streets, nav::viewer::testdata::TownPoint from,
                                nav::viewer::testdata::TownPoint to);
// Metres on the ground between two points near the town (0.025 m per millisecond of arc east,
// 0.0309 north).
double GroundMetres(nav::viewer::testdata::TownPoint a, nav::viewer::testdata::TownPoint b);
// The turn code of the corner b between a and c: the sector (22.5 degrees clockwise from straight on).
std::uint16_t TurnSector(nav::viewer::testdata::TownPoint a, nav::viewer::testdata::TownPoint b,
                         nav::viewer::testdata::TownPoint c);

// Directed-line codes of the route legs: road legs and walking legs.
inline constexpr std::uint32_t kRoadLegCode = 0x011E0000, kWalkLegCode = 0x011E0001;
// The route search method that means walking.
inline constexpr long kWalkMethod = 2;

class MapServer {
 public:
  MapServer(nav::viewer::testdata::Town town, Switches switches = {});
  // The reply body to a request target (path and query).
  std::string reply(const std::string& target) const;
  // The navigation service's answer to a guide-point request ("CPOS=" without "MESH="): the
  // status and the body.
  std::string guide_reply(const std::string& query, int* status) const;
  // Answers every request to `path` (query ignored for matching) on the server.
  void install(fixture::Server& server, const std::string& path) const;
  const std::string& stamp() const { return stamp_; }
  // The record the server answers for the cell `code` with the route through `stops` (each leg
  // routed over the streets, its part inside the cell added as a directed line of `legCode`;
  // walking legs ignore one-way streets); empty for a cell outside the set.
  std::vector<std::uint8_t> cell_record(const std::string& code, const std::vector<nav::viewer::testdata::TownPoint>& stops,
                                        std::uint32_t legCode = kRoadLegCode) const;
  const StreetGraph& streets() const { return graph_; }

 private:
  using Line = std::vector<nav::viewer::testdata::TownPoint>;
  std::vector<Line> route_lines(const std::vector<nav::viewer::testdata::TownPoint>& stops, bool walking) const;
  std::vector<std::uint8_t> cell_with_lines(const std::string& code, const std::vector<Line>& lines, std::uint32_t legCode) const;

  nav::viewer::testdata::Town town_;
  Switches switches_;
  std::string stamp_;
  StreetGraph graph_;
  // Guide-point requests answered so far, shared by the copies serving them on the server's threads.
  std::shared_ptr<std::atomic<int>> guideRequests_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace mapfixture
