// The drawing interfaces of the environment: IDisplay, IBitmap, IFont, IGraphics, ITransform
// and IImage, their tables of operations (slot order as the applet calls them; empty slots are
// null) and the calls that reach each slot. All drawing goes into the environment's one memory
// device context, whose selected bitmap is the display's destination (normally the back buffer).
//
// Colours are 32-bit RGB values 0xBBGGRR00 (red in bits 8-15, green 16-23, blue 24-31); the
// platform colour is the value shifted right by 8. Magenta 0xFF00FF00 is the colour image code
// makes transparent. Rectangles are four signed 16-bit values x, y, dx, dy.
#pragma once

#include <cstdint>

#include "nav/env/env.h"
#include "nav/env/object.h"
#include "platform/api/gdi.h"

using NavRGB = std::uint32_t;

constexpr NavRGB NAV_RGB(unsigned r, unsigned g, unsigned b) {
  return (static_cast<NavRGB>(r & 0xFF) << 8) | (static_cast<NavRGB>(g & 0xFF) << 16) | (static_cast<NavRGB>(b & 0xFF) << 24);
}
constexpr COLORREF Nav_ToColorref(NavRGB c) { return c >> 8; }
constexpr NavRGB Nav_FromColorref(COLORREF c) { return c << 8; }

constexpr NavRGB NAV_RGB_MAGENTA = 0xFF00FF00;   // transparent in pictures
constexpr NavRGB NAV_RGB_NONE = 0xFFFFFFFF;      // IDisplay_DrawRect: no frame colour of its own
constexpr NavRGB NAV_TRANSPARENCY_UNSET = 0x00000018;  // a bitmap's transparency word at creation

struct NavRect {
  std::int16_t x, y, dx, dy;
};
struct NavPoint {
  std::int16_t x, y;
};
struct NavLine {
  std::int16_t x1, y1, x2, y2;
};
struct NavEllipse {
  std::int16_t cx, cy, rx, ry;
};
struct NavPolygon {
  std::int16_t count;
  const NavPoint* points;
};
// The graphics clip record, copied whole.
struct NavClip {
  std::int32_t shape;  // not interpreted; 1 at start
  NavRect rect;
  std::int32_t extra;
};
static_assert(sizeof(NavClip) == 16);

struct NavBitmapInfo {
  std::uint32_t width, height, zero;
};
struct NavFontInfo {
  std::int16_t ascent, descent;
};
// IImage_GetInfo (10 bytes).
struct NavImageInfo {
  std::uint16_t width, height, depth, zero, frame_width;
};
static_assert(sizeof(NavImageInfo) == 10);

// Font ids of the display; any other id acts as NAV_FONT_NORMAL.
enum : int {
  NAV_FONT_NORMAL = 0x8000,
  NAV_FONT_BOLD = 0x8001,
  NAV_FONT_LARGE = 0x8002,
  NAV_FONT_USER = 0x8003,
};

// Raster-op codes of IDisplay_BitBlt and the image's parameter 3.
enum : int {
  NAV_ROP_XOR = 1,
  NAV_ROP_COPY = 2,
  NAV_ROP_TRANSPARENT = 7,
};

// IDisplay_DrawRect flags, IFont_DrawText flags.
enum : std::uint32_t {
  NAV_RECT_FRAME = 1,
  NAV_RECT_FILL = 2,
  NAV_TEXT_LEFT = 0x10,
  NAV_TEXT_CENTER = 0x20,
  NAV_TEXT_RIGHT = 0x40,
  NAV_TEXT_TOP = 0x100,
  NAV_TEXT_MIDDLE = 0x200,
  NAV_TEXT_BOTTOM = 0x400,
  NAV_TEXT_TRANSPARENT = 0x8000,
};

// ---- IBitmap ----

struct IBitmapOps : IBaseOps {
  int (*QueryInterface)(IBitmap* self, std::uint32_t clsid, void** out);
  NavRGB (*RGBToNative)(IBitmap* self, NavRGB colour);
  NavRGB (*NativeToRGB)(IBitmap* self, NavRGB colour);
  int (*DrawPixel)(IBitmap* self, int x, int y, NavRGB colour);
  int (*GetPixel)(IBitmap* self, int x, int y, NavRGB* out);
  void* slot7;
  void* slot8;
  void* slot9;
  int (*BltIn)(IBitmap* self, int x, int y, int dx, int dy, IBitmap* source, int sx, int sy, int rop);
  void* slot11;
  int (*GetInfo)(IBitmap* self, void* out, int size);
  int (*CreateCompatibleBitmap)(IBitmap* self, IBitmap** out, int width, int height);
  int (*SetTransparencyColor)(IBitmap* self, NavRGB colour);
  int (*GetTransparencyColor)(IBitmap* self, NavRGB* out);
};

