// IBitmap: a platform bitmap (and, for decoded pictures, their pixels and mask). Its pixel
// operations act on the environment's current device context, that is on the display's
// destination, not on the bitmap they are called on.
#include <new>

#include "nav/draw/draw_internal.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/shell/shell.h"

namespace nav {
namespace {

// Casts down in two steps, base to interface to record, which holds only for objects built by
// IBitmap_New.
BitmapObject* self_of(IBase* b) { return static_cast<BitmapObject*>(static_cast<IBitmap*>(b)); }

std::uint32_t bitmap_add_ref(IBase* b) { return static_cast<std::uint32_t>(++self_of(b)->refs); }

// Counts down, and the call that reaches zero frees the pixels, palette, both platform bitmaps and
// the record itself. It returns the references left, 0 meaning the pointer is no longer usable.
std::uint32_t bitmap_release(IBase* b) {
  BitmapObject* self = self_of(b);
  if (--self->refs > 0) return static_cast<std::uint32_t>(self->refs);
  Helper_Free(self->pixels);
  Helper_Free(self->palette);
  Gdi_DeleteObject(nullptr, self->colour);
  Gdi_DeleteObject(nullptr, self->mask);
  // Copied out first because the record's memory is gone by the time the two references are
  // dropped.
  IShell* shell = self->shell;
  IModule* module = self->module;
  self->~BitmapObject();
  Helper_Free(self);
  Nav_ReleaseAndClear(shell);
  Nav_ReleaseAndClear(module);
  return 0;
}

// Serves both conversion directions, so a colour passes to native form and back unchanged.
NavRGB same_colour(IBitmap*, NavRGB colour) { return colour; }

int draw_pixel(IBitmap* b, int x, int y, NavRGB colour) {
  if (EnvContext* env = Bitmap_Record(b)->env) Gdi_SetPixel(env->dc, x, y, Nav_ToColorref(colour));
  return NAV_SUCCESS;
}

// Without an environment nothing is read and *out receives the conversion of COLORREF 0, which is
// black.
int get_pixel(IBitmap* b, int x, int y, NavRGB* out) {
  COLORREF c = 0;
  if (EnvContext* env = Bitmap_Record(b)->env) Gdi_GetPixel(env->dc, x, y, &c);
  if (out) *out = Nav_FromColorref(c);
  return NAV_SUCCESS;
}

// Gets a display from the shell, aims it at this bitmap and lets its BitBlt do the work, so
// clipping and rop handling are those of the display. The result reports whether a display could
// be had, not how the blit went.
int blt_in(IBitmap* b, int x, int y, int dx, int dy, IBitmap* source, int sx, int sy, int rop) {
  void* object = nullptr;
  if (IShell_CreateInstance(Bitmap_Record(b)->shell, CLSID_DISPLAY, &object) != NAV_SUCCESS || !object) return NAV_EFAILED;
  auto* display = static_cast<IDisplay*>(object);
  IDisplay_SetDestination(display, b);
  IDisplay_BitBlt(display, x, y, dx, dy, source, sx, sy, rop);
  // Null selects the display's own device bitmap again, so later drawing on the shared context
  // does not land in b.
  IDisplay_SetDestination(display, nullptr);
  IDisplay_Release(display);
  return NAV_SUCCESS;
}

// The bitmap's own size (not the screen's: a bitmap made 10 x 10 reports 10 x 10).
int get_info(IBitmap* b, void* out, int size) {
  // A larger buffer is accepted, but only sizeof(NavBitmapInfo) bytes are written.
  if (!out || size < static_cast<int>(sizeof(NavBitmapInfo))) return NAV_EFAILED;
  const BitmapObject* self = Bitmap_Record(b);
  const NavBitmapInfo info{self->width, self->height, 0};
  Helper_memcpy(out, &info, sizeof info);
  return NAV_SUCCESS;
}

int create_compatible(IBitmap* b, IBitmap** out, int width, int height) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  void* object = nullptr;
  if (IShell_CreateInstance(Bitmap_Record(b)->shell, CLSID_BITMAP, &object) != NAV_SUCCESS || !object) return NAV_ENOMEMORY;
  auto* made = static_cast<IBitmap*>(object);
  if (IBitmap_Resize(made, width, height) != NAV_SUCCESS) {  // no pixels: no bitmap
    IBitmap_Release(made);
    return NAV_ENOMEMORY;
  }
  // IBitmap_Resize makes only the platform bitmap and leaves the size fields alone, so they are
  // set here; get_info and the CLSID_DIB copy read them.
  Bitmap_Record(made)->width = static_cast<std::uint16_t>(width);
  Bitmap_Record(made)->height = static_cast<std::uint16_t>(height);
  *out = made;
  return NAV_SUCCESS;
}

int query_interface(IBitmap* b, std::uint32_t clsid, void** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  BitmapObject* self = Bitmap_Record(b);
  switch (clsid) {
    case CLSID_BASE:
      IBitmap_AddRef(b);
      *out = b;
      return NAV_SUCCESS;
    // Hands out a separate bitmap of the same size with this one's picture blitted into it. The
    // caller owns it, and drawing on it leaves the original alone.
    case CLSID_DIB: {
      IBitmap* copy = nullptr;
      if (create_compatible(b, &copy, self->width, self->height) != NAV_SUCCESS) return NAV_EFAILED;
      const int result = IBitmap_BltIn(copy, 0, 0, self->width, self->height, b, 0, 0, NAV_ROP_COPY);
      *out = copy;
      return result;
    }
    // Makes a new transform object whose target is this bitmap; the caller gets the transform, not
    // the bitmap.
    case CLSID_TRANSFORM: {
      void* object = nullptr;
      if (IShell_CreateInstance(self->shell, CLSID_TRANSFORM, &object) != NAV_SUCCESS || !object) return NAV_EFAILED;
      ITransform_SetTarget(static_cast<ITransform*>(object), b);
      *out = object;
      return NAV_SUCCESS;
    }
    default:
      // Including 0x1001046, whose environment field nothing fills.
      return NAV_EFAILED;
  }
}

// Only records the colour. It matters when this bitmap is later the source of a transparent blit.
int set_transparency(IBitmap* b, NavRGB colour) {
  Bitmap_Record(b)->transparency = colour;
  return NAV_SUCCESS;
}

int get_transparency(IBitmap* b, NavRGB* out) {
  if (out) *out = Bitmap_Record(b)->transparency;
  return NAV_SUCCESS;
}

}  // namespace
}  // namespace nav

