#include "nav/mapviewer/testdata/palette_builder.h"

#include <algorithm>

#include "nav/package/package.h"

namespace nav::viewer::testdata {
namespace {

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  put16(out, at, v & 0xFFFF);
  put16(out, at + 2, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> BuildPalette(const PaletteDescription& d, PaletteLayout* layout) {
  PaletteLayout L;
  L.levelTable = 56;
  L.tableA = L.levelTable + 4 + 6 * static_cast<std::uint32_t>(d.levels.size());
  L.tableB = L.tableA + 32 + 20u * d.shapeCount;
  L.tableC = L.tableB + 32 + 16u * d.labelCount;
  std::vector<std::uint8_t> out(L.tableC + 12 + 4u * d.iconCount, 0);
  out[0] = 'V';
  out[1] = 'L';
  put16(out, 2, static_cast<std::uint16_t>(d.version));
  out[5] = 'L';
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
  put16(out, L.tableA + 16, d.shapeCount);
  for (std::uint32_t i = 0; i < d.shapeCount; ++i) put32(out, L.tableA + 32 + 20 * i, 0x01000000u + i);
  put16(out, L.tableB + 12, d.labelCount);
  for (std::uint32_t i = 0; i < d.labelCount; ++i) put32(out, L.tableB + 32 + 16 * i, 0x02000000u + i);
  put16(out, L.tableC, d.iconCount);
  for (std::uint32_t i = 0; i < d.iconCount; ++i) put32(out, L.tableC + 12 + 4 * i, 0x03000000u + i);
  if (layout) *layout = L;
  return out;
}

std::vector<std::uint8_t> BuildStore(const std::string& entryName, const std::vector<std::uint8_t>& data) {
  package::Writer writer(package::dos_stamp(2026, 12, 17, 12, 0, 0));
  writer.add(entryName, data);
  return writer.finish();
}

}  // namespace nav::viewer::testdata
