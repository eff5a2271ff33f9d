// Image decoding: each format to its size and colours, transparency over the background or the
// override colour, scaling and fitting, truncated files and headers over the limits, and
// DecompressImageIndirect with its record, read callback and progress callback.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/api/imgdecode.h"
#include "platform/image/image_decode.h"
#include "platform/image/tests/image_fixtures.h"
#include "platform/testing/temp_device.h"

namespace platform::test {
namespace {

using image::BitmapOptions;
using image::Limits;

// A decoded bitmap selected into a memory DC, to read its pixels.
struct Decoded {
  // Takes ownership of the bitmap and frees it in the destructor. Members are initialised in the
  // order they are declared, so dc must stay declared before old, whose initialiser selects the
  // bitmap into it.
  explicit Decoded(HBITMAP bm) : bitmap(bm), dc(CreateCompatibleDC(nullptr)), old(SelectObject(dc, bm)) {}
  ~Decoded() {
    // GDI does not delete a bitmap that is still selected into a DC, so the old object goes back
    // first and the bitmap is deleted last.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  // A copy would delete the same bitmap and DC a second time.
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  BITMAP info() const {
    BITMAP b{};
    GetObjectW(bitmap, sizeof(b), &b);
    return b;
  }
  COLORREF at(int x, int y) const { return GetPixel(dc, x, y); }
  HBITMAP bitmap;
  HDC dc;
  HGDIOBJ old;
};

// Leaving background at CLR_INVALID means no override colour, and transparent pixels then come out
// over white. A failed decode is recorded as a test failure and gives a null handle, so the
// caller's own checks run on and fail too.
HBITMAP decode_to(const Bytes& data, int depth = 24, COLORREF background = CLR_INVALID) {
  BitmapOptions o;
  o.bit_depth = depth;
  o.background = background;
  auto bm = image::decode_bitmap(data, o, Limits{});
  EXPECT_TRUE(bm) << "error " << bm.error();
  return bm ? *bm : nullptr;
}

bool near(COLORREF a, COLORREF b, int tolerance) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

class ImageDecode : public testing::Test {
 protected:
  // gtest builds a new fixture for each test, so each has a TempDevice of its own; the tests that
  // change image settings do it through this one.
  TempDevice device;
};

// Steps of 3 touch every 4 x 4 block of the picture: (6, 9) lies in column block 1 and row block
// 2, so it must show entry 1 + 2 * 4 = 9. The file stores its rows bottom-up, so a picture left
// upside down would fail here.
TEST_F(ImageDecode, FourBitBitmapFile) {
  Decoded d(decode_to(bmp_4bit()));
  EXPECT_EQ(d.info().bmWidth, 16);
  EXPECT_EQ(d.info().bmHeight, 16);
  for (int y = 0; y < 16; y += 3)
    for (int x = 0; x < 16; x += 3) EXPECT_EQ(d.at(x, y), bmp_colour(x / 4 + (y / 4) * 4)) << x << "," << y;
}

TEST_F(ImageDecode, PalettePngWithTransparency) {
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "plain");
    {
      Decoded d(decode_to(png_palette(interlaced)));
      EXPECT_EQ(d.info().bmWidth, 8);
      EXPECT_EQ(d.info().bmHeight, 6);
      EXPECT_EQ(d.at(0, 0), RGB(255, 255, 255));  // transparent red: the white background
      // Alpha 128 leaves 127/255 of the background: red and blue are 255 * 127 / 255 = 127, while
      // green is 255 in both layers.
      EXPECT_EQ(d.at(2, 5), RGB(127, 255, 127));  // half-transparent green over white
      // Entry 2 lies past the two alpha values the fixture writes, and PNG takes such entries as
      // opaque.
      EXPECT_EQ(d.at(4, 3), RGB(0, 0, 255));
      EXPECT_EQ(d.at(7, 1), RGB(255, 255, 255));
    }
    Decoded keyed(decode_to(png_palette(interlaced), 24, RGB(255, 0, 255)));
    EXPECT_EQ(keyed.at(1, 2), RGB(255, 0, 255));  // the override colour shows through
    // Magenta has no green, so here all three channels show the blend: 127 of red and blue from
    // the background, 128 of green from the pixel.
    EXPECT_EQ(keyed.at(3, 0), RGB(127, 128, 127));  // half green over magenta
  }
}

TEST_F(ImageDecode, Jpeg) {
  for (bool progressive : {false, true}) {
    Decoded d(decode_to(jpeg_halves(32, 16, progressive)));
    EXPECT_EQ(d.info().bmWidth, 32);
    EXPECT_EQ(d.info().bmHeight, 16);
    // JPEG is lossy, so the colours are compared with a tolerance, at columns well away from the
    // edge between red and blue at column 16.
    EXPECT_TRUE(near(d.at(6, 8), RGB(255, 0, 0), 12)) << std::hex << d.at(6, 8);
    EXPECT_TRUE(near(d.at(26, 8), RGB(0, 0, 255), 12)) << std::hex << d.at(26, 8);
  }
}

TEST_F(ImageDecode, GifFirstFrameOnItsScreen) {
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "plain");
    // Magenta is none of the four palette colours, so a pixel that shows it can only be
    // background.
    Decoded d(decode_to(gif_frame(interlaced), 24, RGB(255, 0, 255)));
    EXPECT_EQ(d.info().bmWidth, 10);
    EXPECT_EQ(d.info().bmHeight, 8);
    EXPECT_EQ(d.at(0, 0), RGB(255, 0, 255));  // outside the frame
    EXPECT_EQ(d.at(9, 7), RGB(255, 0, 255));
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) {
        const int entry = (x + y) % 4;
        // Frame pixel (2, 1) has entry 3 and lands on the screen at (4, 2), where the background
        // must show. In the interlaced file the rows come in the order 0, 4, 2, 1, 3, so rows left
        // in file order would give the wrong entries.
        EXPECT_EQ(d.at(2 + x, 1 + y), entry == 3 ? RGB(255, 0, 255) : gif_colour(entry)) << x << "," << y;
      }
    }
  }
}

