// IDisplay: text, rectangles and blits into the display's destination (the back buffer unless
// another bitmap was set), the per-display fonts and the display clip rectangle.
#include <algorithm>
#include <new>

#include "nav/draw/draw_internal.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/shell/shell.h"
#include "platform/api/sysinfo.h"

namespace nav {
namespace {

// One slot for each font id from NAV_FONT_NORMAL to NAV_FONT_USER.
constexpr int kFonts = 4;

// Fonts, destination and text colour are kept for each display, while the clip rectangles, the
// wanted pen colour and the drawing context belong to the environment. A change to those through
// one display is therefore seen by the others.
struct DisplayObject : NavObject<IDisplay> {
  EnvContext* env;
  IFont* fonts[kFonts];     // per display, null until IDisplay_SetFont
  IFont* defaults[kFonts];  // referenced
  IBitmap* destination;     // not referenced
  IBitmap* device;          // owned
  NavRGB text_colour;
  IDisplayOps table;
};

DisplayObject* self_of(IBase* d) { return static_cast<DisplayObject*>(static_cast<IDisplay*>(d)); }
DisplayObject* self_of(IDisplay* d) { return static_cast<DisplayObject*>(d); }

// Turns a font id into an array index: 0x8000 gives 0 and 0x8002 gives 2. An id outside the range
// falls back to slot 0, the normal font, so the index is always valid.
int slot_of(int font) { return font >= NAV_FONT_NORMAL && font <= NAV_FONT_USER ? font - NAV_FONT_NORMAL : 0; }

// The font set for this display wins over the default. The result can be null when the default
// could not be made, so callers test it.
IFont* font_in_effect(DisplayObject* self, int font) {
  const int i = slot_of(font);
  return self->fonts[i] ? self->fonts[i] : self->defaults[i];
}

// Gives back the fonts, defaults and device bitmap the display holds. The destination is left
// alone because the display took no reference to it.
std::uint32_t display_release(IBase* d) {
  DisplayObject* self = self_of(d);
  if (--self->refs > 0) return static_cast<std::uint32_t>(self->refs);
  for (int i = 0; i < kFonts; ++i) {
    Nav_ReleaseAndClear(self->fonts[i]);
    Nav_ReleaseAndClear(self->defaults[i]);
  }
  Nav_ReleaseAndClear(self->device);
  // Saved before the record is freed, since both are released after it.
  IShell* shell = self->shell;
  IModule* module = self->module;
  self->~DisplayObject();
  Helper_Free(self);
  Nav_ReleaseAndClear(shell);
  Nav_ReleaseAndClear(module);
  return 0;
}

// The return value is the line height, ascent plus descent. IFont reports its whole height as
// ascent, so a 16 pixel font gives ascent 16, descent 0 and returns 16. Without a font everything
// is 0.
int get_font_metrics(IDisplay* d, int font, int* ascent, int* descent) {
  IFont* f = font_in_effect(self_of(d), font);
  NavFontInfo info{};
  if (f) IFont_GetInfo(f, &info, sizeof info);
  if (ascent) *ascent = info.ascent;
  if (descent) *descent = info.descent;
  return info.ascent + info.descent;
}

// Without a font the width is 0 and *fit is not written.
int measure_text(IDisplay* d, int font, const char16_t* text, int count, int max_width, int* fit) {
  IFont* f = font_in_effect(self_of(d), font);
  int width = 0;
  if (f) IFont_MeasureText(f, text, count, max_width, fit, &width);
  return width;
}

int draw_text(IDisplay* d, int font, const char16_t* text, int count, int x, int y, const NavRect* rect, std::uint32_t flags) {
  DisplayObject* self = self_of(d);
  IBitmap* destination = self->destination;
  const NavRGB foreground = destination ? IBitmap_RGBToNative(destination, self->text_colour) : self->text_colour;
  IFont* f = font_in_effect(self, font);
  if (!f) return NAV_SUCCESS;
  // IFont draws with whatever font the context holds, and normally that is the normal one. The
  // large font is therefore selected just for this call and the normal font put back after it.
  // Slots are compared, so an unknown id counts as normal.
  const bool large = slot_of(font) == slot_of(NAV_FONT_LARGE);
  if (large) Gdi_SelectFont(self->env->dc, IFont_GetHandle(f), nullptr);
  // The transparent flag is forced on, so text drawn through a display leaves the background
  // between the letters as it was.
  IFont_DrawText(f, destination, x, y, text, count, foreground, 0, rect, flags | NAV_TEXT_TRANSPARENT);
  if (large)
    if (IFont* normal = font_in_effect(self, NAV_FONT_NORMAL)) Gdi_SelectFont(self->env->dc, IFont_GetHandle(normal), nullptr);
  return NAV_SUCCESS;
}

// Makes a brush for one fill and deletes it again; if the brush cannot be made, nothing is filled.
void fill_with(EnvContext* env, const RECT& r, NavRGB colour) {
  HBRUSH brush = nullptr;
  if (!Gdi_CreateBrush(env->dc, Nav_ToColorref(colour), &brush)) return;
  Gdi_FillRectangle(env->dc, r, &brush);
  DeleteObject(brush);
}

// Draws the fill first and the frame over it, both under the display clip. A null rectangle means
// the whole screen.
int draw_rect(IDisplay* d, const NavRect* rect, NavRGB frame, NavRGB fill, std::uint32_t flags) {
  EnvContext* env = self_of(d)->env;
  Draw_ClipTo(env, env->draw.display_clip);
  const RECT r = rect ? Draw_ToRect(*rect) : Draw_ScreenRect(env);
  if (flags & NAV_RECT_FILL) fill_with(env, r, fill);
  if (flags & NAV_RECT_FRAME) {
    // The wanted pen colour is the one IGraphics set for its lines, so it is borrowed for the
    // frame and then put back. A frame colour of NAV_RGB_NONE takes the fill colour instead.
    const std::uint32_t saved = env->draw.wanted_pen_colour;
    env->draw.wanted_pen_colour = Nav_ToColorref(frame == NAV_RGB_NONE ? fill : frame);
    Display_SyncPenBrush(env, false);
    Draw_Frame(env, r.left, r.top, r.right - r.left, r.bottom - r.top);
    env->draw.wanted_pen_colour = saved;  // the pen in use stays the frame colour until the next sync
  }
  // Each drawing call here ends by applying the graphics clip again, because graphics objects draw
  // on the same context without setting it first.
  return Draw_ClipTo(env, env->draw.graphics_clip);
}

// Fills the rectangle and, when frame is nonzero, draws a black frame on its edge and shrinks the
// caller's rectangle to the area inside.
int fill_rect(IDisplay* d, NavRect* rect, int frame, NavRGB colour) {
  if (!rect) return NAV_EFAILED;
  EnvContext* env = self_of(d)->env;
  Draw_ClipTo(env, env->draw.display_clip);
  fill_with(env, Draw_ToRect(*rect), colour);
  if (frame) {
    env->draw.wanted_pen_colour = 0;
    Display_SyncPenBrush(env, false);
    Draw_Frame(env, rect->x, rect->y, rect->dx, rect->dy);
    // Two pixels go from each side: 0,0 with size 100 x 50 becomes 2,2 with size 96 x 46.
    rect->x = static_cast<std::int16_t>(rect->x + 2);
    rect->y = static_cast<std::int16_t>(rect->y + 2);
    rect->dx = static_cast<std::int16_t>(rect->dx - 4);
    rect->dy = static_cast<std::int16_t>(rect->dy - 4);
  }
  Draw_ClipTo(env, env->draw.graphics_clip);
  return NAV_SUCCESS;
}

// Only the screen rectangle clips a blit; the display clip rectangle does not apply.
int bit_blt(IDisplay* d, int x, int y, int dx, int dy, IBitmap* source, int sx, int sy, int rop) {
  EnvContext* env = self_of(d)->env;
  Gdi_SetClipRect(env->dc, Draw_ScreenRect(env));
  if (source) {
    int previous = 0;
    // Gdi_BlitBitmap XORs while the mix mode is XOR pen, so the mode is switched around the blit
    // and then restored. The mode is shared with IGraphics: if its paint mode is XOR, blits with
    // other rops are affected by it too.
    if (rop == NAV_ROP_XOR) Gdi_SetRop(env->dc, R2_XORPEN, &previous);
    // The scale counts in sixteenths, so 16 copies at the original size.
    Gdi_BlitBitmap(env->dc, source, x, y, sx, sy, dx, dy, rop == NAV_ROP_TRANSPARENT, 16);
    if (rop == NAV_ROP_XOR) Gdi_SetRop(env->dc, previous, nullptr);
  }
  return Draw_ClipTo(env, env->draw.graphics_clip);
}

// Draws nothing itself: it asks the host to repaint through its callback and passes deferred
// along. Without a callback the call has no effect and still succeeds.
int update(IDisplay* d, int deferred) {
  EnvContext* env = self_of(d)->env;
  if (env->notify) env->notify(HOSTNOTIFY_REPAINT, static_cast<std::uint32_t>(deferred), 0, env->notify_data);
  return NAV_SUCCESS;
}

int backlight(IDisplay*, int on) {
  if (on) {
    DWORD flags = 0;
    // The null buffer and zero length ask for the state flags alone. The on state is set again
    // only if the system already reports it; from another state nothing is forced.
    if (GetSystemPowerState(nullptr, 0, &flags) == ERROR_SUCCESS && (flags & POWER_STATE_ON))
      SetSystemPowerState(nullptr, POWER_STATE_ON, POWER_FORCE);
  } else {
    SetSystemPowerState(nullptr, POWER_STATE_USERIDLE, POWER_FORCE);
  }
  return NAV_SUCCESS;
}

// Only the text colour can be set; for other items the given colour comes straight back. The
// returned old colour is read from the shared context, so it may be one that another display set.
NavRGB set_color(IDisplay* d, int item, NavRGB colour) {
  if (item != NAV_COLOR_TEXT) return colour;
  DisplayObject* self = self_of(d);
  COLORREF previous = 0;
  Gdi_SetTextColor(self->env->dc, Nav_ToColorref(colour), &previous);
  self->text_colour = colour;
  return Nav_FromColorref(previous);
}

// Selects the target into the shared context, which redirects the drawing of every object, not
// just this display. Null means the device bitmap.
int set_destination(IDisplay* d, IBitmap* bitmap) {
  DisplayObject* self = self_of(d);
  IBitmap* target = bitmap ? bitmap : self->device;
  if (!target) return NAV_SUCCESS;
  Gdi_SelectBitmap(self->env->dc, Bitmap_Record(target)->colour);
  // No reference is taken, so the caller must keep the bitmap alive until another destination is
  // set.
  self->destination = target;
  return NAV_SUCCESS;
}

// Adds a reference that the caller has to release.
IBitmap* get_destination(IDisplay* d) { return Nav_AddRef(self_of(d)->destination); }

int get_device_bitmap(IDisplay* d, IBitmap** out) {
  // Gives the bitmap currently drawn to, so after IDisplay_SetDestination it is that bitmap and
  // not the back buffer.
  if (out) *out = Nav_AddRef(self_of(d)->destination);
  return NAV_SUCCESS;
}

// The caller gets the previous per-display font; when the display held the last reference to
// it, the font is gone and the caller gets the id's default font instead, so no pointer to a
// released font is ever handed out.
IFont* set_font(IDisplay* d, int font, IFont* value) {
  DisplayObject* self = self_of(d);
  const int i = slot_of(font);
  IFont* previous = self->fonts[i];
  // The new font gains its reference before the old one is released, so setting the same font
  // again cannot destroy it.
  self->fonts[i] = Nav_AddRef(value);
  // Only the normal font stays selected between calls, so only a change to slot 0 has to reach the
  // context at once.
  if (i == 0)
    if (IFont* now = font_in_effect(self, NAV_FONT_NORMAL)) Gdi_SelectFont(self->env->dc, IFont_GetHandle(now), nullptr);
  if (!previous) return self->defaults[i];
  return IFont_Release(previous) > 0 ? previous : self->defaults[i];
}

// Only records the rectangle; the context is clipped to it when draw_rect, fill_rect or text with
// a rectangle draws.
int set_clip_rect(IDisplay* d, const NavRect* rect) {
  EnvContext* env = self_of(d)->env;
  EnvClip& clip = env->draw.display_clip;
  // Without a rectangle: the whole screen, which is what the device bitmap covered.
  const NavRect r = rect ? *rect : NavRect{0, 0, static_cast<std::int16_t>(Draw_ScreenWidth(env)), static_cast<std::int16_t>(Draw_ScreenHeight(env))};
  clip.x = r.x, clip.y = r.y, clip.dx = r.dx, clip.dy = r.dy;
  return NAV_SUCCESS;
}

int get_clip_rect(IDisplay* d, NavRect* out) {
  const EnvClip& clip = self_of(d)->env->draw.display_clip;
  if (out) *out = NavRect{clip.x, clip.y, clip.dx, clip.dy};
  return NAV_SUCCESS;
}

int nop(IDisplay*) { return 1; }

// A white device bitmap of the given size, with its size fields set.
IBitmap* make_device_bitmap(DisplayObject* self, int width, int height) {
  void* object = nullptr;
  if (IShell_CreateInstance(self->shell, CLSID_BITMAP, &object) != NAV_SUCCESS || !object) return nullptr;
  auto* bitmap = static_cast<IBitmap*>(object);
  IBitmap_Resize(bitmap, width, height);
  // IDisplay_ResizeDevice relies on these fields to know how much of the old picture to copy.
  Bitmap_Record(bitmap)->width = static_cast<std::uint16_t>(width);
  Bitmap_Record(bitmap)->height = static_cast<std::uint16_t>(height);
  return bitmap;
}

// Null on failure, which leaves that default slot empty.
IFont* shell_font(IShell* shell) {
  void* font = nullptr;
  return IShell_CreateInstance(shell, CLSID_FONT, &font) == NAV_SUCCESS ? static_cast<IFont*>(font) : nullptr;
}

}  // namespace
}  // namespace nav

