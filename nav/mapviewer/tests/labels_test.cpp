// Icons, labels and shields: the occupancy bitmaps, the stroke font (its given glyphs, the
// placement of its texts, turned and smoothed glyphs and the sheet of all 90 glyphs), the text
// primitives with their halo, the character step, the style tables, the icon pass and the box
// over a cell still being loaded; then the label placement along lines and at points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/golden.h"
#include "nav/draw/tests/pixel.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/mapviewer/labels.h"
#include "nav/mapviewer/meshdraw.h"
#include "nav/mapviewer/palette.h"
#include "nav/mapviewer/renderer.h"
#include "nav/mapviewer/strokefont.h"
#include "nav/mapviewer/tests/mviewer_fixture.h"
#include "nav/mapviewer/testdata/mesh_builder.h"
#include "nav/mapviewer/testdata/path_recorder.h"
#include "nav/mapviewer/testdata/town_builder.h"
#include "platform/gdi/png.h"

namespace nav::viewer::test {
namespace {

constexpr NavRGB kWhite = NAV_RGB(0xF8, 0xFC, 0xF8);
constexpr PixelRect kView{0, 0, 240, 320};

class LabelsTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    void* g = nullptr;
    ASSERT_EQ(IShell_CreateInstance(shell_, CLSID_GRAPHICS, &g), NAV_SUCCESS);
    g_ = static_cast<IGraphics*>(g);
    s_ = std::make_unique<ViewerState>();
    ASSERT_EQ(Renderer_Init(s_.get()), 1);
    s_->graphics = g_;
    s_->display = env_->display;
    s_->screenCentre[0] = 120;
    s_->screenCentre[1] = 160;
    s_->bitmapRect[2] = 240;
    s_->bitmapRect[3] = 320;
    for (auto& b : s_->occupancy) b = static_cast<std::uint8_t*>(Helper_Malloc(240 * 320 / 8 + 1));
    clear_bitmaps();
    IFont* font = IDisplay_SetFont(env_->display, NAV_FONT_NORMAL, nullptr);
    IDisplay_SetFont(env_->display, NAV_FONT_NORMAL, font);
    NavFontInfo info{};
    IFont_GetInfo(font, &info, sizeof info);
    for (int c = 0; c < 4; ++c) {
      s_->labelFonts[c] = font;  // not owned here
      s_->labelFontHeights[c] = info.ascent + info.descent;
    }
    clear();
  }
  void TearDown() override {
    for (auto& b : s_->occupancy) Helper_Free(b), b = nullptr;
    for (IFont*& f : s_->labelFonts) f = nullptr;
    Helper_Free(s_->paletteData);
    s_->paletteData = nullptr;
    Renderer_Free(s_.get());
    if (g_) IGraphics_Release(g_);
    ViewerTest::TearDown();
  }
  void clear() {
    const NavRect all{0, 0, 240, 320};
    IDisplay_DrawRect(env_->display, &all, 0xFFFFFF00u, 0xFFFFFF00u, NAV_RECT_FILL | NAV_RECT_FRAME);
  }
  void clear_bitmaps() {
    for (auto& b : s_->occupancy) std::memset(b, 0, 240 * 320 / 8 + 1);
  }
  int taken(int which) const {
    int n = 0;
    for (int i = 0; i < 240 * 320 / 8 + 1; ++i) n += __builtin_popcount(s_->occupancy[which][i]);
    return n;
  }
  void palette(const td::PaletteDescription& d) {
    const std::vector<std::uint8_t> bytes = td::BuildPalette(d);
    auto* block = static_cast<std::uint8_t*>(Helper_Malloc(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    Helper_Free(s_->paletteData);
    s_->paletteData = nullptr;
    ASSERT_EQ(Palette_Parse(s_.get(), block, static_cast<std::uint32_t>(bytes.size())), 1);
  }
  NavRGB at(int x, int y) { return envtest::pixel(env_, x, y); }
  // The bounding box of the pixels that are not white.
  PixelRect inked(const PixelRect& within) {
    PixelRect b{10000, 10000, -1, -1};
    for (int y = within.top; y < within.bottom; ++y)
      for (int x = within.left; x < within.right; ++x)
        if (at(x, y) != kWhite) {
          b.left = std::min(b.left, x), b.top = std::min(b.top, y);
          b.right = std::max(b.right, x), b.bottom = std::max(b.bottom, y);
        }
    return b;
  }

  IGraphics* g_ = nullptr;
  std::unique_ptr<ViewerState> s_;
};

TEST(Occupancy, EdgeCases) {
  const PixelRect view{0, 0, 100, 50};
  std::vector<std::uint8_t> bits(100 * 50 / 8 + 1, 0);
  // Boxes wholly outside the view, or empty, are free.
  for (const PixelRect& box : {PixelRect{200, 10, 10, 10}, PixelRect{-20, -20, 10, 10}, PixelRect{10, 60, 5, 5},
                               PixelRect{10, 10, 5, 0}}) {
    Occupancy_Mark(bits.data(), view, box.left, box.top, box.right, box.bottom);
    EXPECT_EQ(Occupancy_IsFree(bits.data(), view, box.left, box.top, box.right, box.bottom), 1) << box.left << "," << box.top;
  }
  for (std::uint8_t b : bits) ASSERT_EQ(b, 0) << "a box outside the view marks nothing";
  // A box half inside: its outside half stays free, its inside half is taken.
  Occupancy_Mark(bits.data(), view, -5, 10, 10, 4);
  EXPECT_EQ(Occupancy_IsFree(bits.data(), view, -5, 10, 5, 4), 1);
  EXPECT_EQ(Occupancy_IsFree(bits.data(), view, 0, 10, 5, 4), 0);
  EXPECT_EQ(Occupancy_IsFree(bits.data(), view, 5, 10, 5, 4), 1) << "the box ends at x 4";
  EXPECT_EQ(Occupancy_IsFree(bits.data(), view, 0, 9, 5, 1), 1);
  // Bit order: most significant first, rows of the view's width.
  struct Bit {
    int x, y;
    std::size_t byte;
    std::uint8_t mask;
  };
  for (const Bit b : {Bit{8, 0, 1, 0x80}, Bit{0, 1, 12, 0x08}, Bit{0, 0, 0, 0x80}, Bit{7, 0, 0, 0x01}, Bit{99, 49, 624, 0x01}}) {
    std::fill(bits.begin(), bits.end(), 0);
    Occupancy_Mark(bits.data(), view, b.x, b.y, 1, 1);
    for (std::size_t i = 0; i < bits.size(); ++i) EXPECT_EQ(bits[i], i == b.byte ? b.mask : 0) << b.x << "," << b.y << " byte " << i;
  }
  // A view that does not start at the origin counts from its own corner.
  std::fill(bits.begin(), bits.end(), 0);
  Occupancy_Mark(bits.data(), PixelRect{20, 30, 120, 80}, 28, 30, 1, 1);
  EXPECT_EQ(bits[1], 0x80);
}

std::string glyph_lines(int x, int y, const char16_t* text) {
  td::PathRecorder rec;
  for (int i = 0; text[i]; ++i) Font_DrawGlyph(rec.graphics(), x + 6 * i, y, text[i]);
  return rec.text();
}

TEST(StrokeFont, TheGivenGlyphsDrawExactlyTheirSegmentsAndTheTablesAreConsecutive) {
  struct Given {
    char16_t c;
    std::vector<std::uint16_t> segments;
  };
  for (const Given& g : {Given{u'A', {0x2007, 0x0708, 0x0808, 0x2047, 0x4748, 0x4848, 0x1535}},
                         Given{u'H', {0x0000, 0x0008, 0x0808, 0x4040, 0x4048, 0x4848, 0x0444}},
                         Given{u'z', {0x0343, 0x4308, 0x0848}}}) {
    std::string expected;
    for (std::uint16_t v : g.segments)
      expected += "L " + std::to_string(10 + (v >> 12)) + " " + std::to_string(20 + ((v >> 8) & 15)) + " " +
                  std::to_string(10 + ((v >> 4) & 15)) + " " + std::to_string(20 + (v & 15)) + " 000000\n";
    const char16_t text[] = {g.c, 0};
    EXPECT_EQ(glyph_lines(10, 20, text), expected) << static_cast<char>(g.c);
  }
  const std::uint16_t* index = StrokeFont_Index();
  EXPECT_EQ(index[0], 0);
  for (int i = 1; i < kStrokeGlyphs; ++i) EXPECT_EQ(index[2 * i], index[2 * i - 1]) << "entry " << i;
  EXPECT_EQ(index[2 * kStrokeGlyphs - 1], StrokeFont_SegmentCount());
  for (int i = 0; i < kStrokeGlyphs; ++i) {
    EXPECT_LT(index[2 * i], index[2 * i + 1]) << "glyph " << i + 33 << " has segments";
    for (int k = index[2 * i]; k < index[2 * i + 1]; ++k) {
      const std::uint16_t v = StrokeFont_Segments()[k];
      EXPECT_LE(v >> 12, 5);
      EXPECT_LE((v >> 4) & 15, 5);
      EXPECT_LE((v >> 8) & 15, 11);
      EXPECT_LE(v & 15, 11);
    }
  }
  // Codes outside 33..122 draw nothing.
  for (char16_t c : {char16_t(0), char16_t(32), char16_t(123), char16_t(0x4E2D), char16_t(0xFFFF)}) {
    td::PathRecorder rec;
    Font_DrawGlyph(rec.graphics(), 0, 0, c);
    EXPECT_EQ(rec.primitives(), 0u) << static_cast<int>(c);
  }
}

TEST(StrokeFont, TextIsCentredOnItsPointAndKeptInsideTheRectangle) {
  ViewerState s{};
  Renderer_Init(&s);
  td::PathRecorder rec;
  Font_DrawText(&s, rec.graphics(), ScreenPoint{50, 50}, u"10", 2, kView);
  EXPECT_EQ(rec.text(), glyph_lines(44, 45, u"10")) << "glyphs at x 44 and 50, y 45";
  rec.clear();
  Font_DrawText(&s, rec.graphics(), ScreenPoint{2, 3}, u"10", 2, PixelRect{1, 1, 240, 320});
  EXPECT_EQ(rec.text(), glyph_lines(1, 1, u"10")) << "raised to the left and top";
  rec.clear();
  Font_DrawText(&s, rec.graphics(), ScreenPoint{50, 50}, u" \u4E2D", 2, kView);
  EXPECT_EQ(rec.primitives(), 0u);
  Renderer_Free(&s);
}

TEST(LabelStep, TheStepAlwaysAdvancesToTheRightOrByWholeLines) {
  ViewerState s{};
  Renderer_Init(&s);
  struct Case {
    int angle, dx, dy;
  };
  for (const Case c : {Case{0, 8, 0}, Case{90, 0, 12}, Case{180, 8, 0}, Case{270, 0, 12}, Case{45, 8, -8},
                       Case{60, 6, -12}, Case{240, 6, -12}, Case{135, 8, 8}, Case{315, 8, 8}, Case{300, 8, 13}}) {
    int dx = -99, dy = -99;
    Label_CharStep(&s, 8, 12, c.angle, dx, dy);
    EXPECT_EQ(dx, c.dx) << c.angle;
    EXPECT_EQ(dy, c.dy) << c.angle;
    EXPECT_GE(dx, 0) << c.angle;
  }
  int dx = -99, dy = -98;
  Label_CharStep(&s, 8, 12, 360, dx, dy);
  EXPECT_EQ(dx, -99) << "360 and more leave the outputs";
  EXPECT_EQ(dy, -98);
  Renderer_Free(&s);
}

TEST_F(LabelsTest, AGlyphTurnedBy90DegreesStaysCentredOnItsPoint) {
  IGraphics_SetColor(g_, 0, 0, 0, 255);
  // 'H' fills its cell's x 0..4, y 0..8: centred on (x, y) its box is x - 3..x + 1, y - 5..y + 3.
  Font_DrawGlyphRotated(s_.get(), kView, 60, 60, 'H', 0);
  const PixelRect flat = inked({40, 40, 80, 80});
  EXPECT_EQ(flat.left, 57);
  EXPECT_EQ(flat.top, 55);
  EXPECT_EQ(flat.right, 61);
  EXPECT_EQ(flat.bottom, 63);
  // Turned by 90 degrees about (x, y): the box turns with it (the centre (-1, -1) from the point
  // goes to (-1, 1)), within the pixel the Q15 tables lose.
  for (int angle : {90, 450}) {
    clear();
    Font_DrawGlyphRotated(s_.get(), kView, 60, 60, 'H', angle);
    const PixelRect turned = inked({40, 40, 80, 80});
    EXPECT_NEAR((turned.left + turned.right) / 2.0, 59, 1.0) << angle;
    EXPECT_NEAR((turned.top + turned.bottom) / 2.0, 61, 1.0) << angle;
    EXPECT_NEAR(turned.right - turned.left, 8, 1) << "the glyph lies on its side";
    EXPECT_NEAR(turned.bottom - turned.top, 4, 1);
  }
  // The smoothed glyph sits where the turned one does and draws its text colour.
  clear();
  Font_DrawGlyphSmooth(s_.get(), kView, 60, 60, 'H', 0, 0x000000F8u);
  EXPECT_EQ(at(57, 55), NAV_RGB(0xF8, 0, 0));
  EXPECT_EQ(at(61, 63), NAV_RGB(0xF8, 0, 0));
  EXPECT_EQ(at(59, 55), kWhite) << "between the stems (H's bar is on row 4)";
}

// The sheet of the 90 glyphs: at one pixel (15 a row), twice as large below, and a name
// smoothed and turned as line labels draw it. Look at it before committing a change.
TEST_F(LabelsTest, TheGlyphSheetMatchesItsGolden) {
  IGraphics_SetColor(g_, 0, 0, 0, 255);
  for (int c = kStrokeFirst; c <= kStrokeLast; ++c) {
    const int i = c - kStrokeFirst;
    Font_DrawGlyph(g_, 4 + 8 * (i % 15), 4 + 14 * (i / 15), c);
  }
  // The same, each pixel as a 2 x 2 block.
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 124; ++x)
      if (at(x, y) != kWhite) {
        const NavRect block{static_cast<std::int16_t>(2 * x - 8), static_cast<std::int16_t>(92 + 2 * y), 2, 2};
        IDisplay_DrawRect(env_->display, &block, 0x00000000u, 0x00000000u, NAV_RECT_FILL);
      }
  const char16_t name[] = u"Avenue C 15";
  for (int k = 0; k < 3; ++k) {
    const int angle = k == 0 ? 0 : k == 1 ? 30 : 300;
    for (int i = 0; name[i]; ++i) {
      const double step = angle % 90 ? 7 : 6;
      const int x = 10 + static_cast<int>(step * i * std::cos(angle * 3.14159265 / 180)) + 80 * k;
      const int y = 290 - static_cast<int>(step * i * std::sin(angle * 3.14159265 / 180)) - (k == 2 ? 40 : 0);
      Font_DrawGlyphSmooth(s_.get(), kView, x, y, name[i], angle, 0x00203040u);
    }
  }
  const std::filesystem::path made = std::filesystem::path(::testing::TempDir()) / "stroke_font.png";
  ASSERT_TRUE(platform::write_png(env_->dc.bitmap, made).ok());
  platform::test::expect_golden(platform::test::file_bytes(made),
                                std::filesystem::path(NAV_MAP_GOLDEN) / "stroke_font.png", made.string());
}

TEST_F(LabelsTest, TextWithAHaloDrawsSixCopiesFirstUnlessSimplified) {
  td::PathRecorder rec(nullptr, true, env_->display);
  struct Case {
    int flags, fontClass;
    std::uint32_t drawFlags;
    int records;
    const char* halo;
  };
  for (const Case c : {Case{16, 2, 0, 7, "0000F8"}, Case{8, 2, 0, 1, ""}, Case{0, 2, 0, 1, ""},
                       Case{16, 2, kSimplifiedMode, 1, ""}, Case{0, -1, 0, 7, "FFFFFF"}}) {
    rec.clear();
    s_->drawFlags = c.drawFlags;
    Label_DrawText(s_.get(), rec.display(), ScreenPoint{50, 60}, u"Ab", 2, kView, 0x0000F800u, 0x00F80000u, c.fontClass,
                   c.flags, 0);
    std::istringstream lines(rec.text());
    std::vector<std::string> all;
    for (std::string l; std::getline(lines, l);) all.push_back(l);
    ASSERT_EQ(static_cast<int>(all.size()), c.records) << c.flags << " " << c.fontClass;
    if (c.records == 7) {
      const char* offsets[6] = {"T 49 59 ", "T 49 61 ", "T 50 59 ", "T 50 61 ", "T 51 59 ", "T 51 61 "};
      for (int i = 0; i < 6; ++i) EXPECT_EQ(all[i], std::string(offsets[i]) + c.halo + " Ab");
    }
    EXPECT_EQ(all.back(), "T 50 60 00F800 Ab");
  }
  s_->drawFlags = 0;
}

TEST_F(LabelsTest, StyleTablesAreSearchedAndMissingLabelCodesTakeTheDefaults) {
  td::PaletteDescription d;
  d.labels = {{0x03020000, 2, 1, 16, 0x112233, 0x445566}, {0x03010000, 1, 3, 8, 0x10, 0x20}};
  d.labelDefaults = {0, 1, 0, 24, 0x777777, 0x888888};
  d.icons = {0x02020000, 0x02010000, 0x02030000};
  palette(d);
  EXPECT_EQ(Style_FindLabel(s_.get(), 0x03010000), 0);
  EXPECT_EQ(Style_FindLabel(s_.get(), 0x03020000), 1);
  EXPECT_EQ(Style_FindLabel(s_.get(), 0x03030000), -1);
  EXPECT_EQ(Style_FindIcon(s_.get(), 0x02010000), 0);
  EXPECT_EQ(Style_FindIcon(s_.get(), 0x02030000), 2);
  EXPECT_EQ(Style_FindIcon(s_.get(), 0x02040000), -1);
  const LabelStyle a = Label_StyleOf(s_.get(), 0x03020000);
  EXPECT_EQ(a.pass, 2);
  EXPECT_EQ(a.fontClass, 1);
  EXPECT_EQ(a.flags, 16);
  EXPECT_EQ(a.colour, 0x112233u);
  EXPECT_EQ(a.haloColour, 0x445566u);
  const LabelStyle dflt = Label_StyleOf(s_.get(), 0x09000000);
  EXPECT_EQ(dflt.pass, 1);
  EXPECT_EQ(dflt.fontClass, 0);
  EXPECT_EQ(dflt.flags, 24);
  EXPECT_EQ(dflt.colour, 0x777777u);
}

TEST_F(LabelsTest, IconsArePlacedWhereTheirBoxIsFreeAndInsideTheView) {
  td::PaletteDescription d;
  d.icons = {0x02010000, 0x02020000};
  d.iconsPerRow = 10;
  palette(d);
  const std::vector<std::uint8_t> sheet = td::BuildBmp(160, 32, 40, 120, 220);
  s_->iconImage = IImage_FromMemory(shell_, sheet.data(), static_cast<std::uint32_t>(sheet.size()));
  ASSERT_NE(s_->iconImage, nullptr);
  td::MeshDescription m;
  // Two icons at the same point (the second is taken), one at the right edge (outside the
  // placement rectangle), one of a code the table lacks, one of the second code elsewhere.
  m.icons = {{0x02010000, {{100, 155}, {100, 155}, {254, 100}}}, {0x02990000, {{50, 50}}}, {0x02020000, {{50, 200}}}};
  const std::vector<std::uint8_t> r = td::BuildMeshRecord(m);
  EXPECT_EQ(MeshDraw_Icons(s_.get(), r.data(), 0, 0, 255, 255, kView, 0), 1);
  EXPECT_EQ(taken(kIconBitmap), 2 * 16 * 16);
  EXPECT_EQ(taken(kLabelBitmap), 0);
  // The icon's box is centred on its point: record (100, 155) is screen (100, 100).
  EXPECT_FALSE(Occupancy_IsFree(s_->occupancy[kIconBitmap], kView, 92, 92, 1, 1));
  EXPECT_TRUE(Occupancy_IsFree(s_->occupancy[kIconBitmap], kView, 91, 92, 1, 1));
  EXPECT_NE(at(100, 100), kWhite);
  EXPECT_EQ(at(92, 92), NAV_RGB(0, 0, 0)) << "the icon's frame";
  // A table without icons a row places nothing (the sheet's row would divide by zero).
  clear_bitmaps();
  d.iconsPerRow = 0;
  palette(d);
  MeshDraw_Icons(s_.get(), r.data(), 0, 0, 255, 255, kView, 0);
  EXPECT_EQ(taken(kIconBitmap), 0);
  IImage_Release(s_->iconImage);
  s_->iconImage = nullptr;
  MeshDraw_Icons(s_.get(), r.data(), 0, 0, 255, 255, kView, 0);
  EXPECT_EQ(taken(kIconBitmap), 0) << "without an icon image the pass does nothing";
}

TEST_F(LabelsTest, AMissingCellGetsARedBoxWithTheLoadingTextInItsMiddle) {
  // The drawing fills the cells with the background colour.
  IGraphics_SetFillMode(g_, 1);
  IGraphics_SetFillColor(g_, 255, 255, 255, 255);
  std::strcpy(s_->messageText, "Now Loading...");
  EXPECT_EQ(View_DrawMessage(s_.get(), env_->display, g_, kView, 20, 40, 200, 100, 0), 1);
  EXPECT_EQ(at(20, 80), NAV_RGB(0xF8, 0, 0));
  EXPECT_EQ(at(220, 80), NAV_RGB(0xF8, 0, 0));
  EXPECT_EQ(at(120, 40), NAV_RGB(0xF8, 0, 0));
  const PixelRect text = inked({22, 42, 218, 138});
  ASSERT_GE(text.right, text.left) << "the text is drawn";
  EXPECT_NEAR((text.left + text.right) / 2.0, 120, 3);
  EXPECT_NEAR((text.top + text.bottom) / 2.0, 90, 4);
  // Without a text only the box; the pen colour is given back.
  clear();
  s_->messageText[0] = 0;
  IGraphics_SetColor(g_, 0, 200, 0, 255);
  EXPECT_EQ(View_DrawMessage(s_.get(), env_->display, g_, kView, 20, 40, 200, 100, 0), 1);
  const PixelRect inner = inked({22, 42, 218, 138});
  EXPECT_LT(inner.right, inner.left) << "nothing inside";
  std::uint8_t r = 0, gr = 0, b = 0, a = 0;
  IGraphics_GetColor(g_, &r, &gr, &b, &a);
  EXPECT_EQ(gr, 200);
}


// ---- placement ----

constexpr std::uint32_t kStreet = 0x01010000, kName = 0x03010000, kBoxed = 0x03020000, kShield = 0x16020001;

class PlacementTest : public LabelsTest {
 protected:
  void SetUp() override {
    LabelsTest::SetUp();
    td::PaletteDescription d;
    d.labels = {{kName, 1, 2, 0, 0x000000F8, 0x00FFFFFF}, {kBoxed, 1, 2, 8, 0x00000000, 0x0000F8F8},
                {kShield, 1, 2, 0, 0x00FFFFFF, 0}, {kName + 1, 2, 2, 0, 0x000000F8, 0}};
    palette(d);
    for (int c = 0; c < 4; ++c) s_->labelFontHeights[c] = 12;  // the recorder's display
    s_->graphics = rec_.graphics();
  }
  void TearDown() override {
    if (s_->shieldImage) IImage_Release(s_->shieldImage);
    s_->shieldImage = nullptr;
    LabelsTest::TearDown();
  }
  void shields() {
    sheet_ = td::BuildBmp(160, 16, 20, 160, 40);
    s_->shieldImage = IImage_FromMemory(shell_, sheet_.data(), static_cast<std::uint32_t>(sheet_.size()));
    ASSERT_NE(s_->shieldImage, nullptr);
  }
  // Records on a 255 x 255 tile at the view's top-left: record (x, y) is screen (x, 255 - y)
  // (to a pixel).
  int lines(const td::MeshDescription& d, int pass, int angle = 0) {
    record_ = td::BuildMeshRecord(d);
    EXPECT_TRUE(MeshRecord_Check(record_.data(), record_.size()).ok());
    return MeshDraw_LineLabels(s_.get(), rec_.display(), rec_.graphics(), record_.data(), 0, 0, 255, 255, kView, angle, pass);
  }
  int points(const td::MeshDescription& d, int pass, int angle = 0) {
    record_ = td::BuildMeshRecord(d);
    EXPECT_TRUE(MeshRecord_Check(record_.data(), record_.size()).ok());
    return MeshDraw_PointLabels(s_.get(), rec_.display(), rec_.graphics(), record_.data(), 0, 0, 255, 255, kView, angle, pass);
  }
  static td::MeshDescription road(std::vector<td::MeshLine> polylines, std::vector<td::LineLabel> names,
                                  std::uint32_t code = kName) {
    td::MeshDescription d;
    d.shapes = {{kStreet, std::move(polylines)}};
    d.lineLabels = {{code, std::move(names)}};
    return d;
  }
  std::vector<std::string> records(char kind) const {
    std::vector<std::string> out;
    std::istringstream in(rec_.text());
    for (std::string l; std::getline(in, l);)
      if (!l.empty() && l[0] == kind) out.push_back(l);
    return out;
  }

