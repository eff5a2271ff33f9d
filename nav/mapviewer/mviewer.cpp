// The map viewer object: creation and release, the state's initial values and the operations
// of the view, the marks and mark lines, the options and the cache. Drawing and the map data
// download answer as they do before any drawing until those units are in place.
#include "nav/mapviewer/mviewer.h"

#include <algorithm>
#include <cstring>

#include "nav/draw/draw.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/mapviewer/mapdata.h"
#include "nav/mapviewer/mapdraw.h"
#include "nav/mapviewer/mesh_cache.h"
#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/renderer.h"
#include "nav/mapviewer/view.h"
#include "nav/mapviewer/viewer_data.h"
#include "nav/shell/shell.h"

using namespace nav::viewer;

namespace {

constexpr std::uint32_t kClassSmallFont = 0x10211AF;  // not offered by this environment

// Goes down from IBase to IMViewer to MViewerObject without a run-time check, so the pointer must
// come from IMViewer_Create; another IBase would be read with the wrong layout.
MViewerObject* self_of(IBase* v) { return static_cast<MViewerObject*>(static_cast<IMViewer*>(v)); }
// The state hangs behind two pointers, a cell owned by the object and the block the cell points
// to. Null comes back when the cell is missing, as in a half-built object, or when it holds null,
// so callers test the answer before touching a field.
ViewerState* st(IMViewer* v) {
  auto* self = static_cast<MViewerObject*>(v);
  return self->state ? *self->state : nullptr;
}

// ---- coordinates ----

int fail(ViewerState* s, std::uint16_t code, int answer = 0) {
  // Stores the code and hands back the answer, so an operation can refuse in one return statement.
  // Operations that answer an index pass -1, because 0 is a valid index there. The simple setters
  // and getters below do not reset lastError on success, so read it right after a failure.
  s->lastError = code;
  return answer;
}

// ---- lifecycle ----

std::uint32_t viewer_release(IBase* v) {
  // Also the clean-up path of IMViewer_Create, which calls it with one reference on an object that
  // may lack its display or state; that is why the state cell and the block are tested separately
  // before their contents are freed.
  MViewerObject* self = self_of(v);
  if (--self->refs > 0) return static_cast<std::uint32_t>(self->refs);
  if (self->state) {
    if (ViewerState* s = *self->state) {
      // An open request is ended first, while the object and its state still exist, since
      // MapData_EndRequest works on the whole object.
      if (s->receiveBuffer || s->response) MapData_EndRequest(self);
      s->downloading = 0;
      for (std::uint8_t*& b : s->occupancy) {
        Helper_Free(b);
        b = nullptr;
      }
      Helper_Free(s->paletteData);
      s->paletteData = nullptr;
      // The icon and shield sheets were loaded by init_state and belong to the state. The mark
      // image, the two overlay images and the web interface are not released here: their setters
      // store the bare pointer and take no reference.
      Nav_ReleaseAndClear(s->iconImage);
      Nav_ReleaseAndClear(s->shieldImage);
      // Each slot holds a reference of its own, even where load_label_fonts put the same font into
      // several slots, so releasing slot by slot balances the counts.
      for (IFont*& font : s->labelFonts) Nav_ReleaseAndClear(font);
      Renderer_Free(s);
      // The renderer and the mesh cache are reached through the state, so both are emptied before
      // the block itself is freed.
      MeshCache_Purge(s, 0xFFFFFFFFu);
      Helper_Free(s);
    }
    Helper_Free(self->state);
    self->state = nullptr;
  }
  Nav_ReleaseAndClear(self->display);
  Nav_ReleaseAndClear(self->shell);
  Nav_ReleaseAndClear(self->module);
  Helper_Free(self);
  return 0;
}

// Takes a reference for the slot but does not release what the slot held before, so the caller
// must have emptied it. With a null font the height keeps its old value, which is why
// set_label_font_op zeroes it beforehand. An ascent of 12 and a descent of 3 give a height of 15.
void set_label_font(ViewerState* s, int cls, IFont* font) {
  s->labelFonts[cls] = Nav_AddRef(font);
  if (font) {
    NavFontInfo info{};
    IFont_GetInfo(font, &info, sizeof info);
    s->labelFontHeights[cls] = info.ascent + info.descent;
  }
}

// The display's font `id`, read by setting none and put back.
IFont* display_font(IDisplay* display, int id) {
  IFont* font = IDisplay_SetFont(display, id, nullptr);
  IDisplay_SetFont(display, id, font);
  return font;
}

// The reference made by the creation passes to the caller, who has to release it once a slot has
// taken its own.
IFont* created_font(IShell* shell, std::uint32_t clsid) {
  void* font = nullptr;
  if (IShell_CreateInstance(shell, clsid, &font) != NAV_SUCCESS) return nullptr;
  return static_cast<IFont*>(font);
}

// The order matters because of the fallbacks: class 2 is filled first, class 1 falls back to 2,
// class 0 to 1 and class 3 to 2. Filling class 0 before class 1 would copy an empty slot whenever
// the small font cannot be created.
void load_label_fonts(MViewerObject* self, ViewerState* s) {
  set_label_font(s, 2, display_font(self->display, NAV_FONT_NORMAL));
  if (IFont* f = created_font(self->shell, CLSID_FONT_STD)) {
    set_label_font(s, 1, f);
    // Drops the creation reference; the slot keeps the one set_label_font added.
    IFont_Release(f);
  } else {
    set_label_font(s, 1, s->labelFonts[2]);
  }
  if (IFont* f = created_font(self->shell, kClassSmallFont)) {
    set_label_font(s, 0, f);
    IFont_Release(f);
  } else {
    set_label_font(s, 0, s->labelFonts[1]);
  }
  IFont* large = display_font(self->display, NAV_FONT_LARGE);
  set_label_font(s, 3, large ? large : s->labelFonts[2]);
}

// Tries the PNG and falls back to the BMP of the same store; null when neither loads. The
// transparent raster operation is set here once, so drawing code need not set it for each use.
IImage* load_sheet(MViewerObject* self, const char* store, const char* png, const char* bmp) {
  IImage* image = Store_LoadImage(self->shell, self->module, png, store);
  if (!image) image = Store_LoadImage(self->shell, self->module, bmp, store);
  if (image) IImage_SetParm(image, 3, NAV_ROP_TRANSPARENT, -1);
  return image;
}

// 1 ready; 0 failed with lastError (272, 288: the viewer waits for its data; else it is gone).
int init_state(MViewerObject* self) {
  // The block is stored in the object's cell before the first step that can fail, so
  // viewer_release can find it and free whatever was built up to then.
  auto* s = static_cast<ViewerState*>(Helper_Malloc(sizeof(ViewerState)));
  if (!s) return 0;
  *self->state = s;
  if (!Renderer_Init(s)) {
    s->lastError = kErrorNoMemory;
    return 0;
  }
  MeshCache_Init(s);
  // -1 marks a scale class or zoom that was never set. get_scale_class therefore answers -1 until
  // a view is set, the same answer it gives for an object without state.
  s->scaleClass = s->savedScaleClass = s->requestScaleClass = -1;
  s->savedZoom = s->requestZoom = -1;
  // Unlike the saved and requested zoom, the current one starts at 65535, and get_zoom reports
  // that value until a view is set.
  s->zoom = 0xFFFF;
  // get_position compares the centre with kNoCoordinate to tell that there is no position yet, so
  // the centre must not start at 0, which would pass for a real place.
  s->centreLon = s->centreLat = s->savedCentreLon = s->savedCentreLat = kNoCoordinate;
  s->requestCentreLon = s->requestCentreLat = kNoCoordinate;
  s->pendingCentreLon = s->pendingCentreLat = kNoCoordinate;
  s->overlayX = s->overlayY = 5;
  s->scaleBarCentreX = 30;
  s->scaleBarBottom = 5;
  s->overlayMagnification = 1;
  s->buildingHeight = 50;
  // Ten digits and the terminator make the 11 bytes. It is the same stamp reload_viewer_data
  // writes to ask for all the viewer data.
  std::memcpy(s->dataStamp, "0000000000", 11);

  Store_DeleteLooseFiles(self->shell, self->module, s);
  load_label_fonts(self, s);
  // From here on a failure does not destroy the object: IMViewer_Create still hands it out when
  // the palette or the icon sheet is missing. The renderer, the cache, the start values and the
  // label fonts must therefore be in place before this call.
  if (Palette_Load(self->shell, self->module, s, "default.vlf") != 1) {
    s->lastError = kErrorNoPalette;
    return 0;
  }
  // The stamp of the palette just loaded replaces the zeros. The count comes from the destination,
  // so paletteStamp must be at least as large as dataStamp.
  std::memcpy(s->dataStamp, s->paletteStamp, sizeof s->dataStamp);
  s->iconImage = load_sheet(self, "icon.db", "icon.png", "icon.bmp");
  if (!s->iconImage) {
    s->lastError = kErrorNoIcon;
    return 0;
  }
  // A missing shield sheet is tolerated: shieldImage stays null and no error is set, so its users
  // have to test it. It is not even tried when the icon sheet failed above.
  s->shieldImage = load_sheet(self, "mark.db", "mark.png", "mark.bmp");
  return 1;
}

// ---- the operations ----

std::uint32_t viewer_addref(IBase* v) { return static_cast<std::uint32_t>(++self_of(v)->refs); }

// Only the pointers are stored, so the caller must keep both images alive until they are replaced
// or the viewer is gone.
int set_overlay_images(IMViewer* v, IImage* rotated, IImage* north) {
  ViewerState* s = st(v);
  if (!s) return 0;
  s->overlayImageRotated = rotated;
  s->overlayImageNorth = north;
  return 1;
}
// Positions are kept in 16 bits; 40000 would be stored as -25536.
int set_overlay_origin(IMViewer* v, int x, int y) {
  ViewerState* s = st(v);
  if (!s) return 0;
  s->overlayX = static_cast<std::int16_t>(x);
  s->overlayY = static_cast<std::int16_t>(y);
  return 1;
}
int draw(IMViewer* v, IGraphics* g, const ViewRect* rect, std::int32_t lon, std::int32_t lat, int scaleClass,
         std::uint32_t zoomAngle) {
  return IMViewer_DrawView(self_of(v), g, rect, lon, lat, scaleClass, zoomAngle);
}
// Null counts as the empty text. The length must leave room for the terminator, and a text that is
// too long is refused before anything is copied, so the former address stays in use.
int set_server_url(IMViewer* v, const char* text) {
  ViewerState* s = st(v);
  if (!s) return 0;
  const char* t = text ? text : "";
  const std::size_t n = std::strlen(t);
  if (n >= sizeof s->serverUrl) return fail(s, kErrorDegenerate);
  std::memcpy(s->serverUrl, t, n + 1);
  s->serverUrlSet = 1;
  return 1;
}
// The answer points into the state: it is not the caller's to free, its text changes with the next
// set_server_url, and it ends with the viewer.
const char* get_server_url(IMViewer* v) {
  ViewerState* s = st(v);
  return s ? s->serverUrl : nullptr;
}
// Inverts the current view for a pixel of the given rectangle. The result is converted from
// internal to interface coordinates, and the output is written only on success. When
// View_ScreenToGeo itself fails, the answer is 0 and no error code is set here.
int screen_to_map(IMViewer* v, const ViewRect* rect, GeoPoint* out, int x, int y) {
  ViewerState* s = st(v);
  if (!s || !rect || !out) return 0;
  if (!s->paletteData) return fail(s, kErrorNoPalette);
  if (rect->w == 0 || rect->h == 0) return fail(s, kErrorDegenerate);
  GeoPoint g{};
  if (!View_ScreenToGeo(s, pixel_rect(*rect), s->centreLon, s->centreLat, g, s->scaleClass,
                        static_cast<std::uint32_t>(s->zoom), s->angle, x, y))
    return 0;
  to_interface(s, g.lon, g.lat);
  *out = g;
  return 1;
}
// The point arrives by value, so the conversion to internal coordinates changes a local copy and
// not the caller's point or a stored mark. The outputs are written even when the projection fails,
// so callers must look at the answer before using them.
int map_to_screen_state(ViewerState* s, const ViewRect& rect, GeoPoint g, std::int32_t* x, std::int32_t* y) {
  if (!s->paletteData) return fail(s, kErrorNoPalette);
  to_internal(s, g.lon, g.lat);
  std::int32_t ox = 0, oy = 0;
  const int r = View_GeoToScreen(s, pixel_rect(rect), s->centreLon, s->centreLat, &g, s->scaleClass,
                                 static_cast<std::uint32_t>(s->zoom), s->angle, &ox, &oy);
  if (x) *x = ox;
  if (y) *y = oy;
  return r;
}
int map_to_screen(IMViewer* v, const ViewRect* rect, const GeoPoint* in, std::int32_t* x, std::int32_t* y) {
  ViewerState* s = st(v);
  if (!s || !rect || !in) return 0;
  return map_to_screen_state(s, *rect, *in, x, y);
}
int is_area_loaded(IMViewer* v, std::int32_t lon, std::int32_t lat, int scaleClass) {
  ViewerState* s = st(v);
  if (!s) return 0;
  to_internal(s, lon, lat);
  MeshKey key{};
  // The scale class is checked first and the conditions stop at the first failure, so no key is
  // built for a level outside 0 to kLevelCount - 1. MeshKey_FromPoint takes the latitude before
  // the longitude. Each of these failures is reported as kErrorNotCached.
  if (scaleClass < 0 || scaleClass >= kLevelCount || !MeshKey_FromPoint(s, lat, lon, scaleClass, key) ||
      MeshCache_Lookup(s, key, 0, 1) < 0)
    return fail(s, kErrorNotCached);
  return 1;
}
int set_draw_flags(IMViewer* v, std::uint32_t f) {
  ViewerState* s = st(v);
  if (!s) return 0;
  // Each hexadecimal digit from bit 8 to bit 23 is a field of its own, replaced only when the new
  // flags have a non-zero digit there. Bits 12 to 15 are the exception: they are cleared on each
  // call and must be given again. Bit 0x100 is always raised. With 0x13100 stored and 0x20000
  // passed, the digit 3 goes, giving 0x10100, and then the 1 gives way to the 2: 0x20100, which
  // MeshDraw_Simplified accepts.
  std::uint32_t d = s->drawFlags;
  if (f & 0xF00u) d = (d & ~0xF00u) | f;
  d = (d & ~0xF000u) | 0x100u;
  if (f & 0xF000u) d |= f;
  if (f & 0xF0000u) d = (d & ~0xF0000u) | f;
  if (f & 0xF00000u) d = (d & ~0xF00000u) | f;
  s->drawFlags = d;
  return 1;
}
int redraw(IMViewer* v) { return IMViewer_RedrawView(self_of(v)); }

// ---- marks ----

int add_mark_bytes(ViewerState* s, const MarkRecord* r, int bytes) {
  // -1 and not 0 reports a full table, since 0 is the index of the first mark.
  if (s->markCount >= kMaxMarks) return fail(s, kErrorTableFull, -1);
  const int i = s->markCount++;
  // clear_marks only resets the count, so the slot may still hold an old mark. Clearing it first
  // leaves zeros in the bytes that a shorter record does not cover.
  s->marks[i] = MarkRecord{};
  std::memcpy(&s->marks[i], r, static_cast<std::size_t>(bytes));
  return i;
}
int add_mark(IMViewer* v, const MarkRecord* r) {
  ViewerState* s = st(v);
  if (!s || !r) return -1;
  return add_mark_bytes(s, r, kMarkPlainBytes);
}
bool mark_index_ok(ViewerState* s, int index) { return index >= 0 && index < s->markCount; }
// Copies the plain part only, so a caller with the short form of the record needs no room for the
// rest; get_mark_ex gives the longer form.
int get_mark(IMViewer* v, int index, MarkRecord* out) {
  ViewerState* s = st(v);
  if (!s || !out) return 0;
  if (!mark_index_ok(s, index)) return fail(s, kErrorBadIndex);
  std::memcpy(out, &s->marks[index], kMarkPlainBytes);
  return 1;
}
// Mark lines are left alone. They name marks by index, so after a clear they refer to whatever
// marks are added at those indices next.
void clear_marks(IMViewer* v) {
  if (ViewerState* s = st(v)) s->markCount = 0;
}
// The bytes beyond the plain part keep what add_mark_ex or update_mark_ex stored there.
int update_mark(IMViewer* v, int index, const MarkRecord* r) {
  ViewerState* s = st(v);
  if (!s || !r) return 0;
  if (!mark_index_ok(s, index)) return fail(s, kErrorBadIndex);
  std::memcpy(&s->marks[index], r, kMarkPlainBytes);
  return 1;
}
int add_mark_ex(IMViewer* v, const MarkRecord* r) {
  ViewerState* s = st(v);
  if (!s || !r) return -1;
  // With the room checked here, add_mark_bytes cannot answer -1 below, so its index may be used at
  // once. A record shorter than the plain part gets the same error as a full table.
  if (r->size < kMarkPlainBytes || s->markCount >= kMaxMarks) return fail(s, kErrorTableFull, -1);
  const int bytes = std::min<int>(r->size, sizeof(MarkRecord));
  const int i = add_mark_bytes(s, r, bytes);
  // Records the bytes really kept: a caller with a longer record than ours is cut to
  // sizeof(MarkRecord), and the stored size must say so.
  s->marks[i].size = static_cast<std::uint16_t>(bytes);
  return i;
}
int get_mark_ex(IMViewer* v, int index, MarkRecord* io) {
  ViewerState* s = st(v);
  if (!s || !io) return 0;
  if (!mark_index_ok(s, index) || io->size < kMarkPlainBytes) return fail(s, kErrorBadIndex);
  // On entry the size is the room the caller has, on return the bytes written. It has to be read
  // before the copy, which overwrites the caller's record.
  const int bytes = std::min<int>(io->size, sizeof(MarkRecord));
  std::memcpy(io, &s->marks[index], static_cast<std::size_t>(bytes));
  io->size = static_cast<std::uint16_t>(bytes);
  // Changes the caller's copy only. With a detail level of 3 and a scale class of 2, a mark with
  // detail text is reported as not showing its symbol, while the stored mark keeps its setting for
  // other scales.
  if (s->scaleClass < s->markDetailLevel && s->marks[index].detail[0] != 0) io->showSymbol = 0;
  return 1;
}
int update_mark_ex(IMViewer* v, int index, const MarkRecord* r) {
  ViewerState* s = st(v);
  if (!s || !r) return 0;
  if (!mark_index_ok(s, index) || r->size < kMarkPlainBytes) return fail(s, kErrorBadIndex);
  const int bytes = std::min<int>(r->size, sizeof(MarkRecord));
  std::memcpy(&s->marks[index], r, static_cast<std::size_t>(bytes));
  s->marks[index].size = static_cast<std::uint16_t>(bytes);
  return 1;
}

// ---- mark lines ----

int add_line(ViewerState* s, std::uint32_t from, std::uint32_t to, std::uint32_t kind, const MarkLineStyle* style) {
  // The ends are checked against the capacity of the mark table and not against the marks present,
  // so lines may be added before their marks. A line from a mark to itself is refused.
  if (s->markLineCount >= kMaxMarkLines || from >= kMaxMarks || to >= kMaxMarks || from == to)
    return fail(s, kErrorTableFull, -1);
  if (style && (style->size < 8 || style->size > 12)) return fail(s, kErrorTableFull, -1);
  const int i = s->markLineCount++;
  MarkLine& line = s->markLines[i];
  line = MarkLine{};
  line.from = from;
  line.to = to;
  line.kind = kind;
  // Defaults first, then the caller's bytes on top. A style of size 8 replaces the first 8 bytes
  // and leaves the rest at the defaults; the size check above keeps the copy within 12 bytes.
  line.style = MarkLineStyle{12, 0, -1, -1, -1, 0};
  if (style) std::memcpy(&line.style, style, style->size);
  // Length and second value are unknown until they are filled in. Read as signed numbers they come
  // out as -1, the same answer the two getters give for a bad index.
  line.length = line.value2 = 0xFFFFFFFFu;
  // A summary that came before this line does not cover it, so it no longer counts as received;
  // clear_mark_lines and set_vics_stamp withdraw it in the same way.
  s->summaryReceived = 0;
  return i;
}
int add_mark_line(IMViewer* v, std::uint32_t from, std::uint32_t to, std::uint32_t kind) {
  ViewerState* s = st(v);
  return s ? add_line(s, from, to, kind, nullptr) : -1;
}
int add_mark_line_styled(IMViewer* v, std::uint32_t from, std::uint32_t to, std::uint32_t kind, const MarkLineStyle* style) {
  ViewerState* s = st(v);
  if (!s) return -1;
  if (!style) return fail(s, kErrorTableFull, -1);
  return add_line(s, from, to, kind, style);
}
void clear_mark_lines(IMViewer* v) {
  if (ViewerState* s = st(v)) {
    s->markLineCount = 0;
    s->summaryReceived = 0;
  }
}
const MarkLine* line_at(ViewerState* s, int index) {
  return index >= 0 && index < s->markLineCount ? &s->markLines[index] : nullptr;
}
// Each output is optional, which lets get_mark_line share this code by passing no style.
int get_mark_line_styled(IMViewer* v, int index, std::uint32_t* from, std::uint32_t* to, std::uint32_t* kind,
                         MarkLineStyle* style) {
  ViewerState* s = st(v);
  if (!s) return 0;
  const MarkLine* line = line_at(s, index);
  if (!line) return fail(s, kErrorBadIndex);
  if (from) *from = line->from;
  if (to) *to = line->to;
  if (kind) *kind = line->kind;
  if (style) *style = line->style;
  return 1;
}
int get_mark_line(IMViewer* v, int index, std::uint32_t* from, std::uint32_t* to, std::uint32_t* kind) {
  return get_mark_line_styled(v, index, from, to, kind, nullptr);
}
std::int32_t get_mark_line_length(IMViewer* v, int index) {
  ViewerState* s = st(v);
  const MarkLine* line = s ? line_at(s, index) : nullptr;
  return line ? static_cast<std::int32_t>(line->length) : -1;
}
std::int32_t get_mark_line_second_value(IMViewer* v, int index) {
  ViewerState* s = st(v);
  const MarkLine* line = s ? line_at(s, index) : nullptr;
  return line ? static_cast<std::int32_t>(line->value2) : -1;
}

// ---- view ----

int set_notify(IMViewer* v, ViewerNotifyFn fn, void* data) {
  ViewerState* s = st(v);
  if (!s) return 0;
  s->notifyFn = fn;
  s->notifyData = data;
  return 1;
}
int get_position(IMViewer* v, std::int32_t* lon, std::int32_t* lat) {
  ViewerState* s = st(v);
  if (!s) return 0;
  // The conversion works on copies, because the state must stay in internal coordinates. If either
  // coordinate is missing, both outputs are set to kNoCoordinate, so half a position is never
  // reported.
  std::int32_t x = s->centreLon, y = s->centreLat;
  if (x == kNoCoordinate || y == kNoCoordinate) {
    if (lon) *lon = kNoCoordinate;
    if (lat) *lat = kNoCoordinate;
    return fail(s, kErrorNoTarget);
  }
  to_interface(s, x, y);
  if (lon) *lon = x;
  if (lat) *lat = y;
  return 1;
}
int get_scale_class(IMViewer* v) {
  ViewerState* s = st(v);
  return s ? s->scaleClass : -1;
}
int get_zoom(IMViewer* v) {
  ViewerState* s = st(v);
  return s ? s->zoom : -1;
}
// The state holds whole degrees and the answer is in tenths: 90 comes back as 900, while set_view
// expects 90.
int get_angle(IMViewer* v) {
  ViewerState* s = st(v);
  return s ? s->angle * 10 : -1;
}
int set_view(IMViewer* v, std::int32_t lon, std::int32_t lat, int scaleClass, std::uint32_t zoomAngle) {
  ViewerState* s = st(v);
  if (!s) return 0;
  // The unsigned cast turns a negative class into a large number, so one comparison refuses
  // everything outside 0 to 5.
  if (static_cast<std::uint32_t>(scaleClass) > 5) return fail(s, kErrorDegenerate);
  // The low half of zoomAngle is the zoom, the high half the angle in degrees, reduced to 0 to
  // 359. 0x01C20003 gives zoom 3 and, from 450 degrees, angle 90.
  const std::int32_t zoom = static_cast<std::int32_t>(zoomAngle & 0xFFFFu);
  const std::uint16_t angle = static_cast<std::uint16_t>((zoomAngle >> 16) % 360);
  // The pending values keep the caller's interface coordinates, so they must be taken before
  // to_internal changes lon and lat in place.
  s->pendingCentreLon = lon;
  s->pendingCentreLat = lat;
  s->pendingScaleClass = scaleClass;
  s->pendingZoom = zoom;
  s->pendingAngle = angle;
  to_internal(s, lon, lat);
  // The current, saved and requested view become equal, so no older centre, scale or zoom is left
  // behind in the saved copy.
  s->centreLon = s->savedCentreLon = s->requestCentreLon = lon;
  s->centreLat = s->savedCentreLat = s->requestCentreLat = lat;
  s->scaleClass = s->savedScaleClass = s->requestScaleClass = scaleClass;
  s->zoom = s->savedZoom = s->requestZoom = zoom;
  s->angle = angle;
  s->drawFlags |= 0x100u;
  return 1;
}
// The image is borrowed, not referenced. The cell size also sets the hit area in hit_test_mark,
// which reaches half a cell to each side of a mark.
int set_mark_image(IMViewer* v, IImage* image, int w, int h) {
  ViewerState* s = st(v);
  if (!s) return 0;
  s->markImage = image;
  s->markCellWidth = static_cast<std::int16_t>(w);
  s->markCellHeight = static_cast<std::int16_t>(h);
  return 1;
}
int cancel_download(IMViewer* v) {
  ViewerState* s = st(v);
  if (!s || s->downloading != 1) return 0;
  // The request is ended before the view is put back, and the busy state is cleared before the
  // notification, so a callback that asks for the download state already sees 0.
  if (s->web) MapData_EndRequest(self_of(v));
  MapView_RestoreSaved(s);
  s->downloading = 0;
  Viewer_Notify(s, kNotifyDownload, 2);
  return 1;
}
int get_last_error(IMViewer* v) {
  ViewerState* s = st(v);
  return s ? s->lastError : 0;
}
// The viewer data are fetched again: a request without cells whose stamp asks for all of them.
int reload_viewer_data(IMViewer* v, int what) {
  ViewerState* s = st(v);
  if (!s) return 0;
  if (what != 1) return fail(s, kErrorNoIcon);
  if (s->downloading) return fail(s, kErrorDownloading);
  // The palette and the icon sheet are dropped before the request is built and do not come back if
  // it fails. Until new data arrive, the coordinate conversions answer kErrorNoPalette. The three
  // style pointers are cleared together with the block, so none of them outlives it.
  Helper_Free(s->paletteData);
  s->paletteData = nullptr;
  s->paletteSize = 0;
  s->shapeStyles = s->labelStyles = s->iconStyles = nullptr;
  Nav_ReleaseAndClear(s->iconImage);
  std::memcpy(s->dataStamp, "0000000000", 11);
  s->downloading = 1;
  if (MapData_BuildRequest(self_of(v), nullptr, 0) != 1) {
    // Nothing was sent: nothing runs either, so later drawings are not refused as busy.
    s->downloading = 0;
    return 0;
  }
  s->reloadRunning = 1;
  return 1;
}
int get_download_state(IMViewer* v) {
  ViewerState* s = st(v);
  return s ? s->downloading : -1;
}
int reserved(IMViewer*) { return 0; }

// ---- cache and options ----

int purge_mesh_cache(IMViewer* v, std::uint32_t limit) {
  ViewerState* s = st(v);
  if (!s) return 0;
  MeshCache_Purge(s, limit);
  // All bits set means a full purge; only then are the clock and the byte count put back to their
  // starting point. A partial purge leaves both to the cache code.
  if (limit == 0xFFFFFFFFu) {
    s->cacheClock = 1;
    s->cacheBytes = 0;
  }
  return 1;
}
// Answers the cache clock itself, not a yes or no: 1 straight after a full purge, -1 without a
// state.
int is_cache_purged(IMViewer* v) {
  ViewerState* s = st(v);
  return s ? static_cast<int>(s->cacheClock) : -1;
}
// One byte is kept, so a flag of 256 would be stored as 0; pass 0 or 1.
void set_hide_directed_lines(IMViewer* v, int flag) {
  if (ViewerState* s = st(v)) s->hideDirectedLines = static_cast<std::uint8_t>(flag);
}
void set_scale_bar_options(IMViewer* v, int options) {
  if (ViewerState* s = st(v)) s->scaleBarOptions = static_cast<std::uint8_t>(options);
}
// The interface is stored without a reference and must outlive its use here. Null is possible,
// which is why cancel_download tests it before ending a request.
int set_web(IMViewer* v, IWeb* web, std::uint32_t timeoutMs) {
  ViewerState* s = st(v);
  if (!s) return 0;
  s->web = web;
  s->timeoutMs = timeoutMs;
  return 1;
}
int set_vics_stamp(IMViewer* v, const char* text) {
  ViewerState* s = st(v);
  if (!s) return 0;
  // strncpy writes no terminator when the text has 14 or more characters; the zeros written first
  // supply it. get_vics_stamp always copies 16 bytes, so the tail must be defined as well.
  std::memset(s->vicsStamp, 0, sizeof s->vicsStamp);
  if (text) std::strncpy(s->vicsStamp, text, 14);
  s->summaryReceived = 0;
  return 1;
}
std::int32_t get_directed_lines(IMViewer* v, int level, std::uint8_t* buffer, std::uint32_t size) {
  return Viewer_GetDirectedLines(st(v), level, buffer, size);
}
const char* get_version(IMViewer*) { return kViewerVersion; }
int set_mesh_cache_entries(IMViewer* v, std::uint32_t count) {
  ViewerState* s = st(v);
  if (!s) return 0;
  if (count > kCacheSlots) return fail(s, kErrorDegenerate);
  MeshCache_SetSlotCount(s, count);
  return 1;
}
int get_vics_stamp(IMViewer* v, char* buffer, int size) {
  ViewerState* s = st(v);
  if (!s || !buffer || size < 16) return 0;
  std::memcpy(buffer, s->vicsStamp, 16);
  return 1;
}
std::uint32_t get_draw_flags(IMViewer* v) {
  ViewerState* s = st(v);
  return s ? s->drawFlags : 0xFFFFFFFFu;
}
int set_view_mode(IMViewer* v, std::uint32_t mode, std::int32_t height, std::int32_t tilt) {
  ViewerState* s = st(v);
  // Only the low 16 bits choose the mode, 0 to 2; the upper bits are stored with it unchanged.
  if (!s || (mode & 0xFFFFu) > 2) return 0;
  s->drawFlags |= 0x100u;
  if ((mode & 0xFFFFu) == 0) {
    s->tiltAngle = 0;
    s->eyeDistance = 0;
  } else {
    // Modes 1 and 2 need a tilt of 0 to 89 and a height of at least 1. A refused value leaves the
    // mode, the tilt and the eye distance as they were, because they are assigned only after this
    // test.
    if (tilt > 89 || tilt < 0 || height < 1) return 0;
    s->tiltAngle = static_cast<std::uint32_t>(tilt);
    s->eyeDistance = height;
  }
  s->viewMode = mode;
  return 1;
}
int get_view_mode(IMViewer* v, std::int32_t* mode, std::int32_t* height, std::int32_t* tilt, std::int32_t* r) {
  ViewerState* s = st(v);
  if (!s) return -1;
  if (mode) *mode = static_cast<std::int32_t>(s->viewMode);
  if (height) *height = s->eyeDistance;
  if (tilt) *tilt = static_cast<std::int32_t>(s->tiltAngle);
  if (r) *r = -1;
  return 1;
}
int set_view_option(IMViewer* v, std::uint32_t mode, std::int32_t height) {
  ViewerState* s = st(v);
  if (!s || (mode & 0xFFFFu) > 2) return 0;
  s->buildingMode = mode;
  s->drawFlags |= 0x100u;
  // A negative height means keep the present one, so the mode can be changed alone; the start
  // value is 50.
  if (height >= 0) s->buildingHeight = height;
  return 1;
}
int get_view_option(IMViewer* v, std::int32_t* mode, std::int32_t* height, std::int32_t* r1, std::int32_t* r2) {
  ViewerState* s = st(v);
  if (!s) return -1;
  if (mode) *mode = static_cast<std::int32_t>(s->buildingMode);
  if (height) *height = s->buildingHeight;
  if (r1) *r1 = -1;
  if (r2) *r2 = -1;
  return 1;
}
int get_status(IMViewer* v) { return st(v) ? 0 : -1; }
int set_screen_centre(IMViewer* v, std::int32_t x, std::int32_t y) {
  ViewerState* s = st(v);
  if (!s) return 0;
  const auto nx = static_cast<std::int16_t>(x), ny = static_cast<std::int16_t>(y);
  // The centre counts as not fixed only when both coordinates are kNoCoordinate. The test uses the
  // full 32-bit arguments, since the stored values are cut to 16 bits; later readers must go by
  // screenCentreFixed and not by the numbers.
  const std::uint32_t fixed = x == kNoCoordinate && y == kNoCoordinate ? 0 : 1;
  // Compared after narrowing, so setting the same centre again does not raise the flag.
  if (nx != s->screenCentre[0] || ny != s->screenCentre[1] || fixed != s->screenCentreFixed) s->drawFlags |= 0x100u;
  s->screenCentre[0] = nx;
  s->screenCentre[1] = ny;
  s->screenCentreFixed = fixed;
  return 1;
}
int get_screen_centre(IMViewer* v, std::int32_t* x, std::int32_t* y) {
  ViewerState* s = st(v);
  if (!s) return 0;
  if (x) *x = s->screenCentre[0];
  if (y) *y = s->screenCentre[1];
  return 1;
}
int set_mesh_cache_bytes(IMViewer* v, std::uint32_t limit) {
  ViewerState* s = st(v);
  if (!s) return 0;
  s->cacheByteLimit = limit;
  return 1;
}
int answer_0(IMViewer*) { return 0; }
int answer_minus_1(IMViewer*) { return -1; }
int answer_65535(IMViewer*) { return 65535; }
// The orientation image and single marks are drawn by the marks unit; nothing is drawn yet.
int draw_overlay(IMViewer* v, IGraphics* graphics, int angle) {
  if (!st(v)) return 0;
  MapDraw_Overlay(self_of(v), graphics, angle);
  return 1;
}
// One mark with the current view; font 0x8000 is label font class 2 meanwhile.
int draw_mark(IMViewer* v, IGraphics* graphics, const ViewRect* rect, int index, int highlight) {
  ViewerState* s = st(v);
  if (!s || !rect || index < 0 || index >= s->markCount) return 0;
  MViewerObject* self = self_of(v);
  // The display's normal font is lent to the mark drawing and put back afterwards, so other users
  // of the display find it unchanged.
  IFont* previous = IDisplay_SetFont(self->display, NAV_FONT_NORMAL, s->labelFonts[2]);
  MapDraw_Mark(self, graphics, *rect, s->centreLon, s->centreLat, s->scaleClass, static_cast<std::uint32_t>(s->zoom),
               s->angle, index, highlight);
  IDisplay_SetFont(self->display, NAV_FONT_NORMAL, previous);
  return 1;
}

// Projects the given map point and each mark with the same view and compares them in pixels, so
// the hit area keeps its size at any zoom. Without a mark image there is no cell size to test
// against, and the answer is -1.
int hit_test_mark(IMViewer* v, const ViewRect* rect, std::int32_t lon, std::int32_t lat) {
  ViewerState* s = st(v);
  if (!s || !rect || !s->markImage) return -1;
  std::int32_t px = 0, py = 0;
  if (!map_to_screen_state(s, *rect, GeoPoint{lon, lat}, &px, &py) || s->markCount == 0) return -1;
  int chosen = -1;
  bool chosenHasDetail = false;
  std::int64_t best = 0;
  // Whole-number halves: a cell 15 pixels wide accepts distances up to 7 on either side.
  const std::int64_t halfW = s->markCellWidth / 2, halfH = s->markCellHeight / 2;
  for (int i = 0; i < s->markCount; ++i) {
    const MarkRecord& m = s->marks[i];
    if (m.symbol == 0xFFFF || m.showSymbol != 1) continue;
    std::int32_t mx = 0, my = 0;
    if (!map_to_screen_state(s, *rect, GeoPoint{m.lon, m.lat}, &mx, &my)) continue;
    // The differences are taken in 64 bits so that far-off projections cannot overflow; the range
    // test then bounds them before they are squared.
    const std::int64_t dx = static_cast<std::int64_t>(px) - mx, dy = static_cast<std::int64_t>(py) - my;
    if ((dx < 0 ? -dx : dx) > halfW || (dy < 0 ? -dy : dy) > halfH) continue;
    const std::int64_t d2 = dx * dx + dy * dy;
    // Until a mark with detail has been chosen, each further hit replaces the last one whatever
    // its distance. After that a hit must be at least as near, and a tie goes to the later mark.
    // Squared distances 4 (plain), 25 (detail) and 9 (plain) choose the first, then the second,
    // then the third.
    if (chosen < 0 || !chosenHasDetail || d2 <= best) {
      chosen = i;
      best = d2;
      if (m.detail[0] != 0) chosenHasDetail = true;
    }
  }
  return chosen;
}

// The block must come from the Helper allocator; null is ignored.
void free_data(IMViewer*, void* block) {
  if (block) Helper_Free(block);
}
int set_loading_text(IMViewer* v, const char* text) {
  ViewerState* s = st(v);
  if (!s) return 0;
  // Clearing the buffer and copying at most its size less one keeps the text terminated; a longer
  // text is cut.
  std::memset(s->messageText, 0, sizeof s->messageText);
  if (text) std::strncpy(s->messageText, text, sizeof s->messageText - 1);
  return 1;
}
int set_scale_bar_position(IMViewer* v, std::int32_t x, std::int32_t bottom) {
  ViewerState* s = st(v);
  if (!s) return 0;
  // Both values negative bring back the start position of init_state; a single negative value is
  // stored as it is.
  if (x < 0 && bottom < 0) {
    x = 30;
    bottom = 5;
  }
  s->scaleBarCentreX = x;
  s->scaleBarBottom = bottom;
  return 1;
}
int set_mark_detail_level(IMViewer* v, int level) {
  ViewerState* s = st(v);
  if (!s) return 0;
  s->markDetailLevel = level;
  return 1;
}
// The plain setter does not touch the magnification, so a factor given here stays in force for
// images set later without one.
int set_overlay_images_ex(IMViewer* v, IImage* rotated, IImage* north, std::uint32_t magnification) {
  ViewerState* s = st(v);
  if (!s) return 0;
  set_overlay_images(v, rotated, north);
  s->overlayMagnification = magnification;
  return 1;
}
int is_ready(IMViewer* v) { return st(v) ? 1 : 0; }
int set_display(IMViewer* v, IDisplay* display) {
  auto* self = static_cast<MViewerObject*>(v);
  if (!st(v)) return -1;
  if (display) {
    IDisplay* old = self->display;
    // The new display is referenced before the old one is released, so passing the display already
    // in use cannot drop its last reference. A null display changes nothing and still answers 1.
    self->display = Nav_AddRef(display);
    if (old) IDisplay_Release(old);
  }
  return 1;
}
IFont* set_label_font_op(IMViewer* v, int cls, IFont* font) {
  ViewerState* s = st(v);
  if (!s || cls < 0 || cls > 3) return nullptr;
  IFont* old = s->labelFonts[cls];
  // The slot is emptied by hand because set_label_font neither releases the old font nor resets
  // the height for a null one.
  s->labelFonts[cls] = nullptr;
  s->labelFontHeights[cls] = 0;
  set_label_font(s, cls, font);
  // The old font is handed back and no longer held here.
  if (old && IFont_Release(old) == 0) return nullptr;
  return old;
}

void fill_table(IMViewerOps& t) {
  t.AddRef = viewer_addref;
  t.Release = viewer_release;
  t.SetOverlayImages = set_overlay_images;
  t.SetOverlayOrigin = set_overlay_origin;
  t.Draw = draw;
  t.SetServerUrl = set_server_url;
  t.GetServerUrl = get_server_url;
  t.ScreenToMap = screen_to_map;
  t.MapToScreen = map_to_screen;
  t.IsAreaLoaded = is_area_loaded;
  t.SetDrawFlags = set_draw_flags;
  t.Redraw = redraw;
  t.AddMark = add_mark;
  t.GetMark = get_mark;
  t.ClearMarks = clear_marks;
  t.AddMarkLine = add_mark_line;
  t.ClearMarkLines = clear_mark_lines;
  t.GetMarkLine = get_mark_line;
  t.SetNotify = set_notify;
  t.GetPosition = get_position;
  t.GetScaleClass = get_scale_class;
  t.GetZoom = get_zoom;
  t.GetAngle = get_angle;
  t.SetView = set_view;
  t.SetMarkImage = set_mark_image;
  t.CancelDownload = cancel_download;
  t.GetLastError = get_last_error;
  t.ReloadViewerData = reload_viewer_data;
  t.UpdateMark = update_mark;
  t.GetDownloadState = get_download_state;
  t.Reserved30 = reserved;
  t.Reserved31 = reserved;
  t.PurgeMeshCache = purge_mesh_cache;
  t.IsCachePurged = is_cache_purged;
  t.SetHideDirectedLines = set_hide_directed_lines;
  t.SetScaleBarOptions = set_scale_bar_options;
  t.SetWeb = set_web;
  t.SetVicsStamp = set_vics_stamp;
  t.GetDirectedLines = get_directed_lines;
  t.GetVersion = get_version;
  t.SetMeshCacheEntries = set_mesh_cache_entries;
  t.AddMarkLineStyled = add_mark_line_styled;
  t.GetMarkLineStyled = get_mark_line_styled;
  t.GetVicsStamp = get_vics_stamp;
  t.GetDrawFlags = get_draw_flags;
  t.SetViewMode = set_view_mode;
  t.GetViewMode = get_view_mode;
  t.SetViewOption = set_view_option;
  t.GetViewOption = get_view_option;
  t.GetStatus = get_status;
  t.SetScreenCentre = set_screen_centre;
  t.GetScreenCentre = get_screen_centre;
  t.SetMeshCacheBytes = set_mesh_cache_bytes;
  // Slots without work still get a function with a fixed answer, so a call through them does not
  // meet an empty pointer.
  t.Nop53 = answer_0;
  t.DrawOverlay = draw_overlay;
  t.Nop55 = t.Nop56 = t.Nop57 = answer_minus_1;
  t.Nop58 = answer_65535;
  t.HitTestMark = hit_test_mark;
  t.AddMarkEx = add_mark_ex;
  t.GetMarkEx = get_mark_ex;
  t.UpdateMarkEx = update_mark_ex;
  t.DrawMark = draw_mark;
  t.Nop64 = t.Nop66 = t.Nop72 = answer_0;
  t.FreeData = free_data;
  t.SetLoadingText = set_loading_text;
  t.SetScaleBarPosition = set_scale_bar_position;
  t.SetMarkDetailLevel = set_mark_detail_level;
  t.SetOverlayImagesEx = set_overlay_images_ex;
  t.IsReady = is_ready;
  t.Nop73 = answer_minus_1;
  t.GetMarkLineLength = get_mark_line_length;
  t.GetMarkLineSecondValue = get_mark_line_second_value;
  t.SetDisplay = set_display;
  t.SetLabelFont = set_label_font_op;
}

}  // namespace

