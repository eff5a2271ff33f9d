// Views of the synthetic town drawn as mapgen draws them: a park that crosses cell borders shows
// no seam there, and the drawing benchmark's fixture is what `mapgen bench-view` writes and is
// drawn without a request in each of its three views.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "nav/draw/tests/pixel.h"
#include "nav/env/classes.h"
#include "nav/mapviewer/labels.h"
#include "nav/mapviewer/mesh_key.h"
#include "nav/shell/shell.h"
#include "platform/testing/temp_device.h"
#include "tools/mapgen/bench_view.h"
#include "tools/mapgen/map_scene.h"

namespace {

namespace td = nav::viewer::testdata;
using nav::viewer::GeoPoint;

// Shared state of the tests below: a temporary device and one scene on it. A test opens the scene
// with data and a view, fills it, draws it and then reads pixels or viewer state, in that order.
// device_ is declared before scene_, so it is built first and destroyed last.
class Scene : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no scene is drawn with another
  // default face.
  void SetUp() override { ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed")); }
  void TearDown() override {
    // The scene goes first, while the opener, the image maker and the classes it was opened with
    // are still registered. Clearing those afterwards keeps them from reaching the next test.
    scene_.reset();
    Shell_SetResFileOpener(nullptr);
    Shell_SetImageMaker(nullptr);
    Env_ClearClasses();
    for (int p = 0; p < ENV_PART_COUNT; ++p) Env_RegisterPart(static_cast<EnvPart>(p), nullptr);
  }
  // Needs a live scene_. The callers clip their loops to the 240 by 320 screen.
  NavRGB at(int x, int y) { return envtest::pixel(scene_->env(), x, y); }

  platform::test::TempDevice device_;
  std::unique_ptr<mapgen::MapScene> scene_ = std::make_unique<mapgen::MapScene>();
};

TEST_F(Scene, AParkAcrossCellBordersShowsNoSeamThere) {
  const td::Town town = td::BuildTown();
  // At class 4 two cell borders cross the park away from its streets.
  mapgen::SceneView view;
  // The view's centre lies inside the park, 6000 units west and 1000 north of the park's middle.
  view.scaleClass = 4;
  view.lon = td::kTownLon - 15000;
  view.lat = td::kTownLat + 12000;
  ASSERT_EQ(scene_->open(mapgen::TownSceneData(town, {}), view), "");
  ASSERT_EQ(scene_->fill(), "");
  ASSERT_EQ(scene_->draw(), 1);
  IMViewer* v = scene_->viewer();
  const IMViewerOps* ops = IMViewer_Ops(v);
  // The park (the town builder's rectangle) and the border between the cells of two of its points.
  const std::int32_t west = td::kTownLon - 30000, east = td::kTownLon + 12000, south = td::kTownLat - 4000,
                     north = td::kTownLat + 26000;
  nav::viewer::MeshKey key{};
  // The point is near the park's north-west corner, so the cell that holds it has the two borders
  // of interest on its east and south sides.
  ASSERT_EQ(nav::viewer::MeshKey_FromPoint(scene_->state(), td::kTownLat + 20000, west + 1000, 4, key), 1);
  nav::viewer::GeoRect cell{};
  ASSERT_EQ(nav::viewer::MeshKey_Bounds(scene_->state(), key, cell), 1);
  // These two checks guard the premise: if the town or the cell grid moved, the pixel loops would
  // look at a place where no seam could arise.
  ASSERT_LT(cell.east, east) << "the park reaches into the next cell east";
  ASSERT_GT(cell.south, south) << "and into the next cell south";
  // The masks keep 5, 6 and 5 bits, as a 16-bit screen does. The fill 150, 210, 140 is therefore
  // compared as 144, 208, 136, and the outline 90, 160, 80 as 88, 160, 80.
  const NavRGB fill = NAV_RGB(150 & 0xF8, 210 & 0xFC, 140 & 0xF8), outline = NAV_RGB(90 & 0xF8, 160 & 0xFC, 80 & 0xF8);
  std::int32_t bx = 0, by = 0, top = 0, bottom = 0, left = 0, right = 0;
  const GeoPoint border{cell.east, cell.south}, nw{west, north}, se{east, south};
  // Only the border point's conversion must answer 1. The park's corners may lie off the screen,
  // which is why the loops below clamp their ranges.
  ASSERT_EQ(ops->MapToScreen(v, &scene_->rect(), &border, &bx, &by), 1);
  ops->MapToScreen(v, &scene_->rect(), &nw, &left, &top);
  ops->MapToScreen(v, &scene_->rect(), &se, &right, &bottom);

  int fills = 0;
  // Three columns around the vertical border allow for a pixel of rounding. Starting and ending 3
  // pixels inside the park keeps its real outline from being taken for a seam.
  for (int y = std::max(top + 3, 0); y <= std::min(bottom - 3, 319); ++y)
    for (int x = bx - 1; x <= bx + 1; ++x) {
      ASSERT_NE(at(x, y), outline) << "an outline on the cell border at " << x << "," << y;
      // Pixels that are neither fill nor outline are tolerated, since something else may be drawn
      // over the park; they are just not counted.
      fills += at(x, y) == fill;
    }
  for (int x = std::max(left + 3, 0); x <= std::min(right - 3, 239); ++x)
    for (int y = by - 1; y <= by + 1; ++y) {
      ASSERT_NE(at(x, y), outline) << "an outline on the cell border at " << x << "," << y;
      fills += at(x, y) == fill;
    }
  // Without this count an empty range or a blank picture would pass both loops.
  EXPECT_GT(fills, 40) << "the park is drawn across the borders";
  // The park's own edge is outlined.
  int outlined = 0;
  for (int y = top + 3; y <= std::min(bottom - 3, 319); ++y)
    for (int x = left - 1; x <= left + 1; ++x) outlined += at(x, y) == outline;
  // Finding the outline colour on the west edge shows that it is the colour really drawn, which
  // gives the checks for its absence their meaning.
  EXPECT_GT(outlined, 20);
}

// Every label box of a drawing of the whole town, at each class and angle: no box of a first-pass
// label meets a box of another label (second-pass labels come first and may meet each other),
// and the label bitmap holds exactly the drawn boxes. Icons, street names and shields show.
TEST_F(Scene, NoFirstPassLabelOverlapsAnotherInTheWholeTown) {
  struct Box {
    // Position and size are in pixels. Boxes with the same serial belong to one label and are not
    // compared with each other.
    int x, y, w, h, serial, pass;
  };
  std::vector<Box> boxes;
  // The lambda captures nothing, so the vector reaches it through the data pointer.
  nav::viewer::Label_SetBoxObserver(
      [](int x, int y, int w, int h, int serial, int pass, void* data) {
        static_cast<std::vector<Box>*>(data)->push_back({x, y, w, h, serial, pass});
      },
      &boxes);
  const td::Town town = td::BuildTown();
  int firstPass = 0, shieldsOrSecond = 0;
  for (int scaleClass = 1; scaleClass <= 4; ++scaleClass) {
    // The old scene is destroyed before the next one is made, so two never exist together.
    scene_.reset();
    scene_ = std::make_unique<mapgen::MapScene>();
    mapgen::SceneView view;
    view.scaleClass = scaleClass;
    ASSERT_EQ(scene_->open(mapgen::TownSceneData(town, {}), view), "");
    for (int angle : {0, 30, 90}) {
      SCOPED_TRACE("class " + std::to_string(scaleClass) + " angle " + std::to_string(angle));
      scene_->turn(angle, 0);
      // A turned view can need other cells, so each turn is followed by a fill before the drawing.
      ASSERT_EQ(scene_->fill(), "");
      // Emptied right before the drawing, so the boxes compared below come from this one view.
      boxes.clear();
      ASSERT_EQ(scene_->draw(), 1);
      const nav::viewer::ViewerState* s = scene_->state();
      // Cuts a box to the screen. One with x -10 and width 30 becomes x 0 and width 20; one at x
      // 250 with width 20 gets width -10 and is skipped by the callers.
      auto clip = [&](Box b) {
        const int x0 = std::max(b.x, 0), y0 = std::max(b.y, 0), x1 = std::min(b.x + b.w, 240), y1 = std::min(b.y + b.h, 320);
        return Box{x0, y0, x1 - x0, y1 - y0, b.serial, b.pass};
      };
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box a = clip(boxes[i]);
        if (a.w <= 0 || a.h <= 0) continue;
        (a.pass == 1 ? firstPass : shieldsOrSecond)++;
        // Looking only at earlier boxes compares each pair once.
        for (std::size_t j = 0; j < i; ++j) {
          const Box b = clip(boxes[j]);
          if (b.w <= 0 || b.h <= 0 || a.serial == b.serial || (a.pass == 2 && b.pass == 2)) continue;
          // Edges are half open: a box at x 0 with width 10 does not meet one at x 10.
          const bool meet = a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
          ASSERT_FALSE(meet) << "label " << a.serial << " (pass " << a.pass << ") at " << a.x << "," << a.y << " "
                             << a.w << "x" << a.h << " meets label " << b.serial << " at " << b.x << "," << b.y;
        }
      }
      // The bitmap holds the union of the drawn boxes, nothing else.
      std::vector<std::uint8_t> want(240 * 320 / 8 + 1, 0);
      // One bit per pixel needs 9600 bytes; the comparison also covers one byte more, which must
      // stay zero. Using the viewer's own marking function tests which boxes were marked, not how
      // the bits are laid out.
      for (const Box& b : boxes) nav::viewer::Occupancy_Mark(want.data(), {0, 0, 240, 320}, b.x, b.y, b.w, b.h);
      EXPECT_EQ(std::memcmp(want.data(), s->occupancy[nav::viewer::kLabelBitmap], want.size()), 0);
    }
  }
  nav::viewer::Label_SetBoxObserver(nullptr, nullptr);
  EXPECT_GT(firstPass, 100) << "street names are drawn";
  EXPECT_GT(shieldsOrSecond, 4) << "route shields are drawn";
}

