/*
 * Wraps the platform's GDI calls for the drawing objects, mostly turning their results into 1 or
 * 0. Drawing goes to gdi.current, which Gdi_SelectBitmap points at a memory context holding the
 * given bitmap; Gdi_PaintWindow later copies that context to the window. A bitmap therefore has to
 * be selected before anything is drawn, and Gdi_ReleaseMemDC ends that state. The clip region is
 * held beside the contexts and freed separately. Work that needs screen compatibility but no
 * drawing target borrows a short-lived screen context.
 */
#include "nav/draw/gdi_backend.h"

#include "nav/draw/zvimage_decode.h"
#include "platform/api/user.h"
#include "platform/gdi/dc.h"

namespace nav {

namespace {

// A context on the screen's surface, for what must be compatible with the screen (the drawing
// part's own, so that no window system is needed for it).
class ScreenDc {
 public:
  ScreenDc() : dc_(platform::create_screen_dc()) {}
  ~ScreenDc() {
    if (dc_) DeleteDC(dc_);
  }
  // A copy would delete the same context a second time.
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

}  // namespace

// The memory context is made on first use and then kept, so its pen, brush and font stay selected
// when the bitmap changes. The bitmap still belongs to the caller: Gdi_ReleaseMemDC forgets the
// handle without deleting it.
int Gdi_SelectBitmap(GdiContext& gdi, HBITMAP bitmap) {
  if (!gdi.memory) {
    gdi.memory = CreateCompatibleDC(nullptr);
    if (!gdi.memory) return 0;
  }
  gdi.bitmap = bitmap;
  SelectObject(gdi.memory, bitmap);
  gdi.current = gdi.memory;
  return 1;
}

void Gdi_ReleaseMemDC(GdiContext& gdi) {
  if (gdi.memory) DeleteDC(gdi.memory);
  // This comparison needs the old handle, so it comes before memory is cleared.
  if (gdi.current == gdi.memory) gdi.current = nullptr;
  gdi.memory = nullptr;
  gdi.bitmap = nullptr;
}

void Gdi_InitClip(GdiContext& gdi) { gdi.clip = nullptr; }

void Gdi_FreeClip(GdiContext& gdi) {
  if (gdi.clip) DeleteObject(gdi.clip);
  gdi.clip = nullptr;
}

int Gdi_SetClipRect(GdiContext& gdi, const RECT& rect) {
  if (!gdi.current) return 0;
  // Selecting copies the region, so the previous one can go first.
  Gdi_FreeClip(gdi);
  // The right and bottom edges are exclusive: {0,0,10,10} lets columns and rows 0 to 9 through.
  gdi.clip = CreateRectRgn(rect.left, rect.top, rect.right, rect.bottom);
  SelectClipRgn(gdi.current, gdi.clip);
  return 1;
}

// Copies from the memory context's origin, so the bitmap's top left corner lands at rect.left,
// rect.top wherever that is in the window. The control is shown after the copy, whether or not the
// copy succeeded.
int Gdi_PaintWindow(GdiContext& gdi, const RECT& rect, HWND native_control) {
  const BOOL copied = BitBlt(gdi.window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                             gdi.memory, 0, 0, SRCCOPY);
  if (native_control) {
    ShowWindow(native_control, SW_SHOW);
  }
  return copied ? 1 : 0;
}

int Gdi_CreateBrush(GdiContext&, COLORREF colour, HBRUSH* out) {
  *out = CreateSolidBrush(colour);
  return *out ? 1 : 0;
}

int Gdi_CreatePen(GdiContext&, int style, int width, COLORREF colour, HPEN* out) {
  // Any style but solid and null is drawn dashed, so PS_DOT also becomes PS_DASH.
  if (style != PS_SOLID && style != PS_NULL) style = PS_DASH;
  *out = CreatePen(style, width, colour);
  return *out ? 1 : 0;
}

int Gdi_Select(GdiContext& gdi, HGDIOBJ object, HGDIOBJ* previous) {
  HGDIOBJ old = SelectObject(gdi.current, object);
  if (previous) *previous = old;
  return old ? 1 : 0;
}

int Gdi_SelectFont(GdiContext& gdi, const HFONT* font, HFONT* previous) {
  if (!font) {
    if (previous) *previous = nullptr;
    return 0;
  }
  HGDIOBJ old = SelectObject(gdi.current, *font);
  if (previous) *previous = static_cast<HFONT>(old);
  return old ? 1 : 0;
}

int Gdi_Delete(GdiContext&, HGDIOBJ* handle) { return DeleteObject(*handle) ? 1 : 0; }

// Rectangle obeys the context's raster-op mode, so a mode set through Gdi_SetRop also affects this
// fill. The caller's pen and brush are put back afterwards.
int Gdi_FillRectangle(GdiContext& gdi, const RECT& rect, const HBRUSH* brush) {
  HGDIOBJ old_pen = SelectObject(gdi.current, GetStockObject(NULL_PEN));
  HGDIOBJ old_brush = SelectObject(gdi.current, *brush);
  const BOOL drawn = Rectangle(gdi.current, rect.left, rect.top, rect.right, rect.bottom);
  if (old_brush) SelectObject(gdi.current, old_brush);
  if (old_pen) SelectObject(gdi.current, old_pen);
  return drawn ? 1 : 0;
}

int Gdi_SetTextColor(GdiContext& gdi, COLORREF colour, COLORREF* previous) {
  const COLORREF old = SetTextColor(gdi.current, colour);
  if (previous) *previous = old;
  return old != CLR_INVALID ? 1 : 0;
}

int Gdi_SetBkMode(GdiContext& gdi, int mode, int* previous) {
  const int old = SetBkMode(gdi.current, mode);
  if (previous) *previous = old;
  // Valid modes are nonzero, so an old value of 0 can only mean failure; Gdi_SetRop relies on the
  // same.
  return old ? 1 : 0;
}

int Gdi_SetRop(GdiContext& gdi, int mode, int* previous) {
  const int old = SetROP2(gdi.current, mode);
  if (previous) *previous = old;
  return old ? 1 : 0;
}

int Gdi_GetRop(GdiContext& gdi) { return GetROP2(gdi.current); }

int Gdi_SetPixel(GdiContext& gdi, int x, int y, COLORREF colour) {
  // A point outside the clip region also gives CLR_INVALID, so 0 does not have to mean a broken
  // context.
  return SetPixel(gdi.current, x, y, colour) != CLR_INVALID ? 1 : 0;
}

int Gdi_GetPixel(GdiContext& gdi, int x, int y, COLORREF* out) {
  *out = GetPixel(gdi.current, x, y);
  return *out != CLR_INVALID ? 1 : 0;
}

int Gdi_Line(GdiContext& gdi, int x1, int y1, int x2, int y2) {
  MoveToEx(gdi.current, x1, y1, nullptr);
  // LineTo leaves out the end point: a line from (0,0) to (5,0) sets columns 0 to 4.
  return LineTo(gdi.current, x2, y2) ? 1 : 0;
}

int Gdi_Polyline(GdiContext& gdi, const POINT* points, int count) { return Polyline(gdi.current, points, count) ? 1 : 0; }

int Gdi_Polygon(GdiContext& gdi, const POINT* points, int count) { return Polygon(gdi.current, points, count) ? 1 : 0; }

namespace {

// Outline only while the background is transparent: the null brush for the one call.
template <class Draw>
int with_fill_of_mode(GdiContext& gdi, Draw draw) {
  if (!gdi.current) return 0;
  HGDIOBJ old_brush = nullptr;
  // In opaque mode the selected brush fills the shape, which is how shapes start out after
  // display_create sets OPAQUE.
  const bool outline = GetBkMode(gdi.current) == TRANSPARENT;
  if (outline) old_brush = SelectObject(gdi.current, GetStockObject(NULL_BRUSH));
  const BOOL drawn = draw(gdi.current);
  if (outline && old_brush) SelectObject(gdi.current, old_brush);
  return drawn ? 1 : 0;
}

}  // namespace

int Gdi_Ellipse(GdiContext& gdi, int left, int top, int right, int bottom) {
  return with_fill_of_mode(gdi, [&](HDC dc) { return Ellipse(dc, left, top, right, bottom); });
}

int Gdi_RoundRect(GdiContext& gdi, const RECT& r, int corner_width, int corner_height) {
  return with_fill_of_mode(gdi, [&](HDC dc) { return RoundRect(dc, r.left, r.top, r.right, r.bottom, corner_width, corner_height); });
}

int Gdi_TextOut(GdiContext& gdi, int x, int y, const char16_t* text, int count) {
  // A negative count becomes 0; cast directly, -1 would turn into a huge unsigned length.
  return ExtTextOutW(gdi.current, x, y, 0, nullptr, reinterpret_cast<LPCWSTR>(text), static_cast<UINT>(count < 0 ? 0 : count), nullptr) ? 1 : 0;
}

int Gdi_TextSize(GdiContext& gdi, const char16_t* text, int count, int* width, int* height) {
  SIZE size{};
  const BOOL ok = GetTextExtentPoint32W(gdi.current, reinterpret_cast<LPCWSTR>(text), count, &size);
  if (width) *width = size.cx;
  if (height) *height = size.cy;
  return ok ? 1 : 0;
}

int Gdi_TextFit(GdiContext& gdi, const char16_t* text, int count, int max_width, int* fit, int* width, int* height) {
  SIZE size{};
  int fitting = 0;
  // The size returned is that of the whole string, not just of the characters that fit within
  // max_width.
  const BOOL ok = GetTextExtentExPointW(gdi.current, reinterpret_cast<LPCWSTR>(text), count, max_width, &fitting, nullptr, &size);
  if (fit) *fit = fitting;
  if (width) *width = size.cx;
  if (height) *height = size.cy;
  return ok ? 1 : 0;
}

// Copies the system font's description and creates a new font from it, which the caller has to
// delete. A height of zero or less keeps the original size.
int Gdi_CreateFont(int height, HFONT* out) {
  LOGFONTW font{};
  if (!GetObjectW(GetStockObject(SYSTEM_FONT), sizeof(font), &font)) {
    *out = nullptr;
    return 0;
  }
  if (height > 0) {
    font.lfHeight = height;
    // Width 0 lets the font mapper choose a width that suits the new height.
    font.lfWidth = 0;
  }
  *out = CreateFontIndirectW(&font);
  return *out ? 1 : 0;
}

int Gdi_SystemFontHeight(GdiContext& gdi) {
  TEXTMETRICW metrics{};
  // Measures whichever font is selected in the current context; without one, a fresh screen
  // context supplies its default font.
  if (gdi.current) return GetTextMetricsW(gdi.current, &metrics) ? metrics.tmHeight : -1;
  ScreenDc screen;
  if (!screen.get() || !GetTextMetricsW(screen.get(), &metrics)) return -1;
  return metrics.tmHeight;
}

HBITMAP Gdi_CreateBlankBitmap(GdiContext*, int width, int height) {
  ScreenDc screen;
  if (!screen.get()) return nullptr;
  // Made from the screen context because a new memory context holds a monochrome bitmap, and a
  // bitmap compatible with that would be monochrome too.
  HBITMAP bitmap = CreateCompatibleBitmap(screen.get(), width, height);
  if (!bitmap) return nullptr;
  HDC dc = CreateCompatibleDC(screen.get());
  if (!dc) {
    DeleteObject(bitmap);
    return nullptr;
  }
  HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT all{0, 0, width, height};
  // A new compatible bitmap has undefined contents, hence the white fill.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SelectObject(dc, old);
  DeleteDC(dc);
  return bitmap;
}

int Gdi_DeleteObject(GdiContext*, HGDIOBJ handle) { return handle && DeleteObject(handle) ? 1 : 0; }

// Selects the source's colour bitmap into a temporary context and picks one of four copies. The
// result is 0 only for a null source; a source without a colour bitmap draws nothing and returns
// 1.
int Gdi_BlitBitmap(GdiContext& gdi, IBitmap* source, int x, int y, int sx, int sy, int dx, int dy, int transparent, int scale) {
  if (!source) return 0;
  BitmapObject* src = Bitmap_Record(source);
  if (!src->colour) return 1;
  HDC dc = CreateCompatibleDC(gdi.current);
  if (!dc) return 1;
  HGDIOBJ old = SelectObject(dc, src->colour);
  // Bitmap copies ignore the pen's raster-op mode, so XOR drawing has to be translated into a copy
  // operation here.
  const bool xor_mode = GetROP2(gdi.current) == R2_XORPEN;
  const DWORD rop = xor_mode ? SRCINVERT : SRCCOPY;
  // The scale is in sixteenths and the division truncates: dx = 20 at scale 24 gives 30, and dx =
  // 5 at scale 8 gives 2.
  const int wide = dx * scale / 16, high = dy * scale / 16;
  if (transparent && !src->pixels) {
    // The shift drops the low byte to leave a COLORREF: 0x11223300 becomes 0x00112233.
    TransparentBlt(gdi.current, x, y, wide, high, dc, sx, sy, dx, dy, src->transparency >> 8);
  } else if (src->mask) {
    // Set mask bits copy the source; clear ones keep the destination (OR with the zero pixel).
    MaskBlt(gdi.current, x, y, dx, dy, dc, sx, sy, src->mask, sx, sy, xor_mode ? 0xEE660046 : 0xEECC0020);
  } else if (scale != 16) {
    StretchBlt(gdi.current, x, y, wide, high, dc, sx, sy, dx, dy, rop);
  } else {
    BitBlt(gdi.current, x, y, dx, dy, dc, sx, sy, rop);
  }
  // A bitmap can be selected into only one context at a time, so it is released here for later
  // use.
  SelectObject(dc, old);
  DeleteDC(dc);
  return 1;
}

HBITMAP Gdi_CreateDibFromImage(GdiContext*, IBitmap* bitmap) {
  if (!bitmap) return nullptr;
  BitmapObject* b = Bitmap_Record(bitmap);
  // Only a bitmap with its own pixel rows can be converted.
  if (!b->pixels) return nullptr;
  ScreenDc screen;
  return zvimage::create_colour_dib(screen.get(), b->pixels, b->width, b->height, b->stride, b->bits_per_pixel);
}

HBITMAP Gdi_CreateDibFromRows(GdiContext*, IBitmap* bitmap) {
  ScreenDc screen;
  return ZvImage_CreateMask(screen.get(), bitmap);
}

}  // namespace nav
