#include "customization/common/dib.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/testing/temp_device.h"

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(BITMAP_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Puts a fixture on the device and answers its phone path.
std::u16string put(platform::test::TempDevice& device, const std::string& name) {
  device.write_file("Program Files/Customization/Images/" + name, fixture(name));
  return u"\\Program Files\\Customization\\Images\\" + platform::utf8_to_utf16(name);
}

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255), kMagenta = RGB(255, 0, 255),
                   kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kYellow = RGB(255, 255, 0),
                   kCyan = RGB(0, 255, 255);
constexpr COLORREF kBackground = RGB(10, 20, 30);

// The picture every colour fixture holds, top row first.
const std::vector<std::vector<COLORREF>> kPicture = {
    {kRed, kGreen, kBlue, kMagenta, kWhite},
    {kMagenta, kMagenta, kYellow, kMagenta, kMagenta},
    {kBlack, kWhite, kCyan, kGreen, kRed},
};

// A drawing surface with a memory DC on it, filled with the background colour: 32 bits a pixel,
// or the screen's own 5-6-5 format.
struct Target {
  Target(int width, int height, bool screen_format = false) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    if (screen_format) {
      bitmap = CreateCompatibleBitmap(screen, width, height);
    } else {
      BITMAPINFO info{};
      info.bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
      void* bits = nullptr;
      bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    }
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(kBackground);
    RECT all{0, 0, width, height};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    background = GetPixel(dc, 0, 0);
  }
  ~Target() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  COLORREF at(int x, int y) const { return GetPixel(dc, x, y); }
  // The colour this surface keeps for `c`.
  COLORREF kept(COLORREF c) const {
    const COLORREF before = GetPixel(dc, 0, 0);
    const COLORREF result = SetPixel(dc, 0, 0, c);
    SetPixel(dc, 0, 0, before);
    return result;
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  COLORREF background;
};

struct Loadable {
  const char* file;
  DWORD colors;
  std::size_t bits_offset;  // behind the file header
};

const Loadable kLoadable[] = {
    {"rgb24.bmp", 0, 40},
    {"rgb24_topdown.bmp", 0, 40},
    {"rgb32.bmp", 0, 40},
    {"rgb565.bmp", 0, 52},  // the three masks come before the bits
    {"indexed8_16colors.bmp", 16, 40 + 16 * 4},
    {"indexed4.bmp", 16, 40 + 16 * 4},
    {"mono1.bmp", 2, 40 + 2 * 4},
};

TEST(Dib, LoadsEveryDepthWithItsColourTableAndPalette) {
  platform::test::TempDevice device;
  for (const auto& c : kLoadable) {
    SCOPED_TRACE(c.file);
    CDib dib;
    const auto path = put(device, c.file);
    ASSERT_TRUE(dib.Load(path.c_str()));
    EXPECT_EQ(dib.GetDataSize(), fixture(c.file).size() - 14);
    EXPECT_EQ(dib.GetColorCount(), c.colors);
    const BYTE* data = reinterpret_cast<const BYTE*>(dib.GetInfo());
    EXPECT_EQ(static_cast<std::size_t>(dib.GetBits() - data), c.bits_offset);
    if (c.colors == 0) {
      EXPECT_EQ(dib.GetPalette(), nullptr);
    } else {
      ASSERT_NE(dib.GetPalette(), nullptr);
      WORD entries = 0;
      EXPECT_EQ(GetObjectW(dib.GetPalette(), sizeof(entries), &entries), static_cast<int>(sizeof(entries)));
      EXPECT_EQ(entries, c.colors);
      EXPECT_EQ(dib.GetColorTable()[1].rgbRed, c.colors == 2 ? 0 : 255);  // red in the table of 8 colours
    }
  }
}

TEST(Dib, DrawsEachDepthWithMagentaLeftOut) {
  platform::test::TempDevice device;
  for (bool screen_format : {false, true}) {
    for (const auto& c : kLoadable) {
      if (std::string(c.file) == "mono1.bmp") continue;  // a picture of its own, below
      // 5-6-5 bits have no exact magenta in 32 bits; they are made for the screen's format.
      if (std::string(c.file) == "rgb565.bmp" && !screen_format) continue;
      SCOPED_TRACE(std::string(c.file) + (screen_format ? " on 5-6-5" : " on 32 bits"));
      CDib dib;
      ASSERT_TRUE(dib.Load(put(device, c.file).c_str()));
      Target target(9, 6, screen_format);
      ASSERT_TRUE(dib.RealizePalette(target.dc));
      ASSERT_TRUE(dib.DrawTransparent(target.dc, 2, 1, 5, 3, 0, 0, 5, 3, kMagenta));
      for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 9; ++x) {
          const bool inside = x >= 2 && x < 7 && y >= 1 && y < 4;
          const COLORREF source = inside ? kPicture[y - 1][x - 2] : kMagenta;
          const COLORREF expected = source == kMagenta ? target.background : target.kept(source);
          EXPECT_EQ(target.at(x, y), expected) << x << "," << y;
        }
      }
    }
  }
}

