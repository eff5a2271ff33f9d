// Bitmap files: a 14-byte file header, then a device-independent bitmap as the drawing part
// reads them (uncompressed or bit fields; 1, 4, 8, 16, 24 and 32 bits a pixel).
#include <cstring>

#include "platform/gdi/dib.h"
#include "platform/gdi/pixels.h"
#include "platform/image/image_decode.h"
#include "platform/image/picture_rows.h"

namespace platform::image {

Result<void> read_bmp_rows(std::span<const std::uint8_t> data, PictureRows& rows, const Limits& limits) {
  BITMAPFILEHEADER file;
  if (data.size() < sizeof(file) + sizeof(BITMAPINFOHEADER)) return Error{ERROR_INVALID_DATA};
  std::memcpy(&file, data.data(), sizeof(file));
  if (file.bfType != 0x4D42) return Error{ERROR_BAD_FORMAT};

  const auto info = data.subspan(sizeof(file));
  // The header names the size first: refuse what the limits do not allow before reading more.
  LONG width, height;
  std::memcpy(&width, info.data() + 4, sizeof(width));
  std::memcpy(&height, info.data() + 8, sizeof(height));
  const std::uint64_t lines = height < 0 ? -static_cast<std::int64_t>(height) : static_cast<std::int64_t>(height);
  if (width > 0 && height != 0 && !limits.allows(static_cast<std::uint64_t>(width), lines)) return Error{ERROR_NOT_ENOUGH_MEMORY};

  auto layout = parse_dib(info.data(), info.size(), DIB_RGB_COLORS);
  if (!layout) return Error{layout.error() == ERROR_NOT_ENOUGH_MEMORY ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_DATA};
  const std::size_t bits_at = file.bfOffBits >= sizeof(file) + layout->info_bytes ? file.bfOffBits : sizeof(file) + layout->info_bytes;
  if (bits_at > data.size() || data.size() - bits_at < layout->image_bytes) return Error{ERROR_INVALID_DATA};

  // A read-only view of the file's pixel rows.
  Surface rows_view = Surface::view(const_cast<std::uint8_t*>(data.data() + bits_at), layout->width, layout->height,
                                    layout->format, layout->stride, layout->order);
  // Indices beyond a short colour table show black.
  if (is_indexed(layout->format)) rows_view.palette() = layout->palette;
  if (DWORD e = rows.start(static_cast<std::uint32_t>(layout->width), static_cast<std::uint32_t>(layout->height), true))
    return Error{e};
  const int columns = layout->width;
  std::vector<std::uint32_t> raw(static_cast<std::size_t>(columns));
  const int pixel_bytes = layout->format == PixelFormat::Rgb24 ? 3 : layout->format == PixelFormat::Rgb32 ? 4 : 0;
  for (int y = 0; y < layout->height; ++y) {
    const std::uint8_t* in = rows_view.row(y);
    if (pixel_bytes && rows.put_bgr_row(static_cast<std::uint32_t>(y), in, pixel_bytes)) continue;
    auto* out = reinterpret_cast<std::uint32_t*>(rows.row(static_cast<std::uint32_t>(y)));
    switch (layout->format) {  // the common direct rows in a plain loop, the others by value
      case PixelFormat::Rgb24:
        for (int x = 0; x < columns; ++x, in += 3) out[x] = 0xFF000000u | std::uint32_t{in[2]} << 16 | std::uint32_t{in[1]} << 8 | in[0];
        break;
      case PixelFormat::Rgb32:
        for (int x = 0; x < columns; ++x, in += 4) out[x] = 0xFF000000u | std::uint32_t{in[2]} << 16 | std::uint32_t{in[1]} << 8 | in[0];
        break;
      default:
        load_row(rows_view, y, 0, columns, raw.data());
        for (int x = 0; x < columns; ++x) out[x] = 0xFF000000u | decode_color(rows_view, raw[static_cast<std::size_t>(x)]);
    }
    rows.written(static_cast<std::uint32_t>(y));
  }
  return {};
}

Result<Picture> decode_bmp(std::span<const std::uint8_t> data, const Limits& limits) {
  return picture_from(limits, [&](PictureRows& rows) { return read_bmp_rows(data, rows, limits); });
}

}  // namespace platform::image
