/*
 * Draws the shapes of a map cell: areas, lines with casing and core, directed lines with arrow
 * heads, and buildings raised in layers. Each element is matched to its style by code, its
 * polylines are moved to screen coordinates, those out of view are dropped, and the rest go to the
 * graphics calls. The viewer's point buffer is shared by these steps, so its contents last only
 * until the next polyline. Buildings are not drawn with the other shapes but collected in the
 * building buffer, which MeshDraw_Buildings reads in a later call.
 */
#include "nav/mapviewer/meshdraw.h"

#include <algorithm>
#include <cstdlib>

#include "nav/draw/draw.h"
#include "nav/mapviewer/renderer.h"

namespace nav::viewer {
namespace {

// Keeps the low 16 bits and does not clamp: 40000 becomes -25536.
constexpr std::int16_t to_i16(std::int64_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

ScreenPoint* point_buffer(ViewerState* s) { return reinterpret_cast<ScreenPoint*>(s->pointBuffer); }

void set_colours(IGraphics* g, const std::uint8_t* rgb) {
  IGraphics_SetColor(g, rgb[0], rgb[1], rgb[2], 255);
  IGraphics_SetFillColor(g, rgb[0], rgb[1], rgb[2], 255);
}

void line(IGraphics* g, int x0, int y0, int x1, int y1) {
  const NavLine l{to_i16(x0), to_i16(y0), to_i16(x1), to_i16(y1)};
  IGraphics_DrawLine(g, &l);
}

void point(IGraphics* g, int x, int y) {
  const NavPoint p{to_i16(x), to_i16(y)};
  IGraphics_DrawPoint(g, &p);
}

// a / b rounded half away from zero; b > 0.
int div_round(std::int64_t a, std::int64_t b) {
  // Negative values are negated first because integer division rounds toward zero: 7 / 2 gives 4
  // and -7 / 2 gives -4.
  return static_cast<int>(a >= 0 ? (2 * a + b) / (2 * b) : -((-2 * a + b) / (2 * b)));
}

// An edge between two raw points lies on the cell border: neighbouring cells cut the area there.
bool on_border(const std::uint8_t* a, const std::uint8_t* b, unsigned maxX, unsigned maxY) {
  return (a[0] == b[0] && (a[0] == 0 || a[0] == maxX)) || (a[1] == b[1] && (a[1] == 0 || a[1] == maxY));
}

bool same_raw(const std::uint8_t* a, const std::uint8_t* b) { return a[0] == b[0] && a[1] == b[1]; }

// One polygon of an area element on the screen, closed when its raw points do not close it.
struct Polygon {
  ScreenPolyline line;
  int closed = 0;  // points with the closing one
};

// Appends the first point when the raw polygon does not end where it starts.
int close_polygon(ScreenPolyline& p, const std::uint8_t* raw) {
  // Leaves p.count as it was and returns the closed count, so a caller can use either and may call
  // this again. The comparison uses raw points through p.raw, since the transform may have dropped
  // some points.
  if (p.count < 2) return p.count;
  if (same_raw(raw + 2 * p.raw[0], raw + 2 * p.raw[p.count - 1])) return p.count;
  if (p.count >= kMaxPolygonPoints) return p.count;
  p.points[p.count] = p.points[0];
  p.raw[p.count] = p.raw[0];
  return p.count + 1;
}

// The building record of one polygon (closed, N points); false when there is no room.
bool store_building(ViewerState* s, const ScreenPolyline& p, int n, const std::uint8_t* raw, unsigned maxX,
                    unsigned maxY, const PixelRect& rect) {
  const int maskWords = n / 16 + 1;
  // The count itself is not included, because it replaces the old terminator. A closed polygon of
  // 5 points needs 1 + 1 + 10 + 1 = 13 further entries.
  const int need = 1 + maskWords + 2 * n + 1;  // height, mask, points, terminator
  if (s->buildingCount < 1 || s->buildingCount + need >= kBuildingBufferEntries) return false;
  std::int16_t* b = s->buildingBuffer;
  int at = s->buildingCount - 1;  // the terminator this record overwrites
  // Screen y grows downward, so the lowest point has the largest y.
  std::int32_t lowest = p.points[0].y;
  for (int i = 1; i < n; ++i) lowest = std::max<std::int32_t>(lowest, p.points[i].y);
  const std::int32_t hv = rect.bottom - rect.top, m = lowest - rect.top;
  // Buildings lower in the view get taller. In a view 300 high with base 30, a lowest point 150
  // below the top falls in the middle third and gets 2 * 30 / 3 = 20.
  std::int32_t h = m < hv / 3 ? s->buildingBase / 3 : m < 2 * hv / 3 ? 2 * s->buildingBase / 3 : s->buildingBase;
  // An even height puts the roof layer, h - 1, on an odd step, with a fill-coloured layer just
  // below it. The limits keep it at 2 or more and within 16 bits.
  h &= ~1;
  if (h < 2) h = 2;
  if (h > 0x7FFF) h = 0x7FFE;
  s->buildingMaxHeight = std::max(s->buildingMaxHeight, h);
  b[at++] = static_cast<std::int16_t>(n);
  b[at++] = static_cast<std::int16_t>(h);
  for (int w = 0; w < maskWords; ++w) b[at + w] = 0;
  for (int i = 0; i + 1 < n; ++i)
    if (on_border(raw + 2 * p.raw[i], raw + 2 * p.raw[i + 1], maxX, maxY))
      b[at + i / 16] = static_cast<std::int16_t>(b[at + i / 16] | (1 << (15 - i % 16)));
  at += maskWords;
  for (int i = 0; i < n; ++i) {
    b[at++] = p.points[i].x;
    b[at++] = p.points[i].y;
  }
  // This zero ends the group until another building is appended over it.
  b[at++] = 0;
  s->buildingCount = at;
  return true;
}

// An area drawn flat: the shadow border (flat view), the fill and the outline, leaving out the
// edges on the cell border.
void draw_area(ViewerState* s, IGraphics* g, ScreenPolyline& p, const std::uint8_t* raw, const std::uint8_t* style,
               unsigned maxX, unsigned maxY) {
  const bool outline = style[8] == 1, simplified = MeshDraw_Simplified(s);
  const std::uint8_t* fill = style + 4;
  const std::uint8_t* pen = style + 12;
  const int n = p.count;
  // Writes the closing point into the buffer, which the edge loops below read. The fill keeps
  // using the unclosed count n.
  const int closed = close_polygon(p, raw);
  if (outline && style[10] == 8 && !simplified && s->tiltAngle == 0) {
    // The shadow lies half its width to the right and down, and is drawn before the fill so that
    // the fill covers its inner part.
    const int w = style[11];
    IGraphics_SetColor(g, pen[0], pen[1], pen[2], 255);
    for (int i = 0; i + 1 < closed; ++i) {
      if (on_border(raw + 2 * p.raw[i], raw + 2 * p.raw[i + 1], maxX, maxY)) continue;
      Line_DrawThick(g, p.points[i].x + w / 2, p.points[i].y + w / 2, p.points[i + 1].x + w / 2,
                     p.points[i + 1].y + w / 2, w);
    }
    IGraphics_SetColor(g, fill[0], fill[1], fill[2], 255);
  }
  Shape_DrawPolygon(g, p.points, n);
  if (outline && !simplified) {
    IGraphics_SetColor(g, pen[0], pen[1], pen[2], 255);
    for (int i = 0; i + 1 < closed; ++i) {
      if (on_border(raw + 2 * p.raw[i], raw + 2 * p.raw[i + 1], maxX, maxY)) continue;
      // Edges are drawn one at a time so that those on the cell border can be left out; otherwise
      // the seams between cells would show as lines.
      Shape_DrawPolyline(g, p.points + i, 2);
    }
    IGraphics_SetColor(g, fill[0], fill[1], fill[2], 255);
  }
}

// Runs of w pixels across the major axis at (x, y).
void dash_run(IGraphics* g, int x, int y, int width, bool xMajor) {
  // Width 3 covers offsets -1 to 1 and width 2 covers -1 and 0, so an even width has its extra
  // pixel on the negative side.
  for (int o = -width / 2; o <= width - width / 2 - 1; ++o) {
    if (xMajor) point(g, x, y + o);
    else point(g, x + o, y);
  }
}

}  // namespace

// Binary search for the smallest root whose square is at least n: 10 gives 4. Zero gives 1, so the
// result can be used as a divisor. The middle value stays below 2^32, so its square fits in 64
// bits.
std::uint32_t Math_CeilSqrt(std::uint64_t n) {
  if (n <= 1) return 1;
  std::uint64_t low = 1, high = 0xFFFFFFFFull;
  while (low < high) {
    const std::uint64_t mid = low + (high - low) / 2;
    if (mid * mid >= n) high = mid;
    else low = mid + 1;
  }
  return static_cast<std::uint32_t>(low);
}

// The entries must be sorted by ascending code, held in the first four bytes of each. The range is
// half open, with hi just past the last candidate.
int Style_Find(const std::uint8_t* entries, int count, int entrySize, std::uint32_t code) {
  if (!entries || count <= 0) return -1;
  int lo = 0, hi = count;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const std::uint32_t c = Mesh_U32(entries + static_cast<std::size_t>(mid) * entrySize);
    if (c == code) return mid;
    if (c > code) hi = mid;
    else lo = mid + 1;
  }
  return -1;
}

int Style_FindShape(const ViewerState* s, std::uint32_t code) {
  if (!s->shapeStyles) return -1;
  // The top bit marks an area in the record's code and is cleared for the search. The table has
  // its count at byte 16 and its 20-byte entries from byte 32.
  return Style_Find(s->shapeStyles + 32, Mesh_U16(s->shapeStyles + 16), 20, code & 0x7FFFFFFFu);
}

// Skips the entry's 4-byte code. The entry must be an index returned by Style_FindShape, not -1.
const std::uint8_t* Style_ShapeRecord(const ViewerState* s, int entry) {
  return s->shapeStyles + 32 + 20 * static_cast<std::size_t>(entry) + 4;
}

bool MeshDraw_TransformPoint(const ViewerState* s, std::uint8_t x, std::uint8_t y, std::int32_t ox, std::int32_t oy,
                             std::int32_t tw, std::int32_t th, const PixelRect& rect, int angle, ScreenPoint& out) {
  // Scales 0..255 onto 0..tw with a shift instead of a division by 255: for tw = 510 the factor is
  // 513, and 255 * 513 >> 8 is 510.
  const std::int64_t sx = ox + ((static_cast<std::int64_t>(x) * (tw + tw / 255 + 1)) >> 8);
  // Raw y grows upward and screen y downward: 0 lands on oy + th, and 255 on oy.
  const std::int64_t sy = oy - ((static_cast<std::int64_t>(y) * (th + th / 255 + 1)) >> 8) + th;
  out = {to_i16(sx), to_i16(sy)};
  const std::int16_t offset[2] = {to_i16(rect.left), to_i16(rect.top)};
  return Proj_RotatePerspective16(s, out, angle, offset, s->screenCentre[0], s->screenCentre[1]) != 0;
}

void MeshDraw_TransformPolyline(const ViewerState* s, const std::uint8_t* raw, int count, std::int32_t ox,
                                std::int32_t oy, std::int32_t tw, std::int32_t th, const PixelRect& rect, int angle,
                                ScreenPolyline& out) {
  out.count = 0;
  // One place is left free for the point that close_polygon may add.
  for (int i = 0; i < count && i < kMaxPolygonPoints - 1; ++i) {
    ScreenPoint p{};
    // A point that cannot be projected is left out and its neighbours are joined. The raw array
    // keeps the original index of each remaining point for the border tests.
    if (!MeshDraw_TransformPoint(s, raw[2 * i], raw[2 * i + 1], ox, oy, tw, th, rect, angle, p)) continue;
    out.points[out.count] = p;
    out.raw[out.count] = static_cast<std::uint8_t>(i);
    ++out.count;
  }
}

// Point tests come first, then edges, including the one from last to first. The edge tests answer
// whether a crossing is possible, so a shape just out of view may still be drawn.
bool MeshDraw_PolylineVisible(const PixelRect& rect, const ScreenPoint* p, int n) {
  if (n < 1) return false;
  for (int i = 0; i < n; ++i)
    if (Rect_ContainsPoint16(rect, ScreenPoint_Pack(p[i]))) return true;
  for (int i = 0; i + 1 < n; ++i)
    if (Rect_SegmentMayCross(rect, p[i], p[i + 1])) return true;
  if (n > 1 && Rect_SegmentMayCross(rect, p[n - 1], p[0])) return true;
  return Rect_PolylineMayCross(rect, p, n) != 0;
}

void Shape_DrawPolygon(IGraphics* g, const ScreenPoint* points, int count) {
  // IGraphics would close a longer list from its 256th point: a wrong shape.
  if (count < 2 || count > kMaxPolygonPoints) return;
  // The points are handed over by a pointer cast, which needs both types to have the same size.
  static_assert(sizeof(ScreenPoint) == sizeof(NavPoint));
  const NavPolygon polygon{static_cast<std::int16_t>(count), reinterpret_cast<const NavPoint*>(points)};
  IGraphics_DrawPolygon(g, &polygon);
}

void Shape_DrawPolyline(IGraphics* g, const ScreenPoint* points, int count) {
  // Pieces of at most 256 points, each starting where the last one ended.
  for (int start = 0; start + 1 < count; start += kMaxPolygonPoints - 1) {
    // 300 points are drawn as 256 and then 45, with point 255 in both pieces. The loop condition
    // prevents a last piece of one point.
    const int n = std::min(count - start, kMaxPolygonPoints);
    const NavPolygon polyline{static_cast<std::int16_t>(n), reinterpret_cast<const NavPoint*>(points + start)};
    IGraphics_DrawPolyline(g, &polyline);
  }
}

void Line_DrawThick(IGraphics* g, int x0, int y0, int x1, int y1, int width) {
  // Copies are shifted across the main direction: sideways for steep lines, up and down for the
  // others. The width is therefore measured along an axis, not at right angles to the line.
  const bool vertical = std::abs(x1 - x0) < std::abs(y1 - y0);
  auto draw = [&](int o) {
    if (vertical) line(g, x0 + o, y0, x1 + o, y1);
    else line(g, x0, y0 + o, x1, y1 + o);
  };
  // Width 4 draws offsets 0, -1, 1 and -2; width 3 draws 0, -1 and then 1. A width of 0 draws
  // nothing.
  for (int i = 0; i < width / 2; ++i) {
    draw(i);
    draw(-1 - i);
  }
  if (width % 2) draw(width / 2);
}

void Line_DrawDashed(IGraphics* g, int x0, int y0, int x1, int y1, int width) {
  const int dx = x1 - x0, dy = y1 - y0;
  const bool xMajor = std::abs(dx) >= std::abs(dy);
  const int length = xMajor ? std::abs(dx) : std::abs(dy);
  const int minor = xMajor ? dy : dx;
  const int step = (xMajor ? dx : dy) >= 0 ? 1 : -1;
  auto at = [&](int s, bool fromEnd, int& x, int& y) {
    // A line of length 0 has no direction to divide by; it ends up as one run at its point.
    const int across = length ? div_round(static_cast<std::int64_t>(s) * minor, length) : 0;
    const int along = s * step;
    if (xMajor) {
      x = fromEnd ? x1 - along : x0 + along;
      y = fromEnd ? y1 - across : y0 + across;
    } else {
      y = fromEnd ? y1 - along : y0 + along;
      x = fromEnd ? x1 - across : x0 + across;
    }
  };
  // Works from both ends toward the middle, three steps on and three off, so both ends begin with
  // a dash and the pattern is symmetric. For length 10, steps 0 to 2 are drawn from each end.
  for (int s = 0; s < (length + 1) / 2; ++s) {
    if (s % 6 >= 3) continue;
    int x = 0, y = 0;
    at(s, false, x, y);
    dash_run(g, x, y, width, xMajor);
    at(s, true, x, y);
    dash_run(g, x, y, width, xMajor);
  }
  // An even length has a single middle step, which the loop does not reach; it is drawn whatever
  // the pattern says.
  if (length % 2 == 0) {
    int x = 0, y = 0;
    at(length / 2, false, x, y);
    dash_run(g, x, y, width, xMajor);
  }
}

int Polyline_Offset(const ScreenPoint* p, int n, ScreenPoint* out, int maxOut, int d, int side) {
  int written = 0;
  for (int i = 0; i + 1 < n && written < maxOut; ++i) {
    const int dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y;
    int ox = 0, oy = 0;
    if (std::abs(dx) < std::abs(dy)) {
      // Side 1 is the right hand when travelling along the line on the screen: downward it shifts
      // left, and rightward it shifts down. Another value gives the left hand.
      ox = (dy >= 0) == (side == 1) ? -d : d;
    } else {
      oy = (dx > 0) == (side == 1) ? d : -d;
    }
    const ScreenPoint a{to_i16(p[i].x + ox), to_i16(p[i].y + oy)}, b{to_i16(p[i + 1].x + ox), to_i16(p[i + 1].y + oy)};
    // A start equal to the previous end is not repeated. Where the shift changes axis at a bend,
    // both points are kept and the polyline joins them. The output holds up to 2 * (n - 1) points.
    if (written == 0 || out[written - 1].x != a.x || out[written - 1].y != a.y) out[written++] = a;
    if (written < maxOut) out[written++] = b;
  }
  return written;
}

void Line_DrawStyled(ViewerState* s, IGraphics* g, const ScreenPoint* p, int n, int width, int kind, int innerWidth) {
  if (n < 2) return;
  if (kind != 0) {
    // Each segment starts its dash pattern afresh, and innerWidth has no effect on dashed lines.
    for (int i = 0; i + 1 < n; ++i) Line_DrawDashed(g, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, width);
    return;
  }
  if (width == 1 && innerWidth == 0) {
    Shape_DrawPolyline(g, p, n);
    return;
  }
  const int half = width / 2;
  // Each shifted copy is drawn before the next one reuses the offset buffer, so p must not point
  // into that buffer.
  auto shifted = [&](int d, int side) {
    const int m = Polyline_Offset(p, n, s->offsetBuffer, kOffsetBufferPoints, d, side);
    Shape_DrawPolyline(g, s->offsetBuffer, m);
  };
  // Starts outside the inner width, leaving that band undrawn. Width 4 with inner 0 draws the
  // centre, right 1, left 1 and right 2. Width 6 with inner 2 starts at k = 1 and draws left 1 and
  // 2, right 2 and 3.
  int k = innerWidth / 2;
  for (; k < half; ++k) {
    if (k == 0) Shape_DrawPolyline(g, p, n);
    else if (!(k == half - 1 && innerWidth % 2)) shifted(k, 0);
    shifted(k + 1, 1);
  }
  if (width % 2) {
    if (k == 0) Shape_DrawPolyline(g, p, n);
    else shifted(k, 0);
  }
  // Round ends for wider lines, centred on the first and last point; the caller must have set the
  // colours before.
  if (width >= 3) {
    const NavEllipse first{p[0].x, p[0].y, static_cast<std::int16_t>(half), static_cast<std::int16_t>(half)};
    const NavEllipse last{p[n - 1].x, p[n - 1].y, static_cast<std::int16_t>(half), static_cast<std::int16_t>(half)};
    IGraphics_DrawEllipse(g, &first);
    IGraphics_DrawEllipse(g, &last);
  }
}

void Line_DrawArrowHead(IGraphics* g, ScreenPoint from, ScreenPoint exit, int width) {
  const std::int64_t dx = from.x - exit.x, dy = from.y - exit.y;
  const std::int64_t l = Math_CeilSqrt(static_cast<std::uint64_t>(dx * dx + dy * dy));
  if (dx == 0 && dy == 0) return;
  // A vector about 10 pixels long, pointing back along the line. The two strokes are this vector
  // turned by 30 degrees either way (cosine 0.866, sine 0.5). Coming from 20 pixels to the left, u
  // is -10 and the strokes end 8 pixels back, 5 below and 5 above.
  const std::int64_t u = 10 * dx / l, v = 10 * dy / l;
  const int x = exit.x, y = exit.y;
  Line_DrawThick(g, x, y, x + static_cast<int>((866 * u + 500 * v) / 1000), y + static_cast<int>((866 * v - 500 * u) / 1000),
                 width);
  Line_DrawThick(g, x, y, x + static_cast<int>((866 * u - 500 * v) / 1000), y + static_cast<int>((866 * v + 500 * u) / 1000),
                 width);
}

void MeshDraw_DirectedLine(ViewerState*, IGraphics* g, const PixelRect& r, const ScreenPoint* pts, int n, int width,
                           int kind) {
  if (n < 2) return;
  for (int i = 0; i + 1 < n; ++i) {
    const ScreenPoint p = pts[i], q = pts[i + 1];
    if (kind != 0) Line_DrawDashed(g, p.x, p.y, q.x, q.y, width);
    else Line_DrawThick(g, p.x, p.y, q.x, q.y, width);
    const std::int64_t px = p.x, py = p.y, qx = q.x, qy = q.y;
    const bool vertical = px == qx;
    // Intercept of the line through both points. For (50, 50) to (150, 100) it is 25, so a right
    // edge at x = 100 is crossed at y = 75.
    const std::int64_t b = vertical ? 0 : (py * (px - qx) - px * (py - qy)) / (px - qx);
    auto y_at = [&](std::int64_t side) { return b + side * (py - qy) / (px - qx); };
    // Called for the top and bottom edges, where the tests already require different y values, so
    // the divisor is not zero. The same holds for y_at and x.
    auto x_at = [&](std::int64_t side) { return vertical ? px : (side - b) * (px - qx) / (py - qy); };
    bool hit = false;
    std::int64_t ex = 0, ey = 0;
    // An arrow marks where a segment leaves the view: it must start before an edge and reach or
    // pass it. The edges are tried in the order right, left, top, bottom, and the first crossing
    // within the edge's span is used. A segment that ends inside gets no arrow.
    if (px < r.right && r.right <= qx) {
      ex = r.right, ey = y_at(r.right);
      hit = ey >= r.top && ey <= r.bottom;
    }
    if (!hit && px > r.left && r.left >= qx) {
      ex = r.left, ey = y_at(r.left);
      hit = ey >= r.top && ey <= r.bottom;
    }
    if (!hit && py > r.top && r.top >= qy) {
      ey = r.top, ex = x_at(r.top);
      hit = ex >= r.left && ex <= r.right;
    }
    if (!hit && py < r.bottom && r.bottom <= qy) {
      ey = r.bottom, ex = x_at(r.bottom);
      hit = ex >= r.left && ex <= r.right;
    }
    if (hit) Line_DrawArrowHead(g, p, ScreenPoint{to_i16(ex), to_i16(ey)}, width);
  }
}

void MeshDraw_Line(ViewerState* s, IGraphics* g, const std::uint8_t* record, const MeshElement& e,
                   const std::uint8_t* style, int sub, std::int32_t ox, std::int32_t oy, std::int32_t tw, std::int32_t th,
                   const PixelRect& rect, int angle) {
  // A style has two halves of 8 bytes, the core at 0 and the casing at 8, with the same layout:
  // kind in the low five bits of byte 2, width in byte 3, colour from byte 4.
  const std::uint8_t* st = style + 8 * sub;
  const int kind = st[2] & 0x1F, width = st[3];
  const bool simplified = MeshDraw_Simplified(s);
  const bool directed = MeshCode_IsDirectedLine(e.code);
  ScreenPolyline p;
  p.points = point_buffer(s);
  MeshShape_ForEachPolyline(record, e, [&](const MeshPolyline& raw) {
    MeshDraw_TransformPolyline(s, raw.points, raw.count, ox, oy, tw, th, rect, angle, p);
    if (p.count < 2 || !MeshDraw_PolylineVisible(rect, p.points, p.count)) return;
    if (kind == 5) {
      // Set for each polyline because the previous one leaves the colour white.
      set_colours(g, st + 4);
      if (simplified) {
        Shape_DrawPolyline(g, p.points, p.count);
        return;
      }
      Line_DrawStyled(s, g, p.points, p.count, 3, 0, 0);
      IGraphics_SetColor(g, 255, 255, 255, 255);
      IGraphics_SetFillColor(g, 255, 255, 255, 255);
      Line_DrawStyled(s, g, p.points, p.count, 1, 1, 0);
      return;
    }
    if (directed) {
      if (!s->hideDirectedLines) MeshDraw_DirectedLine(s, g, rect, p.points, p.count, width, kind);
      return;
    }
    if (simplified) {
      IGraphics_SetColor(g, st[4] / 2, st[5] / 2, st[6] / 2, 255);
      Line_DrawStyled(s, g, p.points, p.count, 1, kind, 0);
      return;
    }
    const std::uint8_t* core = style;
    // A solid casing leaves out the width of its core, if the style has one. Dashed casings are
    // drawn at full width.
    if (sub == 1 && kind == 0 && core[0] != 0) Line_DrawStyled(s, g, p.points, p.count, width, 0, core[3]);
    else Line_DrawStyled(s, g, p.points, p.count, width, kind, 0);
  });
}

int MeshDraw_Shapes(ViewerState* s, const std::uint8_t* record, IGraphics* g, std::int32_t ox, std::int32_t oy,
                    std::int32_t tw, std::int32_t th, const PixelRect& rect, int angle, int pass) {
  if (!record || !s->shapeStyles || !s->pointBuffer) return 1;
  const unsigned maxX = MeshRecord_MaxX(record), maxY = MeshRecord_MaxY(record);
  // Bit 1 of pass selects casings and areas instead of cores, and bit 0 selects directed lines
  // instead of the other elements. Pass 2 thus draws areas and ordinary casings, pass 0 ordinary
  // cores.
  const bool casing = (pass & 2) != 0, directedPass = (pass & 1) != 0;
  MeshSection_ForEachElement(record, MeshSection::Shapes, [&](const MeshElement& e) {
    const int entry = Style_FindShape(s, e.code);
    if (entry < 0) return;
    if (MeshCode_IsDirectedLine(e.code) != directedPass) return;
    const bool area = (e.code & 0x80000000u) != 0;
    if (area && !casing) return;
    const std::uint8_t* style = Style_ShapeRecord(s, entry);
    if (!area) {
      const int sub = casing ? 1 : 0;
      if (style[8 * sub] == 0) return;
      set_colours(g, style + 8 * sub + 4);
      MeshDraw_Line(s, g, record, e, style, sub, ox, oy, tw, th, rect, angle);
      return;
    }
    set_colours(g, style + 4);
    const bool building = (s->buildingMode & 0xFFFFu) && (style[2] >> 5) != 0;
    bool headerTried = false, headerWritten = false;
    ScreenPolyline p;
    p.points = point_buffer(s);
    MeshShape_ForEachPolyline(record, e, [&](const MeshPolyline& raw) {
      MeshDraw_TransformPolyline(s, raw.points, raw.count, ox, oy, tw, th, rect, angle, p);
      if (p.count < 2 || !MeshDraw_PolylineVisible(rect, p.points, p.count)) return;
      if (building) {
        // The group header is written once per element, at its first visible polygon, so elements
        // out of view take no room. It holds the fill colour, the wall colour and a zero that the
        // first building overwrites.
        if (!headerTried) {
          headerTried = true;
          if (s->buildingCount + 7 < kBuildingBufferEntries) {
            std::int16_t* h = s->buildingBuffer + s->buildingCount;
            const std::uint8_t* wall = style[8] ? style + 12 : style + 4;
            const std::int16_t header[7] = {style[4], style[5], style[6], wall[0], wall[1], wall[2], 0};
            std::copy(header, header + 7, h);
            s->buildingCount += 7;
            headerWritten = true;
          }
        }
        const int n = close_polygon(p, raw.points);
        // When the buffer has no room for the header or the building, the polygon is drawn flat
        // instead.
        if (headerWritten && store_building(s, p, n, raw.points, maxX, maxY, rect)) return;
      }
      draw_area(s, g, p, raw.points, style, maxX, maxY);
      set_colours(g, style + 4);
    });
  });
  return 1;
}

// Reads the groups written by MeshDraw_Shapes and reuses its point buffer, so it must run after
// the shapes have been drawn.
int MeshDraw_Buildings(ViewerState* s, IGraphics* g) {
  if (!(s->buildingMode & 0xFFFFu)) return 0;
  if (!s->pointBuffer) return 1;
  const std::int16_t* b = s->buildingBuffer;
  const int used = std::min(s->buildingCount, kBuildingBufferEntries);
  ScreenPoint* pts = point_buffer(s);
  // One layer is drawn for all buildings before the next, one pixel higher, so upper parts cover
  // lower ones whatever the buffer order.
  for (int v = 0; v < s->buildingMaxHeight; ++v) {
    int at = 0;
    while (at + 7 <= used) {
      const std::int16_t* fill = b + at;
      const std::int16_t* wall = b + at + 3;
      // Moves to the seventh header entry, which holds either the first building's point count or
      // the zero that ends the group.
      at += 6;
      while (at < used && b[at] != 0) {
        const int n = b[at], h = b[at + 1];
        const int maskWords = n / 16 + 1;
        const std::int16_t* mask = b + at + 2;
        const std::int16_t* xy = mask + maskWords;
        // Index of the entry after the last point. For a 5-point building at 6 it is 6 + 2 + 1 +
        // 10 = 19.
        const int next = at + 2 + maskWords + 2 * n;
        // A count or a length that does not fit ends the drawing, before any point is read.
        if (n < 2 || n > kMaxPolygonPoints || next >= used) return 1;
        if (h > v) {
          for (int i = 0; i < n; ++i) pts[i] = {xy[2 * i], to_i16(xy[2 * i + 1] - v)};
          // The top layer is the roof: filled, with wall-coloured edges except those on the cell
          // border. Lower layers are outlines that alternate between fill and wall colour, which
          // builds up the sides.
          if (v == h - 1) {
            IGraphics_SetColor(g, static_cast<std::uint8_t>(fill[0]), static_cast<std::uint8_t>(fill[1]),
                               static_cast<std::uint8_t>(fill[2]), 255);
            IGraphics_SetFillColor(g, static_cast<std::uint8_t>(fill[0]), static_cast<std::uint8_t>(fill[1]),
                                   static_cast<std::uint8_t>(fill[2]), 255);
            Shape_DrawPolygon(g, pts, n);
            IGraphics_SetColor(g, static_cast<std::uint8_t>(wall[0]), static_cast<std::uint8_t>(wall[1]),
                               static_cast<std::uint8_t>(wall[2]), 255);
            for (int i = 0; i + 1 < n; ++i)
              if (!(static_cast<std::uint16_t>(mask[i / 16]) & (1u << (15 - i % 16))))
                Line_DrawThick(g, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, 1);
          } else {
            const std::int16_t* c = v % 2 ? wall : fill;
            IGraphics_SetColor(g, static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                               static_cast<std::uint8_t>(c[2]), 255);
            Shape_DrawPolyline(g, pts, n);
          }
        }
        at = next;  // the record's terminator: the next record's count, or the group's end
      }
      // Steps over the zero that ends the group, to the next group's header.
      ++at;
    }
  }
  return 1;
}

}  // namespace nav::viewer
