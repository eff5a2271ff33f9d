/*
 * Turns a list of stops into the bytes of a guide-point reply. BuildGuideReply makes the route
 * geometry first and notes where each stop's link, coordinates and name begin; a second pass puts
 * those offsets into fixed-size point, name and road entries. The directory is filled once the
 * table sizes are known, and ReplyBuilder wraps the joined parts as one record. SampleGuideReply
 * feeds it fixed routes.
 */
#include "nav/mapviewer/testdata/guide_builder.h"

#include <cmath>
#include <cstdlib>

#include "nav/mapviewer/testdata/reply_builder.h"

namespace nav::viewer::testdata {
namespace {

// Writes low byte first and grows the buffer with zeros when it is too short, as put32 does;
// append32 relies on that to write at the end.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}
void append32(std::vector<std::uint8_t>& b, std::uint32_t v) { put32(b, b.size(), v); }

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

}  // namespace

std::uint32_t GuideDistance(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  // Widened before subtracting, since two 32-bit positions can differ by more than 32 bits hold.
  // Each division drops its remainder, so 44 units east-west count as 0.
  const long long dx = (static_cast<long long>(x1) - x2) / 45, dy = (static_cast<long long>(y1) - y2) / 30;
  const unsigned long long sq = static_cast<unsigned long long>(dx * dx + dy * dy);
  // The floating-point root can land beside the whole one, so the loops move it to the largest r
  // with r * r <= sq.
  auto r = static_cast<unsigned long long>(std::sqrt(static_cast<double>(sq)));
  while (r * r > sq) --r;
  while ((r + 1) * (r + 1) <= sq) ++r;
  // Rounds up unless sq is a perfect square: differences of 4500 and 3000 give 100 and 100, sq
  // 20000, root 141, result 142.
  if (r * r < sq) ++r;
  return static_cast<std::uint32_t>(r);
}

// The road's length from the previous stop over its shape to this one.
static std::uint32_t along(const GuideStop& prev, const GuideStop& s) {
  // Each leg is rounded by itself, so the sum can differ from one straight GuideDistance: two
  // slanted legs of 142 make 284 where a single call gives 283.
  std::uint32_t length = 0;
  std::int32_t x = prev.x, y = prev.y;
  for (auto& p : s.via) {
    length += GuideDistance(x, y, p.first, p.second);
    x = p.first;
    y = p.second;
  }
  return length + GuideDistance(x, y, s.x, s.y);
}

std::vector<std::uint8_t> BuildGuideReply(const std::vector<GuideStop>& stops, const GuideReplyOptions& o) {
  const std::size_t n = stops.size();
  const std::uint32_t start = static_cast<std::uint32_t>(o.startIndex);
  std::vector<std::uint8_t> head(32, 0), points, names, roads, geometry;
  put16(head, 10, o.pointCount < 0 ? static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(o.pointCount));
  put32(head, 12, o.checkWord);
  put16(head, 20, start);
  // Geometry: per stop one link over its coordinates.
  std::vector<std::uint32_t> linkAt(n, kNone), coordAt(n, kNone), nameAt(n, kNone);
  std::int32_t global = 0;  // coordinate numbers along the route
  for (std::size_t i = 0; i < n && o.geometry; ++i) {
    const GuideStop& s = stops[i];
    std::vector<std::pair<std::int32_t, std::int32_t>> own = s.via;
    own.emplace_back(s.x, s.y);
    const bool first = i == start;
    const GuideStop& prev = i ? stops[i - 1] : s;
    // The start stop has no road leading to it, so its via points are dropped and its list is its
    // position alone.
    if (first) own = {{s.x, s.y}};
    std::uint32_t length = 0, prevX = static_cast<std::uint32_t>(prev.x), prevY = static_cast<std::uint32_t>(prev.y);
    for (auto& p : own) {
      length += GuideDistance(static_cast<std::int32_t>(prevX), static_cast<std::int32_t>(prevY), p.first, p.second);
      prevX = static_cast<std::uint32_t>(p.first);
      prevY = static_cast<std::uint32_t>(p.second);
    }
    linkAt[i] = static_cast<std::uint32_t>(geometry.size());
    std::vector<std::uint8_t> link(32, 0);
    put32(link, 8, length);
    put32(link, 12, length * 90);
    // The list of a stop after the first begins with the previous stop's position.
    const std::int32_t firstCoord = first ? global : global - 1;
    // A position stored again at the head of the next list keeps its one number. In "l_turn" the
    // links cover 0..0, 0..2 and 2..3, both ends included.
    put32(link, 16, static_cast<std::uint32_t>(firstCoord));
    put32(link, 20, static_cast<std::uint32_t>(global + static_cast<std::int32_t>(own.size()) - 1));
    link[28] = 1;
    geometry.insert(geometry.end(), link.begin(), link.end());
    if (!first) {
      append32(geometry, static_cast<std::uint32_t>(prev.x));
      append32(geometry, static_cast<std::uint32_t>(prev.y));
    }
    // Taken after the repeated position, so it is the link's offset plus 40, or plus 32 for the
    // start stop.
    coordAt[i] = static_cast<std::uint32_t>(geometry.size());
    for (auto& p : own) {
      append32(geometry, static_cast<std::uint32_t>(p.first));
      append32(geometry, static_cast<std::uint32_t>(p.second));
    }
    global += static_cast<std::int32_t>(own.size());
  }
  for (std::size_t i = 0; i < n && o.geometry; ++i) {
    // An unnamed stop keeps kNone. The length before the text is one byte, so names must fit in
    // 255 bytes.
    if (stops[i].name.empty()) continue;
    nameAt[i] = static_cast<std::uint32_t>(geometry.size());
    geometry.push_back(static_cast<std::uint8_t>(stops[i].name.size()));
    geometry.insert(geometry.end(), stops[i].name.begin(), stops[i].name.end());
  }
  while (geometry.size() % 4) geometry.push_back(0);
  for (std::size_t i = 0; i < n; ++i) {
    const GuideStop& s = stops[i];
    std::vector<std::uint8_t> p(16, 0), nm(16, 0), rd(32, 0);
    put32(p, 0, static_cast<std::uint32_t>(s.x));
    put32(p, 4, static_cast<std::uint32_t>(s.y));
    put32(p, 8, i ? along(stops[i - 1], s) : 0);
    put16(p, 14, s.turnCode);
    put32(nm, 0, nameAt[i]);
    put32(nm, 4, kNone);
    put32(rd, 0, linkAt[i]);
    put32(rd, 4, coordAt[i]);
    put16(rd, 8, linkAt[i] == kNone ? 0 : 1);
    rd[12] = s.roadFlags;
    rd[13] = s.roadClass;
    put32(rd, 20, i ? GuideDistance(stops[i - 1].x, stops[i - 1].y, s.x, s.y) * 90 : 0);
    points.insert(points.end(), p.begin(), p.end());
    names.insert(names.end(), nm.begin(), nm.end());
    roads.insert(roads.end(), rd.begin(), rd.end());
  }
  // Directory offsets count from the directory itself (reply offset 61).
  std::vector<std::uint8_t> directory(32, 0);
  std::uint32_t at = 32;
  put32(directory, 4, static_cast<std::uint32_t>(points.size()));
  at += static_cast<std::uint32_t>(points.size());
  // With three stops the points take 48 bytes, so the names begin at 32 + 48 = 80, the roads at
  // 128 and the geometry at 128 + 96 = 224.
  put32(directory, 8, at);
  put32(directory, 12, static_cast<std::uint32_t>(names.size()));
  at += static_cast<std::uint32_t>(names.size());
  // Without geometry these four words stay 0 and the road entries built above are not sent; the
  // name table still is, with kNone offsets.
  if (o.geometry) {
    put32(directory, 16, at);
    put32(directory, 20, static_cast<std::uint32_t>(roads.size()));
    at += static_cast<std::uint32_t>(roads.size());
    put32(directory, 24, at);
    put32(directory, 28, static_cast<std::uint32_t>(geometry.size()));
  }
  std::vector<std::uint8_t> data = head;
  data.insert(data.end(), directory.begin(), directory.end());
  data.insert(data.end(), points.begin(), points.end());
  data.insert(data.end(), names.begin(), names.end());
  if (o.geometry) {
    data.insert(data.end(), roads.begin(), roads.end());
    data.insert(data.end(), geometry.begin(), geometry.end());
  }
  ReplyBuilder reply;
  reply.record(o.type, data);
  return reply.bytes();
}

std::uint32_t GuideDirectoryWord(const std::vector<std::uint8_t>& reply, int word) {
  // The directory follows the 29-byte record header and the 32-byte head, so word 6, the geometry
  // offset, is read at 85.
  return get32(reply, 61 + 4 * static_cast<std::size_t>(word));
}
// Takes a byte offset in the reply, not a word number; writing past the end lengthens the reply.
void SetGuideWord(std::vector<std::uint8_t>& reply, std::size_t at, std::uint32_t value) { put32(reply, at, value); }

std::vector<std::string> SampleGuideReplyNames() { return {"l_turn", "no_geometry", "roundabout", "too_far", "reroute"}; }

bool SampleGuideReply(const std::string& name, std::vector<std::uint8_t>& out) {
  std::vector<GuideStop> l(3);
  l[0].x = 1000, l[0].y = 2000, l[0].name = "Mill Lane";
  l[1].x = 91000, l[1].y = 2000, l[1].turnCode = 12, l[1].via = {{46000, 2000}}, l[1].name = "Bridge Street";
  l[2].x = 91000, l[2].y = 62000, l[2].roadFlags = 1;
  GuideReplyOptions o;
  if (name == "l_turn") {
    out = BuildGuideReply(l, o);
  } else if (name == "no_geometry") {
    o.geometry = false;
    out = BuildGuideReply(l, o);
  } else if (name == "roundabout") {
    std::vector<GuideStop> ring(6);
    // Slanted sides are 100 by 100 distance units, 142 long; the upright one is 100. The ring
    // stays open, with stop 5 one side short of stop 0.
    const std::int32_t xs[] = {0, 4500, 9000, 9000, 4500, 0}, ys[] = {0, -3000, 0, 3000, 6000, 3000};
    for (int i = 0; i < 6; ++i) {
      ring[static_cast<std::size_t>(i)].x = 500000 + xs[i];
      ring[static_cast<std::size_t>(i)].y = 100000 + ys[i];
      ring[static_cast<std::size_t>(i)].turnCode = 3;
      ring[static_cast<std::size_t>(i)].roadClass = 1;
    }
    ring[5].roadFlags = 1;
    out = BuildGuideReply(ring, o);
  } else if (name == "too_far") {
    // No stop here has this index, so none is handled as the start and each coordinate list begins
    // with a repeated position.
    o.startIndex = 0xFFFF;
    out = BuildGuideReply(l, o);
  } else if (name == "reroute") {
    o.type = "REROUTE";
    // With no stops the tables are empty, and the name, road and geometry offsets are all 32.
    out = BuildGuideReply({}, o);
  } else {
    return false;
  }
  return true;
}

}  // namespace nav::viewer::testdata
