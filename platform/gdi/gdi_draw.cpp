// Pixels, lines, shapes, fills, edges and focus rectangles.
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/rop.h"

using namespace platform::gdi;
namespace raster = platform::raster;

namespace {

// Sums are made in 64 bits, so a coordinate near the int limits plus the origin does not wrap.
raster::Point at(const DcObject& d, std::int64_t x, std::int64_t y) { return raster::Point{x + d.origin.x, y + d.origin.y}; }

std::optional<raster::Pen> pen_of(const DcObject& d) {
  // An empty result means no outline. LineTo, Polyline and the shapes then skip the pen but still
  // succeed.
  if (!d.pen || d.pen->style == PS_NULL) return std::nullopt;
  raster::Pen pen;
  pen.ink = d.raw(d.pen->colour);
  // A width of 0 draws as one pixel. The dash test below uses this adjusted width, so a PS_DASH
  // pen of width 0 is still dashed.
  pen.width = std::max(1, d.pen->width);
  pen.dashed = d.pen->style == PS_DASH && pen.width == 1;  // wide pens are solid
  pen.fill_gaps = d.bk_mode == OPAQUE;
  pen.gap = d.raw(d.bk_colour);
  return pen;
}

// Empty when no brush is selected or when paint_of gives no paint. Callers take both as nothing to
// fill.
std::optional<raster::Paint> brush_of(const DcObject& d) {
  if (!d.brush) return std::nullopt;
  return d.paint_of(*d.brush);
}

raster::Rect surface_rect(const DcObject& d, std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
  // Out-of-range edges are pinned to the int limits instead of wrapping. FillRect, InvertRect,
  // PatBlt and DrawEdge do not call coords_ok and depend on this.
  auto c = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
  return raster::Rect{c(l + d.origin.x), c(t + d.origin.y), c(r + d.origin.x), c(b + d.origin.y)};
}

// Rectangles, ellipses and rounded rectangles: the pen outlines left..right-1, top..bottom-1
// and the brush fills inside it; with the null pen the filled box is one pixel smaller.
BOOL draw_row_shape(HDC dc, raster::RowShape::Kind kind, int left, int top, int right, int bottom, int cw, int ch) {
  auto d = dc_or_fail(dc);
  if (!d) return FALSE;
  if (!coords_ok({left, top, right, bottom, cw, ch})) return FALSE;
  raster::RowShape shape;
  shape.kind = kind;
  // The corners are sorted first, so a rectangle given right to left or bottom to top draws the
  // same shape.
  const raster::Point a = at(*d, std::min(left, right), std::min(top, bottom));
  const raster::Point b = at(*d, std::max(left, right), std::max(top, bottom));
  shape.left = a.x, shape.top = a.y, shape.right = b.x, shape.bottom = b.y;
  // The sign of a corner size is ignored: -8 rounds like 8.
  shape.corner_w = std::abs(cw), shape.corner_h = std::abs(ch);
  const auto pen = pen_of(*d);
  const auto brush = brush_of(*d);
  if (!pen) {
    --shape.right;
    --shape.bottom;
  }
  raster::draw_shape(d->target(d->rop2), shape, brush ? &*brush : nullptr, pen ? &*pen : nullptr);
  return TRUE;
}

// A plain fill of a rectangle in DC coordinates with a ternary code that uses no source.
void fill(const DcObject& d, const RECT& r, const raster::Paint& paint, std::uint8_t code) {
  // The code goes straight into the target, so these fills ignore the DC's rop2 drawing mode,
  // unlike the shapes and lines.
  raster::Target t{d.surface.get(), d.device_clip(), code};
  raster::fill_rect(t, surface_rect(d, r.left, r.top, r.right, r.bottom), paint);
}

raster::Paint solid(const DcObject& d, COLORREF c) {
  raster::Paint p;
  p.solid = d.raw(c);
  return p;
}

}  // namespace

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
  auto d = dc_or_fail(dc);
  if (!d) return CLR_INVALID;
  const raster::Rect clip = d->device_clip();
  const std::int64_t sx = std::int64_t{x} + d->origin.x, sy = std::int64_t{y} + d->origin.y;
  // A pixel outside the clip is not drawn and answers CLR_INVALID. The test is made on 64-bit
  // sums, and passing it makes the casts to int below exact.
  if (sx < clip.left || sx >= clip.right || sy < clip.top || sy >= clip.bottom) return CLR_INVALID;
  const std::uint32_t raw = d->raw(colour);
  raster::set_pixel(raster::Target{d->surface.get(), clip, platform::rop::kPatCopy}, static_cast<int>(sx),
                    static_cast<int>(sy), raw);
  // Decoded from the raw value, not echoed from the argument: on a surface with fewer colours the
  // answer can differ from the colour asked for.
  return platform::colorref_from_rgb(platform::decode_color(*d->surface, raw));
}

