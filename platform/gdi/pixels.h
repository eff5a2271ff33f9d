// Pixel codec: raw pixel values of each surface format, their colours, and loading and storing
// them in rows. Raster operations work on raw values; colours are 0x00RRGGBB ("Rgb") inside the
// drawing code and COLORREF (0x00BBGGRR) at the interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/api/types.h"
#include "platform/gdi/surface.h"

namespace platform {

using Rgb = std::uint32_t;

constexpr Rgb rgb_from_colorref(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
constexpr COLORREF colorref_from_rgb(Rgb c) { return rgb_from_colorref(c); }

// Every bit a raw value of the format can hold.
constexpr std::uint32_t value_mask(int bpp) { return bpp >= 32 ? 0xFFFFFFFFu : (1u << bpp) - 1; }

// ---- Loading and storing raw values by bits per pixel ----

template <int Bpp>
struct Bits;

template <>
struct Bits<1> {
  static std::uint32_t load(const std::uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
  static void store(std::uint8_t* row, int x, std::uint32_t v) {
    const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
    row[x >> 3] = static_cast<std::uint8_t>((v & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
  }
};

template <>
struct Bits<4> {
  static std::uint32_t load(const std::uint8_t* row, int x) { return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4); }
  static void store(std::uint8_t* row, int x, std::uint32_t v) {
    std::uint8_t& b = row[x >> 1];
    b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | (v & 0x0F)) : static_cast<std::uint8_t>((b & 0x0F) | ((v & 0x0F) << 4));
  }
};

template <>
struct Bits<8> {
  static std::uint32_t load(const std::uint8_t* row, int x) { return row[x]; }
  static void store(std::uint8_t* row, int x, std::uint32_t v) { row[x] = static_cast<std::uint8_t>(v); }
};

template <>
struct Bits<16> {
  static std::uint32_t load(const std::uint8_t* row, int x) {
    std::uint16_t v;
    std::memcpy(&v, row + 2 * x, 2);
    return v;
  }
  static void store(std::uint8_t* row, int x, std::uint32_t v) {
    const std::uint16_t w = static_cast<std::uint16_t>(v);
    std::memcpy(row + 2 * x, &w, 2);
  }
};

template <>
struct Bits<24> {
  static std::uint32_t load(const std::uint8_t* row, int x) {
    const std::uint8_t* p = row + 3 * x;
    return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
  }
  static void store(std::uint8_t* row, int x, std::uint32_t v) {
    std::uint8_t* p = row + 3 * x;
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
  }
};

template <>
struct Bits<32> {
  static std::uint32_t load(const std::uint8_t* row, int x) {
    std::uint32_t v;
    std::memcpy(&v, row + 4 * x, 4);
    return v;
  }
  static void store(std::uint8_t* row, int x, std::uint32_t v) { std::memcpy(row + 4 * x, &v, 4); }
};

// Calls f(std::integral_constant<int, bpp>) for the format's storage width, so that inner
// loops are compiled once per width instead of branching per pixel.
template <class F>
decltype(auto) with_bpp(int bpp, F&& f) {
  switch (bpp) {
    case 1: return f(std::integral_constant<int, 1>{});
    case 4: return f(std::integral_constant<int, 4>{});
    case 8: return f(std::integral_constant<int, 8>{});
    case 24: return f(std::integral_constant<int, 24>{});
    case 32: return f(std::integral_constant<int, 32>{});
    default: return f(std::integral_constant<int, 16>{});
  }
}

// Row transfers of raw values.
void load_row(const Surface& s, int y, int x0, int n, std::uint32_t* out);
void store_row(Surface& s, int y, int x0, int n, const std::uint32_t* in);
// Stores only where keep[i] is not 0.
void store_row_where(Surface& s, int y, int x0, int n, const std::uint32_t* in, const std::uint8_t* keep);
// Loads the values at columns xs[0..n).
void gather_row(const Surface& s, int y, const int* xs, int n, std::uint32_t* out);

// ---- Colours of raw values ----

// The colour a raw value shows. Direct formats drop nothing further: a 5-6-5 pixel reads back
// with its low bits zero.
Rgb decode_color(const Surface& s, std::uint32_t raw);
// The raw value that shows `c` best: exact bits for direct formats, the nearest palette entry
// for indexed ones.
std::uint32_t encode_color(const Surface& s, Rgb c);
std::uint32_t nearest_index(const std::vector<std::uint32_t>& palette, Rgb c);

// Direct-format conversions without a surface (inner loops).
template <PixelFormat F>
struct Direct;

template <>
struct Direct<PixelFormat::Rgb565> {
  static std::uint32_t encode(Rgb c) { return ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F); }
  static Rgb decode(std::uint32_t v) {
    return (((v >> 11) & 0x1F) << 19) | (((v >> 5) & 0x3F) << 10) | ((v & 0x1F) << 3);
  }
};
template <>
struct Direct<PixelFormat::Rgb555> {
  static std::uint32_t encode(Rgb c) { return ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F); }
  static Rgb decode(std::uint32_t v) {
    return (((v >> 10) & 0x1F) << 19) | (((v >> 5) & 0x1F) << 11) | ((v & 0x1F) << 3);
  }
};
template <>
struct Direct<PixelFormat::Rgb24> {
  static std::uint32_t encode(Rgb c) { return c & 0xFFFFFF; }
  static Rgb decode(std::uint32_t v) { return v & 0xFFFFFF; }
};
template <>
struct Direct<PixelFormat::Rgb32> {
  static std::uint32_t encode(Rgb c) { return c & 0xFFFFFF; }
  static Rgb decode(std::uint32_t v) { return v & 0xFFFFFF; }
};

}  // namespace platform
