// Decoding pictures from memory: BMP (own reader over the drawing part's DIB header rules),
// PNG (libpng), JPEG (libjpeg) and GIF (giflib, first frame), into 32-bit pixels with straight
// alpha, and those pixels into DIB sections. Every decoder checks the picture's size against
// the limits before it allocates anything for the pixels, and fails on truncated data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/base/result.h"

namespace platform::image {

enum class Format { Bmp, Png, Jpeg, Gif };

// The format the data's first bytes name.
std::optional<Format> sniff(std::span<const std::uint8_t> data);

struct Limits {
  std::uint64_t max_pixels = std::uint64_t{4096} * 4096;
  std::uint32_t max_side = 16384;
  std::size_t max_bytes = std::size_t{32} << 20;  // of encoded data

  // Whether a picture of this size may be decoded.
  bool allows(std::uint64_t width, std::uint64_t height) const {
    return width > 0 && height > 0 && width <= max_side && height <= max_side && width * height <= max_pixels;
  }
};

// device.ini [image] max_pixels, max_side, max_bytes; the defaults above where not given.
Limits device_limits();

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;  // 0xAARRGGBB, rows top-down
};

// ERROR_BAD_FORMAT for data of no known format, ERROR_INVALID_DATA for damaged or truncated
// data, ERROR_NOT_ENOUGH_MEMORY for a picture over the limits.
Result<Picture> decode(std::span<const std::uint8_t> data, const Limits& limits);

Result<Picture> decode_bmp(std::span<const std::uint8_t> data, const Limits& limits);
Result<Picture> decode_png(std::span<const std::uint8_t> data, const Limits& limits);
Result<Picture> decode_jpeg(std::span<const std::uint8_t> data, const Limits& limits);
Result<Picture> decode_gif(std::span<const std::uint8_t> data, const Limits& limits);

struct BitmapOptions {
  int bit_depth = 16;
  int scale = 100;  // percent
  int max_width = 0, max_height = 0;  // 0: no limit
  COLORREF background = CLR_INVALID;  // behind transparent pixels; CLR_INVALID: white
  HDC dc = nullptr;
};

// The size the bitmap of a picture gets: scaled, then fitted into the maximum keeping its
// proportions; never below 1 x 1.
SIZE bitmap_size(int width, int height, const BitmapOptions& options);

// A top-down DIB section of the picture (nearest-neighbour scaled).
Result<HBITMAP> make_bitmap(const Picture& picture, const BitmapOptions& options, const Limits& limits);

// decode, then make_bitmap.
Result<HBITMAP> decode_bitmap(std::span<const std::uint8_t> data, const BitmapOptions& options, const Limits& limits);

}  // namespace platform::image
