// Builder of guide-point replies: one record (the map data records' 29-byte header, "GUIDEPOINT",
// "REROUTE" or a "GV" type) with its head, directory, point, name and road tables and the route
// geometry, laid out as the navigation service sends them. Used by the tests, the fuzz seeds and
// the loopback navigation service of tools/map-fixture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nav::viewer::testdata {

struct GuideStop {
  std::int32_t x = 0, y = 0;     // milliseconds of arc
  std::uint16_t turnCode = 0;
  std::uint8_t roadClass = 0;    // of the road leaving the stop
  std::uint8_t roadFlags = 0;    // bit 0 where the route ends
  std::string name;              // empty: none
  // The road's shape between the previous stop and this one (this stop is its last point).
  std::vector<std::pair<std::int32_t, std::int32_t>> via;
};

struct GuideReplyOptions {
  std::string type = "GUIDEPOINT";
  std::int32_t startIndex = 0;   // 0xFFFF: the position is too far from the route
  std::uint32_t checkWord = 0;
  bool geometry = true;          // the road table, the route geometry and the names
  // The head's point count; -1 the number of stops.
  std::int32_t pointCount = -1;
};

// Route distance units between two positions (east-west / 45, north-south / 30, rounded up).
std::uint32_t GuideDistance(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);

// The reply body. Layout: header, head (offset 29), directory (61), points (93; each with the
// road's length from the previous stop), names, roads, geometry (per stop its one link and its
// coordinate list, the list of every stop after the first beginning with the previous stop's
// position; then the name texts).
std::vector<std::uint8_t> BuildGuideReply(const std::vector<GuideStop>& stops, const GuideReplyOptions& options = {});

// Offsets of the parts in a reply the builder made (for damaging them): the directory's words.
std::uint32_t GuideDirectoryWord(const std::vector<std::uint8_t>& reply, int word);
void SetGuideWord(std::vector<std::uint8_t>& reply, std::size_t at, std::uint32_t value);

// Named sample guide-point replies, the seeds of the guide reply fuzz target (its CORPUS/guide_reply
// folder is `mapgen guide-replies DIR` written there):
//   "l_turn"        three stops with a left turn, names and geometry
//   "no_geometry"   the same without road table, geometry and names
//   "roundabout"    a ring of turns
//   "too_far"       startIndex 0xFFFF
//   "reroute"       a REROUTE record
std::vector<std::string> SampleGuideReplyNames();
bool SampleGuideReply(const std::string& name, std::vector<std::uint8_t>& out);

}  // namespace nav::viewer::testdata
