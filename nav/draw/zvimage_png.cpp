// PNG pictures through libpng, rows read as stored (no transformation), then converted here:
// palette pictures of 1, 4 and 8 bits, 8-bit truecolour with or without alpha.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "nav/draw/zvimage_decode.h"

namespace nav::zvimage {

namespace {

// What libpng's callbacks and the code after setjmp share; it lives outside the jumping frame.
struct PngRead {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
  const platform::image::Limits* limits = nullptr;
  std::vector<std::uint8_t> image;  // every row, one after the other
  std::vector<png_bytep> rows;
  Picture picture;
};

// Copies the asked bytes from the cursor; asking beyond the end is the end of a truncated file.
void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
  if (length > r->data.size() - r->at) png_error(png, "truncated");
  std::memcpy(out, r->data.data() + r->at, length);
  r->at += length;
}

// libpng's own handlers would print, and abort without a jump buffer: fail the decode instead.
[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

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

struct Palette {
  png_colorp colours = nullptr;
  int count = 0;
  png_bytep alpha = nullptr;
  int alpha_count = 0;
};

void convert_palette(PngRead& r, int depth, const Palette& pal) {
  Picture& p = r.picture;
  if (depth == 2) return;  // kept at its size, every pixel transparent
  for (int y = 0; y < p.height; ++y) {
    const std::uint8_t* row = r.rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < p.width; ++x) {
      const unsigned index = sample(row, x, depth);
      std::uint16_t v;
      if (static_cast<int>(index) < pal.alpha_count && pal.alpha[index] == 0)
        v = 0;
      else if (static_cast<int>(index) < pal.count)
        v = opaque_pixel(pal.colours[index].red, pal.colours[index].green, pal.colours[index].blue);
      else
        v = opaque_pixel(0, 0, 0);  // an index past the palette is black
      put(p, x, y, v);
    }
  }
}

void convert_truecolour(PngRead& r, int channels) {
  Picture& p = r.picture;
  for (int y = 0; y < p.height; ++y) {
    const std::uint8_t* row = r.rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* px = row + static_cast<std::size_t>(x) * channels;
      put(p, x, y, opaque_pixel(px[0], px[1], px[2]));  // an alpha byte is not used
    }
  }
}

// libpng reports errors by longjmp: only trivially destructible locals live in this frame.
bool read_png(PngRead& r) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &r, read_bytes);
  png_set_chunk_cache_max(png, 256);
  png_set_chunk_malloc_max(png, 8u << 20);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int depth = 0, colour_type = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour_type, nullptr, nullptr, nullptr);
  int channels = 0;
  if (colour_type == PNG_COLOR_TYPE_PALETTE)
    channels = 1;
  else if (colour_type == PNG_COLOR_TYPE_RGB && depth == 8)
    channels = 3;
  else if (colour_type == PNG_COLOR_TYPE_RGB_ALPHA && depth == 8)
    channels = 4;
  // Greyscale and 16-bit samples are not converted; a size over the limits is not read.
  if (!channels || !size_allowed(width, height, *r.limits)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const png_size_t row_bytes = png_get_rowbytes(png, info);
  const png_size_t needed = colour_type == PNG_COLOR_TYPE_PALETTE ? (std::size_t{width} * depth + 7) / 8 : std::size_t{width} * channels;
  if (row_bytes < needed) png_error(png, "unexpected row layout");

  Palette pal;
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_get_PLTE(png, info, &pal.colours, &pal.count);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &pal.alpha, &pal.alpha_count, nullptr);
    if (!pal.alpha) pal.alpha_count = 0;
  }

  r.image.assign(row_bytes * height, 0);
  r.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) r.rows[y] = r.image.data() + row_bytes * y;
  png_read_image(png, r.rows.data());
  png_read_end(png, nullptr);  // a file cut short after its pixels is truncated all the same

  Picture& p = r.picture;
  p.width = static_cast<std::uint16_t>(width);
  p.height = static_cast<std::uint16_t>(height);
  p.stride = static_cast<std::int16_t>((width * 2 + 3) / 4 * 4);
  p.pixels.assign(static_cast<std::size_t>(p.stride) * p.height, 0);
  if (colour_type == PNG_COLOR_TYPE_PALETTE)
    convert_palette(r, depth, pal);
  else
    convert_truecolour(r, channels);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

std::optional<Picture> decode_png(std::span<const std::uint8_t> data, const platform::image::Limits& limits) {
  PngRead r;
  r.data = data;
  r.limits = &limits;
  if (!read_png(r)) return std::nullopt;
  return std::move(r.picture);
}

}  // namespace nav::zvimage
