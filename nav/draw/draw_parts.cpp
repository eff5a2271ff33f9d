// The drawing parts of the environment: the drawing context, the system font and base height,
// the three standard fonts and the display with its black pen and brush; and the registration
// of the drawing classes.
#include <algorithm>
#include <array>
#include <new>

#include "nav/draw/draw_internal.h"
#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/helpers.h"
#include "nav/shell/shell.h"

namespace nav {

// Null after drawing_destroy, and also when drawing_create could not get its block, so a caller
// has to test the result.
DrawState* Draw_State(EnvContext* env) { return static_cast<DrawState*>(env->part_state[ENV_PART_DRAWING]); }

// Compares colours rather than handles, so repeated calls with unchanged wanted colours do no GDI
// work. When with_brush is false, a changed brush colour stays pending until a later call asks for
// the brush.
void Display_SyncPenBrush(EnvContext* env, bool with_brush) {
  EnvDrawState& d = env->draw;
  if (with_brush && d.brush_colour != d.wanted_brush_colour) {
    d.brush_colour = d.wanted_brush_colour;
    HBRUSH brush = nullptr;
    Gdi_CreateBrush(env->dc, d.brush_colour, &brush);
    HGDIOBJ previous = nullptr;
    Gdi_Select(env->dc, brush, &previous);
    // The new brush is selected first because GDI cannot properly delete an object that is still
    // selected. The comparison limits deletion to the brush kept in this state; a stock brush
    // handed back by a fresh context is left alone.
    if (previous && previous == d.brush) DeleteObject(previous);
    d.brush = brush;
  }
  if (d.pen_colour != d.wanted_pen_colour) {
    d.pen_colour = d.wanted_pen_colour;
    HPEN pen = nullptr;
    Gdi_CreatePen(env->dc, PS_SOLID, 1, d.pen_colour, &pen);
    HGDIOBJ previous = nullptr;
    Gdi_Select(env->dc, pen, &previous);
    if (previous && previous == d.pen) DeleteObject(previous);
    d.pen = pen;
  }
}

// The far edges are drawn at x + dx - 1 and y + dy - 1: with x = 10 and dx = 5 the frame occupies
// columns 10 to 14. The fifth point repeats the first because Polyline does not close a figure
// itself.
void Draw_Frame(EnvContext* env, int x, int y, int dx, int dy) {
  const POINT frame[5] = {{x, y}, {x + dx - 1, y}, {x + dx - 1, y + dy - 1}, {x, y + dy - 1}, {x, y}};
  Gdi_Polyline(env->dc, frame, 5);
}

// Collects the distinct corners of the overlap and takes their bounding box. For {0,0,10,10} and
// {5,5,10,10} the points are (10,10), (5,5), (5,10) and (10,5), giving {5,5,5,5}. Rectangles that
// merely touch along part of an edge give two points and return false, leaving *out untouched.
bool Draw_Intersect(const NavRect& a, const NavRect& b, NavRect* out) {
  struct P {
    int x, y;
  };
  // Both far edges count as inside, so points on a shared edge are found from either rectangle.
  auto inside = [](P p, const NavRect& r) { return r.x <= p.x && p.x <= r.x + r.dx && r.y <= p.y && p.y <= r.y + r.dy; };
  auto corners = [](const NavRect& r) {
    return std::array<P, 4>{P{r.x, r.y}, P{r.x + r.dx, r.y}, P{r.x, r.y + r.dy}, P{r.x + r.dx, r.y + r.dy}};
  };
  auto all_inside = [&](const NavRect& r, const NavRect& in) {
    for (P p : corners(r))
      if (!inside(p, in)) return false;
    return true;
  };
  // Containment must be settled before points are counted: a zero-sized rectangle inside the other
  // has fewer than four distinct corners and would fail the count, yet here it is returned as it
  // is.
  if (all_inside(a, b)) {
    *out = a;
    return true;
  }
  if (all_inside(b, a)) {
    *out = b;
    return true;
  }
  P found[4];
  int n = 0;
  bool too_many = false;
  // One point can be found as a corner and again as a crossing. With {0,0,10,10} and {5,0,10,10}
  // the crossings repeat the four corners already found, and without this test the count would go
  // past four.
  auto add = [&](P p) {
    for (int i = 0; i < n; ++i)
      if (found[i].x == p.x && found[i].y == p.y) return;
    if (n == 4) {
      too_many = true;
      return;
    }
    found[n++] = p;
  };
  for (P p : corners(a))
    if (inside(p, b)) add(p);
  for (P p : corners(b))
    if (inside(p, a)) add(p);
  // Horizontal edges of one against vertical edges of the other.
  auto crossings = [&](const NavRect& h, const NavRect& v) {
    // The int{} gives both list entries one type, since the sums are already promoted to int.
    for (int hy : {int{h.y}, h.y + h.dy})
      for (int vx : {int{v.x}, v.x + v.dx})
        if (h.x <= vx && vx <= h.x + h.dx && v.y <= hy && hy <= v.y + v.dy) add(P{vx, hy});
  };
  // Each call covers one pairing of horizontal and vertical edges, so both orders are needed. Two
  // crossing bars, {0,4,10,2} and {4,0,2,10}, have no corner inside each other; their four points
  // come from the first call alone and give {4,4,2,2}.
  crossings(a, b);
  crossings(b, a);
  if (too_many || n != 4) return false;
  // The points are in the order they were found, not in corner order, so the extremes are searched
  // for.
  int left = found[0].x, right = found[0].x, top = found[0].y, bottom = found[0].y;
  for (int i = 1; i < 4; ++i) {
    left = std::min(left, found[i].x), right = std::max(right, found[i].x);
    top = std::min(top, found[i].y), bottom = std::max(bottom, found[i].y);
  }
  *out = NavRect{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(right - left),
                 static_cast<std::int16_t>(bottom - top)};
  return true;
}

namespace {

void drawing_create(EnvContext* env) {
  Gdi_InitClip(env->dc);
  void* block = NAV_ALLOC(sizeof(DrawState));
  env->part_state[ENV_PART_DRAWING] = block ? new (block) DrawState{} : nullptr;
}

// The memory context goes first, so that the pen, brush, fonts and bitmaps it held can be
// deleted.
void drawing_destroy(EnvContext* env) {
  Gdi_ReleaseMemDC(env->dc);
  for (HGDIOBJ* object : {reinterpret_cast<HGDIOBJ*>(&env->draw.pen), reinterpret_cast<HGDIOBJ*>(&env->draw.brush),
                          reinterpret_cast<HGDIOBJ*>(&env->draw.default_font)}) {
    if (*object) DeleteObject(*object);
    *object = nullptr;
  }
  Gdi_FreeClip(env->dc);
  // The block is freed without a destructor call, so DrawState has to stay trivially destructible.
  Helper_Free(env->part_state[ENV_PART_DRAWING]);
  env->part_state[ENV_PART_DRAWING] = nullptr;
}

void system_font_create(EnvContext* env) {
  // Height 0 keeps the system font's own height.
  Gdi_CreateFont(0, &env->draw.default_font);
  const int height = Gdi_SystemFontHeight(env->dc);
  // A failed measurement arrives as -1 and is stored as 0.
  env->base_height = height > 0 ? height : 0;
}

// Reads base_height, which system_font_create fills in, so that part has to be created before this
// one.
void fonts_create(EnvContext* env) {
  IFont_New(env->shell, env->module, &env->font_large, env->large_height);
  IFont_New(env->shell, env->module, &env->font_normal, env->base_height);
  IFont_New(env->shell, env->module, &env->font_xlarge, env->xlarge_height);
}

void display_create(EnvContext* env) {
  void* display = nullptr;
  if (IShell_CreateInstance(env->shell, CLSID_DISPLAY, &display) == NAV_SUCCESS) env->display = static_cast<IDisplay*>(display);
  Gdi_SetBkMode(env->dc, OPAQUE, nullptr);
  // The black brush and pen of width 1, and the whole screen filled black.
  env->draw.brush = CreateSolidBrush(0);
  env->draw.pen = CreatePen(PS_SOLID, 1, 0);
  // Actual and wanted colours start equal, so Display_SyncPenBrush creates nothing until a
  // different colour is wanted.
  env->draw.brush_colour = env->draw.wanted_brush_colour = 0;
  env->draw.pen_colour = env->draw.wanted_pen_colour = 0;
  // Without a current context the pen and brush still exist, but nothing is selected or filled.
  if (env->dc.current) {
    Gdi_Select(env->dc, env->draw.brush, nullptr);
    Gdi_Select(env->dc, env->draw.pen, nullptr);
    Gdi_FillRectangle(env->dc, Draw_ScreenRect(env), &env->draw.brush);
  }
}

void resize_device(EnvContext* env, int width, int height) {
  if (env->display) IDisplay_ResizeDevice(env->display, width, height);
}

// These makers ignore the class id, which lets one maker be registered for several ids.
int new_bitmap(std::uint32_t, IShell* shell, IModule* module, void** out) { return IBitmap_New(shell, module, reinterpret_cast<IBitmap**>(out)); }
int new_graphics(std::uint32_t, IShell* shell, IModule* module, void** out) { return IGraphics_New(shell, module, reinterpret_cast<IGraphics**>(out)); }
int new_transform(std::uint32_t, IShell* shell, IModule* module, void** out) { return ITransform_New(shell, module, reinterpret_cast<ITransform**>(out)); }
int new_image(std::uint32_t, IShell* shell, IModule* module, void** out) { return IImage_New(shell, module, reinterpret_cast<IImage**>(out)); }

// The shell's resource images: a new image of the class, decoded from the stream, drawn as a
// transparent copy (raster-op 7; the second value is not used by that parameter).
IImage* make_resource_image(IShell* shell, std::uint32_t clsid, IMemAStream* stream) {
  void* object = nullptr;
  // Failure gives null; on success the new object is handed to the caller, and nothing here
  // releases it.
  if (IShell_CreateInstance(shell, clsid, &object) != NAV_SUCCESS || !object) return nullptr;
  auto* image = static_cast<IImage*>(object);
  IImage_SetStream(image, stream);
  IImage_SetParm(image, IPARM_ROP, NAV_ROP_TRANSPARENT, -1);
  return image;
}

// A picture file as an image: decoded from the stream, its parameters as made.
IImage* make_file_image(IShell* shell, std::uint32_t clsid, IMemAStream* stream) {
  void* object = nullptr;
  if (IShell_CreateInstance(shell, clsid, &object) != NAV_SUCCESS || !object) return nullptr;
  auto* image = static_cast<IImage*>(object);
  IImage_SetStream(image, stream);
  return image;
}

}  // namespace

}  // namespace nav

