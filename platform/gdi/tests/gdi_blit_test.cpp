// Blits: copies between formats, overlapping copies, scaling and mirroring, masks, colour
// keys, monochrome conversions and DIBs held by the caller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/tests/canvas.h"

namespace platform::test {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kWhite565 = RGB(0xF8, 0xFC, 0xF8);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(0xF8, 0, 0);
constexpr COLORREF kGreen = RGB(0, 0xFC, 0);
constexpr COLORREF kBlue = RGB(0, 0, 0xF8);
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kMagenta565 = RGB(0xF8, 0, 0xF8);

// A 4 x 2 picture: red green blue magenta / blue magenta red green.
void paint_source(HDC dc) {
  const COLORREF row0[] = {kRed, kGreen, kBlue, kMagenta};
  const COLORREF row1[] = {kBlue, kMagenta, kRed, kGreen};
  for (int x = 0; x < 4; ++x) {
    SetPixel(dc, x, 0, row0[x]);
    SetPixel(dc, x, 1, row1[x]);
  }
}

TEST(GdiBlit, CopiesBetweenFormats) {
  for (PixelFormat f : {PixelFormat::Rgb565, PixelFormat::Rgb555, PixelFormat::Rgb24, PixelFormat::Rgb32}) {
    SCOPED_TRACE(static_cast<int>(f));
    Canvas source(4, 2, f), dest;
    dest.fill(kWhite);
    paint_source(source.dc);
    ASSERT_TRUE(BitBlt(dest.dc, 100, 200, 4, 2, source.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dest.at(100, 200), kRed);
    EXPECT_EQ(dest.at(103, 200), kMagenta565);
    EXPECT_EQ(dest.at(101, 201), kMagenta565);
    EXPECT_EQ(dest.at(104, 200), kWhite565);
    EXPECT_EQ(dest.at(100, 202), kWhite565);
    // Source positions outside the source leave the destination alone.
    dest.fill(kWhite);
    BitBlt(dest.dc, 0, 0, 10, 10, source.dc, -2, -1, SRCCOPY);
    EXPECT_EQ(dest.at(1, 1), kWhite565);
    EXPECT_EQ(dest.at(2, 1), kRed);
    EXPECT_EQ(dest.at(6, 1), kWhite565);
  }
}

TEST(GdiBlit, OverlappingCopyWithinOneSurface) {
  Canvas canvas(64, 64);
  canvas.fill_pattern();
  std::vector<COLORREF> before;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) before.push_back(canvas.at(x, y));
  BitBlt(canvas.dc, 3, 2, 50, 50, canvas.dc, 0, 0, SRCCOPY);
  for (int y = 2; y < 52; ++y)
    for (int x = 3; x < 53; ++x) ASSERT_EQ(canvas.at(x, y), before[(y - 2) * 64 + (x - 3)]) << x << "," << y;
  BitBlt(canvas.dc, 0, 0, 50, 50, canvas.dc, 3, 2, SRCCOPY);  // and back the other way
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(canvas.at(x, y), before[y * 64 + x]) << x << "," << y;
}

TEST(GdiBlit, TernaryOperations) {
  struct Case {
    DWORD rop;
    COLORREF source, dest, brush, result;
  } cases[] = {
      {SRCCOPY, kRed, kBlue, kGreen, kRed},
      {SRCAND, RGB(0xF8, 0xFC, 0), RGB(0, 0xFC, 0xF8), 0, RGB(0, 0xFC, 0)},
      {SRCPAINT, kRed, kBlue, 0, RGB(0xF8, 0, 0xF8)},
      {SRCINVERT, kWhite, kRed, 0, RGB(0, 0xFC, 0xF8)},
      {NOTSRCCOPY, kRed, kBlue, 0, RGB(0, 0xFC, 0xF8)},
      {PATCOPY, kRed, kBlue, kGreen, kGreen},
      {PATINVERT, kRed, kBlue, kGreen, RGB(0, 0xFC, 0xF8)},
      {DSTINVERT, kRed, kBlue, kGreen, RGB(0xF8, 0xFC, 0)},
      {BLACKNESS, kRed, kBlue, kGreen, kBlack},
      {WHITENESS, kRed, kBlue, kGreen, kWhite565},
      {MERGECOPY, RGB(0xF8, 0xFC, 0), kBlue, kGreen, kGreen},  // P & S
      {0x00B8074A, kRed, kBlue, kGreen, kGreen},                 // P where S is 0, D where S is 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rop);
    Canvas source(1, 1), dest(1, 1);
    SetPixel(source.dc, 0, 0, c.source);
    SetPixel(dest.dc, 0, 0, c.dest);
    HBRUSH brush = CreateSolidBrush(c.brush);
    SelectObject(dest.dc, brush);
    ASSERT_TRUE(BitBlt(dest.dc, 0, 0, 1, 1, source.dc, 0, 0, c.rop));
    EXPECT_EQ(dest.at(0, 0), c.result);
    SelectObject(dest.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
  }
  Canvas dest(1, 1);
  EXPECT_FALSE(BitBlt(dest.dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(BitBlt(dest.dc, 0, 0, 1, 1, nullptr, 0, 0, WHITENESS));
}

TEST(GdiBlit, StretchIsNearestNeighbourAndMirrors) {
  Canvas source(4, 2), dest(16, 8);
  paint_source(source.dc);
  dest.fill(kWhite);
  ASSERT_TRUE(StretchBlt(dest.dc, 0, 0, 8, 4, source.dc, 0, 0, 4, 2, SRCCOPY));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dest.at(x, y), source.at(x / 2, y / 2)) << x << "," << y;
  EXPECT_EQ(dest.at(8, 0), kWhite565);

  // A negative width mirrors: x + width + 1 .. x is covered, right to left.
  dest.fill(kWhite);
  StretchBlt(dest.dc, 3, 0, -4, 2, source.dc, 0, 0, 4, 2, SRCCOPY);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(dest.at(x, 0), source.at(3 - x, 0)) << x;
  EXPECT_EQ(dest.at(4, 0), kWhite565);
  // Shrinking takes the pixel under the centre of each destination pixel.
  dest.fill(kWhite);
  StretchBlt(dest.dc, 0, 0, 2, 1, source.dc, 0, 0, 4, 2, SRCCOPY);
  EXPECT_EQ(dest.at(0, 0), source.at(1, 1));
  EXPECT_EQ(dest.at(1, 0), source.at(3, 1));
}

TEST(GdiBlit, MaskBltLeavesMaskedPixelsUntouched) {
  Canvas source(8, 8), dest(8, 8);
  source.fill(kRed);
  dest.fill_pattern();
  // Mask: the left half 1 (copy), the right half 0 (masked).
  const WORD rows[8] = {0x00F0, 0x00F0, 0x00F0, 0x00F0, 0x00F0, 0x00F0, 0x00F0, 0x00F0};
  HBITMAP mask = CreateBitmap(8, 8, 1, 1, rows);
  ASSERT_TRUE(MaskBlt(dest.dc, 0, 0, 8, 8, source.dc, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
  Canvas reference(8, 8);
  reference.fill_pattern();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dest.at(x, y), x < 4 ? kRed : reference.at(x, y)) << x << "," << y;

  // The image code's masked copy: opaque pixels copied, transparent (black) pixels OR-ed in.
  dest.fill_pattern();
  SetPixel(source.dc, 5, 5, kBlack);
  MaskBlt(dest.dc, 0, 0, 8, 8, source.dc, 0, 0, mask, 0, 0, 0xEECC0020);
  EXPECT_EQ(dest.at(5, 5), reference.at(5, 5));
  EXPECT_EQ(dest.at(2, 5), kRed);

  HBITMAP colour = CreateCompatibleBitmap(dest.dc, 8, 8);
  EXPECT_FALSE(MaskBlt(dest.dc, 0, 0, 8, 8, source.dc, 0, 0, colour, 0, 0, 0xEECC0020));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  DeleteObject(colour);
  DeleteObject(mask);
}

TEST(GdiBlit, TransparentCopiesDropTheKeyColour) {
  Canvas dest(32, 32);
  MemoryBitmap image(dest.dc, 4, 2);
  paint_source(image.dc);
  for (bool from_bitmap : {false, true}) {
    SCOPED_TRACE(from_bitmap);
    dest.fill(kWhite);
    // Stretched to twice the size; the key matches what the source keeps of magenta.
    HANDLE src = from_bitmap ? static_cast<HANDLE>(image.bitmap) : static_cast<HANDLE>(image.dc);
    if (from_bitmap) SelectObject(image.dc, image.old);  // a bitmap source need not be selected
    ASSERT_TRUE(TransparentImage(dest.dc, 0, 0, 8, 4, src, 0, 0, 4, 2, kMagenta));
    if (from_bitmap) SelectObject(image.dc, image.bitmap);
    int kept = 0;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        const COLORREF s = GetPixel(image.dc, x / 2, y / 2);
        const COLORREF d = dest.at(x, y);
        if (s == kMagenta565) {
          EXPECT_EQ(d, kWhite565) << x << "," << y;
          ++kept;
        } else {
          EXPECT_EQ(d, s) << x << "," << y;
        }
      }
    EXPECT_EQ(kept, 8);
  }
  dest.fill(kWhite);
  ASSERT_TRUE(TransparentBlt(dest.dc, 10, 10, 4, 2, image.dc, 0, 0, 4, 2, kMagenta));
  EXPECT_EQ(dest.at(13, 10), kWhite565);
  EXPECT_EQ(dest.at(12, 10), kBlue);
  EXPECT_FALSE(TransparentImage(dest.dc, 0, 0, -1, 2, image.dc, 0, 0, 4, 2, kMagenta));
  EXPECT_FALSE(TransparentImage(dest.dc, 0, 0, 4, 2, nullptr, 0, 0, 4, 2, kMagenta));
}

// Colour to monochrome: 1 exactly where the source has its background colour; and back:
// 0 bits in the text colour, 1 bits in the background colour of the destination.
TEST(GdiBlit, MonochromeConversions) {
  Canvas image(240, 320);
  image.fill_pattern();
  const COLORREF key = image.at(37, 91);
  MemoryBitmap mask(CreateBitmap(240, 320, 1, 1, nullptr));
  SetBkColor(image.dc, key);
  ASSERT_TRUE(BitBlt(mask.dc, 0, 0, 240, 320, image.dc, 0, 0, SRCCOPY));
  int ones = 0;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 240; ++x) {
      const bool is_key = image.at(x, y) == key;
      ones += is_key;
      ASSERT_EQ(GetPixel(mask.dc, x, y), is_key ? kWhite : kBlack) << x << "," << y;
    }
  EXPECT_GT(ones, 0);
  EXPECT_LT(ones, 240 * 320);

  Canvas out(240, 320);
  SetTextColor(out.dc, kRed);
  SetBkColor(out.dc, kBlue);
  BitBlt(out.dc, 0, 0, 240, 320, mask.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(out.at(37, 91), kBlue);
  EXPECT_EQ(out.at(0, 0), image.at(0, 0) == key ? kBlue : kRed);

  // A compatible bitmap of a fresh memory DC is monochrome, as the platform always made it.
  HDC fresh = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(fresh, 4, 4);
  BITMAP info;
  ASSERT_EQ(GetObject(bm, sizeof(info), &info), static_cast<int>(sizeof(info)));
  EXPECT_EQ(info.bmBitsPixel, 1);
  DeleteObject(bm);
  DeleteDC(fresh);
}

// The transparent drawing of the ticker and the feed reader: a mask by key colour, the image's
// key pixels turned black with SRCAND, then SRCAND of the mask and SRCPAINT of the image.
TEST(GdiBlit, MaskedDrawingWithSrcAndAndSrcPaint) {
  Canvas target(20, 20);
  target.fill_pattern();
  Canvas reference(20, 20);
  reference.fill_pattern();
  MemoryBitmap image(target.dc, 4, 2);
  paint_source(image.dc);
  MemoryBitmap mask(CreateBitmap(4, 2, 1, 1, nullptr));
  SetBkColor(image.dc, kMagenta);
  BitBlt(mask.dc, 0, 0, 4, 2, image.dc, 0, 0, SRCCOPY);
  SetBkColor(image.dc, kBlack);
  SetTextColor(image.dc, kWhite);
  BitBlt(image.dc, 0, 0, 4, 2, mask.dc, 0, 0, SRCAND);
  EXPECT_EQ(GetPixel(image.dc, 3, 0), kBlack);
  EXPECT_EQ(GetPixel(image.dc, 0, 0), kRed);

  SetBkColor(target.dc, kWhite);
  SetTextColor(target.dc, kBlack);
  BitBlt(target.dc, 5, 5, 4, 2, mask.dc, 0, 0, SRCAND);
  BitBlt(target.dc, 5, 5, 4, 2, image.dc, 0, 0, SRCPAINT);
  EXPECT_EQ(target.at(5, 5), kRed);
  EXPECT_EQ(target.at(6, 5), kGreen);
  EXPECT_EQ(target.at(8, 5), reference.at(8, 5));  // magenta: the target shows through
  EXPECT_EQ(target.at(6, 6), reference.at(6, 6));
  EXPECT_EQ(target.at(4, 5), reference.at(4, 5));
}

// A DIB as .bmp files hold it: header, colour table, rows padded to 4 bytes.
struct Dib {
  std::vector<std::uint8_t> info;
  std::vector<std::uint8_t> bits;
  const BITMAPINFO* bmi() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

Dib make_dib(int bpp, int width, int height, const std::vector<std::uint32_t>& table,
             const std::vector<DWORD>& masks = {}) {
  Dib d;
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(h);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bpp);
  h.biCompression = masks.empty() ? BI_RGB : BI_BITFIELDS;
  h.biClrUsed = static_cast<DWORD>(table.size());
  d.info.resize(sizeof(h) + masks.size() * 4 + table.size() * 4);
  std::memcpy(d.info.data(), &h, sizeof(h));
  if (!masks.empty()) std::memcpy(d.info.data() + sizeof(h), masks.data(), masks.size() * 4);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const RGBQUAD q{static_cast<BYTE>(table[i]), static_cast<BYTE>(table[i] >> 8), static_cast<BYTE>(table[i] >> 16), 0};
    std::memcpy(d.info.data() + sizeof(h) + masks.size() * 4 + i * 4, &q, 4);
  }
  const int stride = ((width * bpp + 31) / 32) * 4;
  d.bits.assign(static_cast<std::size_t>(stride) * (height < 0 ? -height : height), 0);
  return d;
}

void put(Dib& d, int row_in_memory, int x, std::uint32_t value) {
  const auto& h = d.bmi()->bmiHeader;
  const int stride = ((h.biWidth * h.biBitCount + 31) / 32) * 4;
  std::uint8_t* row = d.bits.data() + row_in_memory * stride;
  switch (h.biBitCount) {
    case 1: row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (value << (7 - x % 8))); break;
    case 4: row[x / 2] = static_cast<std::uint8_t>(row[x / 2] | (x % 2 ? value : value << 4)); break;
    case 8: row[x] = static_cast<std::uint8_t>(value); break;
    case 16: std::memcpy(row + 2 * x, &value, 2); break;
    case 24: std::memcpy(row + 3 * x, &value, 3); break;
    case 32: std::memcpy(row + 4 * x, &value, 4); break;
  }
}

// Every depth draws upright: the first row in memory is the bottom row of a bottom-up DIB and
// the top row of a top-down one.
TEST(GdiDib, StretchDIBitsOfEveryDepth) {
  struct Case {
    int bpp;
    std::vector<std::uint32_t> table;
    std::vector<DWORD> masks;
    std::uint32_t first, second;  // raw values of the two pixels
    COLORREF first_colour, second_colour;
  } cases[] = {
      {1, {0x000000, 0xFF0000}, {}, 1, 0, kRed, kBlack},
      {4, {0, 0x00FF00, 0x0000FF}, {}, 1, 2, kGreen, kBlue},
      {8, std::vector<std::uint32_t>(256, 0x0000FF), {}, 7, 9, kBlue, kBlue},
      {16, {}, {}, 0x7C00, 0x001F, kRed, kBlue},                                // 5-5-5
      {16, {}, {0xF800, 0x07E0, 0x001F}, 0x07E0, 0xF800, kGreen, kRed},         // 5-6-5
      {24, {}, {}, 0xFF0000, 0x00FF00, kRed, kGreen},
      {32, {}, {}, 0x0000FF, 0xFF0000, kBlue, kRed},
  };
  for (const Case& c : cases) {
    for (int height : {2, -2}) {
      SCOPED_TRACE(std::to_string(c.bpp) + " bits, height " + std::to_string(height));
      Dib dib = make_dib(c.bpp, 2, height, c.table, c.masks);
      put(dib, 0, 0, c.first);   // first row in memory, first pixel
      put(dib, 1, 1, c.second);  // second row in memory, second pixel
      Canvas dest(8, 8);
      dest.fill(kWhite);
      ASSERT_EQ(StretchDIBits(dest.dc, 2, 2, 2, 2, 0, 0, 2, 2, dib.bits.data(), dib.bmi(), DIB_RGB_COLORS, SRCCOPY), 2);
      const int first_y = height > 0 ? 3 : 2, second_y = height > 0 ? 2 : 3;
      EXPECT_EQ(dest.at(2, first_y), c.first_colour);
      EXPECT_EQ(dest.at(3, second_y), c.second_colour);
      EXPECT_EQ(dest.at(4, 2), kWhite565);
    }
  }
}

TEST(GdiDib, SourceRowsOfABottomUpDibCountFromTheBottom) {
  Dib dib = make_dib(24, 1, 4, {});
  const std::uint32_t rows[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};  // memory order: bottom first
  for (int i = 0; i < 4; ++i) put(dib, i, 0, rows[i]);
  Canvas dest(4, 4);
  StretchDIBits(dest.dc, 0, 0, 1, 1, 0, 0, 1, 1, dib.bits.data(), dib.bmi(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(dest.at(0, 0), kRed);  // row 0 counted from the bottom
  StretchDIBits(dest.dc, 1, 0, 1, 2, 0, 2, 1, 2, dib.bits.data(), dib.bmi(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(dest.at(1, 0), kWhite565);  // rows 2 and 3 from the bottom, upright
  EXPECT_EQ(dest.at(1, 1), kBlue);
  // Stretched into a compatible bitmap and keyed onto the screen, as bitmap files are drawn.
  Canvas screen(8, 8);
  screen.fill(kBlack);
  MemoryBitmap temp(screen.dc, 2, 8);
  StretchDIBits(temp.dc, 0, 0, 2, 8, 0, 0, 1, 4, dib.bits.data(), dib.bmi(), DIB_RGB_COLORS, SRCCOPY);
  TransparentImage(screen.dc, 0, 0, 2, 8, temp.dc, 0, 0, 2, 8, kWhite);
  EXPECT_EQ(screen.at(0, 0), kBlack);  // the white top row was keyed out
  EXPECT_EQ(screen.at(1, 7), kRed);
}

TEST(GdiDib, BadHeadersAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(BITMAPINFOHEADER&);
    DWORD error;
  } cases[] = {
      {"short header", [](BITMAPINFOHEADER& h) { h.biSize = 12; }, ERROR_INVALID_PARAMETER},
      {"zero width", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }, ERROR_INVALID_PARAMETER},
      {"negative width", [](BITMAPINFOHEADER& h) { h.biWidth = -4; }, ERROR_INVALID_PARAMETER},
      {"zero height", [](BITMAPINFOHEADER& h) { h.biHeight = 0; }, ERROR_INVALID_PARAMETER},
      {"two planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }, ERROR_INVALID_PARAMETER},
      {"7 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 7; }, ERROR_INVALID_PARAMETER},
      {"run-length", [](BITMAPINFOHEADER& h) { h.biCompression = 1; }, ERROR_INVALID_PARAMETER},
      {"bit fields on 8 bits", [](BITMAPINFOHEADER& h) { h.biCompression = BI_BITFIELDS; }, ERROR_INVALID_PARAMETER},
      {"table too long", [](BITMAPINFOHEADER& h) { h.biClrUsed = 300; }, ERROR_INVALID_PARAMETER},
      {"huge", [](BITMAPINFOHEADER& h) { h.biWidth = 100000; h.biHeight = 100000; }, ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dib dib = make_dib(8, 2, 2, std::vector<std::uint32_t>(256, 0xFF0000));
    c.spoil(*reinterpret_cast<BITMAPINFOHEADER*>(dib.info.data()));
    Canvas dest(4, 4);
    SetLastError(0);
    EXPECT_EQ(StretchDIBits(dest.dc, 0, 0, 2, 2, 0, 0, 2, 2, dib.bits.data(), dib.bmi(), DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(dest.at(0, 0), kBlack);
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, dib.bmi(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
  }
  Dib masks = make_dib(16, 2, 2, {}, {0x0F00, 0x00F0, 0x000F});  // 4-4-4 masks are not a format here
  Canvas dest(4, 4);
  EXPECT_EQ(StretchDIBits(dest.dc, 0, 0, 2, 2, 0, 0, 2, 2, masks.bits.data(), masks.bmi(), DIB_RGB_COLORS, SRCCOPY), 0);
  Dib straddling = make_dib(16, 2, 2, {}, {0xF800, 0x07E0, 0x001F});
  reinterpret_cast<BITMAPINFOHEADER*>(straddling.info.data())->biSize = 44;  // too short to hold the masks
  EXPECT_EQ(StretchDIBits(dest.dc, 0, 0, 2, 2, 0, 0, 2, 2, straddling.bits.data(), straddling.bmi(), DIB_RGB_COLORS,
                          SRCCOPY),
            0);
  Dib good = make_dib(24, 2, 2, {});
  EXPECT_EQ(StretchDIBits(dest.dc, 0, 0, 2, 2, 0, 0, 2, 2, nullptr, good.bmi(), DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(dest.dc, 0, 0, 2, 2, 0, 0, 2, 2, good.bits.data(), good.bmi(), DIB_PAL_COLORS, SRCCOPY), 0);
}

TEST(GdiDib, DibSectionsShowTheirBitsInPlace) {
  // A 5-5-5 section with bit-field masks, bottom-up as the image code makes them top-down.
  for (int height : {3, -3}) {
    SCOPED_TRACE(height);
    Dib dib = make_dib(16, 2, height, {}, {0x7C00, 0x03E0, 0x001F});
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, dib.bmi(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    ASSERT_NE(bits, nullptr);
    const std::uint16_t red = 0x7C00;
    std::memcpy(bits, &red, 2);  // first pixel of the first row in memory
    MemoryBitmap m(section);
    EXPECT_EQ(GetPixel(m.dc, 0, height > 0 ? 2 : 0), kRed);
    SetPixel(m.dc, 1, height > 0 ? 2 : 0, kBlue);
    std::uint16_t second;
    std::memcpy(&second, static_cast<std::uint8_t*>(bits) + 2, 2);
    EXPECT_EQ(second, 0x001F);
    DIBSECTION ds;
    ASSERT_EQ(GetObject(section, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 4);
    EXPECT_EQ(ds.dsBm.bmHeight, 3);
    EXPECT_EQ(ds.dsBmih.biHeight, height);
    EXPECT_EQ(ds.dsBitfields[0], 0x7C00u);
  }
  // A 1-bit mask section with a black and white table.
  Dib mono = make_dib(1, 9, -2, {0x000000, 0xFFFFFF});
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, mono.bmi(), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  static_cast<std::uint8_t*>(bits)[0] = 0x80;
  MemoryBitmap m(section);
  EXPECT_EQ(GetPixel(m.dc, 0, 0), kWhite);
  EXPECT_EQ(GetPixel(m.dc, 1, 0), kBlack);
}

}  // namespace
}  // namespace platform::test
