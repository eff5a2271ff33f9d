// Icons, labels and road-number shields on the map: the two occupancy bitmaps that keep them
// apart, the label and icon style tables, the primitives that draw one text (with a halo or a
// background box), the step from one character to the next, the icon pass, the point labels,
// the names written along lines, the shields, and the box over a cell still being loaded.
//
// Label style table (table B): a 32-byte header (count at 12, default font class at 16, default
// style flags at 18, bit 0 of byte 19: multi-byte line labels are drawn horizontally at a point of
// the line, default colours at 20 and 24), then 16-byte entries sorted by code {u32 code, pass,
// font class, -, style flags ((flags and 24) = 16 halo, 8 background box), text colour, halo or
// box colour}. Label colours hold red in bits 0..7, green 8..15, blue 16..23.
// Icon style table (table C): a 12-byte header (count at 0, icons a row of the sheet at 2, icon
// width at 6, height at 8), then the u32 codes in ascending order; a code's position is its icon.
//
// Occupancy bitmaps: one bit a pixel of the view rectangle (W = right - left, H = bottom - top),
// the bit of (x, y) at index (y - top) x W + (x - left), most significant bit first.
#pragma once

#include <cstdint>

#include "nav/mapviewer/viewer_state.h"

struct IDisplay;
struct IGraphics;
struct IImage;

