// The platform's picture as the destination of a reader's BGRA rows: each row lands in the
// picture's 0xAARRGGBB words as they lie in memory.
#pragma once

#include "platform/image/image_decode.h"

namespace platform::image {

class PictureRows {
 public:
  explicit PictureRows(const Limits& limits) : limits_(limits) {}

  // Makes room for the picture, or says why not (ERROR_NOT_ENOUGH_MEMORY over the limits).
  DWORD start(std::uint32_t width, std::uint32_t height) {
    if (!limits_.allows(width, height)) return ERROR_NOT_ENOUGH_MEMORY;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.argb.resize(std::size_t{width} * height);
    return ERROR_SUCCESS;
  }
  std::uint8_t* row(std::uint32_t y) {
    return reinterpret_cast<std::uint8_t*>(picture.argb.data() + std::size_t{y} * static_cast<std::size_t>(picture.width));
  }

  Picture picture;

 private:
  const Limits& limits_;
};

}  // namespace platform::image
