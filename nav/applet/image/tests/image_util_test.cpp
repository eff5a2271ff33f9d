// The picture routines on the environment's drawing parts: the BMP encoders byte for byte, the
// icon-sheet cutter on good and hostile sheets, images from bytes, and the enlarged, clipped
// and rotated drawing probed pixel by pixel in the back buffer.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "nav/applet/image/image_util.h"
#include "nav/applet/tests/applet_fixture.h"
#include "nav/draw/tests/draw_fixture.h"
#include "nav/draw/tests/zvimage_fixtures.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"

namespace {

using nav::test::Bytes;

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint32_t le16(const std::uint8_t* p) { return p[0] | p[1] << 8; }

// The encoded buffer as bytes, freed; `size` is read once the block is made.
Bytes take(std::uint8_t* block, const std::int32_t* size) {
  if (!block) return {};
  Bytes out(block, block + *size);
  Helper_Free(block);
  return out;
}

// An 8-bit sheet whose pixel (x, y) (y from the top) is colour(x, y); palette entry i is colour
// i's RGB value from `palette`.
Bytes sheet8(int width, int height, const std::vector<std::uint32_t>& palette, auto colour) {
  const int row = (width + 3) & ~3;
  Bytes rows(static_cast<std::size_t>(row * height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) rows[static_cast<std::size_t>((height - 1 - y) * row + x)] = static_cast<std::uint8_t>(colour(x, y));
  std::vector<std::uint32_t> full = palette;
  full.resize(256, 0);
  return nav::test::bmp(width, height, 8, full, rows);
}

class ImageUtil : public applettest::AppletTest {
 protected:
  void SetUp() override {
    AppletTest::SetUp();
    start();
    display_ = env_->display;
    ASSERT_NE(display_, nullptr);
  }

  // A bitmap record with the given pixel bytes (rows top to bottom, `stride` bytes each).
  IBitmap* bitmap(int width, int height, int bits, int stride, const Bytes& pixels, std::uint8_t green_bits = 15,
                  const Bytes& palette = {}) {
    void* out = nullptr;
    EXPECT_EQ(IShell_CreateInstance(shell_, CLSID_DIB, &out), NAV_SUCCESS);
    BitmapObject* b = Bitmap_Record(static_cast<IBitmap*>(out));
    b->pixels = static_cast<std::uint8_t*>(Helper_Malloc(pixels.size()));
    std::memcpy(b->pixels, pixels.data(), pixels.size());
    if (!palette.empty()) {
      b->palette = static_cast<std::uint8_t*>(Helper_Malloc(palette.size()));
      std::memcpy(b->palette, palette.data(), palette.size());
    }
    b->width = static_cast<std::uint16_t>(width);
    b->height = static_cast<std::uint16_t>(height);
    b->stride = static_cast<std::int16_t>(stride);
    b->bits_per_pixel = static_cast<std::uint8_t>(bits);
    b->green_bits = green_bits;
    return static_cast<IBitmap*>(out);
  }

  IImage* image_of(const Bytes& bytes) {
    IImage* image = Image_FromBytes(shell_, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_NE(image, nullptr);
    return image;
  }

  NavRGB at(int x, int y) { return envtest::pixel(env_, x, y); }
  void clear_screen() {
    NavRect all{0, 0, 240, 320};
    IDisplay_SetClipRect(display_, nullptr);
    IDisplay_DrawRect(display_, &all, NAV_RGB(255, 255, 255), NAV_RGB(255, 255, 255), NAV_RECT_FILL);
  }
  // The columns (or rows) in [from, to) of line `fixed` that hold `colour`.
  int count_in_row(int y, int from, int to, NavRGB colour) {
    int n = 0;
    for (int x = from; x < to; ++x) n += at(x, y) == colour;
    return n;
  }

  IDisplay* display_ = nullptr;
};

using drawtest::kRed;
using drawtest::kWhite;

// A 10 x 10 red picture (24-bit BMP).
Bytes red_square(int side) {
  const int row = (side * 3 + 3) & ~3;
  Bytes rows(static_cast<std::size_t>(row * side), 0);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) rows[static_cast<std::size_t>(y * row + x * 3 + 2)] = 0xFF;
  return nav::test::bmp(side, side, 24, {}, rows);
}

TEST_F(ImageUtil, EncodeBmpWritesEachDepthByteForByte) {
  // 5-5-5, 3 pixels wide: rows of 6 bytes padded to 8, bit-field masks, bottom row first.
  const Bytes pixels = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
  IBitmap* b555 = bitmap(3, 2, 16, 8, pixels, 15);
  std::int32_t size = 0;
  Bytes out = take(Image_EncodeBmp(b555, 0, 0, 3, 2, &size), &size);
  ASSERT_EQ(out.size(), 12u + 70 + 8 * 2);
  EXPECT_EQ(out[0], 12);
  EXPECT_STREQ(reinterpret_cast<const char*>(&out[2]), "image/bmp");
  const std::uint8_t* f = out.data() + 12;
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(le32(f + 2), 70u + 8 * 2);
  EXPECT_EQ(le32(f + 6), 0u);
  EXPECT_EQ(le32(f + 10), 70u);
  EXPECT_EQ(le32(f + 14), 40u);
  EXPECT_EQ(le32(f + 18), 3u);
  EXPECT_EQ(le32(f + 22), 2u);
  EXPECT_EQ(le16(f + 26), 1u);
  EXPECT_EQ(le16(f + 28), 16u);
  EXPECT_EQ(le32(f + 30), 3u);
  for (int i = 34; i < 54; ++i) EXPECT_EQ(f[i], 0) << i;
  EXPECT_EQ(le32(f + 54), 0x7C00u);
  EXPECT_EQ(le32(f + 58), 0x03E0u);
  EXPECT_EQ(le32(f + 62), 0x001Fu);
  EXPECT_EQ(le32(f + 66), 0u);
  EXPECT_EQ(Bytes(f + 70, f + 86), (Bytes{7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}));

  // A region: the right pixel of the top row.
  Bytes one = take(Image_EncodeBmp(b555, 2, 0, 1, 1, &size), &size);
  ASSERT_EQ(one.size(), 12u + 70 + 4);
  EXPECT_EQ(Bytes(one.begin() + 82, one.end()), (Bytes{5, 6, 0, 0}));
  IBitmap_Release(b555);

  struct Mask {
    std::uint8_t green_bits;
    std::uint32_t red, green, blue;
  };
  for (const Mask& m : {Mask{16, 0xF800, 0x07E0, 0x001F}, Mask{15, 0x7C00, 0x03E0, 0x001F}, Mask{0, 0, 0, 0}}) {
    IBitmap* b = bitmap(1, 1, 16, 4, {1, 2, 0, 0}, m.green_bits);
    Bytes e = take(Image_EncodeBmp(b, 0, 0, 1, 1, &size), &size);
    ASSERT_EQ(e.size(), 12u + 70 + 4);
    EXPECT_EQ(le32(&e[12 + 54]), m.red);
    EXPECT_EQ(le32(&e[12 + 58]), m.green);
    EXPECT_EQ(le32(&e[12 + 62]), m.blue);
    IBitmap_Release(b);
  }

  // 24 bits: no masks, header 54.
  IBitmap* b24 = bitmap(2, 1, 24, 8, {1, 2, 3, 4, 5, 6, 0, 0});
  Bytes e24 = take(Image_EncodeBmp(b24, 0, 0, 2, 1, &size), &size);
  ASSERT_EQ(e24.size(), 12u + 54 + 8);
  EXPECT_EQ(le32(&e24[12 + 10]), 54u);
  EXPECT_EQ(le32(&e24[12 + 30]), 0u);
  EXPECT_EQ(Bytes(e24.begin() + 66, e24.end()), (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));
  IBitmap_Release(b24);

  // 8 and 4 bits carry 256 and 16 palette entries of blue, green, red and 255.
  Bytes palette(256 * 4);
  for (int i = 0; i < 256; ++i) palette[static_cast<std::size_t>(4 * i)] = static_cast<std::uint8_t>(i), palette[4 * i + 3] = 7;
  IBitmap* b8 = bitmap(2, 1, 8, 4, {9, 8, 0, 0}, 0, palette);
  Bytes e8 = take(Image_EncodeBmp(b8, 0, 0, 2, 1, &size), &size);
  ASSERT_EQ(e8.size(), 12u + 1078 + 4);
  EXPECT_EQ(le32(&e8[12 + 10]), 1078u);
  EXPECT_EQ(e8[12 + 54 + 4 * 200], 200);
  EXPECT_EQ(e8[12 + 54 + 4 * 200 + 3], 255);
  EXPECT_EQ(Bytes(e8.end() - 4, e8.end()), (Bytes{9, 8, 0, 0}));
  IBitmap_Release(b8);
  IBitmap* b4 = bitmap(4, 1, 4, 4, {0x12, 0x34, 0, 0}, 0, palette);
  Bytes e4 = take(Image_EncodeBmp(b4, 0, 0, 4, 1, &size), &size);
  ASSERT_EQ(e4.size(), 12u + 118 + 4);
  EXPECT_EQ(le32(&e4[12 + 10]), 118u);
  EXPECT_EQ(e4[12 + 54 + 4 * 15], 15);
  EXPECT_EQ(e4[12 + 54 + 4 * 15 + 3], 255);
  EXPECT_EQ(Bytes(e4.end() - 4, e4.end()), (Bytes{0x12, 0x34, 0, 0}));

  // Regions outside the bitmap and other depths give nothing.
  for (auto [sx, sy, w, h] : {std::array{-1, 0, 1, 1}, {0, 0, 5, 1}, {3, 0, 2, 1}, {0, 1, 1, 1}, {0, 0, 0, 1}})
    EXPECT_EQ(Image_EncodeBmp(b4, sx, sy, w, h, &size), nullptr) << sx << "," << sy << " " << w << "x" << h;
  IBitmap_Release(b4);
  IBitmap* b32 = bitmap(1, 1, 32, 4, {0, 0, 0, 0});
  EXPECT_EQ(Image_EncodeBmp(b32, 0, 0, 1, 1, &size), nullptr);
  IBitmap_Release(b32);
}

TEST_F(ImageUtil, EncodeFrameBmpTakesTheCellOfTheDecodedPicture) {
  // 160 x 32: 16 x 16 cells, cell n in colour n (exact in 5-5-5).
  std::vector<std::uint32_t> palette;
  for (int n = 0; n < 20; ++n) palette.push_back(static_cast<std::uint32_t>((n * 8) << 16 | (248 - n * 8) << 8 | 0x40));
  IImage* image = image_of(sheet8(160, 32, palette, [](int x, int y) { return (y / 16) * 10 + x / 16; }));
  ASSERT_NE(image, nullptr);
  IBitmap* whole = nullptr;
  ASSERT_EQ(Image_GetBitmap(shell_, display_, image, &whole), NAV_SUCCESS);
  std::int32_t size = 0, expected_size = 0;
  Bytes expected = take(Image_EncodeBmp(whole, 16, 16, 16, 16, &expected_size), &expected_size);
  Bytes cell = take(Image_EncodeFrameBmp(shell_, image, 16, 16, 12, &size), &size);
  ASSERT_FALSE(cell.empty());
  EXPECT_EQ(cell, expected);
  // The pixels are cell 12's colour: palette entry 11.
  const std::uint32_t word = le16(&cell[12 + 70]);
  EXPECT_EQ(word, 0x8000u | ((11 * 8) * 31 / 255) << 10 | ((248 - 11 * 8) * 31 / 255) << 5 | (0x40 * 31 / 255));
  EXPECT_EQ(Image_EncodeFrameBmp(shell_, image, 16, 16, 21, &size), nullptr);
  EXPECT_EQ(Image_EncodeFrameBmp(shell_, image, 16, 16, 0, &size), nullptr);
  IBitmap_Release(whole);
  IImage_Release(image);

  // Without a picture there is no bitmap to take.
  void* empty = nullptr;
  ASSERT_EQ(IShell_CreateInstance(shell_, CLSID_IMAGE_PNG, &empty), NAV_SUCCESS);
  IBitmap* none = nullptr;
  EXPECT_EQ(Image_GetBitmap(shell_, display_, static_cast<IImage*>(empty), &none), NAV_EFAILED);
  EXPECT_EQ(Image_GetBitmap(shell_, display_, nullptr, &none), NAV_EMISSINGARG);
  IImage_Release(static_cast<IImage*>(empty));
}

TEST_F(ImageUtil, CellTo4BitBmpCutsACellAndRefusesWhatTheSheetDoesNotHold) {
  // 64 x 32 with 16 x 8 cells: 4 columns, 4 rows; cell n holds colours n and n + 1 on
  // alternate pixels, its bottom row colour 100.
  std::vector<std::uint32_t> palette(256);
  for (int i = 0; i < 256; ++i) palette[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i) * 0x010203u;
  const Bytes sheet = sheet8(64, 32, palette, [](int x, int y) {
    const int n = (y / 8) * 10 + x / 16 + 1;  // ten cells a row, as the sheet rule counts them
    return y % 8 == 7 ? 100 : n + x % 2;
  });
  std::int32_t size = 0;
  // Cell 2: column 1, row 0.
  Bytes cell = take(Image_CellTo4BitBmp(sheet.data(), static_cast<std::uint32_t>(sheet.size()), 16, 8, 2, &size), &size);
  ASSERT_EQ(cell.size(), 12u + 118 + 8 * 8);
  const std::uint8_t* f = cell.data() + 12;
  EXPECT_EQ(le32(f + 2), 118u + 64);
  EXPECT_EQ(le32(f + 10), 118u);
  EXPECT_EQ(le32(f + 18), 16u);
  EXPECT_EQ(le32(f + 22), 8u);
  EXPECT_EQ(le16(f + 28), 4u);
  // Colours in the order met: the bottom row (100) first, then 2 and 3.
  EXPECT_EQ(le32(f + 54), 100u * 0x010203u | 0xFF000000u);
  EXPECT_EQ(le32(f + 58), 2u * 0x010203u | 0xFF000000u);
  EXPECT_EQ(le32(f + 62), 3u * 0x010203u | 0xFF000000u);
  EXPECT_EQ(f[118], 0x00);        // bottom row: index 0 everywhere
  EXPECT_EQ(f[118 + 8], 0x12);    // next row: 2, 3 alternating, high half first
  EXPECT_EQ(f[118 + 8 + 7], 0x12);

  struct Refused {
    const char* what;
    int width, height, cell;
  };
  for (const Refused& r : {Refused{"cell 0", 16, 8, 0}, Refused{"past columns x rows", 16, 8, 17},
                           Refused{"column past the width", 16, 8, 5}, Refused{"cell width 0", 0, 8, 1},
                           Refused{"cell height 256", 16, 256, 1}}) {
    EXPECT_EQ(Image_CellTo4BitBmp(sheet.data(), static_cast<std::uint32_t>(sheet.size()), r.width, r.height, r.cell, &size),
              nullptr)
        << r.what;
  }

  // Hostile headers: more rows than the data holds, 24 bits, the pixels past the end.
  Bytes tall = sheet8(16, 8, palette, [](int, int) { return 1; });
  tall.resize(1078 + 200);
  tall[22] = 0xE8, tall[23] = 0x03;  // 1000 rows
  EXPECT_EQ(Image_CellTo4BitBmp(tall.data(), static_cast<std::uint32_t>(tall.size()), 16, 8, 1, &size), nullptr);
  Bytes deep = sheet;
  deep[28] = 24;
  EXPECT_EQ(Image_CellTo4BitBmp(deep.data(), static_cast<std::uint32_t>(deep.size()), 16, 8, 1, &size), nullptr);
  Bytes far = sheet;
  far[10] = 0xFF, far[11] = 0xFF, far[12] = 0x0F;
  EXPECT_EQ(Image_CellTo4BitBmp(far.data(), static_cast<std::uint32_t>(far.size()), 16, 8, 1, &size), nullptr);
  EXPECT_EQ(Image_CellTo4BitBmp(sheet.data(), 40, 16, 8, 1, &size), nullptr);
}

TEST_F(ImageUtil, SeventeenthColourTurnsTheRestOfTheCellToIndexZero) {
  // One 20 x 1 cell: colours 1..20 in turn.
  std::vector<std::uint32_t> palette(256);
  for (int i = 0; i < 256; ++i) palette[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i);
  const Bytes sheet = sheet8(20, 1, palette, [](int x, int) { return x + 1; });
  std::int32_t size = 0;
  Bytes cell = take(Image_CellTo4BitBmp(sheet.data(), static_cast<std::uint32_t>(sheet.size()), 20, 1, 1, &size), &size);
  ASSERT_EQ(cell.size(), 12u + 118 + 12);
  const std::uint8_t* row = cell.data() + 12 + 118;
  EXPECT_EQ(Bytes(row, row + 10), (Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x00, 0x00}));
  EXPECT_EQ(le32(cell.data() + 12 + 54 + 4 * 15), 16u | 0xFF000000u);
}

TEST_F(ImageUtil, FromBytesAsksForThePngClassForJpegDataAndStillDecodesIt) {
  static std::vector<std::uint32_t> asked;
  static NavClassFactory png_factory = nullptr;
  asked.clear();
  png_factory = Env_FindClass(CLSID_IMAGE_PNG);
  ASSERT_NE(png_factory, nullptr);
  auto spy = [](std::uint32_t clsid, IShell* shell, IModule* module, void** out) {
    asked.push_back(clsid);
    return png_factory(clsid, shell, module, out);
  };
  for (std::uint32_t clsid : {CLSID_IMAGE_PNG, CLSID_IMAGE_BMP, CLSID_IMAGE_JPEG}) Env_RegisterClass(clsid, spy);
  for (const auto& [bytes, clsid] : {std::pair{nav::test::jpeg(), CLSID_IMAGE_PNG}, {red_square(4), CLSID_IMAGE_BMP}}) {
    asked.clear();
    IImage* image = Image_FromBytes(shell_, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(asked, std::vector<std::uint32_t>{clsid});
    NavImageInfo info{};
    IImage_GetInfo(image, &info);
    EXPECT_GT(info.width, 0);
    IImage_Release(image);
  }
  EXPECT_EQ(Image_FromBytes(shell_, nullptr, 10), nullptr);
}

TEST_F(ImageUtil, DrawScaledEnlargesFromThePointAndCutsAtTheClip) {
  IImage* ten = image_of(red_square(10));
  IImage* eight = image_of(red_square(8));
  ASSERT_TRUE(ten && eight);
  struct Case {
    const char* what;
    IImage* image;
    int x, y, mode;
    NavRect clip;
    int from_x, to_x, from_y, to_y;  // the red box, or from_x == to_x for nothing
  };
  const Case cases[] = {
      {"mode 2", ten, 20, 30, 2, {0, 0, 240, 320}, 20, 40, 30, 50},
      {"mode 4", eight, 0, 100, 4, {0, 0, 240, 320}, 0, 32, 100, 132},
      {"mode 8", eight, 100, 100, 8, {0, 0, 240, 320}, 100, 164, 100, 164},
      {"mode 1", ten, 5, 5, 1, {0, 0, 240, 320}, 5, 15, 5, 15},
      {"mode 3", ten, 20, 30, 3, {0, 0, 240, 320}, 0, 0, 0, 0},
      {"cut at the clip's right and bottom", ten, 40, 40, 2, {0, 0, 50, 52}, 40, 50, 40, 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_screen();
    IDisplay_SetClipRect(display_, &c.clip);
    Image_DrawScaled(display_, c.image, c.mode == 1 ? 10 : (c.image == ten ? 10 : 8), c.image == ten ? 10 : 8, c.x, c.y,
                     c.mode);
    IDisplay_SetClipRect(display_, nullptr);
    if (c.from_x == c.to_x) {
      for (int y = 0; y < 80; ++y) EXPECT_EQ(count_in_row(y, 0, 240, kRed), 0) << y;
      continue;
    }
    for (int y = c.from_y - 1; y <= c.to_y; ++y) {
      const bool inside = y >= c.from_y && y < c.to_y;
      EXPECT_EQ(count_in_row(y, 0, 240, kRed), inside ? c.to_x - c.from_x : 0) << "row " << y;
      if (inside) {
        EXPECT_EQ(at(c.from_x, y), kRed);
        EXPECT_EQ(at(c.to_x - 1, y), kRed);
      }
    }
  }
  // Image_Draw reads the size from the image.
  clear_screen();
  Image_Draw(display_, ten, 60, 60, 2);
  EXPECT_EQ(count_in_row(61, 0, 240, kRed), 20);
  EXPECT_EQ(at(79, 79), kRed);
  EXPECT_EQ(at(80, 80), kWhite);
  IImage_Release(ten);
  IImage_Release(eight);
}

TEST_F(ImageUtil, RotateTurnsThePictureInsideTheBoxOfItsAngle) {
  // A 40 x 4 red bar.
  const int row = (40 * 3 + 3) & ~3;
  Bytes rows(static_cast<std::size_t>(row * 4), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 40; ++x) rows[static_cast<std::size_t>(y * row + x * 3 + 2)] = 0xFF;
  IImage* bar = image_of(nav::test::bmp(40, 4, 24, {}, rows));
  ASSERT_NE(bar, nullptr);
  const NavRect clip{0, 0, 240, 320};
  auto shot = [&](int angle) {
    clear_screen();
    Image_Rotate(display_, clip, bar, 120, 160, angle, 1.0);
    std::vector<bool> red;
    for (int y = 130; y < 190; ++y)
      for (int x = 90; x < 150; ++x) red.push_back(at(x, y) == kRed);
    return red;
  };
  const auto minus30 = shot(-30), plus30 = shot(30), minus330 = shot(330), flat = shot(0);
  auto differing = [](const std::vector<bool>& a, const std::vector<bool>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
  };
  const int red = static_cast<int>(std::count(minus30.begin(), minus30.end(), true));
  EXPECT_GT(red, 100);
  // -30 and 330 are the same turn in the same box (the matrices may differ in their last bit).
  EXPECT_LE(differing(minus30, minus330) * 20, red);
  EXPECT_GT(differing(minus30, plus30) * 2, red) << "+30 turns the other way";
  // -30 is +30 mirrored top to bottom about the centre.
  auto red_at = [](const std::vector<bool>& shot, int x, int y) { return shot[static_cast<std::size_t>((y - 130) * 60 + (x - 90))]; };
  int mirrored = 0, total = 0;
  for (int y = 132; y < 189; ++y)
    for (int x = 90; x < 150; ++x) {
      if (!red_at(plus30, x, y)) continue;
      ++total;
      // The box's centre row may sit half a pixel off the point.
      mirrored += red_at(minus30, x, 319 - y) || red_at(minus30, x, 320 - y) || red_at(minus30, x, 321 - y);
    }
  EXPECT_GT(total, 100);
  EXPECT_GE(mirrored * 10, total * 9) << mirrored << " of " << total;
  // Unturned, the bar lies centred on the point.
  EXPECT_TRUE(red_at(flat, 100, 160));
  EXPECT_TRUE(red_at(flat, 139, 159));
  EXPECT_FALSE(red_at(flat, 99, 160));
  EXPECT_FALSE(red_at(flat, 120, 165));
  IImage_Release(bar);
}

TEST_F(ImageUtil, DrawRotatedCentresTheScaledBoxAndCutsAtTheClip) {
  IImage* ten = image_of(red_square(10));
  ASSERT_NE(ten, nullptr);
  clear_screen();
  // Scale 1: the picture centred on (50, 50) of a clip rectangle at (10, 20).
  Image_DrawRotated(nullptr, NavRect{10, 20, 200, 200}, ten, 50, 50, 1.0);
  EXPECT_EQ(at(55, 65), kRed);
  EXPECT_EQ(at(64, 74), kRed);
  EXPECT_EQ(at(54, 65), kWhite);
  EXPECT_EQ(at(65, 74), kWhite);
  // Crossing the clip's left edge: cut there.
  clear_screen();
  Image_DrawRotated(nullptr, NavRect{100, 0, 100, 100}, ten, 2, 50, 1.0);
  EXPECT_EQ(count_in_row(50, 0, 240, kRed), 7);
  EXPECT_EQ(at(100, 50), kRed);
  EXPECT_EQ(at(99, 50), kWhite);
  IImage_Release(ten);
}

}  // namespace
