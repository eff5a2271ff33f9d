// The HTML engine's drawing layer: the painter (html_paint.h) and the form controls draw only
// through these. Colours, filled and framed shapes, lines, the select arrow and the inverted
// rectangle go to the view's IGraphics; text goes to its IDisplay in the display's font for
// NAV_FONT_NORMAL (the text size the painter selected). No state is kept here: a colour or
// fill mode stays as last set, and the text calls give the display its clip back.
//
// Rectangles are NavRect (x, y, width, height); colours are 0xRRGGBB words.
#pragma once

#include <cstdint>

#include "nav/html/html_doc.h"

// ---- colour ----

// Sets the display's text colour and the graphics pen and fill colours (alpha 255) at once.
void HtmlPaint_SetRgb(HtmlView* view, int r, int g, int b);
void HtmlPaint_SetColor(HtmlView* view, std::uint32_t colour);

// ---- shapes, in the current colour ----

// Filled shapes set the fill mode to 1 first, framed shapes to 0.
void HtmlPaint_FillRect(HtmlView* view, int x, int y, int w, int h);
void HtmlPaint_FrameRect(HtmlView* view, int x, int y, int w, int h);
void HtmlPaint_FillRoundRect(HtmlView* view, int x, int y, int w, int h, int corner_width, int corner_height);
void HtmlPaint_FrameRoundRect(HtmlView* view, int x, int y, int w, int h, int corner_width, int corner_height);
// The ellipse inscribed in the box: centre (x + w / 2, y + h / 2), radii w / 2 and h / 2.
void HtmlPaint_FillEllipse(HtmlView* view, int x, int y, int w, int h);
void HtmlPaint_FrameEllipse(HtmlView* view, int x, int y, int w, int h);
// Both end points included.
void HtmlPaint_DrawLine(HtmlView* view, int x1, int y1, int x2, int y2);
// The select box's arrow: the triangle (x, y), (x + w, y), ((x + x + w) / 2, y + h) in the
// current fill mode.
void HtmlPaint_DrawArrow(HtmlView* view, int x, int y, int w, int h);
// Fills the rectangle in XOR with white; the paint mode, fill mode, fill and pen colours come
// back.
void HtmlPaint_InvertRect(HtmlView* view, int x, int y, int w, int h);

// ---- clip ----

void HtmlPaint_SetClip(HtmlView* view, int x, int y, int w, int h);
void HtmlPaint_SetClip(HtmlView* view, const NavRect& clip);
NavRect HtmlPaint_GetClip(HtmlView* view);
// Sets the clip to the part of (x, y, w, h) that lies inside `other`.
void HtmlPaint_ClipTo(HtmlView* view, int x, int y, int w, int h, const NavRect& other);

// ---- text ----

// Draws UTF-8 text (at most 256 UTF-16 units of it) with its top at bottom - the current line
// height, transparently, in the box (x, bottom - line height, width, line height + extra
// height), cut to the graphics clip.
void HtmlPaint_DrawTextIn(HtmlView* view, const char* text, int x, int bottom, int width, int extra_height);
// The same in the box that runs to the right and bottom edges of the view rectangle.
void HtmlPaint_DrawText(HtmlView* view, const char* text, int x, int bottom);

// ---- rectangles ----

// A point is inside when x0 <= px < x0 + width and y0 <= py < y0 + height; the corners of a
// rectangle are (x, y), (x + w, y), (x + w, y + h), (x, y + h).
struct RectPoint {
  int x, y;
};
// An edge from (x, y): horizontal edges run `length` to the right, vertical ones down.
struct RectEdge {
  int x, y, length;
};
constexpr int RECT_MAX_POINTS = 4;

bool Rect_Contains(const NavRect& r, int x, int y);
// How many of b's corners lie inside a.
int Rect_CornersInside(const NavRect& a, const NavRect& b);
// Appends b's corners that lie inside a to the list (not checked for repeats) while it has
// room; -> the new count.
int Rect_CollectCorners(const NavRect& a, const NavRect& b, RectPoint* list, int count);
// Appends the crossing of a horizontal and a vertical edge when they cross, the point is not in
// the list yet and the list has room; -> the new count.
int Rect_AddCrossing(const RectEdge& horizontal, const RectEdge& vertical, RectPoint* list, int count);
// Appends the crossings of the inner rectangle's top and bottom edges with the outer one's left
// and then right edge, then of the outer's top and bottom edges with the inner's left and right
// edges; -> the new count.
int Rect_EdgeCrossings(const NavRect& inner, const NavRect& outer, RectPoint* list, int count);
// The part two rectangles share; false, with `out` untouched, when they do not meet (touching
// edges do not meet).
bool Rect_Intersect(const NavRect& a, const NavRect& b, NavRect* out);

// ---- image items ----

// Draws the picture of an image slot with its bottom at `bottom`, in the box of the width and
// height attributes (-1: the picture's own), enlarged 2, 4 or 8 times when the box holds that,
// cut to the clip. -> 0 when the slot has no picture (nothing drawn), else 1; `out` receives
// the rectangle that was drawn (the box cut to the clip), and is left alone when the box lies
// outside the clip.
int HtmlImage_DrawItem(HtmlView* view, const NavRect& clip, int slot, int x, int bottom, int width, int height,
                       NavRect* out);
// Draws the image at (x, y) at its size (factor 1) or enlarged from (x, y) by 2, 4 or 8 through
// a magenta-keyed bitmap and the destination's transform; `out` becomes the image-sized box the
// transform was given. Other factors draw nothing.
void HtmlImage_DrawScaled(IDisplay* display, IImage* image, int x, int y, int factor, NavRect* out);
