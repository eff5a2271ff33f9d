// Device-independent bitmap headers: the 40-byte information header (or a longer one), then bit
// masks or a colour table. Checked before any pixel is touched: a header that names sizes,
// depths or tables the platform does not draw is refused with ERROR_INVALID_PARAMETER, one too
// large to hold with ERROR_NOT_ENOUGH_MEMORY.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/base/result.h"
#include "platform/gdi/surface.h"

namespace platform {

struct DibLayout {
  BITMAPINFOHEADER header{};
  int width = 0;
  int height = 0;  // rows, whatever the order
  RowOrder order = RowOrder::BottomUp;
  PixelFormat format = PixelFormat::Rgb24;
  int stride = 0;               // rows padded to 4 bytes
  std::size_t image_bytes = 0;  // stride x height: what the pixel bits must hold
  std::size_t info_bytes = 0;   // header, masks and colour table
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB, for 1, 4 and 8 bits a pixel
  DWORD masks[3] = {0, 0, 0};
};

// Reads a header of `size` bytes at most (16-bit pixels without masks are 5-5-5; masks may be
// 5-5-5 or 5-6-5 for 16 bits and 8-8-8 for 32). Only DIB_RGB_COLORS tables are read.
Result<DibLayout> parse_dib(const void* info, std::size_t size, UINT usage);

}  // namespace platform
