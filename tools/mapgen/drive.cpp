/*
 * Turns a route over the town's streets into a once-a-second GPS log. MakeDrive takes the corners
 * from the street graph, may splice an out-and-back spur into them at one turn, has along() space
 * the fixes evenly over the resulting path, and then writes three sentences for each fix. Points
 * stay in whole milliseconds of arc, while lengths and steps are in metres, so the conversions
 * between the two matter. Failures come back in the drive's problem text, and the fixes and NMEA
 * are filled only once every check has passed.
 */
#include "tools/mapgen/drive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/map-fixture/map_server.h"

namespace mapgen {
namespace {

namespace td = nav::viewer::testdata;
using Point = td::TownPoint;

// The box distance (the larger of the east-west and the north-south distance) from p to the
// segment a-b, milliseconds of arc.
std::int64_t box_distance(Point p, Point a, Point b) {
  const double dx = static_cast<double>(b.lon - a.lon), dy = static_cast<double>(b.lat - a.lat);
  // Minimum of a convex function of t: a ternary search is plenty for these lengths.
  auto at = [&](double t) {
    return std::max(std::fabs(static_cast<double>(a.lon) + t * dx - static_cast<double>(p.lon)),
                    std::fabs(static_cast<double>(a.lat) + t * dy - static_cast<double>(p.lat)));
  };
  double lo = 0, hi = 1;
  // Each round keeps two thirds of the interval, so 100 rounds shrink it to below what a double
  // can resolve.
  for (int i = 0; i < 100; ++i) {
    const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    if (at(m1) <= at(m2)) hi = m2;
    else lo = m1;
  }
  // The ends are tried too because the search only closes in on them. Rounding down means 3000.9
  // counts as 3000, which is not yet beyond kOffRouteMas.
  return static_cast<std::int64_t>(std::floor(std::min({at(0), at(1), at((lo + hi) / 2)})));
}

std::int64_t box_distance(Point p, const std::vector<Point>& line) {
  std::int64_t best = INT64_MAX;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) best = std::min(best, box_distance(p, line[i], line[i + 1]));
  return best;
}

// Metres from p to the nearest point of the line. The factors are metres per millisecond of arc,
// east-west and north-south; their ratio, 0.81, is the cosine of about 36 degrees, so they fit
// only latitudes near the town's.
double ground_distance(Point p, const std::vector<Point>& line) {
  double best = 1e300;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const Point a = line[i], b = line[i + 1];
    const double ax = static_cast<double>(b.lon - a.lon) * 0.025, ay = static_cast<double>(b.lat - a.lat) * 0.0309;
    const double px = static_cast<double>(p.lon - a.lon) * 0.025, py = static_cast<double>(p.lat - a.lat) * 0.0309;
    const double length = ax * ax + ay * ay;
    // Clamping keeps the foot of the perpendicular on the segment; a segment of no length is
    // measured from its single point instead of dividing by zero.
    const double t = length > 0 ? std::clamp((px * ax + py * ay) / length, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(px - t * ax, py - t * ay));
  }
  return best;
}

// Points every `step` metres along the path, its first point first and its last point last.
std::vector<Point> along(const std::vector<Point>& path, double step) {
  // The path must not be empty and the step must be above 0, or the loop below would not advance.
  std::vector<Point> out{path.front()};
  double carried = 0;  // metres since the last point put out
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const double length = mapfixture::GroundMetres(path[i], path[i + 1]);
    // Spacing runs on across corners: with step 10 and segments of 25 and 12, points fall at 10
    // and 20, 5 is carried, and the next point lies 5 into the second segment.
    double at = step - carried;
    for (; at <= length; at += step) {
      const double t = at / length;
      out.push_back({path[i].lon + std::llround(t * static_cast<double>(path[i + 1].lon - path[i].lon)),
                     path[i].lat + std::llround(t * static_cast<double>(path[i + 1].lat - path[i].lat))});
    }
    carried = length - (at - step);
  }
  // The last gap is usually shorter than a step; the check avoids a duplicate when a point already
  // fell on the end.
  if (out.back().lon != path.back().lon || out.back().lat != path.back().lat) out.push_back(path.back());
  return out;
}

// "ddmm.ffffff" (two or three degree digits): six decimals of the minutes, rounded up so that
// a reader that truncates to milliseconds of arc gets the value back.
std::string coordinate(std::int64_t mas, int degree_digits) {
  const std::int64_t a = std::llabs(mas);
  const std::int64_t degrees = a / 3'600'000, minutes = a % 3'600'000 / 60'000, rest = a % 60'000;
  // For a rest of 2 the exact value is 33.3; 34 reads back as 2.04 and truncates to 2, whereas 33
  // would give 1.98 and lose a unit.
  const std::int64_t fraction = (rest * 50 + 2) / 3;  // ceil(rest / 60000 * 10^6)
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld%02lld.%06lld", degree_digits, static_cast<long long>(degrees),
                static_cast<long long>(minutes), static_cast<long long>(fraction));
  return text;
}

}  // namespace

std::string NmeaSentence(const std::string& body) {
  unsigned sum = 0;
  for (unsigned char c : body) sum ^= c;
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum & 0xFF);
  return "$" + body + tail;
}