TEST(Dib, DrawsMonochromeThroughItsTable) {
  platform::test::TempDevice device;
  CDib dib;
  ASSERT_TRUE(dib.Load(put(device, "mono1.bmp").c_str()));
  Target target(10, 2);
  ASSERT_TRUE(dib.DrawTransparent(target.dc, 0, 0, 10, 2, 0, 0, 10, 2, kMagenta));
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(target.at(x, 0), x % 2 == 0 ? kBackground : kBlue) << x;
    EXPECT_EQ(target.at(x, 1), kBlue) << x;
  }
}

TEST(Dib, StretchesAndTakesSourceRectanglesInBitmapCoordinates) {
  platform::test::TempDevice device;
  CDib bottom_up;
  ASSERT_TRUE(bottom_up.Load(put(device, "rgb24.bmp").c_str()));
  {
    // Twice the size: each source pixel covers two by two.
    Target target(10, 6);
    ASSERT_TRUE(bottom_up.DrawTransparent(target.dc, 0, 0, 10, 6, 0, 0, 5, 3, kMagenta));
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) {
        COLORREF expected = kPicture[y / 2][x / 2];
        EXPECT_EQ(target.at(x, y), expected == kMagenta ? kBackground : expected) << x << "," << y;
      }
  }
  struct Case {
    const char* file;
    std::vector<std::vector<COLORREF>> expected;
  };
  // Columns 1 to 3, rows 1 and 2: counted from the bottom of a bottom-up bitmap, from the top
  // of a top-down one. Black stands in for the key colour here.
  const Case cases[] = {
      {"rgb24.bmp", {{kGreen, kBlue, kMagenta}, {kMagenta, kYellow, kMagenta}}},
      {"rgb24_topdown.bmp", {{kMagenta, kYellow, kMagenta}, {kWhite, kCyan, kGreen}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    CDib dib;
    ASSERT_TRUE(dib.Load(put(device, c.file).c_str()));
    Target target(3, 2);
    ASSERT_TRUE(dib.DrawTransparent(target.dc, 0, 0, 3, 2, 1, 1, 3, 2, kBlack));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(target.at(x, y), c.expected[y][x]) << x << "," << y;
  }
}

TEST(Dib, BadFilesAreRefusedAndTheLoadedBitmapStays) {
  platform::test::TempDevice device;
  CDib dib;
  Target target(5, 3);
  EXPECT_FALSE(dib.DrawTransparent(target.dc, 0, 0, 5, 3, 0, 0, 5, 3, kMagenta));  // nothing loaded
  EXPECT_FALSE(dib.RealizePalette(target.dc));
  ASSERT_TRUE(dib.Load(put(device, "indexed8_16colors.bmp").c_str()));
  const BITMAPINFO* info = dib.GetInfo();
  const HPALETTE palette = dib.GetPalette();

  const char* refused[] = {
      "ten_bytes.bmp",         // shorter than the file header
      "not_bm.bmp",            // no "BM"
      "headers_only.bmp",      // no pixel bits at all
      "bits_short.bmp",        // one byte of pixels missing
      "huge_color_count.bmp",  // a colour table of 2^30 entries
      "too_many_colors.bmp",   // 257 colours for 8 bits a pixel
      "huge_size.bmp",         // rows far beyond the file
      "rle8.bmp",              // compressed bits
      "core_header.bmp",       // a 12-byte header
      "v5_header.bmp",         // a 124-byte header
      "zero_width.bmp",
      "depth_7.bmp",
  };
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(dib.Load(put(device, name).c_str()));
    EXPECT_EQ(dib.GetInfo(), info);
    EXPECT_EQ(dib.GetPalette(), palette);
    EXPECT_EQ(dib.GetColorCount(), 16u);
  }
  EXPECT_FALSE(dib.Load(u"\\Program Files\\Customization\\Images\\missing.bmp"));
  EXPECT_FALSE(dib.Load(nullptr));

  // Still drawable.
  ASSERT_TRUE(dib.DrawTransparent(target.dc, 0, 0, 5, 3, 0, 0, 5, 3, kMagenta));
  EXPECT_EQ(target.at(0, 0), kRed);
  EXPECT_EQ(target.at(3, 0), kBackground);
  EXPECT_TRUE(dib.RealizePalette(target.dc));
}

TEST(Dib, ANewFileReplacesTheOldOne) {
  platform::test::TempDevice device;
  CDib dib;
  ASSERT_TRUE(dib.Load(put(device, "indexed4.bmp").c_str()));
  ASSERT_NE(dib.GetPalette(), nullptr);
  ASSERT_TRUE(dib.Load(put(device, "rgb24.bmp").c_str()));
  EXPECT_EQ(dib.GetPalette(), nullptr);
  EXPECT_EQ(dib.GetColorCount(), 0u);
  Target target(5, 3);
  ASSERT_TRUE(dib.DrawTransparent(target.dc, 0, 0, 5, 3, 0, 0, 5, 3, kMagenta));
  EXPECT_EQ(target.at(2, 1), kYellow);
}

}  // namespace
