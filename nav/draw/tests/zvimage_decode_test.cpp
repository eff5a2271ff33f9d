/*
 * Checks the picture decoder on tiny fixtures with known pixels, comparing 16-bit words in which
 * bit 15 marks an opaque pixel and red, green and blue take five bits each below it. Bytes go
 * through decode_exact, and px and all read the result back without its row padding. Further tests
 * hand the decoder damaged, oversized or unsupported data and expect an empty result. The last two
 * turn decoded pixels into GDI bitmaps, which the tests themselves must delete.
 */
#include "nav/draw/zvimage_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "nav/draw/tests/zvimage_fixtures.h"

namespace nav::zvimage {
namespace {

using test::Bytes;

const platform::image::Limits kLimits;

// Builds the word from two bytes, low byte first, so the result does not depend on the host's byte
// order. Rows are found by stride, not by width: in a 3-pixel-wide picture row 1 starts at byte 8,
// not 6. The coordinates are not checked.
std::uint16_t px(const Picture& p, int x, int y) {
  const std::uint8_t* at = p.pixels.data() + static_cast<std::size_t>(y) * p.stride + 2 * static_cast<std::size_t>(x);
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// Leaves the padding out, so the result has exactly width * height entries, top row first, and can
// be compared with a plain list.
std::vector<std::uint16_t> all(const Picture& p) {
  std::vector<std::uint16_t> out;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) out.push_back(px(p, x, y));
  return out;
}

// Decodes from a heap block of exactly the data's size, so a read past its end is caught.
std::optional<Picture> decode_exact(const Bytes& data, const platform::image::Limits& limits = kLimits) {
  auto block = std::make_unique<std::uint8_t[]>(data.size());
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!data.empty()) std::memcpy(block.get(), data.data(), data.size());
  return zvimage::decode(std::span(block.get(), data.size()), limits);
}

// Opaque black is 0x8000, not 0: a word of 0 is a transparent pixel. Red is 0x8000 | 31 << 10 =
// 0xFC00.
constexpr std::uint16_t kRed = 0xFC00, kGreen = 0x83E0, kBlue = 0x801F, kWhite = 0xFFFF, kBlack = 0x8000;

TEST(ZvImageDecode, ChannelsScaleToFiveBitsWithTheOpacityBit) {
  EXPECT_EQ(opaque_pixel(255, 0, 0), kRed);
  EXPECT_EQ(opaque_pixel(0, 0, 0), kBlack);
  // Scaling truncates: blue 16 gives 16 * 31 / 255 = 496 / 255 = 1, although the exact value is
  // nearly 2.
  EXPECT_EQ(opaque_pixel(8, 9, 16), 0x8000 | (0 << 10) | (1 << 5) | 1);  // 8*31/255 = 0, 9*31/255 = 1
  EXPECT_EQ(keyed_pixel(255, 0, 255), 0);
  // The key is matched on the full 8-bit channels. Green 1 scales to 0, so after scaling this
  // colour would look the same as magenta, yet it must stay opaque.
  EXPECT_EQ(keyed_pixel(255, 1, 255), opaque_pixel(255, 1, 255));
}

// The expected words also pin where transparency comes from: magenta in the 24-bit and palette
// BMPs, a clear bit 15 in the 16-bit BMP, and the tRNS chunk in a palette PNG. In an RGBA PNG
// neither the magenta nor the zero alpha makes a pixel transparent.
TEST(ZvImageDecode, FixturesDecodeToTheirPixels) {
  struct Case {
    const char* name;
    Bytes data;
    int width, height;
    std::vector<std::uint16_t> pixels;  // row by row, top first
  } cases[] = {
      {"24-bit BMP, rows padded, magenta transparent", test::bmp24(), 3, 2, {kRed, 0, kWhite, kBlue, kGreen, kBlack}},
      {"16-bit BMP words copied", test::bmp16(), 2, 2, {0xFC00, 0x03E0, 0x801F, 0xFFFF}},
      {"8-bit BMP palette", test::bmp8(), 4, 2, {kRed, kGreen, 0, kBlue, kBlue, kBlue, kRed, kRed}},
      {"4-bit BMP, high half first", test::bmp4(), 5, 1, {kWhite, opaque_pixel(255, 255, 0), kBlack, kWhite, opaque_pixel(255, 255, 0)}},
      {"1-bit BMP is kept blank", test::bmp1(), 8, 2, std::vector<std::uint16_t>(16, 0)},
      {"palette PNG with tRNS", test::png_palette8(true), 4, 2, {0, kGreen, kBlue, kWhite, kWhite, kBlue, kGreen, 0}},
      {"palette PNG without tRNS", test::png_palette8(false), 4, 2, {kRed, kGreen, kBlue, kWhite, kWhite, kBlue, kGreen, kRed}},
      {"4-bit palette PNG", test::png_palette4(), 3, 1, {kWhite, kBlack, kRed}},
      {"1-bit palette PNG", test::png_palette1(), 10, 1, {kWhite, kBlack, kWhite, kWhite, kBlack, kBlack, kBlack, kBlack, kWhite, kWhite}},
      {"2-bit palette PNG is kept blank", test::png_palette2(), 4, 1, {0, 0, 0, 0}},
      {"RGB PNG", test::png_rgb(), 2, 2, {kRed, kGreen, kBlue, opaque_pixel(10, 20, 30)}},
      {"RGBA PNG fully opaque, magenta too", test::png_rgba(), 2, 1, {opaque_pixel(255, 0, 255), kGreen}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = decode_exact(c.data);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, c.width);
    EXPECT_EQ(p->height, c.height);
    // Rows are rounded up to a multiple of 4 bytes: 3 pixels take 6 bytes and get 8, 5 pixels take
    // 10 and get 12.
    EXPECT_EQ(p->stride, (c.width * 2 + 3) / 4 * 4);
    EXPECT_EQ(p->pixels.size(), static_cast<std::size_t>(p->stride) * p->height);
    EXPECT_EQ(all(*p), c.pixels);
  }
}

TEST(ZvImageDecode, JpegIsOpaqueRedAndBlueHalves) {
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "greyscale" : "colour");
    auto p = decode_exact(test::jpeg(grey));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->width, 16);
    ASSERT_EQ(p->height, 8);
    for (std::uint16_t v : all(*p)) ASSERT_TRUE(v & 0x8000);
    // Shift 10 selects red, 5 green and 0 blue. The sampled columns 2 and 13 lie well inside the
    // two halves, which meet at column 8.
    auto channel = [&](int x, int shift) { return (px(*p, x, 4) >> shift) & 0x1F; };
    if (grey) {
      // JPEG is lossy, so the levels may be off by one: 40 scales to 4 and 200 to 24. Red and blue
      // must still be equal, as the picture is grey.
      EXPECT_NEAR(channel(2, 10), 40 * 31 / 255, 1);
      EXPECT_EQ(channel(2, 10), channel(2, 0));
      EXPECT_NEAR(channel(13, 5), 200 * 31 / 255, 1);
    } else {
      EXPECT_GE(channel(2, 10), 29);
      EXPECT_LE(channel(2, 0), 2);
      EXPECT_LE(channel(13, 10), 2);
      EXPECT_GE(channel(13, 0), 29);
    }
  }
}

