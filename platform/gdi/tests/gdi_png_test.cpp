// PNG output of surfaces, and the scene golden that shows the primitives together.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/gdi/tests/canvas.h"

#ifndef GDI_TEST_DATA_DIR
#error GDI_TEST_DATA_DIR must name the folder of the golden pictures
#endif

namespace platform::test {
namespace {

namespace fs = std::filesystem;

// Draws on small surfaces, turns them into PNG with encode_png or write_png, and reads the result
// back through libpng to compare pixels. decode reports a failure as a picture of width 0, and at
// does no bounds check, so a size assertion has to come before pixel reads wherever the input may
// be missing. The file tests work in a temporary folder whose entries they can count. The last
// test draws one fixed scene and compares it pixel by pixel with a stored picture.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  COLORREF at(int x, int y) const {
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return RGB(p[0], p[1], p[2]);
  }
};

// Uses libpng's simplified API: the first call reads the header, the second the pixels. Width and
// height are filled in only after both succeed, so a failure gives 0 x 0.
Picture decode(const std::vector<std::uint8_t>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture p;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return p;
  // Has to be set before PNG_IMAGE_SIZE, which derives the buffer size from it. Whatever the file
  // stores is converted to three bytes a pixel, the layout that at indexes.
  image.format = PNG_FORMAT_RGB;
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return Picture{};
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  return p;
}