namespace nav::viewer {

inline constexpr int kLabelBitmap = 0, kIconBitmap = 1;
inline constexpr std::uint32_t kShieldFirst = 0x16020001;
inline constexpr int kShieldCount = 8;
inline constexpr int kLabelTextUnits = 256, kDrawnNamesUnits = 1024;
inline constexpr std::uint8_t kEncodingUtf16 = 2, kEncodingSingleByte = 0x0F;

// Sets the bits of the box x..x + w - 1, y..y + h - 1 that lie inside rect.
void Occupancy_Mark(std::uint8_t* bitmap, const PixelRect& rect, int x, int y, int w, int h);
// 1 when no bit of the box inside rect is set (also for an empty box), else 0.
int Occupancy_IsFree(const std::uint8_t* bitmap, const PixelRect& rect, int x, int y, int w, int h);

// Table B and C look-ups: the entry index or -1.
int Style_FindLabel(const ViewerState* state, std::uint32_t code);
int Style_FindIcon(const ViewerState* state, std::uint32_t code);

// The label style of an element code: its entry, or the header's defaults with pass 1.
struct LabelStyle {
  int pass = 1;
  int fontClass = 2;
  std::uint8_t flags = 0;
  std::uint32_t colour = 0, haloColour = 0;
};
LabelStyle Label_StyleOf(const ViewerState* state, std::uint32_t code);

// Makes labelFonts [class] the display's font 0x8000 (classes outside 0..3 use 2); its height.
int Label_SelectFont(ViewerState* state, IDisplay* display, int fontClass);
// One text at pos in the display's font 0x8000, with the six halo copies first for halo styles
// (font class -1: a white halo), clipped to `clip` when it does not fit before its edges.
void Label_DrawText(ViewerState* state, IDisplay* display, ScreenPoint pos, const char16_t* text, int n,
                    const PixelRect& clip, std::uint32_t colour, std::uint32_t haloColour, int fontClass,
                    int styleFlags, int drawFlags);
// The offset from one character to the next along `angle` (w the character width, h the line
// height); angles of 360 and more leave dx and dy as they are.
void Label_CharStep(const ViewerState* state, int w, int h, int angle, int& dx, int& dy);

// The icon pass of one record on a tile at (ox, oy) of tw x th; always 1.
int MeshDraw_Icons(ViewerState* state, const std::uint8_t* record, std::int32_t ox, std::int32_t oy, std::int32_t tw,
                   std::int32_t th, const PixelRect& rect, int angle);
// The red box over a cell still being loaded, with the loading text in its middle when there is
// one; 0 when the cell's quadrilateral cannot be projected.
int View_DrawMessage(ViewerState* state, IDisplay* display, IGraphics* graphics, const PixelRect& view, int x, int y,
                     int w, int h, int angle);

// Which section an offset of the record lies in: 1 the front section, 2 shapes, 3 point labels,
// 4 icons, 5 line labels; 0 outside.
int Section_Of(const std::uint8_t* record, std::uint32_t offset);
// The strip between an outside point p and the rectangle on the side where the line p-q enters
// it; false when there is none.
bool Segment_ClipToRect(const PixelRect& rect, PixelRect& strip, ScreenPoint p, ScreenPoint q);

// A label at pos: horizontal (vertical flag set and angle 0) or one character after the other
// (a column in layout 2, else along the angle), centred on pos. 1 drawn, 0 not placed.
int Label_Place(ViewerState* state, IDisplay* display, IGraphics* graphics, ScreenPoint pos, const char16_t* text,
                int n, int lineHeight, int vertical, int layout, const PixelRect& rect, int angle, std::uint32_t colour,
                std::uint32_t boxColour, int fontClass, int styleFlags, int pass);

// A box of the walk along a line: left, top, right, bottom (inclusive); empty when right < left.
struct LabelBox {
  double left = 0, top = 0, right = -1, bottom = -1;
};
// Flags of Label_PlaceAlongSegment.
inline constexpr int kAlongDraw = 1, kAlongFirst = 2, kAlongStroke = 8;
// Characters of `text` placed along one segment from `start` at its bearing; the number placed,
// or -1 when the search walk (flag bit 0 clear) finds a taken box.
int Label_PlaceAlongSegment(ViewerState* state, IDisplay* display, const PixelRect& rect, ScreenPoint start,
                            const char16_t* text, int n, int charWidth, int lineHeight, int layout, int angle,
                            const PixelRect& segmentBox, LabelBox& avoidBox, int flags, std::uint32_t colour,
                            std::uint32_t haloColour, int fontClass, int styleFlags, int pass);
// A shield (frame `index` of the sheet) with its number moved along the segment from `start`
// until it is free; 1 placed, 0 not.
int Shield_PlaceAlongSegment(ViewerState* state, IDisplay* display, IImage* image, int index, const PixelRect& rect,
                             ScreenPoint start, const char16_t* text, int n, int charWidth, int lineHeight,
                             int angle, const PixelRect& segmentBox, LabelBox& avoidBox, int pass, int fontClass);

// The point labels and the line labels of one record in one pass; always 1.
int MeshDraw_PointLabels(ViewerState* state, IDisplay* display, IGraphics* graphics, const std::uint8_t* record,
                         std::int32_t ox, std::int32_t oy, std::int32_t tw, std::int32_t th, const PixelRect& rect,
                         int angle, int pass);
int MeshDraw_LineLabels(ViewerState* state, IDisplay* display, IGraphics* graphics, const std::uint8_t* record,
                        std::int32_t ox, std::int32_t oy, std::int32_t tw, std::int32_t th, const PixelRect& rect,
                        int angle, int pass);

// Tells the observer of every box a label or shield takes in labelBitmap, with the label's serial
// number (one per placed label, process-wide) and its pass; null: none. For the tests.
using LabelBoxObserver = void (*)(int x, int y, int w, int h, int serial, int pass, void* data);
void Label_SetBoxObserver(LabelBoxObserver observer, void* data);

// Whether the name is among drawnNames; appending takes it only when it fits.
bool Label_NameDrawn(const ViewerState* state, const char16_t* name, int n);
void Label_RememberName(ViewerState* state, const char16_t* name, int n);

// A label item's text into labelText by the record's encoding (UTF-16LE copied; single bytes
// widened, or converted with the device code page when `singleByteAsCodePage`; other encodings
// converted with the code page), at most 255 units; the number of units (0 when the conversion
// gives nothing).
int Label_ConvertText(ViewerState* state, std::uint8_t encoding, const std::uint8_t* bytes, int length,
                      bool singleByteAsCodePage);

}  // namespace nav::viewer
