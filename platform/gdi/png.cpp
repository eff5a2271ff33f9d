/*
 * Turns a surface into a PNG in memory and, for write_png, puts it on disk. encode_png reads rows
 * as raw values, decodes them to RGB bytes and passes row pointers to encode_rows, which drives
 * libpng and collects its output in a vector. The file is touched only after encoding has
 * succeeded, and then through write_bytes. Failures travel back as Error values.
 */
#include "platform/gdi/png.h"

#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <string>

#include "platform/device/paths.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/pixels.h"

namespace platform {

namespace {

// libpng calls this for each piece of output; the io pointer is the vector given to
// png_set_write_fn.
void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Memory needs no flushing, but a null callback would make libpng install its default, which
// treats the io pointer as a FILE*.
void no_flush(png_structp) {}

// libpng reports errors by longjmp: nothing here needs unwinding, the rows and the output
// belong to the caller.
bool encode_rows(png_const_bytep const* rows, int width, int height, std::vector<std::uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Must come before the libpng calls below, whose errors jump back here. The output may then hold
  // part of a picture, which encode_png drops.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append_bytes, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_rows(png, const_cast<png_bytepp>(rows), static_cast<png_uint_32>(height));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Into a temporary file beside `path`, then renamed into place.
Result<void> write_bytes(const std::vector<std::uint8_t>& png, const std::filesystem::path& path) {
  // Process id and counter together keep concurrent writers, in threads or processes, off each
  // other's temporary files.
  static std::atomic<unsigned> serial{0};
  const std::filesystem::path temp =
      path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return Error{error_from_errno(errno)};
  const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // Saved before fclose, which may change errno.
  const int write_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::remove(temp.c_str());
    // A short write reports its own errno; if just the close failed, the answer is
    // ERROR_WRITE_FAULT.
    return Error{written ? ERROR_WRITE_FAULT : error_from_errno(write_errno)};
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    // Saved before remove can overwrite it.
    const int e = errno;
    std::remove(temp.c_str());
    return Error{error_from_errno(e)};
  }
  return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(const Surface& surface) {
  const int w = surface.width(), h = surface.height();
  // PNG has no empty pictures, and the casts to size_t below need positive sizes.
  if (w <= 0 || h <= 0) return Error{ERROR_INVALID_PARAMETER};
  std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(h));
  std::vector<std::uint32_t> raw(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    load_row(surface, y, 0, w, raw.data());
    auto& row = rows[static_cast<std::size_t>(y)];
    row.resize(static_cast<std::size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
      const Rgb c = decode_color(surface, raw[static_cast<std::size_t>(x)]);
      row[3 * x] = static_cast<std::uint8_t>(c >> 16);
      row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(c);
    }
  }
  // libpng wants an array of row pointers; `rows` must stay unchanged until encode_rows returns.
  std::vector<png_const_bytep> pointers(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) pointers[i] = rows[i].data();
  std::vector<std::uint8_t> out;
  if (!encode_rows(pointers.data(), w, h, &out)) return Error{ERROR_GEN_FAILURE};
  return out;
}

Result<std::vector<std::uint8_t>> encode_png(HBITMAP bitmap) {
  auto object = gdi::objects().lookup_as<gdi::BitmapObject>(bitmap, gdi::ObjectKind::Bitmap);
  if (!object) return Error{ERROR_INVALID_HANDLE};
  return encode_png(*object->surface);
}

Result<void> write_png(HBITMAP bitmap, const std::filesystem::path& path) {
  auto png = encode_png(bitmap);
  // Returning here leaves an existing file at `path` as it was.
  if (!png) return Error{png.error()};
  return write_bytes(*png, path);
}

Result<void> write_png(const Surface& surface, const std::filesystem::path& path) {
  auto png = encode_png(surface);
  if (!png) return Error{png.error()};
  return write_bytes(*png, path);
}

}  // namespace platform
