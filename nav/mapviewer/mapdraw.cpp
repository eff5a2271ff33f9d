// The course of a drawing: IMViewer_Draw with its substitute level, one view in its steps, the
// cell backgrounds and image cells, and the layer sequence.
#include "nav/mapviewer/mapdraw.h"

#include <cstring>

#include "nav/draw/draw.h"
#include "nav/env/helpers.h"
#include "nav/html/html_view.h"
#include "nav/mapviewer/labels.h"
#include "nav/mapviewer/mapdata.h"
#include "nav/mapviewer/mesh_cache.h"
#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/mesh_record.h"
#include "nav/mapviewer/meshdraw.h"
#include "nav/mapviewer/view.h"
#include "nav/mapviewer/viewer_data.h"

namespace nav::viewer {
namespace {

// The largest cell grid a view may need (a zoom far below the level's scale is refused).
constexpr int kMaxGridSide = 64;

// One observer serves every viewer in the process. While it is null, observe does nothing.
LayerObserver g_observer = nullptr;
void* g_observerData = nullptr;

// Each event carries the pass and the level of gridSouthWest, so an observer can tell the
// substitute level from the real one. draw_view therefore fills in the grid before it calls a
// layer.
void observe(ViewerState* s, LayerCall call, int cell, int value) {
  if (g_observer) g_observer(LayerEvent{call, cell, value, s->drawPass, static_cast<int>(s->gridSouthWest.level)}, g_observerData);
}

ViewerState* st(MViewerObject* v) { return v && v->state ? *v->state : nullptr; }


// Answers that keep the draw flags 0x100..0x800 (refusals the caller will want to repeat).
struct Answer {
  int value;
  bool keepFlags;
};

// The 0 lets callers return this directly. Setting keep makes MapDraw_View leave the flags 0x100
// to 0x800 in place for the next attempt.
int fail_keep(ViewerState* s, std::uint16_t code, bool& keep) {
  s->lastError = code;
  keep = true;
  return 0;
}

// The centre lies outside the map data or its cell has no record: the current view returns to
// the saved one and the callback hears of it (not while the substitute level is drawn).
int centre_missing(ViewerState* s) {
  // Only the current view goes back here. The pending view still holds what was asked for, unlike
  // in MapView_RestoreSaved.
  if (s->notifyFn && s->drawPass != 1) {
    s->centreLon = s->savedCentreLon;
    s->centreLat = s->savedCentreLat;
    s->scaleClass = s->savedScaleClass;
    s->zoom = s->savedZoom;
    Viewer_Notify(s, kNotifyDraw, kDrawCentreMissing);
  }
  s->lastError = kErrorNotCached;
  return 0;
}

bool in_view_missing(const ViewerState* s, const MeshKey& key) {
  for (const MeshKey& k : s->viewMissingKeys) {
    // A key whose first byte is 0xFF ends the list, because draw_view fills the unused entries
    // with 0xFF. With 3 missing cells the search stops at entry 3. A full list has no end mark,
    // and the array bound stops the loop.
    if (reinterpret_cast<const std::uint8_t*>(&k)[0] == 0xFF) return false;
    if (MeshKey_Equal(k, key)) return true;
  }
  return false;
}

bool make_bitmaps(ViewerState* s, const ViewRect& rect) {
  // One bit for each pixel, plus a byte so that a remainder or an empty view still has room: 240
  // by 320 gives 9600 + 1 bytes. shapes_and_labels repeats this formula when it clears the
  // bitmaps, so the two must stay alike.
  const std::size_t bytes = static_cast<std::size_t>(rect.w > 0 ? rect.w : 0) * (rect.h > 0 ? rect.h : 0) / 8 + 1;
  // A view that only moved keeps its bitmaps and takes the new origin. The old bits stay until
  // shapes_and_labels clears them.
  if (s->occupancy[0] && s->occupancy[1] && s->bitmapRect[2] == rect.w && s->bitmapRect[3] == rect.h) {
    s->bitmapRect[0] = rect.x;
    s->bitmapRect[1] = rect.y;
    return true;
  }
  for (std::uint8_t*& b : s->occupancy) {
    Helper_Free(b);
    b = nullptr;
  }
  s->occupancy[0] = static_cast<std::uint8_t*>(Helper_Malloc(bytes));
  s->occupancy[1] = static_cast<std::uint8_t*>(Helper_Malloc(bytes));
  // Both bitmaps exist or neither does. Null pointers also make the next call allocate again,
  // whatever size bitmapRect still records.
  if (!s->occupancy[0] || !s->occupancy[1]) {
    for (std::uint8_t*& b : s->occupancy) {
      Helper_Free(b);
      b = nullptr;
    }
    return false;
  }
  s->bitmapRect[0] = rect.x;
  s->bitmapRect[1] = rect.y;
  s->bitmapRect[2] = rect.w;
  s->bitmapRect[3] = rect.h;
  return true;
}

// The style pointers are cleared together with the palette block, so that no table is used once
// the palette is gone. draw_view tests paletteData and iconImage right after this call and reports
// that the viewer data are missing.
void free_viewer_data(ViewerState* s) {
  Helper_Free(s->paletteData);
  s->paletteData = nullptr;
  s->paletteSize = 0;
  s->shapeStyles = s->labelStyles = s->iconStyles = nullptr;
  Nav_ReleaseAndClear(s->iconImage);
}

// The cell (i, j) of the grid.
bool grid_key(ViewerState* s, int i, int j, MeshKey& key) { return MeshKey_Offset(s, s->gridSouthWest, key, i, j) == 1; }

// Besides painting, this fills visibleSlots, which shapes_and_labels reads to find the record of
// each cell, so it has to run first. Cells are numbered column by column, k = i * (gridRows + 1) +
// j, and the layer functions undo exactly this numbering.
void cell_backgrounds(MViewerObject* v, ViewerState* s, IGraphics* g, const ViewRect& rect, std::int32_t ilon,
                      std::int32_t ilat, std::uint32_t zoom, int angle) {
  std::uint32_t word = 0;
  // The first four bytes of the shape styles give the background colour: red in the low byte, then
  // green, then blue. A word of 0x00C0E0F0 gives red 0xF0, green 0xE0 and blue 0xC0. Without
  // styles the word stays 0, which is black.
  if (s->shapeStyles) std::memcpy(&word, s->shapeStyles, 4);
  const auto r = static_cast<std::uint8_t>(word), gr = static_cast<std::uint8_t>(word >> 8),
             b = static_cast<std::uint8_t>(word >> 16);
  IGraphics_SetColor(g, r, gr, b, 255);
  IGraphics_SetFillColor(g, r, gr, b, 255);
  const std::int16_t offset[2] = {rect.x, rect.y};
  const int level = static_cast<int>(s->gridSouthWest.level);
  int k = 0;
  for (int i = 0; i <= s->gridColumns; ++i) {
    for (int j = 0; j <= s->gridRows; ++j, ++k) {
      MeshKey key{};
      const bool have = grid_key(s, i, j, key);
      // A grid cell is tested for visibility only when the view is both rotated and tilted. In the
      // other cases the whole grid is painted.
      const bool shows = have && (angle == 0 || s->tiltAngle == 0 ||
                                  View_CellVisible(s, pixel_rect(rect), key, ilon, ilat, level, zoom, angle));
      if (!shows) {
        // A grid can have up to 64 by 64 cells, so k has to be checked against kCacheSlots before
        // it indexes visibleSlots. The -1 keeps the later layers away from this cell.
        if (k < kCacheSlots) s->visibleSlots[k] = -1;
        continue;
      }
      int slot = -1;
      const std::uint8_t* record = MeshCache_Find(s, key, &slot);
      if (k < kCacheSlots) s->visibleSlots[k] = static_cast<std::int16_t>(record ? slot : -1);
      const std::int32_t x = s->gridOriginX + i * s->gridCellWidth;
      // Rows are counted northwards from the south-west cell while screen y grows downwards, hence
      // the minus. With an origin of 400 and a height of 200, row 1 lies at 200.
      const std::int32_t y = s->gridOriginY - j * s->gridCellHeight;
      // A high half of 1 or 3 in byte 21 marks a record that carries a picture. Its bytes run from
      // the u16 at offset 2 plus 64 up to the u32 at offset 48, and they are decoded only if that
      // range is not empty and ends within the slot's size. A u16 of 32 and an end of 5096 give
      // 5000 bytes from offset 96.
      if (record && slot >= 0 && ((record[21] & 0xF0) == 0x10 || (record[21] & 0xF0) == 0x30)) {
        const std::uint32_t size = s->meshSlots[slot].size;
        const std::uint32_t start = static_cast<std::uint32_t>(Mesh_U16(record + 2)) + 64;
        const std::uint32_t end = Mesh_U32(record + 48);
        if (start < end && end <= size) {
          IImage* image = HtmlView_ImageFromBytes(v->shell, record + start, static_cast<int>(end - start));
          if (image) {
            NavImageInfo info{};
            IImage_GetInfo(image, &info);
            if (info.width && info.height) {
              // Clipped to the view: the source moves in by what lies left of or above it.
              std::int32_t dx = rect.x + x, dy = rect.y + y, sx = 0, sy = 0, w = info.width, h = info.height;
              // With rect.x 10, x -30 and a picture 256 wide, dx is -20. So sx becomes 30, w 226
              // and dx 10. If the view is 200 wide, the right edge then cuts w to 200.
              if (dx < rect.x) {
                sx = rect.x - dx;
                w -= sx;
                dx = rect.x;
              }
              if (dy < rect.y) {
                sy = rect.y - dy;
                h -= sy;
                dy = rect.y;
              }
              if (dx + w > rect.x + rect.w) w = rect.x + rect.w - dx;
              if (dy + h > rect.y + rect.h) h = rect.y + rect.h - dy;
              // Clipping can leave nothing, or a negative size, when the picture lies wholly
              // outside the view.
              if (w > 0 && h > 0) {
                IImage_SetParm(image, 1, sx, sy);
                IImage_SetParm(image, 0, w, h);
                IImage_Draw(image, dx, dy);
              }
            }
            IImage_Release(image);
          }
        }
        continue;
      }
      // While a download runs, a cell without a record shows a message instead of a plain
      // background. In pass 2 it is left unpainted, so that the substitute level drawn in pass 1
      // stays visible there.
      if (!record && (s->downloading || s->drawPass == 2)) {
        if (s->drawPass != 2) View_DrawMessage(s, g, k, x, y, s->gridCellWidth, s->gridCellHeight);
        continue;
      }
      View_DrawQuad(s, g, offset, x, y, s->gridCellWidth, s->gridCellHeight, angle);
    }
  }
}

// The layers are painted from the bottom up: shapes, buildings, icons, labels. Each layer, and
// each pass within it, covers all cells before the next begins, so one cell's shapes cannot paint
// over a neighbour's labels.
void shapes_and_labels(ViewerState* s, IGraphics* g) {
  IGraphics_SetFillMode(g, 1);
  const int cells = (s->gridColumns + 1) * (s->gridRows + 1);
  const int n = cells < kCacheSlots ? cells : kCacheSlots;
  // During a download, without the forcing flag 0x100, shapes are drawn only for the cells that
  // were missing when the request was made. Icons and labels are not filtered.
  const bool filter = s->downloading && !(s->drawFlags & 0x100u);
  for (int pass : {2, 0, 1}) {
    int k = 0;
    for (int i = 0; i <= s->gridColumns; ++i)
      for (int j = 0; j <= s->gridRows; ++j, ++k) {
        if (k >= n || s->visibleSlots[k] < 0) continue;
        if (filter && !in_view_missing(s, s->meshSlots[s->visibleSlots[k]].key)) continue;
        MeshDraw_Shapes(s, g, k, s->visibleSlots[k], pass);
      }
  }
  observe(s, LayerCall::Buildings, -1, 0);
  MeshDraw_Buildings(s, g);
  if (s->drawPass != 1) Viewer_Notify(s, kNotifyDraw, kDrawShapes);
  IGraphics_SetFillMode(g, 0);
  // Each drawing starts with empty occupancy bitmaps. They can be absent, because make_bitmaps is
  // not called when flag 0x1000 is set.
  if (s->occupancy[0] && s->occupancy[1]) {
    const std::size_t bytes = static_cast<std::size_t>(s->bitmapRect[2]) * s->bitmapRect[3] / 8 + 1;
    std::memset(s->occupancy[0], 0, bytes);
    std::memset(s->occupancy[1], 0, bytes);
  }
  s->drawnNamesLength = 0;
  for (int k = 0; k < n; ++k)
    if (s->visibleSlots[k] >= 0) MeshDraw_Icons(s, g, k, s->visibleSlots[k]);
  // Round 2 finishes in all cells before round 1 starts, and within a cell the line labels come
  // before the point labels.
  for (int round : {2, 1})
    for (int k = 0; k < n; ++k)
      if (s->visibleSlots[k] >= 0) {
        MeshDraw_LineLabels(s, g, k, s->visibleSlots[k], round);
        MeshDraw_PointLabels(s, g, k, s->visibleSlots[k], round);
      }
  if (s->drawPass != 1) Viewer_Notify(s, kNotifyDraw, kDrawLabels);
}

// Steps 5 to 25 of a drawing; `keep` is set for the answers that keep the draw flags.
int draw_view(MViewerObject* v, ViewerState* s, IGraphics* graphics, const ViewRect& rect, std::int32_t lon,
              std::int32_t lat, int scaleClass, std::uint32_t zoom, int angle, bool& keep, bool& drew) {
  // This comes before any state is changed, and scaleClass indexes the level tables further down.
  // keep stays false, so the draw flags are used up.
  if (scaleClass < 0 || scaleClass > 5 || zoom == 0) {
    s->lastError = kErrorDegenerate;
    return 0;
  }
  if (!graphics) return fail_keep(s, kErrorNoTarget, keep);
  s->graphics = graphics;
  s->display = v->display;
  s->viewRect[0] = rect.x;
  s->viewRect[1] = rect.y;
  s->viewRect[2] = rect.w;
  s->viewRect[3] = rect.h;
  // The view size that centres the rotation (unless the screen centre is fixed).
  s->viewWidth = rect.w;
  s->viewHeight = rect.h;
  // While a download runs, a view is drawn only with 0x100 or 0x200 set; 0x400 alone is not
  // enough.
  if (s->downloading && !(s->drawFlags & 0x300u)) return fail_keep(s, kErrorDownloading, keep);
  if (!(s->drawFlags & 0x1000u) && !make_bitmaps(s, rect)) {
    Viewer_Notify(s, kNotifyDraw, 16);
    return fail_keep(s, kErrorBitmaps, keep);
  }
  // The pending view records what was asked for, in interface coordinates, before the later checks
  // can refuse it, so IMViewer_RedrawView can repeat it. The substitute pass must not write here,
  // since its level and zoom are not the caller's.
  if (!(s->drawFlags & 0x800u) && s->drawPass != 1) {
    s->pendingCentreLon = lon;
    s->pendingCentreLat = lat;
    s->pendingScaleClass = scaleClass;
    s->pendingZoom = static_cast<std::int32_t>(zoom);
    s->pendingAngle = static_cast<std::uint16_t>(angle);
  }
  std::int32_t ilon = lon, ilat = lat;
  to_internal(s, ilon, ilat);
  // Brings the angle to 0..359 for angles that are not negative: 90 gives 905 / 10 = 90, and 360
  // gives 3605 % 3600 = 5, then 0.
  const int nangle = ((angle * 10 + 5) % 3600) / 10;
  // A class whose level the palette leaves undefined: the viewer data are fetched again.
  if (scaleClass >= 4 && (s->levelDivLon[scaleClass] == 0 || s->levelDivLat[scaleClass] == 0)) free_viewer_data(s);
  // Both the palette and the icon sheet are required, and a missing palette decides the error code
  // when both are gone. The flags are kept so that the drawing can be repeated once the data are
  // there.
  if (!s->paletteData || !s->iconImage) {
    Viewer_Notify(s, kNotifyDraw, kDrawNoViewerData);
    return fail_keep(s, s->paletteData ? kErrorNoIcon : kErrorNoPalette, keep);
  }
  PixelRect box{0, 0, rect.w, rect.h};
  if (s->tiltAngle != 0) {
    // The centre goes into the state before View_FlatRect, which is given no centre of its own.
    // Unless it is fixed, a 240 by 320 view uses (120, 160).
    s->perspectiveCentre[0] = s->screenCentreFixed ? s->screenCentre[0] : rect.w / 2;
    s->perspectiveCentre[1] = s->screenCentreFixed ? s->screenCentre[1] : rect.h / 2;
    box = View_FlatRect(s, PixelRect{0, 0, rect.w, rect.h});
  }
  View_SetCentre(s, box);
  // The comparison uses internal coordinates and the reduced angle, the form in which the current
  // view is stored below. Flag 0x100 forces the drawing even if nothing moved.
  if (!(s->drawFlags & 0x100u) && scaleClass == s->scaleClass && static_cast<std::int32_t>(zoom) == s->zoom &&
      nangle == s->angle && ilon == s->centreLon && ilat == s->centreLat) {
    s->lastError = kErrorUnchanged;
    return 0;
  }
  GeoRect geo{};
  PixelRect flat{};
  if (!View_GeoBounds(s, box, ilon, ilat, zoom, nangle, geo, flat, scaleClass)) {
    s->lastError = kErrorDegenerate;
    return 0;
  }
  MeshKey centre{};
  if (!MeshKey_FromPoint(s, ilat, ilon, scaleClass, centre) || centre.lon0 < 0) return centre_missing(s);
  int centreSlot = -1;
  if (const std::uint8_t* r = MeshCache_Find(s, centre, &centreSlot)) {
    // The tile size of a level comes from the centre cell's record. A zero in it leaves the
    // previous size in force, because the cell sizes are computed from these values next.
    if (MeshRecord_TileWidth(r) != 0 && MeshRecord_TileHeight(r) != 0) {
      s->levelTileWidth[scaleClass] = MeshRecord_TileWidth(r);
      s->levelTileHeight[scaleClass] = MeshRecord_TileHeight(r);
    }
  }
  // Tile size times zoom in percent, rounded down: 241 at 150 gives 361. The cast to 16 bits
  // without sign keeps a stored size above 32767 positive.
  s->gridCellWidth = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(s->levelTileWidth[scaleClass])) * zoom / 100);
  s->gridCellHeight = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(s->levelTileHeight[scaleClass])) * zoom / 100);
  MeshKey sw{}, ne{};
  int columns = 0, rows = 0;
  // columns and rows are distances between corner cells, so 2 means three cells, and the loops
  // over the grid run up to and including them. Below kMaxGridSide that is at most 64 a side.
  if (!MeshKey_FromPoint(s, geo.south, geo.west, scaleClass, sw) || !MeshKey_FromPoint(s, geo.north, geo.east, scaleClass, ne) ||
      !MeshKey_Distance(s, sw, ne, columns, rows) || columns < 0 || rows < 0 || columns >= kMaxGridSide ||
      rows >= kMaxGridSide || s->gridCellWidth <= 0 || s->gridCellHeight <= 0) {
    s->lastError = kErrorDegenerate;
    return 0;
  }
  s->gridSouthWest = sw;
  s->gridAngle = nangle;
  s->gridColumns = columns;
  s->gridRows = rows;
  FlatPoint tp{};
  // tp is where the view's south-west corner falls within its own cell. Subtracting it places the
  // grid: with flat.left 0 and tp.x 60 the first column starts at -60, and with cells 256 wide the
  // next starts at 196.
  View_GeoToTilePixel(s, sw, zoom, geo.south, geo.west, tp);
  s->gridOriginX = flat.left - tp.x;
  s->gridOriginY = flat.bottom - tp.y;
  s->availableCount = 0;
  const PixelRect view = pixel_rect(rect);
  // Cells are counted only when a request could follow. Otherwise the key lists must stay as they
  // are, because the records of a running reply are matched to missingKeys by position.
  // availableCount then remains 0.
  const bool countCells = s->serverUrlSet == 1 && !s->downloading && !(s->drawFlags & 0x400u);
  int viewMissing = 0;
  if (countCells) {
    s->missingCount = 0;
    for (int i = columns; i >= 0; --i)
      for (int j = 0; j <= rows; ++j) {
        MeshKey key{};
        if (!grid_key(s, i, j, key)) continue;
        // A cell that is not cached but also not visible counts as available, since nothing has to
        // be fetched for it.
        if (MeshCache_Lookup(s, key, 1, 0) < 0 && View_CellVisible(s, view, key, ilon, ilat, scaleClass, zoom, nangle)) {
          if (viewMissing < kCacheSlots) s->viewMissingKeys[viewMissing++] = key;
          if (s->missingCount < kCacheSlots) s->missingKeys[s->missingCount++] = key;
        } else {
          ++s->availableCount;
        }
      }
    if (viewMissing > 0) {
      // Only missingKeys goes into the request. viewMissingKeys stays the list of this view's own
      // cells, which the shape filter uses.
      if ((s->drawFlags & 0xF00000u) == 0x200000u) MeshCache_CollectMissing(s, ilat, ilon, scaleClass);
      // These have to be set before the request is built, which puts the cell of the check centre
      // first. The check values are in interface coordinates and are converted where they are
      // used; the request values are already internal and become the saved view when the download
      // succeeds.
      s->checkCentreLon = s->pendingCentreLon;
      s->checkCentreLat = s->pendingCentreLat;
      s->checkScaleClass = s->pendingScaleClass;
      s->requestCentreLon = ilon;
      s->requestCentreLat = ilat;
      s->requestScaleClass = scaleClass;
      s->requestZoom = static_cast<std::int32_t>(zoom);
      // No request is running, so the missing count is dropped and the flags are kept for another
      // attempt. The answer is still 1, although nothing was drawn; lastError has the reason.
      if (MapData_BuildRequest(v, s->missingKeys, s->missingCount) != 1) {
        s->missingCount = 0;
        keep = true;
        return 1;
      }
    } else if (!MeshCache_Find(s, centre, &centreSlot)) {
      return centre_missing(s);
    }
    // The 0xFF filling is the end mark that in_view_missing looks for.
    std::memset(s->viewMissingKeys + viewMissing, 0xFF, sizeof(MeshKey) * static_cast<std::size_t>(kCacheSlots - viewMissing));
  }
  if (!s->paletteData) {
    s->lastError = kErrorNoPalette;
    return 0;
  }
  // The request is on its way and this call paints nothing. IMViewer_DrawView sees downloading set
  // and then draws from the cache. MapData_OnResponse ignores calls made before this flag is set.
  if (countCells && viewMissing > 0) {
    s->downloading = 1;
    return 1;
  }

  // Drawing.
  const std::uint32_t flags = s->drawFlags;
  // From here on the view counts as the current one, except in the substitute pass or with flag
  // 0x1000.
  if (!(flags & 0x1000u) && s->drawPass != 1) {
    s->centreLon = ilon;
    s->centreLat = ilat;
    s->scaleClass = scaleClass;
    s->zoom = static_cast<std::int32_t>(zoom);
    s->angle = static_cast<std::uint16_t>(nangle);
    // The saved view is what a failed download returns to. It moves only for a drawing with no
    // download running and without 0x400; after a download, MapData_HandleBody sets it from the
    // request values.
    if (!s->downloading && !(flags & 0x400u)) {
      s->savedCentreLon = ilon;
      s->savedCentreLat = ilat;
      s->savedScaleClass = scaleClass;
      s->savedZoom = static_cast<std::int32_t>(zoom);
    }
  }
  // Font and clip belong to the caller and are put back at the end. A return added between here
  // and there would leave them changed.
  IFont* previousFont = IDisplay_SetFont(v->display, NAV_FONT_NORMAL, s->labelFonts[2]);
  NavClip savedClip{};
  IGraphics_GetClip(graphics, &savedClip);
  const NavClip clip{1, NavRect{rect.x, rect.y, rect.w, rect.h}, 0};
  IGraphics_SetClip(graphics, &clip);
  // availableCount is 0 when the cells were not counted, so in that case only 0x400 brings the
  // clearing, the marks, the overlay and the scale bar.
  const bool furniture = s->availableCount > 0 || (flags & 0x400u);
  if (furniture) {
    // Pass 2 must not clear the view, or it would wipe out the substitute level underneath.
    if (s->drawPass != 2) {
      const NavRect all{rect.x, rect.y, rect.w, rect.h};
      IDisplay_DrawRect(v->display, &all, 0xFFFFFF00u, 0xFFFFFF00u, NAV_RECT_FILL | NAV_RECT_FRAME);
    }
    if (s->drawPass != 1) Viewer_Notify(s, kNotifyDraw, kDrawCleared);
  }
  IGraphics_SetFillMode(graphics, 1);
  cell_backgrounds(v, s, graphics, rect, ilon, ilat, zoom, nangle);
  if (s->drawPass != 1) Viewer_Notify(s, kNotifyDraw, kDrawBackgrounds);
  s->buildingCount = s->buildingMaxHeight = 0;
  if (s->buildingMode & 0xFFFFu) s->buildingBase = MapDraw_BuildingBase(s, rect, ilon, ilat, scaleClass, zoom);
  shapes_and_labels(s, graphics);
  // Marks, overlay and scale bar go on top once, with the real level and not with the substitute.
  // The font is set again because the label layers ran in between.
  if (s->drawPass != 1 && furniture) {
    IDisplay_SetFont(v->display, NAV_FONT_NORMAL, s->labelFonts[2]);
    if (s->markImage)
      for (int i = 0; i < s->markCount; ++i) MapDraw_Mark(v, graphics, rect, ilon, ilat, scaleClass, zoom, nangle, i, 0);
    Viewer_Notify(s, kNotifyDraw, kDrawMarks);
    MapDraw_Overlay(v, graphics, nangle);
    Viewer_Notify(s, kNotifyDraw, kDrawOverlay);
    if (!(s->scaleBarOptions & 1)) MapDraw_ScaleBar(v, graphics, rect, ilon, ilat, scaleClass, zoom);
    Viewer_Notify(s, kNotifyDraw, kDrawScaleBar);
  }
  IGraphics_SetClip(graphics, &savedClip);
  IDisplay_SetFont(v->display, NAV_FONT_NORMAL, previousFont);
  // Tells MapDraw_View that something was painted. An answer of 1 alone does not, since a request
  // that was only sent also gives 1.
  drew = true;
  return 1;
}

}  // namespace

