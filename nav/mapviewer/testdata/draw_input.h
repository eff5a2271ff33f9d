// The input of the drawing fuzz target: a shape style table and a mesh record.
//   u16 n (little-endian), n style entries of 20 bytes as table A holds them (u32 code, 16-byte
//   style; in any order), then the record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nav/mapviewer/testdata/palette_builder.h"

namespace nav::viewer::testdata {

std::vector<std::uint8_t> BuildDrawInput(const std::vector<ShapeStyle>& styles, const std::vector<std::uint8_t>& record);

// The seeds (CORPUS/map_draw, remade with `mapgen draw-seeds nav/mapviewer/tests/CORPUS/map_draw`):
// "town_class3" and "town_class4" (the town's cells at its centre: roads, railway, river, park,
// buildings) and "sample_NAME" for each sample record, all with the town's styles.
std::vector<std::string> SampleDrawInputNames();
bool SampleDrawInput(const std::string& name, std::vector<std::uint8_t>& out);

}  // namespace nav::viewer::testdata
