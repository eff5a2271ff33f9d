// The map screen's navigation modes: 0 the plain map, 1 the map layout (the map skin on a road
// route, the pedestrian skin on a walking one) and 2 the turn-by-turn layout (road routes only).
// Here the mode is chosen (by the user, by the "navimode" setting, and by itself on class-1
// roads while guiding), a skin is applied and left with the viewer's compass and scale bar, the
// window of four guide points the layouts list is kept, the actions a mode change leaves for the
// next map notification are run, the soft-key command words of a skin are carried out, the other
// keys are filtered per layout, and pen taps and drags become keys and map moves.
#include <cstdint>

#include "nav/applet/core/core.h"
#include "nav/applet/core/positioning.h"
#include "nav/map/map.h"
#include "nav/map/skin.h"
#include "nav/mapviewer/mviewer.h"

namespace {

constexpr int kSettingNaviMode = 12;
constexpr int kSettingNoBusyRedraw = 21;
constexpr std::uint32_t kResReturnOwn = 27, kResReturn = 28;
// Both stand for "none" in unsigned 16-bit fields: a list position out of range and a pen that is
// not down.
constexpr std::uint16_t kNoSlot = 0xFFFF, kNoPen = 0xFFFF;

// Soft-key command codes (the skin's entries 1 to 3 hold the words).
enum : std::uint8_t {
  kCmdMode = 1, kCmdModePrev = 2, kCmdMenu = 3, kCmdReroute = 4, kCmdBirdsEye = 8, kCmdZoom = 11,
};

NaviSkinState& state(MViewerApp* app) { return app->naviSkin; }
const IMViewerOps* ops(IMViewer* v) { return IMViewer_Ops(v); }
IMViewer* viewer_of(MViewerApp* app) { return app && app->map ? app->map->viewer : nullptr; }
nav::viewer::ViewRect view_rect(const NavRect& r) { return {r.x, r.y, r.dx, r.dy}; }

bool downloading(MViewerApp* app) {
  IMViewer* v = viewer_of(app);
  return v && ops(v)->GetDownloadState(v) == 1;
}
void cancel_download(MViewerApp* app) {
  if (IMViewer* v = viewer_of(app); v && ops(v)->GetDownloadState(v) == 1) ops(v)->CancelDownload(v);
}
bool cursor_mode(MViewerApp* app) { return app->map && app->map->cursorMode == 1; }
bool walking_route(MViewerApp* app) { return Guide_IsRouteLineEnd(app) == 1; }

NavImageInfo info_of(IImage* image) {
  NavImageInfo info{};
  if (image) IImage_GetInfo(image, &info);
  return info;
}

// The preferred mode for the kind of the current route line.
int preferred_mode(MViewerApp* app) {
  const NaviSkinState& st = state(app);
  return walking_route(app) ? st.preferredSpecial : st.preferredMode;
}

// The list's base: the announcement point for list kind 1, else the current guide point.
int list_base(MViewerApp* app, int kind) {
  return kind == 1 ? Guide_GetAnnouncePoint(app) : Guide_GetCurrentPoint(app);
}

// Whether map data of the viewer's scale class is loaded at (lon, lat).
int area_loaded(IMViewer* v, std::int32_t lon, std::int32_t lat) {
  return ops(v)->IsAreaLoaded(v, lon, lat, ops(v)->GetScaleClass(v)) == 1 ? 1 : 0;
}
int area_loaded_at_viewer(IMViewer* v) {
  std::int32_t lon = 0, lat = 0;
  ops(v)->GetPosition(v, &lon, &lat);
  return area_loaded(v, lon, lat);
}

void cursor_to_centre(MViewerApp* app, const NavRect& r) {
  app->mapCentreX = r.x + r.dx / 2;
  app->mapCentreY = r.y + r.dy / 2;
}

// The right and bottom edges count as inside, so a view from 0 with a width of 240 accepts x 240.
// The title button test leaves them out.
bool inside(const NavRect& r, int x, int y) { return x >= r.x && x <= r.x + r.dx && y >= r.y && y <= r.y + r.dy; }

// A pen position packs x into the high and y into the low 16 bits, both signed: 0x00640032 is x
// 100, y 50, and 0xFFFF is -1.
int pen_x(std::uintptr_t position) { return static_cast<std::int16_t>(static_cast<std::uint32_t>(position) >> 16 & 0xFFFF); }
int pen_y(std::uintptr_t position) { return static_cast<std::int16_t>(static_cast<std::uint32_t>(position) & 0xFFFF); }

// Only both halves at 0xFFFF mean no pen, because a single coordinate of -1 is stored as 0xFFFF
// too.
bool has_last_pen(MapSession* s) { return s->penX != kNoPen || s->penY != kNoPen; }
void clear_last_pen(MapSession* s) { s->penX = s->penY = kNoPen; }
void set_last_pen(MapSession* s, int x, int y) {
  s->penX = static_cast<std::uint16_t>(x);
  s->penY = static_cast<std::uint16_t>(y);
}

// The map screen's pen handlers wait while it opens or its cache is purged.
bool pen_blocked(MViewerApp* app) {
  IMViewer* v = viewer_of(app);
  return !v || app->mapOpened || ops(v)->IsCachePurged(v) == 1;
}

// "mode" and "modeprev": the next (previous) mode of the layout, the map shown again at the
// current position.
void switch_mode(MViewerApp* app, bool next) {
  MapSession* s = app->map;
  IMViewer* v = viewer_of(app);
  const NaviSkinState& st = state(app);
  // The zoom step and angle are taken before the download is cancelled and the mode changed, so
  // the map comes back at the same scale.
  const int step = MapScreen_FindNearestZoomStep(app);
  int angle = 0;
  if (next)
    angle = app->mapFlags[2] ? app->pendingShowAt[3] : 0;
  else
    angle = v ? ops(v)->GetAngle(v) : -1;
  cancel_download(app);
  if (Guide_IsOnRoute(app)) {
    // While an automatic change waits to be taken back (pendingMode set), the layout's second pair
    // of neighbours applies.
    const int target = st.pendingMode ? (next ? st.nextModePending : st.prevModePending) : (next ? st.nextMode : st.prevMode);
    // A refused change ends here without a redraw; the download has already been cancelled by
    // then.
    if (!NaviSkin_SetNaviMode(app, target)) return;
  } else {
    Guide_Stop(app);
  }
  if (v) ops(v)->SetDrawFlags(v, 0x100);
  MapScreen_ShowAt(s, app->ownLongitude, app->ownLatitude, step, angle);
}

// Runs the command of one soft key. -> 1 consumed, 0 passed on (with *key replaced).
int run_command(MViewerApp* app, std::uint8_t code, std::uint16_t* key) {
  switch (code) {
    case kCmdMode: switch_mode(app, true); return 1;
    case kCmdModePrev: switch_mode(app, false); return 1;
    // The key is replaced and 0 returned, so the rest of the key handling sees KEY_SELECT. The new
    // key is not looked up in the skin's words again.
    case kCmdMenu: *key = KEY_SELECT; return 0;
    case kCmdZoom: *key = KEY_SOFT2; return 0;
    case kCmdReroute:
      // With option flag 4 at '2' the key is consumed and no new search starts.
      if (app->mapOptionFlags[4] == '2') return 1;
      cancel_download(app);
      // In cursor mode the request goes out without "pos=1".
      Guide_Start(app, cursor_mode(app) ? "guide=1&auto=1" : "guide=1&pos=1&auto=1");
      return 1;
    case kCmdBirdsEye:
      cancel_download(app);
      MapScreen_ToggleBirdsEye(app);
      return 1;
    default: return 1;  // "zoomin", "zoomout", "setscale", "info", "setscale2", unknown words
  }
}

// The list moved by a key: undone when the new view's data is missing.
void list_moved(MViewerApp* app) {
  // Action 0x04 makes NaviSkin_RunPending go back to the list offset saved by NaviSkin_ScrollList,
  // so the list has to be scrolled before this call.
  NaviSkin_SetPending(app, 0x04);
  MapScreen_ShowCurrent(app->map);
}

}  // namespace

