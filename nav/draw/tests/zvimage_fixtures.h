// The tiny pictures of the image decoding tests, written here: BMP files by hand, PNG files
// with libpng, JPEG files with libjpeg. `nav_image_fixtures DIR` writes them all as files,
// which is how the fuzz target's seed corpus was made.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace nav::test {

using Bytes = std::vector<std::uint8_t>;

inline void le(Bytes& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A BMP file: 14-byte file header, 40-byte information header, palette, then the given rows
// (bottom row first, each already padded).
inline Bytes bmp(int width, int height, int bpp, const std::vector<std::uint32_t>& palette_rgb, const Bytes& rows) {
  Bytes out{'B', 'M'};
  const std::uint32_t offset = 54 + 4 * static_cast<std::uint32_t>(palette_rgb.size());
  le(out, offset + static_cast<std::uint32_t>(rows.size()), 4);
  le(out, 0, 4);
  le(out, offset, 4);
  le(out, 40, 4);
  le(out, static_cast<std::uint32_t>(width), 4);
  le(out, static_cast<std::uint32_t>(height), 4);
  le(out, 1, 2);
  le(out, static_cast<std::uint32_t>(bpp), 2);
  for (int i = 0; i < 6; ++i) le(out, i == 4 ? static_cast<std::uint32_t>(palette_rgb.size()) : 0, 4);
  for (std::uint32_t c : palette_rgb) le(out, c, 4);  // 0x00RRGGBB little-endian: blue, green, red, 0
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

// 3 x 2, 24 bits (rows of 9 bytes padded to 12). Top row: red, magenta, white; bottom row:
// blue, green, black.
inline Bytes bmp24() {
  Bytes rows = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0,        // bottom: blue, green, black
                0, 0, 255, 255, 0, 255, 255, 255, 255, 0, 0, 0};  // top: red, magenta, white
  return bmp(3, 2, 24, {}, rows);
}

// 2 x 2, 16 bits as stored: top row 0xFC00 (opaque red), 0x03E0 (green, bit 15 clear);
// bottom row 0x801F (opaque blue), 0xFFFF.
inline Bytes bmp16() {
  Bytes rows = {0x1F, 0x80, 0xFF, 0xFF, 0x00, 0xFC, 0xE0, 0x03};
  return bmp(2, 2, 16, {}, rows);
}

// 4 x 2, 8 bits: palette red, green, magenta, blue; top row 0 1 2 3, bottom row 3 3 0 0.
inline Bytes bmp8() {
  Bytes rows = {3, 3, 0, 0, 0, 1, 2, 3};
  return bmp(4, 2, 8, {0xFF0000, 0x00FF00, 0xFF00FF, 0x0000FF}, rows);
}

// 5 x 1, 4 bits: palette black, white, yellow; pixels 1 2 0 1 2 (high half first), row 3
// bytes padded to 4.
inline Bytes bmp4() {
  Bytes rows = {0x12, 0x01, 0x20, 0x00};
  return bmp(5, 1, 4, {0x000000, 0xFFFFFF, 0xFFFF00}, rows);
}

// 8 x 2, 1 bit: kept at its size, every pixel transparent.
inline Bytes bmp1() {
  Bytes rows = {0xAA, 0, 0, 0, 0x55, 0, 0, 0};
  return bmp(8, 2, 1, {0x000000, 0xFFFFFF}, rows);
}

struct PngSpec {
  int width = 1, height = 1, depth = 8, colour_type = PNG_COLOR_TYPE_RGB;
  std::vector<png_color> palette;
  std::vector<png_byte> trns;
  Bytes rows;  // packed, top row first
};

inline Bytes png(const PngSpec& s) {
  Bytes out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  if (setjmp(png_jmpbuf(p))) throw std::runtime_error("png write");
  png_set_write_fn(
      p, &out, [](png_structp w, png_bytep d, png_size_t n) { static_cast<Bytes*>(png_get_io_ptr(w))->insert(static_cast<Bytes*>(png_get_io_ptr(w))->end(), d, d + n); },
      [](png_structp) {});
  png_set_IHDR(p, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), s.depth, s.colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(p, info, s.palette.data(), static_cast<int>(s.palette.size()));
  if (!s.trns.empty()) png_set_tRNS(p, info, s.trns.data(), static_cast<int>(s.trns.size()), nullptr);
  png_write_info(p, info);
  const std::size_t row_bytes = s.rows.size() / static_cast<std::size_t>(s.height);
  for (int y = 0; y < s.height; ++y) png_write_row(p, s.rows.data() + row_bytes * static_cast<std::size_t>(y));
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  return out;
}

// 4 x 2, 8-bit palette red, green, blue, white; rows 0 1 2 3 and 3 2 1 0. With `trns`, the
// transparency chunk makes index 0 transparent (and index 1 half transparent, which stays
// opaque).
inline Bytes png_palette8(bool trns) {
  PngSpec s{4, 2, 8, PNG_COLOR_TYPE_PALETTE, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}, {}, {0, 1, 2, 3, 3, 2, 1, 0}};
  if (trns) s.trns = {0, 128};
  return png(s);
}

