// Device contexts: memory DCs (drawing into the bitmap selected into them) and surface DCs
// (drawing into a given surface: a window's, or the screen's). The window part makes its
// paint and window DCs with create_surface_dc.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

#include "platform/api/gdi.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/pixels.h"
#include "platform/gdi/raster.h"
#include "platform/gdi/surface.h"

namespace platform {

// Where a surface DC draws: its (0, 0) lies at `origin` on the surface, and it never touches
// pixels outside `bounds` (surface coordinates; the whole surface when not given).
struct SurfaceDcOptions {
  POINT origin{0, 0};
  std::optional<RECT> bounds;
  HWND window = nullptr;  // the window the DC belongs to, if any
};

// A device context drawing into `surface`; delete it with DeleteDC or ReleaseDC. Null (with
// ERROR_INVALID_PARAMETER) for a null surface or an origin beyond +-kMaxOrigin.
constexpr LONG kMaxOrigin = 1 << 24;
HDC create_surface_dc(std::shared_ptr<Surface> surface, const SurfaceDcOptions& options = {});

// The process's screen surface (device.ini [screen]: width, height, bits_per_pixel; 240 x 320
// at 16 bits, 5-6-5, when the device does not say), and a new DC on it (GetDC(NULL)).
std::shared_ptr<Surface> screen_surface();
HDC create_screen_dc();

// The surface a DC draws into now (a memory DC's selected bitmap), or null.
std::shared_ptr<Surface> dc_surface(HDC dc);

}  // namespace platform

namespace platform::gdi {

class DcObject : public GdiObject {
 public:
  DcObject() : GdiObject(ObjectKind::Dc) {}

  bool memory = false;  // a memory DC (OBJ_MEMDC)
  bool from_get_dc = false;
  HWND window = nullptr;
  std::shared_ptr<Surface> surface;  // surface DCs; memory DCs: the selected bitmap's
  POINT origin{0, 0};
  std::optional<RECT> bounds;

  std::shared_ptr<BitmapObject> bitmap;  // memory DCs
  std::shared_ptr<PenObject> pen;
  std::shared_ptr<BrushObject> brush;
  std::shared_ptr<GdiObject> font;
  std::shared_ptr<PaletteObject> palette;

  COLORREF text_colour = 0x000000;
  COLORREF bk_colour = 0xFFFFFF;
  int bk_mode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int fill_mode = ALTERNATE;
  POINT position{0, 0};
  std::optional<RECT> clip;  // DC coordinates

  // The DC's drawable area in surface coordinates: the surface, its bounds and the clip
  // rectangle. Every drawing call clips against this, and only this.
  raster::Rect device_clip() const;
  // The same area in DC coordinates.
  RECT clip_box() const;
  bool device_mono() const { return bitmap && bitmap->device_mono(); }

  // A colour as this DC draws it: palette-relative colours resolved through the selected
  // palette.
  Rgb resolve(COLORREF colour) const;
  std::uint32_t raw(COLORREF colour) const { return encode_color(*surface, resolve(colour)); }
  // What a brush paints on this DC, in raw values; nullopt for the null brush.
  std::optional<raster::Paint> paint_of(const BrushObject& brush) const;
  raster::Target target(int rop2_mode) const;
};

std::shared_ptr<DcObject> make_dc(bool memory);

// The DC behind a handle; none (and ERROR_INVALID_HANDLE) for a handle that is not one.
std::shared_ptr<DcObject> dc_or_fail(HDC dc);
// Coordinates beyond +-2^27 are refused (ERROR_INVALID_PARAMETER), so the rasteriser's
// arithmetic stays exact.
bool coords_ok(std::initializer_list<std::int64_t> values);

}  // namespace platform::gdi
