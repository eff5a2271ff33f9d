// Block transfers between device contexts, bitmaps and caller-held DIBs.
#include <cstdlib>
#include <initializer_list>
#include <limits>

#include "platform/api/gdi.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/rop.h"

using namespace platform::gdi;
namespace raster = platform::raster;
namespace rop = platform::rop;

namespace {

// One axis of a rectangle given by position and signed extent: a negative extent covers the
// pixels before the position, mirrored.
struct Extent {
  std::int64_t start, length;
  bool mirrored;
};
Extent extent(std::int64_t pos, std::int64_t len) {
  // The position itself is included: position 10 with length -4 gives start 7 and length 4,
  // columns 7 to 10. The 64-bit types keep the negation of the smallest int from overflowing.
  if (len < 0) return Extent{pos + len + 1, -len, true};
  return Extent{pos, len, false};
}

// Right and bottom are exclusive. The narrowing to int relies on the coords_ok check made before
// each blit is run, and the mirrored flags are not carried into the rectangle.
raster::Rect rect_of(const Extent& x, const Extent& y) {
  return raster::Rect{static_cast<int>(x.start), static_cast<int>(y.start), static_cast<int>(x.start + x.length),
                      static_cast<int>(y.start + y.length)};
}

// What a blit reads from.
struct Source {
  // Borrowed, not owned: it points at the surface of a DC, a bitmap or a temporary DIB view.
  const platform::Surface* surface = nullptr;
  POINT origin{0, 0};
  bool mono_by_dc = false;
  platform::Rgb bk = 0xFFFFFF;
};

Source source_of(const DcObject& s) {
  return Source{s.surface.get(), s.origin, s.device_mono(), s.resolve(s.bk_colour)};
}

// The extents keep their mirrored flags until run_blit turns them into flips. `back` matters only
// with a mask, and `key` makes the blit read its source whatever the codes are.
struct Blit {
  Extent dx, dy;             // destination, DC coordinates
  Extent sx{0, 0, false}, sy{0, 0, false};  // source, source coordinates
  std::uint8_t fore = rop::kSrcCopy, back = rop::kSrcCopy;
  const platform::Surface* mask = nullptr;
  int mask_x = 0, mask_y = 0;
  std::optional<platform::Rgb> key;
};

// Runs a blit onto `d`; answers FALSE only for a pattern operation without a pattern DC.
BOOL run_blit(const DcObject& d, const Source& src, const Blit& b) {
  platform::blit::Request r;
  r.dest = d.surface.get();
  r.clip = d.device_clip();
  // The origins are added here, so callers give positions relative to their DC. The flag passed as
  // false has no effect, because rect_of ignores it.
  r.dest_rect = rect_of(Extent{b.dx.start + d.origin.x, b.dx.length, false}, Extent{b.dy.start + d.origin.y, b.dy.length, false});
  r.dest_mono_by_bk = d.device_mono();
  r.dest_text = d.resolve(d.text_colour);
  r.dest_bk = d.resolve(d.bk_colour);
  r.source = src.surface;
  r.source_rect = rect_of(Extent{b.sx.start + src.origin.x, b.sx.length, false},
                          Extent{b.sy.start + src.origin.y, b.sy.length, false});
  // Only the difference counts: two negative widths cancel out and the picture is not flipped,
  // while one negative width mirrors it.
  r.flip_x = b.dx.mirrored != b.sx.mirrored;
  r.flip_y = b.dy.mirrored != b.sy.mirrored;
  r.source_mono_by_dc = src.mono_by_dc;
  r.source_bk = src.bk;
  r.fore = b.fore;
  r.back = b.back;
  r.mask = b.mask;
  r.mask_x = b.mask_x;
  r.mask_y = b.mask_y;
  r.key = b.key;
  // Declared outside the block below because the request keeps a pointer to it until run()
  // returns.
  std::optional<raster::Paint> pattern;
  if (rop::uses_pattern(b.fore) || (b.mask && rop::uses_pattern(b.back))) {
    if (d.brush) pattern = d.paint_of(*d.brush);
    if (!pattern) return TRUE;  // the null brush paints nothing
    r.pattern = &*pattern;
  }
  platform::blit::run(r);
  return TRUE;
}

// The background code counts only when a mask can select it.
bool needs_source(const Blit& b) { return rop::uses_source(b.fore) || (b.mask && rop::uses_source(b.back)) || b.key; }

BOOL stretch(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, Blit b) {
  auto d = dc_or_fail(dest);
  if (!d) return FALSE;
  if (!coords_ok({x, y, w, h, sx, sy, sw, sh})) return FALSE;
  Source source;
  // The source handle is looked up only if the operation reads it, so a pure pattern or
  // destination operation works with a null `src`.
  if (needs_source(b)) {
    auto s = dc_or_fail(src);
    if (!s) return FALSE;
    source = source_of(*s);
  }
  // Tested after the handles and coordinates, so an empty blit with a bad handle still fails. Past
  // this point no extent is zero.
  if (w == 0 || h == 0 || sw == 0 || sh == 0) return TRUE;
  b.dx = extent(x, w), b.dy = extent(y, h), b.sx = extent(sx, sw), b.sy = extent(sy, sh);
  return run_blit(*d, source, b);
}

}  // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop3) {
  // Negative sizes do not mirror here as they do in StretchBlt: nothing is drawn, and the result
  // depends on the destination handle alone.
  if (width <= 0 || height <= 0) return dc_or_fail(dest) ? TRUE : FALSE;
  Blit b;
  b.fore = b.back = rop::code_of(rop3);
  return stretch(dest, x, y, width, height, src, sx, sy, width, height, b);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth, int sheight,
                DWORD rop3) {
  Blit b;
  b.fore = b.back = rop::code_of(rop3);
  return stretch(dest, x, y, width, height, src, sx, sy, swidth, sheight, b);
}

