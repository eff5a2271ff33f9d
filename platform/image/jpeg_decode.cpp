// JPEG pictures through libjpeg, straight into BGRA rows. A file that ends early fails instead
// of coming out grey at the bottom; progressive files are held to a bounded number of scans.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>

#include "platform/image/image_decode.h"

namespace platform::image {

namespace {

constexpr int kMaxScans = 400;
constexpr long kMaxWorkMemory = 64L << 20;

struct JpegRead {
  jpeg_error_mgr err{};
  std::jmp_buf jump;
  DWORD error = ERROR_INVALID_DATA;
  jpeg_progress_mgr progress{};
  Picture picture;
};

JpegRead& state(j_common_ptr cinfo) { return *static_cast<JpegRead*>(cinfo->client_data); }

[[noreturn]] void on_error(j_common_ptr cinfo) { std::longjmp(state(cinfo).jump, 1); }

// Warnings are kept quiet, except the end of the data: what follows it would be made up.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) std::longjmp(state(cinfo).jump, 1);
}

void on_progress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
    std::longjmp(state(cinfo).jump, 1);
}

// libjpeg reports errors through longjmp: only trivially destructible locals live here, and
// `cinfo` and `r` outlive the jump.
bool read_jpeg(jpeg_decompress_struct& cinfo, JpegRead& r, std::span<const std::uint8_t> data, const Limits& limits) {
  cinfo.err = jpeg_std_error(&r.err);
  cinfo.client_data = &r;
  r.err.error_exit = on_error;
  r.err.emit_message = on_message;
  if (setjmp(r.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxWorkMemory;
  r.progress.progress_monitor = on_progress;
  cinfo.progress = &r.progress;
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (!limits.allows(cinfo.image_width, cinfo.image_height)) {
    r.error = ERROR_NOT_ENOUGH_MEMORY;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height || cinfo.output_components != 4) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  r.picture.width = static_cast<int>(cinfo.output_width);
  r.picture.height = static_cast<int>(cinfo.output_height);
  r.picture.argb.resize(std::size_t{cinfo.output_width} * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(r.picture.argb.data() + std::size_t{cinfo.output_scanline} * cinfo.output_width);
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

Result<Picture> decode_jpeg(std::span<const std::uint8_t> data, const Limits& limits) {
  jpeg_decompress_struct cinfo{};
  JpegRead r;
  if (!read_jpeg(cinfo, r, data, limits)) return Error{r.error};
  return std::move(r.picture);
}

}  // namespace platform::image
