// The course of a drawing: a fully cached view and its layer order, the refusals, a view with a
// missing cell, the substitute level during a download, a centre outside the map data and the
// bounded reload of the viewer data.
#include <algorithm>
#include <string>
#include <vector>

#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/mapviewer/mapdraw.h"
#include "nav/mapviewer/mesh_cache.h"
#include "nav/mapviewer/tests/download_fixture.h"
#include "nav/mapviewer/viewer_data.h"

namespace nav::viewer::test {
namespace {

using td::ReplyBuilder;

std::vector<std::uint8_t> cell_record() {
  td::MeshDescription d;
  td::ShapeElement road;
  road.code = 0x01010000;
  road.polylines = {{{10, 10}, {200, 200}}};
  d.shapes = {road};
  return td::BuildMeshRecord(d);
}

class DrawTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    void* g = nullptr;
    ASSERT_EQ(IShell_CreateInstance(shell_, CLSID_GRAPHICS, &g), NAV_SUCCESS);
    graphics_ = static_cast<IGraphics*>(g);
    MapDraw_SetLayerObserver(&DrawTest::on_layer, this);
  }
  void TearDown() override {
    MapDraw_SetLayerObserver(nullptr, nullptr);
    if (graphics_) IGraphics_Release(graphics_);
    graphics_ = nullptr;
    DownloadTest::TearDown();
  }
  static void on_layer(const LayerEvent& e, void* data) { static_cast<DrawTest*>(data)->layers_.push_back(e); }

  int draw(int scaleClass = 2, std::int32_t lon = kLon, std::int32_t lat = kLat) {
    return ops()->Draw(viewer_, graphics_, &rect_, lon, lat, scaleClass, 100);
  }
  void insert(const MeshKey& key) {
    const std::vector<std::uint8_t> r = cell_record();
    auto* block = static_cast<std::uint8_t*>(Helper_Malloc(r.size()));
    std::copy(r.begin(), r.end(), block);
    ASSERT_GE(MeshCache_Insert(state(), key, block, static_cast<std::uint32_t>(r.size())), 0);
  }
  // Fills the cache with every cell the view at scaleClass asks for.
  void fill_cache(int scaleClass = 2) {
    web_->script.hold_body = true;
    ASSERT_EQ(draw(scaleClass), 1);
    ASSERT_EQ(state()->downloading, 1);
    std::vector<MeshKey> keys(state()->missingKeys, state()->missingKeys + state()->missingCount);
    ASSERT_EQ(ops()->CancelDownload(viewer_), 1);
    for (const MeshKey& k : keys) insert(k);
    ops()->SetDrawFlags(viewer_, 0);  // the same view is drawn again
    web_->script.hold_body = false;
    web_->urls.clear();
    notes_.clear();
    layers_.clear();
  }
  // The drawing's phases in order, each run of one kind counted once.
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const LayerEvent& e : layers_) {
      std::string p;
      switch (e.call) {
        case LayerCall::Shapes: p = "shapes" + std::to_string(e.value); break;
        case LayerCall::Buildings: p = "buildings"; break;
        case LayerCall::Icons: p = "icons"; break;
        case LayerCall::LineLabels:
        case LayerCall::PointLabels: p = "labels" + std::to_string(e.value); break;
        case LayerCall::Message: p = "message"; break;
        case LayerCall::Mark: p = "marks"; break;
        case LayerCall::Overlay: p = "overlay"; break;
        case LayerCall::ScaleBar: p = "scalebar"; break;
      }
      p = std::to_string(e.drawPass) + ":" + p;
      if (out.empty() || out.back() != p) out.push_back(p);
    }
    return out;
  }
  std::vector<std::uint32_t> draw_notes() const {
    std::vector<std::uint32_t> out;
    for (const Note& n : notes_)
      if (n.category == kNotifyDraw) out.push_back(n.code);
    return out;
  }

  IGraphics* graphics_ = nullptr;
  ViewRect rect_{0, 0, 240, 320};
  std::vector<LayerEvent> layers_;
};

