// JPEG through libjpeg: the one reader (row_readers.h), and the platform's pictures on it,
// straight into BGRA rows. The whole data is the source's only buffer, so a file that ends
// early fails instead of coming out grey at the bottom; progressive files are held to a bounded
// number of scans and the library to a bounded working memory.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <new>

#include "platform/image/image_decode.h"
#include "platform/image/picture_rows.h"
#include "platform/image/row_readers.h"

namespace platform::image {

namespace {

// A progressive file may hold any number of scans, each a pass over the whole picture.
constexpr int kMaxScans = 400;
constexpr long kMaxWorkMemory = 64L << 20;

struct JpegRead {
  jpeg_error_mgr err{};
  std::jmp_buf jump;
  jpeg_source_mgr source{};
  jpeg_progress_mgr progress{};
  DWORD error = ERROR_INVALID_DATA;
};

JpegRead& state(j_common_ptr cinfo) { return *static_cast<JpegRead*>(cinfo->client_data); }

// The library's own handler ends the program: fail the read instead. Warnings stay quiet.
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
bool read_rows(jpeg_decompress_struct& cinfo, JpegRead& r, std::span<const std::uint8_t> data, const JpegOptions& options,
               JpegSink& sink) {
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

  r.source.next_input_byte = data.data();
  r.source.bytes_in_buffer = data.size();
  r.source.init_source = source_init;
  r.source.fill_input_buffer = source_fill;
  r.source.skip_input_data = source_skip;
  r.source.resync_to_restart = jpeg_resync_to_restart;
  r.source.term_source = source_term;
  cinfo.src = &r.source;

  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = options.layout == JpegOptions::Layout::Bgra ? JCS_EXT_BGRA : JCS_RGB;
  if (options.fast) {
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
  }
  jpeg_calc_output_dimensions(&cinfo);
  const JpegHeader header{cinfo.output_width, cinfo.output_height, cinfo.output_components};
  DWORD verdict = ERROR_NOT_ENOUGH_MEMORY;
  try {
    verdict = sink.begin(header);
  } catch (const std::bad_alloc&) {
    verdict = ERROR_NOT_ENOUGH_MEMORY;
  }
  if (verdict != ERROR_SUCCESS) {
    r.error = verdict;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION y = cinfo.output_scanline;
    JSAMPROW row = sink.row(y);
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    sink.written(y);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The platform's picture rows.
class PictureSink : public JpegSink {
 public:
  explicit PictureSink(PictureRows& rows) : rows_(rows) {}
  DWORD begin(const JpegHeader& h) override {
    if (h.components != 4) return ERROR_INVALID_DATA;
    rows_.rows_are_opaque();  // the library fills in alpha 255
    return rows_.start(h.width, h.height, true);
  }
  std::uint8_t* row(std::uint32_t y) override { return rows_.row(y); }
  void written(std::uint32_t y) override { rows_.written(y); }

 private:
  PictureRows& rows_;
};

}  // namespace

Result<void> read_jpeg(std::span<const std::uint8_t> data, const JpegOptions& options, JpegSink& sink) {
  jpeg_decompress_struct cinfo{};
  JpegRead r;
  if (!read_rows(cinfo, r, data, options, sink)) return Error{r.error};
  return {};
}

Result<void> read_jpeg_rows(std::span<const std::uint8_t> data, PictureRows& rows) {
  PictureSink sink(rows);
  return read_jpeg(data, JpegOptions{}, sink);
}

Result<Picture> decode_jpeg(std::span<const std::uint8_t> data, const Limits& limits) {
  return picture_from(limits, [&](PictureRows& rows) { return read_jpeg_rows(data, rows); });
}

}  // namespace platform::image
