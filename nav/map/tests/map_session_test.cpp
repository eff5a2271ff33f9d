// The map session on the real viewer, in the applet with its page browser and request chain
// against the fixture server: start and end, engine gates, zoom steps, map links (marks, lines,
// view, server), views, guidance start and the map commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <cstddef>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/golden.h"
#include "nav/applet/core/links.h"
#include "nav/applet/core/positioning.h"
#include "nav/applet/core/tests/browser_fixture.h"
#include "nav/gps/iposdet.h"
#include "nav/gps/nmea.h"
#include "nav/map/guide_reply.h"
#include "nav/map/map.h"
#include "nav/map/skin.h"
#include "nav/mapviewer/testdata/guide_builder.h"
#include "nav/mapviewer/mviewer.h"
#include "nav/mapviewer/mesh_cache.h"
#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/testdata/palette_builder.h"
#include "nav/mapviewer/testdata/town_builder.h"
#include "nav/mapviewer/tests/mviewer_fixture.h"
#include "nav/shell/shell.h"
#include "platform/device/device.h"
#include "platform/testing/device_tool.h"
#include "tools/map-fixture/map_server.h"

namespace {

using browsertest::BrowserTest;
using browsertest::changed_mviewer;
using coretest::call_texts;
using coretest::count;
using nav::viewer::MarkRecord;
using nav::viewer::ViewerState;

// The built-in "mviewer.bar" with the named entries left out and the strings changed.
std::vector<std::uint8_t> without_entries(const std::vector<std::uint8_t>& image, std::vector<std::string> names) {
  nav::package::Writer writer;
  nav::package::Reader reader(image);
  while (auto entry = reader.next()) {
    bool drop = false;
    for (auto& n : names) drop |= nav::package::name_key(entry->header.name) == nav::package::name_key(n);
    if (!drop) writer.add(entry->header.name, entry->data);
  }
  return writer.finish();
}

const char* g_version = nullptr;
const char* fake_version(IMViewer*) { return g_version; }

// A directed-line export as the viewer writes it into the route matching's buffer (slot 38): one
// line per polyline, longitude first; points past `capacity` bytes are counted, not written.
using RoutePolyline = std::vector<std::pair<std::int32_t, std::int32_t>>;
std::vector<std::uint8_t> directed_lines(const std::vector<RoutePolyline>& lines, std::uint32_t capacity = 10272) {
  std::vector<std::uint8_t> out(capacity, 0xFF);
  const auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const std::uint32_t pointsAt = 32 + 32 * static_cast<std::uint32_t>(lines.size());
  put(0, 32);
  put(4, pointsAt - 32);
  put(8, pointsAt);
  std::uint32_t point = 0, written = 0;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const std::uint32_t first = point;
    for (const auto& [x, y] : lines[l]) {
      if (pointsAt + 8 * (point + 1) <= capacity) {
        put(pointsAt + 8 * point, static_cast<std::uint32_t>(x));
        put(pointsAt + 8 * point + 4, static_cast<std::uint32_t>(y));
        ++written;
      }
      ++point;
    }
    const std::size_t entry = 32 + 32 * l;
    std::fill(out.begin() + static_cast<long>(entry), out.begin() + static_cast<long>(entry) + 24, 0);
    put(entry + 24, first);
    put(entry + 28, std::min(point, written) > first ? std::min(point, written) - 1 : first - 1);
  }
  put(12, 8 * written);
  return out;
}

// The viewer's route line in place of its cached cells: the export held (none: the viewer has no
// geometry and answers -1); each request is logged as "DirectedLines(scale class)".
std::vector<RoutePolyline> g_heldLines;
bool g_noLines = true;
std::int32_t held_lines(IMViewer*, int scaleClass, std::uint8_t* buffer, std::uint32_t size) {
  coretest::record_call("DirectedLines", std::to_string(scaleClass), 0);
  if (g_noLines) return -1;
  const std::vector<std::uint8_t> bytes = directed_lines(g_heldLines, size);
  if (buffer) std::copy(bytes.begin(), bytes.end(), buffer);
  return static_cast<std::int32_t>(bytes.size());
}

// The prompts the voice queue took since `seen` prompts (updated), oldest first.
std::vector<int> prompts_since(MViewerApp* app, std::uint32_t& seen) {
  const VoiceState& v = app->map->voice;
  std::vector<int> out;
  const std::uint32_t n = v.queuedTotal - seen;
  for (std::uint32_t i = n; i > 0 && i < 40; --i) out.push_back(static_cast<int>(v.queue[(v.queueWrite + 40 - i) % 40]));
  seen = v.queuedTotal;
  return out;
}

class MapSessionTest : public BrowserTest {
 protected:
  // The applet with its chain, its map session started on the package, laid out for the screen.
  void open_session(browsertest::StringChanges more = {}, std::vector<std::string> drop = {}) {
    put_viewer_data();
    more[102] = server_.url("/map");
    if (!more.count(103)) more[103] = server_.url("/position");
    if (!drop.empty()) {
      begin_with(without_entries(changed_mviewer(addresses(more)), drop));
    } else {
      begin(more);
    }
    if (HasFatalFailure()) return;
    init_result_ = MapSession_Init(app_->map);
    app_->settings[3] = 3;  // voice prompts at full volume
    seenPrompts_ = app_->map->voice.queuedTotal;
    MapScreen_SetScreenSize(app_->map, &app_->screenRect);
    MapSession_SetWeb(app_->map, app_->web);
    coretest::reset();
  }
  // A palette and an icon sheet in the data folder, so that the viewer can place and convert.
  void put_viewer_data() {
    namespace td = nav::viewer::testdata;
    std::filesystem::create_directories(device_.fs() / "Nav");
    auto put = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
      device_.write_file(std::string("Nav/") + name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    };
    if (town_) {
      const td::Town town = td::BuildTown();
      put("palette.db", td::BuildStore("default.vlf", town.palette));
      put("icon.db", td::BuildStore("icon.bmp", town.icons));
      return;
    }
    put("palette.db", td::BuildStore("default.vlf", td::BuildPalette({})));
    put("icon.db", td::BuildStore("icon.png", nav::viewer::test::sheet_png()));
  }
  void begin_with(const std::vector<std::uint8_t>& package) {
    use_mviewer(package);
    put_stock_package();
    start();
    if (HasFatalFailure()) return;
    app_->proxy = nullptr;
    app_->screenMode = MODE_PAGE;
    ASSERT_EQ(PageState_Init(app_->page), 1);
    StockPage_Open(app_);
    ASSERT_EQ(Applet_CreateWebChain(app_), 1);
  }
  void TearDown() override {
    if (app_ && app_->map) MapSession_Free(app_->map);
    BrowserTest::TearDown();
  }
  IMViewer* viewer() { return app_->map->viewer; }
  const IMViewerOps* vops() { return IMViewer_Ops(viewer()); }
  ViewerState* state() { return IMViewer_State(viewer()); }
  void set_version(const char* v) {
    g_version = v;
    static_cast<MViewerObject*>(viewer())->table.GetVersion = fake_version;
  }
  // The viewer answers the route matching with these lines (none: without geometry).
  void hold_lines(std::vector<RoutePolyline> lines, bool none = false) {
    g_heldLines = std::move(lines);
    g_noLines = none;
    static_cast<MViewerObject*>(viewer())->table.GetDirectedLines = held_lines;
  }
  void open(const std::string& query) {
    const std::string link = "device:mapone?" + query;
    MapOne_OpenUrl(app_, link.c_str());
  }
  struct Line {
    std::uint32_t from, to, kind;
  };
  std::vector<Line> lines() {
    std::vector<Line> out;
    for (int i = 0; i < 5; ++i) {
      Line l{};
      if (vops()->GetMarkLine(viewer(), i, &l.from, &l.to, &l.kind) != 1) break;
      out.push_back(l);
    }
    return out;
  }
  std::vector<MarkRecord> marks() {
    std::vector<MarkRecord> out;
    for (int i = 0; i < state()->markCount; ++i) {
      MarkRecord m{};
      m.size = sizeof m;
      vops()->GetMarkEx(viewer(), i, &m);
      out.push_back(m);
    }
    return out;
  }

  // The prompts queued since the last look, as "Voice_Play(N)".
  std::vector<std::string> queued() {
    std::vector<std::string> out;
    for (int p : prompts_since(app_, seenPrompts_)) out.push_back("Voice_Play(" + std::to_string(p) + ")");
    return out;
  }

  int init_result_ = 0;
  std::uint32_t seenPrompts_ = 0;
  bool town_ = false;  // the generated town's viewer data in place of the test palette
};

// ---- Engine gates and zoom steps ----

TEST_F(MapSessionTest, EngineGatesFollowTheViewersVersionAndNoViewerPassesNone) {
  open_session();
  ASSERT_EQ(init_result_, 1);
  for (const char* gate : {"2.0.0.0", "3.0.0.0", "4.0.0.0"}) EXPECT_EQ(NaviMode_CompareEngineVersion(app_, gate), 1) << gate;
  set_version("2.9.9.9");
  EXPECT_EQ(NaviMode_CompareEngineVersion(app_, "2.0.0.0"), 1);
  EXPECT_EQ(NaviMode_CompareEngineVersion(app_, "3.0.0.0"), -1);
  EXPECT_EQ(NaviMode_CompareEngineVersion(app_, "4.0.0.0"), -1);
  set_version("3.0.0.0 X");
  EXPECT_EQ(NaviMode_CompareEngineVersion(app_, "3.0.0.0"), 0);
  set_version(nullptr);
  EXPECT_EQ(NaviMode_CompareEngineVersion(app_, "2.0.0.0"), -1);
  IMViewer* kept = app_->map->viewer;
  app_->map->viewer = nullptr;
  for (const char* gate : {"2.0.0.0", "3.0.0.0", "4.0.0.0"}) EXPECT_EQ(NaviMode_CompareEngineVersion(app_, gate), -1);
  EXPECT_EQ(MapScreen_FindNearestSpot(app_), 0);  // the step nearest to -1, -1
  EXPECT_EQ(IMViewer_GetCenterX(nullptr), -1);
  EXPECT_EQ(Guide_HasRouteLine(app_), 0);
  app_->map->viewer = kept;
}

TEST_F(MapSessionTest, NearestZoomStepsAndTheGuideZoomTakenOnce) {
  open_session();
  struct Case {
    int scale, zoom, step;
  } cases[] = {{2, 1250, 9}, {1, 1600, 1}, {4, 400, 24}, {5, 0, 24}, {3, 700, 15}, {1, 1200, 0}, {4, 10000, 32}};
  for (const Case& c : cases) EXPECT_EQ(ZoomSteps_FindNearest(app_, c.scale, c.zoom), c.step) << c.scale << "," << c.zoom;
  std::int32_t scale = 0, zoom = 0;
  EXPECT_EQ(ZoomSteps_Get(app_, 33, &scale, &zoom), 0);
  ASSERT_EQ(ZoomSteps_Get(app_, 24, &scale, &zoom), 1);
  EXPECT_EQ(scale, 4);
  EXPECT_EQ(zoom, 400);

  std::int32_t step = 7, value = 8;
  EXPECT_EQ(MapScreen_TakePendingSpot(app_, &step, &value), 0);
  EXPECT_EQ(step, 7);
  EXPECT_EQ(value, 8);
  open("MapCenterX=1&MapCenterY=2&GuideScale=2&GuideZoom=13");
  EXPECT_EQ(MapScreen_TakePendingSpot(app_, &step, &value), 1);
  EXPECT_EQ(step, 9);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(MapScreen_TakePendingSpot(app_, &step, &value), 0);
}

// ---- Session start ----

TEST_F(MapSessionTest, StartSetsKeyRepeatCacheAndCompassOrigin) {
  open_session();
  ASSERT_EQ(init_result_, 1);
  EXPECT_EQ(app_->repeatInterval, 50);
  EXPECT_EQ(app_->repeatStep, 10);
  EXPECT_EQ(state()->cacheSlotCount, 256u);
  EXPECT_EQ(state()->cacheByteLimit, 200000u);
  EXPECT_EQ(state()->overlayX, 18);
  EXPECT_EQ(state()->overlayY, 0);
  EXPECT_TRUE(state()->drawFlags & 0x200000u);
  EXPECT_EQ(app_->ownMark[0], -1);
  EXPECT_EQ(app_->map->guideMarkIndex, -1);
  EXPECT_NE(app_->map->crossImage, nullptr);
  EXPECT_NE(app_->map->gpsIconAltImage, nullptr);
  EXPECT_EQ(count("Breadcrumbs_Init") + count("Voice_ResetQueue"), 0);  // logged before the reset
}

TEST_F(MapSessionTest, StartFailsWithoutTheCrossHairOrTheLastIcon) {
  for (const char* missing : {"1.IMG", "33.IMG"}) {
    SCOPED_TRACE(missing);
    open_session({}, {missing});
    EXPECT_EQ(init_result_, 0);
    MapSession_Free(app_->map);  // releases what was loaded
    EXPECT_EQ(app_->map->viewer, nullptr);
    EXPECT_EQ(app_->map->crossImage, nullptr);
    end();
  }
}

// ---- Map links ----

TEST_F(MapSessionTest, LinksPlaceMarksLinesViewAndServer) {
  open_session();
  ASSERT_EQ(init_result_, 1);
  const std::string server = server_.url("/map");
  struct Case {
    std::string query;
    int markCount;
    std::vector<std::uint16_t> symbols;  // of the first marks
    std::vector<std::pair<int, int>> lines;
    int scale, zoom, viewerAngle, shownAngle;
    std::uint32_t viewMode;
  } cases[] = {
      {"MapCenterX=100&MapCenterY=200", 2, {6, 0xFFFF}, {}, 3, 700, 0, 0, 0},
      {"MapCenterX=100&MapCenterY=200&MapZoom=7", 2, {6, 0xFFFF}, {}, 3, 700, 0, 0, 0},
      {"MapCenterX=100&MapCenterY=200&MapScale=5&Para=00000001", 2, {}, {}, 4, 600, 0, 0, 0},
      {"MapCenterX=100&MapCenterY=200&Para=00000001", 2, {}, {}, 3, 700, 0, 0, 2},
      {"MapCenterX=100&MapCenterY=200&MapAngle=90", 2, {}, {}, 3, 700, 270, 2700, 0},
      {"MapCenterX=100&MapCenterY=200&MapAngle=360", 2, {}, {}, 3, 700, 0, 0, 0},
      {"MapCenterX=100&MapCenterY=200&MapAngle=rtup", 2, {}, {}, 3, 700, 0, 0, 0},
      {"MapCenterX=1&MapCenterY=2&Icon5=10003,5,5,five,,1,1&Icon25=10001&Route7=0,,,1", 7, {}, {}, 3, 700, 0, 0, 0},
      {"MapCenterX=1&MapCenterY=2&Icon0=10002,10,20,home,,1,0&Icon1=10008,30,40,goal,,1,1&Route0=0,,,1,,,,,,,0", 3,
       {6, 1, 7}, {{1, 2}}, 3, 700, 0, 0, 0},
      {"MapCenterX=1&MapCenterY=2&Icon0=10005,10,20,home,,1,0&Icon1=10008,30,40,goal,,1,1&Route0=0,,,1,,,,,,,0", 2,
       {4, 7}, {{0, 1}}, 3, 700, 0, 0, 0},
      {"MapCenterX=1&MapCenterY=2&Icon0=10009,10,20,a,,1,0&Icon1=10008,30,40,b,,1,1&Route0=0,,,1,,,,,,,255", 3,
       {8, 0xFFFF, 7}, {{1, 2}}, 3, 700, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    open(c.query);
    EXPECT_EQ(app_->screenMode, MODE_MAP);
    EXPECT_EQ(state()->markCount, c.markCount);
    const auto ms = marks();
    for (std::size_t i = 0; i < c.symbols.size() && i < ms.size(); ++i) EXPECT_EQ(ms[i].symbol, c.symbols[i]) << i;
    const auto ls = lines();
    ASSERT_EQ(ls.size(), c.lines.size());
    for (std::size_t i = 0; i < ls.size(); ++i) {
      EXPECT_EQ(static_cast<int>(ls[i].from), c.lines[i].first);
      EXPECT_EQ(static_cast<int>(ls[i].to), c.lines[i].second);
    }
    EXPECT_EQ(vops()->GetScaleClass(viewer()), c.scale);
    EXPECT_EQ(vops()->GetZoom(viewer()), c.zoom);
    EXPECT_EQ(state()->angle, c.viewerAngle);
    EXPECT_EQ(app_->pendingShowAt[3], c.shownAngle);
    EXPECT_EQ(state()->viewMode, c.viewMode);
    EXPECT_STREQ(vops()->GetServerUrl(viewer()), server.c_str());
    EXPECT_EQ(app_->posTimeLimit, 3600u);
  }
  open("MapCenterX=100&MapCenterY=200&MapAngle=rtup");
  EXPECT_EQ(app_->mapFlags[2], 1);
  // No icons: both marks at the centre.
  open("MapCenterX=100&MapCenterY=200");
  for (const MarkRecord& m : marks()) {
    EXPECT_EQ(m.lon, 100);
    EXPECT_EQ(m.lat, 200);
  }
  // Route details: the icons' field 9.
  open("MapCenterX=1&MapCenterY=2&Icon0=10002,10,20,a,,1,0,,77&Icon1=10008,30,40,b,,1,1,,88&Route0=0,,,1,,,,,,,0");
  std::uint32_t f, t, k;
  nav::viewer::MarkLineStyle st{};
  ASSERT_EQ(vops()->GetMarkLineStyled(viewer(), 0, &f, &t, &k, &st), 1);
  EXPECT_EQ(st.startDetail, 77);
  EXPECT_EQ(st.goalDetail, 88);
  EXPECT_EQ(Guide_HasRouteLine(app_), 1);
  EXPECT_EQ(Guide_IsRouteLineEnd(app_), 0);
  EXPECT_EQ(Guide_IsNearRouteLine(app_, 24), 1);
  EXPECT_EQ(Guide_IsNearRouteLine(app_, 23), 0);
}

TEST_F(MapSessionTest, LinkTextsAreCutToTheirFields) {
  open_session();
  const std::string name(70, 'n');
  std::string utf8;
  for (int i = 0; i < 30; ++i) utf8 += "\xE5\x9C\xB0";  // three bytes each
  open("MapCenterX=abc&MapCenterY=2&Para=" + std::string(100, '1') + "&Vics=" + std::string(30, '7') + "&Icon0=10009,1,2," +
       name + ",,1,1,,5," + utf8 + "&Route0=" + std::string(200, '9') + "&Fwdurl=" + std::string(1500, 'x'));
  EXPECT_EQ(app_->ownLongitude, 0);  // not a number
  EXPECT_EQ(std::string(app_->mapOptionFlags, 64), "10" + std::string(62, '1'));  // a usable forward address
  EXPECT_EQ(std::string(app_->map->vicsStamp), std::string(14, '7'));
  const auto ms = marks();
  ASSERT_GE(ms.size(), 1u);
  EXPECT_EQ(std::string(ms[0].text), std::string(63, 'n'));
  EXPECT_EQ(std::string(ms[0].detail), utf8.substr(0, 18));  // six whole characters
  EXPECT_LT(std::strlen(app_->map->forwardUrl), sizeof app_->map->forwardUrl);
}

TEST_F(MapSessionTest, MapServerIsTakenOnlyFromTheServicesOwnPages) {
  open_session();
  const std::string other = "http://127.0.0.2:" + std::to_string(server_.port(1)) + "/map";
  open("MapCenterX=1&MapCenterY=2&MapServer=localonly");
  EXPECT_STREQ(vops()->GetServerUrl(viewer()), server_.url("/map").c_str());
  Helper_strlcpy(app_->pageUrl, server_.url("/a.html").c_str(), sizeof app_->pageUrl);  // a service host
  open("MapCenterX=1&MapCenterY=2&MapServer=" + other);
  EXPECT_STREQ(vops()->GetServerUrl(viewer()), other.c_str());
  Helper_strlcpy(app_->pageUrl, server_.url("/a.html", 1).c_str(), sizeof app_->pageUrl);  // another host
  open("MapCenterX=1&MapCenterY=2&MapServer=" + other);
  EXPECT_STREQ(vops()->GetServerUrl(viewer()), server_.url("/map").c_str());
  Helper_strlcpy(app_->pageUrl, "file://init.xml", sizeof app_->pageUrl);
  open("MapCenterX=1&MapCenterY=2&MapServer=" + other);
  EXPECT_STREQ(vops()->GetServerUrl(viewer()), other.c_str());
}

TEST_F(MapSessionTest, TheNextDownloadGoesToTheServerTheServicesPageChose) {
  namespace td = nav::viewer::testdata;
  town_ = true;
  open_session();
  void* g = nullptr;
  ASSERT_EQ(IShell_CreateInstance(app_->shell, CLSID_GRAPHICS, &g), NAV_SUCCESS);
  app_->graphics = static_cast<IGraphics*>(g);
  add_route("@path /map\nHTTP/1.1 200 OK\nContent-Type: application/octet-stream", "");
  const std::string other = "http://127.0.0.2:" + std::to_string(server_.port(1)) + "/map";
  const std::string centre = "MapCenterX=" + std::to_string(td::kTownLon) + "&MapCenterY=" + std::to_string(td::kTownLat);
  struct Case {
    std::string page;
    std::string address;
  } cases[] = {{server_.url("/a.html"), "127.0.0.2"}, {server_.url("/a.html", 1), "127.0.0.1"}};
  std::size_t seen = server_.requests().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    Helper_strlcpy(app_->pageUrl, c.page.c_str(), sizeof app_->pageUrl);
    open(centre + "&MapServer=" + other);
    ASSERT_TRUE(pump_until([&] { return server_.requests().size() > seen; }));
    const auto log = server_.requests();
    EXPECT_EQ(log[seen].local_address, c.address);
    EXPECT_EQ(log[seen].path(), "/map");
    pump_until([&] { return IMViewer_GetDownloadState(viewer()) == 0; });
    seen = server_.requests().size();
  }
  MapSession_Free(app_->map);  // before the graphics go
  Nav_ReleaseAndClear(app_->graphics);
}

TEST_F(MapSessionTest, ParaCharactersDecideDemonstrationAndPositioning) {
  open_session();
  app_->hasPositioning = 1;
  // The demonstration: the vehicle is put on the route line's start, no positioning starts, and
  // the next draw asks for the guide points.
  open("MapCenterX=1&MapCenterY=2&Icon0=10004,50000,60000,a,,1,0&Icon1=10008,70000,80000,b,,1,1&Route0=0,,,1,,,,,,,0"
       "&Para=00002");
  coretest::reset();
  app_->map->guideAfterDraw = 0;
  NaviMode_RequestFix(app_, 10, 0);
  std::uint32_t from = 0, to = 0, kind = 0;
  ASSERT_EQ(vops()->GetMarkLine(viewer(), 0, &from, &to, &kind), 1);
  MarkRecord start{};
  start.size = nav::viewer::kMarkPlainBytes;
  ASSERT_EQ(vops()->GetMark(viewer(), static_cast<int>(from), &start), 1);
  EXPECT_EQ(app_->ownLongitude, start.lon);
  EXPECT_EQ(app_->ownLatitude, start.lat);
  EXPECT_EQ(app_->map->guideAfterDraw, 1);
  EXPECT_EQ(app_->posDet, nullptr);
  open("MapCenterX=1&MapCenterY=2&Para=0001");
  coretest::reset();
  app_->map->guideAfterDraw = 0;
  const std::uint8_t mode = app_->screenMode;
  NaviMode_RequestFix(app_, 1, 1);
  EXPECT_EQ(app_->screenMode, mode);  // no question page
  EXPECT_EQ(app_->map->guideAfterDraw, 0);
}

// ---- Views ----

TEST_F(MapSessionTest, ShowAtRoundsTheAngleAndRefusesWhatItCannotShow) {
  open_session();
  open("MapCenterX=1&MapCenterY=2");
  struct Case {
    int in, out;
  } cases[] = {{3590, 0}, {112, 0}, {113, 225}, {337, 225}, {338, 450}};
  for (const Case& c : cases) {
    MapScreen_ShowAt(app_->map, 1, 2, 15, c.in);
    EXPECT_EQ(app_->pendingShowAt[3], c.out) << c.in;
  }
  app_->map->stepFlags[15] = 1;
  MapScreen_ShowAt(app_->map, 1, 2, 15, 900);
  EXPECT_EQ(app_->pendingShowAt[3], 0);
  app_->map->stepFlags[15] = 0;
  EXPECT_EQ(MapScreen_ShowAt(app_->map, 1, 2, 33, 0), 0);
  app_->screenMode = MODE_PAGE;
  EXPECT_EQ(MapScreen_ShowAt(app_->map, 1, 2, 15, 0), 0);
  app_->screenMode = MODE_MAP;
  vops()->SetViewMode(viewer(), 2, 1200, 60);
  app_->map->stepFlags[15] = 2;
  EXPECT_EQ(MapScreen_ShowAt(app_->map, 1, 2, 15, 0), 0);
  EXPECT_EQ(app_->screenMode, BUILTIN_NOTICE);
  EXPECT_EQ(app_->builtinPageId, 368);
}

TEST_F(MapSessionTest, BirdsEyeToggleRedrawSlotsAndRelayout) {
  open_session();
  open("MapCenterX=1000&MapCenterY=2000");
  std::int32_t mode = -1, height = 0, tilt = 0, fourth = 0;
  struct Step {
    std::int32_t mode;
    std::uint8_t buildings;
  } steps[] = {{2, 0}, {2, 1}, {0, 0}, {2, 0}};
  for (const Step& st : steps) {
    EXPECT_EQ(MapScreen_ToggleBirdsEye(app_), 1);
    vops()->GetViewMode(viewer(), &mode, &height, &tilt, &fourth);
    EXPECT_EQ(mode, st.mode);
    EXPECT_EQ(app_->map->buildingsShown, st.buildings);
  }
  EXPECT_EQ(height, 1200);
  EXPECT_EQ(tilt, 60);
  app_->map->stepFlags[MapScreen_FindNearestZoomStep(app_)] = 2;  // an aerial-photo step
  EXPECT_EQ(MapScreen_ToggleBirdsEye(app_), 0);
  EXPECT_EQ(app_->builtinPageId, 368);
  app_->map->stepFlags[MapScreen_FindNearestZoomStep(app_)] = 0;

  // The redraw slots are the draw's arguments: position, scale class, zoom-and-angle word.
  app_->screenMode = MODE_MAP;
  const std::int32_t word = IMViewer_GetCenterY(viewer());
  EXPECT_EQ(word & 0xFFFF, 700);
  EXPECT_EQ(IMViewer_GetCenterX(viewer()), 3);
  MapScreen_PostRedraw(app_, 11, 22, IMViewer_GetCenterX(viewer()), word);
  EXPECT_EQ(app_->pendingDraw[0], 11);
  EXPECT_EQ(app_->pendingDraw[1], 22);
  EXPECT_EQ(app_->pendingDraw[2], 3);
  EXPECT_EQ(app_->pendingDraw[3], word);

  // A smaller screen: laid out again and shown at what the old view had at its centre.
  const nav::viewer::ViewRect old{0, 0, app_->map->viewRect.dx, app_->map->viewRect.dy};
  nav::viewer::GeoPoint centre{};
  ASSERT_EQ(vops()->ScreenToMap(viewer(), &old, &centre, old.w / 2, old.h / 2), 1);
  const NavRect smaller{0, 0, 240, 200};
  MapScreen_Relayout(app_, &smaller);
  EXPECT_EQ(app_->map->viewRect.dy, 200);
  EXPECT_EQ(app_->mapCentreY, 100);
  EXPECT_EQ(app_->screenMode, MODE_MAP);
  EXPECT_EQ(app_->pendingShowAt[0], centre.lon);
  EXPECT_EQ(app_->pendingShowAt[1], centre.lat);
}