void MapDraw_Observe(ViewerState* s, LayerCall call, int cell, int value) { observe(s, call, cell, value); }

void MapDraw_SetLayerObserver(LayerObserver observer, void* data) {
  g_observer = observer;
  g_observerData = data;
}

// ---- layers: their units draw; here each call is only seen ----
void MeshDraw_Shapes(ViewerState* s, IGraphics* g, int cell, int slot, int pass) {
  // The observer hears of the call before the slot is checked, so cells with nothing to draw are
  // reported too.
  observe(s, LayerCall::Shapes, cell, pass);
  if (slot < 0 || slot >= kCacheSlots || !s->meshSlots[slot].data || s->meshSlots[slot].size <= kMeshEmptySize) return;
  // Undoes the numbering of cell_backgrounds: with gridRows 2, cell 5 is column 5 / 3 = 1 and row
  // 5 % 3 = 2.
  const int i = cell / (s->gridRows + 1), j = cell % (s->gridRows + 1);
  const ViewRect rect{s->viewRect[0], s->viewRect[1], s->viewRect[2], s->viewRect[3]};
  MeshDraw_Shapes(s, s->meshSlots[slot].data, g, s->gridOriginX + i * s->gridCellWidth,
                  s->gridOriginY - j * s->gridCellHeight, s->gridCellWidth, s->gridCellHeight, pixel_rect(rect),
                  s->gridAngle, pass);
}
namespace {

// The record in cache slot `slot` and the tile of grid cell `cell`; null for an empty cell.
const std::uint8_t* cell_tile(ViewerState* s, int cell, int slot, std::int32_t& ox, std::int32_t& oy) {
  // Slots up to kMeshEmptySize hold no drawable record. On null the caller's ox and oy are left
  // unchanged.
  if (slot < 0 || slot >= kCacheSlots || !s->meshSlots[slot].data || s->meshSlots[slot].size <= kMeshEmptySize) return nullptr;
  const int i = cell / (s->gridRows + 1), j = cell % (s->gridRows + 1);
  ox = s->gridOriginX + i * s->gridCellWidth;
  oy = s->gridOriginY - j * s->gridCellHeight;
  return s->meshSlots[slot].data;
}

PixelRect view_rect(const ViewerState* s) {
  return pixel_rect(ViewRect{s->viewRect[0], s->viewRect[1], s->viewRect[2], s->viewRect[3]});
}

}  // namespace

