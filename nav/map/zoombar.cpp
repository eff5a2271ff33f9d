// The map screen's soft-key menu bars and its zoom bar: a scale at the right edge of the map that
// shows the zoom steps grouped by scale class, marks the current one and takes another from the
// up and down keys or the pen.
#include <algorithm>

#include "nav/map/map.h"
#include "nav/mapviewer/mviewer.h"

namespace {

const IMViewerOps* ops(IMViewer* v) { return IMViewer_Ops(v); }
IMViewer* viewer_of(MViewerApp* app) { return app && app->map ? app->map->viewer : nullptr; }

constexpr NavRGB kEdge = NAV_RGB(80, 146, 192), kBody = NAV_RGB(192, 224, 255), kBlack = NAV_RGB(0, 0, 0);
constexpr NavRGB kWhite = NAV_RGB(255, 255, 255), kGrey = NAV_RGB(140, 140, 140), kDark = NAV_RGB(0, 67, 114);
constexpr NavRGB kYellow = NAV_RGB(255, 255, 0), kGreen = NAV_RGB(0, 255, 36);

void fill(MViewerApp* app, int x, int y, int w, int h, NavRGB colour) {
  // Sizes come from subtractions in the layout and can reach zero or less on a small bar; such
  // rectangles are skipped.
  if (w <= 0 || h <= 0 || !app->display) return;
  const NavRect r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(w),
                  static_cast<std::int16_t>(h)};
  IDisplay_DrawRect(app->display, &r, colour, colour, NAV_RECT_FILL);
}
void frame(MViewerApp* app, int x, int y, int w, int h, NavRGB colour) {
  if (w <= 0 || h <= 0 || !app->display) return;
  const NavRect r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(w),
                  static_cast<std::int16_t>(h)};
  IDisplay_DrawRect(app->display, &r, colour, colour, NAV_RECT_FRAME);
}

void redraw(MViewerApp* app, std::uint32_t flags) {
  // The flags are set before the map is shown so that they are in place for that call. The caller
  // must have a map session, as app->map is passed on unchecked.
  if (IMViewer* v = viewer_of(app)) ops(v)->SetDrawFlags(v, flags);
  MapScreen_ShowCurrent(app->map);
}

// An arrow head pointing up (dir -1) or down (1) with its tip `tip` pixels off y.
void arrow(MViewerApp* app, const ZoomBarLayout& b, int centre_x, int base_y, int dir) {
  IGraphics* g = app->graphics;
  if (!g) return;
  IGraphics_SetFillMode(g, 1);
  IGraphics_SetColor(g, 0, 0, 0, 255);
  IGraphics_SetFillColor(g, 255, 255, 255, 255);
  // One outline per unit of scale, each a pixel smaller on the same base, thickens the edge on
  // large screens: at scale 2 the half width and height are 10 and 12, then 9 and 11.
  for (int k = 0; k < b.scale; ++k) {
    const int half = 5 * b.scale - k, height = 6 * b.scale - k;
    const int tip = base_y + dir * height;
    const NavPoint points[6] = {
        {static_cast<std::int16_t>(centre_x - half), static_cast<std::int16_t>(base_y)},
        {static_cast<std::int16_t>(centre_x - half / 2), static_cast<std::int16_t>(base_y + dir * height / 2)},
        {static_cast<std::int16_t>(centre_x), static_cast<std::int16_t>(tip)},
        {static_cast<std::int16_t>(centre_x + half / 2), static_cast<std::int16_t>(base_y + dir * height / 2)},
        {static_cast<std::int16_t>(centre_x + half), static_cast<std::int16_t>(base_y)},
        {static_cast<std::int16_t>(centre_x), static_cast<std::int16_t>(base_y)},
    };
    const NavPolygon polygon{6, points};
    IGraphics_DrawPolygon(g, &polygon);
  }
  // The graphics object is shared by the application, so filling is switched off again after the
  // arrow.
  IGraphics_SetFillMode(g, 0);
}

}  // namespace

