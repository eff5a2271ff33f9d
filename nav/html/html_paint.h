// The HTML engine's painter: draws the laid-out page of a view record into the display's
// destination (the back buffer) through the drawing layer (html_draw.h) and is the engine's
// hit test at the same time: given a pen point, it returns the item under it.
//
// A page and every table cell are painted by one block painter: a block has a rectangle and a
// clip, colours, spacing, an optional frame, padding, a background (a colour, a gradient or
// tiled picture) and a range of items. Items carry only their line's bottom y; the walk places
// a line's items left to right from the x of HtmlPaint_AlignX, advancing by each one's width.
//
// Entry points:
//   HtmlPaint_Paint       the whole view: what the viewer calls after every change;
//   HtmlPaint_PaintBlock  one block (the page, or a cell through the table walk);
//   HtmlForm_PaintControl (html_form.h) the step of the walk that draws inputs, selects and
//                         textareas, with the walk's state in HtmlPaintWalk.
#pragma once

#include <cstdint>

#include "nav/html/html_doc.h"

constexpr std::int32_t HTML_NO_PEN = 0x7FFFFFFF;  // pen coordinate of a paint without a hit test

// One painted block, made on the stack for the page and for each cell.
struct HtmlPaintBlock {
  NavRect rect;                    // the whole block
  NavRect clip;                    // the part that may be drawn
  std::uint32_t background1;       // 0xRRGGBB: first gradient colour, or the solid colour
  std::uint32_t background2;       // second gradient colour
  std::int32_t background_mode;    // 0 top to bottom, 1 left to right, else solid background1
  std::int32_t focus_inside;       // a cell that holds the focused item: its links get no fill
  std::uint32_t focus_text_colour; // text of the focused link and of focused controls
  std::uint32_t frame_colour;      // frames of controls and alt boxes, control text
  std::uint32_t focus_colour;      // fill of the focused control or alt box
  std::uint32_t button_colour;     // face of submit and reset buttons
  std::int32_t spacing;            // width of the outer band in the spacing colour
  std::int32_t padding_x, padding_y;
  std::int32_t frame_width;        // > 0: a one-pixel frame inside the spacing; content inset by it
  std::int32_t table_border;       // of the cell's table (carried, not drawn by the block)
  std::uint32_t frame_bottom_right, frame_top_left, spacing_colour;
  std::int32_t first_line_top;     // document y of the top of the first line shown
  std::int32_t scroll_offset;      // pixels of that line above the block top
  std::int32_t first_item, end_item;  // stream offsets of the items painted
  std::int32_t pen_x, pen_y;       // HTML_NO_PEN: no hit test
  std::int32_t hit;                // the last item painted under the pen, -1 none
  std::int32_t depth;              // 0 the page, parent + 1 a cell
  IImage* background_image;        // tiled under the content; not referenced
  std::int32_t background_x, background_y;  // offset of the first tile
};

// Where the walk over a block's items stands; an item's drawing reads it and moves x on.
struct HtmlPaintWalk {
  NavRect content;    // the block's content rectangle (inside spacing, frame and padding)
  NavRect clip;       // the block's clip inside spacing and frame
  std::int32_t x;     // pen x on the line
  std::int32_t bottom;    // the item's bottom on screen (-1 for items without a position)
  std::int32_t line_top;  // top of the line on screen
  std::int32_t group;     // the focused link group, -1 none
};

// Paints the view (rectangle, shown lines, scroll offset and focus as they are); with a pen
// point also returns the last item painted whose hit box holds it, else -1. Repaints pass
// HTML_NO_PEN for both.
int HtmlPaint_Paint(HtmlView* view, int pen_x, int pen_y);
// The page block of the view as HtmlPaint_Paint starts it (before the scroll bar takes its
// 10 pixels).
HtmlPaintBlock HtmlPaint_PageBlock(const HtmlView* view, int pen_x, int pen_y);
// Paints one block and updates its hit; the graphics clip comes back as it was.
void HtmlPaint_PaintBlock(HtmlView* view, HtmlPaintBlock* block);
// Fills the rectangle with a colour run from colour1 to colour2: mode 1 left to right, mode 0
// top to bottom, any other mode plainly colour1. A run one pixel long has colour1.
void HtmlPaint_FillGradient(HtmlView* view, const NavRect& rect, std::uint32_t colour1, std::uint32_t colour2, int mode);
// Tiles the block's background picture over the rectangle from the block's tile offset.
void HtmlPaint_TileBackground(HtmlView* view, const NavRect& rect, const HtmlPaintBlock& block);
