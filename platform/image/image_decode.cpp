/*
 * Turns BMP, PNG, JPEG or GIF bytes into an ARGB picture or a DIB section. read_rows picks a
 * reader by the leading bytes, and the reader passes its rows to a PictureRows, on which start
 * must be called first. If rows come in order and the size stays as it is, start makes the section
 * at once and each row is converted straight into it; otherwise the whole picture is held in argb
 * and make_bitmap scales and blends it afterwards. The row conversions are templates, one instance
 * for each direct pixel format. PictureRows owns the section until bitmap hands it over.
 */
#include "platform/image/image_decode.h"

#include <algorithm>
#include <cstring>

#include "platform/device/device.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/pixels.h"
#include "platform/image/picture_rows.h"

namespace platform::image {

namespace {

// The length is compared first, so that std::equal never reads past data shorter than the prefix.
bool starts_with(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// Any other depth, 0 included, becomes 24 bits, so the sections made here always have a direct
// format and never an indexed one.
PixelFormat format_for(int depth) {
  switch (depth) {
    case 16: return PixelFormat::Rgb565;
    case 15: return PixelFormat::Rgb555;
    case 32: return PixelFormat::Rgb32;
    default: return PixelFormat::Rgb24;
  }
}

// Straight alpha over an opaque background.
inline Rgb over(std::uint32_t argb, Rgb background) {
  const unsigned a = argb >> 24;
  if (a == 255) [[likely]] return argb & 0xFFFFFF;
  if (a == 0) return background;
  Rgb out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    // Each channel is mixed on its own, and adding 127 rounds the division to the nearest value.
    // Foreground 200 at alpha 128 over 255 gives (25600 + 32385 + 127) / 255 = 227.
    const unsigned f = (argb >> shift) & 0xFF, b = (background >> shift) & 0xFF;
    out |= static_cast<Rgb>((f * a + b * (255 - a) + 127) / 255) << shift;
  }
  return out;
}

// One row of pixels into a surface row of a direct format, unscaled: a row of opaque pixels
// (most rows of most pictures) goes straight through a loop the compiler can widen; any other
// row is blended over the background pixel by pixel.
template <PixelFormat F>
void put(std::uint8_t* out, int x, std::uint32_t c) {
  if constexpr (F == PixelFormat::Rgb565 || F == PixelFormat::Rgb555) {
    const auto v = static_cast<std::uint16_t>(c);
    std::memcpy(out + 2 * x, &v, 2);
  } else if constexpr (F == PixelFormat::Rgb24) {
    // Blue is the lowest byte of c and comes first in memory, then green and red.
    out[3 * x] = static_cast<std::uint8_t>(c);
    out[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
    out[3 * x + 2] = static_cast<std::uint8_t>(c >> 16);
  } else {
    std::memcpy(out + 4 * x, &c, 4);
  }
}

template <PixelFormat F>
[[gnu::always_inline]] inline void convert_row(const std::uint32_t* src, int n, std::uint8_t* out, Rgb background,
                                               bool opaque) {
  // And-ing the pixels together leaves 0xFF000000 only if each alpha is 255; one pixel at 0x80 is
  // enough to clear bits and send the row to the blending loop. A caller that passes opaque skips
  // the scan, and alpha then keeps its starting value.
  std::uint32_t alpha = 0xFF000000u;
  if (!opaque)
    for (int x = 0; x < n; ++x) alpha &= src[x];
  if (alpha == 0xFF000000u) {
    for (int x = 0; x < n; ++x) put<F>(out, x, Direct<F>::encode(src[x] & 0xFFFFFF));
    return;
  }
  for (int x = 0; x < n; ++x) put<F>(out, x, Direct<F>::encode(over(src[x], background)));
}

// Copies instead of casting because the address need not be aligned. On a little-endian machine
// the first byte lands in bits 0 to 7, which the shifts in convert_bgr_row count on.
inline std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Blue, green and red bytes in a word (anything above bit 23 is ignored; with kRedFirst red,
// green and blue) into a pixel of F.
template <PixelFormat F, bool kRedFirst = false>
void put_bgr(std::uint8_t* out, int x, std::uint32_t bgr) {
  // Swaps the outer two bytes and keeps green: bytes 10 20 30 (hex) load as 0x302010 and become
  // 0x102030.
  if constexpr (kRedFirst) bgr = (bgr & 0xFF00) | (bgr & 0xFF) << 16 | ((bgr >> 16) & 0xFF);
  if constexpr (F == PixelFormat::Rgb24) put<F>(out, x, bgr);
  else put<F>(out, x, Direct<F>::encode(bgr & 0xFFFFFF));
}

// Whole words are read, never a byte past the row: 24-bit pixels four at a time from three
// words, 32-bit pixels a word each.
template <PixelFormat F, int kPixelBytes, bool kRedFirst>
[[gnu::always_inline]] inline void convert_bgr_row(const std::uint8_t* in, int n, std::uint8_t* out) {
  // Source and target have the same layout here, so the row is copied as it is.
  if constexpr (kPixelBytes == 3 && F == PixelFormat::Rgb24 && !kRedFirst) {
    std::memcpy(out, in, 3 * static_cast<std::size_t>(n));
    return;
  }
  int x = 0;
  if constexpr (kPixelBytes == 3) {
    for (; x + 4 <= n; x += 4, in += 12) {
      // The three words hold B0 G0 R0 B1, G1 R1 B2 G2 and R2 B3 G3 R3, lowest byte first. Pixel 1
      // therefore joins the top byte of a with the low two of b, and pixel 2 the top two of b with
      // the low one of c. Stray bits above 23 are dropped in put_bgr.
      const std::uint32_t a = load32(in), b = load32(in + 4), c = load32(in + 8);
      put_bgr<F, kRedFirst>(out, x, a);
      put_bgr<F, kRedFirst>(out, x + 1, a >> 24 | b << 8);
      put_bgr<F, kRedFirst>(out, x + 2, b >> 16 | c << 16);
      put_bgr<F, kRedFirst>(out, x + 3, c >> 8);
    }
    // The last one to three pixels go byte by byte, since a word load could reach past the row.
    // For ten pixels, two blocks of four run first and two pixels are left.
    for (; x < n; ++x, in += 3)
      put_bgr<F, kRedFirst>(out, x, std::uint32_t{in[2]} << 16 | std::uint32_t{in[1]} << 8 | in[0]);
  } else {
    for (; x < n; ++x, in += 4) put_bgr<F, kRedFirst>(out, x, load32(in));
  }
}

// Turns the run-time choices into template arguments, so that the pixel loops contain no tests for
// them. With red_first the row is taken as three bytes a pixel whatever pixel_bytes says;
// otherwise any value but 3 means four.
template <PixelFormat F>
[[gnu::always_inline]] inline void convert_bgr_row(const std::uint8_t* in, int n, int pixel_bytes, bool red_first,
                                                   std::uint8_t* out) {
  if (red_first) convert_bgr_row<F, 3, true>(in, n, out);
  else if (pixel_bytes == 3) convert_bgr_row<F, 3, false>(in, n, out);
  else convert_bgr_row<F, 4, false>(in, n, out);
}

// The row conversions for each direct format; they run once for every pixel of a picture, so
// they come twice: compiled for the plain registers and for wider ones, used where the
// processor has them (asked at run time, not by an indirect function that the loader would
// resolve before a sanitizer's runtime is up).
[[gnu::always_inline]] inline void direct_row(PixelFormat f, const std::uint32_t* src, int n, std::uint8_t* out,
                                              Rgb background, bool opaque) {
  // The default would also catch indexed formats, so store_argb_row and store_bgr_row sort those
  // out before coming here.
  switch (f) {
    case PixelFormat::Rgb565: return convert_row<PixelFormat::Rgb565>(src, n, out, background, opaque);
    case PixelFormat::Rgb555: return convert_row<PixelFormat::Rgb555>(src, n, out, background, opaque);
    case PixelFormat::Rgb24: return convert_row<PixelFormat::Rgb24>(src, n, out, background, opaque);
    default: return convert_row<PixelFormat::Rgb32>(src, n, out, background, opaque);
  }
}

[[gnu::always_inline]] inline void direct_bgr_row(PixelFormat f, const std::uint8_t* in, int n, int pixel_bytes,
                                                  bool red_first, std::uint8_t* out) {
  switch (f) {
    case PixelFormat::Rgb565: return convert_bgr_row<PixelFormat::Rgb565>(in, n, pixel_bytes, red_first, out);
    case PixelFormat::Rgb555: return convert_bgr_row<PixelFormat::Rgb555>(in, n, pixel_bytes, red_first, out);
    case PixelFormat::Rgb24: return convert_bgr_row<PixelFormat::Rgb24>(in, n, pixel_bytes, red_first, out);
    default: return convert_bgr_row<PixelFormat::Rgb32>(in, n, pixel_bytes, red_first, out);
  }
}

// direct_row must be inlined here: only then are its loops compiled with AVX2 allowed. Running
// this on a processor without AVX2 would fault, so it is reached only through the wide_registers
// test.
[[gnu::target("avx2")]] void direct_row_wide(PixelFormat f, const std::uint32_t* src, int n, std::uint8_t* out,
                                             Rgb background, bool opaque) {
  direct_row(f, src, n, out, background, opaque);
}
[[gnu::target("avx2")]] void direct_bgr_row_wide(PixelFormat f, const std::uint8_t* in, int n, int pixel_bytes,
                                                 bool red_first, std::uint8_t* out) {
  direct_bgr_row(f, in, n, pixel_bytes, red_first, out);
}

// The processor is asked once, on the first call, and the answer is kept for the rows that follow.
bool wide_registers() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}

void convert_direct_row(PixelFormat f, const std::uint32_t* src, int n, std::uint8_t* out, Rgb background, bool opaque) {
  if (wide_registers()) direct_row_wide(f, src, n, out, background, opaque);
  else direct_row(f, src, n, out, background, opaque);
}

void convert_direct_bgr_row(PixelFormat f, const std::uint8_t* in, int n, int pixel_bytes, bool red_first,
                            std::uint8_t* out) {
  if (wide_registers()) direct_bgr_row_wide(f, in, n, pixel_bytes, red_first, out);
  else direct_bgr_row(f, in, n, pixel_bytes, red_first, out);
}

// palette and clear hold pixels already encoded for F. The row is first filled with clear if the
// indices do not cover it: with width 10, left 3 and n 5, all ten are cleared and then 3 to 7
// drawn. With n 0 the whole row is clear. left + n must stay within width.
template <PixelFormat F>
void index_row(std::uint8_t* out, int width, const std::uint8_t* indices, int left, int n, const std::uint32_t* palette,
               std::uint32_t clear) {
  if (left > 0 || n < width)
    for (int x = 0; x < width; ++x) put<F>(out, x, clear);
  for (int x = 0; x < n; ++x) put<F>(out, left + x, palette[indices[x]]);
}

}  // namespace

// Looks only at the leading bytes, so a match does not mean the rest can be decoded; that is left
// to the readers. The four GIF bytes cover both 87a and 89a files.
std::optional<Format> sniff(std::span<const std::uint8_t> data) {
  if (starts_with(data, {'B', 'M'})) return Format::Bmp;
  if (starts_with(data, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return Format::Png;
  if (starts_with(data, {0xFF, 0xD8})) return Format::Jpeg;
  if (starts_with(data, {'G', 'I', 'F', '8'})) return Format::Gif;
  return std::nullopt;
}

// A setting that is missing, zero or negative leaves the default in Limits as it was. The side is
// also capped at what a Surface can have, whatever the device asks for.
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

// Applies the scale first and then shrinks to the maximum size, keeping the proportions. A scale
// or maximum of zero or less counts as 100 percent or as no maximum. Divisions round down, but no
// side drops below 1, and the products are formed in 64 bits.
SIZE bitmap_size(int width, int height, const BitmapOptions& o) {
  const std::int64_t scale = o.scale > 0 ? o.scale : 100;
  std::int64_t w = std::max<std::int64_t>(1, width * scale / 100), h = std::max<std::int64_t>(1, height * scale / 100);
  const std::int64_t mw = o.max_width > 0 ? o.max_width : 0, mh = o.max_height > 0 ? o.max_height : 0;
  const bool too_wide = mw && w > mw, too_high = mh && h > mh;
  if (too_wide || too_high) {
    // The side that overshoots more decides: w / mw against h / mh, compared crosswise.
    const bool by_width = too_wide && (!too_high || w * mh >= h * mw);
    // For 1024 x 768 into at most 240 x 320, 1024 * 320 exceeds 768 * 240, so the width decides
    // and the result is 240 x 180. Shrinking by the side that overshoots more makes the other side
    // fit as well.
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

// CLR_INVALID means no colour was given, and white is used. A COLORREF has red in its low byte,
// unlike the Rgb values used here, hence the conversion.
Rgb background_for(const BitmapOptions& options) {
  return options.background == CLR_INVALID ? 0xFFFFFF : rgb_from_colorref(options.background & 0xFFFFFF);
}

// On success the caller owns the returned bitmap, while surface points into the bitmap's object
// and is good only as long as the bitmap exists. On failure surface is left untouched.
Result<HBITMAP> make_section(SIZE size, const BitmapOptions& options, const Limits& limits, Surface*& surface) {
  const PixelFormat format = format_for(options.bit_depth);
  if (!limits.allows(static_cast<std::uint64_t>(size.cx), static_cast<std::uint64_t>(size.cy)) ||
      !Surface::fits(size.cx, size.cy, format))
    return Error{ERROR_NOT_ENOUGH_MEMORY};

  // BITMAPINFO has room for a single colour entry after the header, and the 5-6-5 format needs
  // three masks there.
  struct {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = size.cx;
  // A negative height asks for a top-down section, with the top row first in memory.
  info.header.biHeight = -size.cy;
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(bits_per_pixel(format));
  // Without masks a 16-bit section is read as 5-5-5, so only 5-6-5 has to spell its bits out.
  if (format == PixelFormat::Rgb565) {
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xF800, info.masks[1] = 0x07E0, info.masks[2] = 0x001F;
  }
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(options.dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return Error{GetLastError()};
  auto object = gdi::objects().lookup_as<gdi::BitmapObject>(bitmap, gdi::ObjectKind::Bitmap);
  surface = object->surface.get();
  return bitmap;
}

// Direct formats go to the row conversions; an indexed surface needs each blended colour turned
// into an index first, so that row is built aside and then stored.
void store_argb_row(Surface& s, int y, const std::uint32_t* src, int n, Rgb background, bool opaque) {
  if (!is_indexed(s.format())) return convert_direct_row(s.format(), src, n, s.row(y), background, opaque);
  std::vector<std::uint32_t> row(static_cast<std::size_t>(n));
  for (int x = 0; x < n; ++x) row[static_cast<std::size_t>(x)] = encode_color(s, over(src[x], background));
  store_row(s, y, 0, n, row.data());
}

// Takes rows without alpha, so nothing is blended. For an indexed surface it writes nothing and
// returns false, and the caller has to supply the row as ARGB instead.
bool store_bgr_row(Surface& s, int y, const std::uint8_t* in, int n, int pixel_bytes, bool red_first) {
  if (is_indexed(s.format())) return false;
  convert_direct_bgr_row(s.format(), in, n, pixel_bytes, red_first, s.row(y));
  return true;
}

Result<HBITMAP> make_bitmap(const Picture& picture, const BitmapOptions& options, const Limits& limits) {
  // The row pointers below are computed from width and height, so argb must hold exactly that many
  // pixels.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.argb.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height))
    return Error{ERROR_INVALID_PARAMETER};
  const SIZE size = bitmap_size(picture.width, picture.height, options);
  Surface* surface = nullptr;
  auto bitmap = make_section(size, options, limits, surface);
  if (!bitmap) return bitmap;
  Surface& s = *surface;
  const Rgb background = background_for(options);
  if (size.cx == picture.width && size.cy == picture.height) {  // at its own size: no column table
    for (int y = 0; y < size.cy; ++y)
      store_argb_row(s, y, picture.argb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width),
                     picture.width, background);
    return bitmap;
  }
  // Picks the nearest source column at or before each position, worked out once for all rows. From
  // 1024 to 240 columns, x = 1 takes 4 and x = 239 takes 1019; from 2 to 4 they are 0, 0, 1, 1. As
  // x stays below size.cx, the result stays below the picture's width.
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

PictureRows::~PictureRows() {
  if (bitmap_) DeleteObject(bitmap_);  // a read that failed half-way leaves no section behind
}

// Chooses where the rows go and returns an error code, ERROR_SUCCESS if all is well. A section is
// written directly only for rows in order at the picture's own size; scaling, rows out of order or
// a plain decode need the whole picture in argb.
DWORD PictureRows::start(std::uint32_t width, std::uint32_t height, bool in_order) {
  if (!limits_.allows(width, height)) return ERROR_NOT_ENOUGH_MEMORY;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  if (section_ && in_order) {
    const SIZE size = bitmap_size(picture.width, picture.height, *section_);
    if (size.cx == picture.width && size.cy == picture.height) {
      auto made = make_section(size, *section_, limits_, surface_);
      if (!made) return made.error();
      bitmap_ = *made;
      background_ = background_for(*section_);
      scratch_.assign(std::size_t{width} + 1, 0);
      return ERROR_SUCCESS;
    }
  }
  picture.argb.resize(std::size_t{width} * height);
  return ERROR_SUCCESS;
}

// With a section, the finished row waits in the scratch row and is blended and converted now.
// Without one there is nothing left to do.
void PictureRows::written(std::uint32_t y) {
  if (surface_) store_argb_row(*surface_, static_cast<int>(y), scratch_row(), picture.width, background_, opaque_);
}

// False means the row was not stored, because there is no section or it is indexed; the reader
// then fills the row itself and calls written.
bool PictureRows::put_bgr_row(std::uint32_t y, const std::uint8_t* in, int pixel_bytes) {
  return surface_ && store_bgr_row(*surface_, static_cast<int>(y), in, picture.width, pixel_bytes, false);
}

// Needs a section made by start, as surface_ is used without a test and no result is returned.
void PictureRows::put_rgb_row(std::uint32_t y, const std::uint8_t* in) {
  store_bgr_row(*surface_, static_cast<int>(y), in, picture.width, 3, true);
}

// Reads 256 entries from argb and must follow start, which sets the surface and background. On
// false the reader has to write its rows as ARGB.
bool PictureRows::use_palette(const std::uint32_t* argb) {
  if (!surface_ || is_indexed(surface_->format())) return false;
  // Each entry is opaque or see-through, so blending it once here is blending every pixel.
  palette_.resize(256);
  for (int i = 0; i < 256; ++i) palette_[static_cast<std::size_t>(i)] = encode_color(*surface_, over(argb[i], background_));
  clear_pixel_ = encode_color(*surface_, background_);
  return true;
}

// Only for use after use_palette has returned true, since it relies on the surface, the encoded
// palette and the clear pixel.
void PictureRows::put_index_row(std::uint32_t y, const std::uint8_t* indices, int left, int n) {
  std::uint8_t* out = surface_->row(static_cast<int>(y));
  const int w = picture.width;
  switch (surface_->format()) {
    case PixelFormat::Rgb565: return index_row<PixelFormat::Rgb565>(out, w, indices, left, n, palette_.data(), clear_pixel_);
    case PixelFormat::Rgb555: return index_row<PixelFormat::Rgb555>(out, w, indices, left, n, palette_.data(), clear_pixel_);
    case PixelFormat::Rgb24: return index_row<PixelFormat::Rgb24>(out, w, indices, left, n, palette_.data(), clear_pixel_);
    default: return index_row<PixelFormat::Rgb32>(out, w, indices, left, n, palette_.data(), clear_pixel_);
  }
}

// Clearing bitmap_ passes ownership to the caller; otherwise the destructor would delete the
// section just returned. If no section was written directly, it is made now from the held picture.
Result<HBITMAP> PictureRows::bitmap() {
  if (!section_) return Error{ERROR_INVALID_PARAMETER};
  if (!bitmap_) return make_bitmap(picture, *section_, limits_);
  HBITMAP made = bitmap_;
  bitmap_ = nullptr;
  return made;
}

namespace {

Result<void> read_rows(std::span<const std::uint8_t> data, PictureRows& rows, const Limits& limits) {
  // The byte limit comes before any look at the contents. The JPEG reader is not given the limits,
  // but PictureRows has them and its start refuses a size they do not allow.
  if (data.size() > limits.max_bytes) return Error{ERROR_NOT_ENOUGH_MEMORY};
  const auto format = sniff(data);
  if (!format) return Error{ERROR_BAD_FORMAT};
  switch (*format) {
    case Format::Bmp: return read_bmp_rows(data, rows, limits);
    case Format::Png: return read_png_rows(data, rows, limits);
    case Format::Jpeg: return read_jpeg_rows(data, rows);
    case Format::Gif: return read_gif_rows(data, rows, limits);
  }
  return Error{ERROR_BAD_FORMAT};
}

}  // namespace

Result<Picture> decode(std::span<const std::uint8_t> data, const Limits& limits) {
  // Without bitmap options there is no section to write to, so start always keeps the whole
  // picture, which is then moved out.
  PictureRows rows(limits);
  if (auto read = read_rows(data, rows, limits); !read) return Error{read.error()};
  return std::move(rows.picture);
}

Result<HBITMAP> decode_bitmap(std::span<const std::uint8_t> data, const BitmapOptions& options, const Limits& limits) {
  // rows keeps using options until bitmap returns. If reading fails after a section was made, the
  // destructor of rows deletes it.
  PictureRows rows(limits, &options);
  if (auto read = read_rows(data, rows, limits); !read) return Error{read.error()};
  return rows.bitmap();
}

}  // namespace platform::image