// ---- Menu bars ----

void MapScreen_ChooseMenuBar(MViewerApp* app, int* out) {
  if (out) *out = -1;
  // An open zoom bar (mapState set) takes precedence over the navigation mode.
  const int state = app->map && app->map->mapState ? MENUBAR_6 : NaviSkin_GetNaviMode(app) == 2 ? MENUBAR_8 : MENUBAR_MAP_CHOICE;
  Applet_SetMenuBar(app, state);
}

int MapScreen_ListMenuBar(MViewerApp* app, int* out) {
  if (out) *out = -1;
  Applet_SetMenuBar(app, MENUBAR_MAP);
  return 1;
}

void MapScreen_RefreshMenuBar(MViewerApp* app) {
  if (app->mapOpened || IMViewer_IsCachePurged(viewer_of(app)) == 1) return;
  MapScreen_RefreshSoftKeys(app);
}

// ---- Zoom bar ----

ZoomBarLayout ZoomBar_Layout(MViewerApp* app) {
  ZoomBarLayout b{};
  MapSession* s = app->map;
  // A stepScale of 5 ends the table, so usable is the number of steps before it, 33 at most. An
  // empty table gives 0, which the divisions below guard against and ZoomBar_Draw takes as nothing
  // to draw.
  b.usable = 0;
  while (b.usable < 33 && s->stepScale[b.usable] != 5) ++b.usable;
  const NavRect& r = s->screenRect;
  b.scale = r.dx < 480 ? 1 : 2;
  b.right = r.x + r.dx;
  b.height = r.dy * 75 / 100;
  // Rounding the height down to a multiple of the step count gives each step the same whole number
  // of pixels. With dy = 320 and 33 steps, 240 becomes 231 and each step is 7 pixels high.
  if (b.usable > 0) b.height -= b.height % b.usable;
  b.stepHeight = b.usable > 0 ? b.height / b.usable : 0;
  b.top = r.y + (r.dy - b.height) / 2;
  // The bar is 18 units wide and starts 25 from the edge, which leaves 7 units free at its right.
  // ZoomBar_HandlePen uses the same 7 for its hit test, so the two must change together.
  b.left = b.right - 25 * b.scale;
  b.width = 18 * b.scale;
  return b;
}

void ZoomBar_DrawFrame(MViewerApp* app, const ZoomBarLayout& b) {
  MapSession* s = app->map;
  const int sc = b.scale, h = b.stepHeight;
  if (app->display) {
    const NavRect body{static_cast<std::int16_t>(b.left), static_cast<std::int16_t>(b.top), static_cast<std::int16_t>(b.width),
                       static_cast<std::int16_t>(b.height)};
    // The body goes first because the grey block and the class borders are painted over it.
    IDisplay_DrawRect(app->display, &body, kEdge, kBody, NAV_RECT_FRAME | NAV_RECT_FILL);
  }
  fill(app, b.left, b.top - 2 * sc, b.width, 2 * sc, kEdge);
  fill(app, b.left, b.top + b.height, b.width, 2 * sc, kEdge);
  // This strip and the next are offset right and down to form the bar's shadow.
  fill(app, b.left + b.width, b.top + sc, 2 * sc, b.height + 4 * sc, kBlack);
  fill(app, b.left + 2 * sc, b.top + b.height + 2 * sc, b.width, 3 * sc, kBlack);
  // Steps that MapScreen_MayFollow refuses are greyed as one block from the first of them, which
  // relies on their being adjacent.
  int first = -1, count = 0;
  for (int i = 0; i < b.usable; ++i)
    if (!MapScreen_MayFollow(app, i)) {
      if (first < 0) first = i;
      ++count;
    }
  if (first >= 0) fill(app, b.left + 1, b.top + h * first, b.width - 2, h * count, kGrey);
  for (int i = 1; i < b.usable; ++i) {
    // A border is drawn only where the scale class changes: a white line above the boundary and a
    // dark one below it. It comes after the grey block so that it stays visible there.
    if (s->stepScale[i] == s->stepScale[i - 1]) continue;
    const int yb = b.top + h * i;
    fill(app, b.left + 1, yb - sc, b.width - 2, sc, kWhite);
    fill(app, b.left + 1, yb, b.width - 2, sc, kDark);
  }
}

