/*
 * Turns plain descriptions into the bytes of a palette, a one-entry store file or a 24-bit BMP.
 * BuildPalette derives the table offsets from the entry counts, allocates one zero-filled buffer
 * and then writes fields at fixed places in it, so bytes it does not write stay zero. LineStyle
 * and AreaStyle prepare the 16-byte records that it copies unchanged into table A. Multi-byte
 * numbers go low byte first.
 */
#include "nav/mapviewer/testdata/palette_builder.h"

#include <algorithm>

#include "nav/package/package.h"

namespace nav::viewer::testdata {
namespace {

// Keeps only the low 16 bits of v. The buffer must already reach past at + 1, since nothing here
// grows it.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  put16(out, at, v & 0xFFFF);
  put16(out, at + 2, v >> 16);
}

}  // namespace

ShapeStyle LineStyle(std::uint32_t code, const LineSubStyle& core, const LineSubStyle& casing) {
  ShapeStyle st;
  st.code = code & 0x7FFFFFFFu;
  // The core fills bytes 0..7 and the casing bytes 8..15 in the same layout, so the casing's width
  // lands in byte 11. Bytes 1 and 7 of each half stay zero.
  const LineSubStyle* subs[2] = {&core, &casing};
  for (int i = 0; i < 2; ++i) {
    std::uint8_t* r = st.record.data() + 8 * i;
    r[0] = subs[i]->enabled ? 1 : 0;
    r[2] = subs[i]->kind;
    r[3] = subs[i]->width;
    r[4] = subs[i]->r;
    r[5] = subs[i]->g;
    r[6] = subs[i]->b;
  }
  return st;
}

ShapeStyle AreaStyle(std::uint32_t code, const AreaLook& a) {
  ShapeStyle st;
  st.code = code & 0x7FFFFFFFu;
  std::uint8_t* r = st.record.data();
  // Only the low three bits of the class survive the cast: class 3 gives 0x60, class 8 gives 0.
  r[2] = static_cast<std::uint8_t>(a.buildingClass << 5);
  r[4] = a.r;
  r[5] = a.g;
  r[6] = a.b;
  r[8] = a.outline ? 1 : 0;
  r[10] = a.shadow ? 8 : 0;
  r[11] = a.shadow;
  r[12] = a.outlineR;
  r[13] = a.outlineG;
  r[14] = a.outlineB;
  return st;
}

