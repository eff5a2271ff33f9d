// The map session: its start and end, the engine gates, the zoom steps, the route lines kept in
// the viewer and the navigation predicates; and the viewer operations as the applet core calls
// them (each skipped with the failure answer when there is no viewer).
#include <cstdlib>
#include <cstring>

#include "nav/applet/res.h"
#include "nav/map/map.h"
#include "nav/mapviewer/mviewer.h"

namespace {

using nav::viewer::MarkLineStyle;
using nav::viewer::MarkRecord;

constexpr char kPackage[] = "mviewer.bar";
constexpr int kStepCount = 33;
constexpr int kFallbackStep = 24;

struct StepRow {
  std::int32_t scale, zoom;
};
// Rows are sorted by scale, then by zoom, so a higher step is a higher scale or a larger zoom
// within the same scale. Zoom starts low again at each new scale: step 5 is {1, 9000} and step 6
// is {2, 1000}.
constexpr StepRow kSteps[kStepCount] = {
    {1, 1200}, {1, 2000}, {1, 3200}, {1, 5000}, {1, 7000}, {1, 9000},                                  // 0-5
    {2, 1000}, {2, 1100}, {2, 1200}, {2, 1300}, {2, 1400}, {2, 1500}, {2, 1600}, {2, 1700}, {2, 1800},  // 6-14
    {3, 700},  {3, 850},  {3, 1000}, {3, 1150}, {3, 1300}, {3, 1450}, {3, 1600}, {3, 1750}, {3, 1900},  // 15-23
    {4, 400},  {4, 425},  {4, 450},  {4, 475},  {4, 500},  {4, 525},  {4, 550},  {4, 575},  {4, 600},   // 24-32
};

MapSession* session_of(MViewerApp* app) { return app ? app->map : nullptr; }
IMViewer* viewer_of(MViewerApp* app) { return app && app->map ? app->map->viewer : nullptr; }
// The viewer is called through this table and is passed again as the first argument of each
// operation. Callers test for a null viewer before they come here.
const IMViewerOps* ops(IMViewer* v) { return IMViewer_Ops(v); }

// A negative parm3 leaves the raster operation untouched. The caller owns the returned image,
// which may be null; the session keeps it in a slot that MapSession_Free releases.
IImage* load_image(MViewerApp* app, std::uint32_t id, int parm3) {
  IImage* image = Res_LoadImage(app->shell, kPackage, id);
  if (image && parm3 >= 0) IImage_SetParm(image, IPARM_ROP, parm3, -1);
  return image;
}

int image_width(IImage* image) {
  NavImageInfo info{};
  if (!image || IImage_GetInfo(image, &info) == 0) return 0;
  return info.width;
}

// Field n (from 1) of a dotted version text as an integer; -1 when missing.
int version_field(const char* text, int n) { return text[0] ? Util_GetFieldInt(text, n, '.') : -1; }

// Needs the viewer to exist already, since two of the images are handed to it on the way. Loading
// stops at the first failure, and the images loaded up to then stay in their slots for
// MapSession_Free.
int load_images(MapSession* s) {
  MViewerApp* app = s->owner;
  if (!(s->markSheetImage = load_image(app, 5, 7))) return 0;
  const int w = image_width(s->markSheetImage);
  // The mark cell is a tenth of the sheet's width in both directions: a sheet 200 wide gives cells
  // of 20 by 20. The division drops any remainder.
  ops(s->viewer)->SetMarkImage(s->viewer, s->markSheetImage, w / 10, w / 10);
  if (!(s->ownMarkImage = load_image(app, 25, -1))) return 0;
  if (!(s->image26 = load_image(app, 26, -1))) return 0;
  IImage_SetParm(s->ownMarkImage, IPARM_ROP, 7, -1);
  IImage_SetParm(s->image26, IPARM_ROP, 7, -1);
  if (!(s->headingImage = load_image(app, 24, 7))) return 0;
  if (!(s->demoMarkImage = load_image(app, 27, 7))) return 0;
  if (!(s->overlayImageA = load_image(app, 3, -1))) return 0;
  if (!(s->overlayImageB = load_image(app, 2, -1))) return 0;
  ops(s->viewer)->SetOverlayImages(s->viewer, s->overlayImageA, s->overlayImageB);
  if (!(s->titleLeftImage = load_image(app, 30, -1))) return 0;
  if (!(s->titleRightImage = load_image(app, 31, -1))) return 0;
  if (!(s->gpsIconImage = load_image(app, 32, -1))) return 0;
  if (!(s->gpsIconAltImage = load_image(app, 33, -1))) return 0;
  return 1;
}

}  // namespace

