// IFont: text drawing and measuring. Both use the font selected into the current device
// context; the font object's own platform font is selected only by the display (font id
// 0x8000 through IDisplay_SetFont, 0x8002 while drawing).
#include <new>

#include "nav/draw/draw_internal.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"

namespace nav {
namespace {

// Holds a height and, once made, a platform font that font_release deletes. Drawing and measuring
// do not select that handle.
struct FontObject : NavObject<IFont> {
  EnvContext* env;
  std::int32_t height;  // pixels; 0 or less: not set
  HFONT handle;         // null until made
  IFontOps table;
};

FontObject* self_of(IBase* f) { return static_cast<FontObject*>(static_cast<IFont*>(f)); }
FontObject* self_of(IFont* f) { return static_cast<FontObject*>(f); }

std::uint32_t font_release(IBase* f) {
  FontObject* self = self_of(f);
  if (--self->refs > 0) return static_cast<std::uint32_t>(self->refs);
  if (self->handle) DeleteObject(self->handle);
  IShell* shell = self->shell;
  IModule* module = self->module;
  self->~FontObject();
  Helper_Free(self);
  Nav_ReleaseAndClear(shell);
  Nav_ReleaseAndClear(module);
  return 0;
}

// The font answers for both ids with itself and a new reference; another id clears *out.
int query_interface(IFont* f, std::uint32_t clsid, void** out) {
  if (!out) return NAV_EFAILED;
  if (clsid == CLSID_BASE || clsid == CLSID_FONT) {
    *out = Nav_AddRef(f);
    return NAV_SUCCESS;
  }
  *out = nullptr;
  return NAV_ENOINTERFACE;
}

// A count of -1 means the text up to its terminator, so u"Menu" gives 4 and a null text 0. Other
// counts pass unchanged.
int whole(const char16_t* text, int count) { return count == -1 ? static_cast<int>(text ? Helper_wcslen(text) : 0) : count; }

// The width goes to *width, not to the return value, which is always success.
int measure_text(IFont* f, const char16_t* text, int count, int max_width, int* fit, int* width) {
  count = whole(text, count);
  int w = 0, h = 0;
  Gdi_TextFit(self_of(f)->env->dc, text, count, max_width, fit, &w, &h);
  if (width) *width = w;
  return NAV_SUCCESS;
}

// The size argument is ignored, so out must have room for a whole NavFontInfo.
int get_info(IFont* f, void* out, int) {
  FontObject* self = self_of(f);
  NavFontInfo info{static_cast<std::int16_t>(self->height), 0};
  // With no height of its own the font reports that of the context's current font, measured on one
  // letter. The answer can thus change with the selected font.
  if (self->height <= 0) {
    int h = 0;
    Gdi_TextSize(self->env->dc, u"A", 1, nullptr, &h);
    info.ascent = static_cast<std::int16_t>(h);
  }
  if (out) Helper_memcpy(out, &info, sizeof info);
  return NAV_SUCCESS;
}

// The bitmap and both colours are ignored: text goes to the context's bitmap in the context's text
// colour. Without a rectangle x and y are used as given.
int draw_text(IFont* f, IBitmap*, int x, int y, const char16_t* text, int count, NavRGB, NavRGB, const NavRect* rect,
              std::uint32_t flags) {
  FontObject* self = self_of(f);
  EnvContext* env = self->env;
  NavFontInfo info{};
  get_info(f, &info, sizeof info);
  const int line = info.ascent + info.descent;
  count = whole(text, count);
  if (rect) {
    int width = 0;
    measure_text(f, text, count, rect->dx, nullptr, &width);
    // Alignment replaces x or y only when a flag asks for it, and the first match wins. With the
    // rectangle at x 10, dx 100 and text 40 wide, centred text starts at 10 + 30 = 40 and
    // right-aligned text at 70.
    if (flags & NAV_TEXT_CENTER)
      x = rect->x + (rect->dx - width) / 2;
    else if (flags & NAV_TEXT_RIGHT)
      x = rect->x + rect->dx - width;
    else if (flags & NAV_TEXT_LEFT)
      x = rect->x;
    if (flags & NAV_TEXT_MIDDLE)
      y = rect->y + (rect->dy - line) / 2;
    else if (flags & NAV_TEXT_BOTTOM)
      y = rect->y + rect->dy - line;
    else if (flags & NAV_TEXT_TOP)
      y = rect->y;
  }
  int previous_mode = OPAQUE;
  // The background mode is shared with the graphics fill mode, so the old one is kept and restored
  // after drawing.
  Gdi_SetBkMode(env->dc, (flags & NAV_TEXT_TRANSPARENT) ? TRANSPARENT : OPAQUE, &previous_mode);
  const EnvClip saved = env->draw.display_clip;
  if (rect) {
    NavRect within{};
    if (Draw_Intersect(NavRect{saved.x, saved.y, saved.dx, saved.dy}, *rect, &within)) {
      env->draw.display_clip.x = within.x, env->draw.display_clip.y = within.y;
      env->draw.display_clip.dx = within.dx, env->draw.display_clip.dy = within.dy;
      Draw_ClipTo(env, env->draw.display_clip);
    }
  }
  Gdi_TextOut(env->dc, x, y, text, count);
  if (rect) {
    // Undoes the narrowing for this text; the context stays clipped to the display clip.
    env->draw.display_clip = saved;
    Draw_ClipTo(env, env->draw.display_clip);
  }
  Gdi_SetBkMode(env->dc, previous_mode, nullptr);
  return NAV_SUCCESS;
}

}  // namespace
}  // namespace nav

int IFont_New(IShell* shell, IModule* module, IFont** out, int height) {
  using namespace nav;
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  // The environment is required here because drawing and measuring use it unchecked.
  if (!shell || !module || !Draw_Env()) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(FontObject));
  if (!block) return NAV_ENOMEMORY;
  auto* self = new (block) FontObject{};
  self->table.AddRef = IBase_AddRef;
  self->table.Release = font_release;
  self->table.QueryInterface = query_interface;
  self->table.DrawText = draw_text;
  self->table.MeasureText = measure_text;
  self->table.GetInfo = get_info;
  self->ops = &self->table;
  self->shell = Nav_AddRef(shell);
  self->module = Nav_AddRef(module);
  self->refs = 1;
  self->env = Draw_Env();
  self->height = height;
  // Without a height the platform font is left unmade until IFont_GetHandle needs it.
  if (height > 0) Gdi_CreateFont(height, &self->handle);
  *out = self;
  return NAV_SUCCESS;
}

// Makes the platform font on first use, at the environment's large height, and stores that height
// so get_info reports it from then on. Null when no large height is set.
HFONT* IFont_GetHandle(IFont* font) {
  using namespace nav;
  FontObject* self = self_of(font);
  if (!self->handle) {
    const int height = self->env ? self->env->large_height : 0;
    if (height < 1) return nullptr;
    self->height = height;
    Gdi_CreateFont(height, &self->handle);
  }
  // Points into the font record, so it is valid only while the font lives.
  return &self->handle;
}
