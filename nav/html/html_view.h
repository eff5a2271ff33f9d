// Making a view record and laying a page out in it, without the viewer object: the viewer
// object's creation and its page loading use the same steps, and so do the tools, the tests and
// the benchmarks that only lay pages out.
#pragma once

#include "nav/html/html_doc.h"

// The allocations and tables of a new view record whose shell, display and graphics are set:
// the hidden in-place text control (the shell's CLSID_TEXTCTL), the item stream, the attribute stack and the work buffer; the rectangles, page colours,
// method words and the normal font; the size ladder, the entity and access-key tables, and the
// built-in broken-image picture. -> NAV_SUCCESS, or NAV_ENOMEMORY with nothing kept.
int HtmlView_Setup(HtmlView* view);
// Releases and frees everything the record holds except its shell, display, graphics and module.
void HtmlView_Teardown(HtmlView* view);

// An image of PNG or BMP bytes (BMP when they begin with "BM"), decoded at once and drawn
// transparently when it has a size; null without bytes, without an image class for the data's
// kind or when no image object can be made. The caller holds the image.
IImage* HtmlView_ImageFromBytes(IShell* shell, const void* bytes, int length);
// The built-in broken-image picture: a 16 x 16 palette PNG of a red cross in a box.
struct HtmlBytes {
  const unsigned char* data;
  int size;
};
HtmlBytes HtmlView_BrokenImagePng();

// A view record for layout alone on the given shell, display and graphics (each referenced).
int HtmlView_NewLayoutView(IShell* shell, IDisplay* display, IGraphics* graphics, HtmlView** out);
void HtmlView_FreeLayoutView(HtmlView* view);

// The page colours of the "body" tag at their defaults.
void HtmlView_ResetColours(HtmlView* view);
// Takes a page (length -1: NUL-terminated): measures the normal font's line height and the
// character unit, resets the scroll position, focus, page colours, link count, image flags,
// the body background and the image table, and keeps a copy of the text. -> 1, or 0 when the
// copy cannot be made (the view then has no page text).
int HtmlView_LoadPage(HtmlView* view, const char* text, int length);
// Lays the page out for a view of width x height (the rectangle's size), gives the form controls
// their slots and defaults and computes the end of the shown lines. -> 1, or 0 without a page.
int HtmlView_LayOut(HtmlView* view, int width, int height);
