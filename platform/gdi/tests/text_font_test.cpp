// Fonts from the device's font files: glyphs for CJK and Latin text, extents and fit counts,
// heights, logical fonts as GetObject answers them, the system font, face fallback and the
// device's font settings. The pixel tests pin the font files they expect.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/base/faults.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/font_objects.h"
#include "platform/gdi/tests/text_support.h"
#include "platform/testing/temp_device.h"

namespace platform::test {
namespace {

constexpr const char* kWqyFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr const char* kDejaVuFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::u16string realised_face(HDC dc) { return gdi::dc_font(*gdi::objects().lookup_dc(dc))->metrics().face; }

class RealFonts : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kWqyFile)) << "scripts/install-deps.sh installs fonts-wqy-microhei";
    ASSERT_TRUE(std::filesystem::exists(kDejaVuFile)) << "scripts/install-deps.sh installs fonts-dejavu-core";
  }
  TempDevice device;
};

SIZE extent(HDC dc, std::u16string_view s, int n) {
  SIZE size{-1, -1};
  EXPECT_TRUE(GetTextExtentPoint32W(dc, s.data(), n, &size));
  return size;
}

TEST_F(RealFonts, MeasuresEveryCharacterOfMixedTextWithARealGlyph) {
  Canvas canvas(200, 60, PixelFormat::Rgb24);
  SelectedFont font(canvas.dc, logfont(u"", 16));
  ASSERT_EQ(realised_face(canvas.dc), u"WenQuanYi Micro Hei");
  const std::u16string_view text = u"中文ABC";
  for (std::uint32_t index : gdi::glyph_indices(canvas.dc, text)) EXPECT_NE(index, 0u);

  std::vector<int> widths{0};
  for (int n = 1; n <= 5; ++n) {
    const SIZE s = extent(canvas.dc, text, n);
    EXPECT_GT(s.cx, widths.back()) << n;
    EXPECT_EQ(s.cy, 16);
    widths.push_back(s.cx);
  }
  EXPECT_GT(widths[1], widths[4] - widths[3]);  // a CJK character is wider than a Latin capital

  // The fit count stops at the last character that ends inside the width.
  for (int n = 1; n <= 5; ++n) {
    for (int max : {widths[n], widths[n] - 1}) {
      int fit = -1;
      std::vector<int> dx(5, -1);
      SIZE whole{};
      ASSERT_TRUE(GetTextExtentExPointW(canvas.dc, text.data(), 5, max, &fit, dx.data(), &whole));
      EXPECT_EQ(fit, max == widths[n] ? n : n - 1) << "width " << max;
      EXPECT_EQ(whole.cx, widths[5]);
      for (int i = 0; i < fit; ++i) EXPECT_EQ(dx[static_cast<std::size_t>(i)], widths[static_cast<std::size_t>(i) + 1]);
    }
  }

  // Drawn, it inks each character's part of the extent and nothing outside the extent.
  canvas.fill(RGB(255, 255, 255));
  SetBkMode(canvas.dc, TRANSPARENT);
  const int x0 = 20, y0 = 20;
  ASSERT_TRUE(TextOutW(canvas.dc, x0, y0, text.data(), 5));
  std::vector<int> inked(5, 0);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (canvas.at(x, y) == RGB(255, 255, 255)) continue;
      ASSERT_TRUE(x >= x0 && x < x0 + widths[5] && y >= y0 && y < y0 + 16) << x << "," << y;
      for (int i = 0; i < 5; ++i)
        if (x >= x0 + widths[static_cast<std::size_t>(i)] && x < x0 + widths[static_cast<std::size_t>(i) + 1]) ++inked[static_cast<std::size_t>(i)];
    }
  }
  for (int i = 0; i < 5; ++i) EXPECT_GT(inked[static_cast<std::size_t>(i)], 3) << "character " << i;
}

TEST_F(RealFonts, HeightsAskForCellsOrCharacters) {
  Canvas canvas(8, 8);
  for (LONG h : {10, 12, 14, 16, 24, 40}) {
    for (std::u16string_view face : {std::u16string_view(u""), std::u16string_view(u"DejaVu Sans"), text::kTestFace}) {
      TEXTMETRICW cell{}, character{};
      {
        SelectedFont font(canvas.dc, logfont(face, h));
        ASSERT_TRUE(GetTextMetricsW(canvas.dc, &cell));
      }
      {
        SelectedFont font(canvas.dc, logfont(face, -h));
        ASSERT_TRUE(GetTextMetricsW(canvas.dc, &character));
      }
      EXPECT_EQ(cell.tmHeight, h);
      EXPECT_EQ(cell.tmAscent + cell.tmDescent, h);
      EXPECT_EQ(character.tmHeight - character.tmInternalLeading, h);
      EXPECT_GE(character.tmHeight, h);
      EXPECT_GT(cell.tmAveCharWidth, 0);
      EXPECT_GE(cell.tmMaxCharWidth, cell.tmAveCharWidth);
      // One CJK character measures one line.
      SelectedFont font(canvas.dc, logfont(face, h));
      EXPECT_EQ(extent(canvas.dc, u"\u4E2D", 1).cy, h);
    }
  }
}

