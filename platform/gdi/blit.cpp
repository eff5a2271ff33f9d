/*
 * Carries out one blit: source, pattern and destination pixels are combined by a raster operation,
 * with optional mask, key colour, scaling and mirroring. The target area is first cut to the clip,
 * the mask and the part that has source pixels behind it. Plain copies then move bytes, while the
 * rest goes row by row through buffers of raw values: gather, test the key, convert to the
 * destination format, combine and store. The choice of conversion is made once per blit, so the
 * inner loops stay short.
 */
#include "platform/gdi/blit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/rop.h"

namespace platform::blit {

namespace {

using ConvertFn = void (*)(std::uint32_t*, int);

// Both formats are template arguments, so the loop converts in place without asking for the format
// at each pixel.
template <PixelFormat S, PixelFormat D>
void convert_direct(std::uint32_t* v, int n) {
  for (int i = 0; i < n; ++i) v[i] = Direct<D>::encode(Direct<S>::decode(v[i]));
}

bool is_direct(PixelFormat f) { return !is_indexed(f); }

template <PixelFormat S>
ConvertFn direct_to(PixelFormat d) {
  switch (d) {
    case PixelFormat::Rgb565: return convert_direct<S, PixelFormat::Rgb565>;
    case PixelFormat::Rgb555: return convert_direct<S, PixelFormat::Rgb555>;
    case PixelFormat::Rgb24: return convert_direct<S, PixelFormat::Rgb24>;
    case PixelFormat::Rgb32: return convert_direct<S, PixelFormat::Rgb32>;
    default: return nullptr;
  }
}

// Two switches, one for each format, turn the run-time pair into one of 16 ready-made loops. An
// indexed format on either side gives null.
ConvertFn direct_converter(PixelFormat s, PixelFormat d) {
  switch (s) {
    case PixelFormat::Rgb565: return direct_to<PixelFormat::Rgb565>(d);
    case PixelFormat::Rgb555: return direct_to<PixelFormat::Rgb555>(d);
    case PixelFormat::Rgb24: return direct_to<PixelFormat::Rgb24>(d);
    case PixelFormat::Rgb32: return direct_to<PixelFormat::Rgb32>(d);
    default: return nullptr;
  }
}

// Turns source raw values into destination raw values, chosen once per blit.
class Converter {
 public:
  Converter(const Surface& src, const Surface& dst, const Request& r) : src_(src), dst_(dst) {
    const PixelFormat sf = src_.format(), df = dst_.format();
    // The cap at 8 keeps the shift valid for 32-bit formats too; a 4-bit source gets 16 entries.
    const std::uint32_t entries = 1u << std::min(bits_per_pixel(sf), 8);
    if (sf == PixelFormat::Mono1 && r.source_mono_by_dc) {
      if (df == PixelFormat::Mono1 && r.dest_mono_by_bk) {
        // When both sides are monochrome and follow their DC's colours, the bits pass through
        // unchanged.
        kind_ = Kind::Identity;
      } else {
        kind_ = Kind::Lut;
        // Entry 0 is the text colour and entry 1 the background colour, both already in the
        // destination's format.
        lut_ = {encode_color(dst_, r.dest_text), encode_color(dst_, r.dest_bk)};
      }
    } else if (df == PixelFormat::Mono1 && r.dest_mono_by_bk) {
      kind_ = Kind::Lut;
      if (is_indexed(sf)) {
        const std::uint32_t bk = encode_color(src_, r.source_bk);
        lut_.resize(entries);
        for (std::uint32_t i = 0; i < entries; ++i) lut_[i] = i == bk ? 1 : 0;
      } else {
        // A direct source has too many values for a table, so the choice made above is replaced by
        // a comparison with the background colour: equal gives 1, all else 0.
        kind_ = Kind::MatchBk;
        bk_raw_ = encode_color(src_, r.source_bk);
      }
    } else if (is_indexed(sf)) {
      // Equal formats are not enough for indexed surfaces, since the same index may mean another
      // colour under another palette.
      if (sf == df && src_.palette() == dst_.palette()) {
        kind_ = Kind::Identity;
      } else {
        kind_ = Kind::Lut;
        lut_.resize(entries);
        for (std::uint32_t i = 0; i < entries; ++i) lut_[i] = encode_color(dst_, decode_color(src_, i));
      }
    } else if (sf == df) {
      kind_ = Kind::Identity;
    } else if (is_direct(df)) {
      kind_ = Kind::Direct;
      fn_ = direct_converter(sf, df);
    } else {
      // What is left is a direct source on an indexed destination, where colours are looked up as
      // they come.
      kind_ = Kind::Nearest;
    }
  }

  bool identity() const { return kind_ == Kind::Identity; }