// ---- Session ----

int MapSession_Init(MapSession* s) {
  // The owner must be set beforehand. On a later failure nothing is undone here: what was created
  // stays in the session, and MapSession_Free copes with a half-filled one because it tests each
  // slot.
  if (!s || !s->owner) return 0;
  MViewerApp* app = s->owner;
  ZoomSteps_Reset(app);
  Breadcrumbs_Init(app);
  Voice_ResetQueue(app);
  if (!(s->crossImage = load_image(app, 1, 1))) return 0;
  app->repeatInterval = 50;
  app->repeatStep = 10;
  // Success needs both a zero result and a non-null pointer. The pointer is cleared on failure so
  // that viewer_of reports no viewer.
  if (IMViewer_Create(app->shell, app->module, &s->viewer) != 0 || !s->viewer) {
    s->viewer = nullptr;
    return 0;
  }
  app->ownMark[0] = app->ownMark[1] = -1;
  s->guideMarkIndex = -1;
  // -1 means that no guide zoom is pending; MapScreen_TakeGuideZoom answers 0 until both values
  // are set.
  s->guideScale = s->guideZoom = -1;
  s->posMarkSymbol = 0xFFFF;
  ops(s->viewer)->SetNotify(s->viewer, MapScreen_OnEngineNotify, app);
  ops(s->viewer)->SetMeshCacheEntries(s->viewer, 256);
  if (Engine_AtLeast(app, "3.0.0.0")) ops(s->viewer)->SetMeshCacheBytes(s->viewer, 200000);
  ops(s->viewer)->SetDrawFlags(s->viewer, 0x200000);
  s->retryCount = 0;
  if (!load_images(s)) return 0;
  // Has to follow load_images, because the left title image's width shifts the overlay: with the
  // view at x 0 and an image 40 wide, the overlay starts at x 40.
  ops(s->viewer)->SetOverlayOrigin(s->viewer, s->viewRect.x + image_width(s->titleLeftImage), s->viewRect.y);
  char loading[64];
  // The loading text is optional, so a missing or empty string does not fail the start.
  if (Res_LoadString(app->shell, 1500, loading, sizeof loading) > 0 && loading[0])
    ops(s->viewer)->SetLoadingText(s->viewer, loading);
  return 1;
}

void MapSession_Free(MapSession* s) {
  if (!s) return;
  // Download, guidance, voice and demo are stopped first, while the images, the route buffer and
  // the viewer still exist.
  if (MViewerApp* app = s->owner) {
    Guide_CancelDownload(app);
    Guide_Stop(app);
    Voice_Stop(app);
    if (Demo_IsRunning(app)) Demo_End(app, 0);
  }
  // The slots are held by address so that the loop can null each one after its release; a second
  // call then finds nothing left to release.
  IImage** slots[] = {&s->overlayImageA,  &s->overlayImageB,   &s->titleLeftImage, &s->titleRightImage,
                      &s->gpsIconImage,   &s->gpsIconAltImage, &s->bandImages[0],  &s->bandImages[1],
                      &s->bandImages[2],  &s->spareImages[0],  &s->spareImages[1], &s->spareImages[2],
                      &s->spareImages[3], &s->spareImages[4],  &s->ownMarkImage,   &s->image26,
                      &s->headingImage,   &s->demoMarkImage,   &s->crossImage,     &s->markSheetImage};
  for (IImage** slot : slots)
    if (*slot) {
      IImage_Release(*slot);
      *slot = nullptr;
    }
  Nav_ReleaseAndClear(s->breadcrumbs.markerImage);
  s->breadcrumbs.enabled = 0;
  Helper_Free(s->guidance.routeBuffer);
  s->guidance.routeBuffer = nullptr;
  // Once the pointer is null, viewer_of yields null and later calls give their failure answers.
  if (s->viewer) {
    IMViewer_Release(s->viewer);
    s->viewer = nullptr;
  }
}

// The web object is kept even when there is no viewer, but MapSession_Init does not pass a stored
// one on, so the viewer gets it only if this is called after the viewer exists. The result is 1 in
// all cases, a null session included.
int MapSession_SetWeb(MapSession* s, IWeb* web) {
  if (!s) return 1;
  s->web = web;
  if (s->viewer) ops(s->viewer)->SetWeb(s->viewer, web, 30000);
  return 1;
}

void MapSession_SetModeFlag(MViewerApp* app, int value) {
  if (app && app->map) app->map->modeFlag = static_cast<std::uint8_t>(value);
}

