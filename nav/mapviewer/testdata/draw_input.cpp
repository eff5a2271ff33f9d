/*
 * Builds inputs for the drawing fuzz target by putting a style table in front of a mesh record.
 * SampleDrawInput takes the record from the mesh samples, or builds the town, parses its palette
 * into a temporary viewer state and looks up the cell at a fixed point. Both ways end in
 * BuildDrawInput with the town's styles.
 */
#include "nav/mapviewer/testdata/draw_input.h"

#include <cstring>
#include <memory>

#include "nav/env/helpers.h"
#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/palette.h"
#include "nav/mapviewer/renderer.h"
#include "nav/mapviewer/testdata/mesh_builder.h"
#include "nav/mapviewer/testdata/town_builder.h"

namespace nav::viewer::testdata {

std::vector<std::uint8_t> BuildDrawInput(const std::vector<ShapeStyle>& styles, const std::vector<std::uint8_t>& record) {
  // The count keeps 16 bits, low byte first: 300 styles give 0x2C, 0x01.
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(styles.size()), static_cast<std::uint8_t>(styles.size() >> 8)};
  for (const ShapeStyle& st : styles) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(st.code >> (8 * i)));
    out.insert(out.end(), st.record.begin(), st.record.end());
  }
  out.insert(out.end(), record.begin(), record.end());
  return out;
}

std::vector<std::string> SampleDrawInputNames() {
  std::vector<std::string> names{"town_class3", "town_class4"};
  for (const std::string& sample : SampleMeshNames()) names.push_back("sample_" + sample);
  return names;
}

bool SampleDrawInput(const std::string& name, std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> record;
  if (name.rfind("sample_", 0) == 0) {
    // The seven characters of the prefix go, so "sample_roads" asks for "roads".
    if (!SampleMeshRecord(name.substr(7), record)) return false;
  } else if (name == "town_class3" || name == "town_class4") {
    const Town town = BuildTown();
    auto state = std::make_unique<ViewerState>();
    Renderer_Init(state.get());
    // The palette is copied because the block is released with Helper_Free, which cannot take the
    // vector's own memory.
    auto* block = static_cast<std::uint8_t*>(Helper_Malloc(town.palette.size()));
    std::memcpy(block, town.palette.data(), town.palette.size());
    bool found = false;
    if (Palette_Parse(state.get(), block, static_cast<std::uint32_t>(town.palette.size()))) {
      state->worldMode = town.palette[18] ? 1 : 0;
      MeshKey key{};
      char code[kMeshCodeSize] = {};
      if (MeshKey_FromPoint(state.get(), kTownLat + 1000, kTownLon - 1000, name == "town_class3" ? 3 : 4, key) &&
          MeshKey_ToCode(state.get(), key, code)) {
        const auto cell = town.cells.find(code);
        if (cell != town.cells.end()) {
          record = cell->second;
          found = true;
        }
      }
    } else {
      Helper_Free(block);
    }
    Helper_Free(state->paletteData);
    // Cleared before Renderer_Free so that the state holds no pointer to freed memory.
    state->paletteData = nullptr;
    Renderer_Free(state.get());
    // Tested only after the cleanup, so a missing cell leaks nothing from the state; out is still
    // untouched.
    if (!found) return false;
  } else {
    return false;
  }
  out = BuildDrawInput(TownShapeStyles(), record);
  return true;
}

}  // namespace nav::viewer::testdata