// The bitmap record: image decoding fills the pixel fields; drawing uses the platform bitmaps.
struct BitmapObject : IBitmap {
  std::uint8_t* pixels;   // owned (Helper_Free); decoded pictures only
  std::uint8_t* palette;  // owned; 4 bytes an entry (blue, green, red, 0); decoded pictures leave it null
  NavRGB transparency;    // NAV_TRANSPARENCY_UNSET at creation
  std::uint16_t width, height;
  std::int16_t stride;    // bytes; negative for bottom-up rows
  std::uint16_t word;
  std::uint8_t bits_per_pixel;
  std::uint8_t green_bits;  // 15 for 5-5-5, 16 for 5-6-5
  HBITMAP colour;           // platform bitmap, deleted on release
  HBITMAP mask;             // one-bit mask (set bits opaque), deleted on release
  std::int32_t refs;
  IShell* shell;
  IModule* module;
  EnvContext* env;
  IBitmapOps table;
};

inline std::uint32_t IBitmap_AddRef(IBitmap* b) { return b->ops->AddRef(b); }
inline std::uint32_t IBitmap_Release(IBitmap* b) { return b->ops->Release(b); }
inline int IBitmap_QueryInterface(IBitmap* b, std::uint32_t clsid, void** out) { return NavOps<IBitmapOps>(b)->QueryInterface(b, clsid, out); }
inline NavRGB IBitmap_RGBToNative(IBitmap* b, NavRGB c) { return NavOps<IBitmapOps>(b)->RGBToNative(b, c); }
inline NavRGB IBitmap_NativeToRGB(IBitmap* b, NavRGB c) { return NavOps<IBitmapOps>(b)->NativeToRGB(b, c); }
inline int IBitmap_DrawPixel(IBitmap* b, int x, int y, NavRGB c) { return NavOps<IBitmapOps>(b)->DrawPixel(b, x, y, c); }
inline int IBitmap_GetPixel(IBitmap* b, int x, int y, NavRGB* out) { return NavOps<IBitmapOps>(b)->GetPixel(b, x, y, out); }
inline int IBitmap_BltIn(IBitmap* b, int x, int y, int dx, int dy, IBitmap* source, int sx, int sy, int rop) {
  return NavOps<IBitmapOps>(b)->BltIn(b, x, y, dx, dy, source, sx, sy, rop);
}
inline int IBitmap_GetInfo(IBitmap* b, void* out, int size) { return NavOps<IBitmapOps>(b)->GetInfo(b, out, size); }
inline int IBitmap_CreateCompatibleBitmap(IBitmap* b, IBitmap** out, int w, int h) { return NavOps<IBitmapOps>(b)->CreateCompatibleBitmap(b, out, w, h); }
inline int IBitmap_SetTransparencyColor(IBitmap* b, NavRGB c) { return NavOps<IBitmapOps>(b)->SetTransparencyColor(b, c); }
inline int IBitmap_GetTransparencyColor(IBitmap* b, NavRGB* out) { return NavOps<IBitmapOps>(b)->GetTransparencyColor(b, out); }

// The constructor behind CLSID_BITMAP and CLSID_DIB: shell, module and out all required.
int IBitmap_New(IShell* shell, IModule* module, IBitmap** out);
// A new screen-compatible platform bitmap of width x height, white; the size fields stay.
int IBitmap_Resize(IBitmap* bitmap, int width, int height);
inline BitmapObject* Bitmap_Record(IBitmap* b) { return static_cast<BitmapObject*>(b); }

// ---- IFont ----

struct IFontOps : IBaseOps {
  int (*QueryInterface)(IFont* self, std::uint32_t clsid, void** out);
  int (*DrawText)(IFont* self, IBitmap* bitmap, int x, int y, const char16_t* text, int count, NavRGB foreground,
                  NavRGB background, const NavRect* rect, std::uint32_t flags);
  int (*MeasureText)(IFont* self, const char16_t* text, int count, int max_width, int* fit, int* width);
  int (*GetInfo)(IFont* self, void* out, int size);
};

