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

// A reply holding a cell record for each of `keys`, in their order.
std::string reply_for(const std::vector<MeshKey>& keys, const ViewerState* s) {
  ReplyBuilder reply;
  for (const MeshKey& k : keys) {
    char code[kMeshCodeSize] = {};
    MeshKey_ToCode(s, k, code);
    reply.mesh(code, cell_record());
  }
  return reply.end().body();
}

// The shell keys its timers by callback, so two viewers cannot both arm the download time-out:
// the second viewer's request is not sent while the first one's runs, the first one's download
// and time-out are left as they were, and the second downloads once the first has finished.
TEST_F(DrawTest, TwoViewersOnOneShellDownloadOneAtATime) {
  ASSERT_NE(ready(), nullptr);
  web_->script.hold_body = true;
  ASSERT_EQ(draw(), 1);
  ASSERT_EQ(state()->downloading, 1);
  ASSERT_EQ(web_->urls.size(), 1u);
  const std::vector<MeshKey> asked(state()->missingKeys, state()->missingKeys + state()->missingCount);
  const std::uint8_t* const buffer = state()->receiveBuffer;
  ASSERT_EQ(timeout_owner(), viewer_);

  struct Second {
    IMViewer* viewer = nullptr;
    std::vector<Note> notes;
    bool noted(std::uint32_t category, std::uint32_t code) const {
      return std::count(notes.begin(), notes.end(), Note{category, code, 0, {}}) > 0;
    }
  } second;
  ASSERT_EQ(IMViewer_Create(shell_, module_, &second.viewer), 0);
  IMViewer* const b = second.viewer;
  const IMViewerOps* const bops = IMViewer_Ops(b);
  ViewerState* const bs = IMViewer_State(b);
  LoggingWeb web2(shell_);
  bops->SetWeb(b, &web2, kRequestTimeoutDefaultMs);
  bops->SetServerUrl(b, kServer);
  bops->SetNotify(
      b,
      [](std::uint32_t category, std::uint32_t code, std::uintptr_t, void* data) -> int {
        static_cast<Second*>(data)->notes.push_back(Note{category, code, 0, {}});
        return 1;
      },
      &second);
  auto draw_second = [&](std::int32_t lon) { return bops->Draw(b, graphics_, &rect_, lon, kLat, 2, 100); };

  // While the first runs: the second's drawing finds its cells missing, its request's time-out is
  // refused, nothing is sent and nothing drawn (the answer of a request that could not be sent),
  // and nothing runs afterwards.
  layers_.clear();
  EXPECT_EQ(draw_second(kLon), 1);
  EXPECT_TRUE(web2.urls.empty());
  EXPECT_EQ(bops->GetDownloadState(b), 0);
  EXPECT_EQ(bops->GetLastError(b), kErrorNoMemory);
  EXPECT_EQ(bs->missingCount, 0);
  EXPECT_EQ(bs->receiveBuffer, nullptr);
  EXPECT_TRUE(layers_.empty());
  // A reload of the second's viewer data is not sent either (0, 32), and a cancel has nothing to end.
  EXPECT_EQ(bops->ReloadViewerData(b, 1), 0);
  EXPECT_EQ(bops->GetLastError(b), kErrorNoMemory);
  EXPECT_EQ(bops->GetDownloadState(b), 0);
  EXPECT_TRUE(web2.urls.empty());
  EXPECT_EQ(bops->CancelDownload(b), 0);
  // A third viewer made and released meanwhile ends nothing of the first's either.
  IMViewer* third = nullptr;
  ASSERT_EQ(IMViewer_Create(shell_, module_, &third), 0);
  IMViewer_Release(third);
  for (const Note& n : second.notes) EXPECT_NE(n.category, kNotifyDownload) << n.code;

  // The first's download is as it was: running, its buffer, its time-out; it then completes.
  EXPECT_EQ(state()->downloading, 1);
  EXPECT_EQ(state()->receiveBuffer, buffer);
  EXPECT_EQ(timeout_owner(), viewer_);
  notes_.clear();
  release_body(*web_, reply_for(asked, state()));
  dispatch();
  EXPECT_EQ(state()->downloading, 0);
  EXPECT_TRUE(noted(16, 0));
  EXPECT_FALSE(noted(16, 1));
  EXPECT_TRUE(noted(kNotifyDraw, kDrawDone));  // the redraw drew the view
  for (const MeshKey& k : asked) EXPECT_GE(MeshCache_Lookup(state(), k, 0, 0), 0);
  EXPECT_EQ(web_->urls.size(), 1u);
  EXPECT_EQ(timeout_owner(), nullptr);

  // Now the second fetches its viewer data again (the refused reload had let them go) ...
  web2.script.body =
      ReplyBuilder().record("PALETTE_T", td::BuildPalette({})).record("ICON_T", sheet_png()).end().body();
  ASSERT_EQ(bops->ReloadViewerData(b, 1), 1);
  EXPECT_EQ(timeout_owner(), b);
  dispatch();
  EXPECT_TRUE(second.noted(16, 16));
  EXPECT_NE(bs->paletteData, nullptr);
  // ... and downloads the cells of its view, its time-out its own: 30 s later (16, 1) reaches it
  // and not the first.
  web2.script.hold_body = true;
  bops->SetDrawFlags(b, 0);
  ASSERT_EQ(draw_second(kLon), 1);
  EXPECT_EQ(bops->GetDownloadState(b), 1);
  EXPECT_EQ(web2.urls.size(), 2u);
  EXPECT_EQ(timeout_owner(), b);
  notes_.clear();
  advance(30250);
  EXPECT_TRUE(second.noted(16, 1));
  EXPECT_EQ(bops->GetDownloadState(b), 0);
  EXPECT_TRUE(notes_.empty());
  EXPECT_EQ(timeout_owner(), nullptr);
  IMViewer_Release(b);
}

