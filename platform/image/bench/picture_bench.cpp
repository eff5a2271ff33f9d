// Pictures into a 5-6-5 DIB section through DecompressImageIndirect, beside the libraries'
// decoding alone: libjpeg-turbo into BGRA rows, libpng into RGBA rows, giflib's DGifSlurp with
// the palette mapped, and for BMP (which the platform reads itself) a plain loop widening the
// 24-bit rows to 32-bit pixels. The pictures are made here from one seeded photographic-like
// pattern: JPEG of quality 85 (4:2:0), 8-bit RGB PNG, GIF of 256 colours (3-3-2), 24-bit
// bottom-up BMP; 240 x 320 and 1024 x 768.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/api/imgdecode.h"
#include "platform/testing/bench_compare.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// RGB bytes: soft gradients, a few waves and some grain, like a photograph more than a chart.
Bytes pattern(int w, int h) {
  // The fixed seed makes the same build encode the same pictures in each run, so timings taken at
  // different times can be compared.
  std::mt19937 random(27);
  std::uniform_int_distribution<int> grain(-12, 12);
  Bytes rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
      const double wave = std::sin(u * 9.0 + v * 4.0) * std::cos(v * 7.0 - u * 3.0);
      int c[3] = {static_cast<int>(120 + 90 * u + 40 * wave), static_cast<int>(90 + 110 * v - 30 * wave),
                  static_cast<int>(160 - 80 * u * v + 50 * std::sin(v * 13.0))};
      // Grain is drawn for each channel, so the noise is coloured. The clamp matters for red: its
      // bound is 120 + 90 + 40 = 250, and 12 of grain could make 262, which would wrap to 6 in a
      // byte.
      for (int k = 0; k < 3; ++k)
        rgb[(static_cast<std::size_t>(y) * w + x) * 3 + k] = static_cast<std::uint8_t>(std::clamp(c[k] + grain(random), 0, 255));
    }
  return rgb;
}

// Compresses into a buffer that libjpeg allocates and grows, since out starts null. The library
// fills in out and size when jpeg_finish_compress runs, so the copy comes after it, and the buffer
// is ours to free.
Bytes encode_jpeg(const Bytes& rgb, int w, int h) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  // The component count and colour space must be set before jpeg_set_defaults, which picks the
  // file's colour space from them.
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);  // 2 x 2 luma sampling: 4:2:0
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<std::size_t>(c.next_scanline) * w * 3);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes data(out, out + size);
  free(out);
  return data;
}

// Runs the writer twice: the first call has no buffer and only reports the size needed, the second
// writes. The final resize trims the vector to the bytes really written.
Bytes encode_png(const Bytes& rgb, int w, int h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  Bytes data(size);
  if (!png_image_write_to_memory(&image, data.data(), &size, 0, rgb.data(), 0, nullptr)) throw std::runtime_error("png");
  data.resize(size);
  return data;
}

// The write callback of giflib: appends to the vector that EGifOpen was given as user data. It
// returns the full count because giflib takes a smaller one as a failed write.
int gif_out(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

Bytes encode_gif(const Bytes& rgb, int w, int h) {
  Bytes data;
  int error = 0;
  GifFileType* gif = EGifOpen(&data, gif_out, &error);
  GifColorType colours[256];
  // Spreads the index bits, three red, three green and two blue, over 0 to 255. Index 182 is 101
  // 101 10 in binary: red and green 5 * 255 / 7 = 182, blue 2 * 255 / 3 = 170.
  for (int i = 0; i < 256; ++i)
    colours[i] = {static_cast<GifByteType>((i >> 5) * 255 / 7), static_cast<GifByteType>(((i >> 2) & 7) * 255 / 7),
                  static_cast<GifByteType>((i & 3) * 255 / 3)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, w, h, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
  std::vector<GifPixelType> line(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      // Keeps the top bits of each channel in the same layout as the colour map. RGB 200, 100, 50
      // gives 6 << 5 | 3 << 2 | 0 = 204.
      line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6);
    }
    EGifPutLine(gif, line.data(), w);
  }
  // Closing writes the last bytes through gif_out, so data is complete only from here on. The
  // screen took its own copy of the map, which leaves this one to be freed here.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return data;
}