TEST_F(RealFonts, FacesFallBackCharacterByCharacter) {
  Canvas canvas(8, 8);
  const std::u16string_view text = u"Hello\u4E2D\u2603";  // U+2603 only DejaVu has
  std::vector<int> widths;
  for (std::u16string_view face : {u"", u"No Such Face", u"wenquanyi micro hei", u"DejaVu Sans"}) {
    SelectedFont font(canvas.dc, logfont(face, -16));
    for (std::uint32_t index : gdi::glyph_indices(canvas.dc, text)) EXPECT_NE(index, 0u);
    widths.push_back(extent(canvas.dc, text, 5).cx);
  }
  EXPECT_EQ(widths[1], widths[0]);  // an unknown face is the default face
  EXPECT_EQ(widths[2], widths[0]);  // face names compare without case
  EXPECT_NE(widths[3], widths[0]);  // a face the device has is used for what it covers

  SelectedFont font(canvas.dc, logfont(u"", -16));
  EXPECT_EQ(gdi::glyph_indices(canvas.dc, u"\U000F0000"), std::vector<std::uint32_t>{0u});  // nobody has it
  EXPECT_GT(extent(canvas.dc, u"\U000F0000", 2).cx, 0);  // the missing-glyph box still advances
}

TEST_F(RealFonts, BoldIsWider) {
  Canvas canvas(8, 8);
  int normal, bold;
  {
    SelectedFont font(canvas.dc, logfont(u"", -16, FW_NORMAL));
    normal = extent(canvas.dc, u"Hello 中文", 8).cx;
  }
  {
    SelectedFont font(canvas.dc, logfont(u"", -16, FW_SEMIBOLD));
    bold = extent(canvas.dc, u"Hello 中文", 8).cx;
  }
  EXPECT_GT(bold, normal);
}

TEST_F(RealFonts, GlyphsAreSmoothUnlessAskedNotToBe) {
  struct Case {
    BYTE quality;
    bool smoothing;
    bool greys;
  } cases[] = {{DEFAULT_QUALITY, true, true}, {NONANTIALIASED_QUALITY, true, false}, {DEFAULT_QUALITY, false, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(device.device().update_setting("fonts", "smoothing", c.smoothing ? "1" : "0"));
    Canvas canvas(40, 30, PixelFormat::Rgb24);
    canvas.fill(RGB(255, 255, 255));
    LOGFONTW f = logfont(u"", -20);
    f.lfQuality = c.quality;
    SelectedFont font(canvas.dc, f);
    SetTextColor(canvas.dc, RGB(0, 0, 128));
    SetBkMode(canvas.dc, TRANSPARENT);
    TextOutW(canvas.dc, 5, 5, u"\u4E2D", 1);
    int full = 0, grey = 0;
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        const COLORREF p = canvas.at(x, y);
        if (p == RGB(0, 0, 128)) ++full;
        else if (p != RGB(255, 255, 255)) ++grey;
      }
    }
    EXPECT_GT(full, 10);
    EXPECT_EQ(grey > 0, c.greys) << "quality " << int(c.quality) << ", smoothing " << c.smoothing;
  }
}

TEST_F(RealFonts, TextOnAPaletteBitmapUsesTheNearestEntry) {
  Canvas screen(8, 8);
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{40, 30, -20, 1, 8, BI_RGB, 0, 0, 0, 2, 0};
  // Entry 0 white, entry 1 red (bmiColors holds one entry; the second follows it).
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colours[2];
  } dib{info.bmiHeader, {{255, 255, 255, 0}, {0, 0, 255, 0}}};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen.dc, reinterpret_cast<BITMAPINFO*>(&dib), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_TRUE(bitmap);
  MemoryBitmap memory(bitmap);
  SelectedFont font(memory.dc, logfont(u"", -16));
  SetTextColor(memory.dc, RGB(250, 0, 0));
  SetBkMode(memory.dc, TRANSPARENT);
  TextOutW(memory.dc, 2, 2, u"\u4E2D", 1);
  int red = 0;
  const auto* p = static_cast<const std::uint8_t*>(bits);
  for (int i = 0; i < 32 * 20; ++i) {
    EXPECT_LE(p[i], 1);
    red += p[i];
  }
  EXPECT_GT(red, 10);
}

