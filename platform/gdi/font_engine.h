// The text engine: logical fonts realised as fonts with metrics, advances and glyph coverage.
// Faces come from the device's font files through fontconfig and FreeType; the built-in test
// face (kTestFace) has fixed metrics and box glyphs, so layout tests do not depend on font files.
//
// FreeType faces and the glyph caches are not thread-safe: one lock guards them all. Every call
// of a RealFont member below metrics() needs a TextLock held.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api/gdi.h"

namespace platform::text {

// The face name that selects the test face: no files, no anti-aliasing. Its cell is the font
// height (no internal leading), the ascent four fifths of it; characters of the wide (CJK)
// ranges advance by the em height, all others by half of it rounded up; each glyph is a full
// box from the cell's second row down to the baseline, one column narrower than its advance,
// except the full stop: a square of a fifth of the cell on the baseline, at the left (so an
// ellipsis shows as three dots); blanks and control characters draw nothing.
inline constexpr std::u16string_view kTestFace = u"TestFixed";

// Face names the device uses (device.ini [fonts]: default_face, fallback_face).
inline constexpr std::u16string_view kDefaultFace = u"WenQuanYi Micro Hei";
inline constexpr std::u16string_view kFallbackFace = u"DejaVu Sans";
std::u16string default_face_name();

// Heights are clamped to this many pixels: glyph images stay small enough to cache.
constexpr int kMaxFontHeight = 1024;

struct FontMetrics {
  int height = 0;  // ascent + descent
  int ascent = 0;
  int descent = 0;
  int internal_leading = 0;
  int ave_width = 0;
  int max_width = 0;
  int em = 0;
  bool smooth = true;      // glyph coverage has grey levels
  bool truetype = true;    // drawn from outlines of a font file
  std::u16string face;     // the face that realised the font
};

// A glyph's coverage, rows top-down, one byte a pixel (0 nothing, 255 full ink).
struct GlyphImage {
  int left = 0;  // from the pen position to the first column
  int top = 0;   // from the baseline up to the first row
  int width = 0;
  int rows = 0;
  std::vector<std::uint8_t> coverage;
};

class TextLock {
 public:
  TextLock();
 private:
  std::unique_lock<std::mutex> lock_;
};

class RealFont {
 public:
  virtual ~RealFont() = default;
  const FontMetrics& metrics() const { return metrics_; }

  // With a TextLock held.
  virtual int advance(char32_t c) = 0;
  // Null when the character draws nothing; valid until the next call on any font.
  virtual const GlyphImage* glyph(char32_t c) = 0;
  // The glyph's index in the face that draws it; 0 is the face's missing-glyph box.
  virtual std::uint32_t glyph_index(char32_t c) = 0;

 protected:
  FontMetrics metrics_;
};

// What a logical font asks for, with its height resolved (never 0).
struct FontRequest {
  std::u16string face;  // empty: the default face
  int height = -12;     // < 0 em height, > 0 cell height
  int weight = FW_NORMAL;
  bool italic = false;
  bool mono = false;    // no anti-aliasing
};

// Realised fonts are shared between equal requests. Takes the text lock itself.
std::shared_ptr<RealFont> realize(const FontRequest& request);

// The next character of UTF-16 text at `i`, moving `i` past it; a lone surrogate reads as
// U+FFFD.
char32_t next_char(std::u16string_view text, std::size_t& i);

// The advance of each unit of `text`: a surrogate pair's width goes to its first unit, 0 to its
// second. With a TextLock held.
void unit_advances(RealFont& font, std::u16string_view text, std::vector<int>& out);

// Characters of the East Asian wide ranges: lines may break before and after them.
bool is_wide(char32_t c);

}  // namespace platform::text
