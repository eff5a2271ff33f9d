#include "nav/draw/tests/demo_applet.h"

#include <new>

#include "nav/draw/draw.h"
#include "nav/draw/tests/zvimage_fixtures.h"
#include "nav/draw/zvmath.h"
#include "nav/env/class_ids.h"
#include "nav/shell/shell.h"

namespace drawtest {
namespace {

struct DemoApplet : NavObject<IApplet> {
  IDisplay* display;
  IImage* strip;
  IAppletOps table;
};

template <class T>
T* create(IShell* shell, std::uint32_t clsid) {
  void* out = nullptr;
  return IShell_CreateInstance(shell, clsid, &out) == NAV_SUCCESS ? static_cast<T*>(out) : nullptr;
}

// A picture of 16 x 16 whose 8 x 8 centre is magenta; the rest in quarters of four colours.
nav::test::Bytes picture() {
  nav::test::Bytes rows;
  for (int row = 0; row < 16; ++row) {
    const int y = 15 - row;
    for (int x = 0; x < 16; ++x) {
      std::uint32_t c = x < 8 ? (y < 8 ? 0xFF0000 : 0x00FF00) : (y < 8 ? 0x0000FF : 0xFFFF00);
      if (x >= 4 && x < 12 && y >= 4 && y < 12) c = 0xFF00FF;
      rows.push_back(static_cast<std::uint8_t>(c)), rows.push_back(static_cast<std::uint8_t>(c >> 8)),
          rows.push_back(static_cast<std::uint8_t>(c >> 16));
    }
  }
  return nav::test::bmp(16, 16, 24, {}, rows);
}

// Four frames of 24 x 24: red, green, blue, white.
nav::test::Bytes strip_picture() {
  const std::uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  nav::test::Bytes rows;
  for (int row = 0; row < 24; ++row)
    for (int x = 0; x < 96; ++x) {
      const std::uint32_t c = colours[x / 24];
      rows.push_back(static_cast<std::uint8_t>(c)), rows.push_back(static_cast<std::uint8_t>(c >> 8)),
          rows.push_back(static_cast<std::uint8_t>(c >> 16));
    }
  return nav::test::bmp(96, 24, 24, {}, rows);
}

void draw_scene(DemoApplet* self) {
  IShell* shell = self->shell;
  IDisplay* d = self->display;

  // The display: background, a framed and filled rectangle, a filled one with its black frame.
  IDisplay_DrawRect(d, nullptr, NAV_RGB_NONE, NAV_RGB(0, 0, 0x40), NAV_RECT_FILL);
  const NavRect framed{10, 10, 60, 30};
  IDisplay_DrawRect(d, &framed, NAV_RGB(0xF8, 0, 0), NAV_RGB(0xF8, 0xFC, 0xF8), NAV_RECT_FRAME | NAV_RECT_FILL);
  NavRect filled{80, 10, 60, 30};
  IDisplay_FillRect(d, &filled, 1, NAV_RGB(0, 0xFC, 0));

  // Text in three sizes: the context's own font first, then ids 0x8002 (1.5 x) and, now that
  // a font has been selected, 0x8000 (1.25 x).
  IDisplay_SetColor(d, NAV_COLOR_TEXT, NAV_RGB(0xF8, 0xFC, 0xF8));
  IDisplay_DrawText(d, NAV_FONT_NORMAL, u"Wayfell", -1, 10, 50, nullptr, 0);
  IDisplay_DrawText(d, NAV_FONT_LARGE, u"Wayfell", -1, 10, 70, nullptr, 0);
  IDisplay_DrawText(d, NAV_FONT_NORMAL, u"Wayfell", -1, 10, 100, nullptr, 0);
  const NavRect label{150, 50, 80, 40};
  IDisplay_DrawText(d, NAV_FONT_NORMAL, u"Map", -1, 0, 0, &label, NAV_TEXT_CENTER | NAV_TEXT_MIDDLE);

  // Graphics: a copied line with its end point, then XOR lines drawn twice.
  IGraphics* g = create<IGraphics>(shell, CLSID_GRAPHICS);
  IGraphics_SetColor(g, 0xF8, 0xFC, 0, 0);
  const NavLine copied{10, 150, 100, 150};
  IGraphics_DrawLine(g, &copied);
  IGraphics_SetPaintMode(g, 1);
  IGraphics_SetColor(g, 0xF8, 0xFC, 0xF8, 0);
  const NavLine xors[] = {{10, 160, 100, 160}, {110, 140, 110, 200}, {120, 140, 160, 180}};
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& l : xors) IGraphics_DrawLine(g, &l);
  IGraphics_SetPaintMode(g, 0);

  // Shapes: an ellipse, a polygon and a polyline in the pen and fill colours.
  IGraphics_SetColor(g, 0xF8, 0, 0xF8, 0);
  IGraphics_SetFillColor(g, 0, 0x80, 0xF8, 0);
  const NavEllipse e{200, 170, 25, 15};
  IGraphics_DrawEllipse(g, &e);
  const NavPoint tri[] = {{20, 180}, {70, 180}, {45, 215}};
  const NavPolygon poly{3, tri};
  IGraphics_DrawPolygon(g, &poly);
  const NavPoint zig[] = {{80, 210}, {95, 185}, {110, 210}, {125, 185}};
  const NavPolygon line{4, zig};
  IGraphics_DrawPolyline(g, &line);
  const NavRect round{150, 195, 60, 25};
  IGraphics_DrawRoundRect(g, &round, 10, 10);
  IGraphics_Release(g);

