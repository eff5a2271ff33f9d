// Arbitrary mesh records that the checker accepts, drawn with arbitrary shape style tables
// through the three shape passes and the buildings into a 240 x 320 view at a few angles, flat
// and tilted, in the normal and the simplified mode, then through the icon pass and both label
// rounds with each of the three text encodings (halo and box styles, horizontal line labels),
// into a graphics target and a display that only record: nothing is read outside the record,
// the palette or the state's buffers, no polygon of more than 256 points reaches the target, and
// every label search ends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "nav/env/helpers.h"
#include "nav/mapviewer/labels.h"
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

// A sheet of 16 x 16 pictures that draws nothing (the icon and shield sheets).
struct Sheet : IImage {
  IImageOps table{};
  Sheet() {
    table.AddRef = [](IBase*) -> std::uint32_t { return 1; };
    table.Release = [](IBase*) -> std::uint32_t { return 1; };
    table.Draw = [](IImage*, int, int) -> int { return NAV_SUCCESS; };
    table.GetInfo = [](IImage*, NavImageInfo* out) -> int {
      if (out) *out = NavImageInfo{160, 16, 24, 0, 16};
      return NAV_SUCCESS;
    };
    table.SetParm = [](IImage*, int, std::intptr_t, std::intptr_t) {};
    ops = &table;
  }
};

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
  // The town's label styles and icons (the seeds' codes), and defaults for all other codes.
  d.labels = {{0x03010000, 1, 2, 16, 0x403830, 0xFFFFFF}, {0x03020000, 1, 2, 8, 0, 0xC0F0F8},
              {0x16020001, 2, 2, 0, 0xFFFFFF, 0}, {0x16020002, 1, 5, 0, 0xFFFFFF, 0}};
  d.icons = {0x02010000, 0x02020000};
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
  // The labels: each encoding, with halo and box defaults and horizontal line labels of
  // multi-byte texts alternately.
  static Sheet sheet;
  static std::uint8_t* bitmaps[2] = {static_cast<std::uint8_t*>(Helper_Malloc(240 * 320 / 8 + 1)),
                                     static_cast<std::uint8_t*>(Helper_Malloc(240 * 320 / 8 + 1))};
  state->occupancy[0] = bitmaps[0];
  state->occupancy[1] = bitmaps[1];
  state->bitmapRect[0] = state->bitmapRect[1] = 0;
  state->bitmapRect[2] = 240;
  state->bitmapRect[3] = 320;
  state->iconImage = state->shieldImage = &sheet;
  state->graphics = g;
  state->display = sink.recorder.display();
  for (std::int32_t& h : state->labelFontHeights) h = 12;
  state->tiltAngle = 0;
  state->drawFlags = 0;
  auto* labelHeader = const_cast<std::uint8_t*>(state->labelStyles);
  const std::uint8_t encodings[3] = {2, 0x0F, 0};
  for (int c = 0; c < 3; ++c) {
    r[4] = static_cast<std::uint8_t>((r[4] & 0xF0) | encodings[c]);
    labelHeader[18] = c == 1 ? 8 : 16;
    labelHeader[19] = c == 2 ? 1 : 0;
    const int angle = c == 1 ? 30 : 0;
    for (std::uint8_t* b : bitmaps) std::memset(b, 0, 240 * 320 / 8 + 1);
    state->drawnNamesLength = 0;
    MeshDraw_Icons(state, r, 0, 0, 240, 320, view, angle);
    MeshDraw_Icons(state, r, 200, 250, 128, 128, view, angle);
    for (int round : {2, 1}) {
      MeshDraw_LineLabels(state, state->display, g, r, 0, 0, 240, 320, view, angle, round);
      MeshDraw_PointLabels(state, state->display, g, r, 0, 0, 240, 320, view, angle, round);
      MeshDraw_LineLabels(state, state->display, g, r, 200, 250, 128, 128, view, angle, round);
      MeshDraw_PointLabels(state, state->display, g, r, 200, 250, 128, 128, view, angle, round);
    }
  }
  state->iconImage = state->shieldImage = nullptr;
  Helper_Free(r);
  return 0;
}
