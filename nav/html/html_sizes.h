// The HTML engine's text sizes and line geometry: which font serves each of the four text sizes
// (0..3) and how tall their lines are, the two text measurements (the parser's, per size, and
// the painter's, in the display's current font), where a page of lines ends, the last useful
// first line, the width and start x of a line, and the growth of a line when an image's real
// height becomes known.
#pragma once

#include <cstdint>

#include "nav/html/html_doc.h"

// Font classes the size ladder asks the shell for; the environment supplies CLSID_FONT_STD
// (the font at the base height) and none of these.
enum : std::uint32_t {
  HTML_FONT_CLASS_SMALL = 0x10211AF,  // size 0 below the standard font
  HTML_FONT_CLASS_UP1 = 0x1029316,    // sizes 1 to 3 above a display whose large font is small
  HTML_FONT_CLASS_UP2 = 0x10364C4,
  HTML_FONT_CLASS_UP3 = 0x10364C6,
};

// The display's font for a font id, as it is (not referenced): a null font is set for the id
// and the previous one set back.
IFont* HtmlPaint_DisplayFont(IDisplay* display, int font_id);
// Ascent plus descent as IFont_GetInfo reports them; 0 for a null font.
int HtmlPaint_FontHeight(IFont* font);

// Builds the ladder, the four line heights and the base size (the first size whose height is
// the normal font's); the normal font must have been read.
void HtmlPaint_InitFonts(HtmlView* view);
void HtmlPaint_ReleaseFonts(HtmlView* view);

// Width of `length` UTF-8 bytes in the size's font (at most 255 characters are measured).
int HtmlPaint_TextWidthAtSize(HtmlView* view, const char* text, int length, int size);
int HtmlPaint_LineHeightOfSize(const HtmlView* view, int size);
// Makes the size's font the display's font for NAV_FONT_NORMAL.
void HtmlPaint_SelectSize(HtmlView* view, int size);
// Width of a NUL-terminated UTF-8 text in the display's font for NAV_FONT_NORMAL.
int HtmlPaint_TextWidth(HtmlView* view, const char* text);

// The end (exclusive) of the lines shown from `first_line` in `height` pixels: a line cut by
// the view bottom is shown when half a line height of it is.
int HtmlPaint_PageEnd(const HtmlView* view, int first_line, int height);
// The first line from which the rest of the page fits (0 for a page shorter than the view).
int HtmlPaint_LastFirstLine(const HtmlView* view, int height);
// Bottom of the line minus the bottom of the line before it.
int HtmlPaint_LineHeight(const HtmlView* view, int line);
// Width of the line that starts with the item at `offset` (up to its line end).
int HtmlPaint_LineWidth(HtmlView* view, int offset);
// Start x of the line that starts with the item at `offset` in `rect` for an alignment byte
// (bit 0 centred, else bit 1 right); a line wider than the rectangle starts left of it when
// centred or right-aligned.
int HtmlPaint_AlignX(HtmlView* view, int align, int offset, const NavRect& rect);
// Pushes every visual item from the image item at `offset` on down when the image is taller
// than its line; then recomputes the end of the shown lines.
void HtmlPaint_GrowLineForImage(HtmlView* view, int offset);

// Copies min(count, size - 1) bytes of source + start into dest and NUL-terminates it.
char* HtmlPaint_CopyBytes(const char* source, int start, int count, char* dest, int size);
// Copies the text up to its first line feed (a carriage return before it dropped), at most
// size - 1 bytes, NUL-terminated.
char* HtmlPaint_FirstLine(const char* text, char* dest, int size);