int IDisplay_New(IShell* shell, IModule* module, IDisplay** out) {
  using namespace nav;
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell) return NAV_EFAILED;
  EnvContext* env = Draw_Env();
  if (!env) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(DisplayObject));
  if (!block) return NAV_ENOMEMORY;
  // The per-display fonts start out null, so the defaults are in effect until IDisplay_SetFont.
  auto* self = new (block) DisplayObject{};
  self->table.AddRef = IBase_AddRef;
  self->table.Release = display_release;
  self->table.GetFontMetrics = get_font_metrics;
  self->table.MeasureTextEx = measure_text;
  self->table.DrawText = draw_text;
  self->table.DrawRect = draw_rect;
  self->table.BitBlt = bit_blt;
  self->table.Update = update;
  self->table.Backlight = backlight;
  self->table.SetColor = set_color;
  self->table.FillRect = fill_rect;
  self->table.SetDestination = set_destination;
  self->table.GetDestination = get_destination;
  self->table.GetDeviceBitmap = get_device_bitmap;
  self->table.SetFont = set_font;
  self->table.SetClipRect = set_clip_rect;
  self->table.GetClipRect = get_clip_rect;
  self->table.Nop = nop;
  self->ops = &self->table;
  self->shell = Nav_AddRef(shell);
  self->module = Nav_AddRef(module);
  for (int i : {0, 1, 3}) self->defaults[i] = shell_font(shell);
  // Slot 2, the large font, shares the environment's font when there is one. It gets a reference
  // of its own because display_release releases every default.
  self->defaults[2] = env->font_xlarge ? Nav_AddRef(env->font_xlarge) : shell_font(shell);
  self->refs = 1;
  self->env = env;
  *out = self;
  // Needs the shell and environment stored above. Selecting the bitmap afterwards points the
  // shared context at this new display.
  self->device = make_device_bitmap(self, Draw_ScreenWidth(env), Draw_ScreenHeight(env));
  set_destination(self, nullptr);
  return NAV_SUCCESS;
}

