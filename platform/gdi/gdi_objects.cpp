// Creating, describing and deleting drawing objects; palettes; clip regions.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/api/gdi.h"
#include "platform/base/faults.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"

using platform::PixelFormat;
using platform::Surface;
using namespace platform::gdi;

namespace {

// CreatePen refuses anything wider; 512 itself still passes.
constexpr int kMaxPenWidth = 512;

// Sets the last error and returns a typed null, so a creator can fail in one return statement. H
// appears only in the return type and cannot be deduced, so callers must name it.
template <class H>
H fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// Lets a configured fault make bitmap creation fail. The creators call it after their argument
// checks and before allocating, so nothing has to be undone. On true the last error is already set
// and the caller just returns null.
bool bitmap_fault() {
  if (auto error = platform::injected_fault("gdi.create", u"bitmap")) {
    SetLastError(*error);
    return true;
  }
  return false;
}

// The header a DIB of this surface's format would carry (top-down rows).
BITMAPINFOHEADER header_for(const Surface& s) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(h);
  h.biWidth = s.width();
  // In a DIB header the sign of the height gives the row order: a top-down surface of 10 rows gets
  // -10, a bottom-up one gets 10.
  h.biHeight = s.bottom_up() ? s.height() : -s.height();
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(platform::bits_per_pixel(s.format()));
  // BI_RGB at 16 bits means 5-5-5, so a 5-6-5 surface has to be marked BI_BITFIELDS and described
  // by masks.
  h.biCompression = s.format() == PixelFormat::Rgb565 ? BI_BITFIELDS : BI_RGB;
  h.biSizeImage = static_cast<DWORD>(s.size_bytes());
  if (platform::is_indexed(s.format())) h.biClrUsed = static_cast<DWORD>(s.palette().size());
  return h;
}

// Fills the masks in the order red, green, blue. The 5-6-5 green mask 0x07E0 is six bits wide,
// against five in 0x03E0. Formats not listed get zeros.
void masks_for(PixelFormat f, DWORD (&m)[3]) {
  switch (f) {
    case PixelFormat::Rgb565: m[0] = 0xF800, m[1] = 0x07E0, m[2] = 0x001F; break;
    case PixelFormat::Rgb555: m[0] = 0x7C00, m[1] = 0x03E0, m[2] = 0x001F; break;
    case PixelFormat::Rgb32: m[0] = 0xFF0000, m[1] = 0xFF00, m[2] = 0xFF; break;
    default: m[0] = m[1] = m[2] = 0; break;
  }
}

HBITMAP insert_bitmap(std::shared_ptr<BitmapObject> b) { return static_cast<HBITMAP>(objects().insert(std::move(b))); }

HBITMAP default_bitmap() { return static_cast<HBITMAP>(objects().default_bitmap()->handle()); }

// Accepts corners in either order: (10, 5, 2, 20) becomes (2, 5, 10, 20).
RECT normalised(int l, int t, int r, int b) { return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)}; }

RECT intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Disjoint rectangles give crossed edges: spans 0 to 10 and 20 to 30 yield left 20, right 10.
  // Such results, and rectangles that merely touch, collapse to all zeros so that emptiness has
  // one form.
  if (r.right <= r.left || r.bottom <= r.top) r = RECT{0, 0, 0, 0};
  return r;
}

// A clip is kept as a single rectangle, so COMPLEXREGION is never reported.
int clip_result(const DcObject& d) { return d.device_clip().empty() ? NULLREGION : SIMPLEREGION; }

}  // namespace

HPEN CreatePen(int style, int width, COLORREF colour) {
  if ((style != PS_SOLID && style != PS_DASH && style != PS_NULL) || width > kMaxPenWidth)
    return fail<HPEN>(ERROR_INVALID_PARAMETER);
  // Only the upper limit is rejected above; a negative width is accepted and stored as 0.
  return static_cast<HPEN>(objects().insert(std::make_shared<PenObject>(style, std::max(width, 0), colour)));
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  return static_cast<HBRUSH>(objects().insert(std::make_shared<BrushObject>(BS_SOLID, colour)));
}