std::vector<std::uint8_t> BuildPalette(const PaletteDescription& d, PaletteLayout* layout) {
  PaletteLayout L;
  L.levelTable = 56;
  // Each offset builds on the one before, so the counts must be settled in this order. With the
  // default description: 56 + 4 + 6 * 7 = 102 for table A, 102 + 32 + 20 * 2 = 174 for B, 174 + 32
  // + 16 * 2 = 238 for C, and 258 bytes in all.
  L.tableA = L.levelTable + 4 + 6 * static_cast<std::uint32_t>(d.levels.size());
  std::vector<ShapeStyle> shapes = d.shapes;
  // Sorts a copy because the description is const. Entries with equal codes are all kept, in no
  // guaranteed order among themselves.
  std::sort(shapes.begin(), shapes.end(), [](const ShapeStyle& a, const ShapeStyle& b) { return a.code < b.code; });
  const std::uint32_t shapeCount = shapes.empty() ? d.shapeCount : static_cast<std::uint32_t>(shapes.size());
  L.tableB = L.tableA + 32 + 20u * shapeCount;
  std::vector<LabelStyleEntry> labels = d.labels;
  std::sort(labels.begin(), labels.end(), [](const LabelStyleEntry& a, const LabelStyleEntry& b) { return a.code < b.code; });
  const std::uint32_t labelCount = labels.empty() ? d.labelCount : static_cast<std::uint32_t>(labels.size());
  std::vector<std::uint32_t> icons = d.icons;
  std::sort(icons.begin(), icons.end());
  const std::uint32_t iconCount = icons.empty() ? d.iconCount : static_cast<std::uint32_t>(icons.size());
  L.tableC = L.tableB + 32 + 16u * labelCount;
  std::vector<std::uint8_t> out(L.tableC + 12 + 4u * iconCount, 0);
  out[0] = 'V';
  out[1] = 'L';
  put16(out, 2, static_cast<std::uint16_t>(d.version));
  out[5] = 'L';
  // A short stamp is filled up with the character '0' and a long one is cut: "AB" becomes
  // "AB00000000".
  for (std::size_t i = 0; i < 10; ++i) out[8 + i] = i < d.stamp.size() ? static_cast<std::uint8_t>(d.stamp[i]) : '0';
  out[18] = d.worldMode;
  put16(out, 20, L.levelTable);
  put16(out, 24, L.tableA);
  put16(out, 28, L.tableB);
  put16(out, 32, L.tableC);
  for (std::size_t i = 0; i < 2 && i < d.country.size(); ++i) out[52 + i] = static_cast<std::uint8_t>(d.country[i]);
  put16(out, L.levelTable, static_cast<std::uint32_t>(d.levels.size()));
  for (std::size_t r = 0; r < d.levels.size(); ++r) {
    const std::size_t at = L.levelTable + 4 + 6 * r;
    out[at] = d.levels[r].divLon;
    out[at + 1] = d.levels[r].divLat;
    put16(out, at + 2, static_cast<std::uint16_t>(d.levels[r].tileWidth));
    put16(out, at + 4, static_cast<std::uint16_t>(d.levels[r].tileHeight));
  }
  // Entries sorted by their key.
  put32(out, L.tableA, d.background);
  put16(out, L.tableA + 16, shapeCount);
  for (std::uint32_t i = 0; i < shapeCount; ++i) {
    const std::size_t at = L.tableA + 32 + 20 * i;
    // Made-up entries need only their code, which already rises with i; the record stays zero from
    // the allocation.
    if (shapes.empty()) {
      put32(out, at, 0x01000000u + i);
      continue;
    }
    put32(out, at, shapes[i].code);
    std::copy(shapes[i].record.begin(), shapes[i].record.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 4));
  }
  put16(out, L.tableB + 12, labelCount);
  out[L.tableB + 16] = d.labelDefaults.fontClass;
  out[L.tableB + 18] = d.labelDefaults.flags;
  out[L.tableB + 19] = d.labelHeaderFlags;
  put32(out, L.tableB + 20, d.labelDefaults.colour);
  put32(out, L.tableB + 24, d.labelDefaults.haloColour);
  for (std::uint32_t i = 0; i < labelCount; ++i) {
    const std::size_t at = L.tableB + 32 + 16 * i;
    if (labels.empty()) {
      put32(out, at, 0x02000000u + i);
      continue;
    }
    put32(out, at, labels[i].code);
    out[at + 4] = labels[i].pass;
    out[at + 5] = labels[i].fontClass;
    out[at + 7] = labels[i].flags;
    put32(out, at + 8, labels[i].colour);
    put32(out, at + 12, labels[i].haloColour);
  }
  put16(out, L.tableC, iconCount);
  put16(out, L.tableC + 2, d.iconsPerRow);
  put16(out, L.tableC + 6, static_cast<std::uint16_t>(d.iconWidth));
  put16(out, L.tableC + 8, static_cast<std::uint16_t>(d.iconHeight));
  for (std::uint32_t i = 0; i < iconCount; ++i) put32(out, L.tableC + 12 + 4 * i, icons.empty() ? 0x03000000u + i : icons[i]);
  if (layout) *layout = L;
  return out;
}

std::vector<std::uint8_t> BuildStore(const std::string& entryName, const std::vector<std::uint8_t>& data) {
  package::Writer writer(package::dos_stamp(2026, 12, 17, 12, 0, 0));
  writer.add(entryName, data);
  return writer.finish();
}

std::vector<std::uint8_t> Bmp24(int w, int h, const std::function<std::uint32_t(int x, int y)>& colour) {
  // Rows are padded to a multiple of 4 bytes, as BMP requires: w = 5 needs 15 bytes and takes 16.
  const int row = (w * 3 + 3) & ~3;
  const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * h);
  std::vector<std::uint8_t> b(size, 0);
  auto put32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = colour(x, y);
      std::uint8_t* p = b.data() + 54 + static_cast<std::size_t>((h - 1 - y) * row + 3 * x);  // rows stored bottom-up
      // BMP stores blue first, which is the low byte of 0xRRGGBB.
      p[0] = static_cast<std::uint8_t>(c);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c >> 16);
    }
  return b;
}

}  // namespace nav::viewer::testdata
