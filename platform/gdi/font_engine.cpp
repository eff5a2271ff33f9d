/*
 * Realises fonts: turns a request for face, height and style into an object that measures and
 * renders characters. realize builds a list of face names, looks for an equal request in
 * FontCache, and otherwise has make_font collect FreeType faces found through fontconfig, with a
 * synthetic box font when there are none. Faces are shared between fonts, and so are their current
 * size and glyph slot, so work on them has to happen under the one text lock. Text is walked in
 * UTF-16 units but looked up by whole characters.
 */
#include "platform/gdi/font_engine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/base/text.h"
#include "platform/device/device.h"

namespace platform::text {

namespace {

std::mutex& text_mutex() {
  static auto* m = new std::mutex;  // lives as long as the process, like the faces it guards
  return *m;
}

// Rounds to nearest, halves upwards, for n of zero or more and a positive d: 7 / 2 becomes (7 + 1)
// / 2 = 4.
int round_div(std::int64_t n, std::int64_t d) { return static_cast<int>((n + d / 2) / d); }

// An empty setting counts as not set and gives the fallback.
std::u16string setting16(std::string_view key, std::u16string_view fallback) {
  if (auto device = current_device()) {
    const std::string value = device->setting("fonts", key);
    if (!value.empty()) return utf8_to_utf16(value);
  }
  return std::u16string(fallback);
}

// These characters get no image but still have an advance.
bool blank_or_control(char32_t c) { return c <= 0x20 || c == 0x7F || c == 0x3000 || (c >= 0x80 && c < 0xA0); }

// ---- The test face ----

class TestFont final : public RealFont {
 public:
  // The sign of the height is ignored here. A height of 16 gives descent 3, ascent 13, narrow
  // advance 8 and wide advance 16.
  explicit TestFont(int height) {
    const int cell = std::clamp(height < 0 ? -height : height, 1, kMaxFontHeight);
    metrics_.height = cell;
    metrics_.descent = cell / 5;
    metrics_.ascent = cell - metrics_.descent;
    metrics_.em = cell;
    metrics_.internal_leading = 0;
    // Rounded up so that a cell one pixel high still has a narrow advance of 1.
    narrow_ = (cell + 1) / 2;
    wide_ = cell;
    metrics_.ave_width = narrow_;
    metrics_.max_width = wide_;
    metrics_.smooth = false;
    metrics_.truetype = false;
    metrics_.face = std::u16string(kTestFace);
    box(narrow_image_, narrow_);
    box(wide_image_, wide_);
    const int side = std::max(1, cell / 5);
    // With top equal to the number of rows the dot stands on the baseline.
    dot_image_.width = dot_image_.rows = dot_image_.top = side;
    dot_image_.coverage.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 255);
  }

  int advance(char32_t c) override { return is_wide(c) ? wide_ : narrow_; }
  const GlyphImage* glyph(char32_t c) override {
    if (blank_or_control(c)) return nullptr;
    if (c == U'.') return &dot_image_;
    const GlyphImage& g = is_wide(c) ? wide_image_ : narrow_image_;
    // A cell of height 1 leaves no rows for the box, so nothing is drawn.
    return g.width > 0 && g.rows > 0 ? &g : nullptr;
  }
  std::uint32_t glyph_index(char32_t c) override { return c == 0 ? 0 : static_cast<std::uint32_t>(c); }

 private:
  // One pixel narrower than the advance and one lower than the ascent, which keeps neighbouring
  // boxes apart: a cell of 16 draws narrow boxes of 7 x 12.
  void box(GlyphImage& g, int advance) const {
    g.left = 0;
    g.width = std::max(1, advance - 1);
    g.rows = std::max(0, metrics_.ascent - 1);
    g.top = g.rows;
    g.coverage.assign(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.rows), 255);
  }

  int narrow_ = 0, wide_ = 0;
  GlyphImage narrow_image_, wide_image_, dot_image_;
};

// ---- FreeType faces found through fontconfig ----

struct FaceRef {
  // Borrowed from FaceLibrary, which keeps it open; a FaceRef must not close it.
  FT_Face face = nullptr;
  // Set when the style was asked for but has to be drawn artificially, because the face does not
  // supply it.
  bool synth_bold = false;
  bool synth_italic = false;
  std::u16string family;
};