TEST(Fonts, GetObjectAnswersTheLogicalFontAsCreated) {
  TempDevice device;
  LOGFONTW f = logfont(u"DejaVu Sans", -13, FW_SEMIBOLD);
  f.lfItalic = 1;
  f.lfCharSet = DEFAULT_CHARSET;
  f.lfFaceName[20] = u'x';  // after the terminator: not part of the name
  HFONT font = CreateFontIndirectW(&f);
  ASSERT_TRUE(font);
  EXPECT_EQ(GetObjectType(font), OBJ_FONT);
  EXPECT_EQ(GetObjectW(font, 0, nullptr), static_cast<int>(sizeof(LOGFONTW)));
  LOGFONTW out;
  EXPECT_EQ(GetObjectW(font, sizeof(LOGFONTW) - 1, &out), 0);
  std::memset(&out, 0xCD, sizeof(out));
  ASSERT_EQ(GetObjectW(font, sizeof(out), &out), static_cast<int>(sizeof(LOGFONTW)));
  f.lfFaceName[20] = 0;
  EXPECT_EQ(std::memcmp(&out, &f, sizeof(f)), 0);

  // A font made from what GetObject answered describes itself byte for byte the same.
  HFONT copy = CreateFontIndirectW(&out);
  LOGFONTW again{};
  GetObjectW(copy, sizeof(again), &again);
  EXPECT_EQ(std::memcmp(&again, &out, sizeof(out)), 0);
  EXPECT_TRUE(DeleteObject(copy));
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_FALSE(CreateFontIndirectW(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Fonts, TheSystemFontFollowsTheDevice) {
  TempDevice device;
  Canvas canvas(8, 8);
  EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(GetObjectType(GetStockObject(DEFAULT_GUI_FONT)), OBJ_FONT);
  EXPECT_TRUE(DeleteObject(GetStockObject(SYSTEM_FONT)));  // stock: ignored
  LOGFONTW system{};
  ASSERT_EQ(GetObjectW(GetStockObject(SYSTEM_FONT), sizeof(system), &system), static_cast<int>(sizeof(system)));
  EXPECT_EQ(system.lfHeight, -12);  // 9 points at 96 pixels an inch
  EXPECT_EQ(system.lfWeight, FW_NORMAL);
  EXPECT_EQ(std::u16string_view(system.lfFaceName), u"WenQuanYi Micro Hei");

  // A font made from the system font's description with a new height, as programs make
  // their fonts, measures like the system font at that height.
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
  system.lfHeight = tm.tmHeight;
  {
    SelectedFont font(canvas.dc, system);
    TEXTMETRICW same{};
    GetTextMetricsW(canvas.dc, &same);
    EXPECT_EQ(same.tmHeight, tm.tmHeight);
    EXPECT_EQ(same.tmAveCharWidth, tm.tmAveCharWidth);
    EXPECT_EQ(same.tmCharSet, CHINESEBIG5_CHARSET);  // the device's code page is 950
  }
  EXPECT_EQ(GetDeviceCaps(canvas.dc, LOGPIXELSY), 96);
  EXPECT_EQ(-MulDiv(9, GetDeviceCaps(canvas.dc, LOGPIXELSY), 72), -12);

  // The device's settings: a denser screen and another default face.
  ASSERT_TRUE(device.device().update_setting("screen", "dpi", "192"));
  ASSERT_TRUE(device.device().update_setting("fonts", "default_face", "TestFixed"));
  GetObjectW(GetStockObject(SYSTEM_FONT), sizeof(system), &system);
  EXPECT_EQ(system.lfHeight, -24);
  EXPECT_EQ(std::u16string_view(system.lfFaceName), text::kTestFace);
  ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
  EXPECT_EQ(tm.tmHeight, 24);
  EXPECT_EQ(tm.tmAveCharWidth, 12);
}

TEST(Fonts, CreationFailsWhenInjected) {
  TempDevice device;
  inject_fault("gdi.create", ERROR_NOT_ENOUGH_MEMORY, 1, u"font");
  const LOGFONTW f = logfont(u"", 12);
  EXPECT_FALSE(CreateFontIndirectW(&f));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  HFONT font = CreateFontIndirectW(&f);
  EXPECT_TRUE(font);
  DeleteObject(font);
  clear_faults();
}

TEST(Fonts, HugeHeightsAreClamped) {
  TempDevice device;
  Canvas canvas(8, 8);
  for (LONG h : {100000, -100000, INT32_MIN + 1}) {
    SelectedFont font(canvas.dc, logfont(u"", h));
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
    EXPECT_LE(tm.tmHeight, 2 * text::kMaxFontHeight);
    EXPECT_TRUE(TextOutW(canvas.dc, 0, 0, u"\u4E2D", 1));
  }
}

}  // namespace
}  // namespace platform::test
