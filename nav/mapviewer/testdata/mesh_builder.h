// Builders of test data for the map viewer: mesh records ("KV") from a description. Used by the
// tests, the fuzz targets' seeds and tools/mapgen; never linked into the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nav::viewer::testdata {

// Record coordinates: bytes 0..255 across the cell, x from the west edge, y from the south edge.
struct MeshXY {
  std::uint8_t x, y;
  bool operator==(const MeshXY&) const = default;
};
using MeshLine = std::vector<MeshXY>;

struct ShapeElement {
  std::uint32_t code = 0;
  std::vector<MeshLine> polylines;
  bool operator==(const ShapeElement&) const = default;
};
struct IconElement {
  std::uint32_t code = 0;
  std::vector<MeshXY> icons;
  bool operator==(const IconElement&) const = default;
};
struct PointLabel {
  std::uint8_t flags = 0;  // bit 0: vertical text
  MeshXY at{};
  std::string text;        // bytes in the record's encoding
  std::uint8_t angle = 0;  // written when the record's label flags have bit 0
  bool operator==(const PointLabel&) const = default;
};
struct PointLabelElement {
  std::uint32_t code = 0;
  std::vector<PointLabel> items;
  bool operator==(const PointLabelElement&) const = default;
};
struct LineLabel {
  int shape = 0;     // index into MeshDescription::shapes
  int polyline = 0;  // index into that element's polylines
  std::string text;
  bool operator==(const LineLabel&) const = default;
};
struct LineLabelElement {
  std::uint32_t code = 0;
  std::vector<LineLabel> items;
  bool operator==(const LineLabelElement&) const = default;
};

struct MeshDescription {
  std::uint8_t encoding = 0x0F;  // 2 UTF-16LE, 0x0F one byte a character, else the code page
  std::uint8_t labelFlags = 0;   // bit 7 layout variant, bit 0 angle bytes
  std::uint16_t maxX = 255, maxY = 255;
  std::uint16_t tileWidth = 0, tileHeight = 0;
  std::vector<ShapeElement> shapes;
  std::vector<IconElement> icons;
  std::vector<PointLabelElement> pointLabels;
  std::vector<LineLabelElement> lineLabels;
  // Elements per group in every section (0: one group for the whole section).
  unsigned groupSize = 0;
  bool operator==(const MeshDescription&) const = default;
};

// Where the builder put things, for tests that damage a record on purpose.
struct MeshLayout {
  std::uint32_t frontOffset = 0;
  std::uint32_t sectionOffset[4] = {};   // shapes, point labels, icons, line labels
  std::vector<std::uint32_t> elementOffsets[4];  // each element's header
  std::vector<std::vector<std::uint32_t>> polylineOffsets;  // per shape element
  std::vector<std::uint32_t> pointLabelItems;   // each point-label item
  std::vector<std::uint32_t> lineLabelItems;    // each line-label item
};

// The record: the 96-byte header, then the front section (empty), shapes, icons, line labels and
// point labels.
std::vector<std::uint8_t> BuildMeshRecord(const MeshDescription& description, MeshLayout* layout = nullptr);
// "KV": a known empty cell.
std::vector<std::uint8_t> EmptyMeshRecord();
// A record's sections read back into a description (the inverse of BuildMeshRecord for checked
// records; the group size is not recovered).
MeshDescription ReadMeshRecord(const std::uint8_t* record);

// Text bytes of a label: UTF-16LE of the text.
std::string Utf16LeText(const std::u16string& text);

// Named sample records (for the fuzz seeds and mapgen): "empty", "roads", "labels" (angled point
// labels, line labels, layout variant), "utf16", "codepage", "directed", "groups".
std::vector<std::string> SampleMeshNames();
bool SampleMeshRecord(const std::string& name, std::vector<std::uint8_t>& out);

}  // namespace nav::viewer::testdata