  void apply(std::uint32_t* v, int n) const {
    switch (kind_) {
      case Kind::Identity: return;
      case Kind::Lut:
        // A value beyond the table becomes 0 and is not read past the end.
        for (int i = 0; i < n; ++i) v[i] = v[i] < lut_.size() ? lut_[v[i]] : 0;
        return;
      case Kind::MatchBk:
        // Just the low 24 bits count, so the spare byte of a 32-bit pixel cannot spoil the match.
        for (int i = 0; i < n; ++i) v[i] = (v[i] & 0xFFFFFF) == (bk_raw_ & 0xFFFFFF) ? 1 : 0;
        return;
      case Kind::Direct: fn_(v, n); return;
      case Kind::Nearest: {
        // The last conversion is remembered, so a run of equal pixels costs one lookup. It starts
        // with the real result for 0, which keeps a row that begins with 0 correct.
        std::uint32_t last_in = 0, last_out = encode_color(dst_, decode_color(src_, 0));
        for (int i = 0; i < n; ++i) {
          if (v[i] != last_in) {
            last_in = v[i];
            last_out = encode_color(dst_, decode_color(src_, v[i]));
          }
          v[i] = last_out;
        }
        return;
      }
    }
  }

 private:
  enum class Kind { Identity, Lut, MatchBk, Direct, Nearest };
  // The surfaces are held by reference and must outlive the converter.
  const Surface& src_;
  const Surface& dst_;
  Kind kind_ = Kind::Identity;
  std::vector<std::uint32_t> lut_;
  std::uint32_t bk_raw_ = 0;
  ConvertFn fn_ = nullptr;
};

// Which source raw values are the key colour: the exact colour a direct format keeps for it,
// or the palette entries equal to it.
class KeyTest {
 public:
  KeyTest(const Surface& src, Rgb key) {
    if (is_indexed(src.format())) {
      const std::uint32_t entries = 1u << std::min(bits_per_pixel(src.format()), 8);
      lut_.resize(entries);
      for (std::uint32_t i = 0; i < entries; ++i)
        lut_[i] = i < src.palette().size() && (src.palette()[i] & 0xFFFFFF) == (key & 0xFFFFFF);
    } else {
      // The key is put through the source's own format, so a colour that a 16-bit surface can hold
      // only rounded still matches its pixels.
      raw_ = encode_color(src, key) & 0xFFFFFF;
    }
  }
  bool is_key(std::uint32_t v) const {
    // An empty table means a direct source, as an indexed one has at least two entries.
    if (!lut_.empty()) return v < lut_.size() && lut_[v];
    return (v & 0xFFFFFF) == raw_;
  }