// This and the label functions below report the call, turn the cell number and slot into a tile
// position and a record, and pass them to the longer overload of the same name.
void MeshDraw_Icons(ViewerState* s, IGraphics*, int cell, int slot) {
  observe(s, LayerCall::Icons, cell, 0);
  std::int32_t ox = 0, oy = 0;
  if (const std::uint8_t* r = cell_tile(s, cell, slot, ox, oy))
    MeshDraw_Icons(s, r, ox, oy, s->gridCellWidth, s->gridCellHeight, view_rect(s), s->gridAngle);
}
void MeshDraw_LineLabels(ViewerState* s, IGraphics* g, int cell, int slot, int round) {
  observe(s, LayerCall::LineLabels, cell, round);
  std::int32_t ox = 0, oy = 0;
  if (const std::uint8_t* r = cell_tile(s, cell, slot, ox, oy))
    MeshDraw_LineLabels(s, s->display, g, r, ox, oy, s->gridCellWidth, s->gridCellHeight, view_rect(s), s->gridAngle, round);
}
void MeshDraw_PointLabels(ViewerState* s, IGraphics* g, int cell, int slot, int round) {
  observe(s, LayerCall::PointLabels, cell, round);
  std::int32_t ox = 0, oy = 0;
  if (const std::uint8_t* r = cell_tile(s, cell, slot, ox, oy))
    MeshDraw_PointLabels(s, s->display, g, r, ox, oy, s->gridCellWidth, s->gridCellHeight, view_rect(s), s->gridAngle, round);
}
void View_DrawMessage(ViewerState* s, IGraphics* g, int cell, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  observe(s, LayerCall::Message, cell, 0);
  View_DrawMessage(s, s->display, g, view_rect(s), x, y, w, h, s->gridAngle);
}
std::int32_t MapDraw_BuildingBase(ViewerState* s, const ViewRect& rect, std::int32_t lon, std::int32_t lat,
                                  int scaleClass, std::uint32_t zoom) {
  const PixelRect r = pixel_rect(rect);
  GeoPoint left{}, right{};
  // The longitudes at the two bottom corners, with angle 0, give the span the view covers. A view
  // 240 wide with height 10 and span 960 gives 240 * 10 * 40 / 960 = 100. The result is 0 when a
  // corner has no position or the span is 0.
  if (!View_ScreenToGeo(s, r, lon, lat, left, scaleClass, zoom, 0, r.left, r.bottom) ||
      !View_ScreenToGeo(s, r, lon, lat, right, scaleClass, zoom, 0, r.right, r.bottom))
    return 0;
  const std::int64_t span = static_cast<std::int64_t>(right.lon) - left.lon;
  if (span == 0) return 0;
  return static_cast<std::int32_t>(static_cast<std::int64_t>(rect.w) * s->buildingHeight * 40 / span);
}

