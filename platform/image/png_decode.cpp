// PNG pictures through libpng: every colour type and depth expanded to 8-bit BGRA, so the
// rows land directly in the picture's 0xAARRGGBB words.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/image/image_decode.h"

namespace platform::image {

namespace {

// What libpng's callbacks and the code after setjmp share; it lives outside the jump.
struct PngRead {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
  const Limits* limits = nullptr;
  DWORD error = ERROR_INVALID_DATA;
  Picture picture;
  std::vector<png_bytep> rows;
};

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
  if (length > r->data.size() - r->at) png_error(png, "truncated");
  std::memcpy(out, r->data.data() + r->at, length);
  r->at += length;
}

[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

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
  // libpng's own size limit would fail as damage; the picture limit below decides instead.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_cache_max(png, 256);
  png_set_chunk_malloc_max(png, 8u << 20);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (!r.limits->allows(width, height)) {
    r.error = ERROR_NOT_ENOUGH_MEMORY;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_expand(png);  // palettes and low depths to 8 bits, the transparency chunk to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) png_error(png, "unexpected row layout");

  r.picture.width = static_cast<int>(width);
  r.picture.height = static_cast<int>(height);
  r.picture.argb.resize(static_cast<std::size_t>(width) * height);
  r.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) r.rows[y] = reinterpret_cast<png_bytep>(r.picture.argb.data() + std::size_t{y} * width);
  png_read_image(png, r.rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

Result<Picture> decode_png(std::span<const std::uint8_t> data, const Limits& limits) {
  // The image header is the first chunk: its size is refused here, before libpng reads on.
  if (data.size() >= 24 && std::memcmp(data.data() + 12, "IHDR", 4) == 0) {
    auto be32 = [&](std::size_t at) {
      return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) | (std::uint32_t{data[at + 2]} << 8) | data[at + 3];
    };
    const std::uint32_t width = be32(16), height = be32(20);
    if (width > 0 && height > 0 && !limits.allows(width, height)) return Error{ERROR_NOT_ENOUGH_MEMORY};
  }
  PngRead r;
  r.data = data;
  r.limits = &limits;
  if (!read_png(r)) return Error{r.error};
  return std::move(r.picture);
}

}  // namespace platform::image
