/*
 * Creates, copies and moves pixel surfaces. Construction and view() both pass the size through
 * fits(), and a refused size leaves a 0 x 0 surface. Copying always ends in an owned buffer, while
 * moving keeps a view a view, so pixels_ has to be set again whenever owned_ changes.
 */
#include "platform/gdi/surface.h"

#include <cstring>
#include <utility>

namespace platform {

int bits_per_pixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::Rgb565:
    case PixelFormat::Rgb555: return 16;
    case PixelFormat::Indexed8: return 8;
    case PixelFormat::Indexed4: return 4;
    case PixelFormat::Mono1: return 1;
    case PixelFormat::Rgb24: return 24;
    case PixelFormat::Rgb32: return 32;
  }
  return 16;
}

bool Surface::fits(int width, int height, PixelFormat format) {
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return false;
  // Sides within the limit can still be too big together: 16384 x 16384 passes at 8 bits (exactly
  // 256 MiB) but not at 16.
  return static_cast<std::size_t>(stride_for(width, format)) * static_cast<std::size_t>(height) <= kMaxBytes;
}

int Surface::stride_for(int width, PixelFormat format) {
  // Rounds the bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so 3 words or 12
  // bytes.
  return static_cast<int>(((static_cast<std::int64_t>(width) * bits_per_pixel(format) + 31) / 32) * 4);
}

Surface::Surface(int width, int height, PixelFormat format, RowOrder order) : format_(format), order_(order) {
  if (fits(width, height, format)) {
    width_ = width;
    height_ = height;
  }
  // Uses width_, not width: after a refused size it is still 0, which makes the stride and the
  // allocation 0 too.
  stride_ = stride_for(width_, format);
  owned_.assign(size_bytes(), 0);
  pixels_ = owned_.data();
  if (format == PixelFormat::Mono1) palette_ = {0x000000, 0xFFFFFF};
}

Surface Surface::view(std::uint8_t* pixels, int width, int height, PixelFormat format, int stride, RowOrder order) {
  Surface s;
  s.format_ = format;
  s.order_ = order;
  if (pixels && fits(width, height, format) && stride >= stride_for(width, format)) {
    s.width_ = width;
    s.height_ = height;
    s.stride_ = stride;
    s.pixels_ = pixels;
  }
  if (format == PixelFormat::Mono1) s.palette_ = {0x000000, 0xFFFFFF};
  return s;
}

void Surface::adopt_copy(const Surface& other) {
  width_ = other.width_;
  height_ = other.height_;
  format_ = other.format_;
  order_ = other.order_;
  stride_ = other.stride_;
  palette_ = other.palette_;
  // Copies the block verbatim, padding included, which is why stride and row order are taken over
  // unchanged.
  owned_.assign(other.pixels_, other.pixels_ + other.size_bytes());
  pixels_ = owned_.data();
}

Surface::Surface(const Surface& other) { adopt_copy(other); }

Surface& Surface::operator=(const Surface& other) {
  if (this != &other) adopt_copy(other);
  return *this;
}

Surface::Surface(Surface&& other) noexcept { *this = std::move(other); }

Surface& Surface::operator=(Surface&& other) noexcept {
  if (this == &other) return *this;
  // Must be settled before owned_ is moved, since the comparison means nothing afterwards.
  const bool owns = other.pixels_ == other.owned_.data();
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  format_ = other.format_;
  order_ = other.order_;
  stride_ = std::exchange(other.stride_, 0);
  palette_ = std::move(other.palette_);
  owned_ = std::move(other.owned_);
  // A moved vector keeps its buffer, so an owning surface's pointer stays valid.
  pixels_ = owns ? owned_.data() : other.pixels_;
  // Leaves the source empty, with no pointer into the pixels it gave up.
  other.owned_.clear();
  other.pixels_ = nullptr;
  return *this;
}

}  // namespace platform