// A reload asked for while a drawing's download runs is refused with 512 and leaves it alone:
// the viewer data stay, nothing more is sent, and the download completes with its redraw.
TEST_F(DrawTest, AReloadDuringADownloadIsRefusedAndLeavesItRunning) {
  ASSERT_NE(ready(), nullptr);
  web_->script.hold_body = true;
  ASSERT_EQ(draw(), 1);
  ASSERT_EQ(state()->downloading, 1);
  const std::vector<MeshKey> asked(state()->missingKeys, state()->missingKeys + state()->missingCount);
  ViewerState* s = state();
  const std::uint8_t* const palette = s->paletteData;
  IImage* const icons = s->iconImage;
  const std::string stamp = s->dataStamp;
  const std::uint8_t* const buffer = s->receiveBuffer;
  notes_.clear();
  EXPECT_EQ(ops()->ReloadViewerData(viewer_, 1), 0);
  EXPECT_EQ(last_error(), kErrorDownloading);
  EXPECT_EQ(s->paletteData, palette);
  EXPECT_EQ(s->iconImage, icons);
  EXPECT_EQ(s->dataStamp, stamp);
  EXPECT_EQ(s->downloading, 1);
  EXPECT_EQ(s->reloadRunning, 0);
  EXPECT_EQ(s->receiveBuffer, buffer);
  EXPECT_EQ(s->missingCount, static_cast<std::int16_t>(asked.size()));
  EXPECT_EQ(timeout_owner(), viewer_);
  EXPECT_EQ(web_->urls.size(), 1u);
  EXPECT_TRUE(notes_.empty());

  release_body(*web_, reply_for(asked, s));
  dispatch();
  EXPECT_EQ(s->downloading, 0);
  EXPECT_TRUE(noted(16, 0));
  EXPECT_FALSE(noted(16, 1));
  EXPECT_FALSE(noted(16, 16));
  EXPECT_TRUE(noted(kNotifyDraw, kDrawDone));
  for (const MeshKey& k : asked) EXPECT_GE(MeshCache_Lookup(s, k, 0, 0), 0);
  EXPECT_EQ(web_->urls.size(), 1u);
}