// ---- Mode queries ----

int NaviSkin_GetNaviMode(MViewerApp* app) { return app ? state(app).naviMode : 0; }

int NaviSkin_IsMapOnlyMode(MViewerApp* app) { return NaviSkin_GetNaviMode(app) <= 1 ? 1 : 0; }

int NaviSkin_NextMode(MViewerApp* app) {
  if (!app) return 0;
  const NaviSkinState& st = state(app);
  if (st.naviMode == 0) return 0;
  return st.pendingMode ? st.nextModePending : st.nextMode;
}

// Asked by the map menu with its entry numbers: entry 1 changes the mode, 7 searches the route
// again, 9 and 10 switch the bird's-eye view.
int NaviSkin_IsCommandOffered(MViewerApp* app, int command) {
  const int mode = NaviSkin_GetNaviMode(app);
  if (mode == 0) return command != 1 ? 1 : 0;
  if (mode == 2) return command != 7 && command != 9 && command != 10 ? 1 : 0;
  return 1;
}

// ---- Mode changes ----

int NaviSkin_RememberMode(MViewerApp* app, int mode) {
  if (!app) return 0;
  NaviSkinState& st = state(app);
  const bool walking = walking_route(app);
  // A walking route has no mode 2, so asking for it there returns 0 and keeps the stored
  // preference.
  if (mode < 0 || mode > (walking ? 1 : 2)) return 0;
  (walking ? st.preferredSpecial : st.preferredMode) = static_cast<std::uint16_t>(mode);
  return 1;
}