void ZoomBar_DrawThumb(MViewerApp* app, const ZoomBarLayout& b, int step) {
  MapSession* s = app->map;
  if (step < 0 || step >= b.usable) return;
  const int sc = b.scale, cls = s->stepScale[step];
  // Widens the step to its whole scale class: with classes 1, 1, 2, 2, 2, 3 and step 3, first
  // becomes 2 and count 3.
  int first = step, count = 0;
  while (first > 0 && s->stepScale[first - 1] == cls) --first;
  for (int i = first; i < b.usable && s->stepScale[i] == cls; ++i) ++count;
  // The frame reaches 3 units beyond the group above and below. The three rings drawn inwards use
  // up exactly that, so they surround the group's steps without covering them.
  int x = b.right - 27 * sc, y = b.top + b.stepHeight * first - 3 * sc, w = 22 * sc, h = b.stepHeight * count + 6 * sc;
  const NavRGB rings[3] = {kBlack, kYellow, kBlack};
  for (NavRGB colour : rings)
    for (int k = 0; k < sc; ++k) {
      frame(app, x, y, w, h, colour);
      // One pixel inwards on all four sides, hence two off each dimension.
      ++x, ++y, w -= 2, h -= 2;
    }
}

void ZoomBar_DrawMarker(MViewerApp* app, const ZoomBarLayout& b, int step) {
  if (step < 0 || step >= b.usable) return;
  const int sc = b.scale, h = b.stepHeight;
  // The marker is centred on its step's band and is 5 units high whatever the band's height, so on
  // a bar with many steps it can overlap the neighbours.
  const int x = b.right - 27 * sc, y = b.top + step * h + (h - 5 * sc) / 2, w = 22 * sc, mh = 5 * sc;
  fill(app, x, y, w, mh, kBlack);
  fill(app, x + sc, y + sc, w - 2 * sc, mh - 2 * sc, kGreen);
  const int centre = x + w / 2;
  // An arrow appears only where the table has a further step in that direction.
  if (step > 0) arrow(app, b, centre, y - sc, -1);
  if (step < b.usable - 1) arrow(app, b, centre, y + mh + sc, 1);
}

void ZoomBar_Draw(MViewerApp* app) {
  MapSession* s = app ? app->map : nullptr;
  if (!s || !s->viewer || s->mapState == 0) return;
  const ZoomBarLayout b = ZoomBar_Layout(app);
  if (b.usable <= 0) return;
  const int step = MapScreen_FindNearestZoomStep(app);
  // Painted from back to front: the class frame lies over the bar, and the marker over both.
  ZoomBar_DrawFrame(app, b);
  ZoomBar_DrawThumb(app, b, step);
  ZoomBar_DrawMarker(app, b, step);
}

void ZoomBar_ZoomTo(MViewerApp* app, int step) {
  MapSession* s = app->map;
  IMViewer* v = s->viewer;
  // Steps outside the table do nothing (the up key at step 0 asks for -1).
  if (step < 0 || step >= 33 || s->stepScale[step] == 5) return;
  const int angle = ops(v)->GetAngle(v);
  NavRect view{};
  MapScreen_GetViewRect(s, &view);
  const nav::viewer::ViewRect r{view.x, view.y, view.dx, view.dy};
  nav::viewer::GeoPoint at{};
  // The point under the current centre is read before the centre moves, since the conversion uses
  // the old pixel position. If it fails, nothing has been changed yet.
  if (ops(v)->ScreenToMap(v, &r, &at, app->mapCentreX, app->mapCentreY) != 1) return;
  const std::int32_t old_x = app->mapCentreX, old_y = app->mapCentreY;
  // The centre moves to the middle of the view and the point just read is shown there, so the zoom
  // keeps the same place in focus.
  app->mapCentreX = view.x + view.dx / 2;
  app->mapCentreY = view.y + view.dy / 2;
  // If the map could not be shown, the old centre returns, but only while the map screen is still
  // the current one.
  if (!MapScreen_ShowAt(s, at.lon, at.lat, step, angle) && app->screenMode == MODE_MAP) {
    app->mapCentreX = old_x;
    app->mapCentreY = old_y;
  }
}