// A file that cannot be opened gives an empty vector, which decode then turns into an empty
// picture.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TempFolder {
  TempFolder() {
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string of its own. A fresh
    // folder for each test keeps the entry counts exact.
    std::string pattern = (fs::temp_directory_path() / "gdi-png-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path); }
  fs::path path;
};

TEST(GdiPng, PixelsComeOutAsTheFormatKeepsThem) {
  struct Case {
    PixelFormat format;
    // COLORREF holds blue, green, red from high to low, so 0x123456 has red 0x56. In 5-6-5 red
    // keeps five bits (0x50), green six (0x34) and blue five (0x10), giving 0x103450; 5-5-5 cuts
    // green to 0x30. The lost bits are expected back as zeros.
    COLORREF kept;
  } cases[] = {{PixelFormat::Rgb565, 0x103450}, {PixelFormat::Rgb555, 0x103050}, {PixelFormat::Rgb24, 0x123456},
               {PixelFormat::Rgb32, 0x123456}, {PixelFormat::Mono1, 0x000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    Canvas canvas(5, 3, c.format);
    canvas.fill(RGB(255, 255, 255));
    // The last pixel of the last row: a mistake in row length or row order would move it.
    SetPixel(canvas.dc, 4, 2, 0x123456);
    auto png = encode_png(*canvas.surface);
    ASSERT_TRUE(png.ok());
    const Picture p = decode(*png);
    ASSERT_EQ(p.width, 5);
    ASSERT_EQ(p.height, 3);
    EXPECT_EQ(p.at(4, 2), c.kept);
    EXPECT_EQ(p.at(0, 0), canvas.at(0, 0));
  }
  // A bottom-up 8-bit surface: rows in picture order, colours from its table.
  Surface indexed(2, 2, PixelFormat::Indexed8, RowOrder::BottomUp);
  // Table entries are 0xRRGGBB, the reverse of COLORREF: 0xFF8000 is expected back as red 0xFF,
  // green 0x80.
  indexed.palette() = {0x000000, 0xFF8000};
  indexed.data()[0] = 1;  // the first row in memory is the bottom row
  const Picture p = decode(*encode_png(indexed));
  EXPECT_EQ(p.at(0, 1), RGB(0xFF, 0x80, 0x00));
  EXPECT_EQ(p.at(0, 0), RGB(0, 0, 0));
  // A surface without pixels is refused with an error instead of becoming an empty picture.
  EXPECT_EQ(encode_png(Surface(0, 0, PixelFormat::Rgb565)).error(), ERROR_INVALID_PARAMETER);
}

TEST(GdiPng, WritesWholeFilesOrNothing) {
  TempFolder folder;
  Canvas canvas(3, 3);
  SetPixel(canvas.dc, 1, 1, RGB(0xF8, 0, 0));
  const fs::path target = folder.path / "shot.png";
  ASSERT_TRUE(write_png(*canvas.surface, target).ok());
  EXPECT_EQ(decode(read_file(target)).at(1, 1), RGB(0xF8, 0, 0));
  // Exactly one entry: the finished file, with no partial or temporary file left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);

  auto missing = write_png(*canvas.surface, folder.path / "no" / "such" / "folder.png");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), ERROR_FILE_NOT_FOUND);
  // Still only shot.png, so the failed write left nothing behind and created no folders.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}

TEST(GdiPng, ABitmapHandleComesOutLikeItsSurface) {
  TempFolder folder;
  Canvas canvas(4, 2);
  MemoryBitmap memory(canvas.dc, 4, 2);
  SetPixel(memory.dc, 3, 1, RGB(0, 0xFC, 0));
  const fs::path target = folder.path / "bitmap.png";
  ASSERT_TRUE(write_png(memory.bitmap, target).ok());
  const Picture p = decode(read_file(target));
  ASSERT_EQ(p.width, 4);
  EXPECT_EQ(p.at(3, 1), RGB(0, 0xFC, 0));
  // Encoding to memory and writing to a file must give the same bytes, not just the same pixels.
  EXPECT_EQ(*encode_png(memory.bitmap), read_file(target));
  // A handle of no bitmap: an error and no file.
  auto brush = CreateSolidBrush(0);
  EXPECT_EQ(encode_png(reinterpret_cast<HBITMAP>(brush)).error(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(write_png(reinterpret_cast<HBITMAP>(brush), folder.path / "brush.png").ok());
  EXPECT_FALSE(fs::exists(folder.path / "brush.png"));
  DeleteObject(brush);
}

// A scene of every kind of primitive on a 5-6-5 surface.
void draw_scene(HDC dc) {
  RECT all{0, 0, 160, 120};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

  // Pattern fill.
  const WORD checker[] = {0x3333, 0x3333, 0xCCCC, 0xCCCC};
  HBITMAP pattern = CreateBitmap(4, 4, 1, 1, checker);
  HBRUSH pattern_brush = CreatePatternBrush(pattern);
  // A monochrome pattern has no colours of its own: 0 bits take the text colour and 1 bits the
  // background colour, so both are set before the fill.
  SetTextColor(dc, RGB(0, 0x80, 0x80));
  SetBkColor(dc, RGB(0xF0, 0xF0, 0xC0));
  RECT patch{0, 0, 160, 16};
  FillRect(dc, &patch, pattern_brush);

  // Shapes with a pen and brushes.
  HPEN outline = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HBRUSH red = CreateSolidBrush(RGB(0xE0, 0x20, 0x20));
  HBRUSH blue = CreateSolidBrush(RGB(0x20, 0x40, 0xE0));
  HBRUSH green = CreateSolidBrush(RGB(0x20, 0xB0, 0x40));
  HGDIOBJ old_pen = SelectObject(dc, outline);
  HGDIOBJ old_brush = SelectObject(dc, red);
  Rectangle(dc, 4, 20, 40, 50);
  SelectObject(dc, blue);
  Ellipse(dc, 44, 20, 84, 50);
  SelectObject(dc, green);
  RoundRect(dc, 88, 20, 128, 50, 12, 10);
  SelectObject(dc, GetStockObject(NULL_PEN));
  Ellipse(dc, 132, 20, 156, 44);

  // A star in both fill modes.
  const POINT star[] = {{20, 54}, {32, 90}, {2, 66}, {38, 66}, {8, 90}};
  POINT shifted[5];
  SelectObject(dc, red);
  SelectObject(dc, outline);
  SetPolyFillMode(dc, ALTERNATE);
  Polygon(dc, star, 5);
  for (int i = 0; i < 5; ++i) shifted[i] = POINT{star[i].x + 40, star[i].y};
  SetPolyFillMode(dc, WINDING);
  Polygon(dc, shifted, 5);

  // Dashed, wide and XOR lines.
  HPEN dash = CreatePen(PS_DASH, 1, RGB(0x60, 0x00, 0xA0));
  SelectObject(dc, dash);
  // Leaves the gaps between dashes unpainted; in opaque mode they would take the background colour
  // set for the pattern.
  SetBkMode(dc, TRANSPARENT);
  const POINT zigzag[] = {{84, 56}, {104, 88}, {124, 56}, {156, 88}};
  Polyline(dc, zigzag, 4);
  HPEN wide = CreatePen(PS_SOLID, 3, RGB(0xF0, 0x90, 0x00));
  SelectObject(dc, wide);
  MoveToEx(dc, 84, 94, nullptr);
  LineTo(dc, 156, 100);
  HPEN white = CreatePen(PS_SOLID, 1, RGB(0xFF, 0xFF, 0xFF));
  SelectObject(dc, white);
  // XOR with white inverts what lies beneath, so this line shows against each shape it crosses at
  // row 35. The copy mode is restored afterwards for the drawing that follows.
  SetROP2(dc, R2_XORPEN);
  MoveToEx(dc, 0, 35, nullptr);
  LineTo(dc, 160, 35);
  SetROP2(dc, R2_COPYPEN);

  // Edge and focus rectangle.
  RECT edge{4, 96, 44, 116};
  DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  RECT focus{8, 100, 40, 112};
  DrawFocusRect(dc, &focus);

  // A small picture stretched, keyed and masked.
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP picture = CreateCompatibleBitmap(dc, 4, 4);
  HGDIOBJ old_bitmap = SelectObject(mem, picture);
  // Magenta is the key colour. With (x + y) % 4 it falls on the diagonals where x + y is 0 or 4,
  // and TransparentImage leaves those blocks undrawn.
  const COLORREF colours[4] = {RGB(255, 0, 255), RGB(0x20, 0x40, 0xE0), RGB(0xE0, 0x20, 0x20), RGB(0x20, 0xB0, 0x40)};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(mem, x, y, colours[(x + y) % 4]);
  StretchBlt(dc, 48, 96, 16, 16, mem, 0, 0, 4, 4, SRCCOPY);
  TransparentImage(dc, 66, 96, 16, 16, mem, 0, 0, 4, 4, RGB(255, 0, 255));
  // A round mask drawn into a monochrome bitmap; the masked copy reads the screen itself.
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
  SelectObject(mem, mask);
  SelectObject(mem, GetStockObject(WHITE_BRUSH));
  SelectObject(mem, GetStockObject(NULL_PEN));
  Ellipse(mem, 0, 0, 17, 17);
  // The source is the stretched picture drawn at (48, 96) above, so that step must come first. The
  // first raster operation applies where the mask bit is 1, the second where it is 0.
  MaskBlt(dc, 86, 96, 16, 16, dc, 48, 96, mask, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029));

  // Takes the mask out of the memory DC before both bitmaps are deleted; the pens and brushes are
  // likewise deselected below before their deletion.
  SelectObject(mem, old_bitmap);
  DeleteDC(mem);
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(picture), static_cast<HGDIOBJ>(mask)}) DeleteObject(o);
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(outline), static_cast<HGDIOBJ>(dash), static_cast<HGDIOBJ>(wide),
                    static_cast<HGDIOBJ>(white), static_cast<HGDIOBJ>(red), static_cast<HGDIOBJ>(blue),
                    static_cast<HGDIOBJ>(green), static_cast<HGDIOBJ>(pattern_brush), static_cast<HGDIOBJ>(pattern)})
    DeleteObject(o);
}

