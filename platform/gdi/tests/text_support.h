// Fonts for text tests: a logical font selected into a DC for a scope, and a reader of lines
// drawn with the test face (its boxes, dots and blanks read back as "#", "." and " ").
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/gdi/font_engine.h"
#include "platform/gdi/tests/canvas.h"

namespace platform::test {

inline LOGFONTW logfont(std::u16string_view face, LONG height, LONG weight = FW_NORMAL) {
  LOGFONTW f{};
  f.lfHeight = height;
  f.lfWeight = weight;
  std::copy_n(face.begin(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1), f.lfFaceName);
  return f;
}

struct SelectedFont {
  SelectedFont(HDC dc, const LOGFONTW& f) : dc(dc), font(CreateFontIndirectW(&f)), old(SelectObject(dc, font)) {}
  ~SelectedFont() {
    SelectObject(dc, old);
    DeleteObject(font);
  }
  SelectedFont(const SelectedFont&) = delete;
  SelectedFont& operator=(const SelectedFont&) = delete;
  HDC dc;
  HFONT font;
  HGDIOBJ old;
};

// A white 24-bit canvas with the test face at cell height 10 selected: narrow characters are
// 5 pixels wide, wide ones 10, lines 10 high with the baseline 8 below their top; text black on
// a transparent background.
struct TestFaceCanvas : Canvas {
  static constexpr int kCell = 10, kNarrow = 5, kAscent = 8;
  explicit TestFaceCanvas(int width = 160, int height = 120)
      : Canvas(width, height, PixelFormat::Rgb24), font(dc, logfont(text::kTestFace, kCell)) {
    fill(RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
  }
  bool ink(int x, int y) const { return at(x, y) == RGB(0, 0, 0); }

  // The lines from (left, top) down, one cell of kNarrow pixels a character: "#" a box (a wide
  // character is two), "." a dot, " " nothing; trailing blanks cut. Stops at the first empty
  // line.
  std::vector<std::string> lines(int left, int top) const {
    std::vector<std::string> out;
    for (int y = top; y + kCell <= surface->height(); y += kCell) {
      std::string line;
      for (int x = left; x + kNarrow <= surface->width(); x += kNarrow)
        line += ink(x, y + 1) ? '#' : ink(x, y + kAscent - 1) ? '.' : ' ';
      line.erase(line.find_last_not_of(' ') + 1);
      if (line.empty()) break;
      out.push_back(line);
    }
    return out;
  }

  SelectedFont font;
};

}  // namespace platform::test
