/*
 * Writes a MeshDescription as the bytes of a mesh record and reads such a record back.
 * BuildMeshRecord reserves the header, then write_section appends each section through a callback
 * and patches its place into the header. Shapes go first because line labels refer to polylines by
 * byte offset, and ReadMeshRecord turns those offsets back into indices. The named samples are
 * descriptions passed through the same builder.
 */
#include "nav/mapviewer/testdata/mesh_builder.h"

#include <algorithm>
#include <map>

#include "nav/mapviewer/mesh_record.h"

namespace nav::viewer::testdata {

namespace {

// The u functions append, low byte first. put16 and put32 overwrite bytes that must already exist;
// unlike an append they do not grow the buffer.
class Writer {
 public:
  std::vector<std::uint8_t> bytes;
  std::uint32_t at() const { return static_cast<std::uint32_t>(bytes.size()); }
  void u8(unsigned v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
  void u16(unsigned v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  }
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void text(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
  void put16(std::uint32_t offset, unsigned v) {
    bytes[offset] = static_cast<std::uint8_t>(v);
    bytes[offset + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void put32(std::uint32_t offset, std::uint32_t v) {
    put16(offset, v & 0xFFFF);
    put16(offset + 2, v >> 16);
  }
};

// Writes the elements of one section in groups and its offset and group count into the header.
template <class Element, class WriteElement>
void write_section(Writer& w, MeshSection section, const std::vector<Element>& elements, unsigned group_size,
                   MeshLayout& layout, WriteElement&& write_element) {
  const int s = static_cast<int>(section);
  const std::uint32_t offset = w.at();
  layout.sectionOffset[s] = offset;
  // Size 0 puts the whole section in one group; three elements with size 2 give groups of 2 and 1.
  // An empty section writes no group, but its offset is still recorded.
  const std::size_t per_group = group_size ? group_size : (elements.empty() ? 1 : elements.size());
  unsigned groups = 0;
  for (std::size_t first = 0; first < elements.size(); first += per_group, ++groups) {
    const std::size_t count = std::min(per_group, elements.size() - first);
    // The group header is 6 bytes: the group's number from 0, its element count and a zero word.
    w.u16(groups);
    w.u16(static_cast<unsigned>(count));
    w.u16(0);
    for (std::size_t i = first; i < first + count; ++i) {
      layout.elementOffsets[s].push_back(w.at());
      write_element(elements[i]);
    }
  }
  // Each section owns 8 header bytes from 56 on, the offset in the first four and the group count
  // in the last two: section 3 uses 80 and 86.
  w.put32(56 + 8 * s, offset);
  w.put16(62 + 8 * s, groups);
}

}  // namespace

std::vector<std::uint8_t> BuildMeshRecord(const MeshDescription& d, MeshLayout* layout_out) {
  MeshLayout layout;
  Writer w;
  // The zeroed header must stand before the first section, since write_section patches fields
  // inside it.
  w.bytes.assign(kMeshHeaderSize, 0);
  w.bytes[0] = 'K';
  w.bytes[1] = 'V';
  w.bytes[4] = d.encoding;
  w.bytes[20] = d.labelFlags;
  w.put16(22, d.maxX);
  w.put16(24, d.maxY);
  w.put16(28, d.tileWidth);
  w.put16(30, d.tileHeight);
  layout.frontOffset = w.at();
  w.put32(48, layout.frontOffset);

  write_section(w, MeshSection::Shapes, d.shapes, d.groupSize, layout, [&](const ShapeElement& e) {
    // Shapes store a byte length, not a polyline count: one count byte and two per point. Lines of
    // 4 and 2 points make 9 + 5 = 14. The count byte limits a line to 255 points.
    std::size_t bytes = 0;
    for (const MeshLine& line : e.polylines) bytes += 1 + 2 * line.size();
    w.u32(e.code);
    w.u16(static_cast<unsigned>(bytes));
    // One list per shape, added even when it has no polylines, so that the index matches d.shapes
    // across groups.
    auto& starts = layout.polylineOffsets.emplace_back();
    for (const MeshLine& line : e.polylines) {
      starts.push_back(w.at());
      w.u8(static_cast<unsigned>(line.size()));
      for (MeshXY p : line) {
        w.u8(p.x);
        w.u8(p.y);
      }
    }
  });
  write_section(w, MeshSection::Icons, d.icons, d.groupSize, layout, [&](const IconElement& e) {
    w.u32(e.code);
    w.u16(static_cast<unsigned>(e.icons.size()));
    for (MeshXY p : e.icons) {
      w.u8(p.x);
      w.u8(p.y);
    }
  });
  write_section(w, MeshSection::LineLabels, d.lineLabels, d.groupSize, layout, [&](const LineLabelElement& e) {
    w.u32(e.code);
    w.u16(static_cast<unsigned>(e.items.size()));
    for (const LineLabel& item : e.items) {
      layout.lineLabelItems.push_back(w.at());
      // at() throws std::out_of_range when the label names no written polyline, which includes the
      // -1 pair from ReadMeshRecord. The offset has 16 bits, so the polyline must begin below
      // 65536.
      w.u16(layout.polylineOffsets.at(item.shape).at(item.polyline));
      w.u8(static_cast<unsigned>(item.text.size()));
      w.text(item.text);
    }
  });
  const bool angled = (d.labelFlags & 1) != 0;
  write_section(w, MeshSection::PointLabels, d.pointLabels, d.groupSize, layout, [&](const PointLabelElement& e) {
    w.u32(e.code);
    w.u16(static_cast<unsigned>(e.items.size()));
    for (const PointLabel& item : e.items) {
      layout.pointLabelItems.push_back(w.at());
      w.u8(item.flags);
      // The length byte counts the angle byte too: "Hall" is stored as 5 with angles and 4
      // without.
      w.u8(static_cast<unsigned>(item.text.size() + (angled ? 1 : 0)));
      w.u8(item.at.x);
      w.u8(item.at.y);
      w.text(item.text);
      if (angled) w.u8(item.angle);
    }
  });
  // The size of everything after the header, known only once the last section is written.
  w.put32(36, w.at() - static_cast<std::uint32_t>(kMeshHeaderSize));
  if (layout_out) *layout_out = std::move(layout);
  return std::move(w.bytes);
}

// Just two bytes with no header behind them, so ReadMeshRecord, which reads byte 4 and beyond,
// must not be given this record.
std::vector<std::uint8_t> EmptyMeshRecord() { return {'K', 'V'}; }

MeshDescription ReadMeshRecord(const std::uint8_t* r) {
  MeshDescription d;
  d.encoding = r[4];
  d.labelFlags = MeshRecord_LabelFlags(r);
  d.maxX = MeshRecord_MaxX(r);
  d.maxY = MeshRecord_MaxY(r);
  d.tileWidth = static_cast<std::uint16_t>(MeshRecord_TileWidth(r));
  d.tileHeight = static_cast<std::uint16_t>(MeshRecord_TileHeight(r));
  // Filled while the shapes are read, so that section has to come before the line labels.
  std::map<std::uint32_t, std::pair<int, int>> lines;  // polyline offset -> (shape, polyline)
  MeshSection_ForEachElement(r, MeshSection::Shapes, [&](const MeshElement& e) {
    ShapeElement& shape = d.shapes.emplace_back();
    shape.code = e.code;
    MeshShape_ForEachPolyline(r, e, [&](const MeshPolyline& pl) {
      // The shape is already in d.shapes, hence size() - 1; the polyline is added just below, so
      // the present size is its index.
      lines[pl.offset] = {static_cast<int>(d.shapes.size() - 1), static_cast<int>(shape.polylines.size())};
      MeshLine& line = shape.polylines.emplace_back();
      for (unsigned i = 0; i < pl.count; ++i) line.push_back({pl.points[2 * i], pl.points[2 * i + 1]});
    });
  });
  MeshSection_ForEachElement(r, MeshSection::Icons, [&](const MeshElement& e) {
    IconElement& icons = d.icons.emplace_back();
    icons.code = e.code;
    MeshIcons_ForEach(e, [&](std::uint8_t x, std::uint8_t y) { icons.icons.push_back({x, y}); });
  });
  MeshSection_ForEachElement(r, MeshSection::PointLabels, [&](const MeshElement& e) {
    PointLabelElement& labels = d.pointLabels.emplace_back();
    labels.code = e.code;
    MeshPointLabels_ForEach(r, e, [&](const MeshPointLabel& item) {
      // Built from pointer and length because UTF-16 text can contain zero bytes.
      labels.items.push_back({item.flags, {item.x, item.y}, std::string(reinterpret_cast<const char*>(item.text), item.textBytes), item.angle});
    });
  });
  MeshSection_ForEachElement(r, MeshSection::LineLabels, [&](const MeshElement& e) {
    LineLabelElement& labels = d.lineLabels.emplace_back();
    labels.code = e.code;
    MeshLineLabels_ForEach(e, [&](const MeshLineLabel& item) {
      const auto found = lines.find(item.polylineOffset);
      // An offset that matches no polyline start becomes -1, -1 instead of a wrong index.
      const auto [shape, polyline] = found != lines.end() ? found->second : std::pair{-1, -1};
      labels.items.push_back({shape, polyline, std::string(reinterpret_cast<const char*>(item.text), item.textBytes)});
    });
  });
  return d;
}

std::string Utf16LeText(const std::u16string& text) {
  std::string out;
  // Works by code unit, so a character outside the basic plane gives four bytes; 0x53F0 becomes F0
  // 53.
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

namespace {

// Two roads across the cell, a river and a park outline.
std::vector<ShapeElement> town_shapes() {
  // The order matters: the samples' line labels use these indices, 0 for the roads and 2 for the
  // river.
  return {
      {0x01010000, {{{0, 128}, {64, 130}, {128, 128}, {255, 120}}, {{128, 0}, {128, 255}}}},
      {0x02030000, {{{10, 10}, {40, 10}, {40, 40}, {10, 40}, {10, 10}}}},
      {0x01020000, {{{0, 200}, {100, 220}, {200, 210}}}},
  };
}

std::map<std::string, MeshDescription> samples() {
  std::map<std::string, MeshDescription> s;
  MeshDescription roads;
  roads.tileWidth = 240;
  roads.tileHeight = 240;
  roads.shapes = town_shapes();
  roads.icons = {{0x05000001, {{30, 30}, {200, 60}}}, {0x05000002, {{128, 128}}}};
  s["roads"] = roads;

  MeshDescription labels = roads;
  // Bits 7 and 0 are set; bit 0 makes the builder write the angles given below.
  labels.labelFlags = 0x81;
  labels.pointLabels = {{0x04000001, {{0, {30, 34}, "Station", 0}, {1, {200, 64}, "Hall", 45}}},
                        {0x16020001, {{0, {128, 140}, "12", 0}}}};
  labels.lineLabels = {{0x01010000, {{0, 0, "Main St"}, {0, 1, "North Rd"}}}, {0x01020000, {{2, 0, "River"}}}};
  s["labels"] = labels;

  MeshDescription utf16 = roads;
  utf16.encoding = 2;
  utf16.pointLabels = {{0x04000001, {{1, {30, 34}, Utf16LeText(u"\u53F0\u5317\u8ECA\u7AD9"), 0}}}};
  utf16.lineLabels = {{0x01010000, {{0, 0, Utf16LeText(u"\u5FE0\u5B5D\u6771\u8DEF")}}}};
  s["utf16"] = utf16;

  MeshDescription codepage = roads;
  codepage.encoding = 0;
  codepage.pointLabels = {{0x04000001, {{0, {30, 34}, "\xA5\x78\xA5\x5F", 0}}}};
  codepage.lineLabels = {{0x01010000, {{0, 1, "\xA4\xA4\xA4\x73\xB8\xF4"}}}};
  s["codepage"] = codepage;

  MeshDescription directed;
  directed.tileWidth = 200;
  directed.tileHeight = 200;
  directed.shapes = {{0x011E0000, {{{0, 0}, {255, 255}}, {{0, 255}, {128, 128}, {255, 0}}}},
                     {0x011E0010, {{{10, 10}, {20, 20}}}},
                     {0x011E000F, {{{64, 64}, {192, 64}}}}};
  s["directed"] = directed;

  MeshDescription groups = labels;
  // Each element gets its own group, so the three shapes of "labels" make three groups.
  groups.groupSize = 1;
  s["groups"] = groups;
  return s;
}

}  // namespace

std::vector<std::string> SampleMeshNames() {
  // "empty" is not among the descriptions and is added by hand; the others follow in the map's
  // alphabetical order.
  std::vector<std::string> names{"empty"};
  for (const auto& [name, d] : samples()) names.push_back(name);
  return names;
}

bool SampleMeshRecord(const std::string& name, std::vector<std::uint8_t>& out) {
  // Handled apart because BuildMeshRecord writes at least a full header, so no description gives
  // the two-byte record.
  if (name == "empty") {
    out = EmptyMeshRecord();
    return true;
  }
  const auto all = samples();
  const auto found = all.find(name);
  if (found == all.end()) return false;
  out = BuildMeshRecord(found->second);
  return true;
}

}  // namespace nav::viewer::testdata