inline std::uint32_t IFont_AddRef(IFont* f) { return f->ops->AddRef(f); }
inline std::uint32_t IFont_Release(IFont* f) { return f->ops->Release(f); }
inline int IFont_QueryInterface(IFont* f, std::uint32_t clsid, void** out) { return NavOps<IFontOps>(f)->QueryInterface(f, clsid, out); }
inline int IFont_DrawText(IFont* f, IBitmap* bitmap, int x, int y, const char16_t* text, int count, NavRGB fg, NavRGB bg,
                          const NavRect* rect, std::uint32_t flags) {
  return NavOps<IFontOps>(f)->DrawText(f, bitmap, x, y, text, count, fg, bg, rect, flags);
}
inline int IFont_MeasureText(IFont* f, const char16_t* text, int count, int max_width, int* fit, int* width) {
  return NavOps<IFontOps>(f)->MeasureText(f, text, count, max_width, fit, width);
}
inline int IFont_GetInfo(IFont* f, void* out, int size) { return NavOps<IFontOps>(f)->GetInfo(f, out, size); }

// Height in pixels; 0 or less leaves the platform font to IFont_GetHandle.
int IFont_New(IShell* shell, IModule* module, IFont** out, int height);
// The address of the font's platform font handle (made at the environment's large height when
// the font has none yet); null when that height is below 1.
HFONT* IFont_GetHandle(IFont* font);

// ---- IDisplay ----

struct IDisplayOps : IBaseOps {
  int (*GetFontMetrics)(IDisplay* self, int font, int* ascent, int* descent);
  int (*MeasureTextEx)(IDisplay* self, int font, const char16_t* text, int count, int max_width, int* fit);
  int (*DrawText)(IDisplay* self, int font, const char16_t* text, int count, int x, int y, const NavRect* rect, std::uint32_t flags);
  int (*DrawRect)(IDisplay* self, const NavRect* rect, NavRGB frame, NavRGB fill, std::uint32_t flags);
  int (*BitBlt)(IDisplay* self, int x, int y, int dx, int dy, IBitmap* source, int sx, int sy, int rop);
  int (*Update)(IDisplay* self, int deferred);
  void* slot8;
  int (*Backlight)(IDisplay* self, int on);
  NavRGB (*SetColor)(IDisplay* self, int item, NavRGB colour);
  void* slot11;
  int (*FillRect)(IDisplay* self, NavRect* rect, int frame, NavRGB colour);
  void* slot13;
  int (*SetDestination)(IDisplay* self, IBitmap* bitmap);
  IBitmap* (*GetDestination)(IDisplay* self);
  int (*GetDeviceBitmap)(IDisplay* self, IBitmap** out);
  IFont* (*SetFont)(IDisplay* self, int font, IFont* value);
  int (*SetClipRect)(IDisplay* self, const NavRect* rect);
  int (*GetClipRect)(IDisplay* self, NavRect* out);
  void* slot20;
  void* slot21;
  int (*Nop)(IDisplay* self);
};