// Depth 15 is stored in 16 bits and differs from depth 16 only by its masks. The unsupported depth
// 8 and the unset depth 0 both give 24 bits. A red_mask of 0 in the table means the mask is not
// checked.
TEST_F(ImageDecode, DepthsGiveTheirDibFormats) {
  struct Case {
    int depth;
    WORD bits;
    DWORD red_mask;
  } cases[] = {{16, 16, 0xF800}, {15, 16, 0x7C00}, {24, 24, 0}, {32, 32, 0xFF0000}, {8, 24, 0}, {0, 24, 0}};
  for (const auto& c : cases) {
    Decoded d(decode_to(bmp_4bit(), c.depth));
    DIBSECTION ds{};
    // GetObjectW fills a whole DIBSECTION only for a DIB section; for another kind of bitmap it
    // returns the smaller size of a BITMAP, and the test stops here.
    ASSERT_EQ(GetObjectW(d.bitmap, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bits) << c.depth;
    EXPECT_NE(ds.dsBm.bmBits, nullptr);
    if (c.red_mask) {
      EXPECT_EQ(ds.dsBitfields[0], c.red_mask) << c.depth;
    }
    // A 5-6-5 pixel keeps the top bits of each channel.
    const COLORREF want = bmp_colour(5);
    // Pixel (5, 5) is in the block of entry 5, RGB(80, 175, 185). Dropping the low three bits of a
    // channel loses at most 7: at depth 15 green 175 becomes 168.
    const COLORREF got = d.at(5, 5);
    EXPECT_TRUE(near(got, want, c.bits == 16 ? 7 : 0)) << c.depth << ": " << std::hex << got;
  }
}

// Rows of a picture at its own size go straight into the section; the section must hold what
// the picture made whole and then converted holds, for every format and depth, transparency,
// interlacing and a frame running past its screen included.
TEST_F(ImageDecode, RowsStraightIntoTheSectionMatchThePicture) {
  // The frame past its screen is 6 x 5 at (2, 1) on a 4 x 3 screen, so just 2 x 2 of its pixels
  // are visible. The last bitmap has 33 bytes of pixels a row, padded to 36.
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"4-bit BMP", bmp_4bit()},
      {"24-bit BMP", bmp_direct(24)},
      {"32-bit BMP", bmp_direct(32)},
      {"palette PNG with transparency", png_palette()},
      {"interlaced PNG", png_palette(true)},
      {"8-bit RGB PNG", png_rgb()},
      {"JPEG", jpeg_halves(32, 16)},
      {"GIF", gif_frame()},
      {"interlaced GIF", gif_frame(true)},
      {"GIF frame past its screen", gif_frame(false, 4, 3)},
      {"GIF frame filling its screen", gif_frame(false, 6, 5, 0, 0)},
      {"24-bit BMP of whole and part words", bmp_direct(24, 11, 2)},
  };
  for (const auto& c : cases) {
    for (int depth : {15, 16, 24, 32}) {
      SCOPED_TRACE(testing::Message() << c.name << " at depth " << depth);
      BitmapOptions o;
      o.bit_depth = depth;
      // Three different channel values, so red and blue swapped in just one of the two paths would
      // show up in the comparison.
      o.background = RGB(10, 200, 30);
      auto picture = image::decode(c.data, Limits{});
      ASSERT_TRUE(picture) << picture.error();
      auto whole = image::make_bitmap(*picture, o, Limits{});
      auto straight = image::decode_bitmap(c.data, o, Limits{});
      ASSERT_TRUE(whole && straight);
      Decoded a(*whole), b(*straight);
      // The sizes must agree before the loop, which walks both bitmaps by the size of the first.
      ASSERT_EQ(a.info().bmWidth, b.info().bmWidth);
      ASSERT_EQ(a.info().bmHeight, b.info().bmHeight);
      for (int y = 0; y < a.info().bmHeight; ++y)
        for (int x = 0; x < a.info().bmWidth; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
    }
  }
  // And the direct rows are the file's colours (5-6-5 keeps the top bits).
  Decoded d(decode_to(bmp_direct(24), 16));
  // Agreement alone would miss an error common to both paths, so known colours are checked too.
  // Here the pixel is stored as RGB(120, 100, 195), and blue 195 comes out as 192.
  EXPECT_EQ(d.at(3, 2), RGB(120 & 0xF8, 100 & 0xFC, 195 & 0xF8));
  Decoded png(decode_to(png_rgb(), 24));
  // The fixture's formula gives RGB(207, 165, 105) at (5, 2).
  EXPECT_EQ(png.at(5, 2), RGB(5 * 37 + 2 * 11, 5 * 5 + 2 * 70, 255 - 5 * 30));
}

