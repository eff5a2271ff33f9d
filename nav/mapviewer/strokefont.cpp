/*
 * Draws the characters '!' to 'z' as short strokes on a small grid. A hand-written design list is
 * split at compile time into a table of packed segments and a table of index ranges, and every
 * drawing function reads those two. Upright glyphs and text go straight out as lines, rotated
 * glyphs turn each stroke's ends first, and smooth glyphs are blended in a scratch patch and sent
 * out point by point. The turned forms take the graphics object and the sine and cosine tables
 * from the viewer state, so Renderer_Init must have filled those tables beforehand. Characters
 * outside the range draw nothing.
 */
#include "nav/mapviewer/strokefont.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "nav/draw/draw.h"
#include "nav/mapviewer/renderer.h"

namespace nav::viewer {
namespace {

// Packs a stroke into four 4-bit fields, start x in the top one and end y in the lowest: S(2, 0,
// 2, 5) is 0x2025. Nothing is masked, so each coordinate must be 0..15 or it would spill into its
// neighbour's field.
constexpr std::uint16_t S(int x1, int y1, int x2, int y2) {
  return static_cast<std::uint16_t>((x1 << 12) | (y1 << 8) | (x2 << 4) | y2);
}
// A dot is a stroke whose two ends coincide, so D(2, 8) is 0x2828 and needs no special case when
// drawn.
constexpr std::uint16_t D(int x, int y) { return S(x, y, x, y); }
constexpr std::uint16_t kEnd = 0xFFFF;  // ends a glyph of the design list (no segment reaches x 15)

// The glyphs in code order, each ended by kEnd. Strokes are five columns wide (x 0..4), leaving
// the sixth for the gap; the lines include both ends.
constexpr std::uint16_t kDesign[] = {
    S(2, 0, 2, 5), D(2, 8), kEnd,                                                              // !
    S(1, 0, 1, 2), S(3, 0, 3, 2), kEnd,                                                        // "
    S(1, 1, 1, 7), S(3, 1, 3, 7), S(0, 3, 4, 3), S(0, 5, 4, 5), kEnd,                          // #
    S(4, 1, 1, 1), S(0, 2, 0, 3), S(1, 4, 3, 4), S(4, 5, 4, 6), S(3, 7, 0, 7), S(2, 0, 2, 8), kEnd,  // $
    S(4, 0, 0, 8), S(0, 0, 1, 0), S(0, 1, 1, 1), S(3, 7, 4, 7), S(3, 8, 4, 8), kEnd,          // %
    S(1, 0, 2, 0), S(0, 1, 0, 2), S(3, 1, 3, 2), S(1, 3, 4, 8), S(1, 4, 0, 5), S(0, 6, 0, 7), S(1, 8, 2, 8),
    S(3, 7, 4, 6), kEnd,                                                                       // &
    S(2, 0, 2, 2), kEnd,                                                                       // '
    S(3, 0, 2, 1), S(1, 2, 1, 6), S(2, 7, 3, 8), kEnd,                                         // (
    S(1, 0, 2, 1), S(3, 2, 3, 6), S(2, 7, 1, 8), kEnd,                                         // )
    S(2, 2, 2, 6), S(0, 2, 4, 6), S(4, 2, 0, 6), kEnd,                                         // *
    S(2, 2, 2, 6), S(0, 4, 4, 4), kEnd,                                                        // +
    S(2, 7, 2, 8), D(1, 9), kEnd,                                                              // ,
    S(0, 4, 4, 4), kEnd,                                                                       // -
    D(2, 8), kEnd,                                                                             // .
    S(4, 0, 0, 8), kEnd,                                                                       // /
    S(1, 0, 3, 0), S(0, 1, 0, 7), S(4, 1, 4, 7), S(1, 8, 3, 8), S(3, 2, 1, 6), kEnd,          // 0
    S(1, 1, 2, 0), S(2, 0, 2, 8), S(1, 8, 3, 8), kEnd,                                         // 1
    D(0, 1), S(1, 0, 3, 0), S(4, 1, 4, 3), S(3, 4, 0, 7), S(0, 8, 4, 8), kEnd,                // 2
    D(0, 1), S(1, 0, 3, 0), S(4, 1, 4, 3), S(1, 4, 3, 4), S(4, 5, 4, 7), S(1, 8, 3, 8), D(0, 7), kEnd,  // 3
    S(3, 0, 3, 8), S(3, 0, 0, 5), S(0, 6, 4, 6), kEnd,                                         // 4
    S(0, 0, 4, 0), S(0, 1, 0, 3), S(1, 3, 3, 3), S(4, 4, 4, 7), S(1, 8, 3, 8), D(0, 7), kEnd,  // 5
    S(1, 0, 3, 0), D(4, 1), S(0, 1, 0, 7), S(1, 4, 3, 4), S(4, 5, 4, 7), S(1, 8, 3, 8), kEnd,  // 6
    S(0, 0, 4, 0), S(4, 1, 2, 5), S(2, 6, 2, 8), kEnd,                                         // 7
    S(1, 0, 3, 0), S(0, 1, 0, 3), S(4, 1, 4, 3), S(1, 4, 3, 4), S(0, 5, 0, 7), S(4, 5, 4, 7), S(1, 8, 3, 8),
    kEnd,                                                                                      // 8
    S(1, 0, 3, 0), S(0, 1, 0, 3), S(4, 1, 4, 7), S(1, 4, 3, 4), S(1, 8, 3, 8), D(0, 7), kEnd,  // 9
    D(2, 3), D(2, 8), kEnd,                                                                    // :
    D(2, 3), S(2, 7, 2, 8), D(1, 9), kEnd,                                                     // ;
    S(3, 1, 0, 4), S(0, 4, 3, 7), kEnd,                                                        // <
    S(0, 3, 4, 3), S(0, 5, 4, 5), kEnd,                                                        // =
    S(1, 1, 4, 4), S(4, 4, 1, 7), kEnd,                                                        // >
    D(0, 1), S(1, 0, 3, 0), S(4, 1, 4, 2), S(3, 3, 2, 4), S(2, 4, 2, 5), D(2, 8), kEnd,       // ?
    S(1, 0, 3, 0), S(0, 1, 0, 7), S(4, 1, 4, 6), S(1, 8, 4, 8), S(2, 3, 3, 3), S(2, 4, 2, 5), S(2, 6, 4, 6),
    kEnd,                                                                                      // @
    0x2007, 0x0708, 0x0808, 0x2047, 0x4748, 0x4848, 0x1535, kEnd,                              // A
    S(0, 0, 0, 8), S(1, 0, 3, 0), S(4, 1, 4, 3), S(1, 4, 3, 4), S(4, 5, 4, 7), S(1, 8, 3, 8), kEnd,  // B
    S(1, 0, 3, 0), D(4, 1), S(0, 1, 0, 7), S(1, 8, 3, 8), D(4, 7), kEnd,                      // C
    S(0, 0, 0, 8), S(1, 0, 3, 0), S(4, 1, 4, 7), S(1, 8, 3, 8), kEnd,                          // D
    S(0, 0, 0, 8), S(1, 0, 4, 0), S(1, 4, 3, 4), S(1, 8, 4, 8), kEnd,                          // E
    S(0, 0, 0, 8), S(1, 0, 4, 0), S(1, 4, 3, 4), kEnd,                                         // F
    S(1, 0, 3, 0), D(4, 1), S(0, 1, 0, 7), S(1, 8, 3, 8), S(2, 5, 4, 5), S(4, 6, 4, 7), kEnd,  // G
    0x0000, 0x0008, 0x0808, 0x4040, 0x4048, 0x4848, 0x0444, kEnd,                              // H
    S(1, 0, 3, 0), S(2, 1, 2, 7), S(1, 8, 3, 8), kEnd,                                         // I
    S(2, 0, 4, 0), S(4, 1, 4, 7), S(1, 8, 3, 8), S(0, 6, 0, 7), kEnd,                          // J
    S(0, 0, 0, 8), S(4, 0, 1, 4), S(2, 5, 4, 8), kEnd,                                         // K
    S(0, 0, 0, 8), S(1, 8, 4, 8), kEnd,                                                        // L
    S(0, 0, 0, 8), S(4, 0, 4, 8), S(1, 1, 1, 2), S(3, 1, 3, 2), S(2, 3, 2, 4), kEnd,          // M
    S(0, 0, 0, 8), S(4, 0, 4, 8), S(1, 1, 1, 2), S(2, 3, 2, 5), S(3, 6, 3, 7), kEnd,          // N
    S(1, 0, 3, 0), S(0, 1, 0, 7), S(4, 1, 4, 7), S(1, 8, 3, 8), kEnd,                          // O
    S(0, 0, 0, 8), S(1, 0, 3, 0), S(4, 1, 4, 3), S(1, 4, 3, 4), kEnd,                          // P
    S(1, 0, 3, 0), S(0, 1, 0, 7), S(4, 1, 4, 6), S(1, 8, 3, 8), S(2, 6, 4, 8), kEnd,          // Q
    S(0, 0, 0, 8), S(1, 0, 3, 0), S(4, 1, 4, 3), S(1, 4, 3, 4), S(2, 5, 4, 8), kEnd,          // R
    S(1, 0, 3, 0), D(4, 1), S(0, 1, 0, 3), S(1, 4, 3, 4), S(4, 5, 4, 7), S(1, 8, 3, 8), D(0, 7), kEnd,  // S
    S(0, 0, 4, 0), S(2, 1, 2, 8), kEnd,                                                        // T
    S(0, 0, 0, 7), S(4, 0, 4, 7), S(1, 8, 3, 8), kEnd,                                         // U
    S(0, 0, 0, 3), S(4, 0, 4, 3), S(0, 4, 2, 8), S(4, 4, 2, 8), kEnd,                          // V
    S(0, 0, 0, 7), S(4, 0, 4, 7), D(1, 8), D(3, 8), S(2, 4, 2, 7), kEnd,                      // W
    S(0, 0, 4, 8), S(4, 0, 0, 8), kEnd,                                                        // X
    S(0, 0, 2, 4), S(4, 0, 2, 4), S(2, 5, 2, 8), kEnd,                                         // Y
    S(0, 0, 4, 0), S(4, 1, 0, 7), S(0, 8, 4, 8), kEnd,                                         // Z
    S(1, 0, 3, 0), S(1, 1, 1, 7), S(1, 8, 3, 8), kEnd,                                         // [
    S(0, 0, 4, 8), kEnd,                                                                       // backslash
    S(1, 0, 3, 0), S(3, 1, 3, 7), S(1, 8, 3, 8), kEnd,                                         // ]
    S(0, 2, 2, 0), S(2, 0, 4, 2), kEnd,                                                        // ^
    S(0, 10, 4, 10), kEnd,                                                                     // _
    S(1, 0, 2, 1), kEnd,                                                                       // `
    S(1, 3, 3, 3), S(4, 4, 4, 8), S(1, 5, 3, 5), S(0, 6, 0, 7), S(1, 8, 3, 8), kEnd,          // a
    S(0, 0, 0, 8), S(1, 3, 3, 3), S(4, 4, 4, 7), S(1, 8, 3, 8), kEnd,                          // b
    S(1, 3, 4, 3), S(0, 4, 0, 7), S(1, 8, 4, 8), kEnd,                                         // c
    S(4, 0, 4, 8), S(1, 3, 3, 3), S(0, 4, 0, 7), S(1, 8, 3, 8), kEnd,                          // d
    S(1, 3, 3, 3), S(0, 4, 0, 7), S(4, 4, 4, 5), S(1, 5, 3, 5), S(1, 8, 4, 8), kEnd,          // e
    S(3, 0, 4, 0), S(2, 1, 2, 8), S(1, 3, 3, 3), kEnd,                                         // f
    S(1, 3, 4, 3), S(0, 4, 0, 6), S(4, 4, 4, 10), S(1, 7, 3, 7), S(0, 11, 3, 11), kEnd,       // g
    S(0, 0, 0, 8), S(1, 3, 3, 3), S(4, 4, 4, 8), kEnd,                                         // h
    D(2, 1), S(1, 3, 2, 3), S(2, 4, 2, 7), S(1, 8, 3, 8), kEnd,                               // i
    D(3, 1), S(2, 3, 3, 3), S(3, 4, 3, 10), S(0, 11, 2, 11), kEnd,                            // j
    S(0, 0, 0, 8), S(4, 3, 1, 6), S(2, 6, 4, 8), kEnd,                                         // k
    S(1, 0, 2, 0), S(2, 1, 2, 7), S(1, 8, 3, 8), kEnd,                                         // l
    S(0, 3, 0, 8), D(1, 3), S(2, 4, 2, 8), D(3, 3), S(4, 4, 4, 8), kEnd,                      // m
    S(0, 3, 0, 8), S(1, 3, 3, 3), S(4, 4, 4, 8), kEnd,                                         // n
    S(1, 3, 3, 3), S(0, 4, 0, 7), S(4, 4, 4, 7), S(1, 8, 3, 8), kEnd,                          // o
    S(0, 3, 0, 11), S(1, 3, 3, 3), S(4, 4, 4, 7), S(1, 8, 3, 8), kEnd,                         // p
    S(4, 3, 4, 11), S(1, 3, 3, 3), S(0, 4, 0, 7), S(1, 8, 3, 8), kEnd,                         // q
    S(0, 3, 0, 8), D(1, 4), S(2, 3, 4, 3), kEnd,                                               // r
    S(1, 3, 4, 3), D(0, 4), S(1, 5, 3, 5), S(4, 6, 4, 7), S(0, 8, 3, 8), kEnd,                // s
    S(2, 1, 2, 7), S(0, 3, 4, 3), S(3, 8, 4, 8), kEnd,                                         // t
    S(0, 3, 0, 7), S(4, 3, 4, 8), S(1, 8, 3, 8), kEnd,                                         // u
    S(0, 3, 0, 5), S(4, 3, 4, 5), S(1, 6, 1, 7), S(3, 6, 3, 7), D(2, 8), kEnd,                // v
    S(0, 3, 0, 7), S(4, 3, 4, 7), S(2, 5, 2, 7), D(1, 8), D(3, 8), kEnd,                      // w
    S(0, 3, 4, 8), S(4, 3, 0, 8), kEnd,                                                        // x
    S(0, 3, 0, 7), S(4, 3, 4, 10), S(1, 8, 3, 8), S(0, 11, 3, 11), kEnd,                      // y
    0x0343, 0x4308, 0x0848, kEnd,                                                              // z
};

constexpr int kDesignSize = static_cast<int>(sizeof kDesign / sizeof kDesign[0]);
// Each glyph contributes exactly one kEnd, and those markers are not copied into the segment
// table.
constexpr int kSegmentCount = kDesignSize - kStrokeGlyphs;

// For glyph i, index[2 * i] is its first segment and index[2 * i + 1] the one past its last, so a
// glyph's strokes are a half-open range of segments.
struct Tables {
  std::uint16_t index[2 * kStrokeGlyphs];
  std::uint16_t segments[kSegmentCount];
};

// Copies the strokes in order and notes the running count k at each kEnd, both as the end of that
// glyph and as the start of the next. '!' has two strokes and '"' has two, so index begins 0, 2,
// 2, 4.
constexpr Tables make_tables() {
  Tables t{};
  int glyph = 0, k = 0;
  t.index[0] = 0;
  for (int i = 0; i < kDesignSize; ++i) {
    if (kDesign[i] == kEnd) {
      t.index[2 * glyph + 1] = static_cast<std::uint16_t>(k);
      ++glyph;
      // The last kEnd has no glyph after it; without this test its start would be written past the
      // end of index.
      if (glyph < kStrokeGlyphs) t.index[2 * glyph] = static_cast<std::uint16_t>(k);
    } else {
      t.segments[k++] = kDesign[i];
    }
  }
  return t;
}

constexpr int count_glyphs() {
  int n = 0;
  for (std::uint16_t v : kDesign) n += v == kEnd;
  return n;
}
// A glyph's position in the list is its only link to a character code. A forgotten kEnd would
// merge two glyphs and shift all later ones by a code, and kSegmentCount would no longer match;
// this stops the build instead. It checks the number of glyphs, not their order.
static_assert(count_glyphs() == kStrokeGlyphs, "one design entry a code from 33 to 122");

// Built during compilation, so the tables need no set-up call and are never written at run time.
constexpr Tables kTables = make_tables();

// Keeps the low 16 bits, so a coordinate out of range wraps instead of saturating: 32768 becomes
// -32768.
constexpr std::int16_t to_i16(std::int64_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// Strokes are drawn in whatever colour the graphics object currently has; the caller sets it.
void line(IGraphics* g, int x0, int y0, int x1, int y1) {
  const NavLine l{to_i16(x0), to_i16(y0), to_i16(x1), to_i16(y1)};
  IGraphics_DrawLine(g, &l);
}

// The drawing functions must ask this before they index the tables, since c - kStrokeFirst is used
// unchecked. A space fails the test and so draws nothing.
bool has_glyph(int c) { return c >= kStrokeFirst && c <= kStrokeLast; }

// The turn of Proj_Rotate16 about (cx, cy) with the Q15 products kept, so that their fractions
// can weigh the smoothed points.
struct Turned {
  // Whole part of the turned position, rounded down.
  int x, y;
  // What the rounding down left over, in 1/32768 of a pixel towards larger x and y.
  int fx, fy;  // 0..32767
};
// The arithmetic shift rounds down and the mask keeps the matching remainder, so whole part and
// fraction add up to the product even when it is negative. Turning (5, 5) by 90 degrees about (3,
// 5) gives ry = -65534, hence y = -2 + 5 = 3 and fy = 2. The 32-bit casts suffice because glyph
// points lie only a few cells from the centre.
Turned turn(const ViewerState* s, int px, int py, int angle, int cx, int cy) {
  const int a = Angle_Reduce(angle);
  if (a == 0) return {px, py, 0, 0};
  const std::int64_t sn = s->sinTable[a], cs = s->cosTable[a];
  const std::int64_t dx = px - cx, dy = py - cy;
  const auto rx = static_cast<std::int32_t>(sn * dy + cs * dx), ry = static_cast<std::int32_t>(cs * dy - sn * dx);
  return {(rx >> 15) + cx, (ry >> 15) + cy, rx & 0x7FFF, ry & 0x7FFF};
}

}  // namespace

// Start and end pairs, two entries a glyph in code order. The pointer refers to static data, which
// the caller must not free.
const std::uint16_t* StrokeFont_Index() { return kTables.index; }
const std::uint16_t* StrokeFont_Segments() { return kTables.segments; }
int StrokeFont_SegmentCount() { return kSegmentCount; }

// (x, y) is the top left corner of the glyph's grid, unlike in the two turned forms below, where
// it is the point the glyph turns about.
void Font_DrawGlyph(IGraphics* g, int x, int y, int c) {
  if (!g || !has_glyph(c)) return;
  const std::uint16_t* index = kTables.index + 2 * (c - kStrokeFirst);
  for (int k = index[0]; k < index[1]; ++k) {
    const std::uint16_t v = kTables.segments[k];
    line(g, x + (v >> 12), y + ((v >> 8) & 15), x + ((v >> 4) & 15), y + (v & 15));
  }
}

// Turns only the two ends of each stroke and lets the line routine join them. The state must not
// be null, but a state without a graphics object is accepted and draws nothing.
void Font_DrawGlyphRotated(const ViewerState* s, const PixelRect&, int x, int y, int c, int angle) {
  if (!s->graphics || !has_glyph(c)) return;
  // Brings the angle into 0..359, negative ones included: -1 gives -5, then 3595, then 359. For
  // whole degrees the added 5 is dropped again by the division.
  const int a = ((angle * 10 + 5) % 3600 + 3600) % 3600 / 10;
  const std::uint16_t* index = kTables.index + 2 * (c - kStrokeFirst);
  for (int k = index[0]; k < index[1]; ++k) {
    const std::uint16_t v = kTables.segments[k];
    ScreenPoint p{to_i16(x + (v >> 12)), to_i16(y + ((v >> 8) & 15))};
    ScreenPoint q{to_i16(x + ((v >> 4) & 15)), to_i16(y + (v & 15))};
    // Grid cell (3, 5) is the pivot. Both ends must use the same one, or the stroke would change
    // length and direction.
    Proj_Rotate16(s, p, a, nullptr, x + 3, y + 5);
    Proj_Rotate16(s, q, a, nullptr, x + 3, y + 5);
    // Taking the pivot's offset off again puts grid cell (3, 5) on (x, y) at every angle, so a
    // glyph turns in place.
    line(s->graphics, p.x - 3, p.y - 5, q.x - 3, q.y - 5);
  }
}

// Works in three passes: collect the grid points the strokes cover, turn each one and spread its
// colour over neighbouring cells of the patch, then draw the touched cells. The patch starts out
// white and what is already on the screen is not read, so the soft edges fade towards white.
void Font_DrawGlyphSmooth(const ViewerState* s, const PixelRect&, int x, int y, int c, int angle, std::uint32_t colour) {
  IGraphics* g = s->graphics;
  if (!g || !has_glyph(c)) return;
  // kFull is 32768 x 32768, the sum of the four weights that a point's fractions produce.
  constexpr int kSide = 36, kFull = 0x40000000;
  static thread_local std::uint32_t patch[kSide * kSide];
  // The patch outlives the call, so the previous glyph has to be wiped. All ones marks an
  // untouched cell; cells written later have a zero top byte, so even a white one (0x00FFFFFF) can
  // be told apart.
  for (std::uint32_t& cell : patch) cell = 0xFFFFFFFFu;
  // The glyph's grid points, each once.
  struct P {
    std::int8_t x, y;
  };
  // Ample: the designs stay within x 0..4 and y 0..11, which is 60 different points at most.
  P points[6 * 12 * 2];
  int n = 0;
  // Strokes may share points, as the two of '+' do at (2, 4). Blending such a point twice would
  // make its soft neighbours darker than the rest, so repeats are dropped.
  auto keep = [&](int px, int py) {
    for (int i = 0; i < n; ++i)
      if (points[i].x == px && points[i].y == py) return;
    if (n < static_cast<int>(std::size(points))) points[n++] = {static_cast<std::int8_t>(px), static_cast<std::int8_t>(py)};
  };
  const std::uint16_t* index = kTables.index + 2 * (c - kStrokeFirst);
  for (int k = index[0]; k < index[1]; ++k) {
    const std::uint16_t v = kTables.segments[k];
    int x0 = v >> 12, y0 = (v >> 8) & 15;
    const int x1 = (v >> 4) & 15, y1 = v & 15;
    // Dots and strokes between adjacent cells have no points between their ends.
    if (std::abs(x1 - x0) <= 1 && std::abs(y1 - y0) <= 1) {
      keep(x0, y0);
      keep(x1, y1);
      continue;
    }
    // Bresenham's line in its all-directions form: dy is held negative and err tracks the distance
    // from the ideal line, so one loop serves every slope. The '/' from (4, 0) to (0, 8) yields
    // (4, 0), (3, 1), (3, 2), (2, 3), (2, 4) and so on to (0, 8), both ends included.
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      keep(x0, y0);
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
  const int a = Angle_Reduce(angle);
  // Swaps the lowest and third bytes, because colour carries red lowest while the patch keeps it
  // highest: 0x0000FF becomes 0xFF0000.
  const std::uint32_t rgb = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  for (int i = 0; i < n; ++i) {
    const Turned t = turn(s, points[i].x, points[i].y, a, 3, 5);
    // Weights by row and column around the turned point, whose own cell is the middle one. Row 0
    // and column 0 stay zero, since the fractions only point right and down.
    std::int64_t w[3][3] = {};
    if (a % 90 != 0) {
      const std::int64_t fx = t.fx, fy = t.fy;
      // Bilinear shares: the nearer the true position is to a cell, the larger its part. With both
      // fractions at 16384 each of the four cells gets a quarter of kFull.
      w[1][1] = (32768 - fx) * (32768 - fy);
      w[1][2] = fx * (32768 - fy);
      w[2][1] = (32768 - fx) * fy;
      w[2][2] = fx * fy;
    } else {
      // Quarter turns, 0 included, ignore the fractions: the point's cell takes the full colour,
      // and the cells right, below and diagonal a fixed light share. That share is 7/64, doubled
      // below to 7/32, so black text over white leaves 255 x 25/32 = 199.
      w[1][1] = kFull;
      w[1][2] = w[2][1] = w[2][2] = 0x07000000;
    }
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) {
        // Grid cell (0, 0) sits at patch cell (12, 12), which leaves room for points turned to
        // negative positions.
        const int cx = t.x + 12 - 1 + col, cy = t.y + 12 - 1 + row;
        if (cx < 0 || cy < 0 || cx >= kSide || cy >= kSide) continue;
        std::uint32_t& cell = patch[cy * kSide + cx];
        const std::int64_t weight = w[row][col];
        // Only clears the marker byte. An untouched cell thereby becomes plain white and will be
        // drawn, giving the glyph a light rim over the map, while a cell already coloured keeps
        // its colour.
        if (weight == 0) {
          cell &= 0x00FFFFFFu;
        } else if (weight >= kFull) {
          cell = rgb;
        } else {
          // Doubling strengthens thin strokes: a cell holding half the weight or more gets the
          // full colour, and one holding a quarter is mixed half and half.
          const std::int64_t d = std::min<std::int64_t>(2 * weight, kFull);
          std::uint32_t out = 0;
          for (int shift : {16, 8, 0}) {
            const std::int64_t old = (cell >> shift) & 0xFF, want = (rgb >> shift) & 0xFF;
            // Mixing moves a channel from its present value towards the text colour, so a cell
            // that already has that colour keeps it, whichever points come later. The products
            // exceed 32 bits, hence the 64-bit operands.
            out |= static_cast<std::uint32_t>((old * (kFull - d) + want * d) / kFull) << shift;
          }
          cell = out;
        }
      }
  }
  // The loop below changes the drawing colour for every cell, so the caller's colour is saved here
  // and put back at the end.
  std::uint8_t r0 = 0, g0 = 0, b0 = 0, a0 = 0;
  IGraphics_GetColor(g, &r0, &g0, &b0, &a0);
  for (int row = 0; row < kSide; ++row)
    for (int col = 0; col < kSide; ++col) {
      const std::uint32_t cell = patch[row * kSide + col];
      if (cell == 0xFFFFFFFFu) continue;
      IGraphics_SetColor(g, static_cast<std::uint8_t>(cell >> 16), static_cast<std::uint8_t>(cell >> 8),
                         static_cast<std::uint8_t>(cell), 255);
      // Undoes the patch offset of 12 and the pivot offset, so patch cell (15, 17), which is grid
      // cell (3, 5), lands on (x, y) as in Font_DrawGlyphRotated.
      const NavPoint p{to_i16(x - 3 - 12 + col), to_i16(y - 5 - 12 + row)};
      IGraphics_DrawPoint(g, &p);
    }
  IGraphics_SetColor(g, r0, g0, b0, a0);
}

// Draws exactly n characters on one line and looks for no terminator. Only the left and top edges
// of the rectangle are enforced: text that is too long starts at the left edge and may run out on
// the right.
void Font_DrawText(const ViewerState*, IGraphics* g, ScreenPoint centre, const char16_t* text, int n,
                   const PixelRect& rect) {
  if (!g || !text || n <= 0) return;
  int x = centre.x - (kStrokeAdvance * n) / 2, y = centre.y - 5;
  if (x < rect.left) x = rect.left;
  if (y < rect.top) y = rect.top;
  // The position advances for characters without a glyph too, which is how a space leaves its gap.
  for (int i = 0; i < n; ++i, x += kStrokeAdvance) Font_DrawGlyph(g, x, y, text[i]);
}

}  // namespace nav::viewer
