/*
 * Places the icons, shields and names of a mesh record in a view so that they keep clear of each
 * other, and draws them. Each pass walks one section of the record, looks up the style, transforms
 * the points, converts the text into the state's shared buffer, then tests and marks boxes in an
 * occupancy bitmap. Icons and labels use separate bitmaps. Line names are also kept in a list so
 * that a name is not repeated. The bitmaps and the list must be cleared before a new drawing, and
 * pass 2 must run before pass 1, which yields to its boxes.
 */
#include "nav/mapviewer/labels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "nav/draw/draw.h"
#include "nav/env/helpers.h"
#include "nav/mapviewer/mesh_record.h"
#include "nav/mapviewer/meshdraw.h"
#include "nav/mapviewer/renderer.h"
#include "nav/mapviewer/strokefont.h"
#include "nav/mapviewer/view.h"

namespace nav::viewer {
namespace {

// A walk along a segment never takes more steps than this, whatever its box (a guard behind the
// segment-box bound).
constexpr int kMaxSteps = 4096;

// Keeps the low 16 bits and so wraps instead of saturating: 40000 becomes -25536.
constexpr std::int16_t to_i16(std::int64_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// Style colours hold red in the lowest byte, while NavRGB holds it one byte higher: red 0x000000FF
// becomes 0x0000FF00, and the old top byte drops out.
NavRGB display_colour(std::uint32_t labelColour) { return static_cast<NavRGB>(labelColour << 8); }

void set_pen(IGraphics* g, std::uint32_t c) {
  if (g) IGraphics_SetColor(g, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16), 255);
}

// The rectangle the occupancy bitmaps were made for.
PixelRect bitmap_rect(const ViewerState* s) {
  // bitmapRect stores left, top, width and height; this turns them into edges. Bit positions
  // depend on this width, so marking and testing must both use this rectangle.
  return PixelRect{s->bitmapRect[0], s->bitmapRect[1], s->bitmapRect[0] + s->bitmapRect[2], s->bitmapRect[1] + s->bitmapRect[3]};
}

// The observer, its data and the label counters are shared by all views of the process and have no
// lock.
LabelBoxObserver g_boxObserver = nullptr;
void* g_boxObserverData = nullptr;
int g_labelSerial = 0, g_labelPass = 0;

// A label is about to take its boxes.
void begin_label(int pass) {
  // One number covers all boxes of a label, so the observer can group the boxes of a name drawn
  // character by character. It is called once a place is found and before the first box is marked.
  ++g_labelSerial;
  g_labelPass = pass;
}

bool box_free(const ViewerState* s, int which, int x, int y, int w, int h) {
  return Occupancy_IsFree(s->occupancy[which], bitmap_rect(s), x, y, w, h) == 1;
}
void box_mark(ViewerState* s, int which, int x, int y, int w, int h) {
  // Only label boxes are reported, not icon boxes, and they are reported before clipping, so they
  // can reach outside the bitmap.
  if (which == kLabelBitmap && g_boxObserver) g_boxObserver(x, y, w, h, g_labelSerial, g_labelPass, g_boxObserverData);
  Occupancy_Mark(s->occupancy[which], bitmap_rect(s), x, y, w, h);
}

// Both edges count as inside, unlike in the occupancy loops, which stop before right and bottom.
bool inside(const PixelRect& r, double x, double y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }
bool inside(const PixelRect& r, ScreenPoint p) { return inside(r, p.x, p.y); }

bool overlaps(const LabelBox& a, const LabelBox& b) {
  // A box whose right lies left of its left edge is empty and overlaps nothing. For other boxes
  // the edges are inclusive, so sharing one pixel column counts as overlap.
  if (a.right < a.left || b.right < b.left) return false;
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

int font_height(IDisplay* d) {
  int ascent = 0, descent = 0;
  IDisplay_GetFontMetrics(d, NAV_FONT_NORMAL, &ascent, &descent);
  return ascent + descent;
}

// Class -1 and anything above 3 use font 2, which keeps the index within the font and height
// arrays.
int label_class(int c) { return c < 0 || c > 3 ? 2 : c; }

bool halo_style(const ViewerState* s, int styleFlags, int fontClass) {
  // Of the two bits in 24, the value 16 alone asks for a halo. Font class -1 sets bit 16 itself,
  // so -1 with flag 8 yields 24 and gets no halo.
  const int f = styleFlags | (fontClass == -1 ? 16 : 0);
  return (f & 24) == 16 && !MeshDraw_Simplified(s);
}

// The pixel box of a walk position: boxW x boxH centred on it.
struct CharBox {
  int x, y, w, h;
  // The edges are inclusive: x = 10 and w = 8 cover pixels 10 to 17.
  LabelBox box() const { return LabelBox{double(x), double(y), double(x + w - 1), double(y + h - 1)}; }
};
CharBox char_box(double px, double py, int w, int h) {
  // Rounding happens here, for each box, while the walk keeps its doubles, so rounding errors do
  // not add up along a name: 10.6 with w = 8 starts at 11 - 4 = 7.
  return CharBox{static_cast<int>(std::lround(px)) - w / 2, static_cast<int>(std::lround(py)) - h / 2, w, h};
}

// The frame of the shield sheet at (x, y) clipped to the view.
void draw_frame(IImage* image, int index, int size, int x, int y, const PixelRect& view) {
  // The frames are square and lie in one row: index 3 at size 24 starts at x = 72.
  std::int32_t sx = index * size, sy = 0, w = size, h = size;
  if (!ClipSheetBlock(sx, sy, x, y, w, h, view)) return;
  IImage_SetParm(image, 1, sx, sy);
  IImage_SetParm(image, 0, w, h);
  IImage_Draw(image, x, y);
}

int image_height(IImage* image) {
  NavImageInfo info{};
  if (!image) return 0;
  IImage_GetInfo(image, &info);
  return info.height;
}

// The subtraction is unsigned: a code below kShieldFirst wraps to a huge value, so one comparison
// checks both ends of the range.
bool is_shield(std::uint32_t code) { return code - kShieldFirst < static_cast<std::uint32_t>(kShieldCount); }


}  // namespace

// ---- occupancy ----

void Label_SetBoxObserver(LabelBoxObserver observer, void* data) {
  // There is one observer at a time: a new one replaces the old, and null turns the reports off.
  // The data pointer must stay valid as long as it is set.
  g_boxObserver = observer;
  g_boxObserverData = data;
}

void Occupancy_Mark(std::uint8_t* bitmap, const PixelRect& rect, int x, int y, int w, int h) {
  if (!bitmap) return;
  const int W = rect.right - rect.left;
  // The box is cut to the rectangle first, so a label hanging over the edge marks only its visible
  // part and nothing is written outside the bitmap.
  const int x0 = std::max(x, rect.left), x1 = std::min(x + w, rect.right);
  const int y0 = std::max(y, rect.top), y1 = std::min(y + h, rect.bottom);
  for (int py = y0; py < y1; ++py)
    for (int px = x0; px < x1; ++px) {
      // Bits run row by row without padding, highest bit first: with W = 10, column 3 of row 2 is
      // bit 23, which is byte 2 with mask 0x01.
      const std::size_t i = static_cast<std::size_t>(py - rect.top) * W + static_cast<std::size_t>(px - rect.left);
      bitmap[i / 8] = static_cast<std::uint8_t>(bitmap[i / 8] | (0x80 >> (i % 8)));
    }
}

int Occupancy_IsFree(const std::uint8_t* bitmap, const PixelRect& rect, int x, int y, int w, int h) {
  // No bitmap or an empty box counts as free. So does a box wholly outside the rectangle, whose
  // loops do not run, so callers test the view's bounds themselves.
  if (!bitmap || h < 1) return 1;
  const int W = rect.right - rect.left;
  const int x0 = std::max(x, rect.left), x1 = std::min(x + w, rect.right);
  const int y0 = std::max(y, rect.top), y1 = std::min(y + h, rect.bottom);
  for (int py = y0; py < y1; ++py)
    for (int px = x0; px < x1; ++px) {
      const std::size_t i = static_cast<std::size_t>(py - rect.top) * W + static_cast<std::size_t>(px - rect.left);
      if (bitmap[i / 8] & (0x80 >> (i % 8))) return 0;
    }
  return 1;
}

// ---- styles ----

int Style_FindLabel(const ViewerState* s, std::uint32_t code) {
  if (!s->labelStyles) return -1;
  // The label table has a 32-byte head with the entry count at offset 12, followed by entries of
  // 16 bytes.
  return Style_Find(s->labelStyles + 32, Mesh_U16(s->labelStyles + 12), 16, code);
}

int Style_FindIcon(const ViewerState* s, std::uint32_t code) {
  if (!s->iconStyles) return -1;
  // The icon table is laid out differently: a 12-byte head that starts with the count, then
  // entries of 4 bytes.
  return Style_Find(s->iconStyles + 12, Mesh_U16(s->iconStyles), 4, code);
}

LabelStyle Label_StyleOf(const ViewerState* s, std::uint32_t code) {
  LabelStyle st;
  const std::uint8_t* t = s->labelStyles;
  if (!t) return st;
  const int entry = Style_FindLabel(s, code);
  // A code without an entry takes font, flags and colours from the table's head, but its pass
  // remains the LabelStyle default. Without a table the whole style is that default.
  if (entry < 0) {
    st.fontClass = t[16];
    st.flags = t[18];
    st.colour = Mesh_U32(t + 20);
    st.haloColour = Mesh_U32(t + 24);
    return st;
  }
  // Entry 2 starts at 32 + 16 * 2 = 64. Its pass, font class and flags are single bytes; the two
  // colours are 32-bit values.
  const std::uint8_t* e = t + 32 + 16 * static_cast<std::size_t>(entry);
  st.pass = e[4];
  st.fontClass = e[5];
  st.flags = e[7];
  st.colour = Mesh_U32(e + 8);
  st.haloColour = Mesh_U32(e + 12);
  return st;
}

// ---- text primitives ----

int Label_SelectFont(ViewerState* s, IDisplay* display, int fontClass) {
  // Sets the display's normal font as a side effect, and text measured afterwards depends on it.
  // The height comes from the state, so it is returned even without a display.
  const int c = label_class(fontClass);
  if (display) IDisplay_SetFont(display, NAV_FONT_NORMAL, s->labelFonts[c]);
  return s->labelFontHeights[c];
}

void Label_DrawText(ViewerState* s, IDisplay* d, ScreenPoint pos, const char16_t* text, int n, const PixelRect& clip,
                    std::uint32_t colour, std::uint32_t haloColour, int fontClass, int styleFlags, int) {
  if (!d || !text || n <= 0) return;
  const int h = font_height(d);
  const int w = IDisplay_MeasureTextEx(d, NAV_FONT_NORMAL, text, n, -1, nullptr);
  auto draw = [&](int x, int y) {
    // Text that reaches the clip's right or bottom edge is drawn with a rectangle ending there;
    // one that starts at or past the edge is dropped, and one that fits needs no rectangle.
    if (clip.right - x <= w || clip.bottom - y <= h) {
      if (clip.right - x <= 0 || clip.bottom - y <= 0) return;
      const NavRect r{to_i16(x), to_i16(y), to_i16(clip.right - x), to_i16(clip.bottom - y)};
      IDisplay_DrawText(d, NAV_FONT_NORMAL, text, n, x, y, &r, 0x8110);
    } else {
      IDisplay_DrawText(d, NAV_FONT_NORMAL, text, n, x, y, nullptr, 0x8000);
    }
  };
  if (halo_style(s, styleFlags, fontClass)) {
    // The halo is the text itself in the halo colour, shifted to the rows above and below. It must
    // be drawn before the real text, which would otherwise be covered. Class -1 takes white
    // instead of the style's colour.
    IDisplay_SetColor(d, NAV_COLOR_TEXT, fontClass == -1 ? 0xFFFFFF00u : display_colour(haloColour));
    static constexpr int kHalo[6][2] = {{-1, -1}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 1}};
    for (const auto& o : kHalo) draw(pos.x + o[0], pos.y + o[1]);
  }
  IDisplay_SetColor(d, NAV_COLOR_TEXT, display_colour(colour));
  draw(pos.x, pos.y);
}

void Label_CharStep(const ViewerState* s, int w, int h, int angle, int& dx, int& dy) {
  // An angle out of range leaves dx and dy as they were, so callers give them a usable step
  // beforehand.
  if (angle < 0 || angle >= 360) return;
  const std::int64_t S = s->sinTable[angle], C = s->cosTable[angle];
  // In flat directions the step is a full character width and dy follows the slope; in steep ones
  // it is a full line height and dx follows. At 30 degrees with w = 10 the step is (10, -5), at 75
  // degrees with h = 16 it is (4, -16). Only the ratio of the table values counts, so their scale
  // cancels out.
  if (angle < 60 || (angle >= 120 && angle < 240) || angle >= 300) {
    dx = w;
    dy = C != 0 ? static_cast<int>(-(S * w) / C) : 0;
  } else if ((angle >= 60 && angle < 90) || (angle >= 240 && angle < 270)) {
    dx = S != 0 ? static_cast<int>((C * h) / S) : 0;
    dy = -h;
  } else {
    // From 90 up to 120 and from 270 up to 300 degrees the step goes down the screen. In all
    // sectors dx is zero or positive for positive sizes, so text does not run leftwards.
    dx = S != 0 ? static_cast<int>(-(C * h) / S) : 0;
    dy = h;
  }
}

namespace {

// The double-precision step of Label_CharStep.
void char_step_double(const ViewerState* s, double w, double h, int angle, double& dx, double& dy) {
  // The fraction is kept so that a long name stays on its line. There is no range check here: the
  // angle must already be reduced to 0 to 359, as it indexes the tables.
  const double S = s->sinTable[angle], C = s->cosTable[angle];
  if (angle < 60 || (angle >= 120 && angle < 240) || angle >= 300) {
    dx = w;
    dy = C != 0 ? -(S * w) / C : 0;
  } else if ((angle >= 60 && angle < 90) || (angle >= 240 && angle < 270)) {
    dx = S != 0 ? (C * h) / S : 0;
    dy = -h;
  } else {
    dx = S != 0 ? -(C * h) / S : 0;
    dy = h;
  }
}

}  // namespace

// ---- icons and the missing-cell box ----

int MeshDraw_Icons(ViewerState* s, const std::uint8_t* record, std::int32_t ox, std::int32_t oy, std::int32_t tw,
                   std::int32_t th, const PixelRect& rect, int angle) {
  if (!s->iconImage || !s->iconStyles || MeshRecord_GroupCount(record, MeshSection::Icons) == 0) return 1;
  const std::uint8_t* t = s->iconStyles;
  const int count = Mesh_U16(t), perRow = Mesh_U16(t + 2);
  const int w = static_cast<std::int16_t>(Mesh_U16(t + 6)), h = static_cast<std::int16_t>(Mesh_U16(t + 8));
  // A table without icons a row or with an empty icon size places nothing (no division by zero).
  if (perRow <= 0 || w <= 0 || h <= 0) return 1;
  // The top left positions at which a whole icon fits: a 240 pixel wide view and w = 16 allow px
  // up to 224. Icons crossing the edge are dropped, not cut.
  const PixelRect place{rect.left, rect.top, rect.right - w, rect.bottom - h};
  MeshSection_ForEachElement(record, MeshSection::Icons, [&](const MeshElement& e) {
    const int index = Style_FindIcon(s, e.code);
    // An unknown code or an index past the table's count would pick a block outside the sheet.
    if (index < 0 || index >= count) return;
    MeshIcons_ForEach(e, [&](std::uint8_t x, std::uint8_t y) {
      ScreenPoint p{};
      if (!MeshDraw_TransformPoint(s, x, y, ox, oy, tw, th, rect, angle, p)) return;
      const int px = p.x - w / 2, py = p.y - h / 2;
      if (px < place.left || px > place.right || py < place.top || py > place.bottom) return;
      // The first icon to claim a spot keeps it, so the order of the record decides which of two
      // overlapping icons appears.
      if (!box_free(s, kIconBitmap, px, py, w, h)) return;
      box_mark(s, kIconBitmap, px, py, w, h);
      // Parameter 1 takes the block's corner, parameter 0 its size. With 5 icons a row, index 13
      // is column 3, row 2.
      IImage_SetParm(s->iconImage, 1, w * (index % perRow), h * (index / perRow));
      IImage_SetParm(s->iconImage, 0, w, h);
      IImage_Draw(s->iconImage, px, py);
    });
  });
  return 1;
}

int View_DrawMessage(ViewerState* s, IDisplay* d, IGraphics* g, const PixelRect& view, int x, int y, int w, int h,
                     int angle) {
  const std::int16_t offset[2] = {to_i16(view.left), to_i16(view.top)};
  ScreenPoint q[4]{};
  // Zero is returned only when the quad cannot be projected. Once it is drawn the result is 1,
  // whether or not a text follows.
  if (!View_ProjectQuad(s, offset, x, y, w, h, angle, q)) return 0;
  std::uint8_t r0 = 0, g0 = 0, b0 = 0, a0 = 0;
  IGraphics_GetColor(g, &r0, &g0, &b0, &a0);
  IGraphics_SetColor(g, 255, 0, 0, 255);
  // The cast needs ScreenPoint and NavPoint to have the same layout; a field added to either would
  // garble the corners.
  const NavPolygon polygon{4, reinterpret_cast<const NavPoint*>(q)};
  IGraphics_DrawPolygon(g, &polygon);
  IGraphics_SetColor(g, r0, g0, b0, a0);
  if (s->messageText[0] == 0 || !d) return 1;
  char16_t text[129] = {};
  // The stored text may fill its array without a terminator, so the length is bounded by the
  // array's size.
  const int bytes = static_cast<int>(strnlen(s->messageText, sizeof s->messageText));
  Helper_AnsiToWide(s->messageText, bytes, text, 129);
  const int n = static_cast<int>(std::char_traits<char16_t>::length(text));
  if (n == 0) return 1;
  Label_SelectFont(s, d, 1);
  int ascent = 0, descent = 0;
  IDisplay_GetFontMetrics(d, NAV_FONT_NORMAL, &ascent, &descent);
  const int bw = IDisplay_MeasureTextEx(d, NAV_FONT_NORMAL, text, n, -1, nullptr) + 2;
  const int bh = ascent + descent + 2;
  // The midpoint of two opposite corners serves as the centre, also for a turned cell.
  const int cx = (q[0].x + q[2].x) / 2, cy = (q[0].y + q[2].y) / 2;
  const int left = cx - bw / 2, top = cy - bh / 2;
  if (left < 0 || top < 0 || left > view.right || top > view.bottom - bh) return 1;
  IDisplay_SetColor(d, NAV_COLOR_TEXT, 0xFF000000u);
  const NavRect box{to_i16(left), to_i16(top), to_i16(bw), to_i16(bh)};
  IDisplay_DrawText(d, NAV_FONT_NORMAL, text, n, left, top, &box, 0x8220);
  return 1;
}

// ---- records ----

int Section_Of(const std::uint8_t* r, std::uint32_t offset) {
  // The sections follow each other as front, shapes, icons, line labels and point labels, each
  // ending where the next begins; the returned numbers do not follow that order. Header bytes and
  // offsets past the payload give 0. The end is summed in 64 bits so that a large length cannot
  // wrap.
  const std::uint64_t front = MeshRecord_FrontOffset(r), shapes = MeshRecord_SectionOffset(r, MeshSection::Shapes),
                      icons = MeshRecord_SectionOffset(r, MeshSection::Icons),
                      lines = MeshRecord_SectionOffset(r, MeshSection::LineLabels),
                      points = MeshRecord_SectionOffset(r, MeshSection::PointLabels),
                      end = kMeshHeaderSize + static_cast<std::uint64_t>(MeshRecord_PayloadLength(r));
  if (offset >= front && offset < shapes) return 1;
  if (offset >= shapes && offset < icons) return 2;
  if (offset >= icons && offset < lines) return 4;
  if (offset >= lines && offset < points) return 5;
  if (offset >= points && offset < end) return 3;
  return 0;
}

// Only p's side is examined: the strip is the zone outside r between p and the side by which the
// segment enters. For r = (0, 0, 100, 100), p = (-20, 50) and q = (50, 50) it is (-20, 0, 0, 100).
// A p inside r gives false, and q's position is not checked, so the caller must first know that
// the segment may cross.
bool Segment_ClipToRect(const PixelRect& r, PixelRect& strip, ScreenPoint p, ScreenPoint q) {
  const double px = p.x, py = p.y, qx = q.x, qy = q.y;
  if (p.x != q.x) {
    const double k = (qy - py) / (qx - px);
    auto yAt = [&](double x) { return py + k * (x - px); };
    if (p.x > r.right) {
      const double y = yAt(r.right);
      if (y >= r.top && y <= r.bottom) {
        strip = {r.right, r.top, p.x, r.bottom};
        return true;
      }
    } else if (p.x < r.left) {
      const double y = yAt(r.left);
      if (y >= r.top && y <= r.bottom) {
        strip = {p.x, r.top, r.left, r.bottom};
        return true;
      }
    }
    // A level segment has slope 0, and xAt would divide by it. A p beyond a corner comes here
    // after the crossing with the left or right side has missed r.
    if (p.y != q.y) {
      auto xAt = [&](double y) { return px + (y - py) / k; };
      if (p.y < r.top) {
        const double x = xAt(r.top);
        if (x >= r.left && x <= r.right) {
          strip = {r.left, p.y, r.right, r.top};
          return true;
        }
      } else if (p.y > r.bottom) {
        const double x = xAt(r.bottom);
        if (x >= r.left && x <= r.right) {
          strip = {r.left, r.bottom, r.right, p.y};
          return true;
        }
      }
    }
    return false;
  }
  // For a vertical segment there is no slope, and the strip is the full band above or below r; its
  // x is not compared with r.
  if (p.y < r.top) {
    strip = {r.left, p.y, r.right, r.top};
    return true;
  }
  if (p.y > r.bottom) {
    strip = {r.left, r.bottom, r.right, p.y};
    return true;
  }
  return false;
}

// The list holds names one after the other, each ended by a zero unit. Lengths are compared first,
// so a name does not match a longer one that begins with it, and the comparison stays inside the
// entry.
bool Label_NameDrawn(const ViewerState* s, const char16_t* name, int n) {
  const int used = std::clamp(s->drawnNamesLength, 0, kDrawnNamesUnits);
  for (int at = 0; at < used;) {
    int len = 0;
    while (at + len < used && s->drawnNames[at + len] != 0) ++len;
    if (len == n && std::equal(name, name + n, s->drawnNames + at)) return true;
    at += len + 1;
  }
  return false;
}

void Label_RememberName(ViewerState* s, const char16_t* name, int n) {
  // A name that does not fit is not stored, so it can be drawn again in the same view. The entries
  // already stored remain intact.
  if (n <= 0 || s->drawnNamesLength < 0 || s->drawnNamesLength + n + 1 >= kDrawnNamesUnits) return;
  std::copy(name, name + n, s->drawnNames + s->drawnNamesLength);
  s->drawnNames[s->drawnNamesLength + n] = 0;
  s->drawnNamesLength += n + 1;
}

int Label_ConvertText(ViewerState* s, std::uint8_t encoding, const std::uint8_t* bytes, int length,
                      bool singleByteAsCodePage) {
  int n = 0;
  if (encoding == kEncodingUtf16) {
    // Units are stored low byte first, and an odd last byte is ignored: 7 bytes give 3 units. One
    // place of the buffer is kept for the terminator.
    n = std::min(length / 2, kLabelTextUnits - 1);
    for (int i = 0; i < n; ++i) s->labelText[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  } else if (encoding == kEncodingSingleByte && !singleByteAsCodePage) {
    n = std::min(length, kLabelTextUnits - 1);
    // Each byte becomes the unit of the same value, without a code page.
    for (int i = 0; i < n; ++i) s->labelText[i] = bytes[i];
  } else {
    // Cleared first, so that a conversion that writes nothing yields an empty text and not the
    // previous label's. The last unit is forced to zero because the length is found by searching
    // for it.
    s->labelTextWide[0] = 0;
    if (length > 0) Helper_AnsiToWide(reinterpret_cast<const char*>(bytes), length, s->labelTextWide, kLabelTextUnits);
    s->labelTextWide[kLabelTextUnits - 1] = 0;
    n = static_cast<int>(std::char_traits<char16_t>::length(s->labelTextWide));
    std::copy(s->labelTextWide, s->labelTextWide + n, s->labelText);
  }
  // A text that ends early (a zero unit) is the part before it.
  for (int i = 0; i < n; ++i)
    if (s->labelText[i] == 0) n = i;
  s->labelText[n] = 0;
  return n;
}

// ---- placement ----

int Label_Place(ViewerState* s, IDisplay* d, IGraphics* g, ScreenPoint pos, const char16_t* text, int n, int lh,
                int vertical, int layout, const PixelRect& rect, int angle, std::uint32_t colour, std::uint32_t boxColour,
                int fontClass, int styleFlags, int pass) {
  if (!d || n <= 0) return 0;
  // The font must be chosen before any measuring below, since the widths come from the display's
  // current font.
  Label_SelectFont(s, d, fontClass);
  const bool boxed = (styleFlags & 24) == 8;
  auto background = [&](int x, int y, int w, int h) {
    // The caller's pen, fill colour and fill mode are saved and put back, so the passes can rely
    // on the canvas they had set up.
    std::uint8_t pr = 0, pg = 0, pb = 0, pa = 0, fr = 0, fg = 0, fb = 0, fa = 0;
    IGraphics_GetColor(g, &pr, &pg, &pb, &pa);
    IGraphics_GetFillColor(g, &fr, &fg, &fb, &fa);
    const int mode = IGraphics_GetFillMode(g);
    set_pen(g, boxColour);
    IGraphics_SetFillColor(g, static_cast<std::uint8_t>(boxColour), static_cast<std::uint8_t>(boxColour >> 8),
                           static_cast<std::uint8_t>(boxColour >> 16), 255);
    IGraphics_SetFillMode(g, 1);
    const NavRect r{to_i16(x), to_i16(y), to_i16(w), to_i16(h)};
    IGraphics_DrawRect(g, &r);
    IGraphics_SetColor(g, pr, pg, pb, pa);
    IGraphics_SetFillColor(g, fr, fg, fb, fa);
    IGraphics_SetFillMode(g, mode);
  };
  // With this flag and no angle the whole string is drawn as one horizontal line starting at pos,
  // not centred on it.
  if (vertical && angle == 0) {
    // The width is measured only up to the rectangle's right edge, so the tested and marked box
    // ends there too. The background below uses the full width.
    const int w = IDisplay_MeasureTextEx(d, NAV_FONT_NORMAL, text, n, rect.right - pos.x, nullptr);
    if (pass != 2 && !box_free(s, kLabelBitmap, pos.x, pos.y, w, lh)) return 0;
    begin_label(pass);
    box_mark(s, kLabelBitmap, pos.x, pos.y, w, lh);
    if (boxed && g) {
      const int full = IDisplay_MeasureTextEx(d, NAV_FONT_NORMAL, text, n, -1, nullptr);
      background(pos.x - 2, pos.y - 2, full + 4, lh + 4);
    }
    Label_DrawText(s, d, pos, text, n, rect, colour, boxColour, fontClass, styleFlags, 0);
    return 1;
  }
  // One character after the other: every one of the n characters, centred by the steps of the
  // first n / 2.
  int widths[kLabelTextUnits] = {};
  n = std::min(n, kLabelTextUnits - 1);
  int widest = 0;
  for (int i = 0; i < n; ++i) {
    widths[i] = IDisplay_MeasureTextEx(d, NAV_FONT_NORMAL, text + i, 1, -1, nullptr);
    widest = std::max(widest, widths[i]);
  }
  int dx = 0, dy = lh;
  // Layout 2 stacks the characters straight down, one line height apart, whatever the angle. Other
  // layouts step along the angle; the values set first hold if the angle is refused.
  if (layout != 2) {
    dx = widest;
    dy = 0;
    Label_CharStep(s, widest, lh, Angle_Reduce(angle), dx, dy);
  }
  const int half = n / 2;
  // For n = 5, dx = 10 and widest = 10 the first box starts at pos.x - 25 and the last ends at
  // pos.x + 25. For n = 4 it also starts at -25 but ends at +15.
  const int x0 = pos.x - half * dx - widest / 2, y0 = pos.y - half * dy - lh / 2;
  // All characters are tested before the first is marked: a label is placed whole or not at all,
  // and it cannot be blocked by its own boxes.
  if (pass != 2)
    for (int i = 0; i < n; ++i)
      if (!box_free(s, kLabelBitmap, x0 + i * dx, y0 + i * dy, widths[i], lh)) return 0;
  if (boxed && layout == 2 && g) background(x0 - 2, y0 - 2, widest + 4, n * lh + 4);
  begin_label(pass);
  for (int i = 0; i < n; ++i) {
    const int x = x0 + i * dx, y = y0 + i * dy;
    box_mark(s, kLabelBitmap, x, y, widths[i], lh);
    Label_DrawText(s, d, ScreenPoint{to_i16(x), to_i16(y)}, text + i, 1, rect, colour, boxColour, fontClass, styleFlags, 0);
  }
  return 1;
}

// Returns how many characters fitted on this segment, which may be fewer than n, 0 when no start
// was found, or -1 when a trial walk met an obstacle. The caller continues the rest on the next
// segment.
int Label_PlaceAlongSegment(ViewerState* s, IDisplay* d, const PixelRect& rect, ScreenPoint start, const char16_t* text,
                            int n, int cw, int lh, int layout, int angle, const PixelRect& seg, LabelBox& avoid,
                            int flags, std::uint32_t colour, std::uint32_t haloColour, int fontClass, int styleFlags,
                            int pass) {
  const int bw = layout == 2 ? 2 * cw : cw, bh = layout == 2 ? lh : cw;
  const int a = Angle_Reduce(angle);
  double sx = 0, sy = 0;
  if (flags & kAlongStroke) {
    // The tables are scaled by 32768. Slanted stroke text gets one extra pixel of spacing, and the
    // y step is negated because screen y grows downwards: at angle 0 and bw = 8 the step is (8,
    // 0).
    const double len = a % 90 ? bw + 1 : bw;
    sx = s->cosTable[a] * len / 32768.0;
    sy = -s->sinTable[a] * len / 32768.0;
  } else {
    char_step_double(s, bw, lh, a, sx, sy);
  }
  if (std::fabs(sx) < 0.5 && std::fabs(sy) < 0.5) return 0;  // no step: nothing can move along
  double px = start.x, py = start.y;
  const PixelRect view = bitmap_rect(s);
  // The first position: out of the last character's box, and for the first character also onto
  // a free box; the advance ends at the edge of the segment's box.
  int steps = 0;
  for (;;) {
    const CharBox b = char_box(px, py, bw, bh);
    // The trial and the drawing walk both search a start here. The bitmap does not change between
    // them, so they find the same one.
    const bool blocked = overlaps(b.box(), avoid) || ((flags & kAlongFirst) && !box_free(s, kLabelBitmap, b.x, b.y, bw, bh));
    if (!blocked) break;
    px += sx;
    py += sy;
    ++s->labelSteps;
    if (!inside(seg, px, py) || ++steps >= kMaxSteps) return 0;
  }
  int placed = 0;
  while (placed < n && inside(seg, px, py) && steps++ < kMaxSteps) {
    const CharBox b = char_box(px, py, bw, bh);
    if (!(flags & kAlongDraw)) {
      // Testing the corner is enough because the caller has already shrunk rect by the size of a
      // character box.
      if (!inside(rect, b.x, b.y)) return -1;
      if (pass != 2 && !box_free(s, kLabelBitmap, b.x, b.y, bw, bh)) return -1;
    } else {
      // The drawing walk marks without testing; it relies on a trial walk from the same segment
      // having held every character.
      box_mark(s, kLabelBitmap, b.x, b.y, bw, bh);
      const int cx = static_cast<int>(std::lround(px)), cy = static_cast<int>(std::lround(py));
      // Stroke glyphs are placed by their centre and turned with the segment, while display text
      // stays upright at the box's corner.
      if (flags & kAlongStroke) {
        if (halo_style(s, styleFlags, fontClass)) {
          Font_DrawGlyphSmooth(s, view, cx, cy, text[placed], a, colour);
        } else {
          set_pen(s->graphics, colour);
          Font_DrawGlyphRotated(s, view, cx, cy, text[placed], a);
        }
      } else {
        Label_DrawText(s, d, ScreenPoint{to_i16(b.x), to_i16(b.y)}, text + placed, 1, view, colour, haloColour, fontClass,
                       styleFlags, 0);
      }
    }
    // The last box is handed back through avoid, so that on the next segment the following
    // character does not run into it at the bend.
    avoid = b.box();
    ++placed;
    px += sx;
    py += sy;
    ++s->labelSteps;
  }
  return placed;
}

int Shield_PlaceAlongSegment(ViewerState* s, IDisplay*, IImage* image, int index, const PixelRect& rect, ScreenPoint start,
                             const char16_t* text, int n, int cw, int lh, int angle, const PixelRect& seg,
                             LabelBox& avoid, int pass, int) {
  const int size = image_height(image);
  if (size <= 0 || !inside(seg, start)) return 0;
  // These values hold when Label_CharStep refuses the angle. A step of zero in both directions
  // would keep the loop below at one spot.
  int dx = cw, dy = 0;
  Label_CharStep(s, cw, lh, Angle_Reduce(angle), dx, dy);
  if (dx == 0 && dy == 0) return 0;
  int x = start.x, y = start.y, steps = 0;
  // Pass 2 skips the occupancy test, as every other placement of that pass does.
  auto blocked = [&] {
    // The avoid box is compared with the shield's centre only, whereas the occupancy test covers
    // its full square.
    const bool inAvoid = avoid.right >= avoid.left && x >= avoid.left && x <= avoid.right && y >= avoid.top && y <= avoid.bottom;
    return inAvoid || !inside(rect, x, y) ||
           (pass != 2 && !box_free(s, kLabelBitmap, x - size / 2, y - size / 2, size, size));
  };
  while (blocked()) {
    x += dx;
    y += dy;
    ++s->labelSteps;
    if (!inside(seg, x, y) || ++steps >= kMaxSteps) return 0;
  }
  const PixelRect view = bitmap_rect(s);
  begin_label(pass);
  draw_frame(image, index, size, x - size / 2, y - size / 2, view);
  Font_DrawText(s, s->graphics, ScreenPoint{to_i16(x), to_i16(y)}, text, n, view);
  box_mark(s, kLabelBitmap, x - size / 2, y - size / 2, size, size);
  avoid = LabelBox{double(x - size / 2), double(y - size / 2), double(x - size / 2 + size - 1), double(y - size / 2 + size - 1)};
  return 1;
}

// ---- the label passes of a record ----

int MeshDraw_PointLabels(ViewerState* s, IDisplay* d, IGraphics* g, const std::uint8_t* record, std::int32_t ox,
                         std::int32_t oy, std::int32_t tw, std::int32_t th, const PixelRect& rect, int angle, int pass) {
  if (MeshRecord_GroupCount(record, MeshSection::PointLabels) == 0) return 1;
  const std::uint8_t encoding = MeshRecord_Encoding(record);
  const int layout = (MeshRecord_LabelFlags(record) & 0x80) ? 1 : 2;
  const bool angled = (MeshRecord_LabelFlags(record) & 1) != 0;
  MeshSection_ForEachElement(record, MeshSection::PointLabels, [&](const MeshElement& e) {
    const LabelStyle st = Label_StyleOf(s, e.code);
    // The record is walked once for each pass, and a label is drawn only in the pass its style
    // names.
    if (st.pass != pass) return;
    const bool shield = is_shield(e.code);
    if (shield && !s->shieldImage) return;
    MeshPointLabels_ForEach(record, e, [&](const MeshPointLabel& item) {
      if (d) IDisplay_SetColor(d, NAV_COLOR_TEXT, display_colour(st.colour));
      set_pen(g, st.colour);
      ScreenPoint p{};
      if (!MeshDraw_TransformPoint(s, item.x, item.y, ox, oy, tw, th, rect, angle, p)) return;
      if (!inside(rect, p)) return;
      // Shield texts keep their bytes as they are, since Font_DrawText draws them; other
      // single-byte texts go through the code page conversion.
      const int n = Label_ConvertText(s, encoding, item.text, item.textBytes, !shield);
      if (n <= 0) return;
      if (shield) {
        const int size = image_height(s->shieldImage);
        const int x = p.x - size / 2, y = p.y - size / 2;
        if (pass != 2 && !box_free(s, kLabelBitmap, x, y, size, size)) return;
        begin_label(pass);
        draw_frame(s->shieldImage, static_cast<int>(e.code - kShieldFirst), size, x, y, bitmap_rect(s));
        box_mark(s, kLabelBitmap, x, y, size, size);
        Font_DrawText(s, g, p, s->labelText, n, bitmap_rect(s));
        return;
      }
      // Angles are stored in steps of two degrees: a stored 45 in a view turned by 30 gives 120. A
      // stored 0 keeps the label unturned even when the view is turned.
      const int turn = angled && item.angle != 0 ? (angle + 2 * item.angle) % 360 : 0;
      const int lh = s->labelFontHeights[label_class(st.fontClass)];
      Label_Place(s, d, g, p, s->labelText, n, lh, item.flags & 1, layout, rect, turn, st.colour, st.haloColour,
                  st.fontClass, st.flags, pass);
    });
  });
  return 1;
}

int MeshDraw_LineLabels(ViewerState* s, IDisplay* d, IGraphics* g, const std::uint8_t* record, std::int32_t ox,
                        std::int32_t oy, std::int32_t tw, std::int32_t th, const PixelRect& rect, int angle, int pass) {
  if (MeshRecord_GroupCount(record, MeshSection::LineLabels) == 0) return 1;
  const std::uint8_t encoding = MeshRecord_Encoding(record);
  // Single-byte names are drawn with the stroke font, which has its own fixed advance and line
  // height, and are excluded from the horizontal mode.
  const bool stroke = encoding == kEncodingSingleByte;
  const int layout = (MeshRecord_LabelFlags(record) & 0x80) ? 1 : 2;
  const bool horizontal = s->labelStyles && (s->labelStyles[19] & 1) && !stroke;
  ScreenPoint points[kMaxPolygonPoints];
  MeshSection_ForEachElement(record, MeshSection::LineLabels, [&](const MeshElement& e) {
    const LabelStyle st = Label_StyleOf(s, e.code);
    if (st.pass != pass) return;
    const bool shield = is_shield(e.code);
    if (shield && !s->shieldImage) return;
    const int cls = label_class(st.fontClass);
    const int lh = stroke ? kStrokeLine : s->labelFontHeights[cls];
    const int cw = stroke ? kStrokeAdvance : lh / 2;
    const int bw = layout == 2 ? 2 * cw : cw;
    // Shields are placed by their centre and keep 36 pixels from each edge. Text is placed by its
    // top left corner, so only right and bottom are moved in, by one character box.
    const PixelRect place = shield ? PixelRect{rect.left + 36, rect.top + 36, rect.right - 36, rect.bottom - 36}
                                   : PixelRect{rect.left, rect.top, rect.right - bw, rect.bottom - lh};
    MeshLineLabels_ForEach(e, [&](const MeshLineLabel& item) {
      if (!stroke && d) Label_SelectFont(s, d, cls);
      if (d) IDisplay_SetColor(d, NAV_COLOR_TEXT, display_colour(st.colour));
      set_pen(g, st.colour);
      const int n = Label_ConvertText(s, encoding, item.text, item.textBytes, false);
      if (n <= 0 || Label_NameDrawn(s, s->labelText, n)) return;
      // The offset comes from the record and must point into the shapes section before the point
      // count is read from it.
      if (Section_Of(record, item.polylineOffset) != 2) return;
      const std::uint8_t* line = record + item.polylineOffset;
      const int count = line[0];
      int kept = 0;
      for (int i = 0; i < count && kept < kMaxPolygonPoints; ++i) {
        ScreenPoint p{};
        if (!MeshDraw_TransformPoint(s, line[1 + 2 * i], line[2 + 2 * i], ox, oy, tw, th, rect, angle, p)) continue;
        // Repeated points are dropped, since a segment without length has no direction. Points
        // that cannot be transformed are left out, which joins their neighbours.
        if (kept > 0 && points[kept - 1].x == p.x && points[kept - 1].y == p.y) continue;
        points[kept++] = p;
      }
      if (kept < 2) return;
      const ScreenPoint first = points[0], last = points[kept - 1];
      bool backwards = false;
      if (layout == 1) {
        backwards = last.x < first.x;
      } else {
        // The y difference is swapped because screen y grows downwards. A line going straight up
        // has bearing 90 and is reversed, so that stacked characters run down it.
        const int bearing = Math_Bearing16(last.x - first.x, first.y - last.y);
        backwards = bearing >= 60 && bearing < 240;
      }
      if (backwards) std::reverse(points, points + kept);
      // The start: the first point inside, or the segment that enters the rectangle with its strip.
      int start = -1;
      LabelBox strip;
      if (horizontal && !shield) {
        for (int i = 0; i < kept && start < 0; ++i)
          if (inside(place, points[i])) start = i;
      } else if (inside(place, points[0])) {
        start = 0;
      } else {
        for (int i = 0; i + 1 < kept; ++i) {
          if (inside(place, points[i])) {
            start = i;
            break;
          }
          if (inside(place, points[i + 1]) || Rect_SegmentMayCross(place, points[i], points[i + 1])) {
            start = i;
            PixelRect r{};
            // The strip outside the rectangle becomes the first box to avoid, which pushes the
            // first character past the edge by which the line enters.
            if (Segment_ClipToRect(place, r, points[i], points[i + 1])) strip = LabelBox{double(r.left), double(r.top), double(r.right), double(r.bottom)};
            break;
          }
        }
      }
      // A horizontal name needs only one point to start from; everything else needs at least one
      // segment.
      if (start < 0 || kept - start < (horizontal && !shield ? 1 : 2)) return;
      std::int64_t squared = 0;
      for (int i = start; i + 1 < kept; ++i) {
        const std::int64_t dx = points[i + 1].x - points[i].x, dy = points[i + 1].y - points[i].y;
        squared += dx * dx + dy * dy;
      }
      auto segment_box = [&](int i) {
        // One pixel is added on each side, since a level or upright segment would otherwise have a
        // box without height or width, which rounding could leave at once.
        return PixelRect{std::min(points[i].x, points[i + 1].x) - 1, std::min(points[i].y, points[i + 1].y) - 1,
                         std::max(points[i].x, points[i + 1].x) + 1, std::max(points[i].y, points[i + 1].y) + 1};
      };
      auto bearing_of = [&](int i) {
        return Math_Bearing16(points[i + 1].x - points[i].x, points[i].y - points[i + 1].y);
      };
      if (shield) {
        for (int i = start; i + 1 < kept; ++i) {
          // Each segment starts again from the strip, as a failed try has drawn nothing. One
          // shield is placed for the line, then the search ends.
          LabelBox avoid = strip;
          if (Shield_PlaceAlongSegment(s, d, s->shieldImage, static_cast<int>(e.code - kShieldFirst), place, points[i],
                                       s->labelText, n, kStrokeAdvance, kStrokeLine, bearing_of(i), segment_box(i), avoid,
                                       pass, st.fontClass)) {
            Label_RememberName(s, s->labelText, n);
            return;
          }
        }
        return;
      }
      if (horizontal) {
        // Each point inside the rectangle is tried until one has room; the first point outside
        // ends the search.
        for (int i = start; i < kept && inside(place, points[i]); ++i)
          if (Label_Place(s, d, g, points[i], s->labelText, n, lh, 1, layout, rect, 0, st.colour, st.haloColour,
                          st.fontClass, st.flags, pass))
            break;
        Label_RememberName(s, s->labelText, n);
        return;
      }
      // A quick rejection without square roots: it compares the sum of the squared segment lengths
      // with n squared advances. Segments of 30 and 40 pixels count 2500.
      if (stroke && squared < static_cast<std::int64_t>(n) * kStrokeAdvance * kStrokeAdvance) return;
      // The search: each candidate first segment in turn, then the drawing walk of the first
      // that holds every character.
      auto walk = [&](int from, int drawFlag) {
        LabelBox avoid = strip;
        int placed = 0;
        for (int k = from; k + 1 < kept && placed < n; ++k) {
          // The search for a free start applies until a character is placed; from then on the name
          // must continue without gaps other than those at the bends.
          const int flags = drawFlag | (placed == 0 ? kAlongFirst : 0) | (stroke ? kAlongStroke : 0);
          const int r = Label_PlaceAlongSegment(s, d, place, points[k], s->labelText + placed, n - placed, cw, lh, layout,
                                                bearing_of(k), segment_box(k), avoid, flags, st.colour, st.haloColour,
                                                st.fontClass, st.flags, pass);
          if (r < 0) return -1;
          placed += r;
        }
        return placed;
      };
      for (int from = start; from + 1 < kept; ++from) {
        // A walk that runs out of line or meets an obstacle has drawn and marked nothing, so the
        // next segment can be tried as the start.
        if (walk(from, 0) != n) continue;
        begin_label(pass);
        walk(from, kAlongDraw);
        Label_RememberName(s, s->labelText, n);
        return;
      }
    });
  });
  return 1;
}

}  // namespace nav::viewer
