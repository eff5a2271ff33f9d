// The course of a drawing: a fully cached view and its layer order, the refusals, a view with a
// missing cell, the substitute level during a download, a centre outside the map data and the
// bounded reload of the viewer data.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/draw/tests/pixel.h"
#include "nav/mapviewer/furniture.h"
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

  // A view drawn while the download runs (0x200): its missing cells show their red box with the
  // loading text.
  ops()->SetLoadingText(viewer_, "Now Loading...");
  layers_.clear();
  state()->drawFlags = 0x300;
  ASSERT_EQ(MapDraw_View(static_cast<MViewerObject*>(viewer_), graphics_, rect_, kLon, kLat, 2, 100, 0), 1) << last_error();
  const int messages = static_cast<int>(std::count_if(layers_.begin(), layers_.end(), [](const LayerEvent& e) { return e.call == LayerCall::Message; }));
  EXPECT_GT(messages, 0);
  int red = 0;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 240; ++x) red += envtest::pixel(env_, x, y) == NAV_RGB(0xF8, 0, 0);
  EXPECT_GT(red, 100) << messages << " boxes";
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


// ---- marks, orientation image and scale bar ----

constexpr NavRGB kBlack = 0, kWhite = NAV_RGB(0xF8, 0xFC, 0xF8), kRed = NAV_RGB(0xF8, 0, 0), kBlue = NAV_RGB(0, 0, 0xF8),
                 kGreen = NAV_RGB(0, 0xFC, 0);

// A w x h 24-bit BMP whose pixel (x, y), y from the top, is colour(x, y) as {r, g, b}.
template <class F>
std::vector<std::uint8_t> bmp(int w, int h, F colour) {
  std::vector<std::uint8_t> b = sheet_bmp(w, h);
  const int row = (w * 3 + 3) & ~3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::array<std::uint8_t, 3> c = colour(x, y);
      std::uint8_t* p = b.data() + 54 + (h - 1 - y) * row + 3 * x;
      p[0] = c[2], p[1] = c[1], p[2] = c[0];
    }
  return b;
}

TEST(ScaleBarSteps, StepsTextsAndLengths) {
  // A 240-pixel view whose bottom edge spans 80,000 ms: q = 240 x 40,000 / 80,000 = 120.
  const std::int64_t q = 240 * 40000 / 80000;
  ASSERT_EQ(q, 120);
  EXPECT_EQ(q * 500 / 1000, 60);
  EXPECT_EQ(q * 300 / 1000, 36);
  const ScaleBarStep step = ScaleBar_Choose(q, 30, false);
  EXPECT_EQ(step.metres, 300);
  EXPECT_EQ(step.length, 36);
  EXPECT_TRUE(step.withText);
  EXPECT_EQ(ScaleBar_Text(300, false), "300m");
  EXPECT_EQ(ScaleBar_Text(5000, false), "5km");
  EXPECT_EQ(ScaleBar_Text(800, true), "0.5mi.");
  EXPECT_EQ(ScaleBar_Text(48, true), "0.03mi.");
  EXPECT_EQ(ScaleBar_Text(8, true), "0.005mi.");
  EXPECT_EQ(ScaleBar_Text(3200, true), "2 mi.");
  EXPECT_EQ(ScaleBar_Choose(q, 60, false).metres, 500) << "a doubled bar allows 60 pixels";
  // So zoomed in that no step is short enough: the last one's length and no text.
  const ScaleBarStep last = ScaleBar_Choose(100000, 30, true);
  EXPECT_FALSE(last.withText);
  EXPECT_EQ(last.metres, 8);
  EXPECT_EQ(last.length, 800);
}

class FurnitureTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    td::PaletteDescription grey;
    grey.background = 0x00808080;  // so that black, white, red and blue stand out
    ASSERT_NE(ready(grey), nullptr);
    fill_cache();
  }
  void TearDown() override {
    for (IImage* i : images_) IImage_Release(i);
    DrawTest::TearDown();
  }
  IImage* image(std::vector<std::uint8_t> bytes) {
    bytes_.push_back(std::move(bytes));
    IImage* i = IImage_FromMemory(shell_, bytes_.back().data(), static_cast<std::uint32_t>(bytes_.back().size()));
    EXPECT_NE(i, nullptr);
    if (i) images_.push_back(i);
    return i;
  }
  // The pixel, taken as the colour of the test's pictures it is near (decoded pictures keep
  // five bits of green).
  NavRGB at(int x, int y) {
    const NavRGB p = envtest::pixel(env_, x, y);
    for (NavRGB c : {kWhite, kBlack, kRed, kBlue, kGreen}) {
      bool near = true;
      for (int shift : {8, 16, 24}) near &= std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((c >> shift) & 0xFF)) <= 16;
      if (near) return c;
    }
    return p;
  }
  // The rows of column x from y0 up to y1 that are black.
  int black_rows(int x, int y0, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y) n += at(x, y) == kBlack;
    return n;
  }

  std::list<std::vector<std::uint8_t>> bytes_;
  std::vector<IImage*> images_;
};

