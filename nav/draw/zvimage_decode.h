// Picture decoding for the environment's images: BMP (read here), PNG (libpng) and JPEG
// (libjpeg) into 16-bit pixels, red, green and blue in 5 bits each (red in bits 10 to 14) and
// bit 15 set for an opaque pixel, rows top to bottom, each padded to 4 bytes. Pictures come
// from pages and packages, that is from outside: a decoder reads nothing beyond its data, a
// truncated or damaged picture gives no picture, and a size over the limits is refused before
// anything is allocated for it. Neither library may end the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/image/image_decode.h"

namespace nav::zvimage {

enum class Format { Bmp, Png, Jpeg };

// "BM", 0x89 "PNG" or 0xFF 0xD8 at the start.
std::optional<Format> sniff(std::span<const std::uint8_t> data);

struct Picture {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::int16_t stride = 0;           // width x 2 rounded up to a multiple of 4
  std::vector<std::uint8_t> pixels;  // stride x height bytes, 16-bit little-endian words
};

// The pixel value of an 8-bit colour: each channel c becomes c x 31 / 255, bit 15 set.
std::uint16_t opaque_pixel(unsigned r, unsigned g, unsigned b);
// As opaque_pixel, but magenta (255, 0, 255) is the transparent value 0.
std::uint16_t keyed_pixel(unsigned r, unsigned g, unsigned b);

// The bitmap record keeps sizes in 16 bits and the stride as a signed 16-bit value, so a side
// the record cannot hold is refused along with what the device's limits refuse.
bool size_allowed(std::int64_t width, std::int64_t height, const platform::image::Limits& limits);

// Null for data of no known format, an unsupported kind of picture (greyscale or 16-bit PNG),
// damage, truncation or a size that is not allowed.
std::optional<Picture> decode(std::span<const std::uint8_t> data, const platform::image::Limits& limits);
std::optional<Picture> decode_bmp(std::span<const std::uint8_t> data, const platform::image::Limits& limits);
std::optional<Picture> decode_png(std::span<const std::uint8_t> data, const platform::image::Limits& limits);
std::optional<Picture> decode_jpeg(std::span<const std::uint8_t> data, const platform::image::Limits& limits);

// A 5-5-5 DIB section holding `pixels` (rows top to bottom when the stride is not negative),
// made on `dc`; null on failure.
HBITMAP create_colour_dib(HDC dc, const std::uint8_t* pixels, int width, int height, int stride, int bits_per_pixel);
// A one-bit DIB section with a set bit for each opaque pixel (bit 15), rows in the picture's
// order; null when no pixel is transparent, the picture has no rows, or no section was made.
HBITMAP create_mask(HDC dc, const std::uint8_t* pixels, int width, int height, int stride);

}  // namespace nav::zvimage