std::int32_t MapDraw_SubstituteZoom(const ViewerState* s, int c, std::uint32_t zoom, int sc) {
  // -1 means that no zoom can be given: a level out of range, a level without divisions or tile
  // height, or a result beyond 32 bits.
  if (c < 0 || sc < 0 || c >= kLevelCount || sc >= kLevelCount) return -1;
  const std::uint8_t* b = s->levelDivLat;
  const std::int16_t* t = s->levelTileHeight;
  if (b[c] == 0 || b[sc] == 0 || t[c] == 0 || t[sc] == 0) return -1;
  const auto height = [&](int level) -> std::int64_t {
    if (level < 2) return 2400000 / b[level];
    if (level < 4) return 300000 / b[level];
    if (b[3] == 0) return 0;
    return 300000 / (static_cast<std::int64_t>(b[3]) * b[level]);
  };
  const std::int64_t hs = height(sc), hc = height(c);
  if (hc == 0) return -1;
  // Scales zoom by the ratio of tile heights and by how many cells of level c fit in one of level
  // sc. With b[1] = 8 and b[3] = 8 the heights are 300000 and 37500, so going from level 3 to
  // level 1 with equal tiles turns 100 into 800. Both divisions drop their remainder.
  const std::int64_t z = (static_cast<std::int64_t>(t[c]) * zoom / t[sc]) * (hs / hc);
  return z > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(z);
}

