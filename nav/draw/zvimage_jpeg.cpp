// JPEG pictures on the platform's reader: decoded one scanline at a time into a single row of
// red, green and blue (greyscale files too) with the fast integer transform, each row converted
// to the picture's pixels as it comes.
#include "nav/draw/zvimage_decode.h"
#include "platform/image/row_readers.h"

namespace nav::zvimage {

namespace {

class ConvertedRows : public platform::image::JpegSink {
 public:
  explicit ConvertedRows(const platform::image::Limits& limits) : limits_(limits) {}

  DWORD begin(const platform::image::JpegHeader& h) override {
    if (h.components != 3 || !size_allowed(h.width, h.height, limits_)) return ERROR_BAD_FORMAT;
    picture.width = static_cast<std::uint16_t>(h.width);
    picture.height = static_cast<std::uint16_t>(h.height);
    picture.stride = static_cast<std::int16_t>((picture.width * 2 + 3) / 4 * 4);
    picture.pixels.assign(static_cast<std::size_t>(picture.stride) * picture.height, 0);
    row_.assign(std::size_t{h.width} * 3, 0);
    return ERROR_SUCCESS;
  }
  std::uint8_t* row(std::uint32_t) override { return row_.data(); }
  void written(std::uint32_t y) override {
    if (y >= picture.height) return;
    std::uint8_t* out = picture.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.stride);
    const std::uint8_t* in = row_.data();
    for (int x = 0; x < picture.width; ++x) {
      const std::uint16_t v = opaque_pixel(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
      out[2 * x] = static_cast<std::uint8_t>(v);
      out[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  }

  Picture picture;

 private:
  const platform::image::Limits& limits_;
  std::vector<std::uint8_t> row_;
};

}  // namespace

std::optional<Picture> decode_jpeg(std::span<const std::uint8_t> data, const platform::image::Limits& limits) {
  ConvertedRows rows(limits);
  const platform::image::JpegOptions options{platform::image::JpegOptions::Layout::Rgb, true};
  if (!platform::image::read_jpeg(data, options, rows)) return std::nullopt;
  return std::move(rows.picture);
}

}  // namespace nav::zvimage
