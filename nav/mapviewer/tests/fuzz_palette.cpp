// Arbitrary bytes as palette data from the map server: the check either refuses them or the
// palette is taken over, and then every level it defines gives keys, bounds and text codes for a
// sweep of points without a division by zero or a read outside the data.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nav/env/helpers.h"
#include "nav/mapviewer/mesh_cache.h"
#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/renderer.h"
#include "nav/mapviewer/palette.h"

using namespace nav::viewer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* state = [] {
    auto* s = new ViewerState;
    Renderer_Init(s);
    MeshCache_Init(s);
    return s;
  }();
  if (size > 0xFFFFu) return 0;
  // An exact-size copy, as the download hands the record over.
  auto* block = static_cast<std::uint8_t*>(Helper_Malloc(size ? size : 1));
  if (size) std::memcpy(block, data, size);
  const auto bytes = static_cast<std::uint32_t>(size);
  const bool good = Palette_Check(block, bytes) == PaletteFault::kPaletteOk;
  if (Palette_Parse(state, block, bytes) != (good ? 1 : 0)) __builtin_trap();
  if (!good) {
    Helper_Free(block);
    return 0;
  }
  state->worldMode = block[18] ? 1 : 0;
  // The tables lie inside the block.
  volatile unsigned sink = state->shapeStyles[16] + state->labelStyles[12] + state->iconStyles[0];
  unsigned sum = 0;
  // Levels the palette does not define have divisors of 0, which the key refuses.
  for (int level = 0; level < kLevelCount; ++level) {
    for (std::int32_t lat = 72000000; lat <= 165600000; lat += 9360000) {
      for (std::int32_t lon = 367200000; lon <= 554400000; lon += 18720000) {
        const std::int32_t ilat = state->worldMode ? lat + kLatitudeBias : lat;
        MeshKey key{};
        if (!MeshKey_FromPoint(state, ilat, lon, level, key)) continue;
        GeoRect bounds{};
        MeshKey_Bounds(state, key, bounds);
        char code[kMeshCodeSize];
        MeshKey_ToCode(state, key, code);
        sum += static_cast<unsigned>(bounds.west ^ bounds.south) + static_cast<unsigned char>(code[0]);
      }
    }
  }
  sink = sink + sum;
  (void)sink;
  return 0;
}