// The table holds the rules of bitmap_size: a picture is shrunk to its box but not enlarged to it
// (30 x 20 stays), a maximum of 0 sets no limit, a scale of 0 counts as 100, and a side does not
// fall below 1 (1000 x 1 in a 10 x 10 box gives 10 x 1).
TEST_F(ImageDecode, ScalesAndFitsKeepingProportions) {
  struct Case {
    int w, h, scale, max_w, max_h;
    LONG cx, cy;
  } cases[] = {
      {200, 100, 100, 40, 40, 40, 20}, {30, 20, 100, 40, 40, 30, 20}, {100, 200, 100, 40, 40, 20, 40},
      {100, 100, 50, 0, 0, 50, 50},    {10, 10, 300, 0, 0, 30, 30},    {1000, 1, 100, 10, 10, 10, 1},
      {16, 16, 0, 0, 0, 16, 16},       {16, 16, 1, 0, 0, 1, 1},        {200, 100, 100, 0, 40, 80, 40},
  };
  for (const auto& c : cases) {
    BitmapOptions o;
    o.scale = c.scale;
    o.max_width = c.max_w;
    o.max_height = c.max_h;
    const SIZE s = image::bitmap_size(c.w, c.h, o);
    EXPECT_EQ(s.cx, c.cx) << c.w << "x" << c.h;
    EXPECT_EQ(s.cy, c.cy) << c.w << "x" << c.h;
  }
  BitmapOptions half;
  half.bit_depth = 24;
  half.scale = 50;
  auto bm = image::decode_bitmap(bmp_4bit(), half, Limits{});
  ASSERT_TRUE(bm);
  Decoded d(*bm);
  EXPECT_EQ(d.info().bmWidth, 8);
  EXPECT_EQ(d.at(7, 7), bmp_colour(15));  // nearest pixel of the 4 x 4 block at the corner
}