// Answers 0 on success and 1 on failure, the reverse of most operations in the table. Success does
// not mean the data are there: without a palette or icon sheet the viewer is still handed out, and
// GetLastError tells which is missing.
int IMViewer_Create(IShell* shell, IModule* module, IMViewer** out) {
  if (!out) return 1;
  *out = nullptr;
  if (!shell || !module) return 1;
  // viewer_release may run before display and state are assigned, and the test after init_state
  // reads the state cell even if nothing was stored in it; unset fields must therefore read as
  // null in a fresh block.
  auto* self = static_cast<MViewerObject*>(Helper_Malloc(sizeof(MViewerObject)));
  if (!self) return 1;
  fill_table(self->table);
  // The table is part of the object and ops points into it, so an object must not be copied or
  // moved in memory.
  self->ops = &self->table;
  self->refs = 1;
  self->shell = Nav_AddRef(shell);
  self->module = Nav_AddRef(module);
  void* display = nullptr;
  if (IShell_CreateInstance(shell, CLSID_DISPLAY, &display) != NAV_SUCCESS || !display) {
    viewer_release(self);
    return 1;
  }
  self->display = static_cast<IDisplay*>(display);
  self->state = static_cast<ViewerState**>(Helper_Malloc(sizeof(ViewerState*)));
  if (!self->state) {
    viewer_release(self);
    return 1;
  }
  if (!init_state(self)) {
    ViewerState* s = *self->state;
    // Only a missing palette or icon sheet is survivable, since reload_viewer_data can ask for
    // both again. With no state block or a failed renderer the object is taken down.
    if (!s || (s->lastError != kErrorNoPalette && s->lastError != kErrorNoIcon)) {
      viewer_release(self);
      return 1;
    }
  }
  *out = self;
  return 0;
}

// Tests the viewer itself because st reads through the pointer unchecked.
ViewerState* IMViewer_State(IMViewer* viewer) { return viewer ? st(viewer) : nullptr; }
