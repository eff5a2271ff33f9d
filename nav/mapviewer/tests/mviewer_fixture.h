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
  return td::Bmp24(w, h, [](int, int) -> std::uint32_t { return 0x808080; });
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
