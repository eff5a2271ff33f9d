/*
 * Moves runs of raw pixel values between surface rows and 32-bit arrays, and converts raw values
 * to and from 0x00RRGGBB colours. The row functions choose the storage width once through
 * with_bpp, then loop with a codec fixed at compile time; they don't check columns, so callers
 * clip first. Colour conversion switches on the format: direct formats are plain bit arithmetic,
 * indexed ones go through the surface's palette.
 */
#include "platform/gdi/pixels.h"

namespace platform {

void load_row(const Surface& s, int y, int x0, int n, std::uint32_t* out) {
  const std::uint8_t* row = s.row(y);
  with_bpp(bits_per_pixel(s.format()), [&](auto bpp) {
    for (int i = 0; i < n; ++i) out[i] = Bits<bpp>::load(row, x0 + i);
  });
}

void store_row(Surface& s, int y, int x0, int n, const std::uint32_t* in) {
  std::uint8_t* row = s.row(y);
  with_bpp(bits_per_pixel(s.format()), [&](auto bpp) {
    for (int i = 0; i < n; ++i) Bits<bpp>::store(row, x0 + i, in[i]);
  });
}

void store_row_where(Surface& s, int y, int x0, int n, const std::uint32_t* in, const std::uint8_t* keep) {
  std::uint8_t* row = s.row(y);
  with_bpp(bits_per_pixel(s.format()), [&](auto bpp) {
    for (int i = 0; i < n; ++i)
      if (keep[i]) Bits<bpp>::store(row, x0 + i, in[i]);
  });
}

void gather_row(const Surface& s, int y, const int* xs, int n, std::uint32_t* out) {
  const std::uint8_t* row = s.row(y);
  with_bpp(bits_per_pixel(s.format()), [&](auto bpp) {
    for (int i = 0; i < n; ++i) out[i] = Bits<bpp>::load(row, xs[i]);
  });
}

// Scans linearly by squared RGB distance. Ties keep the lowest index, and an empty palette gives
// 0. With {0x000000, 0xFFFFFF} and 0x808080 the distances are 49152 and 48387, so the answer is 1.
std::uint32_t nearest_index(const std::vector<std::uint32_t>& palette, Rgb c) {
  std::uint32_t best = 0;
  std::int64_t best_distance = INT64_MAX;
  const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const int dr = static_cast<int>((palette[i] >> 16) & 0xFF) - r;
    const int dg = static_cast<int>((palette[i] >> 8) & 0xFF) - g;
    const int db = static_cast<int>(palette[i] & 0xFF) - b;
    const std::int64_t d = dr * dr + dg * dg + db * db;
    if (d < best_distance) {
      best_distance = d;
      best = static_cast<std::uint32_t>(i);
      // No later entry can beat an exact match.
      if (d == 0) break;
    }
  }
  return best;
}

Rgb decode_color(const Surface& s, std::uint32_t raw) {
  switch (s.format()) {
    case PixelFormat::Rgb565: return Direct<PixelFormat::Rgb565>::decode(raw);
    case PixelFormat::Rgb555: return Direct<PixelFormat::Rgb555>::decode(raw);
    case PixelFormat::Rgb24: return Direct<PixelFormat::Rgb24>::decode(raw);
    case PixelFormat::Rgb32: return Direct<PixelFormat::Rgb32>::decode(raw);
    case PixelFormat::Indexed8:
    case PixelFormat::Indexed4:
    // An index past the end of the palette reads as black; the mask clears the entry's top byte so
    // the result is a plain Rgb.
    case PixelFormat::Mono1: return raw < s.palette().size() ? s.palette()[raw] & 0xFFFFFF : 0;
  }
  return 0;
}

std::uint32_t encode_color(const Surface& s, Rgb c) {
  switch (s.format()) {
    case PixelFormat::Rgb565: return Direct<PixelFormat::Rgb565>::encode(c);
    case PixelFormat::Rgb555: return Direct<PixelFormat::Rgb555>::encode(c);
    case PixelFormat::Rgb24: return Direct<PixelFormat::Rgb24>::encode(c);
    case PixelFormat::Rgb32: return Direct<PixelFormat::Rgb32>::encode(c);
    case PixelFormat::Indexed8:
    case PixelFormat::Indexed4:
    case PixelFormat::Mono1: return nearest_index(s.palette(), c);
  }
  return 0;
}

}  // namespace platform
