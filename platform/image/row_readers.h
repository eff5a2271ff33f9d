// The PNG and JPEG readers that every decoder of the suite stands on (the platform's pictures
// and the navigation client's images): libpng and libjpeg over bytes in memory, reading
// nothing beyond them, never printing and never ending the program. Each reads the picture's
// header, lets the caller refuse the picture (its size, its kind) before anything is allocated
// for the pixels, then writes the rows where the caller says, top to bottom. Damaged or
// truncated data fails the read with ERROR_INVALID_DATA; a picture the caller refused fails it
// with the caller's error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/result.h"

namespace platform::image {

// ---- PNG (png_decode.cpp) ----

enum class PngLayout {
  Stored,  // the rows as the file holds them, in the header's depth and colour type
  Bgra,    // every colour type and depth expanded to 8-bit blue, green, red and alpha
};

// The file's colour types.
enum class PngColour { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, RgbAlpha = 6 };

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;  // as stored
  PngColour colour = PngColour::Rgb;
  std::vector<std::array<std::uint8_t, 3>> palette;  // red, green, blue
  std::vector<std::uint8_t> palette_alpha;           // the transparency chunk's, for the first entries
  std::size_t row_bytes = 0;                         // of one row in the layout asked for
  bool interlaced = false;
};

class PngSink {
 public:
  virtual ~PngSink() = default;
  // The header is read: ERROR_SUCCESS to read the rows, else the error the read fails with.
  virtual DWORD begin(const PngHeader& header) = 0;
  // Where row `y` goes: header.row_bytes bytes that stay valid until the read returns. Rows of
  // an interlaced picture (written in passes) are all asked for before any is written; the
  // others one at a time, top to bottom, each written, and `written` told, before the next.
  virtual std::uint8_t* row(std::uint32_t y) = 0;
  virtual void written(std::uint32_t y) {}
  // Asked before begin when the layout asked for is Bgra and the file's rows are 8-bit red,
  // green, blue without transparency, not interlaced: true to have them as stored (3 bytes a
  // pixel, red first) instead.
  virtual bool takes_rgb(const PngHeader& header) { return false; }
};

Result<void> read_png(std::span<const std::uint8_t> data, PngLayout layout, PngSink& sink);

// ---- JPEG (jpeg_decode.cpp) ----

struct JpegOptions {
  enum class Layout { Bgra, Rgb } layout = Layout::Bgra;  // greyscale pictures come out in colour too
  bool fast = false;  // the fast integer transform and plain upsampling, for speed over quality
};

struct JpegHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;  // bytes of one pixel in the layout asked for
};

class JpegSink {
 public:
  virtual ~JpegSink() = default;
  // The header is read: ERROR_SUCCESS to read the rows, else the error the read fails with.
  virtual DWORD begin(const JpegHeader& header) = 0;
  // Where row `y` goes (width x components bytes); rows are asked for one at a time, and each
  // is written, and `written` told, before the next is asked for.
  virtual std::uint8_t* row(std::uint32_t y) = 0;
  virtual void written(std::uint32_t y) {}
};

Result<void> read_jpeg(std::span<const std::uint8_t> data, const JpegOptions& options, JpegSink& sink);

}  // namespace platform::image
