/*
 * Keeps the state of device contexts and turns it into what the rasteriser takes: a clip rectangle
 * in surface coordinates, raw colour values and pattern tiles. The API calls find the DcObject
 * behind a handle and then read or exchange its fields, so a setting takes effect when a later
 * drawing call asks for a clip, paint or target. make_dc gives memory and surface DCs the same
 * stock objects. A memory DC draws into its selected bitmap, so its surface has to change together
 * with the bitmap, while a surface DC is handed its surface on creation.
 */
#include "platform/gdi/dc.h"

#include <algorithm>
#include <mutex>

#include "platform/base/faults.h"
#include "platform/device/device.h"
#include "platform/gdi/rop.h"

namespace platform::gdi {

namespace {

// Saturates instead of wrapping: a right edge of INT32_MAX moved by 10 stays INT32_MAX rather than
// turning negative and emptying the rectangle.
int clamp_int(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

// The sums are made in 64 bits, since a clip edge near the int limits plus the origin may not fit
// in 32.
raster::Rect offset_rect(const RECT& r, POINT by) {
  return raster::Rect{clamp_int(std::int64_t{r.left} + by.x), clamp_int(std::int64_t{r.top} + by.y),
                      clamp_int(std::int64_t{r.right} + by.x), clamp_int(std::int64_t{r.bottom} + by.y)};
}

}  // namespace

// Starts from the whole surface and narrows it. The bounds are already in surface coordinates and
// move by zero; the clip is in DC coordinates and moves by the origin. With origin (10, 20) a clip
// of (0, 0, 50, 50) becomes (10, 20, 60, 70).
raster::Rect DcObject::device_clip() const {
  if (!surface) return {};
  raster::Rect r{0, 0, surface->width(), surface->height()};
  if (bounds) r = raster::intersect(r, offset_rect(*bounds, POINT{0, 0}));
  if (clip) r = raster::intersect(r, offset_rect(*clip, origin));
  return r;
}

RECT DcObject::clip_box() const {
  const raster::Rect r = device_clip();
  // An empty area is reported as all zeros, not as an empty rectangle shifted by the origin.
  if (r.empty()) return RECT{0, 0, 0, 0};
  return RECT{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
}

Rgb DcObject::resolve(COLORREF colour) const {
  // A high byte of 1 marks a palette index in the low 16 bits: 0x01000003 means entry 3. Without a
  // palette, or past its end, the colour is black.
  if ((colour >> 24) == 0x01) {
    const std::size_t index = colour & 0xFFFF;
    if (!palette || index >= palette->entries.size()) return 0;
    const PALETTEENTRY& e = palette->entries[index];
    return rgb_from_colorref(RGB(e.peRed, e.peGreen, e.peBlue));
  }
  // Other high bytes are dropped, so 0x02FF0000 draws as 0x00FF0000.
  return rgb_from_colorref(colour & 0xFFFFFF);
}

// Needs a surface, because colours are encoded in its pixel format. The result is a snapshot: text
// or background colours set afterwards do not reach a paint already made.
std::optional<raster::Paint> DcObject::paint_of(const BrushObject& b) const {
  raster::Paint paint;
  if (b.style == BS_NULL) return std::nullopt;
  // A pattern brush that has no pattern surface paints its plain colour.
  if (b.style != BS_PATTERN || !b.pattern) {
    paint.solid = raw(b.colour);
    return paint;
  }
  const Surface& p = *b.pattern;
  paint.tile_w = p.width();
  paint.tile_h = p.height();
  // The tile is anchored at the DC's origin, so a pattern moves with the DC's (0, 0) and not with
  // the surface.
  paint.org_x = origin.x;
  paint.org_y = origin.y;
  paint.tile.resize(static_cast<std::size_t>(p.width()) * p.height());
  // A monochrome pattern has no colours of its own: 0 bits take the text colour and 1 bits the
  // background colour.
  const std::uint32_t ink0 = raw(text_colour), ink1 = raw(bk_colour);
  std::vector<std::uint32_t> row(static_cast<std::size_t>(p.width()));
  for (int y = 0; y < p.height(); ++y) {
    load_row(p, y, 0, p.width(), row.data());
    for (int x = 0; x < p.width(); ++x) {
      const std::uint32_t v = row[static_cast<std::size_t>(x)];
      // The tile is stored row after row: in a tile 8 wide, pixel (3, 2) is entry 2 * 8 + 3 = 19.
      paint.tile[static_cast<std::size_t>(y) * p.width() + x] =
          b.mono_pattern ? (v ? ink1 : ink0) : encode_color(*surface, decode_color(p, v));
    }
  }
  return paint;
}

// The clip is computed at this moment and the surface is passed as a plain pointer, so build a
// target for each drawing call while the DC holds its surface.
raster::Target DcObject::target(int rop2_mode) const {
  return raster::Target{surface.get(), device_clip(), rop::from_rop2(rop2_mode)};
}

std::shared_ptr<DcObject> make_dc(bool memory) {
  auto dc = std::make_shared<DcObject>();
  dc->memory = memory;
  ObjectTable& t = objects();
  t.select(dc->pen, std::static_pointer_cast<PenObject>(t.stock(BLACK_PEN)));
  t.select(dc->brush, std::static_pointer_cast<BrushObject>(t.stock(WHITE_BRUSH)));
  t.select(dc->palette, std::static_pointer_cast<PaletteObject>(t.stock(DEFAULT_PALETTE)));
  if (auto font = t.stock(SYSTEM_FONT)) t.select(dc->font, font);
  // A memory DC has a bitmap from the start; SelectObject relies on this when it reads the
  // previous bitmap's handle without a null check.
  if (memory) {
    t.select(dc->bitmap, t.default_bitmap());
    dc->surface = dc->bitmap->surface;
  }
  return dc;
}

std::shared_ptr<DcObject> dc_or_fail(HDC dc) {
  auto d = objects().lookup_dc(dc);
  if (!d) SetLastError(ERROR_INVALID_HANDLE);
  return d;
}

bool coords_ok(std::initializer_list<std::int64_t> values) {
  for (std::int64_t v : values) {
    if (v < -raster::kMaxCoordinate || v > raster::kMaxCoordinate) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
  }
  return true;
}

}  // namespace platform::gdi

namespace platform {

using gdi::objects;

namespace {

// Depths not listed, 16 among them, become 5-6-5.
PixelFormat screen_format(long bits) {
  switch (bits) {
    case 15: return PixelFormat::Rgb555;
    case 24: return PixelFormat::Rgb24;
    case 32: return PixelFormat::Rgb32;
    default: return PixelFormat::Rgb565;
  }
}

}  // namespace

HDC create_surface_dc(std::shared_ptr<Surface> surface, const SurfaceDcOptions& options) {
  const POINT o = options.origin;
  // Checked before the DC is made, so a refused call selects no objects.
  if (!surface || o.x < -kMaxOrigin || o.x > kMaxOrigin || o.y < -kMaxOrigin || o.y > kMaxOrigin) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto dc = gdi::make_dc(false);
  dc->surface = std::move(surface);
  dc->origin = options.origin;
  dc->bounds = options.bounds;
  dc->window = options.window;
  return static_cast<HDC>(objects().insert(dc));
}

std::shared_ptr<Surface> screen_surface() {
  static std::once_flag once;
  static std::shared_ptr<Surface> screen;
  // The device's settings are read once, on the first call; every later call shares that surface.
  std::call_once(once, [] {
    long width = 240, height = 320, bits = 16;
    if (auto device = current_device()) {
      width = device->setting_int("screen", "width", 240);
      height = device->setting_int("screen", "height", 320);
      bits = device->setting_int("screen", "bits_per_pixel", 16);
    }
    const PixelFormat format = screen_format(bits);
    // An unusable size falls back to 240 x 320 but keeps the format chosen from the depth.
    if (width <= 0 || height <= 0 || !Surface::fits(static_cast<int>(width), static_cast<int>(height), format)) {
      width = 240;
      height = 320;
    }
    screen = std::make_shared<Surface>(static_cast<int>(width), static_cast<int>(height), format);
  });
  return screen;
}

HDC create_screen_dc() {
  HDC dc = create_surface_dc(screen_surface());
  if (auto d = objects().lookup_dc(dc)) d->from_get_dc = true;
  return dc;
}

std::shared_ptr<Surface> dc_surface(HDC dc) {
  auto d = objects().lookup_dc(dc);
  return d ? d->surface : nullptr;
}

}  // namespace platform

using platform::gdi::DcObject;
using platform::gdi::objects;
using platform::gdi::dc_or_fail;
using platform::gdi::ObjectKind;

HDC CreateCompatibleDC(HDC dc) {
  // A null handle is accepted. The given DC is merely checked: nothing is copied from it into the
  // new one.
  if (dc && !dc_or_fail(dc)) return nullptr;
  if (auto error = platform::injected_fault("gdi.create", u"dc")) {
    SetLastError(*error);
    return nullptr;
  }
  return static_cast<HDC>(objects().insert(platform::gdi::make_dc(true)));
}

BOOL DeleteDC(HDC dc) { return objects().remove_dc(dc) ? TRUE : FALSE; }

// The previous handle is read before select replaces the slot. On failure the result is null.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  auto d = dc_or_fail(dc);
  if (!d) return nullptr;
  auto o = objects().lookup(object);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto& t = objects();
  HGDIOBJ previous = nullptr;
  switch (o->kind()) {
    case ObjectKind::Pen:
      previous = d->pen ? d->pen->handle() : nullptr;
      t.select(d->pen, std::static_pointer_cast<platform::gdi::PenObject>(o));
      return previous;
    case ObjectKind::Brush:
      previous = d->brush ? d->brush->handle() : nullptr;
      t.select(d->brush, std::static_pointer_cast<platform::gdi::BrushObject>(o));
      return previous;
    case ObjectKind::Font:
      previous = d->font ? d->font->handle() : nullptr;
      t.select(d->font, o);
      return previous;
    case ObjectKind::Bitmap: {
      if (!d->memory) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      previous = d->bitmap->handle();
      // A refused selection leaves the surface as it was.
      if (!t.select(d->bitmap, std::static_pointer_cast<platform::gdi::BitmapObject>(o))) {
        SetLastError(ERROR_BUSY);  // selected into another device context
        return nullptr;
      }
      // Without this the DC would go on drawing into the bitmap just replaced.
      d->surface = d->bitmap->surface;
      return previous;
    }
    // For a region the result is SelectClipRgn's number cast to a handle, not a previous object.
    case ObjectKind::Region: return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(dc, static_cast<HRGN>(object))));
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

DWORD GetObjectType(HGDIOBJ object) {
  auto o = objects().lookup(object);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (o->kind() == ObjectKind::Dc) return static_cast<const DcObject&>(*o).memory ? OBJ_MEMDC : OBJ_DC;
  // Relies on the ObjectKind values being equal to the OBJ_ constants; DCs are handled apart
  // because one kind covers two types.
  return static_cast<DWORD>(o->kind());
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  auto d = dc_or_fail(dc);
  if (!d) return nullptr;
  // An empty slot, such as the bitmap of a surface DC, gives null without setting an error.
  auto handle_of = [](const auto& p) -> HGDIOBJ { return p ? p->handle() : nullptr; };
  switch (type) {
    case OBJ_PEN: return handle_of(d->pen);
    case OBJ_BRUSH: return handle_of(d->brush);
    case OBJ_FONT: return handle_of(d->font);
    case OBJ_PAL: return handle_of(d->palette);
    case OBJ_BITMAP: return handle_of(d->bitmap);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

// The colour is stored as given; a palette-relative one is resolved when it is drawn with, through
// the palette selected then.
COLORREF SetTextColor(HDC dc, COLORREF colour) {
  auto d = dc_or_fail(dc);
  if (!d) return CLR_INVALID;
  return std::exchange(d->text_colour, colour);
}

COLORREF GetTextColor(HDC dc) {
  auto d = dc_or_fail(dc);
  return d ? d->text_colour : CLR_INVALID;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  auto d = dc_or_fail(dc);
  if (!d) return CLR_INVALID;
  return std::exchange(d->bk_colour, colour);
}

COLORREF GetBkColor(HDC dc) {
  auto d = dc_or_fail(dc);
  return d ? d->bk_colour : CLR_INVALID;
}

namespace {

// One body for the three mode setters, with the field chosen by member pointer. Returning 0 for
// failure is unambiguous because each range starts at 1; testing just the two ends works because
// the constants between them are contiguous.
int set_mode(HDC dc, int value, int lo, int hi, int DcObject::*field) {
  auto d = dc_or_fail(dc);
  if (!d) return 0;
  if (value < lo || value > hi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange((*d).*field, value);
}

int get_mode(HDC dc, int DcObject::*field) {
  auto d = dc_or_fail(dc);
  return d ? (*d).*field : 0;
}

}  // namespace

int SetBkMode(HDC dc, int mode) { return set_mode(dc, mode, TRANSPARENT, OPAQUE, &DcObject::bk_mode); }
int GetBkMode(HDC dc) { return get_mode(dc, &DcObject::bk_mode); }
int SetROP2(HDC dc, int mode) { return set_mode(dc, mode, R2_BLACK, R2_WHITE, &DcObject::rop2); }
int GetROP2(HDC dc) { return get_mode(dc, &DcObject::rop2); }
int SetPolyFillMode(HDC dc, int mode) { return set_mode(dc, mode, ALTERNATE, WINDING, &DcObject::fill_mode); }
int GetPolyFillMode(HDC dc) { return get_mode(dc, &DcObject::fill_mode); }