TEST_F(MapSessionTest, EnteringTheGuidanceMapResetsADatedTrafficStamp) {
  open_session();
  open("MapCenterX=1&MapCenterY=2");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"99999999999999", "99999999999999"}, {"", ""}, {"20261218013000", "00000000000000"}};
  for (const Case& c : cases) {
    vops()->SetVicsStamp(viewer(), c.in);
    state()->cacheSlotCount = state()->cacheSlotCount;  // the purge below empties the cache
    Guide_EnterMapMode(app_, 1, 2, 0, 0);
    char stamp[16] = {};
    vops()->GetVicsStamp(viewer(), stamp, sizeof stamp);
    EXPECT_STREQ(stamp, c.out) << c.in;
    EXPECT_EQ(vops()->IsCachePurged(viewer()), 1);
  }
}

// ---- Guidance start ----

TEST_F(MapSessionTest, GuideStartPicksTheLegAndChecksWalkingDistance) {
  open_session();
  const std::string icons = "MapCenterX=1000&MapCenterY=2000&Icon0=10002,1000,2000,a,,1,0&Icon1=10008,3000,4000,b,,1,1"
                            "&Icon2=10008,5000,6000,c,,1,1&Icon3=10008,7000,8000,d,,1,1";
  open(icons + "&Route0=0,,,1,,,,,,,0&Route1=1,,,2,,,,,,,0&Route2=2,,,3,,,,,,,0");
  coretest::reset();
  EXPECT_EQ(Guide_Start(app_, ""), 1);  // defaults: leg 0, the cursor's position
  EXPECT_EQ(queued(), std::vector<std::string>{});
  EXPECT_EQ(app_->screenMode, MODE_MAP);
  EXPECT_EQ(lines().size(), 3u);
  EXPECT_NE(app_->map->guideMarkIndex, -1);

  open(icons + "&Route0=0,,,1,,,,,,,0&Route1=1,,,2,,,,,,,0&Route2=2,,,3,,,,,,,0");
  EXPECT_EQ(Guide_Start(app_, "route=2&auto=1"), 1);
  const auto ls = lines();
  ASSERT_EQ(ls.size(), 1u);
  EXPECT_EQ(ls[0].from, 3u);  // the former leg 2: icons 2 and 3
  EXPECT_EQ(ls[0].to, 4u);
  EXPECT_EQ(queued(), std::vector<std::string>{"Voice_Play(1204)"});

  open("MapCenterX=1000&MapCenterY=2000&Icon0=10002,1000,2000,a,,1,0&Icon1=10008,251001,2000,b,,1,1"
       "&Route0=0,,,1,,,,,,,255");
  EXPECT_EQ(Guide_Start(app_, "pos=1"), 0);
  EXPECT_EQ(app_->builtinPageId, 343);

  open(icons + "&Route0=0,,,1,,,,,,,0");
  std::string longest = "guide=0&" + std::string(600, 'k') + "=" + std::string(600, 'v') + "&pos=1";
  EXPECT_EQ(Guide_Start(app_, longest.c_str()), 1);
  EXPECT_EQ(Guide_Start(app_, "route=3"), 0);  // no such leg
}

// The page's "device:reroute" link and the new-search event reach Guide_Start through the core:
// the leg starts again from the vehicle's position, the event's heading on its route line.
TEST_F(MapSessionTest, RerouteLinkAndNewSearchEventStartTheLegFromTheOwnPosition) {
  open_session();
  set_version("2.0.0.0");
  const std::string leg = "MapCenterX=1000&MapCenterY=2000&Icon0=10002,1000,2000,a,,1,0&Icon1=10008,3000,4000,b,,1,1"
                          "&Route0=0,,,1,,,,,,,0";
  auto from_mark = [&] {
    std::uint32_t from = 0, to = 0, kind = 0;
    nav::viewer::MarkLineStyle style{};
    EXPECT_EQ(RouteLine_Get(app_, 0, &from, &to, &kind, &style), 1);
    MarkRecord m{};
    EXPECT_EQ(vops()->GetMark(viewer(), static_cast<int>(from), &m), 1);
    return std::make_pair(m, style);
  };
  // The applet of this fixture is not the environment's: its posted event is handed to it here.
  auto new_search = [&](std::uint16_t heading) {
    Applet_PostEvent(app_, APPLET_CLSID, 0x7011, heading, 0);
    ASSERT_EQ(app_->pendingEvents, 1);
    EXPECT_EQ(Applet_HandleEvent(static_cast<IApplet*>(static_cast<AppletHeader*>(app_)), 0x7011, heading, 0), 1);
  };
  struct Case {
    const char* name;
    std::function<void()> send;
    std::int16_t type, direction;
  } cases[] = {
      {"link", [&] {
         HtmlNotify record{};
         record.code = HTML_NOTIFY_LINK;
         record.address = "device:reroute?guide=1&pos=1";
         Applet_DispatchModalLink(app_, &record);
       }, 0, 0},
      {"event with a heading", [&] { new_search(90); }, 3, 90},
      {"event without one", [&] { new_search(0xFFFF); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(leg);
    app_->ownLongitude = 1500;
    app_->ownLatitude = 2600;
    c.send();
    EXPECT_EQ(app_->screenMode, MODE_MAP);
    EXPECT_EQ(app_->map->guidePending, 1);
    const auto [mark, style] = from_mark();
    EXPECT_EQ(mark.lon, 1500);
    EXPECT_EQ(mark.lat, 2600);
    EXPECT_EQ(style.type, c.type);
    if (c.type == 3) EXPECT_EQ(style.direction, c.direction);
  }
}

// ---- Leaving the map ----

TEST_F(MapSessionTest, MapcloseFromTheCloseQuestionReturnsToThePage) {
  open_session();
  add_route("@path /a.html\nHTTP/1.1 200 OK\nContent-Type: text/html",
            "<html><body bgcolor=\"#FFFF00\"><a href=\"device:mapone?MapCenterX=1&MapCenterY=2\">map</a></body></html>");
  ASSERT_TRUE(load(server_.url("/a.html")));
  ASSERT_EQ(app_->screenMode, MODE_PAGE);
  HtmlNotify record{};
  record.code = HTML_NOTIFY_LINK;
  record.address = "device:mapone?MapCenterX=1&MapCenterY=2";
  Applet_DispatchLink(app_, &record);
  ASSERT_EQ(app_->screenMode, MODE_MAP);
  Applet_ShowBuiltinPage(app_, BUILTIN_NOTICE, MODE_MAP, 339, nullptr);  // the close question
  app_->map->guidance.state = 1;
  coretest::reset();
  record.address = "device:mapclose";
  Applet_DispatchModalLink(app_, &record);
  EXPECT_EQ(app_->screenMode, MODE_PAGE);
  EXPECT_EQ(current_url(), server_.url("/a.html"));
  EXPECT_EQ(Guide_IsActive(app_), 0);
  EXPECT_EQ(vops()->IsCachePurged(viewer()), 1);
}

// ---- Forwarding the position ----

TEST_F(MapSessionTest, ForwardPositionBuildsTheTargetAddress) {
  open_session();
  add_route("@path /fwd\nHTTP/1.1 200 OK\nContent-Type: text/html", "<html><body>ok</body></html>");
  add_route("@path /position\nHTTP/1.1 200 OK\nContent-Type: text/html", "<html><body>ok</body></html>");
  // The page gives the target URL-encoded.
  auto encoded = [](std::string t) {
    std::string out;
    for (char c : t) out += c == '&' ? "%26" : c == '?' ? "%3F" : c == '=' ? "%3D" : std::string(1, c);
    return out;
  };
  struct Case {
    std::string fwd;
    std::string begins;
    int unit;
  } cases[] = {
      {server_.url("/fwd"), server_.url("/fwd") + "?lon=", 0},
      {server_.url("/fwd?a=1&unit=1"), server_.url("/fwd?a=1&unit=1") + "&lon=", 1},
      {server_.url("/fwd?unit=7&a=1"), server_.url("/fwd?unit=7&a=1") + "&lon=", 0},
      {"", server_.url("/position") + "?lon=", 0},
      {"file://maphelp.htm", "file://maphelp.htm?lon=", 0},  // shown from the stock pages
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fwd);
    open("MapCenterX=1000&MapCenterY=2000" + (c.fwd.empty() ? std::string() : "&Fwdurl=" + encoded(c.fwd)));
    EXPECT_STREQ(app_->map->forwardUrl, c.fwd.c_str());
    NavRect view{};
    MapScreen_GetViewRect(app_->map, &view);
    nav::viewer::GeoPoint at{};
    const nav::viewer::ViewRect r{view.x, view.y, view.dx, view.dy};
    ASSERT_EQ(vops()->ScreenToMap(viewer(), &r, &at, app_->mapCentreX, app_->mapCentreY), 1);
    char lon[256], lat[256];
    Applet_FormatCoordinate(nullptr, lon, 0, at.lon, c.unit, 1);
    Applet_FormatCoordinate(nullptr, lat, 0, at.lat, c.unit, 1);
    MapScreen_ForwardPosition(app_);
    EXPECT_EQ(std::string(app_->url), c.begins + lon + "&lat=" + lat);
    EXPECT_EQ(app_->screenMode, MODE_PAGE);
    if (c.fwd.rfind("file://", 0) == 0) EXPECT_STREQ(app_->pageUrl, app_->url);  // shown, no request
    pump_until([&] { return app_->requestRunning == 0; });
  }
  // A target that cannot take the coordinates: the map stays.
  const std::string base = server_.url("/");
  open("MapCenterX=1&MapCenterY=2&Fwdurl=" + base + std::string(1023 - base.size(), 'p'));
  EXPECT_EQ(std::strlen(app_->map->forwardUrl), 1023u);
  std::strcpy(app_->url, "unchanged");
  coretest::reset();
  app_->naviSkin.listKind = 0;  // leaving a layout (as stopping guidance does) sets kind 1
  MapScreen_ForwardPosition(app_);
  EXPECT_STREQ(app_->url, "unchanged");
  EXPECT_EQ(app_->screenMode, MODE_CLOSING);  // the error text
  EXPECT_EQ(app_->naviSkin.listKind, 0);      // the map was not left: guidance did not stop
}

TEST_F(MapSessionTest, ForwardPositionWithoutATargetShowsTheErrorText) {
  open_session({{103, std::nullopt}});
  open("MapCenterX=1&MapCenterY=2");
  std::strcpy(app_->url, "unchanged");
  coretest::reset();
  app_->naviSkin.listKind = 0;  // leaving a layout (as stopping guidance does) sets kind 1
  MapScreen_ForwardPosition(app_);
  EXPECT_STREQ(app_->url, "unchanged");
  EXPECT_EQ(app_->screenMode, MODE_CLOSING);  // the error text
  EXPECT_EQ(app_->naviSkin.listKind, 0);      // the map was not left: guidance did not stop
}

}  // namespace

// ---- The guide-point download ----

namespace {

namespace td = nav::viewer::testdata;

// An L-shaped route of three stops with names and geometry.
std::vector<td::GuideStop> l_route(int extra = 0) {
  std::vector<td::GuideStop> stops;
  td::GuideStop a;
  a.x = 1000, a.y = 2000, a.name = "Mill Lane";
  td::GuideStop b;
  b.x = 91000, b.y = 2000, b.turnCode = 12, b.via = {{46000, 2000}};
  td::GuideStop c;
  c.x = 91000, c.y = 62000, c.roadFlags = 1;
  stops = {a, b};
  for (int i = 0; i < extra; ++i) {
    td::GuideStop s;
    s.x = 91000, s.y = 2000 + 500 * (i + 1);
    stops.push_back(s);
  }
  stops.push_back(c);
  return stops;
}

}  // namespace

template <int N>
void tick(void*) {}

class GuideDownloadTest : public MapSessionTest {
 protected:
  // The session on a leg between two marks, the viewer's server the loopback navigation service
  // (or `server` when given).
  void open_leg(mapfixture::Switches switches = {}, std::string server = "") {
    open_session();
    set_version("2.0.0.0");
    mapfixture::MapServer nav(td::BuildTown(), switches);
    nav.install(server_, "/nav");
    const std::string from = std::to_string(td::kTownLon - 40000) + "," + std::to_string(td::kTownLat);
    const std::string to = std::to_string(td::kTownLon + 40000) + "," + std::to_string(td::kTownLat + 30000);
    open("MapCenterX=" + std::to_string(td::kTownLon) + "&MapCenterY=" + std::to_string(td::kTownLat) + "&Icon0=10002," + from +
         ",a,,1,0&Icon1=10008," + to + ",b,,1,1&Route0=0,,,1,,,,,,,0&MapServer=" +
         (server.empty() ? server_.url("/nav") : server));
    use_server(server.empty() ? server_.url("/nav") : server);  // the session's pages are not the service's
    app_->ownLongitude = td::kTownLon - 40000;
    app_->ownLatitude = td::kTownLat;
    state()->cacheClock = 2;  // the map was drawn: its cache holds cells
    coretest::reset();
  }
  // The current leg again with this kind and style.
  void restyle(std::uint32_t kind, std::int16_t type, std::int16_t direction) {
    std::uint32_t from = 0, to = 0, k = 0;
    nav::viewer::MarkLineStyle style{};
    ASSERT_EQ(RouteLine_Get(app_, app_->map->routeLine, &from, &to, &k, &style), 1);
    style.type = type;
    style.direction = direction;
    vops()->ClearMarkLines(viewer());
    RouteLine_Add(app_, from, to, kind, &style);
  }
  // Requests the guide points and waits for the download's end; the request's target.
  std::string request() {
    const std::size_t seen = server_.requests().size();
    Guide_RequestGuidePoints(app_, 0x10000, 0);
    pump_until([&] { return app_->requestRunning == 0; });
    const auto log = server_.requests();
    return log.size() > seen ? log[seen].target : "";
  }
  void serve(const std::string& path, const std::vector<std::uint8_t>& body) {
    fixture::Route r;
    r.path = path;
    r.head = {"HTTP/1.1 200 OK", "Content-Type: application/octet-stream"};
    r.body.assign(body.begin(), body.end());
    server_.add_route(std::move(r));
  }
  void use_server(const std::string& url) { vops()->SetServerUrl(viewer(), url.c_str()); }
  unsigned point_count() { return guidereply::PointCount(app_->map->guidePoints.gpHead); }
};