inline std::uint32_t IDisplay_AddRef(IDisplay* d) { return d->ops->AddRef(d); }
inline std::uint32_t IDisplay_Release(IDisplay* d) { return d->ops->Release(d); }
inline int IDisplay_GetFontMetrics(IDisplay* d, int font, int* ascent, int* descent) { return NavOps<IDisplayOps>(d)->GetFontMetrics(d, font, ascent, descent); }
inline int IDisplay_MeasureTextEx(IDisplay* d, int font, const char16_t* text, int count, int max_width, int* fit) {
  return NavOps<IDisplayOps>(d)->MeasureTextEx(d, font, text, count, max_width, fit);
}
inline int IDisplay_DrawText(IDisplay* d, int font, const char16_t* text, int count, int x, int y, const NavRect* rect, std::uint32_t flags) {
  return NavOps<IDisplayOps>(d)->DrawText(d, font, text, count, x, y, rect, flags);
}
inline int IDisplay_DrawRect(IDisplay* d, const NavRect* rect, NavRGB frame, NavRGB fill, std::uint32_t flags) {
  return NavOps<IDisplayOps>(d)->DrawRect(d, rect, frame, fill, flags);
}
inline int IDisplay_BitBlt(IDisplay* d, int x, int y, int dx, int dy, IBitmap* source, int sx, int sy, int rop) {
  return NavOps<IDisplayOps>(d)->BitBlt(d, x, y, dx, dy, source, sx, sy, rop);
}
inline int IDisplay_Update(IDisplay* d, int deferred) { return NavOps<IDisplayOps>(d)->Update(d, deferred); }
inline int IDisplay_Backlight(IDisplay* d, int on) { return NavOps<IDisplayOps>(d)->Backlight(d, on); }
inline NavRGB IDisplay_SetColor(IDisplay* d, int item, NavRGB c) { return NavOps<IDisplayOps>(d)->SetColor(d, item, c); }
inline int IDisplay_FillRect(IDisplay* d, NavRect* rect, int frame, NavRGB c) { return NavOps<IDisplayOps>(d)->FillRect(d, rect, frame, c); }
inline int IDisplay_SetDestination(IDisplay* d, IBitmap* b) { return NavOps<IDisplayOps>(d)->SetDestination(d, b); }
inline IBitmap* IDisplay_GetDestination(IDisplay* d) { return NavOps<IDisplayOps>(d)->GetDestination(d); }
inline int IDisplay_GetDeviceBitmap(IDisplay* d, IBitmap** out) { return NavOps<IDisplayOps>(d)->GetDeviceBitmap(d, out); }
inline IFont* IDisplay_SetFont(IDisplay* d, int font, IFont* value) { return NavOps<IDisplayOps>(d)->SetFont(d, font, value); }
inline int IDisplay_SetClipRect(IDisplay* d, const NavRect* rect) { return NavOps<IDisplayOps>(d)->SetClipRect(d, rect); }
inline int IDisplay_GetClipRect(IDisplay* d, NavRect* out) { return NavOps<IDisplayOps>(d)->GetClipRect(d, out); }

enum : int { NAV_COLOR_TEXT = 1 };

// Shell and out required; module may be null.
int IDisplay_New(IShell* shell, IModule* module, IDisplay** out);
// A new white device bitmap of width x height becomes the destination; the old one goes.
void IDisplay_ResizeDevice(IDisplay* display, int width, int height);

// ---- IGraphics ----

struct IGraphicsOps : IBaseOps {
  void* slot2;
  void* slot3;
  NavRGB (*SetColor)(IGraphics* self, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t alpha);
  int (*GetColor)(IGraphics* self, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::uint8_t* alpha);
  int (*SetFillMode)(IGraphics* self, int mode);
  int (*GetFillMode)(IGraphics* self);
  NavRGB (*SetFillColor)(IGraphics* self, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t alpha);
  int (*GetFillColor)(IGraphics* self, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::uint8_t* alpha);
  void* slot10;
  void* slot11;
  int (*SetClip)(IGraphics* self, const NavClip* clip);
  int (*GetClip)(IGraphics* self, NavClip* out);
  void* slot14;
  void* slot15;
  void* slot16;
  int (*SetPaintMode)(IGraphics* self, int mode);
  int (*GetPaintMode)(IGraphics* self);
  void* slot19;
  int (*DrawPoint)(IGraphics* self, const NavPoint* point);
  int (*DrawLine)(IGraphics* self, const NavLine* line);
  int (*DrawRect)(IGraphics* self, const NavRect* rect);
  void* slot23;
  void* slot24;
  void* slot25;
  int (*DrawEllipse)(IGraphics* self, const NavEllipse* ellipse);
  void* slot27;
  int (*DrawPolygon)(IGraphics* self, const NavPolygon* polygon);
  int (*DrawPolyline)(IGraphics* self, const NavPolygon* polyline);
  void* slot30_42[13];
  int (*DrawRoundRect)(IGraphics* self, const NavRect* rect, int corner_width, int corner_height);
};