TEST_F(FurnitureTest, TheScaleBarHasTheLengthOfItsStepAndDoublesWithATallFont) {
  ops()->SetScaleBarPosition(viewer_, 120, 5);
  ASSERT_EQ(draw(), 1);
  GeoPoint left{}, right{};
  ASSERT_EQ(ops()->ScreenToMap(viewer_, &rect_, &left, 0, 320), 1);
  ASSERT_EQ(ops()->ScreenToMap(viewer_, &rect_, &right, 240, 320), 1);
  const std::int64_t q = 240 * 40000 / (static_cast<std::int64_t>(right.lon) - left.lon);
  const ScaleBarStep step = ScaleBar_Choose(q, 30, false);
  ASSERT_GT(step.length, 4);
  const int base = 320 - 5, x0 = 120 - step.length / 2, x1 = 120 + step.length / 2;
  // The bracket's foot from x0 to x1, two rows thick, white one pixel round it.
  for (int x = x0; x <= x1; ++x) ASSERT_EQ(at(x, base), kBlack) << x;
  EXPECT_EQ(at(x0 - 1, base), kWhite);
  EXPECT_EQ(at(x1 + 1, base), kWhite);
  EXPECT_EQ(black_rows(120, base - 3, base + 1), 2);
  EXPECT_EQ(at(120, base + 1), kWhite);
  EXPECT_EQ(at(120, base - 2), kWhite);
  EXPECT_EQ(black_rows(x0, base - 5, base), 6) << "the arms stand 5t high";

  // A font taller than 24 pixels: 2t = 4 rows and bars of up to 60 pixels.
  IFont* tall = nullptr;
  ASSERT_EQ(IFont_New(shell_, module_, &tall, 30), NAV_SUCCESS);
  ops()->SetLabelFont(viewer_, 2, tall);
  ops()->SetDrawFlags(viewer_, 0);
  ASSERT_EQ(draw(), 1);
  const ScaleBarStep doubled = ScaleBar_Choose(q, 48, false);
  EXPECT_EQ(black_rows(120, base - 5, base + 1), 4);
  EXPECT_EQ(at(120 - doubled.length / 2, base), kBlack);
  EXPECT_EQ(at(120 - doubled.length / 2 - 1, base), kWhite);
  IFont_Release(tall);

  // Bit 0 of the options leaves the bar out.
  ops()->SetScaleBarOptions(viewer_, 1);
  ops()->SetDrawFlags(viewer_, 0);
  ASSERT_EQ(draw(), 1);
  EXPECT_NE(at(120, base), kBlack);
}

TEST_F(FurnitureTest, TheOrientationImageIsTheNorthImageAtAngleZeroAndARoseWithATurnedNeedleOtherwise) {
  IImage* north = image(bmp(30, 30, [](int, int) { return std::array<std::uint8_t, 3>{0, 0, 248}; }));
  IImage* rose = image(bmp(30, 30, [](int, int) { return std::array<std::uint8_t, 3>{0, 252, 0}; }));
  ASSERT_TRUE(north && rose);
  ops()->SetOverlayImages(viewer_, rose, north);
  ops()->SetOverlayOrigin(viewer_, 5, 5);
  EXPECT_EQ(ops()->DrawOverlay(viewer_, graphics_, 0), 1);
  EXPECT_EQ(at(20, 8), kBlue) << "where a needle would be, the north image only";
  EXPECT_EQ(at(20, 32), kBlue);
  EXPECT_EQ(ops()->DrawOverlay(viewer_, graphics_, 90), 1);
  // Turned by 90 degrees the north half points left (red), the south half right (white).
  EXPECT_EQ(at(5 + 8, 5 + 15), kRed);
  EXPECT_EQ(at(5 + 22, 5 + 15), kWhite);
  EXPECT_EQ(at(5 + 15, 5 + 5), kGreen) << "the rose around the needle";
  EXPECT_EQ(at(5 + 3, 5 + 15), kBlack) << "the needle's outline at its tip";
}

