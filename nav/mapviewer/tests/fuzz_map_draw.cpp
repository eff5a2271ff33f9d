// Arbitrary mesh records that the checker accepts, drawn with arbitrary shape style tables
// through the three shape passes and the buildings into a 240 x 320 view at a few angles, flat
// and tilted, in the normal and the simplified mode, into a graphics target that only records:
// nothing is read outside the record, the palette or the state's buffers, and no polygon of
// more than 256 points reaches the target.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "nav/env/helpers.h"
#include "nav/mapviewer/meshdraw.h"
#include "nav/mapviewer/mesh_record.h"
#include "nav/mapviewer/palette.h"
#include "nav/mapviewer/renderer.h"
#include "nav/mapviewer/testdata/palette_builder.h"
#include "nav/mapviewer/testdata/path_recorder.h"

using namespace nav::viewer;
namespace td = nav::viewer::testdata;

namespace {

// A graphics target that counts, and refuses to be handed a polygon or polyline longer than
// IGraphics draws whole.
struct Sink {
  td::PathRecorder recorder{nullptr, false};
  IGraphicsOps table{};
  const IGraphicsOps* inner = nullptr;
  Sink() {
    inner = NavOps<IGraphicsOps>(recorder.graphics());
    table = *inner;
    table.DrawPolygon = [](IGraphics* g, const NavPolygon* p) {
      if (p && p->count > 256) __builtin_trap();
      return of(g)->inner->DrawPolygon(g, p);
    };
    table.DrawPolyline = [](IGraphics* g, const NavPolygon* p) {
      if (p && p->count > 256) __builtin_trap();
      return of(g)->inner->DrawPolyline(g, p);
    };
    recorder.graphics()->ops = &table;
  }
  static Sink* self;
  static Sink* of(IGraphics*) { return self; }
};
Sink* Sink::self = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sink sink;
  Sink::self = &sink;
  static ViewerState* state = [] {
    auto* s = new ViewerState;
    Renderer_Init(s);
    return s;
  }();
  if (size < 2) return 0;
  const std::size_t styles = data[0] | (data[1] << 8);
  if (styles > 512 || 2 + 20 * styles > size) return 0;
  // A palette around the style entries as given (in any order: the look-up then misses some).
  td::PaletteDescription d;
  d.shapeCount = static_cast<std::uint16_t>(styles);
  td::PaletteLayout layout;
  std::vector<std::uint8_t> palette = td::BuildPalette(d, &layout);
  if (styles) std::memcpy(palette.data() + layout.tableA + 32, data + 2, 20 * styles);
  auto* block = static_cast<std::uint8_t*>(Helper_Malloc(palette.size()));
  std::memcpy(block, palette.data(), palette.size());
  if (!Palette_Parse(state, block, static_cast<std::uint32_t>(palette.size()))) {
    Helper_Free(block);
    return 0;
  }
  // The record in a block of its own size, so that a read past it is caught.
  const std::size_t n = size - 2 - 20 * styles;
  std::vector<std::uint8_t> record(data + 2 + 20 * styles, data + size);
  if (!MeshRecord_Check(record.data(), n).ok() || n <= kMeshEmptySize) return 0;
  auto* r = static_cast<std::uint8_t*>(Helper_Malloc(n));
  std::memcpy(r, record.data(), n);
  IGraphics* g = sink.recorder.graphics();
  const PixelRect view{0, 0, 240, 320};
  state->screenCentre[0] = 120;
  state->screenCentre[1] = 160;
  state->perspectiveCentre[0] = 120;
  state->perspectiveCentre[1] = 160;
  state->buildingMode = 1;
  state->buildingBase = 12;
  struct Case {
    int angle, tilt;
    std::uint32_t flags;
  };
  for (const Case c : {Case{0, 0, 0}, Case{30, 0, kSimplifiedMode}, Case{200, 60, 0}, Case{0, 60, kSimplifiedMode}}) {
    state->tiltAngle = static_cast<std::uint32_t>(c.tilt);
    state->eyeDistance = c.tilt ? 400 : 0;
    state->drawFlags = c.flags;
    state->hideDirectedLines = c.angle == 200;
    state->buildingCount = 0;
    state->buildingMaxHeight = 0;
    IGraphics_SetFillMode(g, 1);
    // Two tiles: one over the view, one reaching past its right and bottom edges.
    for (int pass : {2, 0, 1}) {
      MeshDraw_Shapes(state, r, g, 0, 0, 240, 320, view, c.angle, pass);
      MeshDraw_Shapes(state, r, g, 200, 250, 128, 128, view, c.angle, pass);
    }
    MeshDraw_Buildings(state, g);
  }
  Helper_Free(r);
  return 0;
}