  // A picture with magenta drawn transparently over a grey square.
  const NavRect under{DemoLayout::kPictureX - 4, DemoLayout::kPictureY - 4, 24, 24};
  IDisplay_DrawRect(d, &under, 0, NAV_RGB(0x80, 0x80, 0x80), NAV_RECT_FILL);
  const nav::test::Bytes bmp = picture();
  IImage* image = create<IImage>(shell, CLSID_IMAGE_BMP);
  IImage_SetData(image, bmp.data(), static_cast<int>(bmp.size()));
  IImage_SetParm(image, IPARM_ROP, NAV_ROP_TRANSPARENT, 0);
  IImage_Draw(image, DemoLayout::kPictureX, DemoLayout::kPictureY);
  IImage_Release(image);

  // A 10 x 10 bitmap, left half red and right half white, at twice its size centred on its box.
  IBitmap* device = nullptr;
  IDisplay_GetDeviceBitmap(d, &device);
  IBitmap* small = nullptr;
  IBitmap_CreateCompatibleBitmap(device, &small, 10, 10);
  IDisplay_SetDestination(d, small);
  const NavRect half{0, 0, 6, 11};  // the null-pen fill covers 0..4
  IDisplay_DrawRect(d, &half, 0, NAV_RGB(0xF8, 0, 0), NAV_RECT_FILL);
  IDisplay_SetDestination(d, nullptr);
  ITransform* t = create<ITransform>(shell, CLSID_TRANSFORM);
  ITransform_TransformBltSimple(t, DemoLayout::kScaledBoxX, DemoLayout::kScaledBoxY, small, 0, 0, 10, 10, 8);
  ITransform_Release(t);
  IBitmap_Release(small);

  // An 8 x 4 bitmap with a red top row and a blue left column, turned by 90 degrees through the
  // rotation matrix into a target of its own, which is then copied to the screen.
  IBitmap* flat = nullptr;
  IBitmap_CreateCompatibleBitmap(device, &flat, 8, 4);
  IDisplay_SetDestination(d, flat);
  for (int x = 0; x < 8; ++x) IBitmap_DrawPixel(flat, x, 0, NAV_RGB(0xF8, 0, 0));
  for (int y = 0; y < 4; ++y) IBitmap_DrawPixel(flat, 0, y, NAV_RGB(0, 0, 0xF8));
  IBitmap* turned = nullptr;
  IBitmap_CreateCompatibleBitmap(device, &turned, 8, 8);
  IDisplay_SetDestination(d, nullptr);
  std::int32_t m32[4];
  nav::Math_RotationMatrix(90, m32, 1.0);
  const std::int16_t m[4] = {static_cast<std::int16_t>(m32[0]), static_cast<std::int16_t>(m32[1]),
                             static_cast<std::int16_t>(m32[2]), static_cast<std::int16_t>(m32[3])};
  void* object = nullptr;
  if (IBitmap_QueryInterface(turned, CLSID_TRANSFORM, &object) == NAV_SUCCESS) {
    auto* rotate = static_cast<ITransform*>(object);
    ITransform_TransformBltComplex(rotate, 0, 2, flat, 0, 0, 8, 4, m);
    ITransform_Release(rotate);
  }
  IDisplay_BitBlt(d, DemoLayout::kRotatedX, DemoLayout::kRotatedY, 8, 8, turned, 0, 0, NAV_ROP_COPY);
  IBitmap_Release(turned);
  IBitmap_Release(flat);
  IBitmap_Release(device);

  // The strip: the first frame drawn here, the others by the animation timer.
  const nav::test::Bytes frames = strip_picture();
  self->strip = create<IImage>(shell, CLSID_IMAGE_BMP);
  IImage_SetData(self->strip, frames.data(), static_cast<int>(frames.size()));
  IImage_SetParm(self->strip, IPARM_CXFRAME, 24, 0);
  IImage_DrawFrame(self->strip, 0, DemoLayout::kStripX, DemoLayout::kStripY);
  IImage_Start(self->strip, DemoLayout::kStripX, DemoLayout::kStripY);

  IDisplay_Update(d, 0);
}

std::uint32_t demo_release(IBase* a) {
  auto* self = static_cast<DemoApplet*>(static_cast<IApplet*>(a));
  if (--self->refs > 0) return static_cast<std::uint32_t>(self->refs);
  Nav_ReleaseAndClear(self->strip);
  Nav_ReleaseAndClear(self->display);
  Nav_ReleaseAndClear(self->shell);
  Nav_ReleaseAndClear(self->module);
  delete self;
  return 0;
}

int demo_handle_event(IApplet* a, std::uint16_t code, std::uint16_t, std::uintptr_t) {
  auto* self = static_cast<DemoApplet*>(a);
  switch (code) {
    case EVT_APP_START:
      draw_scene(self);
      return 1;
    case EVT_APP_STOP:
      if (self->strip) IImage_Stop(self->strip);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

int DemoApplet_New(IShell* shell, IModule* module, IApplet** out) {
  auto* self = new (std::nothrow) DemoApplet{};
  if (!self) return NAV_ENOMEMORY;
  self->table.AddRef = IBase_AddRef;
  self->table.Release = demo_release;
  self->table.HandleEvent = demo_handle_event;
  self->ops = &self->table;
  self->refs = 1;
  self->shell = Nav_AddRef(shell);
  self->module = Nav_AddRef(module);
  self->display = create<IDisplay>(shell, CLSID_DISPLAY);
  *out = self;
  return NAV_SUCCESS;
}

}  // namespace drawtest