// 3 x 1, 4-bit palette: indexes 1 0 2 (black, white, red).
inline Bytes png_palette4() {
  return png(PngSpec{3, 1, 4, PNG_COLOR_TYPE_PALETTE, {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}}, {}, {0x10, 0x20}});
}

// 10 x 1, 1-bit palette: bits 1011000011 (black 0, white 1).
inline Bytes png_palette1() {
  return png(PngSpec{10, 1, 1, PNG_COLOR_TYPE_PALETTE, {{0, 0, 0}, {255, 255, 255}}, {}, {0xB0, 0xC0}});
}

// 4 x 1, 2-bit palette: kept at its size, every pixel transparent.
inline Bytes png_palette2() {
  return png(PngSpec{4, 1, 2, PNG_COLOR_TYPE_PALETTE, {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}}, {}, {0x1B}});
}

// 2 x 2 truecolour: red, green / blue, (10, 20, 30).
inline Bytes png_rgb() { return png(PngSpec{2, 2, 8, PNG_COLOR_TYPE_RGB, {}, {}, {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30}}); }

// 2 x 1 with alpha: an opaque magenta and a fully transparent green, both drawn opaque.
inline Bytes png_rgba() { return png(PngSpec{2, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, {}, {}, {255, 0, 255, 255, 0, 255, 0, 0}}); }

inline Bytes png_grey() { return png(PngSpec{2, 1, 8, PNG_COLOR_TYPE_GRAY, {}, {}, {0, 255}}); }
inline Bytes png_rgb16() { return png(PngSpec{1, 1, 16, PNG_COLOR_TYPE_RGB, {}, {}, {255, 255, 0, 0, 0, 0}}); }

// A signature and an image header naming width x height (8-bit RGB), then nothing.
inline Bytes png_claiming(std::uint32_t width, std::uint32_t height) {
  Bytes whole = png(PngSpec{1, 1, 8, PNG_COLOR_TYPE_RGB, {}, {}, {1, 2, 3}});
  Bytes out(whole.begin(), whole.begin() + 33);  // signature, IHDR with its CRC
  for (int i = 0; i < 4; ++i) out[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) out[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  const uLong crc = crc32(0, out.data() + 12, 17);
  for (int i = 0; i < 4; ++i) out[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return out;
}

// 16 x 8, the left half red and the right half blue; greyscale when asked (one component).
inline Bytes jpeg(bool grey = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = 16;
  c.image_height = 8;
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(16 * 3);
  for (int x = 0; x < 16; ++x) {
    if (grey) {
      row[static_cast<std::size_t>(x)] = x < 8 ? 40 : 200;
    } else {
      row[static_cast<std::size_t>(x) * 3] = x < 8 ? 255 : 0;
      row[static_cast<std::size_t>(x) * 3 + 2] = x < 8 ? 0 : 255;
    }
  }
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

inline Bytes cut(Bytes b, std::size_t keep) {
  b.resize(keep);
  return b;
}

// Every fixture by file name, the truncated ones included.
inline std::vector<std::pair<std::string, Bytes>> all_fixtures() {
  return {
      {"bmp24.bmp", bmp24()},
      {"bmp16.bmp", bmp16()},
      {"bmp8.bmp", bmp8()},
      {"bmp4.bmp", bmp4()},
      {"bmp1.bmp", bmp1()},
      {"palette8_trns.png", png_palette8(true)},
      {"palette8.png", png_palette8(false)},
      {"palette4.png", png_palette4()},
      {"palette1.png", png_palette1()},
      {"palette2.png", png_palette2()},
      {"rgb.png", png_rgb()},
      {"rgba.png", png_rgba()},
      {"grey.png", png_grey()},
      {"rgb16.png", png_rgb16()},
      {"halves.jpg", jpeg(false)},
      {"grey.jpg", jpeg(true)},
      {"truncated.bmp", cut(bmp24(), bmp24().size() - 3)},
      {"truncated.png", cut(png_rgb(), png_rgb().size() / 2)},
      {"truncated.jpg", cut(jpeg(false), jpeg(false).size() / 2)},
  };
}

}  // namespace nav::test