// Keeps two caches: search results by family and style, and open faces by file and index.
// Different styles may therefore share one FT_Face, whose size and glyph slot are common to all
// its users.
class FaceLibrary {
 public:
  // With the text lock held.
  static FaceLibrary& instance() {
    static auto* library = new FaceLibrary;  // faces stay open for the life of the process
    return *library;
  }

  bool ok() const { return library_ != nullptr; }

  // The face of `family` itself (not whatever fontconfig would substitute), or nothing.
  std::optional<FaceRef> find(std::u16string_view family, bool bold, bool italic) {
    if (!ok()) return std::nullopt;
    // The style is part of the key: a bold upright request ends in "|bn", a regular italic one in
    // "|ri".
    std::u16string key = fold_case(family);
    key += bold ? u"|b" : u"|r";
    key += italic ? u"i" : u"n";
    auto it = found_.find(key);
    if (it != found_.end()) return it->second;
    auto ref = match(family, bold, italic);
    // A miss is stored as well, so an absent family is searched for once per style.
    found_.emplace(key, ref);
    return ref;
  }

  // A face may serve fonts of several sizes, so this must run before every glyph load. A failed
  // change is not recorded, and the next call tries again.
  void set_size(FT_Face face, int em) {
    int& current = sizes_[face];
    if (current == em) return;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em)) == 0) current = em;
  }

 private:
  FaceLibrary() {
    // With no library, ok() is false and find gives nothing, which leaves make_font with the test
    // face.
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    // fontconfig keeps state that only FcFini frees; the faces FreeType opened stay usable.
    if (FcInit()) std::atexit([] {
        TextLock lock;
        FaceLibrary::instance().finish_fontconfig();
      });
  }

  void finish_fontconfig() {
    if (fontconfig_done_) return;
    // From here on match refuses new searches, as fontconfig's state is gone; results already
    // cached are still served.
    fontconfig_done_ = true;
    FcFini();
  }

  // Asks fontconfig for its best match, then accepts it only if it is the family wanted.
  std::optional<FaceRef> match(std::u16string_view family, bool bold, bool italic) {
    const std::string name = utf16_to_utf8(family);
    if (name.empty() || fontconfig_done_) return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return std::nullopt;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // FcFontMatch expects both substitutions to have been applied to the pattern.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!found) return std::nullopt;

    std::optional<FaceRef> ref;
    bool same_family = false;
    FcChar8* s = nullptr;
    // A font may carry several family names, for instance in different languages; one equal name
    // is enough.
    for (int i = 0; FcPatternGetString(found, FC_FAMILY, i, &s) == FcResultMatch; ++i)
      if (equal_nocase(utf8_to_utf16(reinterpret_cast<const char*>(s)), family)) same_family = true;
    FcChar8* file = nullptr;
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcBool scalable = FcFalse, embolden = FcFalse;
    FcMatrix* matrix = nullptr;
    FcPatternGetBool(found, FC_SCALABLE, 0, &scalable);
    FcPatternGetInteger(found, FC_INDEX, 0, &index);
    FcPatternGetInteger(found, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(found, FC_SLANT, 0, &slant);
    // The configuration may mark a face for synthetic styles instead of naming its weight.
    FcPatternGetBool(found, FC_EMBOLDEN, 0, &embolden);
    const bool slanted = FcPatternGetMatrix(found, FC_MATRIX, 0, &matrix) == FcResultMatch;
    if (same_family && scalable && FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
      if (FT_Face face = open(reinterpret_cast<const char*>(file), index)) {
        // Bold is synthesised when the configuration asks for it or the face found is lighter than
        // demibold; a regular face returned for a bold request gets it, a demibold one does not.
        // Italic works alike, from a matrix or an upright slant.
        ref = FaceRef{face, bold && (embolden || weight < FC_WEIGHT_DEMIBOLD), italic && (slanted || slant == FC_SLANT_ROMAN),
                      std::u16string(family)};
      }
    }
    // The file name belongs to this pattern, so the pattern is released after the face has been
    // opened.
    FcPatternDestroy(found);
    return ref;
  }

  FT_Face open(const std::string& file, int index) {
    auto key = std::make_pair(file, index);
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(library_, file.c_str(), index, &face) != 0) face = nullptr;
    // Later code depends on these conditions: units_per_EM is a divisor in the metrics, and glyphs
    // are looked up by Unicode value.
    if (face && (!FT_IS_SCALABLE(face) || face->units_per_EM == 0 || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0)) {
      FT_Done_Face(face);
      face = nullptr;
    }
    // A null face is remembered too, so a file that failed is not opened again.
    faces_.emplace(key, face);
    return face;
  }

  FT_Library library_ = nullptr;
  bool fontconfig_done_ = false;
  std::map<std::pair<std::string, int>, FT_Face> faces_;
  std::map<std::u16string, std::optional<FaceRef>> found_;
  // The pixel size last set on each face; a new entry starts at 0, which no request matches
  // because sizes are at least 1.
  std::unordered_map<FT_Face, int> sizes_;
};