int MapSession_GetModeFlag(MViewerApp* app) { return app && app->map ? app->map->modeFlag : 0; }

// The app must not be null here; unlike the mode flag functions above, this one does not test it.
int MapScreen_GetScreenMode(MViewerApp* app) { return app->screenMode; }

// ---- Engine gates ----

int NaviMode_CompareEngineVersion(MViewerApp* app, const char* wanted) {
  // Without a viewer or a version text this stays empty and its fields read as -1, so the engine
  // ranks below any wanted version that starts with a number.
  char engine[64] = "";
  if (IMViewer* v = viewer_of(app))
    if (const char* text = ops(v)->GetVersion(v)) Util_StrCopyN(engine, text, sizeof engine);
  if (char* blank = std::strchr(engine, ' ')) *blank = '\0';
  const char* other = wanted ? wanted : "";
  for (int n = 1; n <= 4; ++n) {
    const int a = version_field(engine, n);
    const int b = version_field(other, n);
    if (a != b) return a > b ? 1 : -1;
  }
  return 0;
}

// ---- Zoom steps ----

void ZoomSteps_Reset(MViewerApp* app) {
  MapSession* s = session_of(app);
  if (!s) return;
  // The session works on its own copy of the table, and a copied scale of -1 takes a step out of
  // the nearest search. A reset restores the values and clears the flags.
  for (int i = 0; i < kStepCount; ++i) {
    s->stepScale[i] = kSteps[i].scale;
    s->stepZoom[i] = kSteps[i].zoom;
    s->stepFlags[i] = 0;
  }
}

// Either output may be null. On failure both are left as they were.
int ZoomSteps_Get(MViewerApp* app, int step, std::int32_t* scale, std::int32_t* zoom) {
  MapSession* s = session_of(app);
  if (!s || step < 0 || step >= kStepCount) return 0;
  if (scale) *scale = s->stepScale[step];
  if (zoom) *zoom = s->stepZoom[step];
  return 1;
}

// Scale outweighs zoom: one scale class costs 100000, more than any zoom gap within the table. For
// scale 3 and zoom 1100, step 18 {3, 1150} costs 50 and wins, while step 7 {2, 1100} costs 100000
// despite its exact zoom.
int ZoomSteps_FindNearest(MViewerApp* app, std::int32_t scale, std::int32_t zoom) {
  MapSession* s = session_of(app);
  if (!s) return kFallbackStep;
  int best = kFallbackStep;
  // This is also the limit for a match: a scale that is off by 21475 or more from all steps keeps
  // the fallback.
  long long cost = 0x7FFFFFFF;
  for (int i = 0; i < kStepCount; ++i) {
    if (s->stepScale[i] == -1) continue;
    // Widening to 64 bits comes before the subtraction, so extreme 32-bit inputs cannot overflow
    // the difference or the product.
    const long long c = std::llabs(static_cast<long long>(s->stepScale[i]) - scale) * 100000 +
                        std::llabs(static_cast<long long>(s->stepZoom[i]) - zoom);
    // On a tie the later step wins: scale 2 with zoom 1250 is 50 away from both step 8 and step 9,
    // and gives 9.
    if (c <= cost) {
      cost = c;
      best = i;
    }
  }
  return best;
}

// Without a viewer the pair -1, -1 is searched like any other. With a freshly reset table that
// gives step 0, not the fallback step.
int MapScreen_FindNearestZoomStep(MViewerApp* app) {
  IMViewer* v = viewer_of(app);
  const int scale = v ? ops(v)->GetScaleClass(v) : -1;
  const int zoom = v ? ops(v)->GetZoom(v) : -1;
  return ZoomSteps_FindNearest(app, scale, zoom);
}

int MapScreen_FindNearestSpot(MViewerApp* app) { return MapScreen_FindNearestZoomStep(app); }

// Reading consumes the pending guide zoom, even when both outputs are null, so a second call
// answers 0. The scale handed back is the guide's own, not that of the step found.
int MapScreen_TakeGuideZoom(MViewerApp* app, std::int32_t* step, std::int32_t* scale) {
  MapSession* s = session_of(app);
  if (!s || s->guideScale == -1 || s->guideZoom == -1) return 0;
  if (step) *step = ZoomSteps_FindNearest(app, s->guideScale, s->guideZoom);
  if (scale) *scale = s->guideScale;
  s->guideScale = s->guideZoom = -1;
  return 1;
}