TEST_F(ImageDecode, TruncatedFilesFailCleanly) {
  struct Case {
    const char* name;
    Bytes data;
    std::size_t complete;  // a prefix at least this long may decode: the pixels are all there
  } cases[] = {
      {"bmp", bmp_4bit(), 0},
      {"png", png_palette(), 0},
      {"interlaced png", png_palette(true), 0},
      {"jpeg", jpeg_halves(32, 16), 0},
      {"progressive jpeg", jpeg_halves(32, 16, true), 0},
      {"gif", gif_frame(), 0},
      {"interlaced gif", gif_frame(true), 0},
  };
  for (auto& c : cases) {
    // Unless lowered below, the whole length is required: even a file short of its last byte must
    // fail.
    c.complete = c.data.size();
    if (std::string_view(c.name).find("gif") != std::string_view::npos) c.complete -= 2;  // trailer and block end
    // The whole file has to decode first, otherwise the failures of its prefixes would prove
    // nothing.
    ASSERT_TRUE(image::decode(c.data, Limits{})) << c.name;
    for (std::size_t n = 0; n < c.complete; ++n) {
      auto picture = image::decode(std::span(c.data.data(), n), Limits{});
      EXPECT_FALSE(picture) << c.name << " cut to " << n << " of " << c.data.size();
      if (!picture) {
        // A prefix too short to be recognised gives ERROR_BAD_FORMAT; once the format is known,
        // missing data gives ERROR_INVALID_DATA.
        EXPECT_TRUE(picture.error() == ERROR_INVALID_DATA || picture.error() == ERROR_BAD_FORMAT) << c.name << " " << n;
      }
    }
  }
}