TEST_F(DrawTest, AFullyCachedViewDrawsEveryLayerInOrderAndSendsNoRequest) {
  ASSERT_NE(ready(), nullptr);
  fill_cache();
  ASSERT_EQ(draw(), 1);
  EXPECT_TRUE(web_->urls.empty());
  EXPECT_EQ(draw_notes(), (std::vector<std::uint32_t>{kDrawCleared, kDrawBackgrounds, kDrawShapes, kDrawLabels,
                                                      kDrawMarks, kDrawOverlay, kDrawScaleBar, kDrawDone}));
  EXPECT_EQ(phases(), (std::vector<std::string>{"0:shapes2", "0:shapes0", "0:shapes1", "0:buildings", "0:icons",
                                                "0:labels2", "0:labels1", "0:overlay", "0:scalebar"}));
  EXPECT_GT(state()->availableCount, 0);
  EXPECT_EQ(state()->centreLon, kLon);
  EXPECT_EQ(state()->savedCentreLon, kLon);
  EXPECT_EQ(state()->drawFlags & 0xF00u, 0u);

  // The same view again: nothing drawn, 528.
  notes_.clear();
  layers_.clear();
  EXPECT_EQ(draw(), 0);
  EXPECT_EQ(last_error(), kErrorUnchanged);
  EXPECT_TRUE(layers_.empty());
  // A redraw asks for it again (0x100 is set by the flag setter).
  ops()->SetDrawFlags(viewer_, 0);
  EXPECT_EQ(ops()->Redraw(viewer_), 1);
  EXPECT_FALSE(layers_.empty());

  // Marks are drawn in index order when a symbol sheet is set.
  for (int i = 0; i < 2; ++i) {
    MarkRecord m{};
    m.lon = kLon;
    m.lat = kLat;
    ops()->AddMark(viewer_, &m);
  }
  ops()->SetMarkImage(viewer_, state()->iconImage, 8, 8);
  ops()->SetDrawFlags(viewer_, 0);
  layers_.clear();
  ASSERT_EQ(draw(), 1);
  std::vector<int> marks;
  for (const LayerEvent& e : layers_)
    if (e.call == LayerCall::Mark) marks.push_back(e.cell);
  EXPECT_EQ(marks, (std::vector<int>{0, 1}));
}

TEST_F(DrawTest, AMissingCellStartsTheDownloadAndTheSubstituteLevelIsDrawnMeanwhile) {
  ASSERT_NE(ready(), nullptr);
  web_->script.hold_body = true;
  ASSERT_EQ(draw(), 1);
  EXPECT_TRUE(layers_.empty());
  EXPECT_EQ(ops()->GetDownloadState(viewer_), 1);
  ASSERT_EQ(web_->urls.size(), 1u);
  EXPECT_TRUE(MeshKey_Equal(state()->missingKeys[0], key_at(kLon, kLat)));
  EXPECT_EQ(std::count(draw_notes().begin(), draw_notes().end(), kDrawDone), 0);

  // While it runs: without 0x100 or 0x200 refused with 512.
  state()->drawFlags = 0;
  EXPECT_EQ(draw(3), 0);
  EXPECT_EQ(last_error(), kErrorDownloading);

  // With 0x400 and the centre's cell cached at class 1: class 1 first (pass 1), then class 2 over it.
  insert(key_at(kLon, kLat, 1));
  notes_.clear();
  layers_.clear();
  ops()->SetDrawFlags(viewer_, 0x400);
  ASSERT_EQ(draw(), 1);
  ASSERT_FALSE(layers_.empty());
  EXPECT_EQ(layers_.front().drawPass, 1);
  EXPECT_EQ(layers_.front().scaleClass, 1);
  EXPECT_EQ(layers_.back().drawPass, 2);
  EXPECT_EQ(layers_.back().scaleClass, 2);
  // No category-32 notification of pass 1: the first one comes with pass 2's backgrounds.
  const std::vector<std::uint32_t> seen = draw_notes();
  EXPECT_EQ(seen.front(), kDrawCleared);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), kDrawBackgrounds), 1);
  EXPECT_EQ(seen.back(), kDrawDone);
  EXPECT_EQ(web_->urls.size(), 1u);
  EXPECT_EQ(state()->downloading, 1);
  // Pass 2 draws over pass 1 and leaves the missing cells unmarked.
  bool message_in_pass2 = false;
  for (const LayerEvent& e : layers_) message_in_pass2 |= e.call == LayerCall::Message && e.drawPass == 2;
  EXPECT_FALSE(message_in_pass2);
}