// Looks only at the cells under the four corners, so 1 does not promise that the cells between
// them are cached.
int MapDraw_CornersLoaded(MViewerObject* v, const ViewRect& rect, std::int32_t lon, std::int32_t lat, int scaleClass,
                          std::uint32_t zoom, int angle) {
  ViewerState* s = st(v);
  if (!s || scaleClass < 0 || scaleClass >= kLevelCount) return 0;
  std::int32_t ilon = lon, ilat = lat;
  to_internal(s, ilon, ilat);
  const PixelRect r = pixel_rect(rect);
  const std::int32_t corners[4][2] = {{r.left, r.top}, {r.left, r.bottom}, {r.right, r.top}, {r.right, r.bottom}};
  for (const auto& c : corners) {
    GeoPoint g{};
    MeshKey key{};
    if (!View_ScreenToGeo(s, r, ilon, ilat, g, scaleClass, zoom, angle, c[0], c[1]) ||
        !MeshKey_FromPoint(s, g.lat, g.lon, scaleClass, key) || MeshCache_Lookup(s, key, 0, 1) < 0)
      return 0;
  }
  return 1;
}

int MapDraw_View(MViewerObject* v, IGraphics* graphics, const ViewRect& rect, std::int32_t lon, std::int32_t lat,
                 int scaleClass, std::uint32_t zoom, int angle) {
  ViewerState* s = st(v);
  if (!s) return 0;
  bool keep = false, drew = false;
  const int answer = draw_view(v, s, graphics, rect, lon, lat, scaleClass, zoom, angle, keep, drew);
  // The notification goes out while the flags of this drawing are still set. After it, 0x100 to
  // 0x800 are cleared, so they apply to one drawing unless it was refused with keep; the other
  // flags stay.
  if (drew && s->drawPass != 1) Viewer_Notify(s, kNotifyDraw, kDrawDone);
  if (!keep) s->drawFlags &= ~0xF00u;
  return answer;
}

