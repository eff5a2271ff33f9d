// The map renderer's arithmetic: the Q15 trigonometric tables, rotation about a centre, the
// tilted sky view and its inverse, and the small geometric tests used to pick what a view shows.
//
// Table values are Q15 fractions (scale 32767); products with them are shifted right by 15
// (arithmetic shift) and every division truncates towards zero. Angles are whole degrees; every
// angle that enters here is first reduced to 0..359, so 360 answers as 0 and -1 as 359.
#pragma once

#include <cstdint>

#include "nav/mapviewer/viewer_state.h"

namespace nav::viewer {

// Zero-fills the record, sets world mode, the tables, the palette stamp "0000000000" and the
// default level divisors (a palette replaces them), then allocates the 1,028-byte point buffer.
// 1 on success, 0 when that allocation fails. MeshCache_Init follows it.
int Renderer_Init(ViewerState* state);
// Releases the point buffer and any record still cached (all 256 slots); null is ignored.
void Renderer_Free(ViewerState* state);

// angle reduced to 0..359.
int Angle_Reduce(std::int64_t angle);

// Rotation about (cx, cy); a positive angle turns a point east of the centre towards the top of
// the screen. `offset` (x, y), when given, is added afterwards.
void Proj_Rotate16(const ViewerState* state, ScreenPoint& p, int angle, const std::int16_t* offset, int cx, int cy);
void Proj_Rotate32(const ViewerState* state, FlatPoint& p, int angle, const std::int32_t* offset, std::int32_t cx, std::int32_t cy);
// Flat map to the tilted view about perspectiveCentre. 1 on success; 0 when the point lies at or
// beyond the horizon (it becomes (32767, 32767)) or a coordinate had to be clamped.
int Proj_Perspective16(const ViewerState* state, ScreenPoint& p);
// The same on 32-bit points; saturates instead of failing, always 1.
int Proj_Perspective32(const ViewerState* state, FlatPoint& p);
// Rotation, then perspective, then the offset; the perspective step's result.
int Proj_RotatePerspective16(const ViewerState* state, ScreenPoint& p, int angle, const std::int16_t* offset, int cx, int cy);
// The tilted view back to the flat map; (ox, oy) is taken off first and added back after.
// 1 on success; 0 for a point at or above the horizon or a degenerate tilt (cos 0), which
// leaves (32767, 32767), or for a result clamped to the 16-bit range.
int Proj_Unperspective16(const ViewerState* state, ScreenPoint& p, int ox, int oy);

std::int32_t Math_Max4(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
std::int32_t Math_Min4(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
int Math_Sign(std::int64_t v);
// The direction of the vector (a, b) snapped to sixteen directions (0, 22, 45, 67, ... 337);
// 0 for the zero vector.
int Math_Bearing16(double a, double b);

// ScreenPoint packed into one word: x low, y high.
constexpr std::uint32_t ScreenPoint_Pack(ScreenPoint p) {
  return static_cast<std::uint16_t>(p.x) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.y)) << 16);
}
// Inclusive bounds.
int Rect_ContainsPoint16(const PixelRect& rect, std::uint32_t packed);
// Whether the segment a-b may cross the rectangle (a cheap test by side codes).
int Rect_SegmentMayCross(const PixelRect& rect, ScreenPoint a, ScreenPoint b);
// Whether a polygon whose first point lies outside may still cover the rectangle.
int Rect_PolylineMayCross(const PixelRect& rect, const ScreenPoint* points, int n);

}  // namespace nav::viewer
