// ZvImage_Decode: a picture's bytes into an IBitmap of 5-5-5 pixels (bit 15 opaque), with its
// colour DIB section and, when some pixel is transparent, a one-bit mask.
#include <cstring>

#include "nav/draw/draw_internal.h"
#include "nav/draw/zvimage_decode.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/shell/shell.h"

// Returns a new bitmap that the caller must release, or null for missing, empty or undecodable
// data and when the object or its pixels cannot be allocated. Decoding comes first, so bad data
// never creates an object.
IBitmap* ZvImage_Decode(IShell* shell, const void* data, int length) {
  using namespace nav;
  if (!data || length <= 0) return nullptr;
  auto picture = zvimage::decode(std::span(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length)),
                                 platform::image::device_limits());
  if (!picture) return nullptr;
  void* object = nullptr;
  if (IShell_CreateInstance(shell, CLSID_DIB, &object) != NAV_SUCCESS || !object) return nullptr;
  auto* bitmap = static_cast<IBitmap*>(object);
  BitmapObject* b = Bitmap_Record(bitmap);
  b->pixels = static_cast<std::uint8_t*>(NAV_ALLOC(picture->pixels.size()));
  if (!b->pixels) {
    // Releasing the half-built object here keeps the failure from leaking it.
    IBitmap_Release(bitmap);
    return nullptr;
  }
  std::memcpy(b->pixels, picture->pixels.data(), picture->pixels.size());
  b->transparency = 0xFFFFFFFF;
  // The size, stride and depth must be set before the two GDI calls below, which receive only the
  // bitmap and no separate description of its pixels.
  b->width = picture->width;
  b->height = picture->height;
  b->stride = picture->stride;
  b->word = 0;
  b->bits_per_pixel = 16;
  b->green_bits = 15;
  // A handle already in the record is deleted before it is overwritten, or it would leak.
  if (b->colour) Gdi_DeleteObject(nullptr, b->colour);
  b->colour = Gdi_CreateDibFromImage(nullptr, bitmap);
  if (b->mask) Gdi_DeleteObject(nullptr, b->mask);
  b->mask = Gdi_CreateDibFromRows(nullptr, bitmap);
  return bitmap;
}

// Either output may be null when the caller needs just one; a null bitmap gives 0 and leaves both
// untouched.
int ZvImage_GetSize(IBitmap* bitmap, int* width, int* height) {
  if (!bitmap) return 0;
  if (width) *width = Bitmap_Record(bitmap)->width;
  if (height) *height = Bitmap_Record(bitmap)->height;
  return 1;
}

int ZvImage_GetDepth(IBitmap* bitmap, int* depth) {
  if (!bitmap) return 0;
  if (depth) *depth = Bitmap_Record(bitmap)->bits_per_pixel;
  return 1;
}

// Builds a mask from the current pixels and leaves the one held in the record alone. The result is
// null when every pixel is opaque.
HBITMAP ZvImage_CreateMask(HDC dc, IBitmap* bitmap) {
  if (!bitmap) return nullptr;
  const BitmapObject* b = Bitmap_Record(bitmap);
  return nav::zvimage::create_mask(dc, b->pixels, b->width, b->height, b->stride);
}