TEST_F(DrawTest, ACentreOutsideTheMapDataRestoresTheSavedView) {
  ASSERT_NE(ready(), nullptr);
  fill_cache();
  ASSERT_EQ(draw(), 1);
  notes_.clear();
  EXPECT_EQ(draw(2, 1000, 1000), 0);
  EXPECT_EQ(last_error(), kErrorNotCached);
  EXPECT_EQ(draw_notes(), (std::vector<std::uint32_t>{kDrawCentreMissing}));
  EXPECT_EQ(state()->centreLon, kLon);
  EXPECT_TRUE(web_->urls.empty());

  // A scale class above 5 or a zoom of 0: 16.
  EXPECT_EQ(ops()->Draw(viewer_, graphics_, &rect_, kLon, kLat, 6, 100), 0);
  EXPECT_EQ(last_error(), kErrorDegenerate);
  EXPECT_EQ(ops()->Draw(viewer_, graphics_, &rect_, kLon, kLat, 2, 0), 0);
  EXPECT_EQ(last_error(), kErrorDegenerate);
  // The substitute zoom: class 2 at 100 % drawn from class 1 (cells 8 times taller, tiles 112 against 96 pixels).
  EXPECT_EQ(MapDraw_SubstituteZoom(state(), 2, 100, 1), (112 * 100 / 96) * 8);
  state()->levelDivLat[1] = 0;
  EXPECT_EQ(MapDraw_SubstituteZoom(state(), 2, 100, 1), -1);
}

TEST_F(DrawTest, AServerThatNeverSendsAPaletteGetsOneReloadRequest) {
  ASSERT_NE(ready(), nullptr);
  fill_cache();
  // The map screen's answer to (32, 4): fetch the viewer data again.
  struct Screen {
    DrawTest* t;
    IMViewer* viewer;
    int reloads = 0;
  } screen{this, viewer_};
  ops()->SetNotify(
      viewer_,
      [](std::uint32_t category, std::uint32_t code, std::uintptr_t param, void* data) -> int {
        auto* sc = static_cast<Screen*>(data);
        on_note(category, code, param, sc->t);
        if (category == kNotifyDraw && code == kDrawNoViewerData && sc->reloads < 5) {
          // Refused (512) while the first reload runs; only a sent one counts.
          sc->reloads += IMViewer_Ops(sc->viewer)->ReloadViewerData(sc->viewer, 1);
        }
        return 1;
      },
      &screen);
  Helper_Free(state()->paletteData);
  state()->paletteData = nullptr;
  web_->script.body = ReplyBuilder().end().body();
  EXPECT_EQ(draw(), 0);
  dispatch();
  EXPECT_EQ(screen.reloads, 1);
  EXPECT_EQ(web_->urls.size(), 1u);
  EXPECT_EQ(notes_.back(), (Note{16, 1, 0, {}}));
  EXPECT_EQ(ops()->GetDownloadState(viewer_), 0);

  // Without a web interface a reload sends nothing and leaves the viewer free to draw.
  ops()->SetWeb(viewer_, nullptr, 30000);
  EXPECT_EQ(ops()->ReloadViewerData(viewer_, 1), 0);
  EXPECT_EQ(ops()->GetDownloadState(viewer_), 0);
  EXPECT_EQ(draw(3), 0);
  EXPECT_NE(last_error(), kErrorDownloading);
}

}  // namespace
}  // namespace nav::viewer::test
