// A drive along a route over the town's streets as a GPS receiver reports it: one fix a second at
// a steady speed, each fix the same three NMEA sentences (RMC, GSA, one GSV), optionally with a
// detour that leaves the route at one of its turns, goes straight on well away from it and comes
// back to the turn.
#pragma once

#include <string>
#include <vector>

#include "nav/mapviewer/testdata/town_builder.h"

namespace mapgen {

inline constexpr int kDriveLinesPerFix = 3;

// Beyond this box distance (milliseconds of arc east-west or north-south) from every point of
// the route a fix is off it; the detour stays off for kDetourOffFixes fixes at least and reaches
// kDetourMetres from the route.
inline constexpr std::int64_t kOffRouteMas = 3000;
inline constexpr int kDetourOffFixes = 30;
inline constexpr double kDetourMetres = 250;

struct DriveOptions {
  nav::viewer::testdata::TownPoint from{}, to{};
  double speedKmh = 50;
  int detour = 0;  // the turn (1 the first) where the detour leaves the route; 0 none
};

struct Drive {
  std::vector<nav::viewer::testdata::TownPoint> route;  // the route's corners
  std::vector<nav::viewer::testdata::TownPoint> fixes;  // one a second
  std::string nmea;                                     // kDriveLinesPerFix lines a fix, CR LF each
  std::string problem;                                  // not empty when no drive could be made
};

Drive MakeDrive(const nav::viewer::testdata::Town& town, const DriveOptions& options);

// The NMEA checksum line for `body` (the text between "$" and "*"): "$BODY*HH\r\n".
std::string NmeaSentence(const std::string& body);

}  // namespace mapgen