void IDisplay_ResizeDevice(IDisplay* display, int width, int height) {
  using namespace nav;
  DisplayObject* self = self_of(display);
  // Made before the old bitmap is touched, so if it fails the display goes on with the old one.
  IBitmap* fresh = make_device_bitmap(self, width, height);
  if (!fresh) return;
  IBitmap* old = self->device;
  self->device = fresh;
  // This also takes the old bitmap out of the context, which it must leave before it can serve as
  // the source of the copy below: GDI allows a bitmap in one device context at a time.
  set_destination(self, nullptr);  // whatever destination was set before
  // The picture drawn so far stays where the old bitmap reached: a program that only passes
  // through a larger size (its window before the menu bar took its share) keeps its screen.
  if (old) {
    // The copy covers the part both sizes share: going from 240 x 320 to 320 x 240 keeps the top
    // left 240 x 240.
    const int dx = std::min<int>(Bitmap_Record(old)->width, width);
    const int dy = std::min<int>(Bitmap_Record(old)->height, height);
    // Clips to the full new size, as a narrower clip left on the context would cut the copy; the
    // graphics clip returns afterwards.
    Gdi_SetClipRect(self->env->dc, RECT{0, 0, width, height});
    Gdi_BlitBitmap(self->env->dc, old, 0, 0, 0, 0, dx, dy, 0, 16);
    Draw_ClipTo(self->env, self->env->draw.graphics_clip);
  }
  Nav_ReleaseAndClear(old);
}