// Returns 1 when the mode changed, or when another mode was asked for off the route, where it is
// only remembered. In cursor mode, for the current mode and for one the route cannot have, it
// returns 0. switch_mode redraws only on 1.
int NaviSkin_SetNaviMode(MViewerApp* app, int mode) {
  if (!app) return 0;
  NaviSkinState& st = state(app);
  const int current = st.naviMode;
  const bool on_route = Guide_IsOnRoute(app) == 1;
  if (mode != 0 && !on_route) NaviSkin_RememberMode(app, mode);
  if (cursor_mode(app)) {
    if (mode != 0 && mode == current) NaviSkin_RememberMode(app, mode);
    return 0;
  }
  if (mode == current) return 0;
  if (!on_route) return 1;
  // A mode the route cannot have changes nothing: the skin shown and the state agree.
  if (!NaviSkin_Pick(app, mode)) return 0;
  st.naviMode = static_cast<std::uint16_t>(mode);
  // The mode being left is remembered, not the new one, because pending action 0x02 goes back to
  // the preferred mode. Going from 1 to 2 stores 1, and NaviSkin_RunPending can then restore it.
  if (current != 0) NaviSkin_RememberMode(app, current);
  // Coming from the plain map there is no layout to return to, so 0x01 is left instead of 0x02.
  st.pendingActions = current != 0 ? 0x02 : 0x01;
  // This resets the list to kind 1 and offset 0 before the new skin is applied, so the skin starts
  // at the announcement point.
  NaviSkin_ResetList(app, 1);
  NaviSkin_Apply(app, mode);
  if (app->map) {
    app->map->cursorMode = 0;
    cursor_to_centre(app, st.mapArea);
  }
  return 1;
}

