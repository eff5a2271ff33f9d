// Small pictures for the decoder tests, written here with libpng, libjpeg and giflib (and a
// bitmap file by hand), plus headers that claim sizes no picture should get.
#pragma once

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/api/gdi.h"

namespace platform::test {

using Bytes = std::vector<std::uint8_t>;

template <class T>
void put(Bytes& out, const T& value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof(T));
}

// The colour of palette entry i of the 4-bit bitmap.
inline COLORREF bmp_colour(int i) { return RGB(i * 16, 255 - i * 16, (i * 37) & 0xFF); }

// 16 x 16, 4 bits a pixel, bottom-up: pixel (x, y) has entry x / 4 + (y / 4) * 4.
inline Bytes bmp_4bit(LONG width = 16, LONG height = 16) {
  const int stride = ((width * 4 + 31) / 32) * 4;
  Bytes out;
  BITMAPFILEHEADER file{0x4D42, 0, 0, 0, 14 + 40 + 16 * 4};
  BITMAPINFOHEADER info{40, width, height, 1, 4, BI_RGB, 0, 0, 0, 16, 0};
  file.bfSize = file.bfOffBits + static_cast<DWORD>(stride) * static_cast<DWORD>(height < 0 ? -height : height);
  put(out, file);
  put(out, info);
  for (int i = 0; i < 16; ++i) {
    const COLORREF c = bmp_colour(i);
    put(out, RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0});
  }
  if (width > 64 || height > 64 || height < 0) return out;  // a header alone
  for (int row = 0; row < height; ++row) {
    const int y = height - 1 - row;
    Bytes line(static_cast<std::size_t>(stride), 0);
    for (int x = 0; x < width; ++x) {
      const int index = x / 4 + (y / 4) * 4;
      line[static_cast<std::size_t>(x / 2)] |= static_cast<std::uint8_t>(x % 2 ? index : index << 4);
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

// `bits` (24 or 32) a pixel, bottom-up, rows padded to 4 bytes: pixel (x, y) is
// RGB(x * 40, y * 50, 255 - x * 20).
inline Bytes bmp_direct(WORD bits, LONG width = 5, LONG height = 3) {
  const int stride = ((width * bits + 31) / 32) * 4;
  Bytes out;
  BITMAPFILEHEADER file{0x4D42, 0, 0, 0, 14 + 40};
  BITMAPINFOHEADER info{40, width, height, 1, bits, BI_RGB, 0, 0, 0, 0, 0};
  file.bfSize = file.bfOffBits + static_cast<DWORD>(stride * height);
  put(out, file);
  put(out, info);
  for (int row = 0; row < height; ++row) {
    const int y = height - 1 - row;
    Bytes line(static_cast<std::size_t>(stride), 0);
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &line[static_cast<std::size_t>(x * bits / 8)];
      p[0] = static_cast<std::uint8_t>(255 - x * 20), p[1] = static_cast<std::uint8_t>(y * 50), p[2] = static_cast<std::uint8_t>(x * 40);
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

inline void png_append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
inline void png_no_flush(png_structp) {}

// 8 x 6 with a palette of 2 bits: columns 0-1 red and fully transparent, 2-3 green at alpha
// 128, 4-5 blue, 6-7 white. Interlaced when asked.
inline Bytes png_palette(bool interlaced = false) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png write");
  png_set_write_fn(png, &out, png_append, png_no_flush);
  png_set_IHDR(png, info, 8, 6, 2, PNG_COLOR_TYPE_PALETTE, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  png_set_PLTE(png, info, palette, 4);
  png_byte alpha[2] = {0, 128};
  png_set_tRNS(png, info, alpha, 2, nullptr);
  png_write_info(png, info);
  // Four 2-bit pixels a byte: entries 0 0 1 1 | 2 2 3 3.
  png_byte row[2] = {0x05, 0xAF};
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < 6; ++y) png_write_row(png, row);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// An 8-bit RGB PNG without transparency, width x height, a colour of its own at each pixel.
inline Bytes png_rgb(int width = 7, int height = 3) {
  std::vector<png_byte> rgb;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int v : {x * 37 + y * 11, x * 5 + y * 70, 255 - x * 30}) rgb.push_back(static_cast<png_byte>(v));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr)) out.clear();
  out.resize(size);
  return out;
}

// A signature and an image header claiming width x height, then nothing.
inline Bytes png_header(std::uint32_t width, std::uint32_t height) {
  Bytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  for (std::uint8_t b : {8, 6, 0, 0, 0}) out.push_back(b);  // 8-bit RGBA, not interlaced
  const uLong crc = crc32(0, out.data() + 12, 17);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
  return out;
}

// width x height, the left half red and the right half blue.
inline Bytes jpeg_halves(int width, int height, bool progressive = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    row[static_cast<std::size_t>(x) * 3] = x < width / 2 ? 255 : 0;
    row[static_cast<std::size_t>(x) * 3 + 2] = x < width / 2 ? 0 : 255;
  }
  while (c.next_scanline < c.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// A JPEG whose frame header claims width x height (16-bit each).
inline Bytes jpeg_claiming(std::uint16_t width, std::uint16_t height) {
  Bytes out = jpeg_halves(16, 16);
  for (std::size_t i = 2; i + 9 < out.size(); ++i) {
    if (out[i] == 0xFF && (out[i + 1] == 0xC0 || out[i + 1] == 0xC2)) {
      out[i + 5] = static_cast<std::uint8_t>(height >> 8), out[i + 6] = static_cast<std::uint8_t>(height);
      out[i + 7] = static_cast<std::uint8_t>(width >> 8), out[i + 8] = static_cast<std::uint8_t>(width);
      return out;
    }
  }
  throw std::runtime_error("no frame header");
}

inline int gif_append(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// A 10 x 8 screen with one 6 x 5 frame at (2, 1) (or where given): entry (x + y) % 4 at frame pixel (x, y) with
// the colours black, red, green and blue; entry 3 is transparent.
inline COLORREF gif_colour(int i) {
  static constexpr COLORREF colours[] = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
  return colours[i];
}
inline Bytes gif_frame(bool interlaced = false, int screen_w = 10, int screen_h = 8, int left = 2, int top = 1) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_append, &error);
  ColorMapObject* map = GifMakeMapObject(4, nullptr);
  for (int i = 0; i < 4; ++i)
    map->Colors[i] = GifColorType{GetRValue(gif_colour(i)), GetGValue(gif_colour(i)), GetBValue(gif_colour(i))};
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, screen_w, screen_h, 2, 0, map);
  GraphicsControlBlock gcb{0, false, 0, 3};
  GifByteType ext[4];
  const size_t n = EGifGCBToExtension(&gcb, ext);
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
  EGifPutImageDesc(gif, left, top, 6, 5, interlaced, nullptr);
  if (screen_w > 64) {  // a header alone
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return out;
  }
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
    for (int y = interlaced ? kStart[pass] : 0; y < 5; y += interlaced ? kStep[pass] : 1) {
      GifPixelType line[6];
      for (int x = 0; x < 6; ++x) line[x] = static_cast<GifPixelType>((x + y) % 4);
      EGifPutLine(gif, line, 6);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

}  // namespace platform::test
