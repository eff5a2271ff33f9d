// A surface: a rectangle of pixels in one of the platform's formats. Windows, compatible bitmaps
// and DIB sections all draw into one. Rows run top-down in memory; `stride` is in bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/api/types.h"

namespace platform {

enum class PixelFormat {
  Rgb565,    // the screen's format: 5-6-5 in a 16-bit little-endian word
  Rgb555,    // 5-5-5 in a 16-bit word, top bit unused
  Indexed8,  // 8-bit palette indices
  Mono1,     // 1 bit a pixel, most significant bit leftmost (masks)
  Rgb24,     // B, G, R bytes
  Rgb32,     // B, G, R, unused bytes
};

int bits_per_pixel(PixelFormat format);

class Surface {
 public:
  Surface(int width, int height, PixelFormat format);

  int width() const { return width_; }
  int height() const { return height_; }
  PixelFormat format() const { return format_; }
  int stride() const { return stride_; }
  std::uint8_t* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * stride_; }
  const std::uint8_t* row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * stride_; }
  std::uint8_t* data() { return pixels_.data(); }
  const std::uint8_t* data() const { return pixels_.data(); }
  std::size_t size_bytes() const { return pixels_.size(); }

  // Palette of an indexed or 1-bit surface (entries as 0x00RRGGBB).
  std::vector<std::uint32_t>& palette() { return palette_; }
  const std::vector<std::uint32_t>& palette() const { return palette_; }

 private:
  int width_;
  int height_;
  PixelFormat format_;
  int stride_;  // rows are padded to 4 bytes, as device-independent bitmaps are
  std::vector<std::uint8_t> pixels_;
  std::vector<std::uint32_t> palette_;
};

}  // namespace platform