// Draws normally first. If that starts a download, it draws again from the cache, and where corner
// cells are missing it first lays a lower level underneath, enlarged to fit. drawPass leads the
// shared drawing code through this: 0 normal, 1 the substitute, 2 the real level over it.
int IMViewer_DrawView(MViewerObject* v, IGraphics* graphics, const ViewRect* rect, std::int32_t lon, std::int32_t lat,
                      int scaleClass, std::uint32_t zoomAngle) {
  ViewerState* s = st(v);
  if (!s || !rect) return 0;
  // The low half is the zoom in percent and the high half the angle: 0x005A0064 means zoom 100 and
  // 90 degrees.
  const std::uint32_t zoom = zoomAngle & 0xFFFFu;
  const int angle = static_cast<int>((zoomAngle >> 16) % 360);
  s->drawPass = 0;
  std::uint32_t f = s->drawFlags;
  if (!s->downloading && !(f & 0x400u)) {
    const int r = MapDraw_View(v, graphics, *rect, lon, lat, scaleClass, zoom, angle);
    if (!s->downloading || s->cacheClock == 1) return r;
    // f was read before the first drawing cleared the flags, so the second one starts again with
    // the caller's flags, now with 0x400 so that it asks the server for nothing.
    f |= 0x400u;
    s->drawFlags = f;
  } else if (s->downloading && !(f & 0x400u)) {
    s->lastError = kErrorDownloading;
    return 0;
  }
  if (s->cacheClock == 1 || scaleClass == 0 || MapDraw_CornersLoaded(v, *rect, lon, lat, scaleClass, zoom, angle)) {
    const int r = MapDraw_View(v, graphics, *rect, lon, lat, scaleClass, zoom, angle);
    s->drawPass = 0;
    return r;
  }
  int found = -1;
  // The nearest lower level with the centre cell in the cache wins. From class 5 the search tries
  // 4, 3, 2 and 1; from class 3 it tries 2, 1 and 0.
  for (int c = scaleClass - 1; c >= (scaleClass > 3 || scaleClass < 0 ? 1 : 0); --c) {
    std::int32_t ilon = lon, ilat = lat;
    to_internal(s, ilon, ilat);
    MeshKey key{};
    if (MeshKey_FromPoint(s, ilat, ilon, c, key) && MeshCache_Lookup(s, key, 0, 1) >= 0) {
      found = c;
      break;
    }
  }
  if (found >= 0) {
    const std::int32_t z = MapDraw_SubstituteZoom(s, scaleClass, zoom, found);
    if (z != -1) {
      s->drawPass = 1;
      s->drawFlags |= 0x400u;
      MapDraw_View(v, graphics, *rect, lon, lat, found, static_cast<std::uint32_t>(z), angle);
      s->drawPass = 2;
      // The substitute drawing may have cleared the flags, so they are put back for the real
      // level.
      s->drawFlags = f;
    }
  }
  const int r = MapDraw_View(v, graphics, *rect, lon, lat, scaleClass, zoom, angle);
  // IMViewer_RedrawView does not set drawPass, so a value left over from here would change its
  // drawing.
  s->drawPass = 0;
  return r;
}

// Repeats the pending view in the last rectangle, without trying a substitute level. It uses the
// graphics pointer that draw_view stored without taking a reference, so that object has to outlive
// any redraw.
int IMViewer_RedrawView(MViewerObject* v) {
  ViewerState* s = st(v);
  if (!s) return 0;
  if (!s->graphics) {
    s->lastError = s->paletteData ? kErrorNoTarget : kErrorNoPalette;
    return 0;
  }
  const ViewRect rect{s->viewRect[0], s->viewRect[1], s->viewRect[2], s->viewRect[3]};
  return MapDraw_View(v, s->graphics, rect, s->pendingCentreLon, s->pendingCentreLat, s->pendingScaleClass,
                      static_cast<std::uint32_t>(s->pendingZoom), s->pendingAngle);
}

}  // namespace nav::viewer