// The redraw at the end of a download draws the cells that came, although its view is the one
// already drawn from the cache meanwhile, and asks for nothing: a cell the server answered
// without map data is not asked for again and again.
TEST_F(DrawTest, TheRedrawAfterADownloadDrawsTheNewCellsAndAsksForNothing) {
  ASSERT_NE(ready(), nullptr);
  web_->script.hold_body = true;
  ASSERT_EQ(draw(), 1);
  const std::vector<MeshKey> asked(state()->missingKeys, state()->missingKeys + state()->missingCount);
  ASSERT_GE(asked.size(), 2u);
  ASSERT_TRUE(MeshKey_Equal(asked[0], key_at(kLon, kLat)));
  ReplyBuilder reply;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    char code[kMeshCodeSize] = {};
    MeshKey_ToCode(state(), asked[i], code);
    if (i == 1)
      reply.text(code, "XX");  // not map data: nothing is kept for this cell
    else
      reply.mesh(code, cell_record());
  }
  // Further requests would get the same answer for their cell; a guard holds the fourth.
  web_->script.hold_body = false;
  web_->script.body = ReplyBuilder().text("1", "XX").end().body();
  struct Guard {
    DrawTest* t;
    LoggingWeb* web;
  } guard{this, web_.get()};
  ops()->SetNotify(
      viewer_,
      [](std::uint32_t category, std::uint32_t code, std::uintptr_t param, void* data) -> int {
        auto* g = static_cast<Guard*>(data);
        if (g->web->urls.size() >= 3) g->web->script.hold_body = true;
        return on_note(category, code, param, g->t);
      },
      &guard);
  notes_.clear();
  layers_.clear();
  release_body(*web_, reply.end().body());
  dispatch();
  EXPECT_EQ(web_->urls.size(), 1u);
  EXPECT_EQ(state()->downloading, 0);
  EXPECT_EQ(draw_notes().back(), kDrawDone);
  EXPECT_EQ(notes_.back(), (Note{16, 0, 0, {}}));
  EXPECT_FALSE(layers_.empty());
  EXPECT_EQ(state()->drawFlags & 0xF00u, 0u);
  EXPECT_LT(MeshCache_Lookup(state(), asked[1], 1, 0), 0);
  // The next drawing of a moved view asks for it again, once.
  ops()->SetDrawFlags(viewer_, 0);
  ASSERT_EQ(draw(), 1);
  EXPECT_EQ(web_->urls.size(), 2u);
}

TEST_F(DrawTest, ARequestCutByItsAddressIsFollowedByOneForTheRest) {
  ASSERT_NE(ready(), nullptr);
  // Five route legs and a traffic stamp, and a view of many cells at 30 %: they do not all fit.
  for (int i = 0; i < 6; ++i) {
    MarkRecord m{};
    m.lon = kLon - 1234567 * i;
    m.lat = kLat - 1234567 * i;
    ops()->AddMark(viewer_, &m);
  }
  for (int i = 0; i < 5; ++i) ops()->AddMarkLine(viewer_, i, i + 1, 1);
  ops()->SetVicsStamp(viewer_, "12345678901234");
  web_->script.hold_body = true;
  ASSERT_EQ(ops()->Draw(viewer_, graphics_, &rect_, kLon, kLat, 2, 30), 1);
  ASSERT_EQ(state()->requestCut, 1);
  // Each reply brings every cell its request named; the redraw then asks for the rest, until a
  // request holds all that is missing and its redraw asks for nothing.
  std::vector<MeshKey> got;
  for (int round = 0; round < 8 && state()->downloading; ++round) {
    const bool cut = state()->requestCut != 0;
    const std::vector<MeshKey> asked(state()->missingKeys, state()->missingKeys + state()->missingCount);
    ASSERT_FALSE(asked.empty());
    for (const MeshKey& k : asked)
      for (const MeshKey& g : got) ASSERT_FALSE(MeshKey_Equal(k, g)) << code_of(k) << " asked twice";
    ReplyBuilder reply;
    for (const MeshKey& k : asked) reply.mesh(code_of(k), cell_record());
    got.insert(got.end(), asked.begin(), asked.end());
    const std::size_t before = web_->urls.size();
    release_body(*web_, reply.end().body());
    dispatch();
    EXPECT_EQ(web_->urls.size(), before + (cut ? 1 : 0));
    EXPECT_EQ(state()->downloading, cut ? 1 : 0);
  }
  EXPECT_EQ(state()->downloading, 0);
  EXPECT_GE(web_->urls.size(), 2u);
  EXPECT_EQ(notes_.back(), (Note{16, 0, 0, {}}));
  // Everything the view needs is cached now: a drawing asks for nothing.
  ops()->SetDrawFlags(viewer_, 0x100);
  const std::size_t requests = web_->urls.size();
  EXPECT_EQ(ops()->Draw(viewer_, graphics_, &rect_, kLon, kLat, 2, 30), 1);
  EXPECT_EQ(web_->urls.size(), requests);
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
