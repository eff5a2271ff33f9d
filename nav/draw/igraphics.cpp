// IGraphics: pen and fill colours, points, lines, rectangles, ellipses, polygons and polylines
// in copy or XOR mode. The state it changes (wanted colours, fill mode, clip, mix mode) is the
// environment's, shared by every graphics object and display.
#include <algorithm>
#include <new>

#include "nav/draw/draw_internal.h"
#include "nav/env/helpers.h"

namespace nav {
namespace {

// Points past this limit are left out: a polygon of 300 is drawn from its first 256.
constexpr int kMaxPoints = 256;

// The point buffer is scratch space, overwritten by each polygon or polyline.
struct GraphicsObject : NavObject<IGraphics> {
  EnvContext* env;
  POINT points[kMaxPoints];  // drawing polygons allocates nothing
  IGraphicsOps table;
};

GraphicsObject* self_of(IBase* g) { return static_cast<GraphicsObject*>(static_cast<IGraphics*>(g)); }
GraphicsObject* self_of(IGraphics* g) { return static_cast<GraphicsObject*>(g); }
EnvContext* env_of(IGraphics* g) { return self_of(g)->env; }

std::uint32_t graphics_release(IBase* g) {
  GraphicsObject* self = self_of(g);
  if (--self->refs > 0) return static_cast<std::uint32_t>(self->refs);
  // Read out before the record is freed, because the two releases come last.
  IShell* shell = self->shell;
  IModule* module = self->module;
  self->~GraphicsObject();
  Helper_Free(self);
  Nav_ReleaseAndClear(shell);
  Nav_ReleaseAndClear(module);
  return 0;
}

// Null outputs are skipped. A COLORREF holds no alpha here, so alpha reads back as 0 whatever was
// set.
void split(COLORREF c, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::uint8_t* alpha) {
  if (r) *r = GetRValue(c);
  if (g) *g = GetGValue(c);
  if (b) *b = GetBValue(c);
  if (alpha) *alpha = 0;
}

// Only notes the wanted colour, which the drawing calls pick up later; alpha is dropped. It
// returns the new colour, not the previous one.
NavRGB set_color(IGraphics* g, std::uint8_t r, std::uint8_t gr, std::uint8_t b, std::uint8_t) {
  env_of(g)->draw.wanted_pen_colour = RGB(r, gr, b);
  return Nav_FromColorref(RGB(r, gr, b));
}

int get_color(IGraphics* g, std::uint8_t* r, std::uint8_t* gr, std::uint8_t* b, std::uint8_t* alpha) {
  split(env_of(g)->draw.wanted_pen_colour, r, gr, b, alpha);
  return NAV_SUCCESS;
}

// Noted in the same way as the pen colour. draw_rect builds its brush straight from this value.
NavRGB set_fill_color(IGraphics* g, std::uint8_t r, std::uint8_t gr, std::uint8_t b, std::uint8_t) {
  env_of(g)->draw.wanted_brush_colour = RGB(r, gr, b);
  return Nav_FromColorref(RGB(r, gr, b));
}

int get_fill_color(IGraphics* g, std::uint8_t* r, std::uint8_t* gr, std::uint8_t* b, std::uint8_t* alpha) {
  split(env_of(g)->draw.wanted_brush_colour, r, gr, b, alpha);
  return NAV_SUCCESS;
}

// The background mode is shared with text: fill mode 0 makes text backgrounds transparent too.
int set_fill_mode(IGraphics* g, int mode) {
  EnvContext* env = env_of(g);
  // The mode is kept as given for get_fill_mode, but only 1 counts as filling; another value draws
  // outlines.
  env->drawing_mode = static_cast<std::uint8_t>(mode);
  Gdi_SetBkMode(env->dc, mode == 1 ? OPAQUE : TRANSPARENT, nullptr);
  return 1;
}

int get_fill_mode(IGraphics* g) { return env_of(g)->drawing_mode; }

// Stores the clip in the environment and applies it at once. Display calls clip to their own
// rectangle and then return to this stored one, so it lasts until the next SetClip. A null clip
// changes nothing and returns 0.
int set_clip(IGraphics* g, const NavClip* clip) {
  EnvContext* env = env_of(g);
  if (!clip) return 0;
  EnvClip& c = env->draw.graphics_clip;
  c.set = clip->shape;
  c.x = clip->rect.x, c.y = clip->rect.y, c.dx = clip->rect.dx, c.dy = clip->rect.dy;
  if (DrawState* state = Draw_State(env)) state->graphics_clip_extra = clip->extra;
  Draw_ClipTo(env, c);
  return 1;
}

int get_clip(IGraphics* g, NavClip* out) {
  EnvContext* env = env_of(g);
  if (!out) return 0;
  const EnvClip& c = env->draw.graphics_clip;
  // Without a draw state the extra value was never kept, so it reads as 0.
  const DrawState* state = Draw_State(env);
  *out = NavClip{c.set, NavRect{c.x, c.y, c.dx, c.dy}, state ? state->graphics_clip_extra : 0};
  return 1;
}

// Mode 1 is XOR and another value is copy. The old mode is read before the change and returned in
// the same 0 or 1 form, so a caller can pass it back to restore it.
int set_paint_mode(IGraphics* g, int mode) {
  EnvContext* env = env_of(g);
  const int previous = Gdi_GetRop(env->dc);
  Gdi_SetRop(env->dc, mode == 1 ? R2_XORPEN : R2_COPYPEN, nullptr);
  return previous == R2_XORPEN ? 1 : 0;
}

int get_paint_mode(IGraphics* g) { return Gdi_GetRop(env_of(g)->dc) == R2_XORPEN ? 1 : 0; }

// Uses the wanted colour directly, so no pen has to be synced first.
int draw_point(IGraphics* g, const NavPoint* p) {
  EnvContext* env = env_of(g);
  if (p) Gdi_SetPixel(env->dc, p->x, p->y, env->draw.wanted_pen_colour);
  return NAV_SUCCESS;
}

// The platform line leaves out its end point; this one includes it. Horizontal and vertical
// lines are drawn one pixel further (so XOR twice leaves nothing); a slanted line gets its end
// pixel set in the pen colour, which the mix mode does not touch.
int draw_line(IGraphics* g, const NavLine* l) {
  EnvContext* env = env_of(g);
  if (!l) return NAV_SUCCESS;
  Display_SyncPenBrush(env, false);
  const int x1 = l->x1, y1 = l->y1, x2 = l->x2, y2 = l->y2;
  // From 2 to 6 the platform is given 7 as its end and draws 2 to 6; from 6 to 2 it is given 1 and
  // draws 6 to 2.
  if (x1 != x2 && y1 == y2) {
    Gdi_Line(env->dc, x1, y1, x1 >= x2 ? x2 - 1 : x2 + 1, y1);
  } else if (x1 != x2) {
    Gdi_Line(env->dc, x1, y1, x2, y2);
    Gdi_SetPixel(env->dc, x2, y2, env->draw.wanted_pen_colour);
  } else if (y1 != y2) {
    Gdi_Line(env->dc, x1, y1, x1, y1 >= y2 ? y2 - 1 : y2 + 1);
  } else {
    // Both ends are the same point, where a platform line would draw nothing.
    Gdi_SetPixel(env->dc, x2, y2, env->draw.wanted_pen_colour);
  }
  return NAV_SUCCESS;
}

int draw_rect(IGraphics* g, const NavRect* r) {
  EnvContext* env = env_of(g);
  if (!r) return NAV_SUCCESS;
  // The fill goes first so that the frame, drawn over its edge, stays visible. In other modes only
  // the frame is drawn.
  if (env->drawing_mode == 1) {
    HBRUSH brush = nullptr;
    if (Gdi_CreateBrush(env->dc, env->draw.wanted_brush_colour, &brush)) {
      Gdi_FillRectangle(env->dc, Draw_ToRect(*r), &brush);
      DeleteObject(brush);
    }
  }
  Display_SyncPenBrush(env, false);
  Draw_Frame(env, r->x, r->y, r->dx, r->dy);
  return NAV_SUCCESS;
}

int draw_ellipse(IGraphics* g, const NavEllipse* e) {
  EnvContext* env = env_of(g);
  if (!e) return NAV_SUCCESS;
  Display_SyncPenBrush(env, true);
  // Turns centre and radii into the bounding box the platform wants: centre 50,40 with radii 20
  // and 10 gives 30,30 to 70,50.
  Gdi_Ellipse(env->dc, e->cx - e->rx, e->cy - e->ry, e->cx + e->rx, e->cy + e->ry);
  return NAV_SUCCESS;
}

// Copies at most 256 points into the record's buffer; the count copied, or 0 for fewer than 2.
int copy_points(GraphicsObject* self, const NavPolygon* p) {
  if (!p || p->count < 2 || !p->points) return 0;
  const int n = std::min<int>(p->count, kMaxPoints);
  for (int i = 0; i < n; ++i) self->points[i] = POINT{p->points[i].x, p->points[i].y};
  return n;
}

// Fails before touching the pen or brush when fewer than 2 points are given. The platform joins
// the last point to the first, so the caller need not repeat it.
int draw_polygon(IGraphics* g, const NavPolygon* p) {
  GraphicsObject* self = self_of(g);
  const int n = copy_points(self, p);
  if (!n) return NAV_EFAILED;
  Display_SyncPenBrush(self->env, true);
  Gdi_Polygon(self->env->dc, self->points, n);
  return NAV_SUCCESS;
}

int draw_polyline(IGraphics* g, const NavPolygon* p) {
  GraphicsObject* self = self_of(g);
  const int n = copy_points(self, p);
  if (!n) return NAV_EFAILED;
  Display_SyncPenBrush(self->env, false);
  Gdi_Polyline(self->env->dc, self->points, n);
  // The platform polyline stops short of its last point, so that pixel is set separately, as for a
  // slanted line.
  Gdi_SetPixel(self->env->dc, self->points[n - 1].x, self->points[n - 1].y, self->env->draw.wanted_pen_colour);
  return NAV_SUCCESS;
}

// The corner sizes go to the platform unchanged; whether the inside is filled depends on the
// background mode from set_fill_mode.
int draw_round_rect(IGraphics* g, const NavRect* r, int corner_width, int corner_height) {
  EnvContext* env = env_of(g);
  if (!r) return NAV_SUCCESS;
  Display_SyncPenBrush(env, true);
  Gdi_RoundRect(env->dc, Draw_ToRect(*r), corner_width, corner_height);
  return NAV_SUCCESS;
}

}  // namespace
}  // namespace nav