// The brush gets its own copy of the surface and does not count as a selection of the bitmap, so
// the bitmap can be deleted while the brush is in use. Whether the source was a device monochrome
// bitmap must be recorded now, because the copied surface cannot tell. The source handle is kept
// for GetObjectW to report and keeps nothing alive.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  auto b = objects().lookup_as<BitmapObject>(bitmap, ObjectKind::Bitmap);
  if (!b) return fail<HBRUSH>(ERROR_INVALID_HANDLE);
  if (b->surface->width() == 0 || b->surface->height() == 0) return fail<HBRUSH>(ERROR_INVALID_PARAMETER);
  auto brush = std::make_shared<BrushObject>(BS_PATTERN, 0);
  brush->pattern = std::make_shared<const Surface>(*b->surface);
  brush->mono_pattern = b->device_mono();
  brush->pattern_source = bitmap;
  return static_cast<HBRUSH>(objects().insert(brush));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  if (width < 0 || height < 0 || planes != 1) return fail<HBITMAP>(ERROR_INVALID_PARAMETER);
  PixelFormat format;
  switch (bits_per_pixel) {
    case 1: format = PixelFormat::Mono1; break;
    case 16: format = PixelFormat::Rgb565; break;
    case 24: format = PixelFormat::Rgb24; break;
    case 32: format = PixelFormat::Rgb32; break;
    default: return fail<HBITMAP>(ERROR_INVALID_PARAMETER);
  }
  // An empty bitmap is answered with the shared 1 x 1 monochrome one, which ignores deletion, so
  // the caller may pass it to DeleteObject as usual. The depth was checked first, so an
  // unsupported depth fails even at zero size.
  if (width == 0 || height == 0) return default_bitmap();
  if (!Surface::fits(width, height, format)) return fail<HBITMAP>(ERROR_NOT_ENOUGH_MEMORY);
  if (bitmap_fault()) return nullptr;
  auto surface = std::make_shared<Surface>(width, height, format);
  if (bits) {
    // The caller's rows are padded to 2 bytes, while only the bytes holding pixels are copied.
    // Three pixels at 24 bits are 72 bits: the stride is (72 + 15) / 16 * 2 = 10 bytes and
    // row_bytes is (72 + 7) / 8 = 9.
    const std::size_t src_stride = ((static_cast<std::size_t>(width) * bits_per_pixel + 15) / 16) * 2;
    const std::size_t row_bytes = (static_cast<std::size_t>(width) * bits_per_pixel + 7) / 8;
    const auto* src = static_cast<const std::uint8_t*>(bits);
    // Rows are copied one by one through row(y), because the surface's stride need not equal the
    // caller's.
    for (int y = 0; y < height; ++y) std::memcpy(surface->row(y), src + y * src_stride, row_bytes);
  }
  return insert_bitmap(std::make_shared<BitmapObject>(surface));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  auto d = dc_or_fail(dc);
  if (!d) return nullptr;
  if (width < 0 || height < 0) return fail<HBITMAP>(ERROR_INVALID_PARAMETER);
  if (width == 0 || height == 0) return default_bitmap();
  // The format follows the surface currently in the DC, so a memory DC still holding its default
  // bitmap produces monochrome bitmaps.
  const Surface& like = *d->surface;
  if (!Surface::fits(width, height, like.format())) return fail<HBITMAP>(ERROR_NOT_ENOUGH_MEMORY);
  if (bitmap_fault()) return nullptr;
  auto surface = std::make_shared<Surface>(width, height, like.format());
  // Pixels of an indexed format are only indexes, so the new bitmap needs the same colour table
  // for them to mean the same colours.
  if (platform::is_indexed(like.format())) surface->palette() = like.palette();
  auto b = std::make_shared<BitmapObject>(surface);
  if (d->memory && d->bitmap->dib) {  // a DC holding a DIB section makes DIB sections of its kind
    b->dib = true;
    b->header = header_for(*surface);
    masks_for(surface->format(), b->masks);
  }
  return insert_bitmap(b);
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
  // Cleared before any check, so that each failure below leaves the caller with a null pointer.
  if (bits) *bits = nullptr;
  // A null DC is allowed. A given one is only checked for validity; the format comes from the
  // header.
  if (dc && !dc_or_fail(dc)) return nullptr;
  if (section) return fail<HBITMAP>(ERROR_INVALID_PARAMETER);  // sections of file mappings are not drawn here
  auto layout = platform::parse_dib(info, std::numeric_limits<std::size_t>::max(), usage);
  if (!layout) return fail<HBITMAP>(layout.error());
  if (bitmap_fault()) return nullptr;
  auto surface = std::make_shared<Surface>(layout->width, layout->height, layout->format, layout->order);
  if (platform::is_indexed(layout->format) && !layout->palette.empty()) surface->palette() = layout->palette;
  auto b = std::make_shared<BitmapObject>(surface);
  b->dib = true;
  b->header = layout->header;
  std::memcpy(b->masks, layout->masks, sizeof(b->masks));
  // The caller gets the surface's own memory, not a copy, so writes through it change the bitmap
  // directly. The pointer is good only while that surface exists.
  if (bits) *bits = surface->data();
  return insert_bitmap(b);
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  return static_cast<HRGN>(objects().insert(std::make_shared<RegionObject>(normalised(left, top, right, bottom))));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (!rect) return fail<HRGN>(ERROR_INVALID_PARAMETER);
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0 || palette->palNumEntries > 256)
    return fail<HPALETTE>(ERROR_INVALID_PARAMETER);
  // The entries are copied, so the caller may free its LOGPALETTE afterwards. The check above
  // limits the count to 1 to 256.
  std::vector<PALETTEENTRY> entries(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return static_cast<HPALETTE>(objects().insert(std::make_shared<PaletteObject>(std::move(entries))));
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL force_background) {
  auto d = dc_or_fail(dc);
  if (!d) return nullptr;
  auto p = objects().lookup_as<PaletteObject>(palette, ObjectKind::Palette);
  if (!p) return fail<HPALETTE>(ERROR_INVALID_HANDLE);
  // Read before select overwrites the slot. Null means that the DC had no palette.
  HPALETTE previous = d->palette ? static_cast<HPALETTE>(d->palette->handle()) : nullptr;
  // The result needs no check, as the table refuses only bitmaps.
  objects().select(d->palette, p);
  return previous;
}

