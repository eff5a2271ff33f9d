// The thin drawing operations that the display, bitmap, font, graphics and image objects call.
// They all work on the environment's drawing context: the current device context is the one
// memory context once a destination bitmap has been selected, and every object draws there.
// Results are 1 for success unless noted; without a current context nothing is drawn.
#pragma once

#include <cstdint>

#include "nav/draw/draw.h"
#include "nav/env/env.h"
#include "platform/api/gdi.h"
#include "platform/api/types.h"

namespace nav {

// The environment's drawing context (EnvContext::dc).
using GdiContext = EnvDC;

// Memory context and clipping.
int Gdi_SelectBitmap(GdiContext& gdi, HBITMAP bitmap);
void Gdi_ReleaseMemDC(GdiContext& gdi);
void Gdi_InitClip(GdiContext& gdi);
void Gdi_FreeClip(GdiContext& gdi);
int Gdi_SetClipRect(GdiContext& gdi, const RECT& rect);
// Copies the memory context from its 0,0 onto the window context at the rectangle; then shows
// `native_control` again (when given) so that it stays above the painted picture.
int Gdi_PaintWindow(GdiContext& gdi, const RECT& rect, HWND native_control);

// Objects.
int Gdi_CreateBrush(GdiContext& gdi, COLORREF colour, HBRUSH* out);
int Gdi_CreatePen(GdiContext& gdi, int style, int width, COLORREF colour, HPEN* out);
int Gdi_Select(GdiContext& gdi, HGDIOBJ object, HGDIOBJ* previous);
int Gdi_SelectFont(GdiContext& gdi, const HFONT* font, HFONT* previous);
int Gdi_Delete(GdiContext& gdi, HGDIOBJ* handle);
int Gdi_FillRectangle(GdiContext& gdi, const RECT& rect, const HBRUSH* brush);

// Modes.
int Gdi_SetTextColor(GdiContext& gdi, COLORREF colour, COLORREF* previous);
int Gdi_SetBkMode(GdiContext& gdi, int mode, int* previous);
int Gdi_SetRop(GdiContext& gdi, int mode, int* previous);
int Gdi_GetRop(GdiContext& gdi);

// Shapes.
int Gdi_SetPixel(GdiContext& gdi, int x, int y, COLORREF colour);
int Gdi_GetPixel(GdiContext& gdi, int x, int y, COLORREF* out);
int Gdi_Line(GdiContext& gdi, int x1, int y1, int x2, int y2);  // the end point is left out
int Gdi_Polyline(GdiContext& gdi, const POINT* points, int count);
int Gdi_Polygon(GdiContext& gdi, const POINT* points, int count);
// With the transparent background mode these draw the outline only.
int Gdi_Ellipse(GdiContext& gdi, int left, int top, int right, int bottom);
int Gdi_RoundRect(GdiContext& gdi, const RECT& rect, int corner_width, int corner_height);

// Text, with the font selected into the current context.
int Gdi_TextOut(GdiContext& gdi, int x, int y, const char16_t* text, int count);
int Gdi_TextSize(GdiContext& gdi, const char16_t* text, int count, int* width, int* height);
int Gdi_TextFit(GdiContext& gdi, const char16_t* text, int count, int max_width, int* fit, int* width, int* height);
// The system font's logical font, at `height` pixels when height > 0.
int Gdi_CreateFont(int height, HFONT* out);
// The text-metric height of the current context's font (the screen's without one); -1 on failure.
int Gdi_SystemFontHeight(GdiContext& gdi);

// Bitmaps.
// A screen-compatible bitmap of width x height filled white; null on failure.
HBITMAP Gdi_CreateBlankBitmap(GdiContext* ignored, int width, int height);
int Gdi_DeleteObject(GdiContext* ignored, HGDIOBJ handle);
// Copies sx, sy, dx, dy of the source to x, y of the current context, scaled by scale / 16:
// transparently by the source's transparency colour when asked and it has no pixels, through
// its mask when it has one, else stretched or plainly; XOR while the mix mode is XOR pen.
// 0 without a source, 1 otherwise (also when the source has no platform bitmap).
int Gdi_BlitBitmap(GdiContext& gdi, IBitmap* source, int x, int y, int sx, int sy, int dx, int dy, int transparent, int scale);
// A 5-5-5 DIB section of a decoded bitmap's pixels; null for a null record or no pixels.
HBITMAP Gdi_CreateDibFromImage(GdiContext* ignored, IBitmap* bitmap);
// The mask of a decoded bitmap, made on the screen's context (ZvImage_CreateMask).
HBITMAP Gdi_CreateDibFromRows(GdiContext* ignored, IBitmap* bitmap);

}  // namespace nav