int MapScreen_TakePendingSpot(MViewerApp* app, std::int32_t* spot, std::int32_t* value) {
  return MapScreen_TakeGuideZoom(app, spot, value);
}

// ---- Route lines ----

int RouteLine_Get(MViewerApp* app, int index, std::uint32_t* from, std::uint32_t* to, std::uint32_t* kind,
                  MarkLineStyle* style) {
  MarkLineStyle local{};
  MarkLineStyle& st = style ? *style : local;
  st = MarkLineStyle{};
  st.size = 12;
  st.direction = st.startDetail = st.goalDetail = static_cast<std::int16_t>(0xFFFF);
  IMViewer* v = viewer_of(app);
  if (!v) return 0;
  std::uint32_t f = 0, t = 0, k = 0;
  const int ok = Engine_AtLeast(app, "2.0.0.0") ? ops(v)->GetMarkLineStyled(v, index, &f, &t, &k, &st)
                                                 : ops(v)->GetMarkLine(v, index, &f, &t, &k);
  // With a viewer, these are written even when the lookup fails. Without one, the function has
  // already returned and they are untouched.
  if (from) *from = f;
  if (to) *to = t;
  if (kind) *kind = k;
  return ok;
}

int RouteLine_Add(MViewerApp* app, std::uint32_t from, std::uint32_t to, std::uint32_t kind,
                  const MarkLineStyle* style) {
  IMViewer* v = viewer_of(app);
  if (!v) return 0;
  // An older engine gets the plain line and the style is dropped without an error.
  if (style && Engine_AtLeast(app, "2.0.0.0")) return ops(v)->AddMarkLineStyled(v, from, to, kind, style);
  return ops(v)->AddMarkLine(v, from, to, kind);
}

int RouteLine_Exists(MViewerApp* app, int index) {
  IMViewer* v = viewer_of(app);
  std::uint32_t f, t, k;
  return v && ops(v)->GetMarkLine(v, index, &f, &t, &k) == 1 ? 1 : 0;
}

int RouteLine_GetCurrent(MViewerApp* app) { return app && app->map ? app->map->routeLine : 0; }
int RouteLine_CurrentExists(MViewerApp* app) { return RouteLine_Exists(app, RouteLine_GetCurrent(app)); }
// Also 1 when there is no viewer or no line at all, since the next line is not found then either.
// Use RouteLine_CurrentExists to learn whether there is a current line.
int RouteLine_IsLast(MViewerApp* app) { return RouteLine_Exists(app, RouteLine_GetCurrent(app) + 1) ? 0 : 1; }

// On failure the current line stays where it was. A found line proves that app and its map are not
// null, so the write needs no test of its own.
int RouteLine_ResetCurrent(MViewerApp* app) {
  if (!RouteLine_Exists(app, 0)) return 0;
  app->map->routeLine = 0;
  return 1;
}

std::int32_t RouteLine_SumLengths(MViewerApp* app, int first, int last) {
  IMViewer* v = viewer_of(app);
  if (!v || !Engine_AtLeast(app, "4.0.0.0")) return 0;
  std::int32_t sum = 0;
  for (int i = first; i <= last; ++i) {
    const std::int32_t length = ops(v)->GetMarkLineLength(v, i);
    if (length == -1) break;
    sum += length;
  }
  return sum;
}

namespace {
// 1 when the current route line exists; its kind in *kind.
bool current_line(MViewerApp* app, std::uint32_t* kind) {
  IMViewer* v = viewer_of(app);
  std::uint32_t f, t;
  return v && ops(v)->GetMarkLine(v, RouteLine_GetCurrent(app), &f, &t, kind) == 1;
}
}  // namespace

// Kind 255 marks the end entry of a route. This and Guide_IsRouteLineEnd are not opposites: both
// answer 0 when the current line does not exist.
int Guide_HasRouteLine(MViewerApp* app) {
  std::uint32_t kind = 0;
  return current_line(app, &kind) && kind != 255 ? 1 : 0;
}

int Guide_IsRouteLineEnd(MViewerApp* app) {
  std::uint32_t kind = 0;
  return current_line(app, &kind) && kind == 255 ? 1 : 0;
}

// The threshold is exclusive: 23 gives 0, and 24 gives 1 if there is a route line.
int Guide_IsNearRouteLine(MViewerApp* app, int distance) { return distance > 23 && Guide_HasRouteLine(app) ? 1 : 0; }

int NaviMode_IsNavigating(MViewerApp* app) {
  MapSession* s = session_of(app);
  return Pos_IsTracking(app) || Guide_IsActive(app) || (s && (s->navFlagA || s->navFlagB || s->navFlagC)) ? 1 : 0;
}