BOOL MaskBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, HBITMAP mask, int mx, int my,
             DWORD rop4) {
  Blit b;
  b.fore = rop::code_of(rop4);
  // The top byte of a ROP4 is the background operation and the byte below it the foreground one:
  // in 0xAACC0020 the background code is 0xAA and the foreground 0xCC.
  b.back = static_cast<std::uint8_t>(rop4 >> 24);
  // Declared at this level so that the mask bitmap stays alive while stretch() reads it through
  // the raw pointer in `b`.
  std::shared_ptr<BitmapObject> m;
  if (mask) {
    m = objects().lookup_as<BitmapObject>(mask, ObjectKind::Bitmap);
    if (!m) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (m->surface->format() != platform::PixelFormat::Mono1) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (!coords_ok({mx, my})) return FALSE;
    b.mask = m->surface.get();
    b.mask_x = mx;
    b.mask_y = my;
  } else {
    // Without a mask the background code is dropped and the call behaves like BitBlt.
    b.back = b.fore;
  }
  // Placed after the mask checks, so a bad mask is reported even when the size is empty.
  if (width <= 0 || height <= 0) return dc_or_fail(dest) ? TRUE : FALSE;
  return stretch(dest, x, y, width, height, src, sx, sy, width, height, b);
}

namespace {

// Shared by TransparentImage and TransparentBlt. Negative extents are refused, so nothing is ever
// mirrored here, and the codes stay at their source-copy defaults.
BOOL transparent(HDC dest, int x, int y, int w, int h, const Source& source, int sx, int sy, int sw, int sh,
                 COLORREF key) {
  auto d = dc_or_fail(dest);
  if (!d) return FALSE;
  if (w < 0 || h < 0 || sw < 0 || sh < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!coords_ok({x, y, w, h, sx, sy, sw, sh})) return FALSE;
  if (w == 0 || h == 0 || sw == 0 || sh == 0) return TRUE;
  Blit b;
  b.dx = extent(x, w), b.dy = extent(y, h), b.sx = extent(sx, sw), b.sy = extent(sy, sh);
  // The top byte of the key is dropped, so flag bits in a COLORREF do not affect the match.
  b.key = platform::rgb_from_colorref(key & 0xFFFFFF);
  return run_blit(*d, source, b);
}

}  // namespace

BOOL TransparentImage(HDC dest, int x, int y, int width, int height, HANDLE src, int sx, int sy, int swidth,
                      int sheight, COLORREF key) {
  // Either a DC or a bitmap handle is accepted. `o` keeps the object, and with it the surface that
  // `source` points to, alive until the drawing is done.
  auto o = objects().lookup(src);
  Source source;
  if (o && o->kind() == ObjectKind::Dc) {
    source = source_of(static_cast<const DcObject&>(*o));
  } else if (o && o->kind() == ObjectKind::Bitmap) {
    const auto& bm = static_cast<const BitmapObject&>(*o);
    // A bitmap has no DC state, so the origin stays at 0,0 and the background colour at white.
    source.surface = bm.surface.get();
    source.mono_by_dc = bm.device_mono();
  } else {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return transparent(dest, x, y, width, height, source, sx, sy, swidth, sheight, key);
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth, int sheight,
                    UINT key) {
  auto s = dc_or_fail(src);
  if (!s) return FALSE;
  return transparent(dest, x, y, width, height, source_of(*s), sx, sy, swidth, sheight, key);
}

int StretchDIBits(HDC dest, int x, int y, int width, int height, int sx, int sy, int swidth, int sheight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop3) {
  auto d = dc_or_fail(dest);
  if (!d) return 0;
  // The caller passes no length for the bits, so no limit can be given here. The buffer must hold
  // all the rows that the header describes.
  auto layout = platform::parse_dib(info, std::numeric_limits<std::size_t>::max(), usage);
  if (!layout) {
    SetLastError(layout.error());
    return 0;
  }
  if (!bits) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!coords_ok({x, y, width, height, sx, sy, swidth, sheight})) return 0;
  // The result is a count of rows, so an empty transfer answers 0, as the failures do, but sets no
  // error here.
  if (width == 0 || height == 0 || swidth == 0 || sheight == 0) return 0;
  // The caller's bits are read in place, through a view.
  platform::Surface view = platform::Surface::view(const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(bits)),
                                                   layout->width, layout->height, layout->format, layout->stride,
                                                   layout->order);
  if (platform::is_indexed(layout->format)) view.palette() = layout->palette;
  Blit b;
  b.fore = b.back = rop::code_of(rop3);
  // For a bottom-up DIB the source start is then recounted from the top: with a height of 100,
  // `sy` 10 and `sheight` 20 it becomes 100 - (10 + 20) = 70.
  b.dx = extent(x, width), b.dy = extent(y, height), b.sx = extent(sx, swidth), b.sy = extent(sy, sheight);
  // The source rectangle counts rows from the bottom in a bottom-up DIB; the picture stays
  // upright.
  if (view.bottom_up()) b.sy.start = layout->height - (b.sy.start + b.sy.length);
  Source source{&view, POINT{0, 0}, false, 0xFFFFFF};
  run_blit(*d, source, b);
  // The number of source rows asked for, whatever clipping left of them on the destination.
  return std::abs(sheight);
}
