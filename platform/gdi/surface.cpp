#include "platform/gdi/surface.h"

namespace platform {

int bits_per_pixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::Rgb565:
    case PixelFormat::Rgb555: return 16;
    case PixelFormat::Indexed8: return 8;
    case PixelFormat::Mono1: return 1;
    case PixelFormat::Rgb24: return 24;
    case PixelFormat::Rgb32: return 32;
  }
  return 16;
}

Surface::Surface(int width, int height, PixelFormat format)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      format_(format),
      stride_(((width_ * bits_per_pixel(format) + 31) / 32) * 4),
      pixels_(static_cast<std::size_t>(stride_) * height_, 0) {}

}  // namespace platform