// Following is refused only when all conditions meet. While navigating on a route line that is not
// the end entry, distance 30 gives 0 and distance 23 gives 1; cursorMode 1 allows it at any
// distance.
int MapScreen_MayFollow(MViewerApp* app, int distance) {
  MapSession* s = session_of(app);
  const bool moving = NaviMode_IsNavigating(app) || Demo_IsRunning(app);
  if (moving && distance > 23 && Guide_HasRouteLine(app) && !(s && s->cursorMode == 1)) return 0;
  return 1;
}

// ---- The viewer's operations as the applet core calls them ----

void IMViewer_Draw(IMViewer* v, IGraphics* graphics, const NavRect* rect, const std::int32_t* args) {
  // args must hold four values, the last passed on as unsigned. The graphics pointer is handed
  // over untested.
  if (!v || !rect || !args) return;
  const nav::viewer::ViewRect r{rect->x, rect->y, rect->dx, rect->dy};
  ops(v)->Draw(v, graphics, &r, args[0], args[1], args[2], static_cast<std::uint32_t>(args[3]));
}

void IMViewer_SetDrawFlags(IMViewer* v, std::uint32_t flags) {
  if (v) ops(v)->SetDrawFlags(v, flags);
}

std::uint32_t IMViewer_GetDrawFlags(IMViewer* v) { return v ? ops(v)->GetDrawFlags(v) : 0; }

namespace {
// The mark must not be null; both callers test it. Fields not set here stay zero, and the size
// tells the viewer that this is a plain record.
MarkRecord plain_mark(const MapMark* mark) {
  MarkRecord record{};
  record.lon = mark->longitude;
  record.lat = mark->latitude;
  record.symbol = mark->kind;
  record.showSymbol = 1;
  record.size = nav::viewer::kMarkPlainBytes;
  return record;
}
}  // namespace

int IMViewer_AddMark(IMViewer* v, const MapMark* mark) {
  if (!v || !mark) return -1;
  const MarkRecord record = plain_mark(mark);
  return ops(v)->AddMark(v, &record);
}

void IMViewer_UpdateMark(IMViewer* v, int index, const MapMark* mark) {
  if (!v || !mark) return;
  const MarkRecord record = plain_mark(mark);
  ops(v)->UpdateMark(v, index, &record);
}

std::int32_t MapViewer_ScaleClass(IMViewer* v) { return v ? ops(v)->GetScaleClass(v) : -1; }

// Packs zoom into the low 16 bits and the angle, rounded from tenths to whole degrees, into the
// high 16. Zoom 1200 (0x04B0) and angle 905 give (905 + 5) / 10 = 91 (0x5B), so 0x005B04B0.
// Rounding does not wrap: 3596 becomes 360.
std::int32_t MapViewer_ZoomAngleWord(IMViewer* v) {
  if (!v) return -1;
  const std::uint32_t zoom = static_cast<std::uint32_t>(ops(v)->GetZoom(v)) & 0xFFFF;
  const std::uint32_t degrees = static_cast<std::uint32_t>((ops(v)->GetAngle(v) + 5) / 10) & 0xFFFF;
  return static_cast<std::int32_t>(zoom | degrees << 16);
}

std::int32_t MapViewer_AngleTenths(IMViewer* v) { return v ? ops(v)->GetAngle(v) : -1; }

// These three return the scale class, the packed zoom and angle word, and the angle in tenths, so
// their results must not be used as coordinates.
std::int32_t IMViewer_GetCenterX(IMViewer* v) { return MapViewer_ScaleClass(v); }
std::int32_t IMViewer_GetCenterY(IMViewer* v) { return MapViewer_ZoomAngleWord(v); }
std::int32_t IMViewer_GetScale(IMViewer* v) { return MapViewer_AngleTenths(v); }

int IMViewer_IsAreaLoaded(IMViewer* v, std::int32_t longitude, std::int32_t latitude, std::int32_t scale) {
  return v ? ops(v)->IsAreaLoaded(v, longitude, latitude, scale) : 0;
}

int IMViewer_GetDownloadState(IMViewer* v) { return v ? ops(v)->GetDownloadState(v) : 0; }

void IMViewer_CancelDownload(IMViewer* v) {
  if (v) ops(v)->CancelDownload(v);
}

// With no viewer the cache counts as purged, so the answer here is 1 where the neighbouring
// queries give 0.
int IMViewer_IsCachePurged(IMViewer* v) { return v ? ops(v)->IsCachePurged(v) : 1; }
