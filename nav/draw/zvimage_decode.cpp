/*
 * Picks a decoder from a picture's first bytes and turns 16-bit pixels into GDI bitmaps. The BMP,
 * PNG and JPEG decoders call back here for the shared size check and pixel packing. The two bitmap
 * builders each read the finished pixels on their own: one copies the colours, the other gathers
 * bit 15 into a one-bit mask. Both hand back a bitmap that the caller must delete.
 */
#include "nav/draw/zvimage_decode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace nav::zvimage {

namespace {

// The length test comes first, so data shorter than the prefix, or empty, is not read.
bool starts_with(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

}  // namespace

std::optional<Format> sniff(std::span<const std::uint8_t> data) {
  if (starts_with(data, {'B', 'M'})) return Format::Bmp;
  if (starts_with(data, {0x89, 'P', 'N', 'G'})) return Format::Png;
  if (starts_with(data, {0xFF, 0xD8})) return Format::Jpeg;
  return std::nullopt;
}

std::uint16_t opaque_pixel(unsigned r, unsigned g, unsigned b) {
  // Integer division rounds down, so of the 8-bit values only 255 reaches 31: (255, 128, 0) gives
  // 31, 15 and 0, packed as 0xFDE0.
  return static_cast<std::uint16_t>(0x8000u | ((r * 31 / 255) << 10) | ((g * 31 / 255) << 5) | (b * 31 / 255));
}

std::uint16_t keyed_pixel(unsigned r, unsigned g, unsigned b) {
  // The match is on the full 8-bit values, before they are reduced: (254, 0, 255) stays opaque as
  // 0xF81F.
  if (r == 255 && g == 0 && b == 255) return 0;
  return opaque_pixel(r, g, b);
}

bool size_allowed(std::int64_t width, std::int64_t height, const platform::image::Limits& limits) {
  // 16382 pixels of 2 bytes, padded, is the widest row a signed 16-bit stride holds.
  if (width <= 0 || height <= 0 || width > 16382 || height > 0xFFFF) return false;
  // Both sides are positive by now, so the casts cannot turn a negative size into a huge one.
  return limits.allows(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
}

std::optional<Picture> decode(std::span<const std::uint8_t> data, const platform::image::Limits& limits) {
  const auto format = sniff(data);
  if (!format) return std::nullopt;
  switch (*format) {
    case Format::Bmp: return zvimage::decode_bmp(data, limits);
    case Format::Png: return zvimage::decode_png(data, limits);
    case Format::Jpeg: return zvimage::decode_jpeg(data, limits);
  }
  return std::nullopt;
}

HBITMAP create_colour_dib(HDC dc, const std::uint8_t* pixels, int width, int height, int stride, int bits_per_pixel) {
  if (!pixels || width <= 0 || height <= 0 || stride == 0) return nullptr;
  struct {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  } info{};
  const std::size_t image_bytes = static_cast<std::size_t>(height) * static_cast<std::size_t>(std::abs(stride));
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  // A negative height makes the section top-down, so its rows lie in memory in the pixels' order
  // and one block copy fills it.
  info.header.biHeight = stride >= 0 ? -height : height;
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(bits_per_pixel);
  info.header.biCompression = BI_BITFIELDS;
  info.header.biSizeImage = static_cast<DWORD>(image_bytes);
  // With BI_BITFIELDS, GDI reads these masks right after the header. Bit 15 is in none of them, so
  // opacity does not alter the colour.
  info.masks[0] = 0x00007C00;
  info.masks[1] = 0x000003E0;
  info.masks[2] = 0x0000001F;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) return nullptr;
  BITMAP described{};
  // The section's rows are padded the same way as the picture's; copy no more than it holds.
  const std::size_t room = GetObject(dib, sizeof(described), &described) ? static_cast<std::size_t>(described.bmWidthBytes) * height : 0;
  if (bits) std::memcpy(bits, pixels, std::min(image_bytes, room));
  return dib;
}

HBITMAP create_mask(HDC dc, const std::uint8_t* pixels, int width, int height, int stride) {
  if (!pixels || width <= 0 || height <= 0) return nullptr;
  // Bits are rounded up to whole bytes, then to 4 bytes: a width of 33 needs 5 bytes and gets 8.
  const int mask_stride = ((width + 7) / 8 + 3) / 4 * 4;
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  info.header.biHeight = stride >= 0 ? -height : height;
  info.header.biPlanes = 1;
  info.header.biBitCount = 1;
  info.header.biCompression = BI_RGB;
  info.header.biSizeImage = static_cast<DWORD>(height * mask_stride);
  info.colours[0] = RGBQUAD{0, 0, 0, 0};
  info.colours[1] = RGBQUAD{255, 255, 255, 0};
  void* bits = nullptr;
  HBITMAP mask = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!mask) return nullptr;
  if (!bits) {
    DeleteObject(mask);
    return nullptr;
  }
  auto* out = static_cast<std::uint8_t*>(bits);
  std::memset(out, 0, static_cast<std::size_t>(height) * mask_stride);
  // Both the picture and the section keep their rows in the same order in memory, so memory
  // row y of one is memory row y of the other.
  const std::size_t row_bytes = static_cast<std::size_t>(std::abs(stride));
  bool transparent = false;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * row_bytes;
    std::uint8_t* mask_row = out + static_cast<std::size_t>(y) * mask_stride;
    for (int x = 0; x < width; ++x) {
      // Bit 15 sits in the second byte of the little-endian word. The leftmost pixel takes the
      // mask byte's high bit: x = 10 sets 0x20 in byte 1.
      if (row[2 * x + 1] & 0x80)
        mask_row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      else
        transparent = true;
    }
  }
  // A fully opaque picture needs no mask; the caller gets the same null as for a failure.
  if (!transparent) {
    DeleteObject(mask);
    return nullptr;
  }
  return mask;
}

}  // namespace nav::zvimage
