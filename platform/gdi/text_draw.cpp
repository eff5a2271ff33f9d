// Measuring and drawing text: extents and fit counts, ExtTextOut, TextOut and DrawText.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/base/text.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/font_objects.h"
#include "platform/gdi/pixels.h"
#include "platform/gdi/rop.h"
#include "platform/gdi/text_layout.h"

using namespace platform::gdi;
namespace raster = platform::raster;
namespace text = platform::text;

namespace {

// Measures and draws text for the GDI calls. GetTextExtentPoint32W goes through
// GetTextExtentExPointW and TextOutW through ExtTextOutW, while DrawTextW first has layout_lines
// split its text into lines. Both drawing paths end in draw_run, which paints one run of units
// through a GlyphPainter. Positions are carried in 64 bits and clamped to int when a rectangle or
// a result is made. The DC and its font are looked up before the TextLock is taken, and the lock
// is then held until the call returns.
constexpr std::int64_t kMaxCount = std::int64_t{1} << 24;

// Saturates rather than wraps: 3,000,000,000 becomes 2,147,483,647, so a far edge stays on its own
// side of the clip.
int clamp_int(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

raster::Rect rect_at(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
  return raster::Rect{clamp_int(l), clamp_int(t), clamp_int(r), clamp_int(b)};
}

// Widens before adding the DC origin, so edges near the limits of LONG do not overflow.
raster::Rect surface_rect(const DcObject& d, const RECT& r) {
  return rect_at(std::int64_t{r.left} + d.origin.x, std::int64_t{r.top} + d.origin.y, std::int64_t{r.right} + d.origin.x,
                 std::int64_t{r.bottom} + d.origin.y);
}

void fill(const DcObject& d, const raster::Rect& clip, const raster::Rect& r, COLORREF colour) {
  raster::Paint paint;
  paint.solid = d.raw(colour);
  raster::fill_rect(raster::Target{d.surface.get(), clip, platform::rop::kPatCopy}, r, paint);
}

// Lays coverage over the surface in the text colour: blended where the surface has direct
// colour and the font grey levels, else full ink from half coverage up.
class GlyphPainter {
 public:
  // Keeps the text colour twice: as a raw pixel for full ink and as RGB for blending. The surface
  // is held by reference, so the painter must not outlive it.
  GlyphPainter(const DcObject& d, const text::RealFont& font, const raster::Rect& clip)
      : s_(*d.surface), clip_(clip), ink_raw_(d.raw(d.text_colour)), ink_(d.resolve(d.text_colour)),
        smooth_(font.metrics().smooth && !platform::is_indexed(s_.format())) {}

  // The glyph box may lie partly or wholly outside the clip. With x0 = -3, w = 8 and a clip
  // starting at 0, columns 0 to 4 are painted and reading starts at the fourth coverage byte of
  // each row.
  void coverage(std::int64_t x0, std::int64_t y0, int w, int h, const std::uint8_t* cov, int pitch) {
    const std::int64_t l = std::max<std::int64_t>(x0, clip_.left), r = std::min<std::int64_t>(x0 + w, clip_.right);
    const std::int64_t t = std::max<std::int64_t>(y0, clip_.top), b = std::min<std::int64_t>(y0 + h, clip_.bottom);
    if (l >= r || t >= b) return;
    const int n = static_cast<int>(r - l);
    row_.resize(static_cast<std::size_t>(n));
    for (std::int64_t y = t; y < b; ++y) {
      const std::uint8_t* c = cov + (y - y0) * pitch + (l - x0);
      // The pixels already there are needed twice: blending mixes with them, and those without
      // coverage are stored back unchanged.
      platform::load_row(s_, static_cast<int>(y), static_cast<int>(l), n, row_.data());
      for (int i = 0; i < n; ++i) {
        const unsigned a = c[i];
        if (a == 0) continue;
        // Full coverage needs no blending. Without smoothing 128 is the threshold: 127 leaves the
        // pixel alone, 128 gives full ink.
        if (a == 255 || !smooth_) {
          if (a >= 128) row_[static_cast<std::size_t>(i)] = ink_raw_;
          continue;
        }
        const platform::Rgb bg = platform::decode_color(s_, row_[static_cast<std::size_t>(i)]);
        row_[static_cast<std::size_t>(i)] = platform::encode_color(s_, mix(ink_, bg, a));
      }
      platform::store_row(s_, static_cast<int>(y), static_cast<int>(l), n, row_.data());
    }
  }

  void bar(std::int64_t x0, std::int64_t y0, std::int64_t w, int h) {
    const raster::Rect r = raster::intersect(clip_, rect_at(x0, y0, x0 + w, y0 + h));
    raster::Paint paint;
    paint.solid = ink_raw_;
    raster::fill_rect(raster::Target{&s_, clip_, platform::rop::kPatCopy}, r, paint);
  }

 private:
  // Weights each 8-bit channel by a / 255, and the added 127 rounds to nearest. Black over white
  // at a = 64 gives (0 + 255 * 191 + 127) / 255 = 191.
  static platform::Rgb mix(platform::Rgb fg, platform::Rgb bg, unsigned a) {
    platform::Rgb out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const unsigned f = (fg >> shift) & 0xFF, b = (bg >> shift) & 0xFF;
      out |= static_cast<platform::Rgb>((f * a + b * (255 - a) + 127) / 255) << shift;
    }
    return out;
  }

  platform::Surface& s_;
  raster::Rect clip_;
  std::uint32_t ink_raw_;
  platform::Rgb ink_;
  bool smooth_;
  std::vector<std::uint32_t> row_;
};

struct RunStyle {
  bool opaque = false;  // fill the cell behind the glyphs with the background colour
  bool underline = false;
  bool strikeout = false;
  const std::vector<std::size_t>* marks = nullptr;  // units underlined by prefix marks
};

// Draws `units` with their advances, the cell's top-left at (x, y) in surface coordinates.
// With a TextLock held.
void draw_run(const DcObject& d, text::RealFont& font, std::int64_t x, std::int64_t y, std::u16string_view units,
              const std::vector<int>& advances, const raster::Rect& clip, const RunStyle& style) {
  const text::FontMetrics& m = font.metrics();
  std::int64_t total = 0;
  for (int a : advances) total += a;
  // The background goes down before the glyphs, which it would otherwise cover.
  if (style.opaque) fill(d, clip, raster::intersect(clip, rect_at(x, y, x + total, y + m.height)), d.bk_colour);

  GlyphPainter painter(d, font, clip);
  const std::int64_t baseline = y + m.ascent;
  // A sixteenth of the em, but at least one pixel: em 12 gives 1, em 40 gives 2.
  const int line = std::max(1, m.em / 16);
  // The underline starts one row below the baseline when the descent has room for it, else on the
  // baseline row.
  const std::int64_t under = baseline + (m.descent >= 2 ? 1 : 0);
  std::int64_t pen = x;
  // The marks are in ascending order, so one cursor that moves forward serves the whole run.
  std::size_t mark = 0;
  for (std::size_t i = 0; i < units.size();) {
    const std::size_t at = i;
    const char32_t c = text::next_char(units, i);
    // A character without an image paints nothing, but the pen still moves by its advance.
    if (const text::GlyphImage* g = font.glyph(c))
      painter.coverage(pen + g->left, baseline - g->top, g->width, g->rows, g->coverage.data(), g->width);
    std::int64_t advance = 0;
    // A surrogate pair takes two units, and both of their advances count, which matters when the
    // caller supplied them.
    for (std::size_t k = at; k < i; ++k) advance += advances[k];
    if (style.marks) {
      while (mark < style.marks->size() && (*style.marks)[mark] < at) ++mark;
      if (mark < style.marks->size() && (*style.marks)[mark] == at) painter.bar(pen, under, advance, line);
    }
    pen += advance;
  }
  if (style.underline) painter.bar(x, under, total, line);
  if (style.strikeout) painter.bar(x, baseline - std::max(1, m.ascent / 3), total, line);
}

// The cast is valid for an object of kind Font alone; with no font or another kind the answer is
// false.
bool underline_of(const DcObject& d) {
  return d.font && d.font->kind() == ObjectKind::Font && static_cast<const FontObject&>(*d.font).logical().lfUnderline;
}
bool strikeout_of(const DcObject& d) {
  return d.font && d.font->kind() == ObjectKind::Font && static_cast<const FontObject&>(*d.font).logical().lfStrikeOut;
}

// The upper limit of 16,777,216 units also keeps the 64-bit sums of int advances far from
// overflow. A null string is accepted when the count is 0.
bool valid_text(LPCWSTR s, std::int64_t count) {
  if (count < 0 || count > kMaxCount || (count > 0 && !s)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

namespace platform::gdi {

// Gives one index a character, not a unit, so the result is shorter than the input when it holds
// surrogate pairs. An unknown DC gives an empty result.
std::vector<std::uint32_t> glyph_indices(HDC dc, std::u16string_view units) {
  auto d = objects().lookup_dc(dc);
  if (!d) return {};
  auto font = dc_font(*d);
  text::TextLock lock;
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < units.size();) out.push_back(font->glyph_index(text::next_char(units, i)));
  return out;
}

}  // namespace platform::gdi

// Steps by whole characters, so a surrogate pair never fits by half. The size covers the whole
// text, whatever max_extent is. With advances 6, 6, 6, max_extent 13 and both fit and dx given,
// *fit is 2, dx receives 6 and 12, its third element stays unwritten, and size->cx is 18.
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR s, int count, int max_extent, int* fit, int* dx, LPSIZE size) {
  auto d = dc_or_fail(dc);
  if (!d || !valid_text(s, count)) return FALSE;
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto font = dc_font(*d);
  const std::u16string_view units(s ? s : u"", static_cast<std::size_t>(count));
  text::TextLock lock;
  std::vector<int> advances;
  text::unit_advances(*font, units, advances);
  std::int64_t total = 0;
  int fitting = 0;
  bool fits = true;
  for (std::size_t i = 0; i < units.size();) {
    const std::size_t at = i;
    text::next_char(units, i);
    for (std::size_t k = at; k < i; ++k) total += advances[k];
    if (fits && total <= max_extent) {
      fitting = static_cast<int>(i);
    } else {
      fits = false;
    }
    // Without fit the limit has no effect and dx is filled for all units. Both units of a pair
    // receive the same running total.
    if (dx && (!fit || fits))
      for (std::size_t k = at; k < i; ++k) dx[k] = clamp_int(total);
  }
  if (fit) *fit = fitting;
  size->cx = clamp_int(total);
  size->cy = font->metrics().height;
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR s, int count, LPSIZE size) {
  // The extent of 0 limits nothing here, because fit and dx are null.
  return GetTextExtentExPointW(dc, s, count, 0, nullptr, nullptr, size);
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR s, UINT count, const int* dx) {
  auto d = dc_or_fail(dc);
  if (!d || !valid_text(s, count)) return FALSE;
  // Both flags describe the rectangle, so without one they are dropped and the text is drawn as if
  // they were not set.
  if ((options & (ETO_OPAQUE | ETO_CLIPPED)) && !rect) options &= ~(ETO_OPAQUE | ETO_CLIPPED);
  raster::Rect clip = d->device_clip();
  if (rect) {
    const raster::Rect r = surface_rect(*d, *rect);
    // Comes before the test for an empty text, so a call with count 0 and ETO_OPAQUE still fills
    // the rectangle.
    if (options & ETO_OPAQUE) fill(*d, clip, raster::intersect(clip, r), d->bk_colour);
    if (options & ETO_CLIPPED) clip = raster::intersect(clip, r);
  }
  if (count == 0) return TRUE;
  auto font = dc_font(*d);
  const std::u16string_view units(s, count);
  RunStyle style;
  style.opaque = d->bk_mode == OPAQUE;
  style.underline = underline_of(*d);
  style.strikeout = strikeout_of(*d);
  text::TextLock lock;
  std::vector<int> advances;
  if (dx) {
    // The caller's distances replace the font's advances, so dx must hold one value for each unit,
    // not for each character.
    advances.assign(dx, dx + count);
  } else {
    text::unit_advances(*font, units, advances);
  }
  draw_run(*d, *font, std::int64_t{x} + d->origin.x, std::int64_t{y} + d->origin.y, units, advances, clip, style);
  return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR s, int count) {
  // A count of -1 does not mean a terminated string here, as it does in DrawTextW.
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ExtTextOutW(dc, x, y, 0, nullptr, s, static_cast<UINT>(count), nullptr);
}

// Returns the height of the text, or 0 on failure. With DT_CALCRECT it draws nothing and writes
// the extent into the rectangle.
int DrawTextW(HDC dc, LPCWSTR s, int count, LPRECT rect, UINT format) {
  auto d = dc_or_fail(dc);
  if (!d) return 0;
  if (!rect || (count != 0 && !s) || count < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string_view given = count == -1 ? platform::u16_view(s) : std::u16string_view(s ? s : u"", static_cast<std::size_t>(count));
  if (!valid_text(s, static_cast<std::int64_t>(given.size()))) return 0;
  std::vector<std::size_t> marks;
  // From here on the advances, line bounds and marks index display, where the prefix characters
  // are gone, not the caller's text. The layout request holds a view of it, so it must stay alive
  // and unchanged.
  const std::u16string display = (format & DT_NOPREFIX) ? std::u16string(given) : text::strip_prefixes(given, marks);

  auto font = dc_font(*d);
  RunStyle style;
  style.opaque = d->bk_mode == OPAQUE;
  style.underline = underline_of(*d);
  style.strikeout = strikeout_of(*d);
  const RECT box = *rect;
  const std::int64_t width = std::int64_t{box.right} - box.left, height = std::int64_t{box.bottom} - box.top;

  text::TextLock lock;
  const int line_height = std::max(1, font->metrics().height);
  std::vector<int> advances;
  text::unit_advances(*font, display, advances);
  const int dot = font->advance(U'.');
  text::LayoutRequest request;
  request.text = display;
  request.advances = &advances;
  request.width = clamp_int(width);
  request.height = clamp_int(height);
  request.line_height = line_height;
  // Matches the three dot advances that are appended below when a line is cut.
  request.ellipsis_width = 3 * dot;
  request.format = format;
  const auto lines = text::layout_lines(request);
  const std::int64_t all = static_cast<std::int64_t>(lines.size()) * line_height;

  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const auto& line : lines) widest = std::max(widest, line.width);
    // The left and top edges stay as given; the other two are placed from them.
    rect->right = clamp_int(std::int64_t{box.left} + widest);
    rect->bottom = clamp_int(std::int64_t{box.top} + all);
    return clamp_int(all);
  }