int ZoomBar_HandleKey(MViewerApp* app, std::uint16_t, std::uint16_t key) {
  MapSession* s = app->map;
  IMViewer* v = s->viewer;
  if (s->mapState == 0) {
    // With the bar closed, these keys only open it and leave the zoom step alone; a return of 0
    // leaves other keys to the caller.
    if (key != KEY_SOFT2 && key != KEY_UP_PREFIX && key != KEY_DOWN_PREFIX) return 0;
    if (ops(v)->GetScaleClass(v) == 5) return 0;
    s->mapState = 1;
    redraw(app, 0x100);
    return 1;
  }
  // During a download in this state the clear key is left to the caller and the bar stays open.
  if (key == KEY_CLR && ops(v)->GetDownloadState(v) == 1) return 0;
  const int step = MapScreen_FindNearestZoomStep(app);
  if (key == KEY_UP) {
    ZoomBar_ZoomTo(app, step - 1);
  } else if (key == KEY_DOWN) {
    // Zooming down the table needs the follow check. The up key goes without it and relies on
    // ZoomBar_ZoomTo to ignore -1.
    if (MapScreen_MayFollow(app, step + 1)) ZoomBar_ZoomTo(app, step + 1);
  } else if (key == KEY_UP_PREFIX || key == KEY_DOWN_PREFIX) {
    // Goes to the table step nearest the current scale, not to a neighbour.
    ZoomBar_ZoomTo(app, step);
  } else {
    // Any other key closes the bar and is used up by doing so.
    s->mapState = 0;
    redraw(app, 0x100);
  }
  return 1;
}

int ZoomBar_HandlePen(MViewerApp* app, std::uint16_t event, std::uint32_t point) {
  MapSession* s = app ? app->map : nullptr;
  if (!s || !s->viewer || s->mapState == 0) return 0;
  if (event == EVT_PEN_UP) {
    redraw(app, 0x10000);
    return 1;
  }
  if (event != EVT_PEN_DOWN && event != EVT_PEN_MOVE) return 0;
  const ZoomBarLayout b = ZoomBar_Layout(app);
  // x is in the upper half and y in the lower, each sign-extended so that a point left of or above
  // the origin stays negative: 0x00C80064 is (200, 100).
  const int px = static_cast<std::int16_t>(point >> 16 & 0xFFFF), py = static_cast<std::int16_t>(point & 0xFFFF);
  const bool inside = px > b.left && px < b.right - 7 * b.scale && py > b.top && py < b.top + b.height;
  if (inside && b.height > 0) {
    // The strict bounds above keep the result within 0 to usable - 1. With 20 steps on 240 pixels,
    // 100 pixels below the top gives 2000 / 240 = step 8.
    const int step = (py - b.top) * b.usable / b.height;
    // Moving within the current step's band does nothing, so a drag redraws the map only when it
    // enters another step.
    if (step != MapScreen_FindNearestZoomStep(app) && MapScreen_MayFollow(app, step)) {
      ops(s->viewer)->SetDrawFlags(s->viewer, 0x20000);
      ZoomBar_ZoomTo(app, step);
    }
    return 1;
  }
  // Only a press outside closes the bar; a drag that strays off it is used up without effect.
  if (event == EVT_PEN_DOWN) {
    s->mapState = 0;
    redraw(app, 0x100);
  }
  return 1;
}