TEST_F(ImageDecode, HeadersOverTheLimitAreRefusedBeforeAllocating) {
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"bmp", bmp_4bit(100000, 100000)},
      {"top-down bmp", bmp_4bit(100000, -100000)},
      {"png", png_header(100000, 100000)},
      {"wide png", png_header(0x7FFFFFFF, 1)},
      {"jpeg", jpeg_claiming(65000, 65000)},
      {"gif", gif_frame(false, 65535, 65535)},
  };
  for (const auto& c : cases) {
    auto picture = image::decode(c.data, Limits{});
    EXPECT_FALSE(picture) << c.name;
    // Most of these files hold no pixels, so a decoder that went on to read them would report
    // damaged data instead. 100000 x 100000 is 10,000,000,000 pixels, more than 32 bits can count.
    EXPECT_EQ(picture.error(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)) << c.name;
  }
  // The limits are the device's.
  ASSERT_TRUE(device.device().update_setting("image", "max_pixels", "255"));
  EXPECT_EQ(image::device_limits().max_pixels, 255u);
  // 16 x 16 is 256 pixels, one more than the setting allows.
  auto small = image::decode(bmp_4bit(), image::device_limits());
  EXPECT_EQ(small.error(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  // Scaling up counts too.
  BitmapOptions big;
  // The 256 source pixels are within the limit of 1000, but at 1000 percent the bitmap would be
  // 160 x 160, or 25600 pixels.
  big.scale = 1000;
  EXPECT_EQ(image::decode_bitmap(bmp_4bit(), big, Limits{1000, 16384, 1 << 20}).error(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST_F(ImageDecode, UnknownDataIsNoPicture) {
  for (const Bytes& data : {Bytes{}, Bytes{'G', 'I'}, Bytes{'h', 'e', 'l', 'l', 'o'}, Bytes(100, 0)}) {
    auto picture = image::decode(data, Limits{});
    EXPECT_EQ(picture.error(), static_cast<DWORD>(ERROR_BAD_FORMAT));
  }
}

// ---- DecompressImageIndirect ----

struct Source {
  const Bytes* data;
  std::size_t at = 0;
  DWORD chunk = 0;  // bytes a read at most; 0: the buffer's size
  // The callback then does not answer 0, so only the limit on bytes can end the reading.
  bool endless = false;
  bool overfill = false;
  // Static, so that it fits the record's plain function pointer; the Source arrives through
  // lParam. With a chunk of 7 and 5 bytes left it returns 5, and on the next call 0, which marks
  // the end of the data.
  static DWORD read(LPSTR buffer, DWORD size, LPARAM param) {
    auto* s = reinterpret_cast<Source*>(param);
    // Claims one byte more than the buffer holds, without writing anything.
    if (s->overfill) return size + 1;
    if (s->endless) {
      std::memset(buffer, 0xAB, size);
      return size;
    }
    const DWORD limit = s->chunk ? std::min(s->chunk, size) : size;
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(limit, s->data->size() - s->at));
    std::memcpy(buffer, s->data->data() + s->at, n);
    s->at += n;
    return n;
  }
};

// Global because lParam already carries the Source; it has to be cleared before each run that
// checks it.
std::vector<DWORD> progress_seen;
// Echoing the percentage lets the call go on. At the first report the echo is 0, and that must not
// count as cancelling.
DWORD progress_echo(DWORD percent, LPARAM) {
  progress_seen.push_back(percent);
  return percent;
}
// An answer of 0 to a report other than 0 percent cancels the call.
DWORD progress_cancel_at_half(DWORD percent, LPARAM) { return percent == 50 ? 0 : percent; }

// The record points into this object's own buffer, bitmap and render, so a Request must stay where
// it was built and not be copied, and the Source must outlive it.
struct Request {
  explicit Request(Source& source) {
    info.dwSize = kDecompressImageInfoSize32;
    info.pbReadBuffer = buffer;
    info.cbReadBuffer = sizeof(buffer);
    info.cbBuffered = 0;
    info.phBitmap = &bitmap;
    info.ppRender = &render;
    info.iBitDepth = 16;
    info.lParam = reinterpret_cast<LPARAM>(&source);
    info.iScale = 100;
    // Larger than the fixtures decoded with these defaults, so they keep their own size.
    info.iMaxWidth = 10000;
    info.iMaxHeight = 10000;
    info.pfnRead = Source::read;
    info.pfnProgress = progress_echo;
    info.crTransparent = CLR_INVALID;
  }
  BYTE buffer[1024] = {};
  // Both outputs start as non-null markers, so a test can tell a result that was cleared from one
  // left untouched.
  HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
  void* render = reinterpret_cast<void*>(1);
  DecompressImageInfo info{};
};

TEST_F(ImageDecode, DecompressImageIndirectReadsThroughTheCallback) {
  const Bytes pictures[] = {bmp_4bit(), png_palette(), jpeg_halves(32, 16), gif_frame()};
  const LONG widths[] = {16, 8, 32, 10};
  for (std::size_t i = 0; i < 4; ++i) {
    Source source{&pictures[i]};
    source.chunk = 7;  // short reads: the decoder keeps asking until the callback answers 0
    Request r(source);
    progress_seen.clear();
    ASSERT_EQ(DecompressImageIndirect(&r.info), S_OK) << i;
    EXPECT_EQ(r.render, nullptr);
    // The source must be read to its last byte, even where the pixels end earlier, as in the GIF.
    EXPECT_EQ(source.at, pictures[i].size());
    EXPECT_EQ(progress_seen, (std::vector<DWORD>{0, 50, 100}));
    Decoded d(r.bitmap);
    EXPECT_EQ(d.info().bmWidth, widths[i]);
    EXPECT_EQ(d.info().bmBitsPixel, 16);
  }
  // The record's own size is accepted as well; bytes already in the buffer come first.
  const Bytes bmp = bmp_4bit();
  // The first 100 bytes are placed in the buffer and the callback continues from offset 100; a
  // byte lost or repeated at the join would spoil the picture.
  Source rest{&bmp, 100};
  Request r(rest);
  r.info.dwSize = sizeof(DecompressImageInfo);
  std::memcpy(r.buffer, bmp.data(), 100);
  r.info.cbBuffered = 100;
  r.info.iMaxWidth = 4;
  r.info.iMaxHeight = 0;
  ASSERT_EQ(DecompressImageIndirect(&r.info), S_OK);
  Decoded d(r.bitmap);
  EXPECT_EQ(d.info().bmWidth, 4);
  EXPECT_EQ(d.info().bmHeight, 4);
}

TEST_F(ImageDecode, DecompressImageIndirectFailures) {
  const Bytes bmp = bmp_4bit();
  const Bytes junk(300, 0x42);
  // The headers and palette take 14 + 40 + 64 = 118 bytes, so the cut falls inside the palette,
  // after the file can be recognised.
  const Bytes cut(bmp.begin(), bmp.begin() + 100);
  const Bytes huge = png_header(100000, 100000);
  struct Case {
    const char* name;
    const Bytes* data;
    // Run after Request has set its working defaults, so each case differs from a good call in one
    // thing only; null leaves the request as it is.
    void (*change)(Request&, Source&);
    HRESULT result;
    DWORD error;
  } cases[] = {
      {"no picture", &junk, nullptr, E_FAIL, ERROR_BAD_FORMAT},
      {"truncated", &cut, nullptr, E_FAIL, ERROR_INVALID_DATA},
      {"over the limit", &huge, nullptr, E_OUTOFMEMORY, ERROR_NOT_ENOUGH_MEMORY},
      {"cancelled", &bmp, [](Request& r, Source&) { r.info.pfnProgress = progress_cancel_at_half; }, E_ABORT, ERROR_CANCELLED},
      {"endless data", &bmp, [](Request&, Source& s) { s.endless = true; }, E_OUTOFMEMORY, ERROR_NOT_ENOUGH_MEMORY},
      {"overfilled buffer", &bmp, [](Request&, Source& s) { s.overfill = true; }, E_FAIL, ERROR_INVALID_DATA},
      {"wrong size", &bmp, [](Request& r, Source&) { r.info.dwSize = 61; }, E_INVALIDARG, ERROR_INVALID_PARAMETER},
      {"no buffer", &bmp, [](Request& r, Source&) { r.info.pbReadBuffer = nullptr; }, E_INVALIDARG, ERROR_INVALID_PARAMETER},
      {"more buffered than the buffer holds", &bmp, [](Request& r, Source&) { r.info.cbBuffered = 2000; }, E_INVALIDARG,
       ERROR_INVALID_PARAMETER},
  };
  // Keeps the endless case short: with a buffer of 1024 bytes the limit is passed after about 98
  // reads. The other sources are far smaller.
  ASSERT_TRUE(device.device().update_setting("image", "max_bytes", "100000"));
  for (const auto& c : cases) {
    Source source{c.data};
    Request r(source);
    if (c.change) c.change(r, source);
    EXPECT_EQ(DecompressImageIndirect(&r.info), c.result) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    // A record that cannot be read is left alone; every other failure clears the bitmap.
    if (std::string_view(c.name) != "wrong size") {
      EXPECT_EQ(r.bitmap, nullptr) << c.name;
    }
  }
  EXPECT_EQ(DecompressImageIndirect(nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace platform::test