// A file that cannot be opened gives an empty vector, which the caller checks for.
std::vector<std::uint8_t> read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(Scene, TheBenchFixtureIsWhatBenchViewWritesAndDrawsWithoutARequest) {
  const std::vector<std::uint8_t> committed = read(NAV_MAP_BENCH_VIEW);
  ASSERT_FALSE(committed.empty()) << NAV_MAP_BENCH_VIEW << " is missing";
  const std::vector<std::uint8_t> made = mapgen::BuildBenchView(td::BuildTown());
  // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing both byte vectors.
  EXPECT_TRUE(made == committed) << NAV_MAP_BENCH_VIEW << " differs from what the generator writes; remake it with\n"
                                 << "  mapgen town /tmp/town && mapgen bench-view /tmp/town nav/mapviewer/bench/data/town-240x320.view";
  std::string problem;
  // Reads the committed bytes rather than the ones just made, so the views below are drawn from
  // the file itself.
  const auto bench = mapgen::ReadBenchView(committed, &problem);
  ASSERT_TRUE(bench) << problem;
  scene_.reset();
  scene_ = std::make_unique<mapgen::MapScene>();
  ASSERT_EQ(scene_->open(bench->data, bench->view), "");
  for (const mapgen::BenchVariant& variant : mapgen::kBenchVariants) {
    scene_->turn(variant.angle, variant.tilt);
    ASSERT_EQ(scene_->fill(), "") << variant.name;
    EXPECT_EQ(scene_->missing_from_data(), 0) << variant.name << ": a cell of the view is not in the fixture";
    EXPECT_EQ(scene_->draw(), 1) << variant.name;
    EXPECT_EQ(scene_->state()->downloading, 0) << variant.name;
    // A view without any cells would make no request either, so some cells must be available.
    EXPECT_GT(scene_->state()->availableCount, 0) << variant.name;
  }
}

}  // namespace