int Draw_NewDisplay(std::uint32_t, IShell* shell, IModule* module, void** out) { return IDisplay_New(shell, module, reinterpret_cast<IDisplay**>(out)); }

void Draw_Register() {
  using namespace nav;
  static const EnvPartOps drawing{drawing_create, drawing_destroy};
  // The parts without a destroy function leave their handles to the drawing part: drawing_destroy
  // deletes the default font, pen and brush made by system_font_create and display_create.
  static const EnvPartOps system_font{system_font_create, nullptr};
  static const EnvPartOps fonts{fonts_create, nullptr};
  static const EnvPartOps display{display_create, nullptr};
  Env_RegisterPart(ENV_PART_DRAWING, &drawing);
  Env_RegisterPart(ENV_PART_SYSTEM_FONT, &system_font);
  Env_RegisterPart(ENV_PART_FONTS, &fonts);
  Env_RegisterPart(ENV_PART_DISPLAY, &display);
  Env_SetResizeDeviceHook(resize_device);
  Env_RegisterClass(CLSID_DISPLAY, Draw_NewDisplay);
  Env_RegisterClass(CLSID_DISPLAY1, Draw_NewDisplay);
  Env_RegisterClass(CLSID_BITMAP, new_bitmap);
  Env_RegisterClass(CLSID_DIB, new_bitmap);
  Env_RegisterClass(CLSID_GRAPHICS, new_graphics);
  Env_RegisterClass(CLSID_TRANSFORM, new_transform);
  for (std::uint32_t id : {CLSID_IMAGE_BMP, CLSID_IMAGE_PNG, CLSID_IMAGE_JPEG}) Env_RegisterClass(id, new_image);
  Shell_SetImageMaker(make_resource_image);
  Shell_SetFileImageMaker(make_file_image);
}
