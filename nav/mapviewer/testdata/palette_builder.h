// Builders of the viewer's data files for tests, fuzz seeds and tools/mapgen: palettes ("VL")
// from a description and store files of one entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nav::viewer::testdata {

struct PaletteLevel {
  std::uint8_t divLon = 2, divLat = 2;
  std::int16_t tileWidth = 128, tileHeight = 128;
};

struct PaletteDescription {
  std::int16_t version = 111;
  std::string stamp = "A000000000";  // 10 characters
  std::uint8_t worldMode = 0;
  std::string country = "JP";        // two bytes; "\0x" gives none
  // Records of levels 1.. (the level-4 and level-5 divisors as sent, before their division).
  std::vector<PaletteLevel> levels = {{2, 2, 96, 96}, {2, 2, 112, 112}, {10, 10, 128, 128}, {20, 20, 128, 128},
                                      {40, 40, 128, 128}, {2, 2, 128, 128}, {2, 2, 128, 128}};
  std::uint16_t shapeCount = 2, labelCount = 2, iconCount = 2;
};

// Where the builder put the tables.
struct PaletteLayout {
  std::uint32_t levelTable = 0, tableA = 0, tableB = 0, tableC = 0;
};

std::vector<std::uint8_t> BuildPalette(const PaletteDescription& description, PaletteLayout* layout = nullptr);

// A store file of the data folder: a package holding the one entry.
std::vector<std::uint8_t> BuildStore(const std::string& entryName, const std::vector<std::uint8_t>& data);

}  // namespace nav::viewer::testdata
