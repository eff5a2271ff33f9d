/*
 * Draws with Win32 GDI through the device contexts held in a GdiContext. Gdi_SelectBitmap makes
 * the memory DC on first use and turns it into the current DC; the drawing, text and attribute
 * calls work on the current DC, and Gdi_PaintWindow copies the picture from the memory DC to the
 * window DC. Functions that report success return 1, or 0 on failure, and the attribute setters
 * hand back the previous value so that the caller can restore it.
 */
#include "nav/env/gdi_backend.h"

#include "nav/env/gdi_context.h"
#include "platform/api/user.h"

namespace nav {

namespace {

// The screen's context, for what must be compatible with the screen.
class ScreenDc {
 public:
  ScreenDc() : dc_(GetDC(nullptr)) {}
  ~ScreenDc() {
    if (dc_) ReleaseDC(nullptr, dc_);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

}  // namespace

// The memory DC is created once and reused for later bitmaps; if that fails, the selected bitmap
// and the current DC stay as they were.
int Gdi_SelectBitmap(GdiContext& gdi, HBITMAP bitmap) {
  if (!gdi.memory_dc) {
    gdi.memory_dc = CreateCompatibleDC(nullptr);
    if (!gdi.memory_dc) return 0;
  }
  gdi.selected_bitmap = bitmap;
  SelectObject(gdi.memory_dc, bitmap);
  gdi.current_dc = gdi.memory_dc;
  return 1;
}

void Gdi_ReleaseMemDC(GdiContext& gdi) {
  if (gdi.memory_dc) DeleteDC(gdi.memory_dc);
  // Compared before memory_dc is cleared: a current DC that is some other DC stays in use, a
  // deleted one does not.
  if (gdi.current_dc == gdi.memory_dc) gdi.current_dc = nullptr;
  gdi.memory_dc = nullptr;
  gdi.selected_bitmap = nullptr;
}

// Only for a context that holds no region yet: a handle already stored here would be lost without
// being deleted.
void Gdi_InitClip(GdiContext& gdi) { gdi.clip_region = nullptr; }

void Gdi_FreeClip(GdiContext& gdi) {
  if (gdi.clip_region) DeleteObject(gdi.clip_region);
  gdi.clip_region = nullptr;
}

int Gdi_SetClipRect(GdiContext& gdi, const RECT& rect) {
  if (!gdi.current_dc) return 0;
  // Selecting copies the region, so the previous one can go first.
  Gdi_FreeClip(gdi);
  // The right and bottom edges lie outside the region: a rect from 10 to 20 lets pixels 10 to 19
  // through.
  gdi.clip_region = CreateRectRgn(rect.left, rect.top, rect.right, rect.bottom);
  SelectClipRgn(gdi.current_dc, gdi.clip_region);
  return 1;
}

// rect gives the place in the window and the size, while the source starts at the bitmap's origin:
// (20, 30)-(120, 80) takes the top left 100 by 50 pixels. The result speaks for the copy alone.
int Gdi_PaintWindow(GdiContext& gdi, const RECT& rect, HWND native_control) {
  const BOOL copied = BitBlt(gdi.window_dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                             gdi.memory_dc, 0, 0, SRCCOPY);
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
  if (style != PS_SOLID && style != PS_NULL) style = PS_DASH;
  *out = CreatePen(style, width, colour);
  return *out ? 1 : 0;
}

int Gdi_Select(GdiContext& gdi, HGDIOBJ object, HGDIOBJ* previous) {
  HGDIOBJ old = SelectObject(gdi.current_dc, object);
  // The caller selects this one back before deleting its own object, since a GDI object must not
  // be deleted while selected.
  if (previous) *previous = old;
  return old ? 1 : 0;
}

int Gdi_SelectFont(GdiContext& gdi, const HFONT* font, HFONT* previous) {
  if (!font) {
    if (previous) *previous = nullptr;
    return 0;
  }
  HGDIOBJ old = SelectObject(gdi.current_dc, *font);
  if (previous) *previous = static_cast<HFONT>(old);
  return old ? 1 : 0;
}

int Gdi_Delete(GdiContext&, HGDIOBJ* handle) { return DeleteObject(*handle) ? 1 : 0; }

// Rectangle, unlike FillRect, follows the raster mode of Gdi_SetRop; the null pen keeps it from
// drawing a border.
int Gdi_FillRectangle(GdiContext& gdi, const RECT& rect, const HBRUSH* brush) {
  HGDIOBJ old_pen = SelectObject(gdi.current_dc, GetStockObject(NULL_PEN));
  HGDIOBJ old_brush = SelectObject(gdi.current_dc, *brush);
  const BOOL drawn = Rectangle(gdi.current_dc, rect.left, rect.top, rect.right, rect.bottom);
  if (old_brush) SelectObject(gdi.current_dc, old_brush);
  if (old_pen) SelectObject(gdi.current_dc, old_pen);
  return drawn ? 1 : 0;
}

int Gdi_SetTextColor(GdiContext& gdi, COLORREF colour, COLORREF* previous) {
  const COLORREF old = SetTextColor(gdi.current_dc, colour);
  if (previous) *previous = old;
  // 0 is black, a valid previous colour, so failure has its own value.
  return old != CLR_INVALID ? 1 : 0;
}

// The mode also decides whether Gdi_Ellipse and Gdi_RoundRect fill their shape.
int Gdi_SetBkMode(GdiContext& gdi, int mode, int* previous) {
  const int old = SetBkMode(gdi.current_dc, mode);
  if (previous) *previous = old;
  return old ? 1 : 0;
}

int Gdi_SetRop(GdiContext& gdi, int mode, int* previous) {
  const int old = SetROP2(gdi.current_dc, mode);
  if (previous) *previous = old;
  return old ? 1 : 0;
}

int Gdi_GetRop(GdiContext& gdi) { return GetROP2(gdi.current_dc); }

int Gdi_SetPixel(GdiContext& gdi, int x, int y, COLORREF colour) {
  return SetPixel(gdi.current_dc, x, y, colour) != CLR_INVALID ? 1 : 0;
}

int Gdi_GetPixel(GdiContext& gdi, int x, int y, COLORREF* out) {
  *out = GetPixel(gdi.current_dc, x, y);
  return *out != CLR_INVALID ? 1 : 0;
}

int Gdi_Line(GdiContext& gdi, int x1, int y1, int x2, int y2) {
  MoveToEx(gdi.current_dc, x1, y1, nullptr);
  // LineTo leaves out the end point: (0, 0) to (5, 0) sets x 0 to 4.
  return LineTo(gdi.current_dc, x2, y2) ? 1 : 0;
}

int Gdi_Polyline(GdiContext& gdi, const POINT* points, int count) { return Polyline(gdi.current_dc, points, count) ? 1 : 0; }

int Gdi_Polygon(GdiContext& gdi, const POINT* points, int count) { return Polygon(gdi.current_dc, points, count) ? 1 : 0; }

namespace {

// Outline only while the background is transparent: the null brush for the one call.
template <class Draw>
int with_fill_of_mode(GdiContext& gdi, Draw draw) {
  if (!gdi.current_dc) return 0;
  HGDIOBJ old_brush = nullptr;
  const bool outline = GetBkMode(gdi.current_dc) == TRANSPARENT;
  if (outline) old_brush = SelectObject(gdi.current_dc, GetStockObject(NULL_BRUSH));
  const BOOL drawn = draw(gdi.current_dc);
  if (outline && old_brush) SelectObject(gdi.current_dc, old_brush);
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
  // A negative count would become a huge UINT; it is taken as 0 instead, so -1 does not mean "up
  // to the terminator" here.
  return ExtTextOutW(gdi.current_dc, x, y, 0, nullptr, reinterpret_cast<LPCWSTR>(text), static_cast<UINT>(count < 0 ? 0 : count), nullptr) ? 1 : 0;
}

int Gdi_TextSize(GdiContext& gdi, const char16_t* text, int count, int* width, int* height) {
  SIZE size{};
  const BOOL ok = GetTextExtentPoint32W(gdi.current_dc, reinterpret_cast<LPCWSTR>(text), count, &size);
  if (width) *width = size.cx;
  if (height) *height = size.cy;
  return ok ? 1 : 0;
}

int Gdi_TextFit(GdiContext& gdi, const char16_t* text, int count, int max_width, int* fit, int* width, int* height) {
  SIZE size{};
  int fitting = 0;
  // size covers the whole text, while fitting counts the leading units that stay within max_width.
  const BOOL ok = GetTextExtentExPointW(gdi.current_dc, reinterpret_cast<LPCWSTR>(text), count, max_width, &fitting, nullptr, &size);
  if (fit) *fit = fitting;
  if (width) *width = size.cx;
  if (height) *height = size.cy;
  return ok ? 1 : 0;
}

int Gdi_CreateFont(int height, HFONT* out) {
  LOGFONTW font{};
  if (!GetObjectW(GetStockObject(SYSTEM_FONT), sizeof(font), &font)) {
    *out = nullptr;
    return 0;
  }
  if (height > 0) {
    // Width 0 lets GDI pick the width that suits the new height; a height of 0 or less keeps the
    // system font's own size.
    font.lfHeight = height;
    font.lfWidth = 0;
  }
  *out = CreateFontIndirectW(&font);
  return *out ? 1 : 0;
}

int Gdi_SystemFontHeight(GdiContext& gdi) {
  TEXTMETRICW metrics{};
  // Measures whatever font the current DC has selected; the screen DC, with its default font,
  // serves only when there is no current DC.
  if (gdi.current_dc) return GetTextMetricsW(gdi.current_dc, &metrics) ? metrics.tmHeight : -1;
  ScreenDc screen;
  if (!screen.get() || !GetTextMetricsW(screen.get(), &metrics)) return -1;
  return metrics.tmHeight;
}

HBITMAP Gdi_CreateBlankBitmap(GdiContext*, int width, int height) {
  ScreenDc screen;
  if (!screen.get()) return nullptr;
  // Made from the screen DC, because a new memory DC holds a one-bit bitmap and would give a
  // monochrome result.
  HBITMAP bitmap = CreateCompatibleBitmap(screen.get(), width, height);
  if (!bitmap) return nullptr;
  HDC dc = CreateCompatibleDC(screen.get());
  if (!dc) {
    DeleteObject(bitmap);
    return nullptr;
  }
  HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT all{0, 0, width, height};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // The bitmap has to leave the DC before it is handed out, as a bitmap can be selected into only
  // one DC at a time.
  SelectObject(dc, old);
  DeleteDC(dc);
  return bitmap;
}

int Gdi_DeleteObject(GdiContext*, HGDIOBJ handle) { return handle && DeleteObject(handle) ? 1 : 0; }

}  // namespace nav
