// BMP files, read field by field from the headers. The palette is read from byte 54 on and the
// rows from the pixel data offset; every read is checked against the file's length.
#include "nav/draw/zvimage_decode.h"

namespace nav::zvimage {

namespace {

std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t at) {
  return std::uint32_t{d[at]} | (std::uint32_t{d[at + 1]} << 8) | (std::uint32_t{d[at + 2]} << 16) | (std::uint32_t{d[at + 3]} << 24);
}
std::uint16_t le16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

constexpr std::size_t kPaletteAt = 54;  // after the 14-byte file header and a 40-byte information header

void put(Picture& p, int x, int y, std::uint16_t v) {
  std::uint8_t* at = p.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.stride) + 2 * static_cast<std::size_t>(x);
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

// An entry that would lie beyond the end of the file gives the transparent value.
std::uint16_t palette_pixel(std::span<const std::uint8_t> d, unsigned index) {
  const std::size_t at = kPaletteAt + 4 * std::size_t{index};
  if (at + 3 > d.size()) return 0;
  return keyed_pixel(d[at + 2], d[at + 1], d[at]);
}

}  // namespace

std::optional<Picture> decode_bmp(std::span<const std::uint8_t> data, const platform::image::Limits& limits) {
  if (data.size() < kPaletteAt) return std::nullopt;
  const std::uint32_t offset = le32(data, 10);
  const std::int32_t width = static_cast<std::int32_t>(le32(data, 18));
  const std::int32_t height = static_cast<std::int32_t>(le32(data, 22));
  const unsigned bpp = le16(data, 28);
  // Top-down files (negative height) are not read.
  if (!size_allowed(width, height, limits)) return std::nullopt;
  const std::uint64_t file_stride = (std::uint64_t{static_cast<std::uint32_t>(width)} * bpp + 31) / 32 * 4;
  if (std::uint64_t{offset} + file_stride * static_cast<std::uint32_t>(height) > data.size()) return std::nullopt;  // truncated

  Picture p;
  p.width = static_cast<std::uint16_t>(width);
  p.height = static_cast<std::uint16_t>(height);
  p.stride = static_cast<std::int16_t>((width * 2 + 3) / 4 * 4);
  p.pixels.assign(static_cast<std::size_t>(p.stride) * p.height, 0);

  for (int i = 0; i < height; ++i) {
    const std::uint8_t* row = data.data() + offset + file_stride * static_cast<std::uint64_t>(i);
    const int y = height - 1 - i;  // the file's rows are bottom-up
    switch (bpp) {
      case 24:
        for (int x = 0; x < width; ++x) put(p, x, y, keyed_pixel(row[3 * x + 2], row[3 * x + 1], row[3 * x]));
        break;
      case 16:
        // The file's words as they are: its bit 15 is the opacity bit.
        std::copy(row, row + 2 * static_cast<std::size_t>(width), p.pixels.data() + static_cast<std::size_t>(y) * p.stride);
        break;
      case 8:
        for (int x = 0; x < width; ++x) put(p, x, y, palette_pixel(data, row[x]));
        break;
      case 4:
        for (int x = 0; x < width; ++x) put(p, x, y, palette_pixel(data, x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4));
        break;
      default:
        break;  // other depths keep their size, every pixel transparent
    }
  }
  return p;
}

}  // namespace nav::zvimage
