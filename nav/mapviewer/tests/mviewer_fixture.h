// A viewer on a fresh device: the applet's environment with the data folder "\Nav\", store files
// put there by the builders, and the viewer created on them.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "nav/applet/tests/applet_fixture.h"
#include "nav/html/html_view.h"
#include "nav/mapviewer/mviewer.h"
#include "nav/mapviewer/testdata/palette_builder.h"

namespace nav::viewer::test {

namespace td = nav::viewer::testdata;

// The built-in 16 x 16 picture as PNG bytes.
inline std::vector<std::uint8_t> sheet_png() {
  const HtmlBytes b = HtmlView_BrokenImagePng();
  return {b.data, b.data + b.size};
}
// A w x h 24-bit BMP of one colour.
inline std::vector<std::uint8_t> sheet_bmp(int w, int h) {
  const int row = (w * 3 + 3) & ~3;
  const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * h);
  std::vector<std::uint8_t> b(size, 0);
  auto put32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  b[26] = 1;
  b[28] = 24;
  for (std::size_t i = 54; i < b.size(); ++i) b[i] = 0x80;
  return b;
}

class ViewerTest : public applettest::AppletTest {
 protected:
  void SetUp() override {
    AppletTest::SetUp();
    prepare();
    start();
  }
  // Runs before the environment is made (settings may still change).
  virtual void prepare() {}
  void TearDown() override {
    if (viewer_) IMViewer_Release(viewer_);
    viewer_ = nullptr;
    AppletTest::TearDown();
  }
  void put_palette(const td::PaletteDescription& d) { put_data_file("palette.db", td::BuildStore("default.vlf", td::BuildPalette(d))); }
  void put_icons() { put_data_file("icon.db", td::BuildStore("icon.png", sheet_png())); }
  // Stores of a good palette and icon sheet.
  void put_stores(const td::PaletteDescription& d = {}) {
    put_palette(d);
    put_icons();
  }
  IMViewer* create() {
    if (viewer_) IMViewer_Release(viewer_);
    viewer_ = nullptr;
    EXPECT_EQ(IMViewer_Create(shell_, module_, &viewer_), 0);
    return viewer_;
  }
  const IMViewerOps* ops() { return IMViewer_Ops(viewer_); }
  ViewerState* state() { return IMViewer_State(viewer_); }
  int last_error() { return ops()->GetLastError(viewer_); }

  IMViewer* viewer_ = nullptr;
};

}  // namespace nav::viewer::test