int IGraphics_New(IShell* shell, IModule* module, IGraphics** out) {
  using namespace nav;
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  EnvContext* env = Draw_Env();
  if (!shell || !env) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(GraphicsObject));
  if (!block) return NAV_ENOMEMORY;
  auto* self = new (block) GraphicsObject{};
  IGraphicsOps& t = self->table;
  t.AddRef = IBase_AddRef;
  t.Release = graphics_release;
  t.SetColor = set_color;
  t.GetColor = get_color;
  t.SetFillMode = set_fill_mode;
  t.GetFillMode = get_fill_mode;
  t.SetFillColor = set_fill_color;
  t.GetFillColor = get_fill_color;
  t.SetClip = set_clip;
  t.GetClip = get_clip;
  t.SetPaintMode = set_paint_mode;
  t.GetPaintMode = get_paint_mode;
  t.DrawPoint = draw_point;
  t.DrawLine = draw_line;
  t.DrawRect = draw_rect;
  t.DrawEllipse = draw_ellipse;
  t.DrawPolygon = draw_polygon;
  t.DrawPolyline = draw_polyline;
  t.DrawRoundRect = draw_round_rect;
  self->ops = &self->table;
  self->shell = Nav_AddRef(shell);
  self->module = Nav_AddRef(module);
  self->refs = 1;
  self->env = env;
  // The pen colour is shared, so making a graphics object resets it to black for the existing ones
  // too. Fill colour, fill mode and clip are left as they are.
  env->draw.wanted_pen_colour = 0;
  *out = self;
  return NAV_SUCCESS;
}
