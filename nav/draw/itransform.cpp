// ITransform: scaled copies of a bitmap centred on a box, and copies through an 8.8 matrix by
// inverse mapping, one pixel at a time.
#include <new>

#include "nav/draw/draw_internal.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/shell/shell.h"

namespace nav {
namespace {

// Offers two ways of copying a bitmap. The simple copy scales by a fixed factor straight into the
// environment's device context. The matrix copy writes into the bitmap given to
// ITransform_SetTarget, or into the device bitmap when there is none, and switches the display's
// destination while it works, restoring it at the end. The target is held without a reference, so
// its owner must keep it alive while the transform may draw.
struct TransformObject : NavObject<ITransform> {
  IDisplay* display;  // the shell's, referenced
  IBitmap* target;    // not referenced
  EnvContext* env;
  ITransformOps table;
};

TransformObject* self_of(IBase* t) { return static_cast<TransformObject*>(static_cast<ITransform*>(t)); }
TransformObject* self_of(ITransform* t) { return static_cast<TransformObject*>(t); }

std::uint32_t transform_release(IBase* t) {
  TransformObject* self = self_of(t);
  if (--self->refs > 0) return static_cast<std::uint32_t>(self->refs);
  Nav_ReleaseAndClear(self->display);
  IShell* shell = self->shell;
  IModule* module = self->module;
  self->~TransformObject();
  Helper_Free(self);
  Nav_ReleaseAndClear(shell);
  Nav_ReleaseAndClear(module);
  return 0;
}

// Scale s of a scale code (16 is 1:1), or 0 for a code that has none.
int scale_of(int code) {
  // Codes 8, 16 and 24 enlarge 2, 4 and 8 times; 40, 48 and 56 shrink to an eighth, a quarter and
  // a half.
  switch (code) {
    case 8: return 32;
    case 16: return 64;
    case 24: return 128;
    case 40: return 2;
    case 48: return 4;
    case 56: return 8;
  }
  return 0;
}

// Moves the corner back by half the growth. A box at x 80 with dx 10 and s 32 starts at 80 - 10 *
// 16 / 32 = 75; with s 8 the shift turns positive and it starts at 82.
int blt_simple(ITransform* t, int x, int y, IBitmap* source, int sx, int sy, int dx, int dy, int code) {
  TransformObject* self = self_of(t);
  const int s = scale_of(code);
  if (!s) return NAV_EREFUSED;
  // Centred on the box (x, y, dx, dy).
  const int px = x - (dx * (s - 16)) / 32, py = y - (dy * (s - 16)) / 32;
  // The preset value stays when the bitmap reports no transparent colour, and the copy is then
  // opaque.
  NavRGB key = NAV_TRANSPARENCY_UNSET;
  if (source) IBitmap_GetTransparencyColor(source, &key);
  const int drawn = Gdi_BlitBitmap(self->env->dc, source, px, py, sx, sy, dx, dy, key != NAV_TRANSPARENCY_UNSET, s);
  return drawn ? NAV_SUCCESS : NAV_EREFUSED;
}

int blt_complex(ITransform* t, int margin_x, int margin_y, IBitmap* source, int offset_x, int offset_y, int width, int height,
                const std::int16_t* m) {
  TransformObject* self = self_of(t);
  // Nothing to draw counts as success and leaves the display untouched.
  if (!source || !m || width <= 0 || height <= 0) return NAV_SUCCESS;
  IDisplay* display = self->display;
  IBitmap* saved = IDisplay_GetDestination(display);
  // Without a target of its own the transform draws into the device bitmap.
  IBitmap* device = nullptr;
  if (!self->target) {
    IDisplay_SetDestination(display, nullptr);
    IDisplay_GetDeviceBitmap(display, &device);
  }
  IBitmap* into = self->target ? self->target : device;
  NavRGB key = 0;
  if (into) IBitmap_GetTransparencyColor(into, &key);
  // The margins widen the scan on both sides to make room for turned corners, and the write
  // position adds them back. With offset 0, height 4 and margin 2, j runs from -2 to 5 and rows 0
  // to 7 are written.
  for (int i = offset_x - margin_x; i <= offset_x + margin_x + width - 1; ++i) {
    for (int j = offset_y - margin_y; j <= offset_y + margin_y + height - 1; ++j) {
      const int ri = i - width / 2, rj = j - height / 2;
      // This is the inverse of the matrix when its determinant is 1, as for a rotation; 256 stands
      // for 1.0. For an 8 x 4 source and m = {0, -256, 256, 0}, i = 6 and j = -2 give ri = 2 and
      // rj = -4, so u = 0 and v = 0.
      const int u = width / 2 + (m[3] * ri - m[1] * rj) / 256;
      const int v = height / 2 + (m[0] * rj - m[2] * ri) / 256;
      // Positions that map outside the source keep what the target already had.
      if (u < 0 || u >= width || v < 0 || v >= height) continue;
      NavRGB pixel = 0;
      IDisplay_SetDestination(display, source);
      IBitmap_GetPixel(source, u, v, &pixel);
      IDisplay_SetDestination(display, into);
      if (pixel != key && into) IBitmap_DrawPixel(into, i + margin_x, j + margin_y, pixel);
    }
  }
  // The loop leaves the destination on the bitmap drawn into, so the caller's one must be put
  // back.
  IDisplay_SetDestination(display, saved);
  Nav_ReleaseAndClear(saved);
  Nav_ReleaseAndClear(device);
  return NAV_SUCCESS;
}

}  // namespace
}  // namespace nav

int ITransform_New(IShell* shell, IModule* module, ITransform** out) {
  using namespace nav;
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  EnvContext* env = Draw_Env();
  if (!shell || !module || !env) return NAV_EFAILED;
  void* display = nullptr;
  if (IShell_CreateInstance(shell, CLSID_DISPLAY, &display) != NAV_SUCCESS || !display) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(TransformObject));
  if (!block) {
    // The display was created first here, so running out of memory has to give it back.
    IDisplay_Release(static_cast<IDisplay*>(display));
    return NAV_ENOMEMORY;
  }
  auto* self = new (block) TransformObject{};
  self->table.AddRef = IBase_AddRef;
  self->table.Release = transform_release;
  self->table.TransformBltSimple = blt_simple;
  self->table.TransformBltComplex = blt_complex;
  self->ops = &self->table;
  self->shell = Nav_AddRef(shell);
  self->module = Nav_AddRef(module);
  self->display = static_cast<IDisplay*>(display);
  self->refs = 1;
  self->env = env;
  *out = self;
  return NAV_SUCCESS;
}

// Null returns the matrix copy to the device bitmap.
void ITransform_SetTarget(ITransform* transform, IBitmap* bitmap) {
  if (transform) nav::self_of(transform)->target = bitmap;
}
