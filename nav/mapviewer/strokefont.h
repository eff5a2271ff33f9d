// The compiled-in stroke font of the map labels: small numbers and single-byte names drawn with
// lines, so that they turn with the map. Glyphs exist for the codes 33 ('!') to 122 ('z'); any
// other code draws nothing. A glyph lies in a cell 6 pixels wide (x 0..5; characters advance by
// 6) and 12 rows high (y 0..11): capitals and digits on rows 0..8, descenders down to row 11.
//
// Tables: an index of 90 (first, end) segment pairs, entry c - 33 for code c, consecutive from 0;
// a segment packs its ends as four nibbles: x1 (bits 12..15), y1, x2, y2 (bits 0..3); equal ends
// are a dot.
#pragma once

#include <cstdint>

#include "nav/mapviewer/viewer_state.h"

struct IGraphics;

namespace nav::viewer {

inline constexpr int kStrokeFirst = 33, kStrokeLast = 122, kStrokeGlyphs = 90;
inline constexpr int kStrokeAdvance = 6, kStrokeLine = 10;

// The tables: index pairs (2 x 90 values) and the segments.
const std::uint16_t* StrokeFont_Index();
const std::uint16_t* StrokeFont_Segments();
int StrokeFont_SegmentCount();

// The glyph with its cell's top-left corner at (x, y), each segment a line in the pen colour.
void Font_DrawGlyph(IGraphics* graphics, int x, int y, int c);
// The glyph centred on (x, y), turned by `angle` degrees, on state->graphics.
void Font_DrawGlyphRotated(const ViewerState* state, const PixelRect& rect, int x, int y, int c, int angle);
// The glyph turned and smoothed through a 36 x 36 patch (a light halo where it borders nothing);
// colour is a label colour (red in bits 0..7, green 8..15, blue 16..23).
void Font_DrawGlyphSmooth(const ViewerState* state, const PixelRect& rect, int x, int y, int c, int angle,
                          std::uint32_t colour);
// n characters centred on `centre` at 6-pixel steps, kept right of and below the rectangle's
// left and top.
void Font_DrawText(const ViewerState* state, IGraphics* graphics, ScreenPoint centre, const char16_t* text, int n,
                   const PixelRect& rect);

}  // namespace nav::viewer