COLORREF GetPixel(HDC dc, int x, int y) {
  auto d = dc_or_fail(dc);
  if (!d) return CLR_INVALID;
  const raster::Rect clip = d->device_clip();
  const std::int64_t sx = std::int64_t{x} + d->origin.x, sy = std::int64_t{y} + d->origin.y;
  // Must come before load_row, which is given a position on the surface and should get only one
  // within the clip.
  if (sx < clip.left || sx >= clip.right || sy < clip.top || sy >= clip.bottom) return CLR_INVALID;
  std::uint32_t raw;
  platform::load_row(*d->surface, static_cast<int>(sy), static_cast<int>(sx), 1, &raw);
  return platform::colorref_from_rgb(platform::decode_color(*d->surface, raw));
}

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
  auto d = dc_or_fail(dc);
  if (!d) return FALSE;
  // Copied before the position is replaced, so the caller gets the old one. The new position is
  // not range-checked here; LineTo checks it when it draws.
  if (previous) *previous = d->position;
  d->position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  auto d = dc_or_fail(dc);
  if (!d) return FALSE;
  // A failure here leaves the current position as it was.
  if (!coords_ok({d->position.x, d->position.y, x, y})) return FALSE;
  if (auto pen = pen_of(*d)) {
    // Each call starts its dashes afresh, so a dashed path made of several LineTo calls does not
    // carry the pattern across its joints.
    std::int64_t phase = 0;
    raster::draw_line(d->target(d->rop2), at(*d, d->position.x, d->position.y), at(*d, x, y), *pen, phase);
  }
  // The position moves even when there is no pen to draw with.
  d->position = POINT{x, y};
  return TRUE;
}

namespace {

// Converts all points before anything is drawn, so one point out of range fails the call with the
// surface untouched. `count` must not be negative, because it is cast to size_t for the
// reservation; both callers require at least 2.
bool points_to_surface(const DcObject& d, const POINT* points, int count, std::vector<raster::Point>& out) {
  out.clear();
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (!coords_ok({points[i].x, points[i].y})) return false;
    out.push_back(at(d, points[i].x, points[i].y));
  }
  return true;
}

}  // namespace

