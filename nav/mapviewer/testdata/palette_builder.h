// Builders of the viewer's data files for tests, fuzz seeds and tools/mapgen: palettes ("VL")
// from a description and store files of one entry.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nav::viewer::testdata {

struct PaletteLevel {
  std::uint8_t divLon = 2, divLat = 2;
  std::int16_t tileWidth = 128, tileHeight = 128;
};

// One entry of the shape style table: a code (bit 31 clear) and its 16-byte style record.
struct ShapeStyle {
  std::uint32_t code = 0;
  std::array<std::uint8_t, 16> record{};
};
// A line sub-style: enabled, kind (0 solid, 5 railway, else dashed), width and colour.
struct LineSubStyle {
  bool enabled = false;
  std::uint8_t kind = 0, width = 1, r = 0, g = 0, b = 0;
};
ShapeStyle LineStyle(std::uint32_t code, const LineSubStyle& core, const LineSubStyle& casing = {});
// An area style: fill colour, outline (flag 1 and colour), shadow border width (0: none) and
// building class (bits 5..7 of byte 2; non-zero marks a building).
struct AreaLook {
  std::uint8_t r = 0, g = 0, b = 0;
  bool outline = false;
  std::uint8_t outlineR = 0, outlineG = 0, outlineB = 0;
  std::uint8_t shadow = 0;
  std::uint8_t buildingClass = 0;
};
ShapeStyle AreaStyle(std::uint32_t code, const AreaLook& look);

// An entry of the label style table: pass (1 or 2), font class, style flags ((flags and 24) = 16
// halo, 8 background box) and the colours (red in the low byte).
struct LabelStyleEntry {
  std::uint32_t code = 0;
  std::uint8_t pass = 1, fontClass = 2, flags = 0;
  std::uint32_t colour = 0, haloColour = 0;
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
  // When not empty, table A holds these entries (sorted by code) and shapeCount is not used;
  // otherwise shapeCount entries of codes 0x01000000 + i with empty styles.
  std::vector<ShapeStyle> shapes;
  std::uint32_t background = 0;  // the first word of table A: red, green, blue in the low bytes
  // When not empty, table B holds these entries (sorted by code) and labelCount is not used;
  // otherwise labelCount entries of codes 0x02000000 + i, all zero. The header's defaults (pass
  // not used) and its byte 19 (bit 0: multi-byte line labels drawn horizontally).
  std::vector<LabelStyleEntry> labels;
  LabelStyleEntry labelDefaults;
  std::uint8_t labelHeaderFlags = 0;
  // When not empty, table C holds these codes (sorted) and iconCount is not used; otherwise
  // iconCount codes 0x03000000 + i. The icon sheet's icons a row and icon size.
  std::vector<std::uint32_t> icons;
  std::uint16_t iconsPerRow = 10;
  std::int16_t iconWidth = 16, iconHeight = 16;
};

// Where the builder put the tables.
struct PaletteLayout {
  std::uint32_t levelTable = 0, tableA = 0, tableB = 0, tableC = 0;
};

std::vector<std::uint8_t> BuildPalette(const PaletteDescription& description, PaletteLayout* layout = nullptr);

// A store file of the data folder: a package holding the one entry.
std::vector<std::uint8_t> BuildStore(const std::string& entryName, const std::vector<std::uint8_t>& data);

// A w x h 24-bit BMP whose pixel (x, y), y from the top, is colour(x, y) as 0xRRGGBB.
std::vector<std::uint8_t> Bmp24(int w, int h, const std::function<std::uint32_t(int x, int y)>& colour);

}  // namespace nav::viewer::testdata