int NaviSkin_Apply(MViewerApp* app, int mode) {
  if (!NaviSkin_Pick(app, mode)) return 0;
  const int loaded = NaviSkin_Load(app);
  NaviSkinState& st = state(app);
  if (IMViewer* v = viewer_of(app)) {
    // A skin with -1 in either coordinate has no place of its own for the scale bar and gets
    // option 1 instead. The viewer is set up even when loading the skin returned 0.
    if (st.scaleBarX != -1 && st.scaleBarY != -1) {
      ops(v)->SetScaleBarOptions(v, 0);
      if (NaviSkin_Level(app) >= 1) ops(v)->SetScaleBarPosition(v, st.scaleBarX, st.scaleBarY);
    } else {
      ops(v)->SetScaleBarOptions(v, 1);
    }
    ops(v)->SetOverlayOrigin(v, st.compass.x, st.compass.y);
  }
  return loaded;
}

void NaviSkin_Leave(MViewerApp* app, int usePending) {
  MapSession* s = app ? app->map : nullptr;
  if (!s) return;
  NaviSkinState& st = state(app);
  // pendingMode is the mode from before an automatic change. With usePending 1 that one is
  // remembered, so the automatic mode 2 does not become the user's preference.
  if (st.pendingMode && usePending == 1) {
    NaviSkin_RememberMode(app, st.pendingMode);
    st.pendingMode = 0;
  } else if (st.naviMode != 0) {
    NaviSkin_RememberMode(app, st.naviMode);
  }
  st.naviMode = 0;
  NaviSkin_ResetList(app, 1);
  // In cursor mode the centre stays where it is; otherwise it returns from the layout's map area
  // to the middle of the whole screen.
  if (s->cursorMode != 1) cursor_to_centre(app, st.screenRect);
  if (IMViewer* v = s->viewer) {
    ops(v)->SetScaleBarOptions(v, 0);
    ops(v)->SetScaleBarPosition(v, 30, 5);
    // The compass moves to the right of the title's left image; without that image the width is 0
    // and it sits in the corner.
    ops(v)->SetOverlayOrigin(v, st.screenRect.x + info_of(s->titleLeftImage).width, st.screenRect.y);
  }
  if (Guide_IsActive(app) == 0) st.pendingActions = 0x10;
  NaviSkin_FreeParts(app);
}

void NaviSkin_InitModes(MViewerApp* app) {
  if (!app) return;
  NaviSkinState& st = state(app);
  const int setting = app->settings[kSettingNaviMode];
  // A setting of 2 gives walking mode 1 and road mode 2. A setting above 2 gives 1 for both.
  st.preferredSpecial = static_cast<std::uint16_t>(setting > 1 ? 1 : setting);
  st.preferredMode = static_cast<std::uint16_t>(setting <= 2 ? setting : 1);
  st.pendingMode = 0;
}

void NaviSkin_SetScreenRect(MViewerApp* app, const NavRect* rect) {
  if (!app || !rect) return;
  NaviSkinState& st = state(app);
  st.screenRect = *rect;
  // A layout depends on the screen size, so the current one is applied again; the plain map needs
  // only the stored rectangle.
  if (st.naviMode != 0) NaviSkin_Apply(app, st.naviMode);
}

void NaviSkin_GetViewRect(MViewerApp* app, NavRect* out) {
  if (!out) return;
  *out = NavRect{};
  if (!app) return;
  const NaviSkinState& st = state(app);
  if (st.naviMode != 0)
    *out = st.mapArea;
  else if (st.screenRect.dx > 0 && st.screenRect.dy > 0)
    *out = st.screenRect;
  else if (app->map)
    *out = app->map->viewRect;  // before the screen's size was given
}

// ---- Pending actions ----

void NaviSkin_SetPending(MViewerApp* app, int flags) {
  if (!app) return;
  NaviSkinState& st = state(app);
  // Flags replace each other and are not combined. 0x08 is the weakest: it is dropped when another
  // action already waits, so moving along the route does not cancel the undo of a mode change or a
  // scroll.
  if (flags == 0x08 && st.pendingActions) return;
  st.pendingActions = static_cast<std::uint8_t>(flags);
}

void NaviSkin_ClearPending(MViewerApp* app) {
  if (app) state(app).pendingActions = 0;
}

