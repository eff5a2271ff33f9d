// JPEG pictures through libjpeg: the whole data is the source's only buffer, decoded one
// scanline at a time into a single row buffer with the fast integer transform.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>

#include "nav/draw/zvimage_decode.h"

namespace nav::zvimage {

namespace {

// A progressive file may hold any number of scans, each a pass over the whole picture.
constexpr int kMaxScans = 400;
constexpr long kMaxWorkMemory = 64L << 20;

struct JpegRead {
  jpeg_error_mgr err{};
  std::jmp_buf jump;
  jpeg_source_mgr source{};
  jpeg_progress_mgr progress{};
  std::span<const std::uint8_t> data;
  Picture picture;
};

JpegRead& state(j_common_ptr cinfo) { return *static_cast<JpegRead*>(cinfo->client_data); }

// The library's own handler ends the program: fail the decode instead.
[[noreturn]] void on_error(j_common_ptr cinfo) { std::longjmp(state(cinfo).jump, 1); }
void on_output(j_common_ptr) {}

void source_init(j_decompress_ptr) {}
void source_term(j_decompress_ptr) {}

// All the data was in the buffer from the start: asking for more means the file ends early.
boolean source_fill(j_decompress_ptr cinfo) {
  ERREXIT(cinfo, JERR_INPUT_EMPTY);
  return FALSE;
}

void source_skip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  if (static_cast<unsigned long>(count) > src->bytes_in_buffer) ERREXIT(cinfo, JERR_INPUT_EMPTY);
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void on_progress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
    std::longjmp(state(cinfo).jump, 1);
}

// libjpeg reports errors by longjmp: only trivially destructible locals live in this frame, and
// `cinfo` and `r` outlive the jump.
bool read_jpeg(jpeg_decompress_struct& cinfo, JpegRead& r, const platform::image::Limits& limits) {
  cinfo.err = jpeg_std_error(&r.err);
  r.err.error_exit = on_error;
  r.err.output_message = on_output;
  cinfo.client_data = &r;
  if (setjmp(r.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxWorkMemory;
  r.progress.progress_monitor = on_progress;
  cinfo.progress = &r.progress;

  r.source.next_input_byte = r.data.data();
  r.source.bytes_in_buffer = r.data.size();
  r.source.init_source = source_init;
  r.source.fill_input_buffer = source_fill;
  r.source.skip_input_data = source_skip;
  r.source.resync_to_restart = jpeg_resync_to_restart;
  r.source.term_source = source_term;
  cinfo.src = &r.source;

  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !size_allowed(cinfo.image_width, cinfo.image_height, limits)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  // Greyscale files come out as red, green and blue too, so every row has three bytes a pixel.
  cinfo.out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(&cinfo);
  if (cinfo.output_components != 3 || !size_allowed(cinfo.output_width, cinfo.output_height, limits)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  JSAMPARRAY buffer = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                  cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components), 1);

  Picture& p = r.picture;
  p.width = static_cast<std::uint16_t>(cinfo.output_width);
  p.height = static_cast<std::uint16_t>(cinfo.output_height);
  p.stride = static_cast<std::int16_t>((p.width * 2 + 3) / 4 * 4);
  p.pixels.assign(static_cast<std::size_t>(p.stride) * p.height, 0);

  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION y = cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, buffer, 1) != 1 || y >= p.height) {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    std::uint8_t* out = p.pixels.data() + static_cast<std::size_t>(y) * p.stride;
    const JSAMPLE* in = buffer[0];
    for (int x = 0; x < p.width; ++x) {
      const std::uint16_t v = opaque_pixel(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
      out[2 * x] = static_cast<std::uint8_t>(v);
      out[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

std::optional<Picture> decode_jpeg(std::span<const std::uint8_t> data, const platform::image::Limits& limits) {
  jpeg_decompress_struct cinfo{};
  JpegRead r;
  r.data = data;
  if (!read_jpeg(cinfo, r, limits)) return std::nullopt;
  return std::move(r.picture);
}

}  // namespace nav::zvimage