Drive MakeDrive(const td::Town& town, const DriveOptions& o) {
  Drive drive;
  // Written as a negation so that NaN is refused as well.
  if (!(o.speedKmh > 0)) {
    drive.problem = "the speed must be above 0";
    return drive;
  }
  const mapfixture::StreetRoute route = mapfixture::StreetGraph(town.streets).route(o.from, o.to);
  if (route.corners.size() < 2) {
    drive.problem = "no route over the streets between these points";
    return drive;
  }
  drive.route = route.corners;
  const double step = o.speedKmh / 3.6;  // metres a fix
  std::vector<Point> path = route.corners;
  if (o.detour > 0) {
    // The first and last corners are not turns, so turn N is simply corner N.
    const int turns = static_cast<int>(route.corners.size()) - 2;
    if (o.detour > turns) {
      drive.problem = "the route has " + std::to_string(turns) + " turn" + (turns == 1 ? "" : "s") + ", no turn " +
                      std::to_string(o.detour);
      return drive;
    }
    // Straight on at the turn, then back to it: as far as needed to be kDetourMetres from the
    // route and off it for kDetourOffFixes fixes.
    const std::size_t n = static_cast<std::size_t>(o.detour);
    const Point before = route.corners[n - 1], turn = route.corners[n];
    const double length = mapfixture::GroundMetres(before, turn);
    // Milliseconds of arc per metre along the street leading into the turn, so multiplying by
    // metres gives an offset.
    const double ux = static_cast<double>(turn.lon - before.lon) / length, uy = static_cast<double>(turn.lat - before.lat) / length;
    // The shortest spur may not do: at 50 km/h a fix is 13.9 m, and 250 m out and back leaves
    // fewer than 30 fixes once those near the turn are discounted. It grows by a quarter step
    // until both tests pass.
    for (double out = kDetourMetres;; out += step / 4) {
      if (out > 20 * kDetourMetres) {
        drive.problem = "no detour leaves the route at turn " + std::to_string(o.detour);
        return drive;
      }
      const Point far{turn.lon + std::llround(ux * out), turn.lat + std::llround(uy * out)};
      std::vector<Point> detoured = path;
      // The order becomes turn, far, turn, next corner, so the drive rejoins the route where it
      // left it.
      detoured.insert(detoured.begin() + static_cast<std::ptrdiff_t>(n) + 1, {far, turn});
      const std::vector<Point> fixes = along(detoured, step);
      const int off = static_cast<int>(std::count_if(fixes.begin(), fixes.end(), [&](Point p) {
        return box_distance(p, route.corners) > kOffRouteMas;
      }));
      // Both tests measure against the whole original route, since the spur may run close to
      // another of its streets.
      if (off >= kDetourOffFixes && ground_distance(far, route.corners) >= kDetourMetres) {
        path = detoured;
        break;
      }
    }
  }
  drive.fixes = along(path, step);

  // 12:00:00 on 17 December 2026 for the first fix, a second a fix.
  const double knots = o.speedKmh / 1.852;
  for (std::size_t k = 0; k < drive.fixes.size(); ++k) {
    const Point p = drive.fixes[k];
    const Point next = k + 1 < drive.fixes.size() ? drive.fixes[k + 1] : p;
    const Point prev = k > 0 ? drive.fixes[k - 1] : p;
    // The course points to the next fix; the last fix has none, so it keeps the direction from the
    // one before.
    const Point a = next.lon != p.lon || next.lat != p.lat ? p : prev, b = next.lon != p.lon || next.lat != p.lat ? next : p;
    // East comes first in atan2, giving degrees clockwise from north: due west yields -90, which
    // becomes 270.
    double course = std::atan2(static_cast<double>(b.lon - a.lon) * 0.025, static_cast<double>(b.lat - a.lat) * 0.0309) * 180 /
                    3.14159265358979;
    if (course < 0) course += 360;
    const long seconds = 12 * 3600 + static_cast<long>(k);
    char time[16], speed[16], heading[16];
    std::snprintf(time, sizeof time, "%02ld%02ld%02ld.00", seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
    std::snprintf(speed, sizeof speed, "%.1f", k + 1 < drive.fixes.size() ? knots : 0.0);
    std::snprintf(heading, sizeof heading, "%.1f", course);
    drive.nmea += NmeaSentence("GPRMC," + std::string(time) + ",A," + coordinate(p.lat, 2) + (p.lat < 0 ? ",S," : ",N,") +
                               coordinate(p.lon, 3) + (p.lon < 0 ? ",W," : ",E,") + speed + "," + heading + ",171226,,,A");
    // These two sentences are the same for every fix. Adding or dropping one means changing
    // kDriveLinesPerFix, which the drive command prints as the replay rate.
    drive.nmea += NmeaSentence("GPGSA,A,3,04,05,09,12,24,,,,,,,,2.5,1.3,2.1");
    drive.nmea += NmeaSentence("GPGSV,1,1,04,04,40,083,46,05,17,308,41,09,52,100,44,12,10,160,38");
  }
  return drive;
}

}  // namespace mapgen