BOOL Polyline(HDC dc, const POINT* points, int count) {
  auto d = dc_or_fail(dc);
  if (!d) return FALSE;
  if (!points || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<raster::Point> pts;
  if (!points_to_surface(*d, points, count, pts)) return FALSE;
  // The false leaves the figure open, where Polygon passes true to join the last point to the
  // first. The current position is neither used nor moved.
  if (auto pen = pen_of(*d)) raster::draw_polyline(d->target(d->rop2), pts.data(), count, false, *pen);
  return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
  auto d = dc_or_fail(dc);
  if (!d) return FALSE;
  if (!points || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<raster::Point> pts;
  if (!points_to_surface(*d, points, count, pts)) return FALSE;
  const raster::Target t = d->target(d->rop2);
  // The brush goes first so that the outline drawn next lies on top of the fill. Any fill mode
  // other than WINDING is passed as false.
  if (auto brush = brush_of(*d)) raster::fill_polygon(t, pts.data(), count, d->fill_mode == WINDING, *brush);
  if (auto pen = pen_of(*d)) raster::draw_polyline(t, pts.data(), count, true, *pen);
  return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  return draw_row_shape(dc, raster::RowShape::Kind::Rectangle, left, top, right, bottom, 0, 0);
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  return draw_row_shape(dc, raster::RowShape::Kind::Ellipse, left, top, right, bottom, 0, 0);
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int corner_width, int corner_height) {
  return draw_row_shape(dc, raster::RowShape::Kind::RoundRect, left, top, right, bottom, corner_width, corner_height);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  auto d = dc_or_fail(dc);
  if (!d) return 0;
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A brush value of a system colour index + 1 paints that colour.
  const auto value = reinterpret_cast<std::uintptr_t>(brush);
  std::optional<raster::Paint> paint;
  // Small values are taken as colours before any handle lookup: 1 paints system colour 0, and 6
  // paints system colour 5. A null brush falls through to the lookup.
  if (value >= 1 && value <= COLOR_STATICTEXT + 1) {
    paint = solid(*d, GetSysColor(static_cast<int>(value - 1)));
  } else {
    auto b = objects().lookup_as<BrushObject>(brush, ObjectKind::Brush);
    if (!b) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    paint = d->paint_of(*b);
  }
  // A brush without paint draws nothing, yet the call still succeeds.
  if (paint) fill(*d, *rect, *paint, platform::rop::kPatCopy);
  return 1;
}

BOOL InvertRect(HDC dc, const RECT* rect) {
  auto d = dc_or_fail(dc);
  if (!d) return FALSE;
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Inverting the destination uses no pattern, so an empty paint will do. A second call with the
  // same rectangle and clip restores the pixels.
  fill(*d, *rect, raster::Paint{}, platform::rop::kDstInvert);
  return TRUE;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  auto d = dc_or_fail(dc);
  if (!d) return FALSE;
  const std::uint8_t code = platform::rop::code_of(rop);
  // There is no source DC in this call, so a code that reads one is refused before anything is
  // drawn.
  if (platform::rop::uses_source(code)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A negative size is turned round by swapping the edges: x 10 with width -4 covers columns 6 to
  // 9. This differs from extent() in the blits, where the same values cover 7 to 10.
  std::int64_t l = x, t = y, r = std::int64_t{x} + width, b = std::int64_t{y} + height;
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  raster::Paint paint;
  // The brush is consulted only for codes that use it, so an operation such as BLACKNESS still
  // paints with the null brush selected.
  if (platform::rop::uses_pattern(code)) {
    auto brush = brush_of(*d);
    if (!brush) return TRUE;  // the null brush paints nothing
    paint = std::move(*brush);
  }
  raster::Target target{d->surface.get(), d->device_clip(), code};
  raster::fill_rect(target, surface_rect(*d, l, t, r, b), paint);
  return TRUE;
}

BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags) {
  auto d = dc_or_fail(dc);
  if (!d) return FALSE;
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Refused before any drawing, so an unsupported call leaves the surface and the rectangle alone.
  if (flags & BF_DIAGONAL) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  struct Border {
    bool present;
    int top_left, bottom_right;  // system colour indexes
  };
  const UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
  const bool soft = flags & BF_SOFT;
  // The outer border comes first because the loop below works inwards. BF_SOFT changes only the
  // top and left colours; the bottom and right ones depend on raised or sunken alone.
  Border borders[2] = {
      {outer != 0, outer & BDR_RAISEDOUTER ? (soft ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT) : (soft ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW),
       outer & BDR_RAISEDOUTER ? COLOR_3DDKSHADOW : COLOR_BTNHIGHLIGHT},
      {inner != 0, inner & BDR_RAISEDINNER ? (soft ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT) : (soft ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW),
       inner & BDR_RAISEDINNER ? COLOR_BTNSHADOW : COLOR_3DLIGHT},
  };
  int middle = COLOR_BTNFACE;
  // BF_MONO wins when BF_FLAT is also given. Flat borders keep the button face colour for the
  // middle.
  if (flags & BF_MONO) {
    borders[0].top_left = borders[0].bottom_right = COLOR_WINDOWFRAME;
    borders[1].top_left = borders[1].bottom_right = COLOR_WINDOW;
    middle = COLOR_WINDOW;
  } else if (flags & BF_FLAT) {
    borders[0].top_left = borders[0].bottom_right = COLOR_BTNSHADOW;
    borders[1].top_left = borders[1].bottom_right = COLOR_BTNFACE;
  }
  RECT r = *rect;
  // Each border present draws lines one pixel thick and then shrinks `r`, so the next lies inside
  // it. With all four sides and both borders, a rectangle of 0,0,10,10 leaves 2,2,8,8.
  for (const Border& border : borders) {
    if (!border.present) continue;
    const raster::Paint tl = solid(*d, GetSysColor(border.top_left)), br = solid(*d, GetSysColor(border.bottom_right));
    // Left and top are drawn before right and bottom, so the bottom-right colour takes the shared
    // corners at the top right and bottom left.
    if (flags & BF_LEFT) fill(*d, RECT{r.left, r.top, r.left + 1, r.bottom}, tl, platform::rop::kPatCopy);
    if (flags & BF_TOP) fill(*d, RECT{r.left, r.top, r.right, r.top + 1}, tl, platform::rop::kPatCopy);
    if (flags & BF_RIGHT) fill(*d, RECT{r.right - 1, r.top, r.right, r.bottom}, br, platform::rop::kPatCopy);
    if (flags & BF_BOTTOM) fill(*d, RECT{r.left, r.bottom - 1, r.right, r.bottom}, br, platform::rop::kPatCopy);
    // Only the sides that were asked for move inwards; the others keep their edge, and the middle
    // reaches up to it.
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  }
  if (flags & BF_MIDDLE) fill(*d, r, solid(*d, GetSysColor(middle)), platform::rop::kPatCopy);
  // The caller's rectangle changes only with BF_ADJUST, and then becomes the area left inside the
  // borders.
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  auto d = dc_or_fail(dc);
  if (!d) return FALSE;
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const RECT r = *rect;
  // An empty or inverted rectangle has no frame; the call succeeds without drawing.
  if (r.right <= r.left || r.bottom <= r.top) return TRUE;
  // Every other pixel of the frame is inverted; each frame pixel is visited once, so a second
  // call puts every pixel back.
  raster::Paint dots;
  // A two by two checkerboard: exclusive-or with all ones inverts a pixel, and with zero leaves it
  // alone.
  dots.tile = {~0u, 0u, 0u, ~0u};
  dots.tile_w = dots.tile_h = 2;
  // The tile is anchored at the DC's origin and not at the rectangle, so a given pixel gets the
  // same dot whichever rectangle covers it.
  dots.org_x = d->origin.x;
  dots.org_y = d->origin.y;
  const std::uint8_t code = platform::rop::kPatInvert;
  fill(*d, RECT{r.left, r.top, r.right, r.top + 1}, dots, code);
  // Skipped when the frame is one row high, since inverting that row again would undo the first
  // line.
  if (r.bottom - 1 > r.top) fill(*d, RECT{r.left, r.bottom - 1, r.right, r.bottom}, dots, code);
  // The sides leave out the corner rows already drawn. For a frame 5 wide and 4 high, two rows of
  // 5 and two sides of 2 visit the 14 frame pixels once each.
  if (r.bottom - r.top > 2) {
    fill(*d, RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, dots, code);
    // A frame one column wide has a single side, so the right one is left out for the same reason
    // as the bottom row.
    if (r.right - 1 > r.left) fill(*d, RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, dots, code);
  }
  return TRUE;
}
