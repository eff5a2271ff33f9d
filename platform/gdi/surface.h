// A surface: a rectangle of pixels in one of the platform's formats. Windows, compatible bitmaps
// and DIB sections all draw into one. row(y) is the y-th row from the top whatever the order in
// memory: a bottom-up surface keeps its last row first, as a bottom-up DIB does. `stride` is in
// bytes. A surface owns its pixels, or is a view of memory that someone else keeps alive.
#pragma once

#include <cstddef>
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
  Indexed4,  // 4-bit palette indices, high half leftmost
};

int bits_per_pixel(PixelFormat format);
inline bool is_indexed(PixelFormat f) {
  return f == PixelFormat::Indexed8 || f == PixelFormat::Indexed4 || f == PixelFormat::Mono1;
}

enum class RowOrder { TopDown, BottomUp };

class Surface {
 public:
  // Limits of one surface: sides up to 16384 pixels and 256 MiB of pixels.
  static constexpr int kMaxSide = 16384;
  static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;
  static bool fits(int width, int height, PixelFormat format);
  // Bytes of one row: rows are padded to 4 bytes, as device-independent bitmaps are.
  static int stride_for(int width, PixelFormat format);

  // Zero-filled. Sizes that are negative or do not fit give an empty (0 x 0) surface.
  Surface(int width, int height, PixelFormat format, RowOrder order = RowOrder::TopDown);
  // A view of `pixels` (stride bytes a row, rows in `order`); nothing is copied or freed.
  static Surface view(std::uint8_t* pixels, int width, int height, PixelFormat format, int stride,
                      RowOrder order);

  // Copies own their pixels, also copies of views.
  Surface(const Surface& other);
  Surface& operator=(const Surface& other);
  Surface(Surface&& other) noexcept;
  Surface& operator=(Surface&& other) noexcept;

  int width() const { return width_; }
  int height() const { return height_; }
  PixelFormat format() const { return format_; }
  int stride() const { return stride_; }
  bool bottom_up() const { return order_ == RowOrder::BottomUp; }
  // Signed distance in bytes from row(y) to row(y + 1).
  std::ptrdiff_t pitch() const { return bottom_up() ? -std::ptrdiff_t{stride_} : std::ptrdiff_t{stride_}; }
  std::uint8_t* row(int y) { return pixels_ + row_offset(y); }
  const std::uint8_t* row(int y) const { return pixels_ + row_offset(y); }
  // The memory block, in memory order.
  std::uint8_t* data() { return pixels_; }
  const std::uint8_t* data() const { return pixels_; }
  std::size_t size_bytes() const { return static_cast<std::size_t>(stride_) * height_; }

  // Palette of an indexed or 1-bit surface (entries as 0x00RRGGBB). 1-bit surfaces start with
  // black and white.
  std::vector<std::uint32_t>& palette() { return palette_; }
  const std::vector<std::uint32_t>& palette() const { return palette_; }

 private:
  Surface() = default;
  std::ptrdiff_t row_offset(int y) const {
    return static_cast<std::ptrdiff_t>(bottom_up() ? height_ - 1 - y : y) * stride_;
  }
  void adopt_copy(const Surface& other);

  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::Rgb565;
  RowOrder order_ = RowOrder::TopDown;
  int stride_ = 0;
  std::vector<std::uint8_t> owned_;
  std::uint8_t* pixels_ = nullptr;
  std::vector<std::uint32_t> palette_;
};

}  // namespace platform
