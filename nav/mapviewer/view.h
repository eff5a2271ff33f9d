// The geometry of a map view: its centres, the flat map rectangle behind a tilted view, its
// geographic extent, the conversions between geographic coordinates, the flat map and the
// screen, and which mesh cells it shows.
//
// A mesh cell of level L is drawn as a tile of levelTileWidth [L] x zoom / 100 by
// levelTileHeight [L] x zoom / 100 pixels; the cell holding the view centre gives the scale of
// the whole view. Conversions that answer 0 set lastError: 16 for a zero-sized rectangle or
// tile, 2048 for a point outside the view.
#pragma once

#include <cstdint>

#include "nav/mapviewer/viewer_state.h"

struct IGraphics;

namespace nav::viewer {

// Recomputes screenCentre (unless fixed) and flatCentre for the flat map rectangle.
void View_SetCentre(ViewerState* state, const PixelRect& flatRect);
// 0 for a flat view (its rectangle is then {0, 0, width, height}); else 1 and the bounding box of
// the view's corners taken back onto the flat map.
int View_FlatBounds(const ViewerState* state, const PixelRect& rect, PixelRect& out);
// The flat map rectangle of the view: View_FlatBounds, or {0, 0, width, height} when flat.
PixelRect View_FlatRect(const ViewerState* state, const PixelRect& rect);
// The geographic extent of a view centred on (lon, lat); flatBox is the rotated pixel box.
// 1; 0 when the tile size or the box is degenerate (then only flatBox is written).
int View_GeoBounds(ViewerState* state, const PixelRect& rect, std::int32_t lon, std::int32_t lat, std::uint32_t zoom,
                   int angle, GeoRect& geo, PixelRect& flatBox, int level);
// A flat map pixel to geographic, given the spans of the flat map rectangle.
int View_FlatToGeo(ViewerState* state, std::int32_t px, std::int32_t py, GeoPoint& out, const PixelRect& flatRect,
                   int angle, std::int32_t centreLon, std::int32_t centreLat, std::int64_t lonSpan, std::int64_t latSpan);
// The same with the spans from the level and zoom.
int View_FlatPointToGeo(ViewerState* state, const PixelRect& flatRect, std::int32_t centreLon, std::int32_t centreLat,
                        GeoPoint& out, int level, std::uint32_t zoom, int angle, std::int32_t px, std::int32_t py);
// A screen pixel of the view rectangle to geographic.
int View_ScreenToGeo(ViewerState* state, const PixelRect& rect, std::int32_t lon, std::int32_t lat, GeoPoint& out,
                     int level, std::uint32_t zoom, int angle, std::int32_t sx, std::int32_t sy);
// Geographic to unrotated flat map pixels.
int View_GeoToFlat(ViewerState* state, const PixelRect& flatRect, std::int32_t pointLat, std::int32_t pointLon,
                   std::int32_t centreLon, std::int32_t centreLat, int level, std::uint32_t zoom, FlatPoint& out);
// Geographic to rotated flat map pixels relative to flatRect; 1 inside, 0 outside (2048) or for
// a degenerate rectangle (16).
int View_GeoToRotated(ViewerState* state, const PixelRect& flatRect, std::int32_t centreLon, std::int32_t centreLat,
                      const GeoPoint* point, int level, std::uint32_t zoom, int angle, std::int32_t* outX, std::int32_t* outY);
// Geographic to screen; 1 when the point lands inside rect and inside the flat map.
int View_GeoToScreen(ViewerState* state, const PixelRect& rect, std::int32_t centreLon, std::int32_t centreLat,
                     const GeoPoint* point, int level, std::uint32_t zoom, int angle, std::int32_t* outX, std::int32_t* outY);
// The position of a geographic point inside the pixel tile of a mesh cell.
int View_GeoToTilePixel(ViewerState* state, const MeshKey& key, std::uint32_t zoom, std::int32_t lat, std::int32_t lon,
                        FlatPoint& out);
// The rectangle (x, y, w, h) rotated about screenCentre and tilted; 0 when a corner fails.
int View_ProjectQuad(const ViewerState* state, const std::int16_t* offset, int x, int y, int w, int h, int angle,
                     ScreenPoint out[4]);
// Draws the projected rectangle as a polygon when the projection succeeded; always 1.
int View_DrawQuad(const ViewerState* state, IGraphics* graphics, const std::int16_t* offset, int x, int y, int w, int h,
                  int angle);
// 1 when the mesh cell shows in the view centred on (lon, lat).
int View_CellVisible(ViewerState* state, const PixelRect& rect, const MeshKey& key, std::int32_t lon, std::int32_t lat,
                     int level, std::uint32_t zoom, int angle);

}  // namespace nav::viewer