TEST_F(GuideDownloadTest, RequestsNameTheLegItsMethodStampAndCapacity) {
  open_leg();
  const std::string lon0 = std::to_string(td::kTownLon - 40000), lat0 = std::to_string(td::kTownLat);
  struct Case {
    std::uint32_t kind;
    std::int16_t type, direction;
    std::string vics, server;
    std::vector<std::string> has, hasNot;
  } cases[] = {
      {0, 3, 90, "", "", {"SUBMIT65539=1", "&POS1=" + lon0 + "." + lat0 + ".0.0..0.90&", "GPOPT=2355", "_zv_mthd=0"}, {"vics="}},
      {0, 0, -1, "", "", {"SUBMIT3=1", "&POS1=" + lon0 + "." + lat0 + ".0.0..0&"}, {"SUBMIT65539"}},
      {255, 0, -1, "", "", {"_zv_mthd=255", "GPOPT=48"}, {"GPOPT=2355"}},
      {7, 0, -1, "00000000000000", "", {"_zv_mthd=7", "&vics=00000000000000&", "GPOPT=2355"}, {}},
      {0, 0, -1, "", "?x=1", {"/nav?x=1&CLASSID=0x20000B3F&SUBMIT3=1"}, {"??"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.has[0]);
    restyle(c.kind, c.type, c.direction);
    vops()->SetVicsStamp(viewer(), c.vics.c_str());
    use_server(server_.url("/nav") + c.server);
    const std::string target = request();
    for (const auto& s : c.has) EXPECT_NE(target.find(s), std::string::npos) << target << " lacks " << s;
    for (const auto& s : c.hasNot) EXPECT_EQ(target.find(s), std::string::npos) << target;
    EXPECT_NE(target.find("&CPOS=" + lon0 + "." + lat0 + ".-1&"), std::string::npos) << target;
    EXPECT_EQ(target.substr(target.size() - 12), "&MXSZ=409600");
    EXPECT_EQ(target.find("/nav?CLASSID=0x20000B3F&SUBMIT") == 0 || !c.server.empty(), true) << target;
  }
}

TEST_F(GuideDownloadTest, RepliesAreTakenRefusedRetriedOrSearchedAgain) {
  open_leg();
  std::strcpy(app_->pageBuffer, "<html>the page</html>");
  td::GuideReplyOptions too_far;
  too_far.startIndex = 0xFFFF;
  td::GuideReplyOptions at_count;
  at_count.startIndex = 3;
  td::GuideReplyOptions reroute;
  reroute.type = "REROUTE";
  struct Case {
    std::string name;
    std::vector<std::uint8_t> body;
    std::uint8_t autoSearch;
    std::uint32_t kind;
    bool taken;
    int page;          // 0 none
    bool searchPosted; // a new search from the position (pending event, no page)
  } cases[] = {
      {"reroute before any points", td::BuildGuideReply({}, reroute), 0, 0, false, 332, false},
      {"99 points", td::BuildGuideReply(l_route(96)), 0, 0, true, 0, false},
      {"100 points", td::BuildGuideReply(l_route(97)), 0, 0, false, 332, false},
      {"start at the count", td::BuildGuideReply(l_route(), at_count), 0, 0, false, 332, false},
      {"too far, search again", td::BuildGuideReply(l_route(), too_far), 1, 0, false, 0, true},
      {"too far on foot", td::BuildGuideReply(l_route(), too_far), 1, 255, false, 342, false},
      {"too far without searching", td::BuildGuideReply(l_route(), too_far), 0, 0, false, 342, false},
      {"reroute", td::BuildGuideReply({}, reroute), 0, 0, true, 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/r" + std::to_string(n++);
    serve(path, c.body);
    use_server(server_.url(path));
    restyle(c.kind, 0, -1);
    app_->settings[11] = c.autoSearch;
    app_->builtinPageId = 0;
    app_->pendingEvents = 0;
    std::strcpy(app_->pageBuffer, "<html>the page</html>");
    app_->map->guidance.state = 0;
    coretest::reset();
    request();
    EXPECT_EQ(app_->map->guidance.state, c.taken ? 2 : 0);  // guidance begins, looking for the route
    EXPECT_EQ(app_->builtinPageId, c.page);
    EXPECT_EQ(app_->pendingEvents, c.searchPosted ? 1 : 0);
    // Taken: the map returns and positioning starts (this applet has no receiver: its error).
    if (c.taken) EXPECT_NE(app_->screenMode, MODE_GUIDE_DOWNLOAD);
    EXPECT_EQ(app_->map->retryCount, 0);
    if (c.name == "99 points" || c.name == "reroute") EXPECT_EQ(point_count(), 99u);  // a reroute keeps the points
    if (c.page == 0) EXPECT_STREQ(app_->pageBuffer, "<html>the page</html>");  // a notice page is shown from it
    app_->screenMode = MODE_MAP;
  }
}

TEST_F(GuideDownloadTest, FailuresRequestAgainFiveTimesThenShowTheBusyPage) {
  mapfixture::Switches sw;
  sw.guideFailures = 10;
  open_leg(sw);
  app_->settings[11] = 1;
  const std::size_t seen = server_.requests().size();
  Guide_RequestGuidePoints(app_, 0x10000, 0);
  // The applet of this fixture is not the environment's: its own events are handed to it here.
  for (int round = 0; round < 8 && app_->builtinPageId != 332; ++round) {
    ASSERT_TRUE(pump_until([&] { return app_->requestRunning == 0; }));
    if (app_->builtinPageId == 332) break;
    ASSERT_EQ(app_->pendingEvents, 1);
    EXPECT_EQ(app_->map->retryCount, round + 1);
    EXPECT_EQ(Applet_HandleEvent(static_cast<IApplet*>(static_cast<AppletHeader*>(app_)), 0x7012, 0, 0), 1);
  }
  EXPECT_EQ(app_->builtinPageId, 332);
  EXPECT_EQ(server_.requests().size() - seen, 6u);
  EXPECT_EQ(app_->map->retryCount, 0);
  EXPECT_EQ(app_->map->guideRequested, 0);
  EXPECT_EQ(app_->requestRunning, 0);
}

TEST_F(GuideDownloadTest, TheServiceRoutesOverTheTownsStreets) {
  open_leg();
  request();
  EXPECT_EQ(app_->map->guidance.state, 2);
  const unsigned n = point_count();
  ASSERT_GE(n, 2u);
  EXPECT_EQ(guidereply::StartIndex(app_->map->guidePoints.gpHead), 0u);
  // The last stop is the destination (no leg follows); the road geometry was kept.
  const auto last = guidereply::ReadRoad(app_->map->guidePoints.gpRoads + (n - 1) * 32);
  EXPECT_EQ(last.roadFlags & 1, 0);
  EXPECT_NE(app_->map->guidance.routeBuffer, nullptr);
  // A start far off the streets is answered with startIndex 0xFFFF: the page asks to search again.
  app_->ownLongitude += 1;
  std::uint32_t from = 0, to = 0, kind = 0;
  RouteLine_Get(app_, 0, &from, &to, &kind, nullptr);
  MarkRecord m{};
  vops()->GetMark(viewer(), static_cast<int>(from), &m);
  m.lon -= 900000;
  vops()->UpdateMark(viewer(), static_cast<int>(from), &m);
  request();
  EXPECT_EQ(app_->builtinPageId, 342);
  EXPECT_EQ(point_count(), n);  // the block of the last reply taken
}

TEST_F(GuideDownloadTest, TimeOutClearAndModeTenEvents) {
  mapfixture::Switches sw;
  sw.guideStall = true;
  open_leg(sw);
  Guide_RequestGuidePoints(app_, 0x10000, 0);
  EXPECT_EQ(app_->screenMode, MODE_GUIDE_DOWNLOAD);
  EXPECT_EQ(app_->requestRunning, 1);
  EXPECT_EQ(Guide_HandleDownloadModeEvent(app_, EVT_KEY, KEY_SELECT, 0), 1);
  EXPECT_EQ(Guide_HandleDownloadModeEvent(app_, 0x7000, 0, 0), 1);
  advance(29900, 100);
  EXPECT_EQ(app_->requestRunning, 1);
  advance(200, 100);
  EXPECT_EQ(app_->requestRunning, 0);
  EXPECT_EQ(app_->builtinPageId, 332);

  // CLR ends the download and returns to the map without a failure action.
  app_->builtinPageId = 0;
  app_->screenMode = MODE_MAP;
  app_->map->guideRequested = 1;
  Guide_RequestGuidePoints(app_, 0x10000, 0);
  ASSERT_EQ(app_->requestRunning, 1);
  EXPECT_EQ(Guide_HandleDownloadModeEvent(app_, EVT_KEY, KEY_CLR, 0), 1);
  EXPECT_EQ(app_->requestRunning, 0);
  EXPECT_EQ(app_->screenMode, MODE_MAP);
  EXPECT_EQ(app_->builtinPageId, 0);
  EXPECT_EQ(app_->map->guideRequested, 0);
  advance(31000, 500);  // the cancelled time-out does not fire
  EXPECT_EQ(app_->builtinPageId, 0);

  // With every timer of the shell taken the request is not left without its time-out: it fails
  // at once.
  // (the shell keys its timers by callback)
  const EnvTimerFn ticks[] = {tick<0>, tick<1>, tick<2>, tick<3>, tick<4>, tick<5>, tick<6>, tick<7>, tick<8>};
  int refused = 0;
  for (EnvTimerFn t : ticks)
    if (IShell_SetTimer(app_->shell, 600000, t, nullptr) != 0) ++refused;
  ASSERT_GT(refused, 0);  // the shell is full
  const std::size_t seen = server_.requests().size();
  Guide_RequestGuidePoints(app_, 0x10000, 0);
  EXPECT_EQ(app_->requestRunning, 0);
  EXPECT_EQ(app_->builtinPageId, 332);
  EXPECT_EQ(server_.requests().size(), seen);
  for (EnvTimerFn t : ticks) IShell_CancelTimer(app_->shell, t, nullptr);
}

TEST_F(GuideDownloadTest, APageAnswerOnTheWayWhenTheGuidePointsAreAskedForIsDropped) {
  mapfixture::Switches sw;
  sw.guideStall = true;
  open_leg(sw);
  serve("/late-page", std::vector<std::uint8_t>{'<', 'p', '>', 'x'});
  Browser_SendRequest(app_, server_.url("/late-page").c_str(), 1, nullptr);
  ASSERT_EQ(app_->requestRunning, 1);
  // The page's answer is taken and on its way to this thread when the guide points are asked for.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (env_->transfer_running.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_EQ(env_->transfer_running.load(), 0);
  const std::size_t seen = server_.requests().size();
  Guide_RequestGuidePoints(app_, 0x10000, 0);
  ASSERT_TRUE(pump_until([&] { return server_.requests().size() > seen; }));
  take_events();
  // The page's bytes were not read as the reply: the download still waits for the service.
  EXPECT_EQ(app_->requestRunning, 1);
  EXPECT_EQ(app_->screenMode, MODE_GUIDE_DOWNLOAD);
  EXPECT_EQ(app_->builtinPageId, 0);
  EXPECT_EQ(app_->webResponse, nullptr);
  Guide_CancelDownload(app_);
}

TEST_F(GuideDownloadTest, DamagedRepliesAreRefusedAndLeaveTheBlock) {
  open_leg();
  const std::vector<std::uint8_t> good = td::BuildGuideReply(l_route());
  ASSERT_EQ(Guide_ParseGuidePoints(app_, good.data(), good.size()), 1);
  const GuidePointBlock before = app_->map->guidePoints;
  const std::uint8_t* geometry = app_->map->guidance.routeBuffer;
  const std::size_t dirAt = 61;
  const std::uint32_t roadsAt = dirAt + td::GuideDirectoryWord(good, 4);
  const std::uint32_t geoAt = dirAt + td::GuideDirectoryWord(good, 6);
  const std::uint32_t geoSize = td::GuideDirectoryWord(good, 7);
  const std::uint32_t link1 = geoAt + guidereply::u32(good.data() + roadsAt + 32);  // the second stop's link
  struct Case {
    std::string name;
    std::size_t at;  // byte offset in the reply; SIZE_MAX: cut the reply to `value` bytes
    std::uint32_t value;
  } cases[] = {
      {"check word", 29 + 12, 1},
      {"point table over its copy", dirAt + 4, 1616},
      {"point table past the bytes", dirAt + 4, static_cast<std::uint32_t>(good.size())},
      {"point table short of the count", dirAt + 4, 32},
      {"name table over its copy", dirAt + 12, 1616},
      {"road table over its copy", dirAt + 20, 3232},
      {"road table past the bytes", dirAt + 16, static_cast<std::uint32_t>(good.size())},
      {"geometry past the bytes", dirAt + 28, geoSize + 1},
      {"link offset", roadsAt + 32 + 0, geoSize - 8},
      {"link count", roadsAt + 32 + 8, 200},
      {"coordinate offset", roadsAt + 32 + 4, geoSize},
      {"no entry before the list", roadsAt + 32 + 4, 4},
      {"last coordinate", link1 + 20, 5000},
      {"first coordinate", link1 + 16, 0xFFFFFFF0u},
      {"cut head", SIZE_MAX, 80},
      {"cut tables", SIZE_MAX, static_cast<std::uint32_t>(good.size() - 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bad = good;
    // A different point so that a wrongly taken reply shows in the block.
    td::SetGuideWord(bad, 93, 5);
    if (c.at == SIZE_MAX) bad.resize(c.value);
    else td::SetGuideWord(bad, c.at, c.value);
    // Exactly the bytes received, so that reading past them is caught.
    std::vector<std::uint8_t> exact(bad);
    exact.shrink_to_fit();
    EXPECT_EQ(Guide_ParseGuidePoints(app_, exact.data(), exact.size()), 0);
    EXPECT_EQ(std::memcmp(&before, &app_->map->guidePoints, offsetof(GuidePointBlock, refusedStart)), 0);
    EXPECT_EQ(app_->map->guidance.routeBuffer, geometry);
  }
  // A reply without geometry keeps the road records and geometry of the last one taken.
  td::GuideReplyOptions plain;
  plain.geometry = false;
  const std::vector<std::uint8_t> without = td::BuildGuideReply(l_route(), plain);
  EXPECT_EQ(Guide_ParseGuidePoints(app_, without.data(), without.size()), 1);
  EXPECT_EQ(app_->map->guidance.routeBuffer, geometry);
}

// ---- Route guidance ----

namespace {

constexpr std::int32_t kX0 = 100000, kY0 = 100000;  // the routes' start
constexpr std::int32_t kEast = 45, kNorth = 30;      // milliseconds of arc per ground unit

td::GuideStop stop(std::int32_t x, std::int32_t y, std::uint8_t flags = 0, std::uint8_t roadClass = 0) {
  td::GuideStop s;
  s.x = x, s.y = y, s.roadFlags = flags, s.roadClass = roadClass;
  return s;
}

// East 5000 units to a first point, 2000 more to the last (not the end of the route: a waypoint).
std::vector<td::GuideStop> straight(std::int32_t first = 5000, std::int32_t second = 2000, std::int32_t x0 = kX0,
                                    std::int32_t y0 = kY0) {
  return {stop(x0, y0), stop(x0 + first * kEast, y0), stop(x0 + (first + second) * kEast, y0)};
}
// East 2000 units, then north 2000 units to the route's end.
std::vector<td::GuideStop> l_turn() {
  std::vector<td::GuideStop> r = {stop(kX0, kY0), stop(kX0 + 90000, kY0), stop(kX0 + 90000, kY0 + 60000, 1)};
  r[1].via = {{kX0 + 45000, kY0}};
  return r;
}
// Two turns 500 units apart, then north to the end.
std::vector<td::GuideStop> close_turns() {
  return {stop(kX0, kY0), stop(kX0 + 45000, kY0), stop(kX0 + 45000, kY0 + 15000), stop(kX0 + 90000, kY0 + 15000),
          stop(kX0 + 90000, kY0 + 60000, 1)};
}
// A class 1 road to a small ring, whose last point ends the route.
std::vector<td::GuideStop> roundabout() {
  const std::int32_t bx = kX0 + 300000;
  return {stop(kX0, kY0, 0, 1), stop(bx, kY0, 0, 2), stop(bx + 4500, kY0 + 3000, 0, 2), stop(bx + 9000, kY0, 0, 2),
          stop(bx + 4500, kY0 - 3000, 1, 2)};
}
// The route line through the stops and their roads' shapes.
RoutePolyline line_of(const std::vector<td::GuideStop>& stops) {
  RoutePolyline out;
  for (const td::GuideStop& st : stops) {
    for (const auto& v : st.via) out.push_back(v);
    out.emplace_back(st.x, st.y);
  }
  return out;
}

}  // namespace

class GuidanceTest : public GuideDownloadTest {
 protected:
  // Guidance begun over `stops` as a reply would start it (kind 255: a walking route line), the
  // vehicle on the first stop.
  void guide(const std::vector<td::GuideStop>& stops, std::uint32_t kind, bool geometry, std::uint8_t reroute) {
    restyle(kind, 0, -1);
    app_->settings[11] = reroute;
    td::GuideReplyOptions o;
    o.geometry = geometry;
    const std::vector<std::uint8_t> reply = td::BuildGuideReply(stops, o);
    Guide_Stop(app_);  // as Guide_Start does before its request
    ASSERT_EQ(Guide_ParseGuidePoints(app_, reply.data(), reply.size()), 1);
    app_->ownLongitude = stops[0].x;
    app_->ownLatitude = stops[0].y;
    app_->routeLongitude = app_->routeLatitude = 0;  // guidance starts it where it begins
    Track_Reset(app_);
    time_ = 1000;
    Guide_Begin(app_);
    coretest::reset();
    seenPrompts_ = app_->map->voice.queuedTotal;
  }
  struct Out {
    int status;
    std::int32_t x, y, heading;
  };
  // One fix `dt` seconds after the last, as the applet's fix handler takes it into the track and
  // guidance.
  Out fix(std::int32_t x, std::int32_t y, std::uint32_t dt) {
    time_ += dt;
    Track_AddFix(app_, x, y, time_, 1);
    app_->ownLongitude = x;
    app_->ownLatitude = y;
    Out out{};
    out.status = Guide_Update(app_, &out.x, &out.y, &out.heading);
    if (out.status == 5) Guide_Stop(app_);  // the leg ended
    if (Guide_IsActive(app_)) Guide_CheckStage(app_);
    return out;
  }
  // What guidance said or asked since the last look: the route-line matches, then from the
  // voice queue an announcement (opened by 1100) as "Guide_Announce(point,stage)", an arrival
  // (4000 outside an announcement) as "Guide_AnnounceArrival()" and the back-on-route prompt;
  // the log and the stand-ins' answers start again.
  std::vector<std::string> said() {
    std::vector<std::string> out;
    for (const std::string& t : call_texts())
      if (t.rfind("DirectedLines", 0) == 0) out.push_back(t);
    bool announcing = false;
    for (int p : prompts_since(app_, seenPrompts_)) {
      if (p == 1100) {
        out.push_back("Guide_Announce(" + std::to_string(g().announcePoint) + "," + std::to_string(g().stage) + ")");
        announcing = true;
      } else if (p == 1200) {
        out.push_back("Voice_Play(1200)");
        announcing = false;
      } else if (p == 4000 && !announcing) {
        out.push_back("Guide_AnnounceArrival()");
      }
    }
    coretest::reset();
    return out;
  }
  const GuidanceState& g() { return app_->map->guidance; }
  std::uint32_t time_ = 1000;
};

TEST_F(GuidanceTest, ProgressStagesAndStatusesAlongTheRoutes) {
  open_leg();
  state()->scaleClass = 0;  // without geometry the route line is searched 12,000 around
  constexpr int kAny = -100;
  const std::int32_t bx = kX0 + 5000 * kEast, cx = kX0 + 7000 * kEast;  // the straight route's points
  const std::int32_t rx = kX0 + 300000;                                  // the ring's entry
  const std::int32_t nx = kX0 + 1000 * kEast, mx = kX0 + 1300 * kEast;   // the walk's points
  struct Step {
    std::int32_t x, y;
    std::uint32_t dt;
    int status, state, current, stage;
    std::vector<std::string> said;
    int reroute = kAny;  // the heading for a new route
    int line = kAny;     // the route line's answer from this fix on
  };
  struct Case {
    std::string name;
    std::vector<td::GuideStop> route;
    std::uint32_t kind;
    bool geometry;
    std::uint8_t reroute;
    char para6;
    std::vector<Step> steps;
  } cases[] = {
      {"straight road: stages, advance by one fix, arrival below 50", straight(), 0, true, 1, '0',
       {{bx - 3000 * kEast, kY0, 1, 0, 1, 1, 1, {}},  // state 2 to 1, entry stage unannounced
        {bx - 2000 * kEast, kY0, 1, 0, 1, 1, 2, {"Guide_Announce(1,2)"}},
        {bx - 1990 * kEast, kY0, 1, 0, 1, 1, 2, {}},
        {bx - 500 * kEast, kY0, 1, 0, 1, 1, 4, {"Guide_Announce(1,4)"}},
        {bx + 100 * kEast, kY0, 1, 0, 1, 2, 2, {}},  // on the next point's road: moved on
        {cx - 60 * kEast, kY0, 1, 0, 1, 2, 5, {"Guide_Announce(2,5)"}},
        {cx - 40 * kEast, kY0, 1, 0, 0, 3, 5, {"Guide_AnnounceArrival()"}},
        {cx, kY0, 1, 4, 0, 3, 5, {}}}},
      {"on foot: two fixes to move on, arrival below 20", straight(1000, 300), 255, true, 1, '0',
       {{nx - 800 * kEast, kY0, 1, 0, 1, 0, 4, {}},
        {nx - 700 * kEast, kY0, 1, 0, 1, 1, 0, {}},
        {nx - 300 * kEast, kY0, 1, 0, 1, 1, 2, {"Guide_Announce(1,2)"}},
        {nx + 50 * kEast, kY0, 1, 0, 1, 1, 4, {"Guide_Announce(1,4)"}},  // one vote: still point 1, 50 behind
        {nx + 100 * kEast, kY0, 1, 0, 1, 2, 2, {}},
        {mx - 25 * kEast, kY0, 1, 0, 1, 2, 5, {"Guide_Announce(2,5)"}},
        {mx - 15 * kEast, kY0, 1, 0, 0, 3, 5, {"Guide_AnnounceArrival()"}}}},
      {"L turn off the route, rerouting after 15 s and 20 units", l_turn(), 0, true, 1, '1',
       {{kX0 + 20000, kY0, 1, 0, 1, 1, kAny, {}},
        {kX0 + 20000, kY0 + 20000, 1, 1, 3, 1, kAny, {}},
        {kX0 + 20900, kY0 + 20000, 1, 1, 3, 1, kAny, {}},
        {kX0 + 21800, kY0 + 20000, 1, 1, 3, 1, kAny, {}},
        {kX0 + 22700, kY0 + 20000, 1, 1, 3, 1, kAny, {}},
        {kX0 + 23600, kY0 + 20000, 1, 3, 4, 1, kAny, {}},  // the fifth: off the route, once
        {kX0 + 23600, kY0 + 20000, 1, 1, 4, 1, kAny, {}},
        {kX0 + 23600, kY0 + 20000, 1, 1, 4, 1, kAny, {}},
        {kX0 + 23600, kY0 + 20000, 20, 1, 4, 1, kAny, {}},  // 15 s over, but standing
        {kX0 + 23915, kY0 + 20000, 1, 1, 4, 1, kAny, {}},   // 7 units
        {kX0 + 24815, kY0 + 20000, 1, 2, 4, 1, kAny, {}, 90},
        {kX0 + 30000, kY0 + 500, 1, 0, 1, 1, kAny, {"Voice_Play(1200)"}}}},  // back on it
      {"L turn off the route without rerouting", l_turn(), 0, true, 0, '0',
       {{kX0 + 20000, kY0, 1, 0, 1, 1, kAny, {}},
        {kX0 + 20000, kY0 + 4000, 1, 1, 3, 1, kAny, {}},
        {kX0 + 20000, kY0 + 4000, 1, 1, 3, 1, kAny, {}},
        {kX0 + 20000, kY0 + 4000, 1, 1, 3, 1, kAny, {}},
        {kX0 + 20000, kY0 + 4000, 1, 1, 3, 1, kAny, {}},
        {kX0 + 20000, kY0 + 4000, 1, 3, 4, 1, kAny, {}},
        {kX0 + 20000, kY0 + 4000, 30, 1, 4, 1, kAny, {}},  // a route point within 6,000
        {kX0 + 20000, kY0 + 7000, 1, 2, 0, 1, kAny, {}, -1},
        {kX0 + 20000, kY0, 1, 4, 0, 1, kAny, {}}}},
      {"L turn: the route's end within the radius", l_turn(), 0, true, 1, '0',
       {{kX0 + 46000, kY0, 1, 0, 1, 1, 3, {"Guide_Announce(1,3)"}},  // entry below E[1], then past L[3]
        {kX0 + 89000, kY0, 1, 5, 0, 1, kAny, {}}}},  // nearest on the first road, the end 1,000 away
      {"start beside the route, then too far from it", l_turn(), 0, true, 1, '0',
       {{kX0, kY0 + 3500, 1, 0, 2, 0, kAny, {}},   // near, not matched: still looking
        {kX0, kY0 + 5000, 1, 2, 0, 0, kAny, {}, 360},  // gone: a new route heading north
        {kX0, kY0, 1, 4, 0, 0, kAny, {}}}},
      {"two close turns: a jump over two points", close_turns(), 0, true, 1, '0',
       {{kX0 + 10000, kY0, 1, 0, 1, 1, kAny, {}},
        {kX0 + 60000, kY0 + 15000, 1, 0, 1, 3, kAny, {}},
        {kX0 + 89000, kY0 + 15000, 1, 5, 0, 3, kAny, {}}}},
      {"roundabout on a class 1 road", roundabout(), 0, true, 1, '0',
       {{rx - 6000 * kEast, kY0, 1, 0, 1, 1, 1, {}},
        {rx - 5400 * kEast, kY0, 1, 0, 1, 1, 2, {"Guide_Announce(1,2)"}},  // class 0 would stay at 0
        {rx + 4500, kY0 + 3000, 1, 0, 1, 2, 5, {"Guide_Announce(2,5)"}},
        {rx + 9000, kY0, 1, 5, 0, 2, kAny, {}}}},  // on the ring's last road, which ends the route
      // Near the start (4,000 around), then matched (12,000); the viewer asked at its scale class.
      {"L turn without geometry: the route line", l_turn(), 0, false, 1, '0',
       {{kX0 + 20000, kY0 + 500, 1, 0, 1, 0, kAny, {"DirectedLines(0)", "DirectedLines(0)"}, kAny, 1},
        {kX0 + 60000, kY0 + 500, 1, 0, 1, 0, kAny, {"DirectedLines(0)"}},  // never moves on
        {kX0 + 60000, kY0 + 90000, 1, 1, 3, 0, kAny, {"DirectedLines(0)"}, kAny, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_->mapOptionFlags[6] = c.para6;
    hold_lines({}, true);
    guide(c.route, c.kind, c.geometry, c.reroute);
    if (HasFatalFailure()) return;
    EXPECT_EQ(g().state, 2);
    int n = 0, line = 0;
    bool arrived = false;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(::testing::Message() << "fix " << ++n);
      if (s.line != kAny) line = s.line;
      hold_lines({line_of(c.route)}, line == 0);
      const Out out = fix(s.x, s.y, s.dt);
      EXPECT_EQ(out.status, s.status);
      EXPECT_EQ(g().state, s.state);
      EXPECT_EQ(g().currentPoint, s.current);
      EXPECT_EQ(g().announcePoint, g().currentPoint);
      if (s.stage != kAny) EXPECT_EQ(g().stage, s.stage);
      EXPECT_EQ(said(), s.said);
      arrived |= std::find(s.said.begin(), s.said.end(), "Guide_AnnounceArrival()") != s.said.end();
      EXPECT_EQ(g().arrived, arrived ? 1 : 0);
      if (s.reroute != kAny) {
        EXPECT_EQ(app_->map->rerouteHeading, s.reroute);
        EXPECT_EQ(app_->mapLastValues[0], s.reroute);  // what the fix handler posts
      }
      if (out.status == 0 && s.state != 2) {
        EXPECT_NE(out.x, 0);  // the matched position and its road's heading
        EXPECT_GE(out.heading, 0);
        if (!c.geometry) {  // on the route line's first leg, heading east
          EXPECT_EQ(out.y, kY0);
          EXPECT_EQ(out.x, s.x);
          EXPECT_EQ(out.heading, 90);
        }
      } else if (out.status != 0) {
        EXPECT_EQ(out.x, 0);
        EXPECT_EQ(out.heading, -1);
      }
    }
  }
}

TEST_F(GuidanceTest, AccessorsAnswerOnTheGuidedRoute) {
  open_leg();
  // The route's second point in the middle of the view.
  NavRect view{};
  MapScreen_GetViewRect(app_->map, &view);
  const nav::viewer::ViewRect vr{view.x, view.y, view.dx, view.dy};
  nav::viewer::GeoPoint middle{};
  ASSERT_EQ(vops()->ScreenToMap(viewer(), &vr, &middle, view.x + view.dx / 2, view.y + view.dy / 2), 1);
  const std::int32_t x0 = middle.lon - 5000 * kEast, y0 = middle.lat;
  std::vector<td::GuideStop> route = straight(5000, 2000, x0, y0);
  route[0].turnCode = 3, route[1].turnCode = 12, route[2].turnCode = 7;
  route[1].roadClass = 3;
  guide(route, 0, true, 1);
  EXPECT_EQ(Guide_IsActive(app_), 1);
  EXPECT_EQ(Guide_IsOnRoute(app_), 0);  // still looking for it
  fix(x0 + 1000 * kEast, y0, 1);
  EXPECT_EQ(Guide_GetState(app_), 1);
  EXPECT_EQ(Guide_IsOnRoute(app_), 1);
  EXPECT_EQ(Guide_IsOnRouteAndHeld(app_), 0);
  EXPECT_EQ(Guide_CanReroute(app_), 1);
  EXPECT_EQ(Guide_CanAnnounce(app_), 1);
  EXPECT_EQ(Guide_GetPointCount(app_), 3);
  EXPECT_EQ(Guide_GetCurrentPoint(app_), 1);
  EXPECT_EQ(Guide_PointIndex(1 + 1), 2);
  EXPECT_EQ(Guide_GetTurnCode(app_, 1), 12);
  EXPECT_EQ(Guide_GetSegmentLength(app_, 1), 5000);
  EXPECT_EQ(Guide_GetSegmentLength(app_, 2), 2000);
  EXPECT_EQ(Guide_GetRoadClass(app_, 0), 0);
  EXPECT_EQ(Guide_GetRoadClass(app_, 1), 0);  // the road from point 0
  EXPECT_EQ(Guide_GetRoadClass(app_, 2), 2);  // class 3 on the road from point 1
  EXPECT_EQ(Guide_GetRoadClass(app_, 3), 0);
  EXPECT_EQ(Guide_DistanceToPoint(app_, 1), 4000);
  EXPECT_EQ(Guide_DistanceToPoint(app_, 2), 6000);
  EXPECT_EQ(Guide_DistanceToDestination(app_), 6000);
  EXPECT_EQ(Guide_DistanceToPointChecked(app_, 3), -1);
  std::int32_t d[4];
  Guide_RouteDistances(app_, d, 1);
  EXPECT_EQ(d[0], 1000);
  EXPECT_EQ(d[1], 4000);
  EXPECT_EQ(d[2], 6000);
  EXPECT_EQ(d[3], -1);
  std::uint32_t near[3];
  Guide_GetNearLimits(app_, near);
  EXPECT_EQ(near[0], 580u);
  EXPECT_EQ(near[2], 50u);
  // The guide point the navigation screen's list shows, on the screen; none for the last point.
  const nav::viewer::GeoPoint second{route[1].x, route[1].y};
  std::int32_t wantX = 0, wantY = 0, sx = -1, sy = -1;
  ASSERT_EQ(vops()->MapToScreen(viewer(), &vr, &second, &wantX, &wantY), 1);
  app_->naviSkin.visiblePoints[0] = 1;
  EXPECT_EQ(Guide_GetPointScreenPos(app_, &sx, &sy), 1);
  EXPECT_EQ(sx, wantX);
  EXPECT_EQ(sy, wantY);
  app_->naviSkin.visiblePoints[0] = 2;
  EXPECT_EQ(Guide_GetPointScreenPos(app_, &sx, &sy), 0);
  // Text guidance: nothing to hand over with the setting off; on the route it reaches the screen
  // painter of the layout shown, and the plain map (mode 0) has none.
  static int painted = 0;
  app_->naviSkin.painter = [](MViewerApp*) { return ++painted + 6; };
  app_->naviSkin.naviMode = 1;
  app_->settings[6] = 0;
  EXPECT_EQ(Guide_ShowTextGuidance(app_, 9), 1);
  app_->settings[6] = 1;
  EXPECT_EQ(Guide_ShowTextGuidance(app_, 9), 7);
  app_->naviSkin.naviMode = 0;
  EXPECT_EQ(Guide_ShowTextGuidance(app_, 9), 1);
  EXPECT_EQ(painted, 1);
  app_->naviSkin.painter = nullptr;
  // The demonstration's snap puts a position beside the route onto it.
  app_->ownLongitude = x0 + 2000 * kEast;
  app_->ownLatitude = y0 + 50000;
  std::int32_t x = 0, y = 0;
  EXPECT_EQ(Guide_SnapToRoute(app_, &x, &y), 1);
  EXPECT_EQ(x, x0 + 2000 * kEast);
  EXPECT_EQ(y, y0);
  // Stopped: the accessors of a running guidance answer none.
  Guide_Stop(app_);
  EXPECT_EQ(Guide_IsActive(app_), 0);
  EXPECT_EQ(Guide_GetSegmentLength(app_, 1), -1);
  EXPECT_EQ(Guide_DistanceToPoint(app_, 1), -1);
  EXPECT_EQ(Guide_SnapToRoute(app_, &x, &y), 0);
  EXPECT_EQ(Guide_Update(app_, &x, &y, nullptr), 4);
}

TEST_F(GuidanceTest, BeginAnnouncesTheStartUnlessTheLegEndedOrItWasAnnounced) {
  open_leg();
  struct Case {
    std::uint32_t kind;
    std::uint8_t startAnnounced, guideRequested, legEnded;
    std::vector<std::string> calls;
  } cases[] = {
      {0, 0, 1, 0, {"Voice_Play(1000)", "Voice_Play(1001)"}},
      {255, 0, 0, 0, {"Voice_Play(1000)"}},  // on foot
      {0, 1, 0, 0, {"Voice_Play(1000)", "Voice_Play(1001)"}},
      {0, 1, 1, 0, {}},  // announced for this request
      {0, 0, 0, 1, {}},  // the next leg of the route
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kind << " " << int(c.startAnnounced) << int(c.guideRequested) << int(c.legEnded));
    guide(l_turn(), c.kind, true, 1);
    app_->map->startAnnounced = c.startAnnounced;
    app_->map->guideRequested = c.guideRequested;
    app_->mapFlags[4] = c.legEnded;
    Voice_Play(app_, 1202);  // a prompt of the last route, emptied from the queue by the start
    queued();
    coretest::reset();
    app_->naviSkin.listKind = 0;  // leaving the layout sets kind 1
    EXPECT_EQ(Guide_Begin(app_), 1);
    EXPECT_EQ(queued(), c.calls);
    const VoiceState& v = app_->map->voice;
    EXPECT_EQ((v.queueWrite + 40 - v.queueRead) % 40, c.calls.size());  // only the start's prompts wait
    EXPECT_EQ(app_->naviSkin.listKind, 1);  // a layout shown was left
    EXPECT_EQ(app_->naviSkin.naviMode, 0);
    EXPECT_EQ(app_->map->guideRequested, 0);
    EXPECT_EQ(app_->map->startAnnounced, c.legEnded || (c.startAnnounced && c.guideRequested) ? c.startAnnounced : 1);
    EXPECT_EQ(g().state, 2);
    EXPECT_EQ(g().currentPoint, 0);
    EXPECT_EQ(g().pointDistances[1], 0);  // the vehicle stands on the first point
  }
  app_->mapFlags[4] = 0;
}

// What an announcement queues: the distance phrase of the stage and the road, the phrases of
// the turn code, a closely following second manoeuvre; arrival on the last leg and an earlier one.
TEST_F(GuidanceTest, AnnouncementsQueueThePhrasesOfTheStageTheTurnAndTheNextClosePoint) {
  open_leg();
  const struct Case {
    const char* name;
    std::uint16_t turn, next;
    std::int32_t gap;  // units from the announced point to the next one
    std::uint32_t kind;
    std::uint8_t roadClass, voice;
    int stage;
    std::vector<int> prompts;
  } cases[] = {
      {"right turn, stage 3", 4, 8, 2000, 0, 0, 3, 3, {1100, 2100, 4004}},
      {"stage 1 says nothing", 4, 8, 2000, 0, 0, 3, 1, {}},
      {"voice off", 4, 8, 2000, 0, 0, 0, 3, {}},
      {"road class 1, stage 2", 4, 8, 2000, 0, 1, 3, 2, {1100, 2500, 4004}},
      {"walking route, stage 5", 12, 8, 2000, 255, 0, 3, 5, {1100, 2000, 4002}},
      {"roundabout without exit", 0x0400, 8, 2000, 0, 0, 3, 4, {1100, 2070, 4130}},
      {"roundabout, exit bits 14", 0x04E0, 8, 2000, 0, 0, 3, 4, {1100, 2070, 4130}},
      {"roundabout with direction bits", 0x0403, 8, 2000, 0, 0, 3, 4, {1100, 2070, 4130}},
      {"roundabout exit 1", 0x0410, 8, 2000, 0, 0, 3, 4, {1100, 2070, 4130, 4501}},
      {"highway exit back", 0x4008, 8, 2000, 0, 0, 3, 2, {1100, 2200, 4101}},
      {"highway exit right", 0x4003, 8, 2000, 0, 0, 3, 2, {1100, 2200, 4301, 4004}},
      {"side road half right", 0x0202, 8, 2000, 0, 0, 3, 2, {1100, 2200, 4320, 4014}},
      {"highway entrance straight on", 0x8000, 8, 2000, 0, 0, 3, 2, {1100, 2200, 4100}},
      {"ferry", 0x1000, 8, 2000, 0, 0, 3, 2, {1100, 2200, 4200}},
      {"straight on is never announced", 0xF000, 8, 2000, 0, 0, 3, 2, {}},
      {"a left turn 80 units on", 4, 12, 80, 0, 0, 3, 3, {1100, 2100, 4004, 2001, 4002}},
      {"a left turn 120 units on", 4, 12, 120, 0, 0, 3, 3, {1100, 2100, 4004}},
      {"walking: 20 units on", 4, 12, 20, 255, 0, 3, 3, {1100, 2010, 4004, 2001, 4002}},
      {"walking: 40 units on", 4, 12, 40, 255, 0, 3, 3, {1100, 2010, 4004}},
      {"close, but straight on there", 4, 0xF000, 80, 0, 0, 3, 3, {1100, 2100, 4004}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<td::GuideStop> r = {::stop(kX0, kY0, 0, c.roadClass), ::stop(kX0 + 5000 * kEast, kY0, 0, c.roadClass),
                                    ::stop(kX0 + (5000 + c.gap) * kEast, kY0, 0, c.roadClass),
                                    ::stop(kX0 + (7000 + c.gap) * kEast, kY0, 1, c.roadClass)};
    r[1].turnCode = c.turn;
    r[2].turnCode = c.next;
    guide(r, c.kind, true, 0);
    if (HasFatalFailure()) return;
    app_->settings[3] = c.voice;
    app_->settings[4] = 1;
    app_->map->guidance.state = 1;
    app_->map->guidance.currentPoint = app_->map->guidance.announcePoint = 1;
    app_->map->guidance.stage = static_cast<std::int8_t>(c.stage);
    Voice_Stop(app_);
    Guide_Announce(app_);
    EXPECT_EQ(prompts_since(app_, seenPrompts_), c.prompts);
    // Every announcement vibrates, whatever the voice (its own setting); one whose second
    // manoeuvre is not announced ends without it.
    EXPECT_EQ(app_->map->voice.vibrator != nullptr, c.stage > 1 && c.turn != 0xF000 && c.next != 0xF000);
  }
  app_->settings[3] = 3;

  // Arrival: 4000, then 1004 at the last leg's end only.
  guide(straight(), 0, true, 0);
  Guide_AnnounceArrival(app_);
  EXPECT_EQ(prompts_since(app_, seenPrompts_), (std::vector<int>{4000, 1004}));
  std::uint32_t from = 0, to = 0, k = 0;
  nav::viewer::MarkLineStyle style{};
  ASSERT_EQ(RouteLine_Get(app_, app_->map->routeLine, &from, &to, &k, &style), 1);
  RouteLine_Add(app_, to, to + 1, k, &style);  // a later leg
  ASSERT_EQ(RouteLine_IsLast(app_), 0);
  Guide_AnnounceArrival(app_);
  EXPECT_EQ(prompts_since(app_, seenPrompts_), std::vector<int>{4000});
}

namespace {
std::u16string text_of16(const char16_t* t) { return std::u16string(t); }
// Where guide point i's name lies in the route geometry.
std::uint32_t gr_name_offset(MViewerApp* app, int i) {
  const std::uint8_t* p = app->map->guidePoints.gpNames + i * 16;
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}
std::string text_of(const char16_t* t) {
  std::string out;
  for (; *t; ++t) out += static_cast<char>(*t);
  return out;
}
}  // namespace

TEST(GuideTexts, DistancesTimesAndSymbols) {
  char16_t text[64];
  const struct {
    std::uint32_t value;
    const char* distance;
    const char* time;
  } cases[] = {{59, "50m", "< 1Min"},     {60, "60m", "  0:01"},        {999, "990m", "  0:16"},
               {1000, "1.0km", "  0:16"}, {1049, "1.0km", "  0:17"},    {3599, "3.5km", "  0:59"},
               {3600, "3.6km", "  1:00"}, {9999, "9.9km", "  2:46"},    {10000, "10km", "  2:46"},
               {0, "0m", "< 1Min"},       {360000, "360km", "100:00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(Guide_FormatDistance(text, c.value), 1);
    EXPECT_EQ(text_of(text), c.distance);
    ASSERT_EQ(Guide_FormatTime(text, c.value), 1);
    EXPECT_EQ(text_of(text), c.time);
  }
  text[0] = u'x';
  EXPECT_EQ(Guide_FormatDistance(text, 0xFFFFFFFFu), 0);
  EXPECT_EQ(Guide_FormatTime(text, 0xFFFFFFFFu), 0);
  EXPECT_EQ(text[0], u'x');  // nothing written for an unknown value

  const struct {
    std::uint32_t code;
    int text, image;
  } symbols[] = {
      {0, 1, 1},          {4, 3, 3},          {8, 5, 5},          {12, 7, 7},         {14, 8, 8},
      {0x4003, 521, 2},   {0x4008, 521, 521}, {0x400D, 521, 8},   {0x4000, 521, 521}, {0x0400, 532, 532},
      {0x0403, 532, 532}, {0x04F0, 532, 532}, {0x0202, 530, 2},   {0x0206, 530, 530}, {0x0800, 524, 524},
      {0x0803, 524, 2},   {0x0810, 528, 528}, {0x1000, 540, 540}, {0x2000, 540, 540}, {0x8006, 520, 4},
      {0x8000, 520, 520}, {0xF000, 1, 1},     {0xFFF0, 9, 9},     {0xFFFF, 9, 9},     {0x0300, 0xFFFF, 0xFFFF},
  };
  for (const auto& c : symbols) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Guide_SymbolOfTurnCode(c.code, false), c.text);
    EXPECT_EQ(Guide_SymbolOfTurnCode(c.code, true), c.image);
  }
  EXPECT_EQ(Guide_TurnSymbol(16), 0xFFFF);
  std::int32_t fee = 7;
  EXPECT_EQ(Guide_GetTollFee(nullptr, 0, &fee), 0);
  EXPECT_EQ(fee, -1);
}

TEST_F(GuidanceTest, TimesKindsAndTheTripOfTheGuidedRoute) {
  open_leg();
  // Without road records: the distance at 8 units a second.
  std::vector<td::GuideStop> r = straight();
  r[1].turnCode = 0x4003;
  guide(r, 0, false, 0);
  state()->scaleClass = 0;
  hold_lines({line_of(r)});  // matched on the viewer's route line
  fix(kX0 + 1000 * kEast, kY0, 1);
  ASSERT_EQ(g().state, 1);
  for (int i : {int(g().currentPoint), 2}) {
    ASSERT_GT(Guide_DistanceToPoint(app_, i), 0);
    EXPECT_EQ(Guide_TimeToPoint(app_, i), static_cast<std::uint32_t>(Guide_DistanceToPoint(app_, i)) / 8) << i;
  }
  EXPECT_EQ(Guide_TimeToPoint(app_, 3), 0xFFFFFFFFu);
  EXPECT_EQ(Guide_GetPointKind(app_, 1), 0x10000);
  EXPECT_EQ(Guide_GetPointKind(app_, 0), 1);
  EXPECT_EQ(Guide_GetPointKind(app_, 3), 0);
  char16_t text[64];
  EXPECT_EQ(Guide_DistanceTextToPoint(app_, text, 1), 1);
  EXPECT_EQ(Guide_DistanceTextToPoint(app_, text, 3), 0);
  EXPECT_EQ(Guide_TimeTextToDestination(app_, text), 1);

  // Turn texts and pictures: a highway exit with direction 3 has the text of 521 and picture 2;
  // a skin package's symbol comes first (a package in the data folder stands in for a skin: it
  // has a text 8 and no other), a missing one falls back to "guidance.bar".
  {
    nav::package::Writer skin;
    skin.add("8.STR", nav::package::string_entry_bytes(u"設定"));
    // Its picture 2 (16 x 16); another skin's picture 2 does not decode.
    const auto header = nav::package::media_header("image/png");
    std::vector<std::uint8_t> png(header.begin(), header.end());
    const std::vector<std::uint8_t> small = nav::viewer::test::sheet_png();
    png.insert(png.end(), small.begin(), small.end());
    skin.add("2.IMG", png);
    std::vector<std::uint8_t> broken(header.begin(), header.end());
    broken.insert(broken.end(), {0x89, 'P', 'N', 'G', 1, 2, 3});
    const auto bytes = skin.finish();
    device_.write_file("Nav/testskin.bar", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    nav::package::Writer other;
    other.add("2.IMG", broken);
    const auto otherBytes = other.finish();
    device_.write_file("Nav/brokenskin.bar",
                       std::string_view(reinterpret_cast<const char*>(otherBytes.data()), otherBytes.size()));
  }
  EXPECT_EQ(Guide_LoadTurnText(app_, text, 1, nullptr), 1);
  EXPECT_EQ(text_of16(text), u" 高速公路出口");
  IImage* picture = Guide_LoadTurnImage(app_, 1, nullptr);
  ASSERT_NE(picture, nullptr);
  NavImageInfo info{};
  IImage_GetInfo(picture, &info);
  EXPECT_EQ(info.width, 32);
  EXPECT_EQ(info.height, 32);
  IImage_Release(picture);
  // The skin's picture 2 in its place.
  picture = Guide_LoadTurnImage(app_, 1, "testskin.bar");
  ASSERT_NE(picture, nullptr);
  IImage_GetInfo(picture, &info);
  EXPECT_EQ(info.width, 16);
  EXPECT_EQ(info.height, 16);
  IImage_Release(picture);
  // A picture that does not decode is none: "guidance.bar"'s serves.
  picture = Guide_LoadTurnImage(app_, 1, "brokenskin.bar");
  ASSERT_NE(picture, nullptr);
  IImage_GetInfo(picture, &info);
  EXPECT_EQ(info.width, 32);
  IImage_Release(picture);
  const struct {
    std::uint16_t code;
    const char* package;
    std::u16string text;
  } texts[] = {{14, "testskin.bar", u"設定"}, {4, "testskin.bar", u" 請向右轉"}, {4, "", u" 請向右轉"},
               {0xFFFF, "nosuch.bar", u" 靠近目的地"}, {0x0300, nullptr, u""}};
  for (const auto& t : texts) {
    app_->map->guidePoints.gpPoints[1 * 16 + 14] = static_cast<std::uint8_t>(t.code);
    app_->map->guidePoints.gpPoints[1 * 16 + 15] = static_cast<std::uint8_t>(t.code >> 8);
    EXPECT_EQ(Guide_LoadTurnText(app_, text, 1, t.package), t.text.empty() ? 0 : 1) << t.code;
    EXPECT_EQ(text_of16(text), t.text) << t.code;
  }
  EXPECT_EQ(Guide_LoadTurnImage(app_, 1, nullptr), nullptr);  // no symbol for 0x0300

  // Over a 20,000-unit link of 1,800 s, half driven: the link's share is taken in 64 bits.
  guide(straight(20000, 2000), 0, true, 0);
  fix(kX0 + 10000 * kEast, kY0, 1);
  ASSERT_EQ(g().state, 1);
  ASSERT_EQ(g().currentPoint, 1);
  const std::uint32_t eta = Guide_TimeToPoint(app_, 1);
  EXPECT_GE(eta, 899u);
  EXPECT_LE(eta, 901u);

  // The trip: what was driven before, the closed sections and the route's segments.
  Guide_ResetTrip(app_);
  const std::uint32_t route = Guide_TotalTripLength(app_);
  EXPECT_EQ(route, static_cast<std::uint32_t>(Guide_GetSegmentLength(app_, 1) + Guide_GetSegmentLength(app_, 2)));
  Guide_SetTripPending(app_, 500);
  EXPECT_EQ(Guide_TotalTripLength(app_), route + 500);
  Guide_CloseTripSection(app_, 7);  // no such section: only the pending part is closed
  EXPECT_EQ(app_->map->tripPending, 0);
  EXPECT_EQ(Guide_TotalTripLength(app_), route + 500);
  Guide_Stop(app_);
  EXPECT_EQ(Guide_TotalTripLength(app_), 0xFFFFFFFFu);

  // Point names: UTF-8 of the geometry as UTF-16; a name of 255 bytes is cut to the 127 bytes of
  // the work buffer at a character boundary; no name, or one reaching past the geometry, is none.
  std::vector<td::GuideStop> named = straight();
  named[1].name = "中山路";
  std::string longest;
  for (int k = 0; k < 85; ++k) longest += "路";  // 255 bytes
  named[2].name = longest;
  guide(named, 0, true, 0);
  EXPECT_EQ(Guide_GetPointName(app_, text, 1), 1);
  EXPECT_EQ(text_of16(text), u"中山路");
  EXPECT_EQ(Guide_GetPointName(app_, text, 2), 1);
  EXPECT_EQ(text_of16(text), std::u16string(42, u'路'));
  EXPECT_EQ(Guide_GetPointNote(app_, text, 3), 1);  // past the points: the last point's name
  EXPECT_EQ(text_of16(text).size(), 42u);
  EXPECT_EQ(Guide_GetPointName(app_, text, 0), 0);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(Guide_GetPointNote(app_, text, 1), 0);
  const std::uint32_t at = gr_name_offset(app_, 1);
  app_->map->guidance.routeBuffer[at] = 200;  // a length reaching past the geometry
  app_->map->guidance.routeSize = at + 150;
  EXPECT_EQ(Guide_GetPointName(app_, text, 1), 0);
  EXPECT_EQ(text[0], 0);
}

// "viblat" 2 vibrates on a walking route line only; the vibrator stops after a second.
TEST_F(GuidanceTest, VibrationOnlyOnWalkingRoutesFollowsTheRouteLine) {
  open_leg();
  app_->settings[4] = 2;
  for (const auto& [kind, vibrates] : std::vector<std::pair<std::uint32_t, bool>>{{0, false}, {255, true}}) {
    SCOPED_TRACE(kind);
    restyle(kind, 0, -1);
    Guide_PlayAlert(app_, 0);
    EXPECT_EQ(app_->map->voice.vibrator != nullptr, vibrates);
    EXPECT_EQ(app_->map->voice.vibrating, vibrates ? 1 : 0);
    advance(1010);
    EXPECT_EQ(app_->map->voice.vibrator, nullptr);
    EXPECT_EQ(app_->map->voice.vibrating, 0);
  }
}

TEST_F(GuidanceTest, TheShownPositionFreezesOnlyWhileGuidingARoadRoute) {
  open_leg();
  guide(l_turn(), 0, true, 1);
  ASSERT_EQ(app_->map->track.roadMode, 1);
  app_->mapFlags[2] = 1;  // the map turns with the heading
  std::int32_t x = 0, y = 0, angle = 0;
  auto offer = [&](std::int32_t px, std::int32_t py, std::int32_t a) {
    x = px, y = py, angle = a;
    return Track_CheckStopped(app_, &x, &y, &angle);
  };
  EXPECT_EQ(offer(kX0, kY0, 100), 0);
  EXPECT_EQ(offer(kX0 + 90, kY0, 200), 0);
  EXPECT_EQ(offer(kX0 + 180, kY0, 300), 0);
  EXPECT_EQ(offer(kX0 + 200, kY0, 999), 1);  // within 20 of the three: held at the last of them
  EXPECT_EQ(x, kX0 + 180);
  EXPECT_EQ(angle, 300);
  EXPECT_EQ(offer(kX0 + 5000, kY0, 0), 0);  // moving again: shown as it is
  EXPECT_EQ(x, kX0 + 5000);
  EXPECT_EQ(app_->map->track.stopCount, 1);
  Guide_Stop(app_);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(offer(kX0, kY0, 0), 0);
}

// Guidance start stops the guidance running and frees its geometry; the reply that follows frees
// nothing twice, and a REROUTE reply then guides over the points kept, on the route line.
TEST_F(GuideDownloadTest, ARerouteAfterAStopGuidesOverThePointsKeptWithoutGeometry) {
  open_leg();
  app_->settings[11] = 1;
  serve("/points", td::BuildGuideReply(l_route()));
  for (const char* type : {"REROUTE", "GV"}) {
    SCOPED_TRACE(type);
    td::GuideReplyOptions reroute;
    reroute.type = type;
    serve(std::string("/reroute") + type, td::BuildGuideReply({}, reroute));
    use_server(server_.url("/points"));
    request();
    ASSERT_NE(app_->map->guidance.routeBuffer, nullptr);
    EXPECT_EQ(app_->map->guidance.state, 2);
    Guide_Stop(app_);
    EXPECT_EQ(app_->map->guidance.routeBuffer, nullptr);
    Guide_Stop(app_);  // twice: nothing to free
    ASSERT_EQ(Guide_Start(app_, "guide=1&pos=1"), 1);  // stops again before its request
    use_server(server_.url(std::string("/reroute") + type));
    app_->map->guidance.currentPoint = 7;
    request();
    EXPECT_EQ(app_->map->guidance.state, 2);
    EXPECT_EQ(app_->map->guidance.pointCount, 3);
    EXPECT_EQ(app_->map->guidance.currentPoint, 0);
    EXPECT_EQ(app_->map->guidance.routeBuffer, nullptr);
    coretest::reset();
    hold_lines({line_of(l_route())});
    app_->ownLongitude = 20000;  // beside the route line's first leg
    app_->ownLatitude = 2500;
    std::int32_t x = 0, y = 0, heading = 0;
    EXPECT_EQ(Guide_Update(app_, &x, &y, &heading), 0);
    EXPECT_EQ(count("DirectedLines"), 2);  // near, then the match
    EXPECT_EQ(app_->map->guidance.state, 1);
    // A new reply with geometry after all that: its buffer is the only one.
    use_server(server_.url("/points"));
    request();
    EXPECT_NE(app_->map->guidance.routeBuffer, nullptr);
  }
}

// ---- The position track ----

namespace {

// A move of `metres`-like units in the direction that Geo_Bearing reads as `bearing` degrees.
std::pair<std::int32_t, std::int32_t> step_towards(int bearing) {
  for (int r = 1000; r < 4000; r += 7)
    for (int a = -20; a <= 20; ++a) {
      const double rad = (bearing + a / 10.0) * 3.14159265358979 / 180.0;
      const auto dx = static_cast<std::int32_t>(std::lround(std::sin(rad) * r));
      const auto dy = static_cast<std::int32_t>(std::lround(std::cos(rad) * r));
      if (Geo_Bearing(0, 0, dx, dy) == bearing) return {dx, dy};
    }
  return {0, 0};
}

}  // namespace

TEST_F(MapSessionTest, GroundDistanceRootAndBearing) {
  EXPECT_EQ(Geo_CeilSqrt(2), 2u);
  EXPECT_EQ(Geo_CeilSqrt(4), 2u);
  EXPECT_EQ(Geo_CeilSqrt(5), 3u);
  EXPECT_EQ(Geo_CeilSqrt(1), 1u);
  EXPECT_EQ(Geo_Distance(0, 0, 45, 0), 1);
  EXPECT_EQ(Geo_Distance(0, 0, 44, 0), 0);
  EXPECT_EQ(Geo_Distance(0, 0, 0, 30), 1);
  EXPECT_GT(Geo_Distance(-2000000000, -2000000000, 2000000000, 2000000000), 150000000);  // no overflow
  EXPECT_EQ(Geo_Bearing(0, 0, 0, 100), 360);
  EXPECT_EQ(Geo_Bearing(0, 0, 100, 0), 90);
  EXPECT_EQ(Geo_Bearing(0, 0, 0, -100), 180);
  EXPECT_EQ(Geo_Bearing(0, 0, -100, 0), 270);
  EXPECT_EQ(Geo_Bearing(5, 5, 5, 5), -1);
}

TEST_F(MapSessionTest, TrackFiltersJumpsAndDerivesTheHeading) {
  open_session();
  Track_Reset(app_);
  const TrackHistory& t = app_->map->track;
  EXPECT_EQ(t.roadMode, 0);  // no route line
  // The first fix is taken however far; 61 s later the track starts again, 60 s later it does not.
  EXPECT_EQ(Track_AddFix(app_, 0, 0, 1000, 1), 1);
  EXPECT_EQ(Track_AddFix(app_, 10000000, 0, 1061, 1), 1);
  EXPECT_EQ(t.fixCount, 1);
  EXPECT_EQ(Track_AddFix(app_, 10000000, 45 * 30, 1121, 1), 1);
  EXPECT_EQ(t.fixCount, 2);
  // Three small moves raise the level; a 101-unit move is then refused but stored; the third
  // refusal in a row drops the level.
  Track_Reset(app_);
  struct Step {
    std::int32_t dx;  // units east of the newest fix
    int result, level, count;
  } steps[] = {{0, 1, 0, 1}, {10, 1, 0, 2}, {10, 1, 0, 3}, {10, 1, 1, 4},
               {101, 0, 1, 4}, {101, 0, 1, 4}, {101, 0, 0, 4}, {101, 1, 0, 4}};
  std::int32_t x = 0;
  std::uint32_t time = 5000;
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << "move " << s.dx << " at level " << int(t.filterLevel));
    x += s.dx * 45;
    EXPECT_EQ(Track_AddFix(app_, x, 0, time++, 1), s.result);
    EXPECT_EQ(t.filterLevel, s.level);
    EXPECT_EQ(t.fixCount, s.count);
    EXPECT_EQ(t.fixes[t.fixCount - 1][0], x);  // stored either way
  }
  // Bounds and heading need four fixes.
  Track_Reset(app_);
  for (int i = 0; i < 3; ++i) Track_AddFix(app_, 0, i * 600, time++, 1);
  EXPECT_EQ(Track_GetBounds(app_, 3, 35), 0);
  EXPECT_EQ(Track_GetHeading(app_, 3, 90), -1);
  Track_AddFix(app_, 0, 3 * 600, time++, 1);
  EXPECT_EQ(Track_GetBounds(app_, 3, 35), 1);
  EXPECT_EQ(Track_GetBounds(app_, 3, 61), 0);
  EXPECT_EQ(Track_GetHeading(app_, 3, 90), 360);
  // 350 then 10, and 10 then 350, meet at north.
  const auto a = step_towards(350), b = step_towards(10);
  ASSERT_NE(a.second, 0);
  ASSERT_NE(b.second, 0);
  for (auto order : {std::make_pair(a, b), std::make_pair(b, a)}) {
    Track_Reset(app_);
    Track_AddFix(app_, 0, 0, time++, 1);
    Track_AddFix(app_, order.first.first, order.first.second, time++, 1);
    Track_AddFix(app_, order.first.first + order.second.first, order.first.second + order.second.second, time++, 1);
    EXPECT_EQ(Track_GetHeading(app_, 2, 90), 0);
  }
  // A repeated fix (bearing -1) leaves the heading where the moves put it.
  Track_Reset(app_);
  const auto east = step_towards(90);
  Track_AddFix(app_, 0, 0, time++, 1);
  Track_AddFix(app_, east.first, east.second, time++, 1);
  Track_AddFix(app_, east.first, east.second, time++, 1);
  Track_AddFix(app_, 2 * east.first, 2 * east.second, time++, 1);
  EXPECT_EQ(Track_GetHeading(app_, 3, 90), 90);
  Track_Reset(app_);
  for (int i = 0; i < 4; ++i) Track_AddFix(app_, 7, 7, time++, 1);
  EXPECT_EQ(Track_GetHeading(app_, 3, 90), -1);
}

TEST_F(MapSessionTest, BreadcrumbsKeepTheirSpacingWrapAndThinOutByScale) {
  open_session();
  open("MapCenterX=" + std::to_string(500000000) + "&MapCenterY=" + std::to_string(130000000));
  const BreadcrumbRing& r = app_->map->breadcrumbs;
  ASSERT_EQ(r.enabled, 1u);  // the map screen loaded the mark
  EXPECT_EQ(r.lastIndex, 0xFFFF);
  // A crumb less than 1000 milliseconds of arc from the last both ways is not kept.
  Track_AddBreadcrumb(app_, 5000, 5000);
  Track_AddBreadcrumb(app_, 5999, 5999);
  EXPECT_EQ(r.lastIndex, 0);
  EXPECT_EQ(r.writeIndex, 1);
  Track_AddBreadcrumb(app_, 6000, 5000);
  EXPECT_EQ(r.lastIndex, 1);
  Track_AddBreadcrumb(app_, 6000, 6000);
  EXPECT_EQ(r.lastIndex, 2);
  // Without its mark the ring keeps nothing.
  MapScreen_ReleaseOverlay(app_);
  EXPECT_EQ(r.markerImage, nullptr);
  Track_AddBreadcrumb(app_, 90000, 90000);
  EXPECT_EQ(r.lastIndex, 2);

  // Drawn: crumbs on two grids of the view, one after the other from the upper to the lower, so
  // that each is far enough from the one before; the mark's centre colour where one is drawn.
  const NavRGB kCrumb = NAV_RGB(0x60, 0xA0, 0xF0);
  NavRect view{};
  MapScreen_GetViewRect(app_->map, &view);
  const nav::viewer::ViewRect vr{view.x, view.y, view.dx, view.dy};
  auto cell = [&](int k) {
    const int n = k / 2;
    return std::make_pair(view.x + 12 + (n % 8) * 16, view.y + 12 + (k % 2) * 160 + (n / 8) * 16);
  };
  struct Case {
    int scaleClass, crumbs;
    std::vector<int> drawn;  // slots
  } cases[] = {
      {4, 13, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},  // every one but the last
      {3, 13, {0, 3, 6, 9}},
      {2, 13, {0}},  // 12 is the last
      {1, 13, {0}},
      {1, 51, {}},   // the 51st took slot 0, the last written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "scale class " << c.scaleClass << ", " << c.crumbs << " crumbs");
    ASSERT_EQ(Breadcrumbs_Init(app_), 1);
    state()->scaleClass = c.scaleClass;
    std::vector<std::pair<std::int32_t, std::int32_t>> slots(kCrumbCount, {-1, -1});
    for (int k = 0; k < c.crumbs; ++k) {
      nav::viewer::GeoPoint at{};
      ASSERT_EQ(vops()->ScreenToMap(viewer(), &vr, &at, cell(k).first, cell(k).second), 1);
      Track_AddBreadcrumb(app_, at.lon, at.lat);
      ASSERT_EQ(r.lastIndex, k % kCrumbCount) << "crumb " << k << " not kept";
      slots[static_cast<std::size_t>(k % kCrumbCount)] = cell(k);
    }
    EXPECT_EQ(r.writeIndex, c.crumbs % kCrumbCount);
    clear_screen();
    Breadcrumbs_Draw(app_);
    if (c.scaleClass == 4) shot("breadcrumbs");
    for (int i = 0; i < kCrumbCount && slots[static_cast<std::size_t>(i)].first >= 0; ++i) {
      const bool wanted = std::find(c.drawn.begin(), c.drawn.end(), i) != c.drawn.end();
      const auto [x, y] = slots[static_cast<std::size_t>(i)];
      EXPECT_EQ(at(x, y, {kCrumb}) == kCrumb, wanted) << "slot " << i;
      EXPECT_EQ(at(x - 4, y - 4, {kCrumb}), coretest::kWhite) << "slot " << i;  // the mark's corners are see-through
    }
  }
  MapScreen_ReleaseOverlay(app_);
  Breadcrumbs_Draw(app_);  // nothing without the mark
}


// ---- The replayed drive ----

namespace {

namespace td = nav::viewer::testdata;

// What one taken fix did: its place in the drive, its time, and the guidance after it.
struct TakenFix {
  int k = -1;                 // index in the drive
  std::int32_t fixLon = 0, fixLat = 0;  // the fix as the track and the route match take it
  std::int32_t lon = 0, lat = 0;        // the shown position after it, which the stage check measures from
  std::uint32_t time = 0;
  int status = 0, state = 0, point = 0, stage = 0, arrived = 0;
  bool announced = false;
};

// The fix handler seen from outside: the applet's own handler runs for every new fix; a repeat
// of the fix taken last (the reader answers a request with its latest fix) is not handed on, so
// that the applet takes each fix of the drive once, as a receiver's one fix a second.
struct FixWatch {
  PosHandler handler = nullptr;
  std::vector<std::pair<std::int32_t, std::int32_t>> drive;  // GpsInfo units of each fix
  bool answered = false, fresh = false;
  std::uint32_t seenPrompts = 0;
  std::vector<TakenFix> taken;
} g_watch;

int watch_fix(int failed, PosRequest* request) {
  FixWatch& w = g_watch;
  w.answered = true;
  MViewerApp* app = request->owner;
  const GpsInfo& info = request->info;
  if (failed) return w.handler(failed, request);
  int k = -1;
  for (std::size_t i = 0; i < w.drive.size(); ++i)
    if (w.drive[i].first == info.longitude && w.drive[i].second == info.latitude) k = static_cast<int>(i);
  if (!w.taken.empty() && w.taken.back().k == k) return 1;  // the same fix again
  w.fresh = true;
  const int events = app->pendingEvents, stateBefore = app->map->guidance.state, ended = app->mapFlags[3];
  coretest::reset();
  const int result = w.handler(failed, request);
  TakenFix t;
  t.k = k;
  t.time = info.timestamp;
  // GpsInfo units to milliseconds of arc as the handler converts them.
  t.fixLon = static_cast<std::int32_t>(Helper_FloatOp(static_cast<double>(info.longitude), 19.311905, 2));
  t.fixLat = static_cast<std::int32_t>(Helper_FloatOp(static_cast<double>(info.latitude), 19.311905, 2));
  t.lon = app->ownLongitude;
  t.lat = app->ownLatitude;
  const GuidanceState& g = app->map->guidance;
  t.state = g.state;
  t.point = g.currentPoint;
  t.stage = g.stage;
  t.arrived = g.arrived;
  const auto prompts = prompts_since(app, w.seenPrompts);
  const bool prompt = std::find(prompts.begin(), prompts.end(), 1202) != prompts.end();
  t.announced = std::find(prompts.begin(), prompts.end(), 1100) != prompts.end();
  // The status as the handler acted on it (the reroute is on: status 2 posts the reroute event).
  if (app->pendingEvents > events) t.status = 2;
  else if (prompt) t.status = 3;
  else if (app->mapFlags[3] && !ended) t.status = 5;
  else if (stateBefore == 0) t.status = 4;
  else if (t.state == 3 || t.state == 4) t.status = 1;
  else t.status = 0;
  w.taken.push_back(t);
  return result;
}

// A route as guidance holds it: the guide points and the class of the road leaving each.
struct GuideRoute {
  std::vector<std::pair<std::int32_t, std::int32_t>> points;
  std::vector<int> classes;
};

GuideRoute route_of(MViewerApp* app) {
  GuideRoute r;
  const GuidePointBlock& b = app->map->guidePoints;
  for (unsigned i = 0; i < guidereply::PointCount(b.gpHead); ++i) {
    const auto p = guidereply::ReadPoint(b.gpPoints + i * guidereply::kPointBytes);
    r.points.emplace_back(p.x, p.y);
    const int raw = guidereply::ReadRoad(b.gpRoads + i * guidereply::kRoadBytes).roadClass;
    r.classes.push_back(raw == 1 || raw == 2 ? 1 : raw == 3 ? 2 : 0);
  }
  return r;
}

// Guidance as the route asks for it, fix by fix: on a road route with its geometry, rerouting on,
// one vote to move on, the stage limits by the class of the road leading to the point.
class GuidanceTable {
 public:
  void begin(const GuideRoute& route) {
    route_ = route;
    state_ = 2;
    point_ = 0;
    stage_ = 0;
    off_ = 0;
    progress_ = 0;
    arrived_ = 0;
    track_.clear();
  }
  TakenFix next(const TakenFix& fix) {
    TakenFix t = fix;
    track_.push_back({fix.fixLon, fix.fixLat});
    if (track_.size() > 4) track_.erase(track_.begin());
    t.status = update(fix);
    if (state_ == 1) check_stage(fix);
    t.state = state_;
    t.point = point_;
    t.stage = stage_;
    t.arrived = arrived_;
    return t;
  }

 private:
  static constexpr std::uint32_t kL[3][6] = {
      {5080, 2080, 1080, 580, 200, 50}, {10130, 5500, 2500, 1500, 700, 50}, {5080, 2080, 1080, 580, 330, 50}};
  static constexpr std::uint32_t kE[3][6] = {
      {4970, 1970, 970, 470, 140, 0}, {10070, 5020, 2020, 1020, 470, 0}, {5020, 2020, 1020, 520, 270, 0}};

  // Squared distance (milliseconds of arc) from the fix to the road leading to point i.
  double d2(const TakenFix& f, std::size_t i) const {
    const double ax = route_.points[i - 1].first, ay = route_.points[i - 1].second;
    const double bx = route_.points[i].first, by = route_.points[i].second;
    const double dx = bx - ax, dy = by - ay, l = dx * dx + dy * dy;
    const double t = l > 0 ? std::clamp(((f.fixLon - ax) * dx + (f.fixLat - ay) * dy) / l, 0.0, 1.0) : 0.0;
    const double ex = f.fixLon - (ax + t * dx), ey = f.fixLat - (ay + t * dy);
    return ex * ex + ey * ey;
  }
  // The point whose road holds the nearest match within the radius (a road ahead of the last
  // match wins over one behind it); 0 when none.
  std::size_t match(const TakenFix& f, double radius) const {
    std::size_t found[2] = {0, 0};  // behind the last match, ahead of it
    double best[2] = {radius * radius, radius * radius};
    for (std::size_t i = 1; i < route_.points.size(); ++i) {
      const double d = d2(f, i);
      const int side = i < progress_ ? 0 : 1;
      if (d < best[side] || (d == best[side] && !found[side])) {
        best[side] = d;
        found[side] = i;
      }
    }
    return found[1] ? found[1] : found[0];
  }
  int distance(const TakenFix& f, std::size_t i) const {
    return Geo_Distance(f.lon, f.lat, route_.points[i].first, route_.points[i].second);
  }
  int road_class() const { return point_ > 0 ? route_.classes[point_ - 1] : 0; }
  void entry_stage(int d) {
    int s = 0;
    while (s < 5 && !(static_cast<std::int64_t>(kE[road_class()][s]) < d)) ++s;
    stage_ = s < 5 ? s : 4;
  }
  int update(const TakenFix& f) {
    if (state_ == 0) return 4;
    if (state_ == 2 && !match(f, 4000)) {
      state_ = 0;
      return 2;
    }
    const std::size_t m = match(f, state_ == 4 ? 1000 : 3000);
    if (m) {
      matched_ = m;
      progress_ = m;
      if (state_ != 1) entry_stage(Geo_Distance(f.fixLon, f.fixLat, route_.points[point_].first, route_.points[point_].second));
      state_ = 1;
      off_ = 0;
      return 0;
    }
    if (state_ == 1 || state_ == 3) {
      if (off_ == 0) offSince_ = f.time;
      if (++off_ < 5) {
        state_ = 3;
        return 1;
      }
      state_ = 4;
      return 3;
    }
    if (state_ == 4) {
      std::int32_t x0 = track_[0].first, x1 = x0, y0 = track_[0].second, y1 = y0;
      for (auto& [x, y] : track_) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
      if (f.time - offSince_ <= 15 || track_.size() < 4 || Geo_Distance(x0, y0, x1, y1) < 20) return 1;
      return 2;
    }
    return 0;
  }
  void check_stage(const TakenFix& f) {
    const std::size_t last = route_.points.size() - 1;
    bool moved = false;
    if (point_ < last && matched_ > point_) {
      point_ = matched_;
      moved = true;
    } else if (point_ == last && distance(f, point_) < static_cast<int>(kL[road_class()][5])) {
      state_ = 0;
      arrived_ = 1;
      ++point_;
      return;
    }
    const int d = distance(f, point_);
    if (moved) entry_stage(d);
    if (stage_ >= 5) return;
    int s = stage_;
    while (s <= 5 && !(static_cast<std::uint32_t>(d) > kL[road_class()][s])) ++s;
    stage_ = s > 5 ? 5 : s;
  }

  GuideRoute route_;
  int state_ = 0, stage_ = 0, off_ = 0, arrived_ = 0;
  std::size_t point_ = 0, matched_ = 0, progress_ = 0;
  std::uint32_t offSince_ = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> track_;
};

std::string fix_text(const TakenFix& t) {
  return "fix " + std::to_string(t.k) + " at " + std::to_string(t.time) + ": status " + std::to_string(t.status) + " state " +
         std::to_string(t.state) + " point " + std::to_string(t.point) + " stage " + std::to_string(t.stage) + " arrived " +
         std::to_string(t.arrived);
}

}  // namespace

class DriveTest : public GuideDownloadTest {
 protected:
  void SetUp() override {
    GuideDownloadTest::SetUp();
    positioning_ = true;  // the environment's IPosDet reads COM3
    town_ = true;
  }
  void TearDown() override {
    GuideDownloadTest::TearDown();
    if (replay_) ::kill(replay_->pid(), SIGCONT);  // a replay held by a failed step can end
    replay_.reset();
    platform::use_device(device_.shared());
    g_watch = FixWatch{};
  }
  std::filesystem::path dir(const std::string& name) const { return device_.root() / name; }

  std::unique_ptr<platform::test::RunningTool> replay_;
};

// A drive written by mapgen over the town and replayed on the device's COM3 at one fix a second,
// read by the environment's GPS reader and IPosDet, through the applet's navigation-fix handler
// into the track and guidance over the loopback service's route: per fix the status, state,
// current point and stage the route gives; the detour at the turn goes off the route once and
// after 15 s asks for a new route from where the vehicle is; the drive ends at the destination.
TEST_F(DriveTest, AReplayedDriveIsGuidedOffTheRouteAndBackToItsEnd) {
  using platform::test::run_tool;
  // The route: east on Avenue E to Street 8, then north on it; the detour goes on east at the turn.
  const td::TownPoint from{td::kTownLon + 26000, td::kTownLat - 12960}, to{td::kTownLon + 32000, td::kTownLat - 12960 + 4860};
  const auto degrees = [](td::TownPoint p) {
    char text[64];
    std::snprintf(text, sizeof text, "%.7f,%.7f", static_cast<double>(p.lon) / 3600000, static_cast<double>(p.lat) / 3600000);
    return std::string(text);
  };
  ASSERT_EQ(run_tool("mapgen", {"town", dir("town").string()}).status, 0);
  const auto made = run_tool("mapgen", {"drive", dir("town").string(), "--from", degrees(from), "--to", degrees(to), "--detour",
                                        "1", dir("drive.nmea").string()});
  ASSERT_EQ(made.status, 0) << made.errors;
  const std::string linesPerFix = made.output.substr(0, made.output.find('\n'));
  {
    std::ifstream in(dir("drive.nmea"));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (nav::gps::sentence_kind(line) != nav::gps::SentenceKind::Rmc) continue;
      const auto rmc = nav::gps::decode_rmc(line);
      g_watch.drive.emplace_back(PosDet_ToInfoUnits(rmc.longitude), PosDet_ToInfoUnits(rmc.latitude));
    }
  }
  ASSERT_LE(g_watch.drive.size(), 80u);

  // The replay waits for the port's open: the reader opens it when positioning starts.
  replay_ = std::make_unique<platform::test::RunningTool>(
      "nmea-replay", std::vector<std::string>{"--rate", linesPerFix, "--wait-open", "--hold", "--port", "COM3",
                                              dir("drive.nmea").string()});
  ASSERT_FALSE(replay_->line().empty());
  auto reopened = platform::Device::open(device_.root());
  ASSERT_TRUE(reopened);
  platform::use_device(*reopened);

  // The map on the leg between the two marks, its server the loopback navigation service.
  open_session();
  ASSERT_FALSE(HasFatalFailure());
  set_version("2.0.0.0");
  mapfixture::MapServer nav(td::ReadTown(dir("town")));
  nav.install(server_, "/nav");
  const auto at = [](td::TownPoint p) { return std::to_string(p.lon) + "," + std::to_string(p.lat); };
  open("MapCenterX=" + std::to_string(from.lon) + "&MapCenterY=" + std::to_string(from.lat) + "&Icon0=10002," + at(from) +
       ",a,,1,0&Icon1=10008," + at(to) + ",b,,1,1&Route0=0,,,1,,,,,,,0&MapServer=" + server_.url("/nav"));
  use_server(server_.url("/nav"));
  app_->ownLongitude = static_cast<std::int32_t>(from.lon);
  app_->ownLatitude = static_cast<std::int32_t>(from.lat);
  app_->settings[7] = 0;   // the shown position is the fix, not its match on the road
  app_->settings[11] = 1;  // automatic rerouting
  state()->cacheClock = 2;

  // The guide points after the map opened; positioning starts with the reply. The replay is held
  // while the reply is taken, so that its first fix cannot reach guidance before the test watches
  // the handler that positioning starts with (a stopped writer writes nothing; its open is seen
  // once it goes on).
  const auto hold_replay = [&](bool hold) { ASSERT_EQ(::kill(replay_->pid(), hold ? SIGSTOP : SIGCONT), 0); };
  EXPECT_EQ(app_->posDet, nullptr);
  const std::size_t seen = server_.requests().size();
  hold_replay(true);
  Guide_RequestGuidePoints(app_, 0x10000, 0);
  ASSERT_TRUE(pump_until([&] { return app_->requestRunning == 0; }));
  ASSERT_EQ(server_.requests().size(), seen + 1);
  EXPECT_NE(server_.requests()[seen].target.find("CPOS="), std::string::npos);
  ASSERT_EQ(app_->map->guidance.state, 2);
  ASSERT_NE(app_->posDet, nullptr);
  std::vector<GuideRoute> routes{route_of(app_)};
  ASSERT_EQ(routes[0].points.size(), 3u);  // start, turn, destination
  std::vector<std::size_t> begins{0};       // the taken fix from which each route is guided
  g_watch.handler = app_->posHandler;
  g_watch.seenPrompts = app_->map->voice.queuedTotal;
  app_->posHandler = watch_fix;
  hold_replay(false);

  // Each fix asked for once it is in: a second of the fake clock a fix, so that the fix's time
  // is its arrival as a receiver delivers one a second.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(110);
  std::string rerouteTarget;
  while (std::chrono::steady_clock::now() < guard) {
    g_watch.answered = g_watch.fresh = false;
    while (!g_watch.answered && std::chrono::steady_clock::now() < guard) {
      Env_DispatchEvents(env_);
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      if (!g_watch.answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(g_watch.answered) << "no answer to a position request";
    IShell_CancelTimer(app_->shell, Pos_OnRetryTimer, app_);  // the test asks itself
    if (g_watch.fresh) {
      const TakenFix& t = g_watch.taken.back();
      if (t.status == 2) {
        // The reroute: its event starts guidance again from the position of this moment, and the
        // next guide-point request starts there.
        ASSERT_EQ(rerouteTarget, "") << "a second reroute";
        const std::int32_t lon = app_->ownLongitude, lat = app_->ownLatitude;
        EXPECT_EQ(Applet_HandleEvent(static_cast<IApplet*>(static_cast<AppletHeader*>(app_)), 0x7011,
                                     static_cast<std::uint16_t>(app_->mapLastValues[0]), 0),
                  1);
        std::uint32_t f = 0, to_mark = 0, kind = 0;
        ASSERT_EQ(RouteLine_Get(app_, app_->map->routeLine, &f, &to_mark, &kind, nullptr), 1);
        MarkRecord mark{};
        vops()->GetMark(viewer(), static_cast<int>(f), &mark);
        EXPECT_EQ(mark.lon, lon);
        EXPECT_EQ(mark.lat, lat);
        const std::size_t before = server_.requests().size();
        hold_replay(true);
        Guide_RequestGuidePoints(app_, 0x10000, 0);
        ASSERT_TRUE(pump_until([&] { return app_->requestRunning == 0; }));
        ASSERT_EQ(server_.requests().size(), before + 1);
        rerouteTarget = server_.requests()[before].target;
        EXPECT_NE(rerouteTarget.find("&POS1=" + std::to_string(lon) + "." + std::to_string(lat) + "."), std::string::npos)
            << rerouteTarget;
        ASSERT_EQ(app_->map->guidance.state, 2);
        routes.push_back(route_of(app_));
        begins.push_back(g_watch.taken.size());
        // Positioning started anew with the reply: its handler is watched again.
        ASSERT_NE(app_->posDet, nullptr);
        g_watch.handler = app_->posHandler;
        app_->posHandler = watch_fix;
        hold_replay(false);
        fake_.clock().advance(1000);
        continue;  // its first answer is on its way
      }
      if (t.k + 1 == static_cast<int>(g_watch.drive.size())) break;  // the drive's last fix
      fake_.clock().advance(1000);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the next fix is not in yet
    }
    ASSERT_NE(app_->posDet, nullptr) << "positioning stopped";
    ASSERT_TRUE(pump_until([&] { return IMViewer_GetDownloadState(viewer()) == 0; }));
    Pos_OnRetryTimer(app_);
  }
  const std::vector<TakenFix>& taken = g_watch.taken;
  ASSERT_FALSE(taken.empty());
  // The reader's first fix is the drive's first, and the fixes were taken in the drive's order
  // (the table below follows the fixes taken: a test held up for more than a second may miss one).
  EXPECT_EQ(taken.front().k, 0);
  ASSERT_EQ(taken.back().k + 1, static_cast<int>(g_watch.drive.size())) << "the drive did not end";
  for (std::size_t i = 1; i < taken.size(); ++i) ASSERT_GT(taken[i].k, taken[i - 1].k) << "a fix out of order";
  EXPECT_GE(taken.size() * 10, g_watch.drive.size() * 9);

  // Fix by fix as the routes give it.
  GuidanceTable table;
  int threes = 0, twos = 0;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    for (std::size_t r = 0; r < begins.size(); ++r)
      if (begins[r] == i) table.begin(routes[r]);
    const TakenFix expected = table.next(taken[i]);
    EXPECT_EQ(fix_text(taken[i]), fix_text(expected)) << taken[i].lon << "," << taken[i].lat;
    threes += taken[i].status == 3;
    twos += taken[i].status == 2;
  }
  EXPECT_EQ(threes, 1);
  EXPECT_EQ(twos, 1);
  // On each route the announcements come in the order of its guide points.
  int announcements = 0;
  for (std::size_t r = 0; r < begins.size(); ++r) {
    const std::size_t end = r + 1 < begins.size() ? begins[r + 1] : taken.size();
    int last = -1;
    for (std::size_t i = begins[r]; i < end; ++i)
      if (taken[i].announced) {
        EXPECT_GE(taken[i].point, last) << "fix " << taken[i].k;
        last = taken[i].point;
        ++announcements;
      }
  }
  EXPECT_GT(announcements, 1);
  // The new route was asked for more than 15 s after the first fix off the route.
  const auto first_off = std::find_if(taken.begin(), taken.end(), [](const TakenFix& t) { return t.state == 3; });
  const auto reroute = std::find_if(taken.begin(), taken.end(), [](const TakenFix& t) { return t.status == 2; });
  ASSERT_TRUE(first_off != taken.end() && reroute != taken.end());
  EXPECT_GT(reroute->time - first_off->time, 15u);
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_FALSE(rerouteTarget.empty());
  // The new route starts where the vehicle was and ends at the destination; the drive arrived and
  // guidance stopped there.
  EXPECT_EQ(routes[1].points.back(), routes[0].points.back());
  EXPECT_EQ(taken.back().arrived, 1);
  EXPECT_EQ(Guide_IsActive(app_), 0);
  EXPECT_EQ(app_->map->guidance.arrived, 1);
}

// ---- The map screen: notifications, menu, keys, zoom bar and furniture ----

namespace {

using coretest::kBlack;
using coretest::kWhite;

class MapScreenTest : public GuideDownloadTest {
 protected:
  // The leg over the town, drawn with the applet's graphics from the map data the service sent.
  void open_town(const char* version = "2.0.0.0") {
    town_ = true;
    open_leg();
    void* g = nullptr;
    ASSERT_EQ(IShell_CreateInstance(app_->shell, CLSID_GRAPHICS, &g), NAV_SUCCESS);
    graphics_ = static_cast<IGraphics*>(g);
    app_->graphics = graphics_;
    set_version(version);
    app_->screenMode = MODE_MAP;
    vops()->SetDrawFlags(viewer(), 0x100);
    MapScreen_ShowAt(app_->map, td::kTownLon, td::kTownLat, 20, 0);
    ASSERT_TRUE(pump_until([&] { return IMViewer_GetDownloadState(viewer()) == 0; }));
    app_->ownLongitude = td::kTownLon;
    app_->ownLatitude = td::kTownLat;
    map_mode();
    take_events();
    coretest::reset();
  }
  // The map screen open, finished opening, its cache in use, nothing shown over it.
  void map_mode() {
    app_->screenMode = MODE_MAP;
    app_->prevScreenMode = MODE_PAGE;
    app_->mapOpened = 0;
    app_->requestRunning = 0;
    app_->builtinPageId = 0;
    app_->map->cursorMode = 0;
    state()->cacheClock = 2;
    state()->downloading = 0;
  }
  void TearDown() override {
    if (app_ && app_->map) MapSession_Free(app_->map);
    if (app_) app_->graphics = nullptr;
    Nav_ReleaseAndClear(graphics_);
    GuideDownloadTest::TearDown();
  }
  int notify(std::uint32_t category, std::uint32_t code, std::uintptr_t param = 0) {
    return MapScreen_OnEngineNotify(category, code, param, app_);
  }
  nav::viewer::GeoPoint centre_after(int dx, int dy) {
    NavRect view{};
    MapScreen_GetViewRect(app_->map, &view);
    const nav::viewer::ViewRect r{view.x, view.y, view.dx, view.dy};
    nav::viewer::GeoPoint at{};
    EXPECT_EQ(vops()->ScreenToMap(viewer(), &r, &at, app_->mapCentreX + dx, app_->mapCentreY + dy), 1);
    return at;
  }
  nav::viewer::GeoPoint position() {
    nav::viewer::GeoPoint p{};
    vops()->GetPosition(viewer(), &p.lon, &p.lat);
    return p;
  }
  int key(std::uint16_t k) { return MapScreen_HandleKey(app_, EVT_KEY, k, 0); }

  IGraphics* graphics_ = nullptr;
};

}  // namespace

// The soft keys' areas of the bottom strip work the menu; on a small portrait screen a font
// line of 29 pixels or more gives way to the applet's smaller font (the boxes and the pen follow).
TEST_F(MapScreenTest, MenuSoftKeyAreasAndTheSmallerFontOfSmallPortraitScreens) {
  open_town("2.0.0.0");
  MapSession* s = app_->map;
  int width = 0, height = 0;
  Applet_GetScreenSize(app_, &width, &height);
  NavRect strip{};
  ScreenAreas_TitleRect(app_, &strip);
  ASSERT_GT(strip.dy, 0);
  const auto tap = [&](int x, int y) {
    return MapList_OnPenDown(app_, EVT_PEN_DOWN, 0, static_cast<std::uintptr_t>(x) << 16 | static_cast<std::uintptr_t>(y));
  };
  const int y = strip.y + strip.dy / 2;
  struct Case {
    const char* name;
    int x;
    std::uint8_t mode;
    std::int16_t page;
  } cases[] = {
      {"first soft key: back to the map", 2, MODE_MAP, 0},
      {"second soft key: close the map?", width - 3, MODE_MAP_LIST, 339},
      {"centre: the selected entry (guidance on asks first)", width / 2, MODE_MAP_LIST, 311},  // the positioning question
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map_mode();
    std::memset(app_->mapOptionFlags, '0', 8);
    app_->builtinPageId = 0;
    app_->hasPositioning = 1;
    ASSERT_EQ(MapList_Build(app_, 0), 1);
    ASSERT_EQ(MapList_SelectedEntry(app_), 2);
    EXPECT_EQ(tap(c.x, y), 1);
    if (c.page) EXPECT_EQ(app_->builtinPageId, c.page);
    if (c.mode == MODE_MAP) EXPECT_EQ(app_->screenMode, MODE_MAP);
  }
  map_mode();
  ASSERT_EQ(MapList_Build(app_, 0), 1);
  EXPECT_EQ(tap(2, strip.y - 1), 0);  // above the strip, beside the boxes

  // The fonts: the device's normal one large, the applet's other one small.
  IDisplay* d = app_->display;
  IFont *large = nullptr, *small = nullptr;
  ASSERT_EQ(IFont_New(app_->shell, app_->module, &large, 34), NAV_SUCCESS);
  ASSERT_EQ(IFont_New(app_->shell, app_->module, &small, 16), NAV_SUCCESS);
  IFont* original = IDisplay_SetFont(d, NAV_FONT_NORMAL, small);
  const int smallLine = Util_GetFontHeight(d);
  IDisplay_SetFont(d, NAV_FONT_NORMAL, large);
  const int largeLine = Util_GetFontHeight(d);
  ASSERT_GE(largeLine, 29);
  ASSERT_LT(smallLine, largeLine);
  IFont* const savedNormal = app_->savedNormalFont;
  app_->savedNormalFont = small;
  const struct {
    int w, h, line;
  } screens[] = {{240, 320, smallLine}, {320, 240, largeLine}, {480, 640, largeLine}, {width, height, -1}};
  for (const auto& sc : screens) {
    SCOPED_TRACE(::testing::Message() << sc.w << "x" << sc.h);
    Env_Resize(env_, 0, 0, sc.w, sc.h);
    if (sc.line < 0) break;
    map_mode();
    clear_screen();
    ASSERT_EQ(MapList_Build(app_, 0), 1);
    const NavRect first = MapList_EntryRect(app_, 0), second = MapList_EntryRect(app_, 1);
    EXPECT_EQ(first.dy, sc.line + 4);
    EXPECT_EQ(second.y, first.y + first.dy);
    EXPECT_EQ(Util_GetFontHeight(d), largeLine);  // given back after the menu
    if (sc.w == 240) shot("map_menu_small_font");
    // A tap on the second box as drawn selects it.
    map_mode();
    ASSERT_EQ(MapList_Build(app_, 0), 1);
    tap(second.x + 5, second.y + second.dy - 2);
    EXPECT_EQ(s->listSelection, 1);
  }
  app_->savedNormalFont = savedNormal;
  IDisplay_SetFont(d, NAV_FONT_NORMAL, original);
  Nav_ReleaseAndClear(large);
  Nav_ReleaseAndClear(small);
}

// After a map draw: the skin's pending actions cleared, its back box, the positioning icon while
// navigating in layout mode 0 (the fix's icon once one came), the soft keys unless a download
// runs, and the text guidance, whose failure shows the error text.
TEST_F(MapScreenTest, StatusIconsAfterADraw) {
  open_town();
  MapSession* s = app_->map;
  ASSERT_NE(s->gpsIconImage, nullptr);
  ASSERT_NE(s->gpsIconAltImage, nullptr);
  NavImageInfo icon{};
  IImage_GetInfo(s->gpsIconImage, &icon);
  struct Case {
    const char* name;
    std::function<void()> setup;
    int result;
    std::vector<std::string> calls;
    int icon;  // 0 none, 1 the plain one, 2 the fix's
  } cases[] = {
      {"outside map mode", [&] { app_->screenMode = MODE_MAP_LIST; }, 0, {"NaviSkin_ClearPending()"}, 0},
      {"not navigating", [] {}, 1, {"NaviSkin_ClearPending()", "MapScreen_RefreshSoftKeys()"}, 0},
      {"while a download runs", [&] { state()->downloading = 1; }, 1, {"NaviSkin_ClearPending()"}, 0},
      {"navigating, no fix yet", [&] { app_->posTracking = 1; }, 1,
       {"NaviSkin_ClearPending()", "MapScreen_RefreshSoftKeys()"}, 1},
      {"navigating with a fix", [&] {
         app_->posTracking = 1;
         app_->posLost = 1;
       }, 1, {"NaviSkin_ClearPending()", "MapScreen_RefreshSoftKeys()"}, 2},
      {"the text guidance fails", [&] {
         app_->settings[6] = 1;
         s->guidance.state = 1;
         app_->naviSkin.naviMode = 1;  // a layout whose painter fails
         app_->naviSkin.painter = [](MViewerApp*) { return 0; };
       }, 0, {"NaviSkin_ClearPending()", "MapScreen_RefreshSoftKeys()"}, 0},
  };
  std::vector<std::uint32_t> drawn[3];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map_mode();
    s->navFlagA = 0;
    s->guidance.state = 0;
    app_->posTracking = app_->posLost = 0;
    clear_screen();
    coretest::reset();
    c.setup();
    app_->naviSkin.pendingActions = 0x10;
    Host_State().menu_state = -1;
    EXPECT_EQ(MapScreen_DrawStatusIcons(app_), c.result);
    std::vector<std::string> calls;
    if (app_->naviSkin.pendingActions == 0) calls.push_back("NaviSkin_ClearPending()");
    if (Host_State().menu_state == 3) calls.push_back("MapScreen_RefreshSoftKeys()");  // the map's soft keys
    EXPECT_EQ(calls, c.calls);
    std::vector<std::uint32_t> pixels;
    for (int yy = 31; yy < 31 + icon.height; yy += 3)
      for (int xx = 1; xx < 1 + icon.width; xx += 3) pixels.push_back(static_cast<std::uint32_t>(envtest::pixel(env_, xx, yy)));
    if (c.icon) drawn[c.icon] = pixels;
    else if (c.result == 1) drawn[0] = pixels;
    state()->downloading = 0;
    app_->naviSkin.naviMode = 0;
    app_->naviSkin.painter = nullptr;
  }
  EXPECT_NE(drawn[1], drawn[0]);  // the icon is drawn
  EXPECT_NE(drawn[2], drawn[0]);
  EXPECT_NE(drawn[1], drawn[2]);  // and tells whether a fix came
  app_->posTracking = app_->posLost = 0;
  s->navFlagA = 0;
}

// ---- The route line of the viewer ----

// Bad exports are read only as far as the viewer wrote them: a link whose points lie beyond the
// written ones, a table that does not fit, no points at all.
TEST(RouteLineMatch, DirectedLinesAreReadOnlyWithinThePointsWritten) {
  const RoutePolyline l = {{0, 0}, {9000, 0}, {9000, 6000}};  // east, then north
  struct Case {
    const char* name;
    std::vector<std::uint8_t> buffer;
    std::int32_t px, py, radius;
    int mode;
    int result;
    std::int32_t x, y, heading;
  };
  std::vector<std::uint8_t> beyond = directed_lines({l});
  beyond[32 + 28] = 200;  // the last point index past the three written
  std::vector<std::uint8_t> wide = directed_lines({l});
  wide[4] = 0x21;  // a line table of 33 bytes
  std::vector<std::uint8_t> unwritten = directed_lines({l});
  unwritten[12] = 16;  // two points written of the line's three
  std::vector<std::uint8_t> huge = directed_lines({l});
  huge[4] = huge[5] = huge[6] = huge[7] = 0xE0;  // a table larger than the buffer
  std::vector<std::uint8_t> cut = directed_lines({l, {{0, 3000}, {4000, 3000}}}, 32 + 64 + 8 * 4);  // room for 4 points
  const Case cases[] = {
      {"beside the second leg", directed_lines({l}), 9400, 3000, 3000, 1, 1, 9000, 3000, 360},
      {"beside the first leg", directed_lines({l}), 4000, -500, 3000, 1, 1, 4000, 0, 90},
      {"the nearest of two lines", directed_lines({l, {{0, 3000}, {4000, 3000}}}), 2000, 2900, 3000, 1, 1, 2000, 3000, 90},
      {"outside the radius", directed_lines({l}), 4000, 3500, 3000, 1, 0, 0, 0, 0},
      {"any segment will do", directed_lines({l}), 4000, -500, 3000, 0, 1, 0, 0, 0},
      {"a link past the written points is skipped", beyond, 4000, -500, 3000, 1, 0, 0, 0, 0},
      {"a line table of no whole entries", wide, 4000, -500, 3000, 1, 0, 0, 0, 0},
      {"a link reaching past the written points, beside its first leg", unwritten, 4000, -500, 3000, 1, 0, 0, 0, 0},
      {"a table larger than the buffer", huge, 4000, -500, 3000, 1, 0, 0, 0, 0},
      {"the second line cut by the buffer", cut, 2000, 2900, 1000, 1, 0, 0, 0, 0},
      {"the first line whole in a cut buffer", cut, 9400, 3000, 3000, 1, 1, 9000, 3000, 360},
      {"no lines", directed_lines({}), 0, 0, 3000, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t x = 0, y = 0, heading = 0;
    std::vector<std::uint8_t> exact(c.buffer);  // exactly its bytes, so that reading past them is caught
    exact.shrink_to_fit();
    EXPECT_EQ(Route_MatchDirectedLines(exact.data(), static_cast<std::uint32_t>(exact.size()), c.px, c.py, &x, &y, &heading,
                                       c.radius, c.mode),
              c.result);
    if (c.result == 1 && c.mode == 1) {
      EXPECT_EQ(x, c.x);
      EXPECT_EQ(y, c.y);
      EXPECT_EQ(heading, c.heading);
    }
  }
  EXPECT_EQ(Route_MatchDirectedLines(nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 3000, 1), 0);
  const std::vector<std::uint8_t> whole = directed_lines({l});
  const std::vector<std::uint8_t> header(whole.begin(), whole.begin() + 16);
  EXPECT_EQ(Route_MatchDirectedLines(header.data(), static_cast<std::uint32_t>(header.size()), 0, 0, nullptr, nullptr,
                                     nullptr, 3000, 0),
            0);
}

// The route over the town's streets comes back in the cells the map server sent with it; guided
// over a reply without road geometry, a fix beside the route's last street is matched to it with
// its heading, also once the cache holds 256 cells.
TEST_F(MapScreenTest, TheViewersRouteLineMatchesWhereTheReplyHasNoRoadGeometry) {
  open_town();
  const td::Town town = td::BuildTown();
  const mapfixture::StreetRoute route = mapfixture::StreetGraph(town.streets)
                                            .route({td::kTownLon - 40000, td::kTownLat}, {td::kTownLon + 40000, td::kTownLat + 30000});
  ASSERT_GE(route.corners.size(), 3u);  // it turns
  const td::TownPoint a = route.corners[route.corners.size() - 2], b = route.corners.back();
  const bool northward = a.lon == b.lon;
  const std::int32_t mx = static_cast<std::int32_t>((a.lon + b.lon) / 2), my = static_cast<std::int32_t>((a.lat + b.lat) / 2);
  const std::int32_t px = mx + (northward ? 600 : 0), py = my + (northward ? 0 : 600);
  const int heading = Geo_Bearing(static_cast<std::int32_t>(a.lon), static_cast<std::int32_t>(a.lat),
                                  static_cast<std::int32_t>(b.lon), static_cast<std::int32_t>(b.lat));
  const auto match = [&](std::int32_t x0, std::int32_t y0, std::int32_t radius, int mode, std::int32_t* out = nullptr) {
    app_->ownLongitude = x0;
    app_->ownLatitude = y0;
    std::int32_t x = 0, y = 0, h = -1;
    const int r = Route_MatchRouteLine(app_, &x, &y, &h, radius, mode);
    if (out) out[0] = x, out[1] = y, out[2] = h;
    return r;
  };
  const auto check_beside = [&] {
    std::int32_t at[3] = {};
    ASSERT_EQ(match(px, py, 3000, 1, at), 1);
    EXPECT_EQ(at[2], heading);
    // On the street within a cell pixel's rounding.
    EXPECT_LT(std::abs(northward ? at[0] - mx : at[1] - my), 1500) << at[0] << "," << at[1];
    EXPECT_LT(std::abs(northward ? at[1] - my : at[0] - mx), 1500) << at[0] << "," << at[1];
  };
  check_beside();
  EXPECT_EQ(match(px, py, 3000, 0), 1);
  EXPECT_EQ(match(px + 20000, py + 20000, 3000, 1), 0);  // off the route
  EXPECT_EQ(match(px + 20000, py + 20000, 3000, 0), 0);

  // Guidance over the route's corners without road geometry follows the route line.
  std::vector<td::GuideStop> stops;
  for (const td::TownPoint& c : route.corners) {
    td::GuideStop g;
    g.x = static_cast<std::int32_t>(c.lon);
    g.y = static_cast<std::int32_t>(c.lat);
    stops.push_back(g);
  }
  td::GuideReplyOptions plain;
  plain.geometry = false;
  const std::vector<std::uint8_t> reply = td::BuildGuideReply(stops, plain);
  Guide_Stop(app_);
  ASSERT_EQ(Guide_ParseGuidePoints(app_, reply.data(), reply.size()), 1);
  app_->ownLongitude = px;
  app_->ownLatitude = py;
  Guide_Begin(app_);
  std::int32_t x = 0, y = 0, h = -1;
  EXPECT_EQ(Guide_Update(app_, &x, &y, &h), 0);
  EXPECT_EQ(h, heading);
  EXPECT_EQ(app_->map->guidance.state, 1);

  // The cache filled up to its 256 cells with more of the town.
  ViewerState* st = state();
  const auto occupied = [&] {
    int n = 0;
    for (std::uint32_t i = 0; i < st->cacheSlotCount; ++i) n += st->meshSlots[i].stamp != 0;
    return n;
  };
  ASSERT_EQ(st->cacheSlotCount, 256u);
  for (int level = 0; level <= 5 && occupied() < 256; ++level)
    for (std::int32_t lat = td::kTownLat - td::kTownHalfLat; lat < td::kTownLat + td::kTownHalfLat && occupied() < 256; lat += 3000)
      for (std::int32_t lon = td::kTownLon - td::kTownHalfLon; lon < td::kTownLon + td::kTownHalfLon && occupied() < 256;
           lon += 3000) {
        nav::viewer::MeshKey key{};
        char code[nav::viewer::kMeshCodeSize] = {};
        if (!nav::viewer::MeshKey_FromPoint(st, lat, lon, level, key) || !nav::viewer::MeshKey_ToCode(st, key, code)) continue;
        const auto cell = town.cells.find(code);
        if (cell == town.cells.end() || nav::viewer::MeshCache_Lookup(st, key, 1, 0) >= 0) continue;
        auto* data = static_cast<std::uint8_t*>(Helper_Malloc(static_cast<std::uint32_t>(cell->second.size())));
        std::copy(cell->second.begin(), cell->second.end(), data);
        if (nav::viewer::MeshCache_Insert(st, key, data, static_cast<std::uint32_t>(cell->second.size())) < 0) Helper_Free(data);
      }
  ASSERT_EQ(occupied(), 256);
  check_beside();
  EXPECT_EQ(Guide_Update(app_, &x, &y, &h), 0);
  EXPECT_EQ(app_->map->guidance.state, 1);

  // A viewer that cannot export its lines: no geometry.
  IMViewer* kept = app_->map->viewer;
  app_->map->viewer = nullptr;
  EXPECT_EQ(match(px, py, 3000, 1), -2);
  app_->map->viewer = kept;
}

TEST_F(MapScreenTest, NotificationsOfTheViewerInOneTable) {
  open_town();
  MapSession* s = app_->map;
  const std::uint32_t kShowMapAgain = 0x700F | 1u << 16;
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::uint32_t category, code;
    std::string text;
    int answer;
    std::function<void()> check;
  } cases[] = {
      {"a failed download with automatic guidance and the quick-draw flags alone redraws through 0x7013",
       [&] { s->autoGuide = 1; state()->drawFlags = 0x1000; }, 16, 1, "", 0,
       [&] {
         EXPECT_EQ(s->retryCount, 1);
         EXPECT_EQ(take_events(), std::vector<std::uint32_t>{0x7013});
       }},
      {"with other flags it shows the view again through 0x700F", [&] { s->autoGuide = 1; state()->drawFlags = 0x1100; },
       16, 1, "", 0,
       [&] { EXPECT_EQ(take_events(), std::vector<std::uint32_t>{kShowMapAgain}); }},
      {"Para 6 retries too once the map has opened", [&] { app_->mapOptionFlags[6] = '1'; }, 16, 1, "", 0,
       [&] { EXPECT_EQ(s->retryCount, 1); }},
      {"five retries given, the sixth failure gives up over the older map",
       [&] {
         s->autoGuide = 1;
         for (int n = 1; n <= 5; ++n) {
           EXPECT_EQ(notify(16, 1), 0);
           EXPECT_EQ(s->retryCount, n);  // the count survives the 0x700F retries
         }
         take_events();
         s->savedLon = 11;
         s->savedLat = 22;
       },
       16, 1, "", 1,
       [&] {
         EXPECT_EQ(app_->builtinPageId, 332);
         EXPECT_EQ(app_->prevScreenMode, MODE_MAP);
         EXPECT_EQ(s->retryCount, 0);
         EXPECT_EQ(s->autoGuide, 0);
         EXPECT_EQ(app_->ownLongitude, 11);
         EXPECT_EQ(app_->ownLatitude, 22);
         EXPECT_TRUE(take_events().empty());
       }},
      {"a failure while the map opens gives up as a page", [&] { app_->mapOpened = 1; }, 16, 1, "", 1,
       [&] {
         EXPECT_EQ(app_->builtinPageId, 332);
         EXPECT_EQ(app_->prevScreenMode, MODE_PAGE);
       }},
      {"a cancelled download of an opening map closes it", [&] { app_->mapOpened = 1; }, 16, 2, "", 1,
       [&] { EXPECT_EQ(app_->screenMode, MODE_PAGE); }},
      {"a cancelled download of a relayout keeps the map", [&] { app_->mapOpened = 1; s->relayoutActive = 1; }, 16, 2, "", 1,
       [&] {
         EXPECT_EQ(app_->screenMode, MODE_MAP);
         s->relayoutActive = 0;
       }},
      {"a download's start pauses positioning while it tracks; the draw after it starts it again",
       [&] { app_->posTracking = 1; }, 128, 0, "", 1,
       [&] {
         EXPECT_EQ(app_->posTracking, 0);
         EXPECT_EQ(app_->posPaused, 1);
         EXPECT_EQ(s->navFlagB, 1);
         MapScreen_ContinueAfterDraw(app_);
         EXPECT_EQ(s->navFlagB, 0);  // taken: once positioning runs again it is not restarted
         app_->posPaused = 0;
       }},
      {"a cancelled download of a map shown shows its last view again", [] {}, 16, 2, "", 1,
       [&] {
         EXPECT_EQ(app_->screenMode, MODE_MAP);
         EXPECT_EQ(app_->builtinPageId, 0);
       }},
      {"no map data at scale class 4 falls back to step 15 once, then page 333",
       [&] {
         s->shownScale = 4;
         state()->scaleClass = 4;
         EXPECT_EQ(notify(32, 2), 0);
         EXPECT_EQ(app_->pendingShowAt[2], 15);
         EXPECT_EQ(app_->builtinPageId, 0);
         state()->scaleClass = 3;
       },
       32, 2, "", 0,
       [&] {
         EXPECT_EQ(app_->builtinPageId, 333);
         EXPECT_EQ(app_->prevScreenMode, MODE_MAP);
       }},
      {"no route: page 346 once after the next completed draw",
       [&] {
         EXPECT_EQ(notify(32, 0x20), 1);
         EXPECT_EQ(s->noRouteState, 1);
       },
       32, 1, "", 0,
       [&] {
         EXPECT_EQ(app_->builtinPageId, 346);
         EXPECT_EQ(s->noRouteState, 2);
         map_mode();
         EXPECT_EQ(notify(32, 1), 1);
         EXPECT_EQ(app_->builtinPageId, 0);
         s->noRouteState = 0;
       }},
      {"a server page shows its address as page 48", [] {}, 32, 0x40, "http://example.test/notice.html", 0,
       [&] {
         EXPECT_EQ(app_->builtinPageId, -1);
         EXPECT_NE(std::string(app_->textPage).find("http://example.test/notice.html"), std::string::npos);
       }},
      {"a server text that is no address is not shown", [] {}, 32, 0x40, "javascript:alert(1)", 1,
       [&] { EXPECT_EQ(app_->builtinPageId, 0); }},
      {"out of memory", [] {}, 32, 16, "", 0, [&] { EXPECT_EQ(app_->screenMode, MODE_CLOSING); }},  // the error text
      {"the files could not be read", [] {}, 32, 8, "", 0, [] {}},
      {"a completed draw with guidance pending asks for a fix of kind 10",
       [&] {
         s->guidePending = 1;
         app_->hasPositioning = 1;
       },
       32, 1, "", 1,
       [&] {
         EXPECT_EQ(s->guidePending, 0);
         EXPECT_EQ(app_->screenMode, MODE_POS_QUESTION);
       }},
      {"with Para 5 '3' the guide points are asked for instead",
       [&] {
         s->guidePending = 1;
         app_->mapOptionFlags[4] = '3';
       },
       32, 1, "", 1,
       [&] {
         EXPECT_EQ(s->download.running, 1);
         Guide_CancelDownload(app_);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map_mode();
    std::memset(app_->mapOptionFlags, '0', 8);
    s->autoGuide = 0;
    s->retryCount = 0;
    state()->drawFlags = 0x100;
    NaviSkin_ClearPending(app_);  // no mode change waits to be undone
    c.setup();
    const std::string text = c.text;
    EXPECT_EQ(notify(c.category, c.code, reinterpret_cast<std::uintptr_t>(text.c_str())), c.answer);
    c.check();
    take_events();
  }
}

TEST_F(MapScreenTest, MenuEntriesBoxesKeysAndPen) {
  open_town("3.0.0.0");
  MapSession* s = app_->map;
  auto entries = [&] { return std::vector<int>(s->listEntries, s->listEntries + s->listCount); };
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::vector<int> want;
  } cases[] = {
      {"a road route, guidance off", [] {}, {2, 6, 7, 8, 9, 11, 12}},
      {"Para 4 '1': no guidance or live position", [&] { app_->mapOptionFlags[3] = '1'; }, {6, 7, 8, 9, 11, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map_mode();
    std::memset(app_->mapOptionFlags, '0', 8);
    c.setup();
    ASSERT_EQ(MapList_Build(app_, 0), 1);
    EXPECT_EQ(entries(), c.want);
    EXPECT_EQ(app_->screenMode, MODE_MAP_LIST);
  }
  for (auto [width, box] : std::vector<std::pair<int, int>>{{149, 120}, {219, 150}, {479, 220}, {480, 440}})
    EXPECT_EQ(MapList_BoxWidth(width), box) << width;

  // Four entries: Para 2 '1' and a demonstration route, engine 2.
  set_version("2.0.0.0");
  map_mode();
  std::memset(app_->mapOptionFlags, '0', 8);
  app_->mapOptionFlags[1] = '1';
  app_->mapOptionFlags[4] = '2';
  clear_screen();
  ASSERT_EQ(MapList_Build(app_, 0), 1);
  ASSERT_EQ(entries(), (std::vector<int>{2, 8, 11, 12}));
  shot("map_menu");
  const NavRGB kSelected = NAV_RGB(0x80, 0x80, 0x80), kPlain = NAV_RGB(0xD0, 0xD0, 0xD0);
  const NavRect first = MapList_EntryRect(app_, 0), second = MapList_EntryRect(app_, 1);
  EXPECT_EQ(first.dx, 220);
  EXPECT_EQ(second.y, first.y + first.dy);
  EXPECT_EQ(at(first.x + 2, first.y + 2, {kSelected}), kSelected);
  EXPECT_TRUE(any(first.x, first.y, first.dx, first.dy, kWhite));  // the selected entry's text
  EXPECT_EQ(at(second.x + 2, second.y + 2, {kPlain}), kPlain);
  EXPECT_TRUE(any(second.x, second.y, second.dx, second.dy, kBlack));
  EXPECT_EQ(MapList_HandleEvent(app_, EVT_KEY, KEY_UP, 0), 1);
  EXPECT_EQ(s->listSelection, 3);  // from the first entry to the last
  EXPECT_EQ(at(first.x + 2, first.y + 2, {kPlain}), kPlain);
  EXPECT_EQ(MapList_HandleEvent(app_, EVT_KEY, KEY_5, 0), 1);  // no fifth entry
  EXPECT_EQ(s->listSelection, 3);
  EXPECT_EQ(app_->screenMode, MODE_MAP_LIST);
  // A tap on the second entry selects it and sends its digit: the settings page.
  const std::uintptr_t point = static_cast<std::uintptr_t>(second.x + 5) << 16 | static_cast<std::uintptr_t>(second.y + 3);
  EXPECT_EQ(MapList_OnPenDown(app_, EVT_PEN_DOWN, 0, point), 1);
  EXPECT_EQ(s->listSelection, 1);
  EXPECT_EQ(app_->screenMode, MODE_SETTINGS);
  EXPECT_EQ(MapList_OnPenDown(app_, EVT_PEN_DOWN, 0, 0), 0);  // outside every box
  // The clear key goes back to the map; the second soft key asks whether to close it.
  app_->screenMode = MODE_MAP_LIST;
  MapList_HandleEvent(app_, EVT_KEY, KEY_CLR, 0);
  EXPECT_EQ(app_->screenMode, MODE_MAP);
  app_->screenMode = MODE_MAP_LIST;
  MapList_HandleEvent(app_, EVT_KEY, KEY_SOFT2, 0);
  EXPECT_EQ(app_->builtinPageId, 339);

  // Tracking without a route: stop the live position instead of guidance.
  set_version("3.0.0.0");
  map_mode();
  std::memset(app_->mapOptionFlags, '0', 8);
  vops()->ClearMarkLines(viewer());
  app_->hasPositioning = 1;
  app_->posTracking = 1;
  ASSERT_EQ(MapList_Build(app_, 0), 1);
  EXPECT_EQ(entries(), (std::vector<int>{5, 6, 9, 11, 12}));
  app_->posTracking = 0;
}

TEST_F(MapScreenTest, KeysScrollTurnReturnAndCancel) {
  open_town();
  MapSession* s = app_->map;
  // A page request running: the clear key ends it and goes back, other keys do nothing.
  app_->requestRunning = 1;
  EXPECT_EQ(key(KEY_RIGHT), 1);
  EXPECT_EQ(app_->screenMode, MODE_MAP);
  app_->prevScreenMode = MODE_PAGE;
  key(KEY_CLR);
  EXPECT_EQ(app_->screenMode, MODE_PAGE);  // whose page loads again
  Browser_EndRequest(app_);

  // At the own position the clear key asks whether to close the map.
  map_mode();
  key(KEY_CLR);
  EXPECT_EQ(app_->builtinPageId, 339);

  // A press scrolls 10 pixels, a held key 50; the clear key then returns to the own position.
  for (auto [held, px] : std::vector<std::pair<int, int>>{{0, 10}, {1, 50}}) {
    SCOPED_TRACE(px);
    map_mode();
    app_->repeatTimerOn = static_cast<std::uint32_t>(held);
    const nav::viewer::GeoPoint want = centre_after(px, 0);
    key(KEY_RIGHT);
    ASSERT_TRUE(pump_until([&] { return IMViewer_GetDownloadState(viewer()) == 0; }));
    EXPECT_EQ(position().lon, want.lon);
    EXPECT_EQ(position().lat, want.lat);
  }
  app_->repeatTimerOn = 0;
  notify(32, 1);  // the draw's end puts the cursor away from the own position
  EXPECT_EQ(s->cursorMode, 1);
  key(KEY_CLR);
  EXPECT_EQ(s->cursorMode, 0);
  EXPECT_EQ(position().lon, td::kTownLon);
  EXPECT_EQ(app_->builtinPageId, 0);

  // Turning: 22.5 degrees either way, nothing on a step that may not turn.
  EXPECT_EQ(MapKeys_TurnAngle(3500, KEY_STAR), 125);
  EXPECT_EQ(MapKeys_TurnAngle(0, KEY_POUND), 3375);
  key(KEY_STAR);
  EXPECT_EQ(vops()->GetAngle(viewer()), 230);  // 225 in whole degrees
  const int step = MapScreen_FindNearestZoomStep(app_);
  s->stepFlags[step] |= 1;
  key(KEY_STAR);
  EXPECT_EQ(vops()->GetAngle(viewer()), 230);
  s->stepFlags[step] = 0;

  // North-up hands back angle 0, heading-up the angle the map has.
  std::int32_t lon = 0, lat = 0, at_step = 0, angle = 7;
  app_->mapFlags[2] = 0;
  MapScreen_ApplyRouteUp(app_, &lon, &lat, &at_step, &angle);
  EXPECT_EQ(app_->mapFlags[2], 1);
  EXPECT_EQ(angle, 230);
  MapScreen_ApplyRouteUp(app_, &lon, &lat, &at_step, &angle);
  EXPECT_EQ(app_->mapFlags[2], 0);
  EXPECT_EQ(angle, 0);
  EXPECT_EQ(at_step, step);

  // During a download only the listed keys go on, and arrows only with no zoom or turn waiting.
  map_mode();
  state()->downloading = 1;
  const int turned = vops()->GetAngle(viewer());
  key(KEY_3);
  EXPECT_EQ(vops()->GetAngle(viewer()), turned);
  key(KEY_POUND);
  EXPECT_NE(vops()->GetAngle(viewer()), turned);
  app_->pendingShowAt[2] = step + 1;  // a zoom waits
  const nav::viewer::GeoPoint before = position();
  s->noScaleFallback = 0;
  key(KEY_LEFT);
  EXPECT_EQ(position().lon, before.lon);
  EXPECT_EQ(s->noScaleFallback, 0);
  app_->pendingShowAt[2] = step;
  app_->pendingShowAt[3] = vops()->GetAngle(viewer());
  key(KEY_LEFT);
  EXPECT_EQ(s->noScaleFallback, 1);
  // The clear key during a download only cancels it: the map stays.
  key(KEY_CLR);
  EXPECT_EQ(state()->downloading, 0);
  EXPECT_EQ(app_->screenMode, MODE_MAP);
  EXPECT_EQ(app_->builtinPageId, 0);
}

TEST_F(MapScreenTest, ZoomBarLayoutKeysPenAndPicture) {
  open_town();
  MapSession* s = app_->map;
  const NavRect kept = s->screenRect;
  s->screenRect = NavRect{0, 0, 240, 300};
  ZoomBarLayout b = ZoomBar_Layout(app_);
  EXPECT_EQ(b.usable, 33);
  EXPECT_EQ(b.width, 18);
  EXPECT_EQ(b.height, 225 - 225 % 33);
  EXPECT_EQ(b.left, 240 - 25);
  s->screenRect = NavRect{0, 0, 480, 300};
  b = ZoomBar_Layout(app_);
  EXPECT_EQ(b.width, 36);
  EXPECT_EQ(b.left, 480 - 50);
  s->screenRect = kept;

  // At scale class 5 the second soft key does not open the bar.
  state()->scaleClass = 5;
  EXPECT_EQ(ZoomBar_HandleKey(app_, EVT_KEY, KEY_SOFT2), 0);
  EXPECT_EQ(s->mapState, 0);
  state()->scaleClass = 3;
  // Open at step 0: the up key does nothing and keeps the bar open.
  MapScreen_ShowAt(s, td::kTownLon, td::kTownLat, 0, 0);
  pump_until([&] { return IMViewer_GetDownloadState(viewer()) == 0; });
  map_mode();
  EXPECT_EQ(key(KEY_SOFT2), 1);
  EXPECT_EQ(s->mapState, 1);
  EXPECT_EQ(key(KEY_UP), 1);
  EXPECT_EQ(s->mapState, 1);
  EXPECT_EQ(MapScreen_FindNearestZoomStep(app_), 0);
  // The down key takes the next step; a tap on the current step changes nothing.
  key(KEY_DOWN);
  pump_until([&] { return IMViewer_GetDownloadState(viewer()) == 0; });
  EXPECT_EQ(MapScreen_FindNearestZoomStep(app_), 1);
  b = ZoomBar_Layout(app_);
  const int y1 = b.top + b.stepHeight + b.stepHeight / 2;
  const std::uint32_t on_step1 = static_cast<std::uint32_t>(b.left + 5) << 16 | static_cast<std::uint32_t>(y1);
  const std::int32_t shown = app_->pendingShowAt[2];
  app_->pendingShowAt[2] = -7;
  EXPECT_EQ(ZoomBar_HandlePen(app_, EVT_PEN_DOWN, on_step1), 1);
  EXPECT_EQ(app_->pendingShowAt[2], -7);  // nothing was shown
  app_->pendingShowAt[2] = shown;
  // A tap lower down takes that step.
  const std::uint32_t on_step20 =
      static_cast<std::uint32_t>(b.left + 5) << 16 | static_cast<std::uint32_t>(b.top + 20 * b.stepHeight + 1);
  EXPECT_EQ(ZoomBar_HandlePen(app_, EVT_PEN_DOWN, on_step20), 1);
  pump_until([&] { return IMViewer_GetDownloadState(viewer()) == 0; });
  EXPECT_EQ(MapScreen_FindNearestZoomStep(app_), 20);
  // The picture after the draw: marker green at the current step, the body light blue.
  map_mode();
  MapScreen_ShowCurrent(s);
  pump_until([&] { return IMViewer_GetDownloadState(viewer()) == 0; });
  shot("zoom_bar");
  {
    // The open bar over the town, as the golden picture has it.
    const std::filesystem::path made = std::filesystem::path(::testing::TempDir()) / "zoom_bar.png";
    ASSERT_TRUE(platform::write_png(env_->dc.bitmap, made).ok());
    platform::test::expect_golden(platform::test::file_bytes(made),
                                  std::filesystem::path(NAV_MAP_SCREEN_GOLDEN) / "zoom_bar.png", made.string());
  }
  const NavRGB kGreen = NAV_RGB(0, 255, 36), kBody = NAV_RGB(192, 224, 255);
  const int marker_y = b.top + 20 * b.stepHeight + b.stepHeight / 2;
  EXPECT_EQ(at(b.right - 27 + 11, marker_y, {kGreen}), kGreen);
  EXPECT_EQ(at(b.left + 9, b.top + 2 * b.stepHeight, {kBody}), kBody);
  // Another key closes the bar.
  key(KEY_3);
  EXPECT_EQ(s->mapState, 0);
}

TEST_F(MapScreenTest, OwnMarksAreSeeThroughAndTheCursorLineIsClipped) {
  open_town();
  MapSession* s = app_->map;
  // The end of a segment clipped to the rectangle (10, 20, 100, 50): x 10..109, y 20..69.
  const NavRect r{10, 20, 100, 50};
  struct Clip {
    std::int32_t ex, ey, x, y;
  } clips[] = {{50, 40, 50, 40}, {200, 40, 109, 40}, {60, 0, 60, 20}, {60, 100, 60, 69}, {-90, 40, 10, 40},
               {260, 190, 98, 69}, {50, -200, 60, 20}};
  for (const Clip& c : clips) {
    std::int32_t out[4];
    Util_ClipSegment(&r, out, 60, 40, c.ex, c.ey);
    EXPECT_EQ(out[0], 60);
    EXPECT_EQ(out[2], c.x) << c.ex << "," << c.ey;
    EXPECT_EQ(out[3], c.y) << c.ex << "," << c.ey;
  }
  // The own-position mark at the view centre over white: its magenta corners let the white through.
  NavRect view{};
  MapScreen_GetViewRect(s, &view);
  const int cx = view.x + view.dx / 2, cy = view.y + view.dy / 2;
  const NavRGB kMagenta = NAV_RGB(255, 0, 255), kMark = NAV_RGB(0x2F, 0x6F, 0xE0);
  // On a road route the heading mark, turned by the heading less the map's angle: see-through too.
  app_->mapFlags[1] = 1;
  for (int heading : {0, 45, 90}) {
    SCOPED_TRACE(heading);
    app_->heading = heading;
    clear_screen();
    MapScreen_DrawOwnPosition(app_);
    if (heading == 45) shot("heading_mark");
    EXPECT_FALSE(any(cx - 24, cy - 24, 48, 48, kMagenta));
    EXPECT_TRUE(any(cx - 16, cy - 16, 32, 32, NAV_RGB(0x0A, 0x1A, 0x40)));
    // The tip points the heading's way on the north-up map: north up, east to the right (the
    // mark's fill is narrow at the tip, wide at its base).
    auto fill = [&](int x0, int y0, int dx, int dy) {
      int n = 0;
      for (int y = y0; y < y0 + dy; ++y)
        for (int x = x0; x < x0 + dx; ++x) n += at(x, y, {kMark}) == kMark;
      return n;
    };
    if (heading == 0) EXPECT_LT(fill(cx - 12, cy - 8, 24, 3) * 2, fill(cx - 12, cy + 5, 24, 3));
    if (heading == 90) EXPECT_LT(fill(cx + 5, cy - 12, 3, 24) * 2, fill(cx - 8, cy - 12, 3, 24));
  }

  vops()->ClearMarkLines(viewer());  // no road route: the plain mark
  clear_screen();
  MapScreen_DrawOwnPosition(app_);
  EXPECT_EQ(at(cx - 11, cy - 16, {kMagenta}), kWhite);
  EXPECT_TRUE(any(cx - 12, cy - 16, 24, 33, kMark));
  // The cross-hair away from the own position, with the line to it.
  s->cursorMode = 1;
  s->ownScreenX = cx - 60;
  s->ownScreenY = cy;
  clear_screen();
  MapScreen_DrawCursorLine(app_);
  shot("cursor_line");
  EXPECT_FALSE(any(cx - 12, cy - 12, 25, 25, kMagenta));
  EXPECT_NE(at(cx - 30, cy), kWhite);  // the XOR line turned the white

  // The information texts after a draw: away from the own position "tap to return" in the lower
  // box; off the route the upper box as well.
  s->cursorMode = 1;
  clear_screen();
  ASSERT_EQ(MapScreen_ShowInfoTexts(app_), 1);
  const int line = Util_GetFontHeight(app_->display);
  const int lower = view.dy - line - 8;
  EXPECT_EQ(at(68, lower + 1), kBlack);  // the box's frame
  EXPECT_TRUE(any(70, lower + 2, view.dx - 74, line, kBlack));  // its text
  EXPECT_FALSE(any(70, 6, view.dx - 74, line, kBlack));
  int hit = 7;
  ASSERT_EQ(MapScreen_ShowInfoText(app_, 28, 100, lower + 3, &hit), 1);
  EXPECT_EQ(hit, 0);
  ASSERT_EQ(MapScreen_ShowInfoText(app_, 28, 10, lower + 3, &hit), 1);
  EXPECT_EQ(hit, -1);
  s->guidance.state = 4;
  clear_screen();
  ASSERT_EQ(MapScreen_ShowInfoTexts(app_), 1);
  shot("info_texts");
  EXPECT_TRUE(any(70, 6, view.dx - 74, line, kBlack));
  s->guidance.state = 0;
  // After the arrival its notice is drawn in the lower box on every draw until guidance stops.
  s->cursorMode = 0;
  s->guidance.arrived = 1;
  for (int draw = 0; draw < 2; ++draw) {
    clear_screen();
    ASSERT_EQ(MapScreen_ShowInfoTexts(app_), 1);
    EXPECT_TRUE(any(70, lower + 2, view.dx - 74, line, kBlack)) << "draw " << draw;
  }
  Guide_Stop(app_);
  EXPECT_EQ(s->guidance.arrived, 0);
  clear_screen();
  ASSERT_EQ(MapScreen_ShowInfoTexts(app_), 1);
  EXPECT_FALSE(any(70, lower + 2, view.dx - 74, line, kBlack));
  // A text missing from the package shows the error text and stops.
  EXPECT_EQ(MapScreen_ShowInfoTextPlain(app_, 4242), 0);
  EXPECT_EQ(app_->screenMode, MODE_CLOSING);
}

TEST_F(MapScreenTest, BusyIndicatorCentredInTheBottomStripAndAnimatedByItsTimer) {
  open_session();
  ScreenAreas* a = app_->areas;
  ASSERT_NE(app_->busyImage, nullptr);
  EXPECT_EQ(a->layout, 1u);  // the shipped strings: timer-driven, centred
  EXPECT_EQ(a->indicatorMode, 0);
  EXPECT_EQ(a->frameWidth, 100);
  int width = 0, height = 0;
  Applet_GetScreenSize(app_, &width, &height);
  app_->screenMode = MODE_MAP;
  clear_screen();
  Applet_ShowBusyIndicator(app_, 3);
  // The left image (8), the animation (100) and the kind image (8) centred, at the bottom.
  const int x0 = (width - 116) / 2, y = height - 24;
  EXPECT_EQ(a->leftX, x0);
  EXPECT_EQ(a->animX, x0 + 8);
  EXPECT_EQ(a->kindX, x0 + 108);
  EXPECT_EQ(a->animY, y);
  shot("busy_indicator");
  const NavRGB kDot = NAV_RGB(0x40, 0x60, 0xA0);
  auto lit = [&](int dot) { return at(a->animX + 14 + 24 * dot, y + 12, {kDot}); };
  for (int frame = 0; frame < 5; ++frame) {
    SCOPED_TRACE(frame);
    for (int dot = 0; dot < 4; ++dot) EXPECT_EQ(lit(dot), dot == frame % 4 ? kWhite : kDot) << dot;
    advance(300);
  }
  Applet_HideBusyIndicator(app_);
  EXPECT_EQ(a->frame, 0);
  EXPECT_EQ(a->frameTimerOn, 0);

  // With every timer slot of the shell taken the indicator stays on its first frame.
  const EnvTimerFn ticks[] = {tick<0>, tick<1>, tick<2>, tick<3>, tick<4>, tick<5>, tick<6>, tick<7>, tick<8>};
  for (EnvTimerFn t : ticks) IShell_SetTimer(app_->shell, 600000, t, nullptr);
  Applet_ShowBusyIndicator(app_, 3);
  EXPECT_EQ(a->frameTimerOn, 0);
  advance(900);
  EXPECT_EQ(a->frame, 0);
  EXPECT_EQ(lit(0), kWhite);
  EXPECT_EQ(lit(1), kDot);
  Applet_HideBusyIndicator(app_);
  for (EnvTimerFn t : ticks) IShell_CancelTimer(app_->shell, t, nullptr);

  // On a screen narrower than the three images the gap goes below 0: they overlap, on the screen.
  ScreenAreas_LayoutFor(app_, 3, 100, 320);
  EXPECT_EQ(a->computed[0], 0);       // the left image
  EXPECT_EQ(a->computed[4], 0);       // the animation over it, 8 - 8
  EXPECT_EQ(a->computed[2], 100 - 8); // the kind image ends at the screen's edge
  for (int w : {0, 1, 50, 116, 117, 800}) {
    ScreenAreas_LayoutFor(app_, 3, w, 320);
    EXPECT_GE(a->computed[4], std::min(0, (w - 116) / 2 + 8)) << w;
  }
  // The margins of string 1651: both fields or none.
  std::int16_t mx = 9, my = 9;
  EXPECT_EQ(ScreenAreas_ParsePair("1,5,7", 2, &mx, &my), 1);
  EXPECT_EQ(mx, 5);
  EXPECT_EQ(my, 7);
  EXPECT_EQ(ScreenAreas_ParsePair("1,5", 2, &mx, &my), 0);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, 0);
}

TEST_F(MapScreenTest, AnAreasStringWithTwoFieldsGivesTheCentredMode) {
  open_session({{1651, "1,5"}});
  EXPECT_EQ(app_->areas->indicatorMode, 0);
  EXPECT_EQ(app_->areas->marginX, 0);
  EXPECT_EQ(app_->areas->marginY, 0);
}

// ---- The navigation skins over the town ----

namespace {

// The back buffer against golden/NAME.png (NAV_UPDATE_GOLDEN=1 writes it).
void expect_golden(EnvContext* env, const std::string& name) {
  const std::filesystem::path made = std::filesystem::path(::testing::TempDir()) / (name + ".png");
  ASSERT_TRUE(platform::write_png(env->dc.bitmap, made).ok());
  platform::test::expect_golden(platform::test::file_bytes(made),
                                std::filesystem::path(NAV_MAP_SCREEN_GOLDEN) / (name + ".png"), made.string());
}

class SkinScreenTest : public MapScreenTest, public ::testing::WithParamInterface<std::pair<int, int>> {
 protected:
  // The leg over the town on a screen of the parameter's size, guided over the service's route.
  void drive_town() {
    screen_width_ = GetParam().first;
    screen_height_ = GetParam().second;
    open_town();
    if (HasFatalFailure()) return;
    request();
    ASSERT_EQ(app_->map->guidance.state, 2);
    app_->settings[6] = 1;  // text guidance
    app_->naviSkin.screenRect = app_->screenRect;
  }
  // The layout `mode` applied as the mode switching will: its skin chosen and loaded, the list at
  // the current point.
  void apply(int mode) {
    NaviSkinState& st = app_->naviSkin;
    ASSERT_EQ(NaviSkin_Pick(app_, mode), 1);
    ASSERT_EQ(NaviSkin_Load(app_), 1);
    st.naviMode = static_cast<std::uint16_t>(mode);
    // The town's first road is of class 1, where the screen itself chooses the turn-by-turn
    // layout: the map layout stays as the user chose it there (its pending mode set).
    st.pendingMode = static_cast<std::uint16_t>(mode == 1 ? 1 : 0);
  }
  void list_from_current() {
    const int c = Guide_GetCurrentPoint(app_);
    for (int i = 0; i < 4; ++i) app_->naviSkin.visiblePoints[i] = static_cast<std::uint16_t>(c + i);
  }
  // One fix a second later at (x, y), as the applet's fix handler takes it.
  void fix(std::int32_t x, std::int32_t y) {
    time_ += 1;
    Track_AddFix(app_, x, y, time_, 1);
    app_->ownLongitude = x;
    app_->ownLatitude = y;
    std::int32_t mx = 0, my = 0, heading = 0;
    Guide_Update(app_, &mx, &my, &heading);
    if (Guide_IsActive(app_)) Guide_CheckStage(app_);
  }
  // The map at the own position, drawn; the skin is painted by the guidance's text display.
  void show() {
    list_from_current();
    map_mode();
    vops()->SetDrawFlags(viewer(), 0x100);
    MapScreen_ShowAt(app_->map, app_->ownLongitude, app_->ownLatitude, 20, 0);
    ASSERT_TRUE(pump_until([&] { return IMViewer_GetDownloadState(viewer()) == 0; }));
    take_events();
  }
  std::uint32_t time_ = 1000;
};

}  // namespace

// A guided drive from the route's start towards its first turn, fix by fix, with the map skin and
// then the turn-by-turn skin painted over the map at stage 1 and at stage 4 (the stage-4 part
// revealed whole): distance, time and name texts, turn pictures, the trip bar.
TEST_P(SkinScreenTest, MapAndTurnByTurnSkinsOverTheTownAtStagesOneAndFour) {
  drive_town();
  if (HasFatalFailure()) return;
  const GuidanceState& g = app_->map->guidance;
  const auto p0 = guidereply::ReadPoint(app_->map->guidePoints.gpPoints);
  const auto p1 = guidereply::ReadPoint(app_->map->guidePoints.gpPoints + guidereply::kPointBytes);
  const std::string size = std::to_string(GetParam().first) + "x" + std::to_string(GetParam().second);
  bool shown[6] = {};
  for (int step = 0; step <= 100 && !(shown[1] && shown[4]); ++step) {
    fix(p0.x + (p1.x - p0.x) * step / 100, p0.y + (p1.y - p0.y) * step / 100);
    // The town's legs are shorter than stage 1's limit (2500 units on these roads): the drive
    // starts at stage 3, which the skins draw as they draw stage 1; the start is shown as stage 1.
    if (step == 0 && g.stage <= 3) app_->map->guidance.stage = 1;
    const int stage = g.stage;
    if ((stage != 1 && stage != 4) || shown[stage] || g.state != 1) continue;
    shown[stage] = true;
    for (int mode : {1, 2}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " stage " + std::to_string(stage));
      apply(mode);
      app_->naviSkin.revealCounter = 255;  // a reveal that has ended
      show();
      const std::string name = std::string(mode == 1 ? "skin_map_" : "skin_tbt_") + size + "_stage" + std::to_string(stage);
      shot(name);
      expect_golden(env_, name);
      NaviSkin_FreeParts(app_);
      app_->naviSkin.naviMode = 0;
    }
  }
  EXPECT_TRUE(shown[1]);
  EXPECT_TRUE(shown[4]);
}

INSTANTIATE_TEST_SUITE_P(Screens, SkinScreenTest, ::testing::Values(std::pair{240, 320}, std::pair{480, 640}),
                         [](const auto& info) { return std::to_string(info.param.first) + "x" + std::to_string(info.param.second); });

// ---- Navigation modes, soft-key commands and pen input ----

namespace {

// The town's map open with guidance over a route of the test's near the town: east from the
// town's west edge, road classes as the stops give them.
class ModesTest : public MapScreenTest {
 protected:
  static constexpr std::int32_t kX = td::kTownLon - 40000, kY = td::kTownLat;
  static std::vector<td::GuideStop> classed_route() {
    // Class 0 to point 1, class 1 (raw 2) to point 2, class 0 again over point 3 to the route's end.
    return {::stop(kX, kY, 0, 0), ::stop(kX + 1500 * kEast, kY, 0, 2), ::stop(kX + 3000 * kEast, kY, 0, 0),
            ::stop(kX + 4500 * kEast, kY, 0, 0), ::stop(kX + 6000 * kEast, kY, 1, 0)};
  }
  void guided(std::uint32_t kind = 0, std::vector<td::GuideStop> stops = classed_route()) {
    open_town();
    if (HasFatalFailure()) return;
    restyle(kind, 0, -1);
    hold_lines({line_of(stops)});  // matched on the viewer's route line
    const std::vector<std::uint8_t> reply = td::BuildGuideReply(stops);
    Guide_Stop(app_);
    ASSERT_EQ(Guide_ParseGuidePoints(app_, reply.data(), reply.size()), 1);
    app_->ownLongitude = stops[0].x;
    app_->ownLatitude = stops[0].y;
    app_->routeLongitude = app_->routeLatitude = 0;
    Track_Reset(app_);
    Guide_Begin(app_);
    map_mode();
    stops_ = stops;
  }
  // Guidance on the route, the map screen in `mode` (entered as the user would), no actions
  // pending.
  void in_mode(int mode) {
    NaviSkin_Leave(app_, 0);
    map_mode();
    app_->map->guidance.state = 1;
    app_->map->mapState = 0;
    NaviSkinState& st = app_->naviSkin;
    st.pendingMode = 0;
    if (mode) ASSERT_EQ(NaviSkin_SetNaviMode(app_, mode), 1);
    ASSERT_EQ(st.naviMode, mode);
    NaviSkin_ClearPending(app_);
  }
  void fix(std::int32_t x, std::int32_t y) {
    time_ += 1;
    Track_AddFix(app_, x, y, time_, 1);
    app_->ownLongitude = x;
    app_->ownLatitude = y;
    std::int32_t mx = 0, my = 0, heading = 0;
    Guide_Update(app_, &mx, &my, &heading);
    if (Guide_IsActive(app_)) Guide_CheckStage(app_);
  }
  void show() {
    MapScreen_ShowAt(app_->map, app_->ownLongitude, app_->ownLatitude, 20, 0);
    ASSERT_TRUE(pump_until([&] { return IMViewer_GetDownloadState(viewer()) == 0; }));
    take_events();
  }
  static std::uintptr_t at(int x, int y) {
    return static_cast<std::uintptr_t>(static_cast<std::uint16_t>(x)) << 16 | static_cast<std::uint16_t>(y);
  }
  NavRect view() {
    NavRect r{};
    MapScreen_GetViewRect(app_->map, &r);
    return r;
  }
  std::vector<int> menu_entries() {
    MapSession* s = app_->map;
    EXPECT_EQ(MapList_Build(app_, 0), 1);
    std::vector<int> out(s->listEntries, s->listEntries + s->listCount);
    map_mode();
    return out;
  }
  NaviSkinState& st() { return app_->naviSkin; }

  std::vector<td::GuideStop> stops_;
  std::uint32_t time_ = 1000;
};

bool has(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

}  // namespace

// The edge cases of the soft-key words, the map menu, the reroute, the list keys, the pen's taps
// and drags, and a mode the route cannot have.
TEST_F(ModesTest, EdgeCasesOfSoftKeysListKeysPenAndRefusedModes) {
  guided();
  ASSERT_FALSE(HasFatalFailure());
  MapSession* s = app_->map;
  struct Case {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"naviparts2.bar names \"null\" for the second soft key: consumed without action",
       [&] {
         in_mode(2);
         EXPECT_STREQ(st().packageName, "naviparts2.bar");
         EXPECT_EQ(st().softKeys[1], 0);
         const auto before = app_->pendingShowAt[0];
         app_->pendingShowAt[0] = 12345;
         EXPECT_EQ(key(KEY_SOFT2), 1);
         EXPECT_EQ(s->mapState, 0);  // not the zoom bar
         EXPECT_EQ(st().naviMode, 2);
         EXPECT_EQ(app_->pendingShowAt[0], 12345);  // nothing shown
         EXPECT_EQ(app_->screenMode, MODE_MAP);
         app_->pendingShowAt[0] = before;
       }},
      {"zoomin, zoomout, setscale, info and setscale2 are accepted without effect",
       [&] {
         in_mode(1);
         for (std::uint8_t code : {5, 6, 7, 9, 10}) {
           SCOPED_TRACE(int(code));
           st().softKeys[0] = code;
           app_->pendingShowAt[0] = 12345;
           EXPECT_EQ(key(KEY_SOFT1), 1);
           EXPECT_EQ(st().naviMode, 1);
           EXPECT_EQ(s->mapState, 0);
           EXPECT_EQ(app_->pendingShowAt[0], 12345);
           EXPECT_EQ(app_->screenMode, MODE_MAP);
         }
       }},
      {"the map menu offers neither entry 7 nor 9 in mode 2; entry 7 in mode 1, not entry 1 in mode 0",
       [&] {
         in_mode(2);
         EXPECT_EQ(NaviSkin_IsCommandOffered(app_, 7), 0);
         EXPECT_EQ(NaviSkin_IsCommandOffered(app_, 9), 0);
         EXPECT_EQ(NaviSkin_IsCommandOffered(app_, 10), 0);
         std::vector<int> entries = menu_entries();
         EXPECT_FALSE(has(entries, 7));
         EXPECT_FALSE(has(entries, 9));
         EXPECT_TRUE(has(entries, 1));  // the mode change
         in_mode(1);
         entries = menu_entries();
         EXPECT_TRUE(has(entries, 7));
         in_mode(0);
         EXPECT_EQ(NaviSkin_IsCommandOffered(app_, 1), 0);
         EXPECT_FALSE(has(menu_entries(), 1));
       }},
      {"with a pending mode 1 set by a class-1 road, \"mode\" in mode 2 goes to the next-with-pending target",
       [&] {
         in_mode(1);
         s->guidance.currentPoint = 2;  // on the class-1 road
         NaviSkin_ChooseAutomatically(app_);
         EXPECT_EQ(st().naviMode, 2);
         EXPECT_EQ(st().pendingMode, 1);
         st().nextMode = 0;  // the plain next mode would be refused: only the variant with pending is taken
         EXPECT_EQ(st().nextModePending, 1);
         EXPECT_EQ(key(KEY_SOFT1), 1);
         EXPECT_EQ(st().naviMode, 1);
         s->guidance.currentPoint = 1;
       }},
      {"KEY_UP in the turn-by-turn layout does nothing when the first listed point is the route's last",
       [&] {
         in_mode(2);
         const int last = Guide_GetPointCount(app_) - 1;
         EXPECT_EQ(key(KEY_UP), 1);  // a point further (its pending action is cleared by the layout's draw)
         EXPECT_EQ(st().listOffset, 1);
         EXPECT_EQ(st().visiblePoints[0], Guide_GetAnnouncePoint(app_) + 1);
         NaviSkin_ScrollList(app_, last - st().visiblePoints[0] + st().listOffset);
         EXPECT_EQ(st().visiblePoints[0], last);
         const std::uint16_t offset = st().listOffset;
         EXPECT_EQ(key(KEY_UP), 1);
         EXPECT_EQ(st().listOffset, offset);
         EXPECT_EQ(st().visiblePoints[0], last);
         EXPECT_EQ(key(KEY_DOWN), 1);  // back one
         EXPECT_EQ(st().listOffset, offset - 1);
         EXPECT_EQ(key(KEY_CLR), 1);  // to the current point
         EXPECT_EQ(st().listOffset, 0);
         EXPECT_EQ(key(KEY_DOWN), 1);  // not below 0
         EXPECT_EQ(st().listOffset, 0);
         EXPECT_EQ(key(KEY_LEFT), 1);  // consumed without a scroll
         EXPECT_EQ(key(KEY_RIGHT), 1);
       }},
      {"a pen tap exactly on the lower edge of the view starts a drag, one below it does not",
       [&] {
         in_mode(0);
         const NavRect r = view();
         EXPECT_EQ(MapScreen_OnPenDown(app_, EVT_PEN_DOWN, 0, at(r.x + 40, r.y + r.dy)), 0);
         EXPECT_EQ(s->penY, r.y + r.dy);
         EXPECT_EQ(MapScreen_OnPenUp(app_, EVT_PEN_UP, 0, at(r.x + 40, r.y + r.dy)), 0);
         EXPECT_EQ(s->penX, 0xFFFF);
         EXPECT_EQ(MapScreen_OnPenDown(app_, EVT_PEN_DOWN, 0, at(r.x + 40, r.y + r.dy + 1)), 0);
         EXPECT_EQ(s->penX, 0xFFFF);
         EXPECT_EQ(s->penY, 0xFFFF);
         app_->pendingShowAt[0] = 12345;
         EXPECT_EQ(MapScreen_OnPenMove(app_, EVT_PEN_MOVE, 0, at(r.x + 60, r.y + 30)), 0);  // no drag to move
         EXPECT_EQ(MapScreen_OnPenUp(app_, EVT_PEN_UP, 0, at(r.x + 60, r.y + 30)), 0);
         EXPECT_EQ(app_->pendingShowAt[0], 12345);
       }},
      {"a drag whose pen does not move between two moves does not redraw",
       [&] {
         in_mode(0);
         const NavRect r = view();
         const nav::viewer::GeoPoint before = position();
         ASSERT_EQ(MapScreen_OnPenDown(app_, EVT_PEN_DOWN, 0, at(r.x + 100, r.y + 100)), 0);
         EXPECT_EQ(MapScreen_OnPenMove(app_, EVT_PEN_MOVE, 0, at(r.x + 80, r.y + 100)), 1);
         ASSERT_TRUE(pump_until([&] { return IMViewer_GetDownloadState(viewer()) == 0; }));
         EXPECT_GT(app_->pendingShowAt[0], before.lon);  // shown east of before: the map follows the pen
         EXPECT_EQ(app_->pendingShowAt[1], before.lat);
         EXPECT_EQ(s->penX, r.x + 80);
         app_->pendingShowAt[0] = 12345;
         EXPECT_EQ(MapScreen_OnPenMove(app_, EVT_PEN_MOVE, 0, at(r.x + 80, r.y + 100)), 0);
         EXPECT_EQ(app_->pendingShowAt[0], 12345);  // not shown again
         EXPECT_EQ(MapScreen_OnPenUp(app_, EVT_PEN_UP, 0, at(r.x + 80, r.y + 100)), 0);
         EXPECT_NE(app_->pendingShowAt[0], 12345);  // the final draw at full quality
         EXPECT_EQ(s->penX, 0xFFFF);
         ASSERT_TRUE(pump_until([&] { return IMViewer_GetDownloadState(viewer()) == 0; }));
         take_events();
       }},
      {"pen taps on the title pictures turn the map, on the return hint go back to the position",
       [&] {
         in_mode(0);
         ASSERT_NE(s->titleLeftImage, nullptr);
         ASSERT_EQ(vops()->GetAngle(viewer()), 0);
         EXPECT_EQ(MapScreen_OnPenDown(app_, EVT_PEN_DOWN, 0, at(1, 1)), 1);
         EXPECT_EQ(app_->pendingShowAt[3], 225);  // KEY_STAR: turned by 22.5 degrees
         ASSERT_TRUE(pump_until([&] { return IMViewer_GetDownloadState(viewer()) == 0; }));
         s->cursorMode = 1;
         NavRect hint{};
         ASSERT_EQ(MapScreen_InfoTextRect(app_, 28, &hint), 1);
         EXPECT_EQ(MapScreen_OnPenDown(app_, EVT_PEN_DOWN, 0, at(hint.x + 2, hint.y + 2)), 1);
         EXPECT_EQ(s->cursorMode, 0);  // KEY_CLR: back at the own position
         ASSERT_TRUE(pump_until([&] { return IMViewer_GetDownloadState(viewer()) == 0; }));
         take_events();
       }},
      {"mended: a mode the route cannot have leaves the mode byte, the actions, the list and the cursor",
       [&] {
         restyle(255, 0, -1);  // a walking route: no turn-by-turn layout
         in_mode(1);
         EXPECT_STREQ(st().packageName, "naviparts3.bar");
         st().pendingActions = 0x10;
         st().listOffset = 1;
         const std::uint16_t first = st().visiblePoints[0];
         const auto cx = app_->mapCentreX, cy = app_->mapCentreY;
         EXPECT_EQ(NaviSkin_SetNaviMode(app_, 2), 0);
         EXPECT_EQ(st().naviMode, 1);
         EXPECT_EQ(NaviSkin_GetNaviMode(app_), 1);
         EXPECT_EQ(st().pendingActions, 0x10);
         EXPECT_EQ(st().listOffset, 1);
         EXPECT_EQ(st().visiblePoints[0], first);
         EXPECT_EQ(app_->mapCentreX, cx);
         EXPECT_EQ(app_->mapCentreY, cy);
         EXPECT_EQ(st().keyFilter, &NaviSkin_OnKey);  // the shown layout's filter
         EXPECT_EQ(NaviSkin_SetNaviMode(app_, 3), 0);
         EXPECT_EQ(st().naviMode, 1);
         restyle(0, 0, -1);
       }},
      {"reroute: in cursor mode from the cursor (guide=1&auto=1), outside it from the position (pos=1)",
       [&] {
         for (bool cursor : {true, false}) {
           SCOPED_TRACE(cursor ? "cursor mode" : "outside cursor mode");
           in_mode(1);
           st().softKeys[0] = 4;
           std::uint32_t from = 0, to = 0, kind = 0;
           ASSERT_EQ(vops()->GetMarkLine(viewer(), RouteLine_GetCurrent(app_), &from, &to, &kind), 1);
           const NavRect r = view();
           s->cursorMode = cursor ? 1 : 0;
           app_->mapCentreX = r.x + r.dx / 2 + 30;  // the cross-hair away from the own position
           app_->mapCentreY = r.y + r.dy / 2;
           const nav::viewer::GeoPoint cursor_at = centre_after(0, 0);
           app_->ownLongitude = kX + 100 * kEast;
           app_->ownLatitude = kY;
           EXPECT_EQ(key(KEY_SOFT1), 1);
           nav::viewer::MarkRecord start{};
           ASSERT_EQ(vops()->GetMark(viewer(), static_cast<int>(from), &start), 1);
           if (cursor) {
             EXPECT_EQ(start.lon, cursor_at.lon);
             EXPECT_EQ(start.lat, cursor_at.lat);
           } else {
             EXPECT_EQ(start.lon, kX + 100 * kEast);
             EXPECT_EQ(start.lat, kY);
           }
           EXPECT_EQ(s->guidePending, 1);  // the search starts after the draw
           ASSERT_TRUE(pump_until([&] { return IMViewer_GetDownloadState(viewer()) == 0; }));
           take_events();
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    if (HasFatalFailure()) return;
  }
}

// Over a guided drive the map layout (the "navimode" setting) gives way to the turn-by-turn
// layout on the class-1 road, with the map layout pending, and comes back after it; each pending
// action runs at the next notification as its row says.
TEST_F(ModesTest, AutomaticChoiceOverAGuidedDriveAndThePendingActions) {
  guided();
  ASSERT_FALSE(HasFatalFailure());
  MapSession* s = app_->map;
  app_->settings[12] = 1;
  NaviSkin_InitModes(app_);
  s->guideLog = 1;  // each draw noted in the data folder's guidance.log
  app_->settings[6] = 1;  // text guidance: the layouts are painted
  std::vector<std::string> seen;  // "point:mode:pending" whenever one of them changes
  for (int k = 0; k <= 122; ++k) {
    fix(kX + k * 50 * kEast, kY);
    if (!Guide_IsActive(app_)) break;
    show();
    if (HasFatalFailure()) return;
    const std::string now = std::to_string(s->guidance.currentPoint) + ":" + std::to_string(st().naviMode) + ":" +
                            std::to_string(st().pendingMode);
    if (seen.empty() || seen.back() != now) seen.push_back(now);

    if (st().naviMode == 2) {
      EXPECT_STREQ(st().packageName, "naviparts2.bar");
      EXPECT_EQ(st().keyFilter, &NaviSkin_OnListKey);
    }
  }
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + std::min<std::size_t>(seen.size(), 3)),
            (std::vector<std::string>{"1:1:0", "2:2:1", "3:1:0"}));
  shot("modes_after_drive");
  // The log: a line per draw with the mode and the distance text the turn-by-turn screen drew,
  // falling on the way to the point.
  {
    std::ifstream in(device_.fs() / "Nav" / "guidance.log");
    // "1.2km" or "850m".
    const auto metres = [](const std::string& text) {
      const double v = std::strtod(text.c_str(), nullptr);
      return static_cast<int>(text.find("km") != std::string::npos ? v * 1000 : v);
    };
    std::vector<int> distances;
    bool map_layout = false;
    for (std::string line; std::getline(in, line);) {
      map_layout = map_layout || line.find(" mode=1 state=1 ") != std::string::npos;
      const std::size_t d = line.find("distance=");
      if (line.find(" mode=2 ") != std::string::npos && line.find(" point=2 ") != std::string::npos && d != std::string::npos)
        distances.push_back(metres(line.substr(d + 9)));
    }
    EXPECT_TRUE(map_layout);
    ASSERT_GE(distances.size(), 2u);
    EXPECT_GT(distances.front(), distances.back());
  }
  s->guideLog = 0;

  // The pending actions at the next notification (no map data for the view).
  s->guidance.state = 1;
  s->guidance.currentPoint = 1;
  struct Row {
    std::uint8_t flag;
    int mode;
    std::function<void()> setup, check;
  } rows[] = {
      {0x01, 2, [] {},
       [&] {
         EXPECT_EQ(Guide_IsActive(app_), 0);  // guidance stopped
         EXPECT_EQ(st().naviMode, 0);
       }},
      {0x20, 1, [] {},
       [&] {
         EXPECT_EQ(st().naviMode, 0);  // left
         EXPECT_EQ(s->cursorMode, 1);
       }},
      {0x02, 2, [&] { st().preferredMode = 1; }, [&] { EXPECT_EQ(st().naviMode, 1); }},
      {0x04, 2,
       [&] {
         NaviSkin_ScrollList(app_, 2);
         NaviSkin_ScrollList(app_, 3);
       },
       [&] {
         EXPECT_EQ(st().listOffset, 2);
         EXPECT_EQ(st().visiblePoints[0], Guide_GetAnnouncePoint(app_) + 2);
         EXPECT_EQ(st().naviMode, 2);
       }},
      {0x08, 2, [] {}, [&] { EXPECT_EQ(st().naviMode, 1); }},
      {0x10, 0, [&] { s->guidance.state = 0; }, [&] { EXPECT_EQ(st().naviMode, 0); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "action 0x" << std::hex << int(r.flag));
    s->guidance.state = 1;
    in_mode(r.mode);
    if (HasFatalFailure()) return;
    r.setup();
    st().pendingActions = r.flag;
    s->noScaleFallback = 1;
    s->navFlagB = 1;
    app_->builtinPageId = 0;
    notify(32, 2);
    EXPECT_EQ(app_->builtinPageId, 333);
    EXPECT_EQ(st().pendingActions, 0);  // all cleared
    r.check();
    EXPECT_EQ(s->navFlagB, 1);  // the view's data was found: the notice goes over the map
  }
  // The area test at the own position: far from the town's data the notice goes over the page.
  in_mode(0);
  s->guidance.state = 0;
  st().pendingActions = 0x10;
  app_->ownLongitude = td::kTownLon + 3600000;
  s->navFlagB = 1;
  notify(32, 2);
  EXPECT_EQ(s->navFlagB, 0);
}

// The log is asked for by the start argument only: a page's map link cannot have the applet write
// into its data folder.
TEST_F(MapSessionTest, OnlyTheStartArgumentAsksForTheGuidanceLog) {
  open_session();
  const std::string link = "MapCenterX=1&MapCenterY=2&GuideLog=1";
  app_->startKind = 1;
  app_->pageUrl[0] = '\0';
  open(link);
  EXPECT_EQ(app_->map->guideLog, 1);
  std::strcpy(app_->pageUrl, "http://127.0.0.1/page");
  open(link);
  EXPECT_EQ(app_->map->guideLog, 0);
}

// ---- The route demonstration ----

namespace {

class DemoTest : public MapScreenTest {
 protected:
  // The town's map open on its leg, then the demonstration prepared and started over `stops`
  // (guide points with geometry) as the reply starts it.
  void demo(const std::vector<td::GuideStop>& stops) {
    open_town();
    if (HasFatalFailure()) return;
    const std::size_t seen = server_.requests().size();
    app_->mapOptionFlags[4] = '2';  // "Para": the demonstration
    Demo_Prepare(app_);
    hush();
    saved_ = {app_->map->demo.savedX, app_->map->demo.savedY};
    EXPECT_EQ(saved_, std::make_pair(td::kTownLon, td::kTownLat));
    // The draw at the route's start asked for the guide points with the demonstration flag; the
    // service's reply starts the demonstration in place of positioning.
    ASSERT_TRUE(pump_until([&] {
      hush();
      return app_->requestRunning == 0 && server_.requests().size() > seen;
    }));
    EXPECT_EQ(app_->map->demo.demoEnabled, 1);
    EXPECT_EQ(Demo_IsRunning(app_), 1);
    EXPECT_EQ(app_->posDet, nullptr);
    Demo_End(app_, 0);
    // Then over the test's own route.
    const std::vector<std::uint8_t> reply = td::BuildGuideReply(stops);
    Guide_Stop(app_);
    ASSERT_EQ(Guide_ParseGuidePoints(app_, reply.data(), reply.size()), 1);
    app_->ownLongitude = stops[0].x;
    app_->ownLatitude = stops[0].y;
    Track_Reset(app_);
    Guide_Begin(app_);
    map_mode();
    app_->map->demo.demoEnabled = 1;
    ASSERT_EQ(Demo_Start(app_), 1);
    hush();
    said_.clear();
  }
  // The map's downloads finished, then one tick of the timer.
  void next_tick() {
    ASSERT_TRUE(pump_until([&] { return IMViewer_GetDownloadState(viewer()) == 0; }));
    for (int t = 0; t < 2000; t += 50) {
      advance(50, 50);
      hush();
    }
  }
  // The prompts queued so far go into the log with the guide point being approached, and the
  // queue is emptied before its poll starts a player: what guidance says is read, not played.
  void hush() {
    for (int p : prompts_since(app_, seenPrompts_)) said_.emplace_back(p, app_->map->guidance.currentPoint);
    ASSERT_EQ(app_->map->voice.player, nullptr);
    Voice_StopQueue(app_);
  }
  std::pair<std::int32_t, std::int32_t> at() const { return {app_->ownLongitude, app_->ownLatitude}; }
  int moved(std::pair<std::int32_t, std::int32_t> from) const {
    return Geo_Distance(from.first, from.second, app_->ownLongitude, app_->ownLatitude);
  }
  const DemoState& d() { return app_->map->demo; }
  void drive_to_end(bool ends);

  std::pair<std::int32_t, std::int32_t> saved_;
  std::vector<std::pair<int, int>> said_;  // (prompt, current point)
};

constexpr std::int32_t kDemoX0 = td::kTownLon - 40000, kDemoY0 = td::kTownLat;

}  // namespace

// 200 units a tick far from the next guide point, 70 within 700 of it and 20 within 200; a step
// that would pass a coordinate ends between coordinates and the next tick goes on from there.
TEST_F(DemoTest, TheStepShrinksNearTheNextPointAndEndsBetweenCoordinates) {
  std::vector<td::GuideStop> route = straight(1500, 800, kDemoX0, kDemoY0);
  route[1].via = {{kDemoX0 + 150 * kEast, kDemoY0}};  // a coordinate 150 units on
  demo(route);
  ASSERT_FALSE(HasFatalFailure());
  next_tick();  // the start point's one coordinate: its piece ends there
  EXPECT_EQ(at(), std::make_pair(kDemoX0, kDemoY0));
  next_tick();
  // 150 to the coordinate, then 50 of the next segment: between coordinates.
  EXPECT_EQ(at(), std::make_pair(kDemoX0 + 200 * kEast, kDemoY0));
  EXPECT_EQ(d().demoPartial, 1);
  next_tick();
  EXPECT_EQ(at(), std::make_pair(kDemoX0 + 400 * kEast, kDemoY0));
  int ticks = 0;
  while (app_->map->guidance.currentPoint == 1 && ticks++ < 60) {
    const auto before = at();
    const std::int32_t left = Geo_Distance(before.first, before.second, route[1].x, route[1].y);
    next_tick();
    if (app_->map->guidance.currentPoint != 1) break;
    SCOPED_TRACE(::testing::Message() << left << " units before the point");
    EXPECT_EQ(at().second, kDemoY0);  // on the road
    EXPECT_NEAR(moved(before), left < 201 ? 20 : left < 701 ? 70 : 200, 1);
  }
  EXPECT_EQ(app_->map->guidance.currentPoint, 2);
  EXPECT_GT(ticks, 15);
  EXPECT_EQ(Demo_IsRunning(app_), 1);
}

// Downloads pause it, a page stops it for good, the end with the view restored puts the position
// and the view back; a refused timer ends it.
TEST_F(DemoTest, PausedByDownloadsStoppedByAPageAndEndedWithTheViewRestored) {
  demo(straight(1500, 800, kDemoX0, kDemoY0));
  ASSERT_FALSE(HasFatalFailure());
  next_tick();  // off the start point
  next_tick();
  const auto place = at();
  EXPECT_EQ(moved({kDemoX0, kDemoY0}), 200);
  state()->downloading = 1;
  advance(2000, 50);
  advance(2000, 50);
  EXPECT_EQ(at(), place);
  EXPECT_EQ(Demo_IsRunning(app_), 1);
  state()->downloading = 0;
  next_tick();
  EXPECT_EQ(moved(place), 200);  // on from where it paused

  // Demo_End (1): the position and view of before the demonstration; guidance off.
  Demo_End(app_, 1);
  EXPECT_EQ(Demo_IsRunning(app_), 0);
  EXPECT_EQ(at(), saved_);
  EXPECT_EQ(app_->pendingShowAt[0], saved_.first);
  EXPECT_EQ(app_->pendingShowAt[1], saved_.second);
  EXPECT_EQ(app_->pendingShowAt[2], d().savedZoomStep);
  EXPECT_EQ(app_->map->guidance.state, 0);
  next_tick();
  EXPECT_EQ(at(), saved_);  // the timer is gone

  // A page stops it for good.
  ASSERT_EQ(Demo_Start(app_), 1);
  Guide_Begin(app_);
  hush();
  app_->screenMode = MODE_PAGE;
  next_tick();
  EXPECT_EQ(Demo_IsRunning(app_), 0);
  app_->screenMode = MODE_MAP;
  const auto stopped = at();
  next_tick();
  EXPECT_EQ(at(), stopped);

  // The suspend ends a pending reroute: a running demonstration ends, guidance on real fixes
  // goes on.
  Guide_Begin(app_);
  hush();
  ASSERT_NE(app_->map->guidance.state, 0);
  Guide_EndReroute(app_, 0);
  EXPECT_NE(app_->map->guidance.state, 0);
  ASSERT_EQ(Demo_Start(app_), 1);
  EXPECT_EQ(Demo_Start(app_), 1);  // again, as a new route's reply starts it, while it runs
  EXPECT_EQ(Guide_IsRerouting(app_), 1);
  Guide_EndReroute(app_, 0);
  EXPECT_EQ(Guide_IsRerouting(app_), 0);
  EXPECT_EQ(app_->map->guidance.state, 0);

  // With the shell's timer slots all taken the demonstration does not start: ended, guidance off.
  const EnvTimerFn ticks[] = {tick<0>, tick<1>, tick<2>, tick<3>, tick<4>, tick<5>, tick<6>, tick<7>, tick<8>};
  Guide_Begin(app_);
  hush();
  for (EnvTimerFn t : ticks) IShell_SetTimer(app_->shell, 600000, t, nullptr);
  EXPECT_EQ(Demo_Start(app_), 0);
  EXPECT_EQ(Demo_IsRunning(app_), 0);
  EXPECT_EQ(app_->map->guidance.state, 0);
  for (EnvTimerFn t : ticks) IShell_CancelTimer(app_->shell, t, nullptr);
}

// A route whose last point ends it: the demonstration reaches the end, guidance ends as at a
// leg's end and the timer stops; a route whose last point lacks the end flag is driven on until
// guidance arrives, and stops there. The announcements come in the order of the guide points.
void DemoTest::drive_to_end(bool ends) {
  std::vector<td::GuideStop> route = straight(800, 800, kDemoX0, kDemoY0);
  route[2].roadFlags = ends ? 1 : 0;
  demo(route);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<int> announced;  // the current point at each announcement's opening prompt
  int ticks = 0, still = 0;
  while (Demo_IsRunning(app_) && ticks++ < 120 && still < 3) {
    const auto last = at();
    next_tick();
    still = at() == last ? still + 1 : 0;
  }
  for (const auto& [p, point] : said_)
    if (p == 1100) announced.push_back(point);
  EXPECT_LT(ticks, 120);
  EXPECT_TRUE(std::is_sorted(announced.begin(), announced.end()));
  ASSERT_FALSE(announced.empty());
  EXPECT_EQ(announced.front(), 1);
  EXPECT_EQ(Demo_IsRunning(app_), 0);
  EXPECT_EQ(Guide_IsActive(app_), 0);
  if (ends) {
    // The end: a link among the last three of the point that ends the route (here its only
    // one), driven to its coordinate.
    EXPECT_EQ(d().demoAtEnd, 1);
    EXPECT_EQ(app_->mapFlags[4], 1);  // the leg ended
    EXPECT_EQ(at(), std::make_pair(route[2].x, route[2].y));
  } else {
    // Driven on to the destination, where guidance ends and the demonstration stops.
    EXPECT_EQ(announced.back(), 2);
    EXPECT_EQ(at().second, kDemoY0);
    EXPECT_LE(Geo_Distance(at().first, at().second, route[2].x, route[2].y), 50);
  }
  Demo_End(app_, 0);
}

TEST_F(DemoTest, ARouteWithItsEndFlagIsDrivenToItsEndAndAnnouncedInTheOrderOfItsPoints) { drive_to_end(true); }
TEST_F(DemoTest, ARouteWithoutItsEndFlagIsDrivenToTheDestinationAndStopsThere) { drive_to_end(false); }

// Finding the cursor again after a route's end walks the current point's coordinates once and
// takes the nearest, also when the position lies between coordinates (snapped) or past the
// points; the step then goes on from there.
TEST_F(DemoTest, TheCursorIsFoundAgainWithoutAnEndlessWalk) {
  std::vector<td::GuideStop> route = straight(1500, 800, kDemoX0, kDemoY0);
  route[1].via = {{kDemoX0 + 300 * kEast, kDemoY0}, {kDemoX0 + 600 * kEast, kDemoY0}};
  demo(route);
  ASSERT_FALSE(HasFatalFailure());
  DemoState& demo = app_->map->demo;
  struct Case {
    const char* name;
    std::int32_t x;
    int point;
    std::int32_t after;  // where the step ends
  } cases[] = {
      {"on a coordinate", 300, 1, 500},       // from 300 towards 600
      {"between coordinates", 420, 1, 620},   // from 300: 180 to 600, then 20 on
      {"nearer the next one", 500, 1, 700},   // from 600 towards the point
      {"past the points", 9000, 99, 9000},    // nothing to walk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_->map->guidance.currentPoint = static_cast<std::uint16_t>(c.point);
    app_->ownLongitude = kDemoX0 + c.x * kEast;
    app_->ownLatitude = kDemoY0;
    demo.demoAtEnd = 1;
    demo.demoPieceEnd = demo.demoPartial = 0;
    Demo_Step(app_);
    EXPECT_EQ(app_->ownLongitude, kDemoX0 + c.after * kEast);
    EXPECT_EQ(app_->ownLatitude, kDemoY0);
  }
  Demo_End(app_, 0);
}
