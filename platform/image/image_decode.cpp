#include "platform/image/image_decode.h"

#include <algorithm>

#include "platform/device/device.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/pixels.h"

namespace platform::image {

namespace {

bool starts_with(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

PixelFormat format_for(int depth) {
  switch (depth) {
    case 16: return PixelFormat::Rgb565;
    case 15: return PixelFormat::Rgb555;
    case 32: return PixelFormat::Rgb32;
    default: return PixelFormat::Rgb24;
  }
}

// Straight alpha over an opaque background.
Rgb over(std::uint32_t argb, Rgb background) {
  const unsigned a = argb >> 24;
  if (a == 255) return argb & 0xFFFFFF;
  if (a == 0) return background;
  Rgb out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const unsigned f = (argb >> shift) & 0xFF, b = (background >> shift) & 0xFF;
    out |= static_cast<Rgb>((f * a + b * (255 - a) + 127) / 255) << shift;
  }
  return out;
}

}  // namespace

std::optional<Format> sniff(std::span<const std::uint8_t> data) {
  if (starts_with(data, {'B', 'M'})) return Format::Bmp;
  if (starts_with(data, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return Format::Png;
  if (starts_with(data, {0xFF, 0xD8})) return Format::Jpeg;
  if (starts_with(data, {'G', 'I', 'F', '8'})) return Format::Gif;
  return std::nullopt;
}

Limits device_limits() {
  Limits limits;
  if (auto device = current_device()) {
    const long pixels = device->setting_int("image", "max_pixels", 0);
    const long side = device->setting_int("image", "max_side", 0);
    const long bytes = device->setting_int("image", "max_bytes", 0);
    if (pixels > 0) limits.max_pixels = static_cast<std::uint64_t>(pixels);
    if (side > 0) limits.max_side = static_cast<std::uint32_t>(std::min<long>(side, Surface::kMaxSide));
    if (bytes > 0) limits.max_bytes = static_cast<std::size_t>(bytes);
  }
  return limits;
}

Result<Picture> decode(std::span<const std::uint8_t> data, const Limits& limits) {
  if (data.size() > limits.max_bytes) return Error{ERROR_NOT_ENOUGH_MEMORY};
  const auto format = sniff(data);
  if (!format) return Error{ERROR_BAD_FORMAT};
  switch (*format) {
    case Format::Bmp: return decode_bmp(data, limits);
    case Format::Png: return decode_png(data, limits);
    case Format::Jpeg: return decode_jpeg(data, limits);
    case Format::Gif: return decode_gif(data, limits);
  }
  return Error{ERROR_BAD_FORMAT};
}

SIZE bitmap_size(int width, int height, const BitmapOptions& o) {
  const std::int64_t scale = o.scale > 0 ? o.scale : 100;
  std::int64_t w = std::max<std::int64_t>(1, width * scale / 100), h = std::max<std::int64_t>(1, height * scale / 100);
  const std::int64_t mw = o.max_width > 0 ? o.max_width : 0, mh = o.max_height > 0 ? o.max_height : 0;
  const bool too_wide = mw && w > mw, too_high = mh && h > mh;
  if (too_wide || too_high) {
    // The side that overshoots more decides: w / mw against h / mh, compared crosswise.
    const bool by_width = too_wide && (!too_high || w * mh >= h * mw);
    if (by_width) {
      h = std::max<std::int64_t>(1, h * mw / w);
      w = mw;
    } else {
      w = std::max<std::int64_t>(1, w * mh / h);
      h = mh;
    }
  }
  return SIZE{static_cast<LONG>(std::min<std::int64_t>(w, INT32_MAX)), static_cast<LONG>(std::min<std::int64_t>(h, INT32_MAX))};
}

Result<HBITMAP> make_bitmap(const Picture& picture, const BitmapOptions& options, const Limits& limits) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.argb.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height))
    return Error{ERROR_INVALID_PARAMETER};
  const SIZE size = bitmap_size(picture.width, picture.height, options);
  const PixelFormat format = format_for(options.bit_depth);
  if (!limits.allows(static_cast<std::uint64_t>(size.cx), static_cast<std::uint64_t>(size.cy)) ||
      !Surface::fits(size.cx, size.cy, format))
    return Error{ERROR_NOT_ENOUGH_MEMORY};

  struct {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = size.cx;
  info.header.biHeight = -size.cy;
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(bits_per_pixel(format));
  if (format == PixelFormat::Rgb565) {
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xF800, info.masks[1] = 0x07E0, info.masks[2] = 0x001F;
  }
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(options.dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return Error{GetLastError()};
  auto object = gdi::objects().lookup_as<gdi::BitmapObject>(bitmap, gdi::ObjectKind::Bitmap);
  Surface& s = *object->surface;

  const Rgb background = options.background == CLR_INVALID ? 0xFFFFFF : rgb_from_colorref(options.background & 0xFFFFFF);
  std::vector<int> columns(static_cast<std::size_t>(size.cx));
  for (int x = 0; x < size.cx; ++x)
    columns[static_cast<std::size_t>(x)] = static_cast<int>(std::int64_t{x} * picture.width / size.cx);
  std::vector<std::uint32_t> row(static_cast<std::size_t>(size.cx));
  for (int y = 0; y < size.cy; ++y) {
    const std::size_t sy = static_cast<std::size_t>(std::int64_t{y} * picture.height / size.cy);
    const std::uint32_t* src = picture.argb.data() + sy * static_cast<std::size_t>(picture.width);
    for (int x = 0; x < size.cx; ++x)
      row[static_cast<std::size_t>(x)] = encode_color(s, over(src[columns[static_cast<std::size_t>(x)]], background));
    store_row(s, y, 0, size.cx, row.data());
  }
  return bitmap;
}

Result<HBITMAP> decode_bitmap(std::span<const std::uint8_t> data, const BitmapOptions& options, const Limits& limits) {
  auto picture = decode(data, limits);
  if (!picture) return Error{picture.error()};
  return make_bitmap(*picture, options, limits);
}

}  // namespace platform::image