// Surfaces are true colour or carry their own colour tables, so there is no system palette to
// map into: the selected palette only resolves palette-relative colours.
UINT RealizePalette(HDC dc) {
  if (!dc_or_fail(dc)) return GDI_ERROR;
  return 0;
}

BOOL DeleteObject(HGDIOBJ object) { return objects().remove(object) ? TRUE : FALSE; }

HGDIOBJ GetStockObject(int index) {
  auto o = objects().stock(index);
  // Covers an index out of range as well as a slot that holds no object.
  if (!o) return fail<HGDIOBJ>(ERROR_INVALID_PARAMETER);
  return o->handle();
}

int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
  auto o = objects().lookup(object);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const int n = o->describe(size, out);
  // Zero means a buffer too small for the record or a kind without a description, such as a
  // region. A null buffer is no error: it asks for the size needed.
  if (n == 0) SetLastError(ERROR_INVALID_PARAMETER);
  return n;
}

int SelectClipRgn(HDC dc, HRGN region) {
  auto d = dc_or_fail(dc);
  if (!d) return RGN_ERROR;
  if (!region) {
    // Removes the clip altogether, unlike an empty region, which leaves a clip that admits
    // nothing.
    d->clip.reset();
    return clip_result(*d);
  }
  auto r = objects().lookup_as<RegionObject>(region, ObjectKind::Region);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return RGN_ERROR;
  }
  // The rectangle is copied, so the region stays unselected and can be deleted straight away.
  d->clip = r->rect;
  return clip_result(*d);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  auto d = dc_or_fail(dc);
  if (!d) return RGN_ERROR;
  const RECT rect{left, top, right, bottom};
  // Without a clip the rectangle becomes the clip; intersecting it with itself turns an empty or
  // reversed one into all zeros. Otherwise the clip can only shrink: 0 to 100 cut by 50 to 150
  // leaves 50 to 100.
  d->clip = d->clip ? intersect(*d->clip, rect) : intersect(rect, rect);
  return clip_result(*d);
}

int GetClipBox(HDC dc, LPRECT rect) {
  auto d = dc_or_fail(dc);
  if (!d) return RGN_ERROR;
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return RGN_ERROR;
  }
  *rect = d->clip_box();
  return clip_result(*d);
}