// Writes the low byte first whatever the machine's byte order, as BMP headers need. A negative
// value is sign-extended to 64 bits and only its low sizeof v bytes are kept.
template <class T>
void put(Bytes& out, T v) {
  for (std::size_t i = 0; i < sizeof v; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
}

Bytes encode_bmp(const Bytes& rgb, int w, int h) {
  // BMP rows are padded to a multiple of four bytes: a width of 241 has 723 bytes and a stride of
  // 724. The widths used here, 240 and 1024, need no padding.
  const std::uint32_t stride = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
  Bytes out;
  out.push_back('B');
  out.push_back('M');
  // The pixels start at 54, after the 14-byte file header and the 40-byte info header.
  put<std::uint32_t>(out, 54 + stride * h);
  put<std::uint32_t>(out, 0);
  put<std::uint32_t>(out, 54);
  put<std::uint32_t>(out, 40);
  put<std::int32_t>(out, w);
  put<std::int32_t>(out, h);  // bottom-up
  put<std::uint16_t>(out, 1);
  put<std::uint16_t>(out, 24);
  // The last six fields of the info header. All are zero, meaning uncompressed and no colour
  // table, but for the second, the size of the pixel data.
  for (int i = 0; i < 6; ++i) put<std::uint32_t>(out, i == 1 ? stride * h : 0);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
    }
    for (std::uint32_t pad = static_cast<std::uint32_t>(w) * 3; pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

// ---- the peers: the library's decoding alone ----

void peer_jpeg(const Bytes& data) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&d, TRUE);
  // Set after jpeg_read_header, which would overwrite it with its default, and before
  // jpeg_start_decompress, which fixes the output format and the output size used below.
  d.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&d);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(d.output_width) * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels.data() + static_cast<std::size_t>(d.output_scanline) * d.output_width);
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  benchmark::DoNotOptimize(pixels.data());
}

void peer_png(const Bytes& data) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  png_image_begin_read_from_memory(&image, data.data(), data.size());
  // Reading the header sets format to what the file holds, so the wanted one is set afterwards. It
  // must also precede PNG_IMAGE_SIZE, which depends on it.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
  benchmark::DoNotOptimize(pixels.data());
}

struct GifInput {
  const Bytes* data;
  std::size_t at = 0;
};
// The read callback of giflib: copies what is left, up to n bytes, and returns fewer at the end of
// the data. at never passes the size, so the subtraction cannot wrap.
int gif_in(GifFileType* gif, GifByteType* out, int n) {
  auto* in = static_cast<GifInput*>(gif->UserData);
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), in->data->size() - in->at);
  std::memcpy(out, in->data->data() + in->at, take);
  in->at += take;
  return static_cast<int>(take);
}

void peer_gif(const Bytes& data) {
  GifInput in{&data};
  int error = 0;
  GifFileType* gif = DGifOpen(&in, gif_in, &error);
  DGifSlurp(gif);
  const SavedImage& frame = gif->SavedImages[0];
  // A frame's own colour map takes precedence over the screen's. Both belong to gif, as do the
  // raster bits, so the mapping is finished before DGifCloseFile.
  const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
  std::uint32_t palette[256]{};
  for (int i = 0; i < map->ColorCount; ++i)
    palette[i] = 0xFF000000u | map->Colors[i].Red << 16 | map->Colors[i].Green << 8 | map->Colors[i].Blue;
  const std::size_t n = static_cast<std::size_t>(frame.ImageDesc.Width) * frame.ImageDesc.Height;
  std::vector<std::uint32_t> pixels(n);
  for (std::size_t i = 0; i < n; ++i) pixels[i] = palette[frame.RasterBits[i]];
  DGifCloseFile(gif, &error);
  benchmark::DoNotOptimize(pixels.data());
}