inline std::uint32_t IGraphics_AddRef(IGraphics* g) { return g->ops->AddRef(g); }
inline std::uint32_t IGraphics_Release(IGraphics* g) { return g->ops->Release(g); }
inline NavRGB IGraphics_SetColor(IGraphics* g, std::uint8_t r, std::uint8_t gr, std::uint8_t b, std::uint8_t a) { return NavOps<IGraphicsOps>(g)->SetColor(g, r, gr, b, a); }
inline int IGraphics_GetColor(IGraphics* g, std::uint8_t* r, std::uint8_t* gr, std::uint8_t* b, std::uint8_t* a) { return NavOps<IGraphicsOps>(g)->GetColor(g, r, gr, b, a); }
inline int IGraphics_SetFillMode(IGraphics* g, int mode) { return NavOps<IGraphicsOps>(g)->SetFillMode(g, mode); }
inline int IGraphics_GetFillMode(IGraphics* g) { return NavOps<IGraphicsOps>(g)->GetFillMode(g); }
inline NavRGB IGraphics_SetFillColor(IGraphics* g, std::uint8_t r, std::uint8_t gr, std::uint8_t b, std::uint8_t a) { return NavOps<IGraphicsOps>(g)->SetFillColor(g, r, gr, b, a); }
inline int IGraphics_GetFillColor(IGraphics* g, std::uint8_t* r, std::uint8_t* gr, std::uint8_t* b, std::uint8_t* a) { return NavOps<IGraphicsOps>(g)->GetFillColor(g, r, gr, b, a); }
inline int IGraphics_SetClip(IGraphics* g, const NavClip* c) { return NavOps<IGraphicsOps>(g)->SetClip(g, c); }
inline int IGraphics_GetClip(IGraphics* g, NavClip* c) { return NavOps<IGraphicsOps>(g)->GetClip(g, c); }
inline int IGraphics_SetPaintMode(IGraphics* g, int mode) { return NavOps<IGraphicsOps>(g)->SetPaintMode(g, mode); }
inline int IGraphics_GetPaintMode(IGraphics* g) { return NavOps<IGraphicsOps>(g)->GetPaintMode(g); }
inline int IGraphics_DrawPoint(IGraphics* g, const NavPoint* p) { return NavOps<IGraphicsOps>(g)->DrawPoint(g, p); }
inline int IGraphics_DrawLine(IGraphics* g, const NavLine* l) { return NavOps<IGraphicsOps>(g)->DrawLine(g, l); }
inline int IGraphics_DrawRect(IGraphics* g, const NavRect* r) { return NavOps<IGraphicsOps>(g)->DrawRect(g, r); }
inline int IGraphics_DrawEllipse(IGraphics* g, const NavEllipse* e) { return NavOps<IGraphicsOps>(g)->DrawEllipse(g, e); }
inline int IGraphics_DrawPolygon(IGraphics* g, const NavPolygon* p) { return NavOps<IGraphicsOps>(g)->DrawPolygon(g, p); }
inline int IGraphics_DrawPolyline(IGraphics* g, const NavPolygon* p) { return NavOps<IGraphicsOps>(g)->DrawPolyline(g, p); }
inline int IGraphics_DrawRoundRect(IGraphics* g, const NavRect* r, int cw, int ch) { return NavOps<IGraphicsOps>(g)->DrawRoundRect(g, r, cw, ch); }

// Shell and out required; module may be null. Resets the wanted pen colour to black.
int IGraphics_New(IShell* shell, IModule* module, IGraphics** out);

// ---- ITransform ----

struct ITransformOps : IBaseOps {
  void* slot2;
  int (*TransformBltSimple)(ITransform* self, int x, int y, IBitmap* source, int sx, int sy, int dx, int dy, int scale_code);
  // matrix: four signed 8.8 values m0, m1, m2, m3 of the forward mapping [m0 x + m1 y, m2 x + m3 y].
  int (*TransformBltComplex)(ITransform* self, int margin_x, int margin_y, IBitmap* source, int offset_x, int offset_y,
                             int width, int height, const std::int16_t* matrix);
};

inline std::uint32_t ITransform_AddRef(ITransform* t) { return t->ops->AddRef(t); }
inline std::uint32_t ITransform_Release(ITransform* t) { return t->ops->Release(t); }
inline int ITransform_TransformBltSimple(ITransform* t, int x, int y, IBitmap* source, int sx, int sy, int dx, int dy, int code) {
  return NavOps<ITransformOps>(t)->TransformBltSimple(t, x, y, source, sx, sy, dx, dy, code);
}
inline int ITransform_TransformBltComplex(ITransform* t, int mx, int my, IBitmap* source, int ox, int oy, int w, int h,
                                          const std::int16_t* matrix) {
  return NavOps<ITransformOps>(t)->TransformBltComplex(t, mx, my, source, ox, oy, w, h, matrix);
}

int ITransform_New(IShell* shell, IModule* module, ITransform** out);
void ITransform_SetTarget(ITransform* transform, IBitmap* bitmap);

// ---- IImage ----

using NavImageNotifyFn = void (*)(void* data, IImage* image, const NavImageInfo* info, int result);