int NaviSkin_RunPending(MViewerApp* app) {
  IMViewer* v = viewer_of(app);
  if (!v) return 0;
  NaviSkinState& st = state(app);
  // A copy is tested because the steps below change pendingActions themselves. The tests are
  // exclusive, so the first matching flag decides. The result is 1 unless a step asks whether the
  // area is loaded.
  const std::uint8_t flags = st.pendingActions;
  int result = 1;
  if (flags & 0x01) {
    if (st.naviMode == 2) Guide_Stop(app);
    result = area_loaded_at_viewer(v);
  } else if (flags & 0x20) {
    // The automatic choice found no layout to show, so the map goes on as a plain one in cursor
    // mode.
    NaviSkin_Leave(app, 0);
    app->map->cursorMode = 1;
    result = area_loaded_at_viewer(v);
  } else if (flags & 0x02) {
    // The preferred mode is the one NaviSkin_SetNaviMode remembered on leaving it, so this call
    // takes the change back.
    NaviSkin_SetNaviMode(app, preferred_mode(app));
    if (st.naviMode == 1) result = area_loaded_at_viewer(v);
  } else if (flags & 0x04) {
    st.listOffset = st.prevListOffset;
    NaviSkin_FillGuideSlots(app, st.listOffset);
  } else if (flags & 0x08) {
    // The turn-by-turn layout falls back to the map layout when the guide point has moved on.
    if (st.naviMode == 2) NaviSkin_SetNaviMode(app, 1);
    result = area_loaded(v, app->ownLongitude, app->ownLatitude);
  } else if (flags & 0x10) {
    if (st.naviMode == 0) result = area_loaded(v, app->ownLongitude, app->ownLatitude);
  }
  // This must come last: NaviSkin_SetNaviMode and NaviSkin_Leave set new flags, and if those
  // stayed the next run would reverse what was just done.
  st.pendingActions = 0;
  return result;
}

// ---- The guide-point list ----

int NaviSkin_GuideSlot(MViewerApp* app, int position) {
  if (!app || position < 0 || position > 3) return kNoSlot;
  return state(app).visiblePoints[position];
}

void NaviSkin_FillGuideSlots(MViewerApp* app, int offset) {
  if (!app) return;
  NaviSkinState& st = state(app);
  const int base = list_base(app, st.listKind);
  // With a base of 7 and an offset of 2 the slots hold 9, 10, 11 and 12. They are not checked
  // against the number of points, so the upper slots can lie beyond the last one.
  for (int i = 0; i < 4; ++i) st.visiblePoints[i] = static_cast<std::uint16_t>(base + offset + i);
}

void NaviSkin_ScrollList(MViewerApp* app, int offset) {
  if (!app) return;
  NaviSkinState& st = state(app);
  // One earlier offset is kept, so one scroll can be undone. Scrolling twice loses the first
  // position.
  st.prevListOffset = st.listOffset;
  st.listOffset = static_cast<std::uint16_t>(offset);
  NaviSkin_FillGuideSlots(app, st.listOffset);
}

void NaviSkin_ListToCurrent(MViewerApp* app) { NaviSkin_ScrollList(app, 0); }

void NaviSkin_ResetList(MViewerApp* app, int kind) {
  if (!app) return;
  NaviSkinState& st = state(app);
  // The kind is set before scrolling, because filling the slots takes its base from it.
  st.listKind = static_cast<std::uint8_t>(kind);
  NaviSkin_ScrollList(app, 0);
  // NaviScreen_ShowView compares later guide points with this one to see how far the list must
  // follow.
  st.lastUpdatePoint = static_cast<std::uint16_t>(list_base(app, kind));
}

// ---- Drawing ----