  td::PathRecorder rec_{nullptr, true};
  std::vector<std::uint8_t> record_, sheet_;
};

TEST(LabelRecords, SectionOfAndTheEntryStrip) {
  td::MeshDescription d;
  d.shapes = {{kStreet, {{{10, 10}, {20, 20}}}}};
  d.icons = {{0x02010000, {{5, 5}}}};
  d.lineLabels = {{kName, {{0, 0, "A"}}}};
  d.pointLabels = {{kName, {{1, {4, 4}, "B", 0}}}};
  td::MeshLayout layout;
  const std::vector<std::uint8_t> r = td::BuildMeshRecord(d, &layout);
  EXPECT_EQ(Section_Of(r.data(), layout.frontOffset), layout.frontOffset < layout.sectionOffset[0] ? 1 : 2);
  EXPECT_EQ(Section_Of(r.data(), layout.polylineOffsets[0][0]), 2);
  EXPECT_EQ(Section_Of(r.data(), layout.sectionOffset[2]), 4);
  EXPECT_EQ(Section_Of(r.data(), layout.sectionOffset[3]), 5);
  EXPECT_EQ(Section_Of(r.data(), layout.sectionOffset[1]), 3);
  EXPECT_EQ(Section_Of(r.data(), static_cast<std::uint32_t>(r.size())), 0);
  EXPECT_EQ(Section_Of(r.data(), 10), 0);
  const PixelRect rect{10, 20, 100, 200};
  struct Case {
    ScreenPoint p, q;
    bool strip;
    PixelRect expected;
  };
  for (const Case& c : {Case{{150, 100}, {50, 100}, true, {100, 20, 150, 200}},    // from the right
                        Case{{0, 100}, {50, 120}, true, {0, 20, 10, 200}},         // from the left
                        Case{{50, 5}, {60, 100}, true, {10, 5, 100, 20}},          // from above
                        Case{{50, 250}, {40, 100}, true, {10, 200, 100, 250}},     // from below
                        Case{{50, 5}, {50, 100}, true, {10, 5, 100, 20}},          // vertical, above
                        Case{{50, 250}, {50, 100}, true, {10, 200, 100, 250}},     // vertical, below
                        Case{{150, 300}, {160, 400}, false, {}},                   // away from it
                        Case{{0, 300}, {40, 300}, false, {}}}) {                   // horizontal below
    PixelRect strip{};
    ASSERT_EQ(Segment_ClipToRect(rect, strip, c.p, c.q), c.strip) << c.p.x << "," << c.p.y;
    if (!c.strip) continue;
    EXPECT_EQ(strip.left, c.expected.left) << c.p.x << "," << c.p.y;
    EXPECT_EQ(strip.top, c.expected.top);
    EXPECT_EQ(strip.right, c.expected.right);
    EXPECT_EQ(strip.bottom, c.expected.bottom);
  }
}

TEST_F(PlacementTest, ANameDrawnAlongOneLineIsNotDrawnAlongAnother) {
  // Two streets of the same name and one of another, far apart: each name once.
  lines(road({{{20, 200}, {200, 200}}, {{20, 100}, {200, 100}}, {{20, 40}, {200, 40}}},
             {{0, 0, "Main"}, {0, 1, "Main"}, {0, 2, "Elm"}}),
        1);
  EXPECT_EQ(taken(kLabelBitmap), 7 * 12 * 10) << "seven character boxes of 12 x 10 (layout 2)";
  EXPECT_TRUE(Label_NameDrawn(s_.get(), u"Main", 4));
  EXPECT_TRUE(Label_NameDrawn(s_.get(), u"Elm", 3));
  EXPECT_FALSE(Label_NameDrawn(s_.get(), u"Mai", 3));
  EXPECT_EQ(s_->drawnNamesLength, 5 + 4);
  // A later drawing that did not reset the list skips both.
  clear_bitmaps();
  lines(road({{{20, 150}, {200, 150}}}, {{0, 0, "Main"}}), 1);
  EXPECT_EQ(taken(kLabelBitmap), 0);
  // A name is remembered only while it fits the list's 1,024 units; later names are drawn.
  s_->drawnNamesLength = kDrawnNamesUnits - 4;
  lines(road({{{20, 150}, {200, 150}}}, {{0, 0, "Oak"}}), 1);
  EXPECT_EQ(taken(kLabelBitmap), 3 * 120);
  EXPECT_EQ(s_->drawnNamesLength, kDrawnNamesUnits - 4);
}

TEST_F(PlacementTest, ARoadRunningRightToLeftIsLabelledFromItsLastPoint) {
  for (const bool layout1 : {false, true}) {
    rec_.clear();
    clear_bitmaps();
    s_->drawnNamesLength = 0;
    td::MeshDescription d = road({{{220, 120}, {20, 120}}}, {{0, 0, "ABC"}});
    if (layout1) d.labelFlags = 0x80;
    lines(d, 1);
    // The glyphs upright (A's first stroke runs from its apex down to the left), A left of C.
    const std::vector<std::string> l = records('L');
    ASSERT_FALSE(l.empty()) << layout1;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::sscanf(l.front().c_str(), "L %d %d %d %d", &x1, &y1, &x2, &y2);
    EXPECT_EQ(x1 - x2, 2) << layout1;
    EXPECT_EQ(y2 - y1, 7) << layout1;
    int lx = 0;
    std::sscanf(l.back().c_str(), "L %d", &lx);
    EXPECT_LT(x1, lx) << "the last stroke (C's) lies right of the first";
    EXPECT_LT(x2, 60) << "the text starts at the road's left end";
  }
}

TEST_F(PlacementTest, APointLabelWithABackgroundBoxDrawsItFirstFourPixelsLarger) {
  td::MeshDescription d;
  d.pointLabels = {{kBoxed, {{1, {100, 155}, "Park", 0}}}};
  points(d, 1);
  const std::vector<std::string> f = records('F'), t = records('T');
  ASSERT_EQ(f.size(), 1u);
  ASSERT_EQ(t.size(), 1u);
  // Text "Park" 24 x 12 at (100, 100): the box from (98, 98), 28 x 16, in the box colour.
  EXPECT_EQ(f[0], "F 4 98 98 125 98 125 113 98 113 F8F800 F8F800");
  EXPECT_EQ(t[0], "T 100 100 000000 Park");
  EXPECT_LT(rec_.text().find("F 4"), rec_.text().find("T 100"));
  EXPECT_EQ(taken(kLabelBitmap), 24 * 12);
  // The same place again is taken: nothing more is drawn.
  rec_.clear();
  points(d, 1);
  EXPECT_TRUE(records('T').empty());
}

TEST_F(PlacementTest, ATurnedLabelOfSixCharactersDrawsAllSixCentredOnItsPoint) {
  td::MeshDescription d;
  d.labelFlags = 0x81;  // layout 1, angle bytes
  d.pointLabels = {{kName, {{0, {120, 135}, "Centre", 15}}}};  // turned by 30 degrees
  points(d, 1);
  const std::vector<std::string> t = records('T');
  ASSERT_EQ(t.size(), 6u) << "every character of the six";
  EXPECT_EQ(taken(kLabelBitmap), 6 * 6 * 12);
  double cx = 0, cy = 0;
  for (const std::string& line : t) {
    int x = 0, y = 0;
    std::sscanf(line.c_str(), "T %d %d", &x, &y);
    cx += x + 3, cy += y + 6;
  }
  cx /= 6, cy /= 6;
  // The point is screen (120, 120); the text is centred on it within half a step.
  EXPECT_NEAR(cx, 120, 4);
  EXPECT_NEAR(cy, 120, 3);
  // It rises to the right.
  int x0 = 0, y0 = 0, x5 = 0, y5 = 0;
  std::sscanf(t.front().c_str(), "T %d %d", &x0, &y0);
  std::sscanf(t.back().c_str(), "T %d %d", &x5, &y5);
  EXPECT_GT(x5, x0);
  EXPECT_LT(y5, y0);
}

TEST_F(PlacementTest, AShieldMovesAlongTheRoadUntilItsBoxIsFreeOrIsDropped) {
  shields();
  const td::MeshDescription d = road({{{50, 100}, {200, 100}}}, {{0, 0, "15"}}, kShield);
  // A label's box at the road's start: the shield goes on to the right of it.
  Occupancy_Mark(s_->occupancy[kLabelBitmap], kView, 40, 145, 30, 20);
  const int before = taken(kLabelBitmap);
  lines(d, 1);
  EXPECT_EQ(taken(kLabelBitmap), before + 16 * 16);
  EXPECT_FALSE(Occupancy_IsFree(s_->occupancy[kLabelBitmap], kView, 70, 140, 20, 30)) << "just right of the label";
  EXPECT_TRUE(Occupancy_IsFree(s_->occupancy[kLabelBitmap], kView, 92, 130, 148, 50));
  ASSERT_EQ(records('L').size(), 6u + 3u) << "the number '15' in the stroke font";
  // The whole road taken: the shield is dropped at the end of its segment.
  clear_bitmaps();
  s_->drawnNamesLength = 0;
  Occupancy_Mark(s_->occupancy[kLabelBitmap], kView, 0, 130, 240, 50);
  rec_.clear();
  lines(d, 1);
  EXPECT_EQ(taken(kLabelBitmap), 240 * 50);
  EXPECT_TRUE(records('L').empty());
  // Pass 2 skips the occupancy test: the shield is placed where the earlier pass-2 labels of
  // the drawing took the road (pass 2 runs first, so only those are in the bitmap).
  td::PaletteDescription p;
  p.labels = {{kShield, 2, 2, 0, 0x00FFFFFF, 0}};
  palette(p);
  rec_.clear();
  lines(d, 2);
  EXPECT_EQ(records('L').size(), 9u) << "placed";
  EXPECT_TRUE(Label_NameDrawn(s_.get(), u"15", 2));
}

TEST_F(PlacementTest, APassTwoLineLabelOverAFullyTakenViewEndsItsSearch) {
  std::memset(s_->occupancy[kLabelBitmap], 0xFF, 240 * 320 / 8 + 1);
  s_->labelSteps = 0;
  // One long road: its first character's advance ends at the edge of the segment's box.
  lines(road({{{10, 100}, {240, 100}}}, {{0, 0, "Long Street"}}, kName + 1), 2);
  EXPECT_TRUE(records('L').empty());
  EXPECT_LE(s_->labelSteps, 230u / 12u + 2u) << "one walk along the segment, no more";
  EXPECT_GT(s_->labelSteps, 0u);
  // A road of many segments: each candidate walks the rest once.
  s_->labelSteps = 0;
  td::MeshLine zigzag;
  for (int i = 0; i < 12; ++i) zigzag.push_back({static_cast<std::uint8_t>(10 + 20 * i), static_cast<std::uint8_t>(i % 2 ? 120 : 100)});
  lines(road({zigzag}, {{0, 0, "Long Street"}}, kName + 1), 2);
  EXPECT_LE(s_->labelSteps, 11u * 11u * 4u);
}

TEST_F(PlacementTest, TheThreeEncodingsOfLabelTexts) {
  const std::string utf16 = td::Utf16LeText(u"\u4E2D\u5C71");
  EXPECT_EQ(Label_ConvertText(s_.get(), kEncodingUtf16, reinterpret_cast<const std::uint8_t*>(utf16.data()), 4, false), 2);
  EXPECT_EQ(std::u16string(s_->labelText), u"\u4E2D\u5C71");
  const std::uint8_t bytes[] = {'A', 0xA4, 0xA4};
  EXPECT_EQ(Label_ConvertText(s_.get(), kEncodingSingleByte, bytes, 3, false), 3);
  EXPECT_EQ(s_->labelText[1], 0xA4) << "one unit a byte";
  EXPECT_EQ(Label_ConvertText(s_.get(), 0, bytes, 3, false), 2) << "the device code page";
  EXPECT_EQ(std::u16string(s_->labelText), u"A\u4E2D");
  // Bytes that do not convert come out as the conversion gives them, never longer than the buffer.
  const std::string bad(255, '\xFF');
  const int n = Label_ConvertText(s_.get(), 0, reinterpret_cast<const std::uint8_t*>(bad.data()), 255, false);
  EXPECT_GT(n, 0);
  EXPECT_LE(n, 255);
  EXPECT_EQ(s_->labelText[n], 0);
  // A text that converts to nothing is neither drawn nor remembered.
  td::MeshDescription d = road({{{20, 150}, {200, 150}}}, {{0, 0, std::string("\0A", 2)}});
  d.encoding = 0;
  lines(d, 1);
  EXPECT_EQ(taken(kLabelBitmap), 0);
  EXPECT_EQ(s_->drawnNamesLength, 0);
  // A long UTF-16 text is cut at 255 units and a terminator.
  const std::string longText = td::Utf16LeText(std::u16string(127, u'x'));
  EXPECT_EQ(Label_ConvertText(s_.get(), kEncodingUtf16, reinterpret_cast<const std::uint8_t*>(longText.data()), 254, false), 127);
  // Multi-byte texts go along the line in the display's font, one character box after the other.
  rec_.clear();
  td::MeshDescription u = road({{{20, 150}, {230, 150}}}, {{0, 0, utf16}});
  u.encoding = kEncodingUtf16;
  lines(u, 1);
  EXPECT_EQ(records('T').size(), 2u);
}
}  // namespace
}  // namespace nav::viewer::test
