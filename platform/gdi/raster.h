// The rasteriser: lines, polygons and row shapes (rectangles, ellipses, rounded rectangles)
// drawn into a surface with a mix mode, clipped once against the target's clip rectangle.
// Coordinates are surface coordinates. Callers keep the coordinates they are given within
// +-kMaxCoordinate and DC origins within +-2^24, so surface coordinates stay below 2^28 and all
// arithmetic is exact in 64 bits.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/surface.h"

namespace platform::raster {

constexpr std::int64_t kMaxCoordinate = std::int64_t{1} << 27;

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom outside
  bool empty() const { return right <= left || bottom <= top; }
};
Rect intersect(const Rect& a, const Rect& b);

struct Point {
  std::int64_t x = 0, y = 0;
};

// What a pen or a brush lays down, in raw values of the target surface: one value, or a tile
// repeated from an origin (pattern brushes).
struct Paint {
  std::uint32_t solid = 0;
  std::vector<std::uint32_t> tile;  // tile_w * tile_h values, rows top-down
  int tile_w = 0, tile_h = 0;
  int org_x = 0, org_y = 0;  // surface position of the tile's top-left pixel
  bool tiled() const { return !tile.empty(); }
  std::uint32_t at(int x, int y) const;
};

struct Target {
  Surface* surface = nullptr;
  Rect clip;              // within the surface
  std::uint8_t code = 0;  // ternary code of the mix mode; S is ignored
};

struct Pen {
  std::uint32_t ink = 0;
  int width = 1;
  bool dashed = false;
  bool fill_gaps = false;  // dashed pens on an opaque background fill their gaps
  std::uint32_t gap = 0;
};

// The dash pattern of dashed pens: 18 pixels on, 6 off, continued across a polyline.
constexpr int kDashOn = 18;
constexpr int kDashPeriod = 24;

void fill_rect(const Target& t, Rect r, const Paint& paint);
void set_pixel(const Target& t, int x, int y, std::uint32_t value);

// Draws from a up to, not including, b. `phase` carries the dash position between segments.
void draw_line(const Target& t, Point a, Point b, const Pen& pen, std::int64_t& phase);
void draw_polyline(const Target& t, const Point* points, int count, bool closed, const Pen& pen);
// Fills the points of (x, y) inside the polygon (even-odd or non-zero winding), sampling at
// integer positions: left and top edges are inside, right and bottom edges outside.
void fill_polygon(const Target& t, const Point* points, int count, bool winding, const Paint& paint);

// A shape made of one run a row: its bounding box is left..right-1 x top..bottom-1.
struct RowShape {
  enum class Kind { Rectangle, Ellipse, RoundRect } kind = Kind::Rectangle;
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  std::int64_t corner_w = 0, corner_h = 0;
  // The run of row y; false when the row is outside the shape.
  bool run(std::int64_t y, std::int64_t& xl, std::int64_t& xr) const;
};

// Fills the inside with `brush` (when given) and the outline with `pen` (when given); the
// outline is `pen->width` pixels thick inside the shape and never overlaps the fill.
void draw_shape(const Target& t, const RowShape& shape, const Paint* brush, const Pen* pen);

}  // namespace platform::raster