void NaviSkin_ChooseAutomatically(MViewerApp* app) {
  NaviSkinState& st = state(app);
  const int current = st.naviMode;
  const int candidate = current ? current : preferred_mode(app);
  // This is a fallback: if a layout is entered below, NaviSkin_SetNaviMode overwrites it with
  // 0x01. It remains when the plain map is kept or the mode is refused.
  if (current == 0 && !cursor_mode(app)) st.pendingActions = 0x20;
  const int road = Guide_GetRoadClass(app, Guide_GetCurrentPoint(app));
  int target = candidate;
  // In mode 1, reaching a class-1 road switches to 2 and stores 1 in pendingMode; on leaving the
  // road, 1 is restored and pendingMode cleared. A candidate of 0 is not stored, since 0 means
  // that nothing is waiting.
  if (!st.pendingMode && road == 1) {
    target = 2;
    if (candidate) st.pendingMode = static_cast<std::uint16_t>(candidate);
  } else if (st.pendingMode && road != 1) {
    target = st.pendingMode;
    st.pendingMode = 0;
  }
  if (target != current) NaviSkin_SetNaviMode(app, target);
}

int NaviScreen_ShowView(MViewerApp* app, const NavRect* view, std::int32_t longitude, std::int32_t latitude, int scale,
                        int zoom, int angle) {
  IMViewer* v = viewer_of(app);
  if (!v || !view) return 0;
  MapSession* s = app->map;
  NaviSkinState& st = state(app);
  // The angle arrives in tenths and is rounded to whole degrees: 904 gives 90 and 905 gives 91. It
  // goes into the high 16 bits, above the zoom.
  const std::uint32_t word = (static_cast<std::uint32_t>(zoom) & 0xFFFF) | static_cast<std::uint32_t>((angle + 5) / 10) << 16;
  const bool on_route = Guide_IsOnRoute(app) == 1;
  const int index = list_base(app, st.listKind);
  // When the guide point moves on, a scrolled list keeps its points: base 5 with offset 3 shows
  // point 8, and so does base 7 with offset 1. Once the steps reach the offset it becomes 0, and
  // the list follows the route.
  if (on_route && index > st.lastUpdatePoint) {
    const int steps = index - st.lastUpdatePoint;
    st.prevListOffset = st.listOffset;
    st.listOffset = static_cast<std::uint16_t>(st.listOffset - (steps < st.listOffset ? steps : st.listOffset));
    NaviSkin_FillGuideSlots(app, st.listOffset);
    NaviSkin_SetPending(app, 0x08);
    st.lastUpdatePoint = static_cast<std::uint16_t>(index);
  }
  const nav::viewer::ViewRect r = view_rect(*view);
  if (on_route && s->cursorMode != 1) {
    const bool class1 = Guide_GetRoadClass(app, Guide_GetCurrentPoint(app)) == 1;
    // A screen in another map state is brought back to guiding when a class-1 road begins, but
    // only while no mode is waiting to be restored.
    if (s->mapState == 0 || (class1 && !st.pendingMode)) {
      s->mapState = 0;
      NaviSkin_ChooseAutomatically(app);
      // Read again after the choice, which may have changed the mode. A layout with its own drawer
      // takes over the whole view from the viewer.
      if (st.naviMode != 0 && st.mapDrawer) return st.mapDrawer(app, view, longitude, latitude, scale, zoom, angle);
      return ops(v)->Draw(v, app->graphics, &r, longitude, latitude, scale, word);
    }
  }
  // Off the route, in cursor mode or in another map state, a layout still shown is left before the
  // plain map is drawn.
  if (st.naviMode != 0) NaviSkin_Leave(app, 0);
  return ops(v)->Draw(v, app->graphics, &r, longitude, latitude, scale, word);
}

// ---- Keys ----

int NaviSkin_HandleKey(MViewerApp* app, std::uint16_t* key) {
  // In mode 0 there is no skin and the key is passed on with 0.
  if (!app || !key || state(app).naviMode == 0) return 0;
  NaviSkinState& st = state(app);
  switch (*key) {
    case KEY_SOFT1: return run_command(app, st.softKeys[0], key);
    case KEY_SOFT2: return run_command(app, st.softKeys[1], key);
    case KEY_SELECT: return run_command(app, st.softKeys[2], key);
    default: return st.keyFilter ? st.keyFilter(app, *key) : 0;
  }
}