// These kinds are refused outright, unlike the 1-bit BMP and the 2-bit palette PNG, which decode
// to a blank picture of their size. The short entries end within or just after a file signature.
TEST(ZvImageDecode, UnsupportedKindsAndUnknownDataGiveNothing) {
  const Bytes cases[] = {test::png_grey(), test::png_rgb16(), Bytes{}, Bytes{'B'}, Bytes{'G', 'I', 'F', '8', '9', 'a'}, Bytes{0x89, 'P', 'N', 'G'}, Bytes{0xFF, 0xD8}};
  for (const auto& data : cases) EXPECT_FALSE(decode_exact(data)) << data.size();
}

// Every proper prefix of every picture is truncated: no picture, and no read past its end.
TEST(ZvImageDecode, EveryTruncationGivesNothing) {
  for (const auto& [name, data] : test::all_fixtures()) {
    // These entries are already cut, so they are tried once as they stand. The loop below needs
    // whole files and stops one byte short of the full size.
    if (name.starts_with("truncated")) {
      EXPECT_FALSE(decode_exact(data)) << name;
      continue;
    }
    for (std::size_t keep = 0; keep < data.size(); ++keep) ASSERT_FALSE(decode_exact(test::cut(data, keep))) << name << " cut to " << keep;
  }
}

TEST(ZvImageDecode, AbsurdSizesAreRefusedBeforeAllocation) {
  auto bmp_claiming = [](std::uint32_t w, std::uint32_t h) {
    Bytes b = test::bmp24();
    // Overwrites the little-endian width at byte 18 and height at byte 22, leaving the file's few
    // pixel bytes as they were. A width of 70000 is stored as 70 11 01 00 in hex.
    for (int i = 0; i < 4; ++i) b[18 + i] = static_cast<std::uint8_t>(w >> (8 * i)), b[22 + i] = static_cast<std::uint8_t>(h >> (8 * i));
    return b;
  };
  // 70000 * 70000 is 4.9 billion, more than 32 bits can hold, so a size computed in 32 bits would
  // wrap to a smaller number.
  const Bytes cases[] = {
      test::png_claiming(100000, 100000), test::png_claiming(16383, 1), test::png_claiming(0x7FFFFFFF, 1),
      bmp_claiming(0x7FFFFFFF, 1), bmp_claiming(1, 0x7FFFFFFF), bmp_claiming(70000, 70000), bmp_claiming(3, 0xFFFFFFFE /* -2: top-down */),
      bmp_claiming(0, 2),
  };
  for (const auto& data : cases) EXPECT_FALSE(decode_exact(data));
  // The device's own limits apply too: a 3 x 2 picture over a 4-pixel limit is refused.
  platform::image::Limits tiny;
  tiny.max_pixels = 4;
  EXPECT_FALSE(decode_exact(test::bmp24(), tiny));
  // The picture has 2 * 2 = 4 pixels, so a limit of 3 refuses it and a limit of 4 accepts it: the
  // limit is inclusive.
  EXPECT_FALSE(decode_exact(test::png_rgb(), platform::image::Limits{3, 16384, 1 << 20}));
  EXPECT_TRUE(decode_exact(test::png_rgb(), platform::image::Limits{4, 16384, 1 << 20}));
}

