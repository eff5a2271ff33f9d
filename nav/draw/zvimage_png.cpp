// PNG pictures on the platform's reader, rows read as stored (no transformation), then
// converted here: palette pictures of 1, 4 and 8 bits, 8-bit truecolour with or without alpha.
#include "nav/draw/zvimage_decode.h"
#include "platform/image/row_readers.h"

namespace nav::zvimage {

namespace {

using platform::image::PngColour;
using platform::image::PngHeader;

void put(Picture& p, int x, int y, std::uint16_t v) {
  std::uint8_t* at = p.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.stride) + 2 * static_cast<std::size_t>(x);
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

unsigned sample(const std::uint8_t* row, int x, int depth) {
  switch (depth) {
    case 8: return row[x];
    case 4: return x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
  }
  return 0;
}

// The rows as stored, every one after the other, kept until they are converted.
class StoredRows : public platform::image::PngSink {
 public:
  explicit StoredRows(const platform::image::Limits& limits) : limits_(limits) {}

  DWORD begin(const PngHeader& h) override {
    int channels = 0;
    if (h.colour == PngColour::Palette)
      channels = 1;
    else if (h.colour == PngColour::Rgb && h.bit_depth == 8)
      channels = 3;
    else if (h.colour == PngColour::RgbAlpha && h.bit_depth == 8)
      channels = 4;
    // Greyscale and 16-bit samples are not converted; a size over the limits is not read.
    if (!channels || !size_allowed(h.width, h.height, limits_)) return ERROR_BAD_FORMAT;
    const std::size_t needed =
        h.colour == PngColour::Palette ? (std::size_t{h.width} * static_cast<unsigned>(h.bit_depth) + 7) / 8 : std::size_t{h.width} * channels;
    if (h.row_bytes < needed) return ERROR_INVALID_DATA;
    header_ = h;
    channels_ = channels;
    image_.assign(h.row_bytes * h.height, 0);
    return ERROR_SUCCESS;
  }
  std::uint8_t* row(std::uint32_t y) override { return image_.data() + header_.row_bytes * y; }

  Picture convert() const {
    Picture p;
    p.width = static_cast<std::uint16_t>(header_.width);
    p.height = static_cast<std::uint16_t>(header_.height);
    p.stride = static_cast<std::int16_t>((header_.width * 2 + 3) / 4 * 4);
    p.pixels.assign(static_cast<std::size_t>(p.stride) * p.height, 0);
    if (header_.colour == PngColour::Palette)
      convert_palette(p);
    else
      convert_truecolour(p);
    return p;
  }

 private:
  const std::uint8_t* stored_row(int y) const { return image_.data() + header_.row_bytes * static_cast<std::size_t>(y); }

  void convert_palette(Picture& p) const {
    const int depth = header_.bit_depth;
    if (depth == 2) return;  // kept at its size, every pixel transparent
    const auto& colours = header_.palette;
    const auto& alpha = header_.palette_alpha;
    for (int y = 0; y < p.height; ++y) {
      const std::uint8_t* row = stored_row(y);
      for (int x = 0; x < p.width; ++x) {
        const unsigned index = sample(row, x, depth);
        std::uint16_t v;
        if (index < alpha.size() && alpha[index] == 0)
          v = 0;
        else if (index < colours.size())
          v = opaque_pixel(colours[index][0], colours[index][1], colours[index][2]);
        else
          v = opaque_pixel(0, 0, 0);  // an index past the palette is black
        put(p, x, y, v);
      }
    }
  }

  void convert_truecolour(Picture& p) const {
    for (int y = 0; y < p.height; ++y) {
      const std::uint8_t* row = stored_row(y);
      for (int x = 0; x < p.width; ++x) {
        const std::uint8_t* px = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels_);
        put(p, x, y, opaque_pixel(px[0], px[1], px[2]));  // an alpha byte is not used
      }
    }
  }

  const platform::image::Limits& limits_;
  PngHeader header_;
  int channels_ = 0;
  std::vector<std::uint8_t> image_;
};

}  // namespace

std::optional<Picture> decode_png(std::span<const std::uint8_t> data, const platform::image::Limits& limits) {
  StoredRows rows(limits);
  if (!platform::image::read_png(data, platform::image::PngLayout::Stored, rows)) return std::nullopt;
  return rows.convert();
}

}  // namespace nav::zvimage