int NaviSkin_OnKey(MViewerApp* app, std::uint16_t key) {
  switch (key) {
    case KEY_1: case KEY_STAR: case KEY_POUND: case KEY_CLR: case KEY_SOFT2: case KEY_UP_PREFIX: case KEY_DOWN_PREFIX:
      return 0;
    case KEY_UP: case KEY_DOWN: case KEY_LEFT: case KEY_RIGHT:
      // The arrows go on to the map in modes 0 and 1. The turn-by-turn layout consumes them here.
      return NaviSkin_GetNaviMode(app) <= 1 ? 0 : 1;
    default: return 1;
  }
}

int NaviSkin_OnListKey(MViewerApp* app, std::uint16_t key) {
  NaviSkinState& st = state(app);
  switch (key) {
    case KEY_CLR:
      // With the list already at the current point, or during a download, the key is passed on and
      // keeps its usual effect.
      if (downloading(app) || st.listOffset == 0) return 0;
      NaviSkin_ListToCurrent(app);
      list_moved(app);
      return 1;
    case KEY_UP:
      // Up moves away along the route and stops when the lowest slot holds the last point; down
      // stops at offset 0. The key is consumed at either end.
      if (st.visiblePoints[0] == Guide_GetPointCount(app) - 1) return 1;
      NaviSkin_ScrollList(app, st.listOffset + 1);
      list_moved(app);
      return 1;
    case KEY_DOWN:
      if (st.listOffset == 0) return 1;
      NaviSkin_ScrollList(app, st.listOffset - 1);
      list_moved(app);
      return 1;
    default: return 1;
  }
}

// ---- Pen ----

int MapScreen_HitTitleButtons(MViewerApp* app, int x, int y) {
  MapSession* s = app ? app->map : nullptr;
  if (!s) return 0;
  const NavImageInfo left = info_of(s->titleLeftImage), right = info_of(s->titleRightImage);
  if (s->titleLeftImage && x >= 0 && x < left.width && y >= 0 && y < left.height) return KEY_STAR;
  // The right button starts after the left image and the overlay between them: widths of 40 and
  // 100 put it at x 140. A missing image counts as width 0.
  const int from = left.width + info_of(s->overlayImageA).width;
  if (s->titleRightImage && x >= from && x < from + right.width && y >= 0 && y < right.height) return KEY_POUND;
  return 0;
}

int MapScreen_DragTo(MViewerApp* app, int x, int y, int moving) {
  MapSession* s = app->map;
  IMViewer* v = s->viewer;
  NavRect view{};
  MapScreen_GetViewRect(s, &view);
  if (!inside(view, x, y)) return 0;
  // The first point inside the view only marks where the drag starts; nothing moves yet.
  if (!has_last_pen(s)) {
    set_last_pen(s, x, y);
    return 0;
  }
  const int last_x = static_cast<std::int16_t>(s->penX), last_y = static_cast<std::int16_t>(s->penY);
  // A move to the same point is ignored, but a release is not, so the map is drawn once more with
  // the flags for a finished drag.
  if (moving && last_x == x && last_y == y) return 0;
  const nav::viewer::ViewRect r = view_rect(view);
  nav::viewer::GeoPoint at{};
  // This finds the map point that must become the centre for the map to follow the pen. In a 240
  // by 200 view at the origin, a drag from (100, 80) to (110, 85) picks the point at (110, 95), 10
  // left of and 5 above the middle.
  if (ops(v)->ScreenToMap(v, &r, &at, last_x + view.dx / 2 - x + view.x, last_y + view.dy / 2 - y + view.y) != 1) return 0;
  const int step = MapScreen_FindNearestZoomStep(app);
  const int angle = ops(v)->GetAngle(v);
  // The old centre is kept so that it can be put back if MapScreen_ShowAt returns 0. The function
  // itself still returns 1, and storing the new pen position is left to the caller.
  const std::int32_t old_x = app->mapCentreX, old_y = app->mapCentreY;
  cursor_to_centre(app, view);
  if (app->settings[kSettingNoBusyRedraw] == 0 && downloading(app)) s->noScaleFallback = 1;
  ops(v)->SetDrawFlags(v, moving ? 0x20000 : 0x10000);
  if (!MapScreen_ShowAt(s, at.lon, at.lat, step, angle)) {
    app->mapCentreX = old_x;
    app->mapCentreY = old_y;
  }
  return 1;
}

