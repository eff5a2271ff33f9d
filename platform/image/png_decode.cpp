// PNG through libpng: the one reader (row_readers.h), and the platform's pictures on it, every
// colour type and depth expanded to 8-bit BGRA so the rows land directly in the picture's
// 0xAARRGGBB words (8-bit RGB rows going straight into a section are taken as stored).
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <optional>
#include <new>

#include "platform/image/image_decode.h"
#include "platform/image/picture_rows.h"
#include "platform/image/row_readers.h"

namespace platform::image {

namespace {

// What libpng's callbacks and the code after setjmp share; it lives outside the jump.
struct PngRead {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
  PngLayout layout = PngLayout::Bgra;
  PngSink* sink = nullptr;
  DWORD error = ERROR_INVALID_DATA;
  PngHeader header;
  std::vector<png_bytep> rows;
};

// Copies the asked bytes from the cursor; asking beyond the end is the end of a truncated file.
void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
  if (length > r->data.size() - r->at) png_error(png, "truncated");
  std::memcpy(out, r->data.data() + r->at, length);
  r->at += length;
}

// libpng's own handlers would print, and abort without a jump buffer: fail the read instead.
[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

// The header as the file holds it (before any transformation).
void fill_header(png_structp png, png_infop info, PngHeader& h) {
  int depth = 0, colour = 0;
  png_get_IHDR(png, info, &h.width, &h.height, &depth, &colour, nullptr, nullptr, nullptr);
  h.bit_depth = depth;
  h.colour = static_cast<PngColour>(colour);
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count) && colours)
    for (int i = 0; i < count; ++i) h.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
  png_bytep alpha = nullptr;
  int alpha_count = 0;
  if (h.colour == PngColour::Palette && png_get_valid(png, info, PNG_INFO_tRNS) &&
      png_get_tRNS(png, info, &alpha, &alpha_count, nullptr) && alpha)
    h.palette_alpha.assign(alpha, alpha + alpha_count);
}

// libpng reports errors by longjmp: only trivially destructible locals live in this frame.
bool read_rows(PngRead& r) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!png) return r.error = ERROR_NOT_ENOUGH_MEMORY, false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return r.error = ERROR_NOT_ENOUGH_MEMORY, false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &r, read_bytes);
  // libpng's own size limit would fail as damage; the caller's limit decides instead.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_cache_max(png, 256);
  png_set_chunk_malloc_max(png, 8u << 20);
  png_read_info(png, info);
  fill_header(png, info, r.header);
  bool stored_rgb = false;
  if (r.layout == PngLayout::Bgra && r.header.colour == PngColour::Rgb && r.header.bit_depth == 8 &&
      !png_get_valid(png, info, PNG_INFO_tRNS) && png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
    try {
      stored_rgb = r.sink->takes_rgb(r.header);
    } catch (const std::bad_alloc&) {
      r.error = ERROR_NOT_ENOUGH_MEMORY;
      png_destroy_read_struct(&png, &info, nullptr);
      return false;
    }
  }
  if (r.layout == PngLayout::Bgra && !stored_rgb) {
    png_set_expand(png);  // palettes and low depths to 8 bits, the transparency chunk to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
  }
  r.header.interlaced = png_set_interlace_handling(png) > 1;
  png_read_update_info(png, info);
  r.header.row_bytes = png_get_rowbytes(png, info);

  DWORD verdict = ERROR_NOT_ENOUGH_MEMORY;
  try {
    verdict = r.sink->begin(r.header);
    if (verdict == ERROR_SUCCESS && r.header.interlaced) {
      r.rows.resize(r.header.height);
      for (png_uint_32 y = 0; y < r.header.height; ++y) r.rows[y] = r.sink->row(y);
    }
  } catch (const std::bad_alloc&) {
    verdict = ERROR_NOT_ENOUGH_MEMORY;
  }
  if (verdict != ERROR_SUCCESS) {
    r.error = verdict;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  if (r.header.interlaced) {
    png_read_image(png, r.rows.data());
  } else {
    for (png_uint_32 y = 0; y < r.header.height; ++y) {
      png_read_row(png, r.sink->row(y), nullptr);
      r.sink->written(y);
    }
  }
  png_read_end(png, nullptr);  // a file cut short after its pixels is truncated all the same
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// The platform's picture rows.
class PictureSink : public PngSink {
 public:
  explicit PictureSink(PictureRows& rows) : rows_(rows) {}
  // Rows going straight into a section are converted from the file's bytes: no filler and no
  // swap by the library first.
  bool takes_rgb(const PngHeader& h) override {
    started_ = rows_.start(h.width, h.height, true);
    rgb_ = *started_ == ERROR_SUCCESS && rows_.straight();
    return rgb_;
  }
  DWORD begin(const PngHeader& h) override {
    if (h.row_bytes != static_cast<std::size_t>(h.width) * (rgb_ ? 3 : 4)) return ERROR_INVALID_DATA;
    if (started_) return *started_;
    return rows_.start(h.width, h.height, !h.interlaced);
  }
  std::uint8_t* row(std::uint32_t y) override { return rows_.row(y); }
  void written(std::uint32_t y) override {
    if (rgb_) rows_.put_rgb_row(y, rows_.row(y));
    else rows_.written(y);
  }

 private:
  PictureRows& rows_;
  std::optional<DWORD> started_;  // what takes_rgb's start of the rows gave
  bool rgb_ = false;
};

}  // namespace

Result<void> read_png(std::span<const std::uint8_t> data, PngLayout layout, PngSink& sink) {
  PngRead r;
  r.data = data;
  r.layout = layout;
  r.sink = &sink;
  if (!read_rows(r)) return Error{r.error};
  return {};
}

Result<void> read_png_rows(std::span<const std::uint8_t> data, PictureRows& rows, const Limits& limits) {
  // The image header is the first chunk: its size is refused here, before libpng reads on.
  if (data.size() >= 24 && std::memcmp(data.data() + 12, "IHDR", 4) == 0) {
    auto be32 = [&](std::size_t at) {
      return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) | (std::uint32_t{data[at + 2]} << 8) | data[at + 3];
    };
    const std::uint32_t width = be32(16), height = be32(20);
    if (width > 0 && height > 0 && !limits.allows(width, height)) return Error{ERROR_NOT_ENOUGH_MEMORY};
  }
  PictureSink sink(rows);
  return read_png(data, PngLayout::Bgra, sink);
}

Result<Picture> decode_png(std::span<const std::uint8_t> data, const Limits& limits) {
  return picture_from(limits, [&](PictureRows& rows) { return read_png_rows(data, rows, limits); });
}

}  // namespace platform::image
