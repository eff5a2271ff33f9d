// Bitmap files: a 14-byte file header, then a device-independent bitmap as the drawing part
// reads them (uncompressed or bit fields; 1, 4, 8, 16, 24 and 32 bits a pixel).
#include <cstring>

#include "platform/gdi/dib.h"
#include "platform/gdi/pixels.h"
#include "platform/image/image_decode.h"

namespace platform::image {

Result<Picture> decode_bmp(std::span<const std::uint8_t> data, const Limits& limits) {
  BITMAPFILEHEADER file;
  if (data.size() < sizeof(file) + sizeof(BITMAPINFOHEADER)) return Error{ERROR_INVALID_DATA};
  std::memcpy(&file, data.data(), sizeof(file));
  if (file.bfType != 0x4D42) return Error{ERROR_BAD_FORMAT};

  const auto info = data.subspan(sizeof(file));
  // The header names the size first: refuse what the limits do not allow before reading more.
  LONG width, height;
  std::memcpy(&width, info.data() + 4, sizeof(width));
  std::memcpy(&height, info.data() + 8, sizeof(height));
  const std::uint64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : static_cast<std::int64_t>(height);
  if (width > 0 && height != 0 && !limits.allows(static_cast<std::uint64_t>(width), rows)) return Error{ERROR_NOT_ENOUGH_MEMORY};

  auto layout = parse_dib(info.data(), info.size(), DIB_RGB_COLORS);
  if (!layout) return Error{layout.error() == ERROR_NOT_ENOUGH_MEMORY ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_DATA};
  const std::size_t bits_at = file.bfOffBits >= sizeof(file) + layout->info_bytes ? file.bfOffBits : sizeof(file) + layout->info_bytes;
  if (bits_at > data.size() || data.size() - bits_at < layout->image_bytes) return Error{ERROR_INVALID_DATA};

  // A read-only view of the file's pixel rows.
  Surface rows_view = Surface::view(const_cast<std::uint8_t*>(data.data() + bits_at), layout->width, layout->height,
                                    layout->format, layout->stride, layout->order);
  // Indices beyond a short colour table show black.
  if (is_indexed(layout->format)) rows_view.palette() = layout->palette;
  Picture picture;
  picture.width = layout->width;
  picture.height = layout->height;
  picture.argb.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
  std::vector<std::uint32_t> raw(static_cast<std::size_t>(picture.width));
  for (int y = 0; y < picture.height; ++y) {
    load_row(rows_view, y, 0, picture.width, raw.data());
    std::uint32_t* out = picture.argb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width);
    for (int x = 0; x < picture.width; ++x) out[x] = 0xFF000000u | decode_color(rows_view, raw[static_cast<std::size_t>(x)]);
  }
  return picture;
}

}  // namespace platform::image