int MapScreen_OnPenDown(MViewerApp* app, std::uint16_t event, std::uint16_t, std::uintptr_t position) {
  if (!app || !app->map) return 0;
  // The zoom bar is asked first, even while the map is opening and the other pen handling waits.
  if (ZoomBar_HandlePen(app, event, static_cast<std::uint32_t>(position))) return 1;
  if (pen_blocked(app)) return 0;
  MapSession* s = app->map;
  const int x = pen_x(position), y = pen_y(position);
  clear_last_pen(s);
  // In cursor mode the area of the return hint works like the clear key. It is measured with the
  // same text that applies to the present tracking state.
  if (s->cursorMode == 1 && !downloading(app)) {
    const bool own = Pos_IsTracking(app) || s->navFlagB;
    NavRect hint{};
    if (MapScreen_InfoTextRect(app, own ? kResReturnOwn : kResReturn, &hint) && x >= hint.x && x < hint.x + hint.dx &&
        y >= hint.y && y < hint.y + hint.dy) {
      MapScreen_HandleKey(app, EVT_KEY, KEY_CLR, 0);
      return 1;
    }
  }
  if (const int key = MapScreen_HitTitleButtons(app, x, y)) {
    MapScreen_HandleKey(app, EVT_KEY, static_cast<std::uint16_t>(key), 0);
    return 1;
  }
  int hit = -1;
  MapScreen_ChooseMenuBar(app, &hit);
  NavRect view{};
  MapScreen_GetViewRect(s, &view);
  // Only a pen put down inside the view starts a drag. Otherwise the position stays cleared, and
  // the move and up handlers ignore what follows.
  if (inside(view, x, y)) set_last_pen(s, x, y);
  return 0;
}

int MapScreen_OnPenMove(MViewerApp* app, std::uint16_t event, std::uint16_t, std::uintptr_t position) {
  if (!app || !app->map) return 0;
  if (ZoomBar_HandlePen(app, event, static_cast<std::uint32_t>(position))) return 1;
  if (pen_blocked(app)) return 0;
  MapSession* s = app->map;
  if (!has_last_pen(s)) return 0;  // a move without a down
  const int x = pen_x(position), y = pen_y(position);
  const bool before = downloading(app);
  if (!MapScreen_DragTo(app, x, y, 1)) return 0;
  // The drag is repeated once if it started a download. The pen position is stored only after both
  // calls, because both measure from the previous one.
  if (!before && downloading(app)) MapScreen_DragTo(app, x, y, 1);
  set_last_pen(s, x, y);
  return 1;
}

int MapScreen_OnPenUp(MViewerApp* app, std::uint16_t event, std::uint16_t, std::uintptr_t position) {
  if (!app || !app->map) return 0;
  if (ZoomBar_HandlePen(app, event, static_cast<std::uint32_t>(position))) return 1;
  if (pen_blocked(app)) return 0;
  MapSession* s = app->map;
  if (!has_last_pen(s)) return 0;  // an up without a drag
  IMViewer* v = s->viewer;
  ops(v)->SetDrawFlags(v, 0x10000);
  // During a download the map stays where the last move left it. The stored pen is cleared in
  // either case, so later moves need a new pen down.
  if (!downloading(app)) MapScreen_DragTo(app, pen_x(position), pen_y(position), 0);
  clear_last_pen(s);
  return 0;
}

void MapScreen_RefreshSoftKeys(MViewerApp* app) {
  if (app) MapScreen_ChooseMenuBar(app, nullptr);
}
