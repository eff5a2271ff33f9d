// A synthetic town for the loopback map server and the end-to-end tests: a palette of levels
// 0..5, an icon sheet, a shield sheet, the mesh records of every cell of the town at every level
// (a street grid with its names along the streets, two main roads with route-number shields, a
// railway, a river and a park crossing cell borders with its name, buildings and icons), and its
// street graph as text. The town lies around 139.7 E, 35.7 N, where national keys have codes. Deterministic.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "nav/mapviewer/testdata/palette_builder.h"

namespace nav::viewer::testdata {

// Town centre and half extents, milliseconds of arc.
inline constexpr std::int32_t kTownLon = 502920000, kTownLat = 128520000;
inline constexpr std::int32_t kTownHalfLon = 80000, kTownHalfLat = 64800;  // about 2 km each way
inline constexpr const char* kTownStamp = "T000000001";

struct Town {
  std::vector<std::uint8_t> palette;  // "default.vlf"
  std::vector<std::uint8_t> icons;    // BMP
  std::vector<std::uint8_t> shields;  // BMP
  std::map<std::string, std::vector<std::uint8_t>> cells;  // by cell code, every level 0..5
  std::map<std::string, std::array<std::int32_t, 4>> bounds;  // west, north, east, south of each cell
  std::string streets;  // "node ID LON LAT" and "link FROM TO CLASS ONEWAY NAME" lines
};

Town BuildTown();
// The look of the town's features (its palette's shape style table).
std::vector<ShapeStyle> TownShapeStyles();

// A w x h 24-bit BMP sheet of the colour (r, g, b), each 16 x 16 symbol framed in black.
std::vector<std::uint8_t> BuildBmp(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// A point of the town's plane, milliseconds of arc.
struct TownPoint {
  std::int64_t lon, lat;
};
// Cuts the segment a-b to the rectangle; false when no part of it lies inside.
bool ClipSegment(TownPoint& a, TownPoint& b, std::int32_t west, std::int32_t north, std::int32_t east,
                 std::int32_t south);

// Folder layout: palette.vlf, icon.bmp, mark.bmp, streets.txt, stamp.txt, cells/CODE.kv and
// cells.txt ("CODE WEST NORTH EAST SOUTH" a line).
// Throws std::runtime_error naming the file that could not be written.
void WriteTown(const Town& town, const std::filesystem::path& dir);
// Reads a folder written by WriteTown; throws std::runtime_error naming what is missing.
Town ReadTown(const std::filesystem::path& dir);

}  // namespace nav::viewer::testdata
