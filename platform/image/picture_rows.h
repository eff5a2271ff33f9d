// Where the platform's decoders put a picture's BGRA rows: each row lands in the picture's
// 0xAARRGGBB words as they lie in memory, or, when a DIB section of the picture's own size is
// wanted and the rows come in order, straight into that section, converted one row at a time
// while the row is still in the cache (no whole picture in between).
#pragma once

#include <memory>

#include "platform/gdi/pixels.h"
#include "platform/gdi/surface.h"
#include "platform/image/image_decode.h"

namespace platform::image {

class PictureRows {
 public:
  // With `section`, the rows are meant for a DIB section made with those options (bitmap()).
  explicit PictureRows(const Limits& limits, const BitmapOptions* section = nullptr)
      : limits_(limits), section_(section) {}
  ~PictureRows();
  PictureRows(const PictureRows&) = delete;
  PictureRows& operator=(const PictureRows&) = delete;

  // Makes room for the picture, or says why not (ERROR_NOT_ENOUGH_MEMORY over the limits).
  // `in_order`: the decoder asks for the rows one at a time, top to bottom, and calls written()
  // for each before it asks for the next.
  DWORD start(std::uint32_t width, std::uint32_t height, bool in_order = false);
  // Row `y`'s 4 x width bytes; with in_order they stay valid until written(y).
  std::uint8_t* row(std::uint32_t y) {
    if (surface_) return reinterpret_cast<std::uint8_t*>(scratch_row());
    return reinterpret_cast<std::uint8_t*>(picture.argb.data() + std::size_t{y} * static_cast<std::size_t>(picture.width));
  }
  void written(std::uint32_t y);
  // The decoder's rows all have alpha 255 (a JPEG's): written() converts them without looking.
  void rows_are_opaque() { opaque_ = true; }
  // Row `y` given as `n` blue, green, red pixels of `pixel_bytes` (3 or 4) each, in place of
  // row() and written(): true when it went straight into the section, false when the caller
  // must fill row(y) itself.
  bool put_bgr_row(std::uint32_t y, const std::uint8_t* in, int pixel_bytes);
  // Whether the rows go straight into a section of a direct format (start() decided that).
  bool straight() const { return surface_ && !is_indexed(surface_->format()); }
  // Row `y` given as opaque red, green, blue bytes, in place of row() and written(); only when
  // straight().
  void put_rgb_row(std::uint32_t y, const std::uint8_t* in);
  // Pictures of palette indices: `argb` is the 256 colours (0xAARRGGBB) the indices given to
  // put_index_row name. True when such rows go straight into the section; false when the
  // caller must fill row(y) itself.
  bool use_palette(const std::uint32_t* argb);
  // Row `y`, in place of row() and written() after use_palette: transparent but for `n`
  // pixels from column `left` (within the picture), given as palette indices.
  void put_index_row(std::uint32_t y, const std::uint8_t* indices, int left, int n);

  // The section of the decoded picture (made here from the picture when the rows did not go
  // straight into one).
  Result<HBITMAP> bitmap();

  Picture picture;  // the rows, unless they went straight into the section

 private:
  const Limits& limits_;
  const BitmapOptions* section_;
  HBITMAP bitmap_ = nullptr;  // owned until bitmap() hands it out
  Surface* surface_ = nullptr;
  Rgb background_ = 0;
  std::vector<std::uint32_t> scratch_;
  std::vector<std::uint32_t> palette_;  // use_palette's colours as pixels of the section
  std::uint32_t clear_pixel_ = 0;       // a transparent pixel as a pixel of the section
  bool opaque_ = false;
  // The row on its way into the section, one word into the scratch: a row that starts on a
  // 32-byte boundary the JPEG library writes with stores that bypass the cache, and the
  // conversion right after would read it back from memory.
  std::uint32_t* scratch_row() { return scratch_.data() + 1; }
};

// The decoders over a PictureRows; the public decode_* functions are these into a picture.
Result<void> read_bmp_rows(std::span<const std::uint8_t> data, PictureRows& rows, const Limits& limits);
Result<void> read_png_rows(std::span<const std::uint8_t> data, PictureRows& rows, const Limits& limits);
Result<void> read_jpeg_rows(std::span<const std::uint8_t> data, PictureRows& rows);
Result<void> read_gif_rows(std::span<const std::uint8_t> data, PictureRows& rows, const Limits& limits);

// What one of those readers makes of the data as a picture.
template <class Read>
Result<Picture> picture_from(const Limits& limits, Read read) {
  PictureRows rows(limits);
  if (auto done = read(rows); !done) return Error{done.error()};
  return std::move(rows.picture);
}

// A DIB section of `size` in the format for `options.bit_depth`, and its surface.
Result<HBITMAP> make_section(SIZE size, const BitmapOptions& options, const Limits& limits, Surface*& surface);
// The background transparent pixels are blended over.
Rgb background_for(const BitmapOptions& options);
// `n` pixels (0xAARRGGBB) into row `y` of a surface, blended over `background`, unscaled;
// `opaque`: every pixel's alpha is known to be 255.
void store_argb_row(Surface& s, int y, const std::uint32_t* src, int n, Rgb background, bool opaque = false);
// `n` opaque blue, green, red pixels of `pixel_bytes` each (with `red_first`: red, green, blue
// of 3 bytes) into row `y` of a surface of a direct format; false for other formats.
bool store_bgr_row(Surface& s, int y, const std::uint8_t* in, int n, int pixel_bytes, bool red_first = false);

}  // namespace platform::image
