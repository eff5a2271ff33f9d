// Arbitrary bytes as a mesh record from the map server: the checker either refuses them with a
// reason or every section walker and the directed-line export read them without leaving the
// record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "nav/env/helpers.h"
#include "nav/mapviewer/mesh_cache.h"
#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/mesh_record.h"
#include "nav/mapviewer/renderer.h"

using namespace nav::viewer;

namespace {

unsigned walk(const std::uint8_t* r) {
  unsigned sum = 0;
  MeshSection_ForEachElement(r, MeshSection::Shapes, [&](const MeshElement& e) {
    MeshShape_ForEachPolyline(r, e, [&](const MeshPolyline& pl) {
      for (unsigned i = 0; i < 2u * pl.count; ++i) sum += pl.points[i];
    });
  });
  MeshSection_ForEachElement(r, MeshSection::Icons, [&](const MeshElement& e) {
    MeshIcons_ForEach(e, [&](std::uint8_t x, std::uint8_t y) { sum += x + y; });
  });
  MeshSection_ForEachElement(r, MeshSection::PointLabels, [&](const MeshElement& e) {
    MeshPointLabels_ForEach(r, e, [&](const MeshPointLabel& item) {
      for (unsigned i = 0; i < item.textBytes; ++i) sum += item.text[i];
      sum += item.angle + item.x + item.y;
    });
  });
  MeshSection_ForEachElement(r, MeshSection::LineLabels, [&](const MeshElement& e) {
    MeshLineLabels_ForEach(e, [&](const MeshLineLabel& item) {
      for (unsigned i = 0; i < item.textBytes; ++i) sum += item.text[i];
      // The polyline the label follows, as the drawing reads it.
      const std::uint8_t* line = r + item.polylineOffset;
      for (unsigned i = 0; i < 1u + 2u * line[0]; ++i) sum += line[i];
    });
  });
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, as the download hands records over.
  auto* record = static_cast<std::uint8_t*>(Helper_Malloc(size));
  if (size) std::memcpy(record, data, size);
  const MeshCheckResult result = MeshRecord_Check(record, size);
  if (!result.ok()) {
    if (result.reason().empty()) __builtin_trap();
    Helper_Free(record);
    return 0;
  }
  if (MeshRecord_IsEmptyCell(record, size)) {
    Helper_Free(record);
    return 0;
  }
  volatile unsigned sink = walk(record);
  (void)sink;

  static auto* state = [] {
    auto* s = new ViewerState;
    Renderer_Init(s);
    MeshCache_Init(s);
    return s;
  }();
  MeshKey key{};
  MeshKey_FromPoint(state, 128448000 + kLatitudeBias, 503100000, 3, key);
  if (MeshCache_Insert(state, key, record, static_cast<std::uint32_t>(size)) < 0) {
    Helper_Free(record);
    return 0;
  }
  const std::int32_t needed = Viewer_GetDirectedLines(state, -1, nullptr, 0);
  if (needed < 32) __builtin_trap();
  // A buffer one point short, then the full one.
  for (std::int32_t bytes : {needed > 32 ? needed - 8 : needed, needed}) {
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[static_cast<std::size_t>(bytes)]);
    const std::int32_t r = Viewer_GetDirectedLines(state, -1, buffer.get(), static_cast<std::uint32_t>(bytes));
    if (r != needed && r != -1) __builtin_trap();
  }
  MeshCache_Purge(state, 0xFFFFFFFFu);
  return 0;
}