// The members are in order of preference and must not be empty: the first one sets the metrics,
// the others supply characters it lacks. Measuring and drawing share one cache entry per
// character, and the image is rendered when first drawn.
class FreeTypeFont final : public RealFont {
 public:
  FreeTypeFont(std::vector<FaceRef> members, const FontRequest& r) : members_(std::move(members)), mono_(r.mono) {
    FT_Face primary = members_.front().face;
    std::int64_t a = 0, d = 0;
    // FreeType reports a missing OS/2 table as null or as version 0xFFFF; then the face's general
    // ascender and descender are used, the latter with its sign turned.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(primary, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
      a = os2->usWinAscent;
      d = os2->usWinDescent;
      ave_units_ = os2->xAvgCharWidth;
    } else {
      a = primary->ascender;
      d = -primary->descender;
    }
    // Keeps a + d positive, since the cell-height case below divides by it.
    if (a + d <= 0) a = primary->units_per_EM, d = 0;
    const std::int64_t upem = primary->units_per_EM;
    const int h = std::clamp(r.height < 0 ? -r.height : r.height, 1, kMaxFontHeight);
    // A negative height gives the em size, a positive one the whole cell. With 1000 units per em,
    // ascent 900 and descent 300, height -12 gives em 12, ascent 11 and descent 4, a cell of 15;
    // height 12 gives em 10, ascent 9 and descent 3.
    if (r.height < 0) {
      em_ = h;
      metrics_.ascent = round_div(a * em_, upem);
      metrics_.descent = round_div(d * em_, upem);
    } else {
      em_ = std::max(1, round_div(std::int64_t{h} * upem, a + d));
      metrics_.ascent = round_div(std::int64_t{h} * a, a + d);
      // Taken as the remainder, not rounded separately, so that the cell is exactly h pixels high.
      metrics_.descent = h - metrics_.ascent;
    }
    metrics_.height = metrics_.ascent + metrics_.descent;
    metrics_.internal_leading = std::max(0, metrics_.height - em_);
    metrics_.em = em_;
    metrics_.smooth = !mono_;
    metrics_.face = members_.front().family;
    bold_px_ = std::max(1, em_ / 24);
    // Must come before the advance call below: a zero in the table would be taken as a known
    // width. That call also needs em_ and bold_px_ to be set.
    std::fill(ascii_.begin(), ascii_.end(), -1);
    metrics_.ave_width = ave_units_ > 0 ? round_div(std::int64_t{ave_units_} * em_, upem) : advance(U'x');
    metrics_.max_width = std::max(metrics_.ave_width, round_div(std::int64_t{primary->max_advance_width} * em_, upem));
  }

  int advance(char32_t c) override {
    if (c < ascii_.size() && ascii_[c] >= 0) return ascii_[c];
    const int a = entry(c).advance;
    if (c < ascii_.size()) ascii_[c] = static_cast<std::int16_t>(std::min(a, 32767));
    return a;
  }

  const GlyphImage* glyph(char32_t c) override {
    Entry* e = &entry(c);
    if (!e->rendered) {
      // Over budget, all images are dropped but the entries stay, so advances survive and e
      // remains valid. Images handed out earlier are emptied, so use one before asking for the
      // next.
      if (image_bytes_ > kImageBudget) {
        for (auto& [code, other] : cache_) {
          other.image = GlyphImage{};
          other.rendered = false;
        }
        image_bytes_ = 0;
      }
      render(*e);
    }
    return e->image.width > 0 && e->image.rows > 0 ? &e->image : nullptr;
  }

  std::uint32_t glyph_index(char32_t c) override { return entry(c).index; }

 private:
  static constexpr std::size_t kImageBudget = std::size_t{4} << 20;
  static constexpr std::size_t kMaxEntries = 1 << 16;

  struct Entry {
    int advance = 0;
    std::uint32_t index = 0;
    std::size_t member = 0;
    bool rendered = false;
    GlyphImage image;
  };

  Entry& entry(char32_t c) {
    auto it = cache_.find(c);
    if (it != cache_.end()) return it->second;
    // Clearing destroys all entries, so a reference or image from an earlier call must not be kept
    // across this one. The ASCII widths live apart and survive.
    if (cache_.size() >= kMaxEntries) {
      cache_.clear();
      image_bytes_ = 0;
    }
    Entry e;
    // The first member with the character wins. If none has it, index 0 of the first member
    // remains, which is that face's missing-glyph shape.
    for (std::size_t m = 0; m < members_.size(); ++m) {
      if (FT_UInt index = FT_Get_Char_Index(members_[m].face, c)) {
        e.index = index;
        e.member = m;
        break;
      }
    }
    if (load(e)) {
      const FT_GlyphSlot slot = members_[e.member].face->glyph;
      // The linear advance is in 16.16 fixed point, and 0x8000 is half a pixel: 7.5 pixels,
      // 0x78000, becomes 8. Synthetic bold widens the outline, so the advance grows by the same
      // amount. If loading failed the advance stays 0.
      e.advance = static_cast<int>((slot->linearHoriAdvance + 0x8000) >> 16) + (members_[e.member].synth_bold ? bold_px_ : 0);
    }
    return cache_.emplace(c, std::move(e)).first->second;
  }

  // Loads the glyph into its face's slot, with the synthetic styles applied.
  bool load(const Entry& e) {
    const FaceRef& m = members_[e.member];
    FaceLibrary::instance().set_size(m.face, em_);
    // Embedded bitmaps are skipped because the synthetic styles below work on outlines.
    const FT_Int32 flags = FT_LOAD_NO_BITMAP | (mono_ ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_LIGHT);
    if (FT_Load_Glyph(m.face, e.index, flags) != 0) return false;
    FT_GlyphSlot slot = m.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return true;
    if (m.synth_italic) FT_GlyphSlot_Oblique(slot);
    // Outline units are 1/64 pixel, so this thickens by bold_px_ whole pixels, horizontally only.
    if (m.synth_bold) FT_Outline_EmboldenXY(&slot->outline, bold_px_ * 64, 0);
    return true;
  }

  void render(Entry& e) {
    // Set before anything can fail, so a glyph that cannot be rendered is not tried again on each
    // draw; its empty image makes glyph() return null.
    e.rendered = true;
    e.image = GlyphImage{};
    // Loaded again because the face's slot may hold another character by now.
    if (!load(e)) return;
    FT_GlyphSlot slot = members_[e.member].face->glyph;
    if (FT_Render_Glyph(slot, mono_ ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Bitmap& b = slot->bitmap;
    if (b.width == 0 || b.rows == 0 || !b.buffer) return;
    if (b.pixel_mode != FT_PIXEL_MODE_GRAY && b.pixel_mode != FT_PIXEL_MODE_MONO) return;
    GlyphImage& g = e.image;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(b.width);
    g.rows = static_cast<int>(b.rows);
    g.coverage.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.rows));
    for (int y = 0; y < g.rows; ++y) {
      // The pitch is the signed distance between rows and may exceed the width, so it cannot be
      // replaced by g.width.
      const unsigned char* src = b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch;
      std::uint8_t* dst = g.coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width);
      // Gray coverage is copied; monochrome rows hold eight pixels a byte, highest bit first.
      // Pixel 10 is bit 5 of byte 1 and becomes 255 or 0.
      for (int x = 0; x < g.width; ++x)
        dst[x] = b.pixel_mode == FT_PIXEL_MODE_GRAY ? src[x] : ((src[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
    }
    image_bytes_ += g.coverage.size();
  }

  std::vector<FaceRef> members_;
  bool mono_;
  int em_ = 12;
  int bold_px_ = 1;
  int ave_units_ = 0;
  std::unordered_map<char32_t, Entry> cache_;
  // Advances of the first 128 characters, -1 while unknown; spares a map lookup for common text.
  std::array<std::int16_t, 128> ascii_{};
  std::size_t image_bytes_ = 0;
};

// ---- Realised fonts, shared between equal requests ----

class FontCache {
 public:
  static FontCache& instance() {
    static auto* cache = new FontCache;
    return *cache;
  }

  // With the text lock held.
  std::shared_ptr<RealFont> get(const std::u16string& key) {
    auto it = fonts_.find(key);
    return it == fonts_.end() ? nullptr : it->second;
  }
  // The key must not be present yet, or order_ would list it twice; realize checks under the same
  // lock. When full, the font added first goes, however recently it was used. Its holders keep it
  // alive through their own pointers.
  void put(const std::u16string& key, std::shared_ptr<RealFont> font) {
    if (fonts_.size() >= kCapacity) {
      fonts_.erase(order_.front());
      order_.pop_front();
    }
    fonts_.emplace(key, std::move(font));
    order_.push_back(key);
  }

 private:
  static constexpr std::size_t kCapacity = 64;
  std::map<std::u16string, std::shared_ptr<RealFont>> fonts_;
  std::deque<std::u16string> order_;
};

std::shared_ptr<RealFont> make_font(const FontRequest& r, const std::vector<std::u16string>& names) {
  const bool bold = r.weight >= FW_SEMIBOLD;
  std::vector<FaceRef> members;
  for (const auto& name : names) {
    if (equal_nocase(name, kTestFace)) {
      if (members.empty()) return std::make_shared<TestFont>(r.height);
      break;  // the test face answers every character: nothing after it is reached
    }
    auto ref = FaceLibrary::instance().find(name, bold, r.italic);
    if (!ref) continue;
    // Two names can lead to the same face, and a second copy would have no character the first
    // lacks.
    const bool duplicate = std::any_of(members.begin(), members.end(), [&](const FaceRef& m) { return m.face == ref->face; });
    if (!duplicate) members.push_back(*ref);
  }
  // A host without any of the faces still measures and draws, with the test face's boxes.
  if (members.empty()) return std::make_shared<TestFont>(r.height);
  return std::make_shared<FreeTypeFont>(std::move(members), r);
}

}  // namespace