int IBitmap_New(IShell* shell, IModule* module, IBitmap** out) {
  using namespace nav;
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(BitmapObject));
  if (!block) return NAV_ENOMEMORY;
  auto* self = new (block) BitmapObject{};
  self->table.AddRef = bitmap_add_ref;
  self->table.Release = bitmap_release;
  self->table.QueryInterface = query_interface;
  self->table.RGBToNative = same_colour;
  self->table.NativeToRGB = same_colour;
  self->table.DrawPixel = draw_pixel;
  self->table.GetPixel = get_pixel;
  self->table.BltIn = blt_in;
  self->table.GetInfo = get_info;
  self->table.CreateCompatibleBitmap = create_compatible;
  self->table.SetTransparencyColor = set_transparency;
  self->table.GetTransparencyColor = get_transparency;
  // The operations table lives inside the record, so the record must not be moved or copied to
  // another address.
  self->ops = &self->table;
  self->transparency = NAV_TRANSPARENCY_UNSET;
  self->shell = Nav_AddRef(shell);
  self->module = Nav_AddRef(module);
  self->refs = 1;
  // Stored without a check, which is why the pixel operations test env before they draw.
  self->env = Draw_Env();
  *out = self;
  return NAV_SUCCESS;
}

// Drops the old platform bitmap before making the new one, so the old picture is lost, and after a
// failure the object has no platform bitmap. Width and height fields stay as they were; callers
// set them.
int IBitmap_Resize(IBitmap* bitmap, int width, int height) {
  BitmapObject* self = Bitmap_Record(bitmap);
  if (self->colour) nav::Gdi_DeleteObject(nullptr, self->colour);
  self->colour = nav::Gdi_CreateBlankBitmap(nullptr, width, height);
  return self->colour ? NAV_SUCCESS : NAV_ENOMEMORY;
}