// Relies on the layout encode_bmp writes: width at byte 18, a positive height at 22 and pixels
// from 54, bottom row first. With 320 rows, output row 0 comes from file row 319.
void peer_bmp(const Bytes& data) {
  std::int32_t w = 0, h = 0;
  std::memcpy(&w, &data[18], 4);
  std::memcpy(&h, &data[22], 4);
  const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = data.data() + 54 + static_cast<std::size_t>(h - 1 - y) * stride;
    std::uint32_t* out = pixels.data() + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x, in += 3) out[x] = 0xFF000000u | in[2] << 16 | in[1] << 8 | in[0];
  }
  benchmark::DoNotOptimize(pixels.data());
}

// ---- ours ----

void ours(const Bytes& data) {
  DecompressImageInfo info{};
  HBITMAP bitmap = nullptr;
  info.dwSize = sizeof info;
  // With no read callback the decoder reads the picture straight from this buffer and does not
  // write to it, so the const_cast is harmless; cbBuffered must then cover the whole picture.
  info.pbReadBuffer = const_cast<LPBYTE>(data.data());
  info.cbReadBuffer = static_cast<DWORD>(data.size());
  info.cbBuffered = static_cast<DWORD>(data.size());
  info.phBitmap = &bitmap;
  info.iBitDepth = 16;
  // Full scale with no maximum size keeps the picture at its own size, which lets rows that come
  // in order go directly into the section.
  info.iScale = 100;
  info.crTransparent = CLR_INVALID;
  if (DecompressImageIndirect(&info) != S_OK) throw std::runtime_error("DecompressImageIndirect failed");
  // The section belongs to the caller. Deleting it is part of the measured time, just as the peers
  // free their pixel vectors.
  DeleteObject(bitmap);
}

// Microseconds a decode, the mean of `n` in a row.
template <class F>
bench::Round timed(F decode, const Bytes& data, int n) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) decode(data);
  std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  return bench::Round{took.count() / n};
}

// The order must match names in BM_Picture, which is indexed by these values.
enum Kind { kJpeg, kPng, kGif, kBmp };

void BM_Picture(benchmark::State& state) {
  bench::use_temporary_device();
  const auto kind = static_cast<Kind>(state.range(0));
  const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
  const Bytes rgb = pattern(w, h);
  static const char* names[] = {"JPEG", "PNG", "GIF", "BMP"};
  Bytes data;
  void (*peer)(const Bytes&) = nullptr;
  switch (kind) {
    case kJpeg: data = encode_jpeg(rgb, w, h), peer = peer_jpeg; break;
    case kPng: data = encode_png(rgb, w, h), peer = peer_png; break;
    case kGif: data = encode_gif(rgb, w, h), peer = peer_gif; break;
    case kBmp: data = encode_bmp(rgb, w, h), peer = peer_bmp; break;
  }
  // Small pictures are decoded more often in a row so that a round is long enough to time: 240 x
  // 320 is 76,800 pixels and gets 24, 1024 x 768 is 786,432 and gets 4.
  const int n = w * h > 100'000 ? 4 : 24;
  ours(data);  // warm both
  peer(data);
  for (auto _ : state) {
    auto c = bench::interleave(
        15, [&] { return timed(ours, data, n); }, [&] { return timed(peer, data, n); });
    bench::report(state, std::string(names[kind]) + " " + std::to_string(w) + "x" + std::to_string(h) + " to 5-6-5",
                  "us", c, true);
  }
}
// Four kinds in two sizes make eight benchmarks. One iteration is enough because the loop body
// does its own repeating.
BENCHMARK(BM_Picture)
    ->ArgsProduct({{kJpeg, kPng, kGif, kBmp}, {240}, {320}})
    ->ArgsProduct({{kJpeg, kPng, kGif, kBmp}, {1024}, {768}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