// The font objects do not lock for themselves, so hold a TextLock while calling them.
TextLock::TextLock() : lock_(text_mutex()) {}

std::u16string default_face_name() { return setting16("default_face", kDefaultFace); }

std::shared_ptr<RealFont> realize(const FontRequest& request) {
  // Settings are read before the lock: the device has its own.
  std::vector<std::u16string> names;
  // The order is the order of preference: the requested face, the default, then the fallback.
  if (!request.face.empty()) names.push_back(request.face);
  names.push_back(default_face_name());
  names.push_back(setting16("fallback_face", kFallbackFace));
  bool smoothing = true;
  if (auto device = current_device()) smoothing = device->setting_int("fonts", "smoothing", 1) != 0;
  // Smoothing and a zero height are settled before the key is built, so requests that come out
  // equal share one font. Height 0 becomes an em of 12 pixels.
  FontRequest r = request;
  r.mono = r.mono || !smoothing;
  if (r.height == 0) r.height = -12;

  std::u16string key;
  // The names are in the key, so a changed face setting leads to a new font. The weight is reduced
  // to bold or regular, as in make_font: 600 and 700 share a font. An upright, regular, smoothed
  // request of height -12 ends in "-12rns".
  for (const auto& n : names) key += fold_case(n) + u'|';
  key += utf8_to_utf16(std::to_string(r.height) + (r.weight >= FW_SEMIBOLD ? "b" : "r") + (r.italic ? "i" : "n") +
                       (r.mono ? "m" : "s"));
  // Held from lookup to put, so two threads cannot build the same font. The mutex is not
  // recursive: nothing called below may take a TextLock.
  TextLock lock;
  if (auto font = FontCache::instance().get(key)) return font;
  auto font = make_font(r, names);
  FontCache::instance().put(key, font);
  return font;
}

// i must be below text.size(); it moves on by one unit, or by two for a surrogate pair. 0xD83D
// 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired surrogate gives 0xFFFD and uses one
// unit.
char32_t next_char(std::u16string_view text, std::size_t& i) {
  const char16_t u = text[i++];
  if (u >= 0xD800 && u <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
    const char16_t low = text[i++];
    return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
  }
  if (u >= 0xD800 && u <= 0xDFFF) return 0xFFFD;
  return u;
}

// Gives one advance per UTF-16 unit. A pair's width goes to its first unit and the second stays 0,
// so the sum over whole characters is the text's width.
void unit_advances(RealFont& font, std::u16string_view text, std::vector<int>& out) {
  out.assign(text.size(), 0);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    out[at] = font.advance(next_char(text, i));
  }
}

// East Asian full-width ranges. The half-width forms from 0xFF61 on are left out and count as
// narrow.
bool is_wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace platform::text