TEST_F(FurnitureTest, MagnifiedOrientationImagesLeaveTheirMagentaOutAndThreeDrawsNothing) {
  IImage* north = image(bmp(10, 10, [](int x, int) {
    return x < 5 ? std::array<std::uint8_t, 3>{255, 0, 255} : std::array<std::uint8_t, 3>{0, 0, 248};
  }));
  ASSERT_NE(north, nullptr);
  ops()->SetOverlayOrigin(viewer_, 50, 50);
  const NavRect all{0, 0, 240, 320};
  IDisplay_DrawRect(env_->display, &all, 0xFFFFFF00u, 0xFFFFFF00u, NAV_RECT_FILL | NAV_RECT_FRAME);
  ops()->SetOverlayImagesEx(viewer_, north, north, 3);
  ops()->DrawOverlay(viewer_, graphics_, 0);
  for (int y = 45; y < 75; ++y)
    for (int x = 45; x < 75; ++x) ASSERT_EQ(at(x, y), kWhite) << x << "," << y;
  ops()->SetOverlayImagesEx(viewer_, north, north, 2);
  ops()->DrawOverlay(viewer_, graphics_, 0);
  EXPECT_EQ(at(50 + 10, 50), kBlue) << "the blue half doubled: columns 10..19";
  EXPECT_EQ(at(50 + 19, 50 + 19), kBlue);
  EXPECT_EQ(at(50 + 20, 50 + 5), kWhite);
  EXPECT_EQ(at(50 + 5, 50 + 5), kWhite) << "magenta is left out";
  EXPECT_EQ(at(50 + 9, 50 + 19), kWhite);
}

TEST_F(FurnitureTest, MarksClipTheirSymbolToTheViewWaitForTheirDetailLevelAndShowAWhiteTextBox) {
  // Symbol 0 of a sheet of 20 x 20 cells: its left half red, its right half blue.
  IImage* sheet = image(bmp(200, 20, [](int x, int) {
    return x < 10 ? std::array<std::uint8_t, 3>{248, 0, 0} : std::array<std::uint8_t, 3>{0, 0, 248};
  }));
  ASSERT_NE(sheet, nullptr);
  ops()->SetMarkImage(viewer_, sheet, 20, 20);
  GeoPoint edge{};
  ASSERT_EQ(ops()->ScreenToMap(viewer_, &rect_, &edge, 0, 100), 1);
  MarkRecord m{};
  m.lon = edge.lon;
  m.lat = edge.lat;
  m.symbol = 0;
  m.showSymbol = 1;
  m.showText = 1;
  std::memcpy(m.text, "AB", 3);
  ASSERT_GE(ops()->AddMark(viewer_, &m), 0);
  ops()->SetDrawFlags(viewer_, 0);
  ASSERT_EQ(draw(), 1);
  int x = 0, y = 0;
  for (y = 80; y < 106 && at(0, y) != kBlue; ++y) {
  }
  ASSERT_LT(y, 106) << "the symbol's visible half at the left edge";
  EXPECT_EQ(at(0, y + 19), kBlue) << "20 rows high";
  EXPECT_NE(at(0, y + 20), kBlue);
  for (x = 0; x < 10; ++x) EXPECT_EQ(at(x, y), kBlue) << x;
  EXPECT_NE(at(10, y), kBlue);
  // The text box starts at x + 20 / 2 + 1 = 11.
  EXPECT_EQ(at(12, y + 10), kWhite);
  EXPECT_EQ(ops()->DrawMark(viewer_, graphics_, &rect_, 5, 0), 0) << "no mark 5";
  EXPECT_EQ(ops()->DrawMark(viewer_, graphics_, &rect_, 0, 1), 1);
  EXPECT_EQ(at(0, y - 1), kRed) << "the highlight frames above the clipped symbol";
  EXPECT_EQ(at(0, y - 2), kRed);

  // With a detail text the mark waits for its detail level.
  std::memcpy(m.detail, "d", 2);
  m.size = sizeof(MarkRecord);
  ASSERT_EQ(ops()->UpdateMarkEx(viewer_, 0, &m), 1);
  ops()->SetMarkDetailLevel(viewer_, 3);
  ops()->SetDrawFlags(viewer_, 0);
  ASSERT_EQ(draw(), 1);
  EXPECT_NE(at(0, y), kBlue);
  EXPECT_NE(at(12, y + 10), kWhite);
  ops()->SetMarkDetailLevel(viewer_, 2);
  ops()->SetDrawFlags(viewer_, 0);
  ASSERT_EQ(draw(), 1);
  EXPECT_EQ(at(0, y), kBlue);

  // A text of 64 bytes without a terminator is read no further.
  std::memset(m.text, 'A', sizeof m.text);
  ASSERT_EQ(ops()->UpdateMark(viewer_, 0, &m), 1);
  ops()->SetDrawFlags(viewer_, 0);
  EXPECT_EQ(draw(), 1);
}
}  // namespace
}  // namespace nav::viewer::test