// Set GDI_UPDATE_GOLDEN=1 to write the golden again after a deliberate change, then look at it.
TEST(GdiPng, SceneMatchesTheGolden) {
  Canvas canvas(160, 120);
  draw_scene(canvas.dc);
  auto png = encode_png(*canvas.surface);
  ASSERT_TRUE(png.ok());
  const fs::path golden = fs::path(GDI_TEST_DATA_DIR) / "scene.png";
  if (std::getenv("GDI_UPDATE_GOLDEN")) {
    // In this mode the comparison below reads the file just written, so a pass says nothing about
    // whether the scene is right.
    ASSERT_TRUE(write_png(*canvas.surface, golden).ok());
  }
  const Picture want = decode(read_file(golden));
  const Picture got = decode(*png);
  // Also stops the test before at would index the empty pixels of a missing or unreadable golden.
  ASSERT_EQ(want.width, 160) << "missing golden " << golden;
  ASSERT_EQ(want.height, 120);
  // Counts every differing pixel, but only the first ten are reported one by one. Decoded pixels
  // are compared, so a change in compression alone does not fail the test.
  int differences = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x)
      if (want.at(x, y) != got.at(x, y) && differences++ < 10) ADD_FAILURE() << "pixel " << x << "," << y;
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace platform::test