TEST(ZvImageDecode, BmpPaletteIndexesPastTheFileAreTransparent) {
  Bytes b = test::bmp8();   // 4 palette entries, then 8 pixel bytes: 70 bytes in all
  // BMP rows are stored bottom first, so the last byte of the file is the rightmost pixel of the
  // top row, read back below as (3, 0). Entry 255 would start at 54 + 4 * 255 = 1074.
  b[b.size() - 1] = 0xFF;   // entry 255 would lie far past the end
  auto p = decode_exact(b);
  ASSERT_TRUE(p);
  EXPECT_EQ(px(*p, 3, 0), 0);
  b[b.size() - 1] = 4;  // entry 4 lies in the pixel bytes (54 + 16 = 70: the rows themselves)
  EXPECT_TRUE(decode_exact(b));
}

TEST(ZvImageDecode, MaskMarksOpaquePixelsAndOnlyExistsWithTransparency) {
  auto p = decode_exact(test::bmp24());
  ASSERT_TRUE(p);
  HBITMAP mask = create_mask(nullptr, p->pixels.data(), p->width, p->height, p->stride);
  ASSERT_TRUE(mask);
  DIBSECTION ds{};
  // GetObject fills a whole DIBSECTION only for a DIB section, so the returned size also proves
  // the kind of bitmap.
  ASSERT_EQ(GetObject(mask, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 1);
  EXPECT_EQ(ds.dsBmih.biHeight, -2);  // top-down, as the picture
  const auto* bits = static_cast<const std::uint8_t*>(ds.dsBm.bmBits);
  // The leftmost pixel is the highest bit and a set bit means opaque: 1, 0, 1 gives 0xA0, and
  // three opaque pixels give 0xE0.
  EXPECT_EQ(bits[0], 0xA0);  // red, (magenta), white
  EXPECT_EQ(bits[4], 0xE0);  // row 1 at the 4-byte mask stride
  DeleteObject(mask);

  for (const Bytes& opaque : {test::png_palette8(false), test::jpeg(false), test::png_rgba()}) {
    auto q = decode_exact(opaque);
    ASSERT_TRUE(q);
    EXPECT_FALSE(create_mask(nullptr, q->pixels.data(), q->width, q->height, q->stride));
  }
  // Each of these has at least one transparent pixel: palette index 0, the word 0x03E0, and the
  // magenta entry.
  for (const Bytes& keyed : {test::png_palette8(true), test::bmp16(), test::bmp8()}) {
    auto q = decode_exact(keyed);
    ASSERT_TRUE(q);
    HBITMAP m = create_mask(nullptr, q->pixels.data(), q->width, q->height, q->stride);
    EXPECT_TRUE(m);
    DeleteObject(m);
  }
}

TEST(ZvImageDecode, ColourDibHoldsThePixelsAsFiveFiveFive) {
  auto p = decode_exact(test::png_rgb());
  ASSERT_TRUE(p);
  HBITMAP dib = create_colour_dib(nullptr, p->pixels.data(), p->width, p->height, p->stride, 16);
  ASSERT_TRUE(dib);
  DIBSECTION ds{};
  ASSERT_EQ(GetObject(dib, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
  EXPECT_EQ(ds.dsBmih.biHeight, -2);
  EXPECT_EQ(ds.dsBitfields[0], 0x7C00u);
  // Two pixels fill the 4-byte stride exactly, so no padding bytes take part in the comparison.
  EXPECT_EQ(std::memcmp(ds.dsBm.bmBits, p->pixels.data(), p->pixels.size()), 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  // Five bits per channel come back as 248 for full intensity, hence the masking of the expected
  // colour. Blue at (0, 1) shows that the second row lies below the first.
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0) & 0xF8F8F8);
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 255) & 0xF8F8F8);
  // The bitmap must be out of the device context before either is deleted, since GDI does not
  // delete a bitmap that is still selected.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(dib);
  EXPECT_FALSE(create_colour_dib(nullptr, nullptr, 2, 2, 4, 16));
}

}  // namespace
}  // namespace nav::zvimage