struct IImageOps : IBaseOps {
  int (*Draw)(IImage* self, int x, int y);
  int (*DrawFrame)(IImage* self, int frame, int x, int y);
  int (*GetInfo)(IImage* self, NavImageInfo* out);
  void (*SetParm)(IImage* self, int id, std::intptr_t value1, std::intptr_t value2);
  int (*Start)(IImage* self, int x, int y);
  void (*Stop)(IImage* self);
  int (*SetStream)(IImage* self, IBase* stream);  // any stream with Read in slot 3 (streams.h)
  void* slot9;
  void (*Notify)(IImage* self, NavImageNotifyFn function, void* data);
};

inline std::uint32_t IImage_AddRef(IImage* i) { return i->ops->AddRef(i); }
inline std::uint32_t IImage_Release(IImage* i) { return i->ops->Release(i); }
inline int IImage_Draw(IImage* i, int x, int y) { return NavOps<IImageOps>(i)->Draw(i, x, y); }
inline int IImage_DrawFrame(IImage* i, int frame, int x, int y) { return NavOps<IImageOps>(i)->DrawFrame(i, frame, x, y); }
inline int IImage_GetInfo(IImage* i, NavImageInfo* out) { return NavOps<IImageOps>(i)->GetInfo(i, out); }
inline void IImage_SetParm(IImage* i, int id, std::intptr_t v1, std::intptr_t v2) { NavOps<IImageOps>(i)->SetParm(i, id, v1, v2); }
inline int IImage_Start(IImage* i, int x, int y) { return NavOps<IImageOps>(i)->Start(i, x, y); }
inline void IImage_Stop(IImage* i) { NavOps<IImageOps>(i)->Stop(i); }
inline int IImage_SetStream(IImage* i, IBase* stream) { return NavOps<IImageOps>(i)->SetStream(i, stream); }
inline void IImage_Notify(IImage* i, NavImageNotifyFn fn, void* data) { NavOps<IImageOps>(i)->Notify(i, fn, data); }

// IImage_SetParm ids.
enum : int {
  IPARM_SIZE = 0,      // width, height to draw
  IPARM_OFFSET = 1,    // source x, y
  IPARM_CXFRAME = 2,   // frame width
  IPARM_ROP = 3,       // raster-op code of IDisplay_BitBlt
  IPARM_NFRAMES = 4,   // frame count
  IPARM_RATE = 5,      // animation rate in milliseconds
  IPARM_DISPLAY = 8,   // the display to draw through
};

// Shell, module and out required.
int IImage_New(IShell* shell, IModule* module, IImage** out);
// Decodes the bytes into the image (the shell's resource loading); no notification.
void IImage_SetData(IImage* image, const void* bytes, int size);
// A picture of BMP bytes (they begin "BM") or else PNG bytes, read from a memory stream over them
// (they must outlive the picture) by the shell's handler of that kind; null when there is none or
// the stream cannot be made.
IImage* IImage_FromMemory(IShell* shell, const void* bytes, std::uint32_t size);
// The same by the image class given (0 gives null).
IImage* IImage_FromMemoryOf(IShell* shell, std::uint32_t clsid, const void* bytes, std::uint32_t size);

// ---- Image decoding ----

// A decoded picture of 5-5-5 pixels with bit 15 for opacity, as an IBitmap with its colour
// bitmap and, when it has transparent pixels, a mask; null when the data gives no picture.
IBitmap* ZvImage_Decode(IShell* shell, const void* data, int length);
int ZvImage_GetSize(IBitmap* bitmap, int* width, int* height);  // 1, or 0 for null
int ZvImage_GetDepth(IBitmap* bitmap, int* depth);              // 1, or 0 for null
HBITMAP ZvImage_CreateMask(HDC dc, IBitmap* bitmap);

// ---- Registration ----

// The drawing parts of Env_Create and Env_Destroy (drawing context, system font, fonts,
// display) and the factories of CLSID_BITMAP, CLSID_DIB, CLSID_GRAPHICS, CLSID_TRANSFORM and the
// three image classes. Called once before the environment is created.
void Draw_Register();
// The factory of the shell's one display (CLSID_DISPLAY, CLSID_DISPLAY1): the shell makes it on
// the first request and hands out that object afterwards.
int Draw_NewDisplay(std::uint32_t clsid, IShell* shell, IModule* module, void** out);