 private:
  std::vector<std::uint8_t> lut_;
  std::uint32_t raw_ = 0;
};

// Source positions of the destination positions lo..hi-1 along one axis (nearest neighbour:
// the source pixel under the centre of the destination pixel). Narrows [lo, hi) to the
// positions whose source lies inside 0..limit-1; the mapping is monotonic, so they are one run.
void map_axis(int dest0, int dest_len, int src0, int src_len, bool flip, int limit, int& lo, int& hi,
              std::vector<int>& out) {
  out.clear();
  // The run starts out inside out, so it stays empty if no position has a source pixel.
  int first = hi, last = lo;
  std::vector<int> all;
  all.reserve(static_cast<std::size_t>(std::max(0, hi - lo)));
  for (int d = lo; d < hi; ++d) {
    const std::int64_t i = d - dest0;
    // Four destination pixels from two source pixels give 0, 0, 1, 1; two from four give 1 and 3.
    // The divisor is not 0, because the caller maps a non-empty part of the destination rectangle.
    std::int64_t s = (2 * i + 1) * src_len / (2 * std::int64_t{dest_len});
    if (flip) s = src_len - 1 - s;
    s += src0;
    // Positions outside are pinned to -1 or limit so that they fit an int; the cut below drops
    // them.
    all.push_back(static_cast<int>(std::clamp<std::int64_t>(s, -1, limit)));
    if (s >= 0 && s < limit) {
      first = std::min(first, d);
      last = std::max(last, d + 1);
    }
  }
  if (first >= last) {
    hi = lo;
    return;
  }
  out.assign(all.begin() + (first - lo), all.begin() + (last - lo));
  // The caller's range shrinks with the list, so the first entry belongs to the new lo.
  lo = first;
  hi = last;
}

bool byte_aligned(int bpp) { return bpp >= 8; }

}  // namespace

void run(const Request& r) {
  if (!r.dest) return;
  raster::Rect c = raster::intersect(r.dest_rect, r.clip);
  if (c.empty()) return;

  // A key needs the source even if the raster operation does not, because the source decides which
  // pixels are written.
  const bool needs_source = rop::uses_source(r.fore) || (r.mask && rop::uses_source(r.back)) || r.key;
  const bool needs_pattern = rop::uses_pattern(r.fore) || (r.mask && rop::uses_pattern(r.back));
  const bool needs_dest = rop::uses_dest(r.fore) || (r.mask && rop::uses_dest(r.back));
  if (needs_source && !r.source) return;
  if (needs_pattern && !r.pattern) return;

  // A source that is the destination is read from a copy, so overlapping copies see the
  // picture as it was before the blit.
  std::optional<Surface> source_copy;
  const Surface* src = needs_source ? r.source : nullptr;
  if (src && src == r.dest) {
    source_copy.emplace(*src);
    src = &*source_copy;
  }
  std::optional<Surface> mask_copy;
  const Surface* mask = r.mask;
  if (mask && mask == r.dest) {
    mask_copy.emplace(*mask);
    mask = &*mask_copy;
  }

  if (mask) {  // the mask is never scaled
    // These turn a destination position into a mask position by addition. With mask_x 2 and a left
    // edge of 10 the offset is -8, so a mask 16 wide covers destination columns 8 to 23.
    const int mx0 = r.mask_x - r.dest_rect.left, my0 = r.mask_y - r.dest_rect.top;
    c = raster::intersect(c, raster::Rect{-mx0, -my0, mask->width() - mx0, mask->height() - my0});
  }
  std::vector<int> cols, rows;
  if (src && !c.empty()) {
    const raster::Rect& s = r.source_rect;
    // This has to follow the cut to the mask, as the lists are indexed from the final left and top
    // edges. Both calls may narrow the area further, hence the second test for empty.
    map_axis(r.dest_rect.left, r.dest_rect.right - r.dest_rect.left, s.left, s.right - s.left, r.flip_x, src->width(),
             c.left, c.right, cols);
    map_axis(r.dest_rect.top, r.dest_rect.bottom - r.dest_rect.top, s.top, s.bottom - s.top, r.flip_y, src->height(),
             c.top, c.bottom, rows);
  }
  if (c.empty()) return;
  const int n = c.right - c.left;

  Surface& dst = *r.dest;
  const int dbpp = bits_per_pixel(dst.format());
  std::optional<Converter> convert;
  std::optional<KeyTest> key;
  if (src) {
    convert.emplace(*src, dst, r);
    if (r.key) key.emplace(*src, *r.key);
  }

  // Plain copies between equal formats move bytes.
  const bool contiguous = src && !r.flip_x && cols.size() == static_cast<std::size_t>(n) &&
                          (n == 1 || cols.back() - cols.front() == n - 1);
  // The columns must be consecutive, but rows are looked up one at a time, so a copy that is
  // flipped or stretched vertically can also go this way.
  if (src && r.fore == rop::kSrcCopy && !mask && !key && convert->identity() && contiguous && byte_aligned(dbpp) &&
      src->format() == dst.format()) {
    const std::size_t bytes = static_cast<std::size_t>(n) * (dbpp / 8);
    const std::size_t sx = static_cast<std::size_t>(cols.front()) * (dbpp / 8);
    const std::size_t dx = static_cast<std::size_t>(c.left) * (dbpp / 8);
    for (int y = c.top; y < c.bottom; ++y)
      std::memmove(dst.row(y) + dx, src->row(rows[static_cast<std::size_t>(y - c.top)]) + sx, bytes);
    return;
  }

  // Buffers for inputs that are not needed stay empty, and their pointers are passed as null.
  std::vector<std::uint32_t> sbuf(src ? n : 0), pbuf(needs_pattern ? n : 0), dbuf(needs_dest ? n : 0), out(n);
  std::vector<std::uint32_t> back_out(mask ? n : 0), mbuf(mask ? n : 0);
  std::vector<std::uint8_t> keep(key ? n : 0);
  for (int y = c.top; y < c.bottom; ++y) {
    if (src) {
      gather_row(*src, rows[static_cast<std::size_t>(y - c.top)], cols.data(), n, sbuf.data());
      // The key is tested before the conversion, which overwrites the source values in place.
      if (key)
        for (int i = 0; i < n; ++i) keep[i] = !key->is_key(sbuf[i]);
      convert->apply(sbuf.data(), n);
    }
    if (needs_pattern)
      for (int i = 0; i < n; ++i) pbuf[i] = r.pattern->at(c.left + i, y);
    if (needs_dest) load_row(dst, y, c.left, n, dbuf.data());
    const std::uint32_t* p = needs_pattern ? pbuf.data() : nullptr;
    const std::uint32_t* s = src ? sbuf.data() : nullptr;
    const std::uint32_t* d = needs_dest ? dbuf.data() : nullptr;
    rop::combine_row(r.fore, p, s, d, n, out.data());
    if (mask) {
      // Both operations are worked out for the whole row, then the mask chooses: where it is 0,
      // the back result replaces the fore one.
      rop::combine_row(r.back, p, s, d, n, back_out.data());
      load_row(*mask, r.mask_y + (y - r.dest_rect.top), r.mask_x + (c.left - r.dest_rect.left), n, mbuf.data());
      for (int i = 0; i < n; ++i)
        if (!mbuf[i]) out[i] = back_out[i];
    }
    if (key) {
      // Pixels whose source had the key colour are skipped, so the destination shows through
      // there.
      store_row_where(dst, y, c.left, n, out.data(), keep.data());
    } else {
      store_row(dst, y, c.left, n, out.data());
    }
  }
}

}  // namespace platform::blit
