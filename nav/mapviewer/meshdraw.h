// The shape section of a mesh record on the screen: the shape style table and its look-up, the
// point transform of record coordinates, the visibility test per polyline, the three shape
// passes (casings and areas, cores, directed lines), the line primitives built from one-pixel
// IGraphics calls (thick, dashed, shifted, styled, arrow heads) and the extruded buildings.
//
// Shape style table (table A of the palette): a 32-byte header (the background colour word at 0,
// the entry count at 16), then entries of 20 bytes sorted by code: u32 code and a 16-byte style.
// A line element uses two 8-byte sub-styles, [0] the core and [1] the casing {enabled, -, kind
// (low 5 bits: 0 solid, 5 railway, else dashed), width, red, green, blue, -}; an area element
// (code bit 31) uses the 16 bytes as one style {-, -, building class in bits 5..7, -, fill red,
// green, blue, -, outline flag, -, shadow (8), shadow width, outline red, green, blue, -}.
//
// Nothing here hands IGraphics more than 256 points: a longer polygon is not drawn, a longer
// polyline is drawn in pieces that share their end points.
#pragma once

#include <cstdint>

#include "nav/mapviewer/mesh_record.h"
#include "nav/mapviewer/viewer_state.h"

struct IGraphics;

namespace nav::viewer {

inline constexpr int kMaxPolygonPoints = 256;
inline constexpr int kOffsetBufferPoints = 512;
inline constexpr int kBuildingBufferEntries = 2048;
inline constexpr std::uint32_t kSimplifiedMode = 0x20000;

// Binary search of a table of `count` entries of `entrySize` bytes whose first word is the
// code, ascending; the entry index or -1.
int Style_Find(const std::uint8_t* entries, int count, int entrySize, std::uint32_t code);
// The shape style entry of an element code (bit 31 ignored), or -1.
int Style_FindShape(const ViewerState* state, std::uint32_t code);
// The 16-byte style record of an entry Style_FindShape found.
const std::uint8_t* Style_ShapeRecord(const ViewerState* state, int entry);

// True when the simplified mode is on (draw flags nibble 0xF0000 equal to 0x20000).
inline bool MeshDraw_Simplified(const ViewerState* s) { return (s->drawFlags & 0xF0000u) == kSimplifiedMode; }

// A polyline of the record on the screen: its kept points, and for each the index of its raw
// point (the points whose perspective step fails are dropped).
struct ScreenPolyline {
  ScreenPoint* points;
  std::uint8_t raw[kMaxPolygonPoints];
  int count;
};
// Record point (x, y) of a tile at (ox, oy) sized tw x th onto the screen; false when the
// perspective step fails.
bool MeshDraw_TransformPoint(const ViewerState* state, std::uint8_t x, std::uint8_t y, std::int32_t ox, std::int32_t oy,
                             std::int32_t tw, std::int32_t th, const PixelRect& rect, int angle, ScreenPoint& out);
// Transforms `count` raw byte pairs into out.points (room for 256).
void MeshDraw_TransformPolyline(const ViewerState* state, const std::uint8_t* raw, int count, std::int32_t ox,
                                std::int32_t oy, std::int32_t tw, std::int32_t th, const PixelRect& rect, int angle,
                                ScreenPolyline& out);
// Whether a polyline may show in the rectangle (inclusive bounds).
bool MeshDraw_PolylineVisible(const PixelRect& rect, const ScreenPoint* points, int count);

// Polygon and polyline through IGraphics within its 256 points (see above).
void Shape_DrawPolygon(IGraphics* g, const ScreenPoint* points, int count);
void Shape_DrawPolyline(IGraphics* g, const ScreenPoint* points, int count);

// The shape section of one record whose tile has its top-left at (ox, oy) and size tw x th;
// pass bit 1: casing pass (areas and casings), bit 0: directed-line pass. Always 1.
int MeshDraw_Shapes(ViewerState* state, const std::uint8_t* record, IGraphics* g, std::int32_t ox, std::int32_t oy,
                    std::int32_t tw, std::int32_t th, const PixelRect& rect, int angle, int pass);
// One line element with sub-style `sub` (0 core, 1 casing) of the style record.
void MeshDraw_Line(ViewerState* state, IGraphics* g, const std::uint8_t* record, const MeshElement& element,
                   const std::uint8_t* style, int sub, std::int32_t ox, std::int32_t oy, std::int32_t tw, std::int32_t th,
                   const PixelRect& rect, int angle);
// The buildings collected in the area pass; 0 when three-dimensional mode is off, else 1.
int MeshDraw_Buildings(ViewerState* state, IGraphics* g);

// w parallel one-pixel lines across the minor axis: offsets +i and -1 - i for i < w / 2, and
// +w / 2 when w is odd.
void Line_DrawThick(IGraphics* g, int x0, int y0, int x1, int y1, int width);
// 3 pixels on, 3 off from both ends towards the middle, w pixels across.
void Line_DrawDashed(IGraphics* g, int x0, int y0, int x1, int y1, int width);
// The polyline shifted by d across each segment's major axis to side 0 or 1; the count written.
int Polyline_Offset(const ScreenPoint* points, int n, ScreenPoint* out, int maxOut, int d, int side);
// A polyline of width w, kind k (0 solid, else dashed), leaving innerWidth in the middle to a core.
void Line_DrawStyled(ViewerState* state, IGraphics* g, const ScreenPoint* points, int n, int width, int kind,
                     int innerWidth);
// Two 10-pixel strokes from `exit` at 30 degrees either side of the line back to `from`.
void Line_DrawArrowHead(IGraphics* g, ScreenPoint from, ScreenPoint exit, int width);
// A directed line with an arrow head where it leaves the rectangle.
void MeshDraw_DirectedLine(ViewerState* state, IGraphics* g, const PixelRect& rect, const ScreenPoint* points, int n,
                           int width, int kind);

// The smallest m with m x m >= n (1 for 0 and 1).
std::uint32_t Math_CeilSqrt(std::uint64_t n);

}  // namespace nav::viewer