  raster::Rect clip = d->device_clip();
  if (!(format & DT_NOCLIP)) clip = raster::intersect(clip, surface_rect(*d, box));
  std::int64_t top = box.top;
  const bool single = format & DT_SINGLELINE;
  // Vertical placement applies to single lines alone. A box 30 high with a 16-pixel line starts
  // the text 7 below the top; a box 10 high starts it 3 above.
  if (single && (format & DT_VCENTER)) top = box.top + (height - line_height) / 2;
  else if (single && (format & DT_BOTTOM)) top = std::int64_t{box.bottom} - line_height;

  std::u16string units;
  std::vector<int> line_advances;
  std::vector<std::size_t> line_marks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const text::LayoutLine& line = lines[i];
    units.assign(display, line.begin, line.end - line.begin);
    line_advances.assign(advances.begin() + static_cast<std::ptrdiff_t>(line.begin),
                         advances.begin() + static_cast<std::ptrdiff_t>(line.end));
    if (line.ellipsis) {
      units += u"...";
      line_advances.insert(line_advances.end(), 3, dot);
    }
    // Marks outside the line are dropped and the others counted from its start: mark 12 on a line
    // that begins at unit 10 becomes 2.
    line_marks.clear();
    for (std::size_t m : marks)
      if (m >= line.begin && m < line.end) line_marks.push_back(m - line.begin);
    RunStyle line_style = style;
    line_style.marks = &line_marks;
    std::int64_t x = box.left;
    if (format & DT_CENTER) x = box.left + (width - line.width) / 2;
    else if (format & DT_RIGHT) x = std::int64_t{box.right} - line.width;
    const std::int64_t y = top + static_cast<std::int64_t>(i) * line_height;
    draw_run(*d, *font, x + d->origin.x, y + d->origin.y, units, line_advances, clip, line_style);
  }
  // Measured from the top of the box to the bottom of the line: in the 30-high box above,
  // DT_VCENTER gives 7 + 16 = 23.
  if (single && (format & (DT_VCENTER | DT_BOTTOM))) return clamp_int(top - box.top + line_height);
  return clamp_int(all);
}
