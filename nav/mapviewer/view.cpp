/*
 * Takes points between geography, the flat map and the screen, and tests which cells show; the
 * view conversions share one linear scale, that of the mesh cell under the view centre. From the
 * screen, a point is taken out of perspective, turned by 360 minus the angle and scaled to arc;
 * towards the screen it is scaled, turned by the angle and put into perspective. The turn pivots
 * on flatCentre, so View_SetCentre must have run for the same flat rectangle: the callers of
 * View_FlatRect here do that first, the other functions use what the state holds. Zero sizes end
 * in degenerate before they can become divisors.
 */
#include "nav/mapviewer/view.h"

#include <algorithm>

#include "nav/draw/draw.h"
#include "nav/mapviewer/mesh_cache.h"
#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/mesh_record.h"
#include "nav/mapviewer/renderer.h"

namespace nav::viewer {

namespace {

// Keeps the low 16 bits, so a value out of range wraps: 40000 becomes -25536.
constexpr std::int16_t to_i16(std::int64_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }
constexpr std::int32_t to_i32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
// Saturates where to_i16 wraps: 40000 becomes 32767, so a far-off point stays on its own side of
// the view.
constexpr std::int16_t clamp_i16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

// Tile size of a level at a zoom, in the unsigned 32-bit arithmetic of the view setup.
void tile_size(const ViewerState* s, int level, std::uint32_t zoom, std::uint32_t& tw, std::uint32_t& th) {
  // The product comes before the division, which truncates: 256 at zoom 50 gives 128, but 1 at
  // zoom 50 gives 0. Callers that divide by the result must therefore test it for zero.
  tw = static_cast<std::uint32_t>(s->levelTileWidth[level]) * zoom / 100;
  th = static_cast<std::uint32_t>(s->levelTileHeight[level]) * zoom / 100;
}

// The width and height of a cell; a world-mode width that wrapped gains a full turn.
void cell_size(const ViewerState* s, const GeoRect& cell, std::int64_t& width, std::int64_t& height) {
  width = static_cast<std::int64_t>(cell.east) - cell.west;
  // A cell over the zero meridian has its west above its east: west 1295000000 and east 500000
  // give -1294500000, and the full turn makes that 1500000.
  if (s->worldMode && width < 0) width += kFullTurn;
  height = static_cast<std::int64_t>(cell.north) - cell.south;
}

// Must pass before a level indexes levelTileWidth or levelTileHeight, which hold kLevelCount
// entries.
bool valid_level(int level) { return level >= 0 && level < kLevelCount; }

// Answers 0 so that a caller can record the error and leave in one return statement.
int degenerate(ViewerState* s) {
  s->lastError = kErrorDegenerate;
  return 0;
}

}  // namespace

void View_SetCentre(ViewerState* state, const PixelRect& flatRect) {
  // A fixed centre is kept as it was set; otherwise it follows the view size, so 480 x 272 gives
  // (240, 136).
  if (!state->screenCentreFixed) {
    state->screenCentre[0] = static_cast<std::int16_t>(state->viewWidth / 2);
    state->screenCentre[1] = static_cast<std::int16_t>(state->viewHeight / 2);
  }
  state->flatCentre[0] = state->screenCentre[0];
  state->flatCentre[1] = state->screenCentre[1];
  // An untilted view has its flat rectangle at the origin, so both centres agree. Under tilt the
  // centre is taken back onto the flat map and stored relative to flatRect: x 240 with a left of
  // -50 gives 290. Users of flatCentre add the left and top again.
  if (Angle_Reduce(state->tiltAngle) != 0) {
    ScreenPoint c{state->screenCentre[0], state->screenCentre[1]};
    Proj_Unperspective16(state, c, 0, 0);
    state->flatCentre[0] = to_i16(c.x - flatRect.left);
    state->flatCentre[1] = to_i16(c.y - flatRect.top);
  }
}

int View_FlatBounds(const ViewerState* state, const PixelRect& rect, PixelRect& out) {
  // Leaves `out` unwritten for a flat view; View_FlatRect relies on the 0 to fill in the plain
  // rectangle.
  if (Angle_Reduce(state->tiltAngle) == 0) return 0;
  const std::int16_t w = to_i16(static_cast<std::int64_t>(rect.right) - rect.left);
  const std::int16_t h = to_i16(static_cast<std::int64_t>(rect.bottom) - rect.top);
  // The corners are relative to the top-left of `rect`, so the bounding box is too, and its left
  // or top can be negative once the tilt is undone.
  ScreenPoint c[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  for (ScreenPoint& p : c) Proj_Unperspective16(state, p, 0, 0);
  out = {Math_Min4(c[0].x, c[1].x, c[2].x, c[3].x), Math_Min4(c[0].y, c[1].y, c[2].y, c[3].y),
         Math_Max4(c[0].x, c[1].x, c[2].x, c[3].x), Math_Max4(c[0].y, c[1].y, c[2].y, c[3].y)};
  return 1;
}

PixelRect View_FlatRect(const ViewerState* state, const PixelRect& rect) {
  PixelRect flat{};
  if (!View_FlatBounds(state, rect, flat)) flat = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
  return flat;
}

int View_GeoBounds(ViewerState* state, const PixelRect& rect, std::int32_t lon, std::int32_t lat, std::uint32_t zoom,
                   int angle, GeoRect& geo, PixelRect& flatBox, int level) {
  // Comes first because the level indexes the tile size tables below, for writing as well as
  // reading.
  if (!valid_level(level)) return degenerate(state);
  MeshKey key{};
  const bool keyed = MeshKey_FromPoint(state, lat, lon, level, key) != 0;
  if (keyed) {
    const int slot = MeshCache_Lookup(state, key, 0, 0);
    if (slot >= 0) {
      const std::uint8_t* r = state->meshSlots[slot].data;
      // A cached record with both sizes set replaces the level's tile size in the state, so later
      // conversions at this level use it too. A zero in either leaves the pair as it was, never
      // half updated.
      if (MeshRecord_TileWidth(r) != 0 && MeshRecord_TileHeight(r) != 0) {
        state->levelTileWidth[level] = MeshRecord_TileWidth(r);
        state->levelTileHeight[level] = MeshRecord_TileHeight(r);
      }
    }
  }
  const std::int32_t W = rect.right - rect.left, H = rect.bottom - rect.top;
  const std::int32_t offset[2] = {rect.left, rect.top};
  const std::int32_t pcx = state->flatCentre[0], pcy = state->flatCentre[1];
  FlatPoint c[4] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
  // The map is drawn turned by the angle, so the view's corners are turned by the rest of the
  // circle to reach the unrotated map: 330 for an angle of 30.
  for (FlatPoint& p : c) Proj_Rotate32(state, p, 360 - Angle_Reduce(angle), offset, pcx, pcy);
  flatBox = {Math_Min4(c[0].x, c[1].x, c[2].x, c[3].x), Math_Min4(c[0].y, c[1].y, c[2].y, c[3].y),
             Math_Max4(c[0].x, c[1].x, c[2].x, c[3].x), Math_Max4(c[0].y, c[1].y, c[2].y, c[3].y)};
  std::uint32_t tw = 0, th = 0;
  tile_size(state, level, zoom, tw, th);
  GeoRect cell{};
  // Tested only after flatBox is written, so a caller has the pixel box even on failure. The tile
  // sizes are divisors below.
  if (!keyed || !MeshKey_Bounds(state, key, cell) || tw == 0 || th == 0 || flatBox.right == flatBox.left ||
      flatBox.bottom == flatBox.top)
    return degenerate(state);
  std::int64_t cw = 0, ch = 0;
  cell_size(state, cell, cw, ch);
  const std::int64_t boxW = static_cast<std::int64_t>(flatBox.right) - flatBox.left;
  const std::int64_t boxH = static_cast<std::int64_t>(flatBox.bottom) - flatBox.top;
  // Pixels to arc: a box 400 wide over tiles of 200 pixels and 450000 of arc spans 900000. The
  // 64-bit product is formed before the division to keep the precision.
  const std::int64_t lonSpan = boxW * cw / tw;
  const std::int64_t latSpan = boxH * ch / th;
  // The distance from the view centre down to the bottom edge; flatCentre is relative, so the
  // rectangle's top is added to it before the subtraction.
  const std::int64_t dy = (static_cast<std::int64_t>(flatBox.bottom) - pcy - rect.top) * ch / th;
  const std::int64_t dx = (static_cast<std::int64_t>(flatBox.right) - pcx - rect.left) * cw / tw;
  std::int64_t east = static_cast<std::int64_t>(lon) + dx;
  if (state->worldMode && east > kFullTurn) east -= kFullTurn;
  // West is derived from the east edge, so the two stay one span apart. In world mode a view over
  // the zero meridian ends with west above east: east 300000 and a span of 900000 give -600000,
  // stored as 1295400000.
  std::int64_t west = east - lonSpan;
  if (state->worldMode && west < 0) west += kFullTurn;
  const std::int64_t south = static_cast<std::int64_t>(lat) - dy;
  geo = {to_i32(west), to_i32(south + latSpan), to_i32(east), to_i32(south)};
  return 1;
}

int View_FlatToGeo(ViewerState* state, std::int32_t px, std::int32_t py, GeoPoint& out, const PixelRect& flatRect,
                   int angle, std::int32_t centreLon, std::int32_t centreLat, std::int64_t lonSpan, std::int64_t latSpan) {
  const std::int64_t W = static_cast<std::int64_t>(flatRect.right) - flatRect.left;
  const std::int64_t H = static_cast<std::int64_t>(flatRect.bottom) - flatRect.top;
  // Both sizes divide the spans below.
  if (W == 0 || H == 0) return degenerate(state);
  const std::int32_t pcx = state->flatCentre[0], pcy = state->flatCentre[1];
  const std::int32_t offset[2] = {flatRect.left, flatRect.top};
  FlatPoint p{px, py};
  Proj_Rotate32(state, p, angle, offset, pcx, pcy);
  // The offset of the pixel less the offset of the centre, each scaled on its own, so the centre
  // pixel gives exactly centreLon. With 400 pixels for 900000, a centre at 200 and a pixel at 300,
  // the result lies 675000 - 450000 = 225000 east.
  const std::int64_t lon = static_cast<std::int64_t>(centreLon) + (p.x - static_cast<std::int64_t>(flatRect.left)) * lonSpan / W -
                           pcx * lonSpan / W;
  // Measured up from the bottom edge because pixel rows grow downwards while latitude grows
  // northwards.
  const std::int64_t lat = static_cast<std::int64_t>(centreLat) + (flatRect.bottom - static_cast<std::int64_t>(p.y)) * latSpan / H -
                           (static_cast<std::int64_t>(flatRect.bottom) - pcy - flatRect.top) * latSpan / H;
  out = {to_i32(Lon_WrapSum(state, lon)), to_i32(lat)};
  return 1;
}

int View_FlatPointToGeo(ViewerState* state, const PixelRect& flatRect, std::int32_t centreLon, std::int32_t centreLat,
                        GeoPoint& out, int level, std::uint32_t zoom, int angle, std::int32_t px, std::int32_t py) {
  if (!valid_level(level)) return degenerate(state);
  MeshKey key{};
  GeoRect cell{};
  // The cell under the centre, not the one under the pixel, sets the scale, so that all pixels of
  // a view share it.
  if (!MeshKey_FromPoint(state, centreLat, centreLon, level, key) || !MeshKey_Bounds(state, key, cell)) return degenerate(state);
  std::uint32_t tw = 0, th = 0;
  tile_size(state, level, zoom, tw, th);
  if (tw == 0 || th == 0) return degenerate(state);
  std::int64_t cw = 0, ch = 0;
  cell_size(state, cell, cw, ch);
  const std::int64_t W = static_cast<std::int64_t>(flatRect.right) - flatRect.left;
  const std::int64_t H = static_cast<std::int64_t>(flatRect.bottom) - flatRect.top;
  const std::int64_t lonSpan = W * cw / tw, latSpan = H * ch / th;
  // The pixel is made relative to flatRect and cut to 16 bits, so an offset beyond 32767 wraps.
  // The angle is reversed to undo the turn of the drawn map.
  if (!View_FlatToGeo(state, to_i16(static_cast<std::int64_t>(px) - flatRect.left), to_i16(static_cast<std::int64_t>(py) - flatRect.top),
                      out, flatRect, 360 - Angle_Reduce(angle), centreLon, centreLat, lonSpan, latSpan))
    return 0;
  if (state->worldMode && out.lon < 0) out.lon = to_i32(out.lon + kFullTurn);
  return 1;
}

int View_ScreenToGeo(ViewerState* state, const PixelRect& rect, std::int32_t lon, std::int32_t lat, GeoPoint& out,
                     int level, std::uint32_t zoom, int angle, std::int32_t sx, std::int32_t sy) {
  // The order matters: the centre depends on the flat rectangle, and the conversion at the end
  // reads that centre from the state.
  const PixelRect flat = View_FlatRect(state, rect);
  View_SetCentre(state, flat);
  ScreenPoint p{to_i16(static_cast<std::int64_t>(sx) - rect.left), to_i16(static_cast<std::int64_t>(sy) - rect.top)};
  Proj_Unperspective16(state, p, 0, 0);
  return View_FlatPointToGeo(state, flat, lon, lat, out, level, zoom, angle, p.x, p.y);
}

int View_GeoToFlat(ViewerState* state, const PixelRect& flatRect, std::int32_t pointLat, std::int32_t pointLon,
                   std::int32_t centreLon, std::int32_t centreLat, int level, std::uint32_t zoom, FlatPoint& out) {
  GeoPoint a{}, b{};
  // The inverse is found by converting the top-left and bottom-right corners at angle 0 and
  // interpolating between them, so it follows the same scale as View_FlatPointToGeo. Its result is
  // relative to flatRect.
  if (!View_FlatPointToGeo(state, flatRect, centreLon, centreLat, a, level, zoom, 0, flatRect.left, flatRect.top) ||
      !View_FlatPointToGeo(state, flatRect, centreLon, centreLat, b, level, zoom, 0, flatRect.right, flatRect.bottom))
    return 0;
  const std::int64_t W = static_cast<std::int64_t>(flatRect.right) - flatRect.left;
  const std::int64_t H = static_cast<std::int64_t>(flatRect.bottom) - flatRect.top;
  std::int64_t across = static_cast<std::int64_t>(b.lon) - a.lon;
  // West above east means the view spans the zero meridian.
  if (state->worldMode && across < 0) across += kFullTurn;
  const std::int64_t down = static_cast<std::int64_t>(a.lat) - b.lat;
  if (across == 0 || down == 0) return degenerate(state);
  const std::int64_t dlon = Lon_WrapDifference(state, static_cast<std::int64_t>(pointLon) - a.lon);
  out.x = to_i32(dlon * W / across);
  // The south edge gives H and the north edge 0: with H 200 for 600000 of arc, a point 150000
  // above the south edge is 50 pixels up, so y is 150.
  out.y = to_i32(H - (static_cast<std::int64_t>(pointLat) - b.lat) * H / down);
  return 1;
}

namespace {

// Outside still carries usable coordinates, which View_GeoToScreen and View_CellVisible go on
// with; Failed means none were written.
enum class Placed { Inside, Outside, Failed };

// View_GeoToRotated, telling a point outside the view from a conversion that failed.
Placed geo_to_rotated(ViewerState* state, const PixelRect& flatRect, std::int32_t centreLon, std::int32_t centreLat,
                      const GeoPoint* point, int level, std::uint32_t zoom, int angle, std::int32_t* outX, std::int32_t* outY) {
  if (flatRect.right == flatRect.left || flatRect.bottom == flatRect.top) {
    degenerate(state);
    return Placed::Failed;
  }
  FlatPoint p{};
  if (!View_GeoToFlat(state, flatRect, point->lat, point->lon, centreLon, centreLat, level, zoom, p)) return Placed::Failed;
  const std::int32_t offset[2] = {flatRect.left, flatRect.top};
  Proj_Rotate32(state, p, angle, offset, state->flatCentre[0], state->flatCentre[1]);
  *outX = to_i32(static_cast<std::int64_t>(p.x) - flatRect.left);
  *outY = to_i32(static_cast<std::int64_t>(p.y) - flatRect.top);
  // All four edges count as inside. The coordinates are already stored at this point, so an
  // outside point is reported with its position.
  if (p.x >= flatRect.left && p.x <= flatRect.right && p.y >= flatRect.top && p.y <= flatRect.bottom) return Placed::Inside;
  state->lastError = kErrorOutside;
  return Placed::Outside;
}

}  // namespace

int View_GeoToRotated(ViewerState* state, const PixelRect& flatRect, std::int32_t centreLon, std::int32_t centreLat,
                      const GeoPoint* point, int level, std::uint32_t zoom, int angle, std::int32_t* outX, std::int32_t* outY) {
  return geo_to_rotated(state, flatRect, centreLon, centreLat, point, level, zoom, angle, outX, outY) == Placed::Inside ? 1 : 0;
}

int View_GeoToScreen(ViewerState* state, const PixelRect& rect, std::int32_t centreLon, std::int32_t centreLat,
                     const GeoPoint* point, int level, std::uint32_t zoom, int angle, std::int32_t* outX, std::int32_t* outY) {
  const PixelRect flat = View_FlatRect(state, rect);
  View_SetCentre(state, flat);
  std::int32_t x = 0, y = 0;
  const Placed placed = geo_to_rotated(state, flat, centreLon, centreLat, point, level, zoom, angle, &x, &y);
  // Only a failed conversion leaves the outputs unwritten; a point outside the flat map is still
  // projected and placed.
  if (placed == Placed::Failed) return 0;
  const bool inside = placed == Placed::Inside;
  // Adds back the flat origin that geo_to_rotated took off, since the perspective step works on
  // flat map coordinates.
  FlatPoint q{to_i32(static_cast<std::int64_t>(x) + flat.left), to_i32(static_cast<std::int64_t>(y) + flat.top)};
  Proj_Perspective32(state, q);
  auto place = [](std::int32_t v, std::int32_t by) {
    // The two extreme values pass unshifted: adding 10 to INT32_MAX would wrap to a large negative
    // number and move the point to the opposite side.
    return v == INT32_MAX || v == INT32_MIN ? v : to_i32(static_cast<std::int64_t>(v) + by);
  };
  *outX = place(q.x, rect.left);
  *outY = place(q.y, rect.top);
  // Both tests are needed: the first holds on the flat map before the tilt, the second on the
  // screen after it.
  return inside && *outX >= rect.left && *outX <= rect.right && *outY >= rect.top && *outY <= rect.bottom ? 1 : 0;
}

int View_GeoToTilePixel(ViewerState* state, const MeshKey& key, std::uint32_t zoom, std::int32_t lat, std::int32_t lon,
                        FlatPoint& out) {
  // The level is unsigned, so the upper bound is the whole check.
  if (key.level >= kLevelCount) return degenerate(state);
  std::uint32_t tw = 0, th = 0;
  tile_size(state, static_cast<int>(key.level), zoom, tw, th);
  GeoRect cell{};
  if (!MeshKey_Bounds(state, key, cell)) return degenerate(state);
  std::int64_t cw = 0, ch = 0;
  cell_size(state, cell, cw, ch);
  if (cw == 0 || ch == 0) return degenerate(state);
  const std::int64_t dlon = Lon_WrapDifference(state, static_cast<std::int64_t>(lon) - cell.west);
  // The tile's south edge is at th and its north edge at 0. Nothing limits the result to the tile,
  // so a point beyond the cell gives a position beyond it.
  out.y = to_i32(static_cast<std::int64_t>(th) - (static_cast<std::int64_t>(lat) - cell.south) * th / ch);
  out.x = to_i32(dlon * tw / cw);
  return 1;
}

int View_ProjectQuad(const ViewerState* state, const std::int16_t* offset, int x, int y, int w, int h, int angle,
                     ScreenPoint out[4]) {
  const int cx = state->screenCentre[0], cy = state->screenCentre[1];
  const int xs[4] = {x, x + w, x + w, x};
  const int ys[4] = {y, y, y + h, y + h};
  for (int i = 0; i < 4; ++i) {
    out[i] = {to_i16(xs[i]), to_i16(ys[i])};
    // Stops at the first corner that fails, leaving the later entries of `out` unwritten; use them
    // only after a 1.
    if (!Proj_RotatePerspective16(state, out[i], angle, offset, cx, cy)) return 0;
  }
  return 1;
}

int View_DrawQuad(const ViewerState* state, IGraphics* graphics, const std::int16_t* offset, int x, int y, int w, int h,
                  int angle) {
  ScreenPoint corners[4];
  if (View_ProjectQuad(state, offset, x, y, w, h, angle, corners)) {
    NavPoint points[4];
    for (int i = 0; i < 4; ++i) points[i] = {corners[i].x, corners[i].y};
    // The polygon points at the local array, which lives only until this function returns.
    const NavPolygon polygon{4, points};
    IGraphics_DrawPolygon(graphics, &polygon);
  }
  return 1;
}

int View_CellVisible(ViewerState* state, const PixelRect& rect, const MeshKey& key, std::int32_t lon, std::int32_t lat,
                     int level, std::uint32_t zoom, int angle) {
  const PixelRect flat = View_FlatRect(state, rect);
  View_SetCentre(state, flat);
  GeoRect cell{};
  if (!MeshKey_Bounds(state, key, cell)) return 0;
  // Listed around the cell, so that neighbours in the array form its edges for the tests below.
  const GeoPoint corners[4] = {{cell.west, cell.north}, {cell.east, cell.north}, {cell.east, cell.south}, {cell.west, cell.south}};
  ScreenPoint s[4];
  for (int i = 0; i < 4; ++i) {
    std::int32_t x = 0, y = 0;
    // A corner outside the view does not rule the cell out, since a large cell can cover the view
    // with every corner beyond it. Such corners still set lastError, whatever the answer.
    if (geo_to_rotated(state, flat, lon, lat, &corners[i], level, zoom, angle, &x, &y) == Placed::Failed) return 0;
    // Clamped rather than wrapped, or a corner far to the right could reappear on the left and
    // give false edges.
    s[i] = {clamp_i16(static_cast<std::int64_t>(x) + flat.left), clamp_i16(static_cast<std::int64_t>(y) + flat.top)};
    const bool converted = Proj_Perspective16(state, s[i]) != 0;
    s[i] = {clamp_i16(static_cast<std::int64_t>(s[i].x) + rect.left), clamp_i16(static_cast<std::int64_t>(s[i].y) + rect.top)};
    // A corner whose projection failed cannot prove the cell visible by itself, but its position
    // still serves the edge tests.
    if (converted && Rect_ContainsPoint16(rect, ScreenPoint_Pack(s[i]))) return 1;
  }
  // An edge can pass through the view with both ends outside; the modulo joins the last corner to
  // the first.
  for (int i = 0; i < 4; ++i)
    if (Rect_SegmentMayCross(rect, s[i], s[(i + 1) % 4])) return 1;
  return Rect_PolylineMayCross(rect, s, 4);
}

}  // namespace nav::viewer
