// End to end on loopback: the generated town served by the map server in this process, a viewer
// with the environment's real web interface fetching its viewer data and then the cells of its
// views, a view one cell further east, a restart on the same data folder and a route.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/mapviewer/mapdata.h"
#include "nav/mapviewer/mesh_cache.h"
#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/mesh_record.h"
#include "nav/mapviewer/mviewer.h"
#include "nav/mapviewer/testdata/town_builder.h"
#include "nav/mapviewer/tests/mviewer_fixture.h"
#include "nav/mapviewer/viewer_data.h"
#include "nav/web/web_transport.h"
#include "platform/api/user.h"
#include "platform/device/device.h"
#include "platform/gdi/png.h"
#include "platform/win/window_state.h"
#include "tools/map-fixture/map_server.h"

namespace nav::viewer::test {
namespace {

// Runs a real viewer against a map server on loopback and checks both ends: the addresses the
// server logged, and the state, notes and files the viewer ends up with. A draw or a reload starts
// a download; wait_for_download then pumps window messages and environment events until it is
// over, sleeping between rounds on the wakes that wake counts. The viewer's callbacks land in
// notes_ as category and code pairs, which noted searches. The server's log and notes_ keep
// growing, so the tests clear them between steps that are judged separately.
inline LRESULT loop_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, m, wp, lp); }

// Two channels report back to this fixture: the environment calls wake, which touches only the
// counter under lock_, and the viewer calls on_note, which fills notes_. Each gets the fixture
// itself as its user data.
class Loopback : public ViewerTest {
 protected:
  // Puts the window and the wake callback into settings_, and wait_for_download relies on both: it
  // pumps this thread's messages and sleeps until wakes_ changes. The map is installed under
  // "/map", the path open_viewer gives to the viewer.
  void prepare() override {
    ASSERT_TRUE(dev_.device().update_setting("connection", "behaviour", "connected"));
    WNDCLASSW wc{};
    wc.lpfnWndProc = loop_proc;
    wc.lpszClassName = u"ViewerLoopbackHost";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"ViewerLoopbackHost", u"viewer", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    settings_.host_window = window_;
    settings_.notify = wake;
    settings_.notify_data = this;
    map_.install(server_, "/map");
  }
  // The graphics object is created from the shell, so the base set-up has to run first.
  void SetUp() override {
    ViewerTest::SetUp();
    void* g = nullptr;
    ASSERT_EQ(IShell_CreateInstance(shell_, CLSID_GRAPHICS, &g), NAV_SUCCESS);
    graphics_ = static_cast<IGraphics*>(g);
  }
  // The viewer goes first, while its shell, environment and window still exist. Its web workers
  // are then given up to 20 seconds to finish, and one more dispatch takes what they queued before
  // the environment is torn down.
  void TearDown() override {
    if (viewer_) IMViewer_Release(viewer_);
    viewer_ = nullptr;
    if (graphics_) IGraphics_Release(graphics_);
    EXPECT_TRUE(Http_WaitForWorkers(20000));
    if (env_) Env_DispatchEvents(env_);
    ViewerTest::TearDown();
    if (window_) DestroyWindow(window_);
    platform::win::end_thread(GetCurrentThreadId());
  }
  // Counts wakes rather than setting a flag, so a waiter can tell a new wake from one it has
  // already handled. Other codes are answered with 1 and otherwise ignored.
  static int wake(std::uint32_t code, std::uint32_t, std::uintptr_t, void* data) {
    auto* self = static_cast<Loopback*>(data);
    if (code == HOSTNOTIFY_WAKE) {
      std::lock_guard g(self->lock_);
      ++self->wakes_;
      self->cv_.notify_all();
    }
    return 1;
  }
  // Appends without taking lock_, so it has to run on the thread that reads notes_. The answer 1
  // lets the viewer carry on; an answer of 0 to an error record would stop the records behind it.
  static int on_note(std::uint32_t category, std::uint32_t code, std::uintptr_t, void* data) {
    static_cast<Loopback*>(data)->notes_.emplace_back(category, code);
    return 1;
  }
  // Runs the window's messages and the ring until the download ends (false after a real-time guard).
  bool wait_for_download() {
    // The deadline is set once outside the loop, so the 20 seconds cover the whole download
    // however many wakes arrive.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      int seen;
      {
        // The counter is read before any message or event is handled. A wake that comes in while
        // they are being dispatched then makes wakes_ differ from seen, and the wait below returns
        // at once instead of sleeping through it.
        std::lock_guard g(lock_);
        seen = wakes_;
      }
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      Env_DispatchEvents(env_);
      if (!state()->downloading) return true;
      std::unique_lock lock(lock_);
      // When the guard expires, the state is looked at one last time, so a download that has just
      // ended still counts as done.
      if (!cv_.wait_until(lock, guard, [&] { return wakes_ != seen; })) return !state()->downloading;
    }
  }
  // A new viewer starts without web interface, address or callback from the one before, so all
  // three are set again on each call, also after a restart. The address may be replaced
  // afterwards, as the fault cases do.
  void open_viewer() {
    ASSERT_NE(create(), nullptr);
    ops()->SetWeb(viewer_, env_->web, 30000);
    ops()->SetServerUrl(viewer_, server_.url("/map").c_str());
    ops()->SetNotify(viewer_, on_note, this);
  }
  bool noted(std::uint32_t category, std::uint32_t code) const {
    for (const auto& n : notes_)
      if (n.first == category && n.second == code) return true;
    return false;
  }
  // The rectangle has the size of the host window. The answer 1 means the call was accepted, not
  // that the cells are there: the tests see downloading at 1 right after it.
  int draw(std::int32_t lon, std::int32_t lat, int scaleClass) {
    const ViewRect r{0, 0, 240, 320};
    return ops()->Draw(viewer_, graphics_, &r, lon, lat, scaleClass, 100);
  }
  // The MESH codes of a logged request.
  static std::vector<std::string> codes_of(const std::string& target) {
    std::vector<std::string> out;
    const std::size_t at = target.find("MESH=");
    if (at == std::string::npos) return out;
    // A list that ends the address has no "&" after it; find then gives npos, the largest value,
    // and min turns it into the length of the target.
    const std::size_t end = std::min(target.find('&', at), target.size());
    std::string list = target.substr(at + 5, end - at - 5);
    std::size_t from = 0;
    // For "/map?MESH=AB.CD&PFL" the list is "AB.CD": from goes 0, 3, 6 and yields AB and CD, then
    // 6 > 5 ends the loop. An empty list yields no codes rather than one empty code.
    while (!list.empty() && from <= list.size()) {
      const std::size_t dot = std::min(list.find('.', from), list.size());
      out.push_back(list.substr(from, dot - from));
      from = dot + 1;
    }
    return out;
  }

  // Members are destroyed in reverse order, so the server is gone before the map it was given.
  mapfixture::MapServer map_{td::BuildTown()};
  fixture::Server server_;
  HWND window_ = nullptr;
  IGraphics* graphics_ = nullptr;
  std::mutex lock_;
  std::condition_variable cv_;
  int wakes_ = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> notes_;
};

TEST_F(Loopback, TheTownIsFetchedDrawnAtEveryClassAndKeptAcrossARestart) {
  open_viewer();
  // An empty folder: the viewer data come first.
  ASSERT_EQ(last_error(), kErrorNoPalette);
  ASSERT_EQ(ops()->ReloadViewerData(viewer_, 1), 1);
  ASSERT_TRUE(wait_for_download());
  EXPECT_TRUE(noted(16, 16));
  ASSERT_NE(state()->paletteData, nullptr);
  ASSERT_NE(state()->iconImage, nullptr);
  EXPECT_NE(state()->shieldImage, nullptr);
  EXPECT_STREQ(state()->dataStamp, td::kTownStamp);
  ASSERT_EQ(server_.requests().size(), 1u);
  // With nothing stored yet the viewer has no stamp to send, and the address carries ten zeros in
  // its place. Once the data have arrived, the requests below carry the town's stamp instead.
  EXPECT_NE(server_.requests()[0].target.find("PFL=2.150.0000000000"), std::string::npos);

  for (int scaleClass = 1; scaleClass <= 4; ++scaleClass) {
    SCOPED_TRACE(scaleClass);
    server_.clear_log();
    notes_.clear();
    ops()->SetDrawFlags(viewer_, 0);
    ASSERT_EQ(draw(td::kTownLon, td::kTownLat, scaleClass), 1);
    // The cells of a class are new to the viewer the first time it is drawn, so the draw must
    // leave a download running; otherwise the wait below would prove nothing.
    ASSERT_EQ(state()->downloading, 1);
    ASSERT_TRUE(wait_for_download());
    // One request covers the whole view, and the redraw after it sends no second one.
    ASSERT_EQ(server_.requests().size(), 1u);
    const std::vector<std::string> asked = codes_of(server_.requests()[0].target);
    EXPECT_FALSE(asked.empty());
    EXPECT_NE(server_.requests()[0].target.find(std::string("PFL=2.150.") + td::kTownStamp), std::string::npos);
    EXPECT_TRUE(noted(16, 0));
    EXPECT_TRUE(noted(32, 1));  // the redraw drew the view
    EXPECT_FALSE(noted(16, 1));
    EXPECT_EQ(state()->centreLon, td::kTownLon);
    EXPECT_EQ(state()->scaleClass, scaleClass);

    // One cell further east: only the new column is asked for.
    MeshKey centre{}, east{};
    ASSERT_EQ(MeshKey_FromPoint(state(), td::kTownLat, td::kTownLon, scaleClass, centre), 1);
    ASSERT_EQ(MeshKey_Offset(state(), centre, east, 1, 0), 1);
    GeoRect a{}, b{};
    MeshKey_Bounds(state(), centre, a);
    MeshKey_Bounds(state(), east, b);
    // The distance between the two west edges is the width of one cell at this class. Moving the
    // view by exactly that much shifts it by one column whatever the class: west edges of 1000 and
    // 1500 would give a shift of 500.
    const std::int32_t shift = b.west - a.west;
    server_.clear_log();
    notes_.clear();
    ops()->SetDrawFlags(viewer_, 0);  // as the map screen asks for a moved view
    const int answer = draw(td::kTownLon + shift, td::kTownLat, scaleClass);
    ASSERT_EQ(answer, 1);
    ASSERT_EQ(state()->downloading, 1);
    {
      ASSERT_TRUE(wait_for_download());
      ASSERT_EQ(server_.requests().size(), 1u);
      const std::vector<std::string> column = codes_of(server_.requests()[0].target);
      // Fewer codes than the full view, and below none that was in it: together these show that
      // the cells already received are taken from the cache.
      EXPECT_LT(column.size(), asked.size());
      for (const std::string& code : column)
        EXPECT_EQ(std::find(asked.begin(), asked.end(), code), asked.end()) << code << " was asked again";
    }
    EXPECT_TRUE(noted(32, 1));
    // Each class writes its own picture, taken from the bitmap behind the environment's screen
    // after the shifted view was redrawn.
    const std::filesystem::path shot = platform::executable_dir() / "test-output" /
                                       ("mviewer_town_class" + std::to_string(scaleClass) + ".png");
    std::filesystem::create_directories(shot.parent_path());
    EXPECT_TRUE(platform::write_png(env_->dc.bitmap, shot).ok());
  }

  // A restart on the same folder finds the stores and asks for no viewer data.
  open_viewer();
  // The same folder gave kErrorNoPalette at the start of the test. No reload has run on this
  // viewer, so the stamp and the images can only come from the stores.
  EXPECT_EQ(last_error(), 0);
  EXPECT_STREQ(state()->dataStamp, td::kTownStamp);
  EXPECT_NE(state()->shieldImage, nullptr);
  // The sheets the server sent (BMP), as stored and decoded again.
  NavImageInfo icons{}, shields{};
  IImage_GetInfo(state()->iconImage, &icons);
  IImage_GetInfo(state()->shieldImage, &shields);
  EXPECT_EQ(icons.width, 160);
  EXPECT_EQ(icons.height, 32);
  EXPECT_EQ(shields.width, 160);
  EXPECT_EQ(shields.height, 16);
  for (const char* entry : {"icon.bmp", "mark.bmp"}) {
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    // Both entries end in ".bmp" because the name follows the format the server sent. The first
    // letter selects the store that goes with the entry.
    EXPECT_EQ(Store_Read(shell_, module_, entry, entry[0] == 'i' ? "icon.db" : "mark.db", &data, &size), 0) << entry;
    Helper_Free(data);
  }
  server_.clear_log();
  notes_.clear();
  ASSERT_EQ(draw(td::kTownLon, td::kTownLat, 3), 1);
  ASSERT_TRUE(wait_for_download());
  // Class 3 was fetched before the restart and is asked for again: the stores keep the viewer
  // data, while the cells end with the viewer that held them.
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_NE(server_.requests()[0].target.find(std::string("PFL=2.150.") + td::kTownStamp), std::string::npos);
  EXPECT_FALSE(noted(16, 16));
  EXPECT_TRUE(noted(16, 0));
}

TEST_F(Loopback, ARouteComesBackAsDirectedLinesJoiningTheMarks) {
  const td::Town town = td::BuildTown();
  // The palette and icons are stored before the viewer is created, so it starts with its viewer
  // data in place and the first draw can ask for cells and route at once.
  put_data_file("palette.db", td::BuildStore("default.vlf", town.palette));
  put_data_file("icon.db", td::BuildStore("icon.bmp", town.icons));
  open_viewer();
  MarkRecord from{}, to{};
  // The start mark lies south-west of the goal. The checks at the end depend on this, since they
  // take the westernmost point as the start and the easternmost as the goal.
  from.lon = td::kTownLon - 30000;
  from.lat = td::kTownLat - 20000;
  to.lon = td::kTownLon + 30000;
  to.lat = td::kTownLat + 20000;
  ops()->AddMark(viewer_, &from);
  ops()->AddMark(viewer_, &to);
  // Joins mark 0 to mark 1. The last argument comes back in the address as "_zv_mthd=1".
  ops()->AddMarkLine(viewer_, 0, 1, 1);
  ASSERT_EQ(draw(td::kTownLon, td::kTownLat, 2), 1);
  ASSERT_TRUE(wait_for_download());
  ASSERT_EQ(server_.requests().size(), 1u);
  const std::string target = server_.requests()[0].target;
  EXPECT_NE(target.find("&POS1="), std::string::npos);
  EXPECT_NE(target.find("&POS2="), std::string::npos);
  EXPECT_NE(target.find("&_zv_mthd=1&smmry=1"), std::string::npos);
  EXPECT_EQ(state()->summaryReceived, 1);
  EXPECT_GT(ops()->GetMarkLineLength(viewer_, 0), 0);
  // The export of the directed lines lists the route's pieces, from the start mark to the goal.
  const std::int32_t bytes = ops()->GetDirectedLines(viewer_, 2, nullptr, 0);
  ASSERT_GT(bytes, 32);
  // The call without a buffer only returned the size needed; the second call fills exactly that
  // many bytes and must return the same number.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bytes));
  ASSERT_EQ(ops()->GetDirectedLines(viewer_, 2, buffer.data(), static_cast<std::uint32_t>(buffer.size())), bytes);
  // The word at offset 4 is the byte size of the line table with 32 bytes to a line, so 64 would
  // mean two lines. The word at offset 8 is where the points begin, each a longitude and a
  // latitude of four bytes.
  const std::uint32_t lines = Mesh_U32(buffer.data() + 4) / 32;
  EXPECT_GE(lines, 1u);
  const std::uint32_t points = Mesh_U32(buffer.data() + 8);
  std::int64_t west = INT64_MAX, east = INT64_MIN;
  // The streets run every tenth of the town's width and height.
  const auto off_street = [](std::int64_t v, std::int64_t low, std::int64_t half) {
    // Adding step before the second remainder keeps r from being negative for a point west or
    // south of the town's edge. With half 50000 the step is 10000: an offset of 9500 is 500 from
    // the next street, and one of -300 gives r = 9700 and a distance of 300.
    const std::int64_t step = 2 * half / 10, r = ((v - low) % step + step) % step;
    return std::min(r, step - r);
  };
  for (std::uint32_t at = points; at + 8 <= buffer.size(); at += 8) {
    const auto lon = static_cast<std::int32_t>(Mesh_U32(buffer.data() + at));
    const auto lat = static_cast<std::int32_t>(Mesh_U32(buffer.data() + at + 4));
    west = std::min<std::int64_t>(west, lon);
    east = std::max<std::int64_t>(east, lon);
    // The smaller distance decides, because a point on a north-south street matches a street only
    // in longitude, and one on an east-west street only in latitude.
    EXPECT_LT(std::min(off_street(lon, td::kTownLon - td::kTownHalfLon, td::kTownHalfLon),
                       off_street(lat, td::kTownLat - td::kTownHalfLat, td::kTownHalfLat)),
              2000)
        << lon << "," << lat << " is on no street";
  }
  // The pieces follow the streets from the street point nearest the start mark to the one
  // nearest the goal (within a cell pixel's rounding), as the navigation service routes.
  const mapfixture::StreetRoute route =
      mapfixture::StreetGraph(town.streets).route({from.lon, from.lat}, {to.lon, to.lat});
  ASSERT_GE(route.corners.size(), 3u);  // it turns on the grid
  EXPECT_LT(std::abs(west - route.corners.front().lon), 2000);
  EXPECT_LT(std::abs(east - route.corners.back().lon), 2000);
}

TEST_F(Loopback, RequestAddressesInTheirCasesAsTheServerLogsThem) {
  const td::Town town = td::BuildTown();
  put_data_file("palette.db", td::BuildStore("default.vlf", town.palette));
  put_data_file("icon.db", td::BuildStore("icon.bmp", town.icons));
  open_viewer();
  // These are constexpr so that the case lambdas can use them without a capture; a lambda that
  // captures would not convert to the plain function pointer in Case.
  constexpr std::int32_t kLon = td::kTownLon, kLat = td::kTownLat;
  MeshKey centre{};
  ASSERT_EQ(MeshKey_FromPoint(state(), kLat, kLon, 2, centre), 1);
  char codeText[kMeshCodeSize] = {};
  MeshKey_ToCode(state(), centre, codeText);
  const std::string code = codeText;
  ASSERT_FALSE(code.empty());
  const std::string base = server_.url("/map") + "?CLASSID=0x20000B3F&MESH=" + code;
  // Asks for the one cell as a drawing does and waits for the reply; the address the server logged.
  auto ask = [&](const std::string& address) -> std::string {
    server_.clear_log();
    ViewerState* s = state();
    s->missingKeys[0] = centre;
    // Fills the list of missing cells by hand, so the address holds exactly one known code instead
    // of whatever a view would need.
    s->missingCount = 1;
    if (MapData_BuildRequest(static_cast<MViewerObject*>(viewer_), s->missingKeys, 1) != 1) return "(not sent)";
    // BuildRequest is called directly here, so the flag that wait_for_download watches has to be
    // raised by the test. Without it the wait would return before the reply.
    s->downloading = 1;
    if (!wait_for_download() || server_.requests().size() != 1) return "(no request)";
    // The server logs only the path and query, so the scheme and host are taken from the address
    // up to the first slash after "//" and put in front.
    const std::string host = address.substr(0, address.find('/', address.find("//") + 2));
    return host + server_.requests()[0].target;
  };

  struct Case {
    const char* name;
    void (*setup)(IMViewer*, ViewerState*);
    std::string tail;  // after the cell codes
  };
  // Two legs over three marks give three positions, since the middle mark is shared. Each mark
  // lies 10000 further along both axes, and the trailing -1 stands where a styled leg has its own
  // values.
  const std::string plainLegs = "&POS1=502920000.128520000.0.0..-1&POS2=502930000.128530000.0.0..-1"
                                "&POS3=502940000.128540000.0.0..-1&_zv_mthd=7&smmry=1";
  const std::vector<Case> cases = {
      {"one cell, no route", [](IMViewer*, ViewerState*) {}, "&PFL=2.150.0000000000&MXSZ=163840"},
      {"two plain legs",
       [](IMViewer* v, ViewerState* s) {
         for (int i = 0; i < 3; ++i) {
           MarkRecord m{};
           m.lon = kLon + 10000 * i;
           m.lat = kLat + 10000 * i;
           IMViewer_Ops(v)->AddMark(v, &m);
         }
         IMViewer_Ops(v)->AddMarkLine(v, 0, 1, 7);
         IMViewer_Ops(v)->AddMarkLine(v, 1, 2, 7);
         (void)s;
       },
       plainLegs + "&PFL=2.150.0000000000&MXSZ=163840"},
      {"first leg with a start direction",
       [](IMViewer* v, ViewerState*) {
         for (int i = 0; i < 2; ++i) {
           MarkRecord m{};
           m.lon = kLon + 10000 * i;
           m.lat = kLat + 10000 * i;
           IMViewer_Ops(v)->AddMark(v, &m);
         }
         // Of these six values three show up in the address: POS1 ends in "4.90" and POS2 in "5".
         // The method 2 comes from the argument before the style.
         MarkLineStyle style{12, 3, 90, 4, 5, 0};
         IMViewer_Ops(v)->AddMarkLineStyled(v, 0, 1, 2, &style);
       },
       "&SUBMIT65536=1&POS1=502920000.128520000.0.0..4.90&POS2=502930000.128530000.0.0..5&_zv_mthd=2&smmry=1"
       "&PFL=2.150.0000000000&MXSZ=163840"},
      {"traffic stamp", [](IMViewer* v, ViewerState*) { IMViewer_Ops(v)->SetVicsStamp(v, "20261217"); },
       "&vics=20261217&PFL=2.150.0000000000&MXSZ=163840"},
      {"country XY", [](IMViewer*, ViewerState* s) { std::memcpy(s->countryCode, "XY", 2); },
       "&PFL=2.150.0000000000&MXSZ=163840&CTRY=XY"},
      {"stamp of the palette", [](IMViewer*, ViewerState* s) { std::memcpy(s->dataStamp, "A000000123", 11); },
       "&PFL=2.150.A000000123&MXSZ=163840"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerState* s = state();
    // One viewer serves all the cases, so whatever an earlier case or reply left behind is reset
    // before the setup. The stamp is copied with 11 bytes, ten digits and the terminator.
    ops()->ClearMarks(viewer_);
    ops()->ClearMarkLines(viewer_);
    ops()->SetVicsStamp(viewer_, "");
    std::memset(s->countryCode, 0, sizeof s->countryCode);
    std::memcpy(s->dataStamp, "0000000000", 11);
    c.setup(viewer_, s);
    EXPECT_EQ(ask(server_.url("/map")), base + c.tail);
  }

  // An address that holds "?" goes on with "&".
  ops()->ClearMarks(viewer_);
  ops()->ClearMarkLines(viewer_);
  const std::string withQuery = server_.url("/map?user=1");
  ops()->SetServerUrl(viewer_, withQuery.c_str());
  // The last case left its own stamp here. The country and the traffic stamp are already empty,
  // since that case did not set them.
  std::memcpy(state()->dataStamp, "0000000000", 11);
  EXPECT_EQ(ask(withQuery), withQuery + "&CLASSID=0x20000B3F&MESH=" + code + "&PFL=2.150.0000000000&MXSZ=163840");
}

// The map server's fault switches as the viewer meets them: a damaged record fails the download,
// a server error and a message reach the callback, a status other than 200 fails it.
TEST_F(Loopback, TheMapServersFaultSwitches) {
  const td::Town town = td::BuildTown();
  put_data_file("palette.db", td::BuildStore("default.vlf", town.palette));
  put_data_file("icon.db", td::BuildStore("icon.bmp", town.icons));
  struct Case {
    const char* name;
    mapfixture::Switches switches;
    std::pair<std::uint32_t, std::uint32_t> expected;
  };
  mapfixture::Switches damaged, error, message, status;
  damaged.damage = true;
  error.error = 7;
  message.message = "server notice";
  status.status = 503;
  const Case cases[] = {{"damaged record", damaged, {16, 1}},
                        {"server error", error, {32, 32}},
                        {"message", message, {32, 64}},
                        {"status 503", status, {16, 1}}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A path of its own for each case keeps the map servers apart on the one server_.
    const std::string path = "/fault" + std::to_string(index++);
    // The map server is a temporary that ends with this statement, so what install leaves in
    // server_ has to work without it.
    mapfixture::MapServer(town, c.switches).install(server_, path);
    // A new viewer has no cells cached, so the same draw has something to ask for in every case.
    // It starts out with "/map" and is then pointed at the faulty path.
    open_viewer();
    ops()->SetServerUrl(viewer_, server_.url(path).c_str());
    notes_.clear();
    ASSERT_EQ(draw(td::kTownLon, td::kTownLat, 3), 1);
    ASSERT_TRUE(wait_for_download());
    EXPECT_TRUE(noted(c.expected.first, c.expected.second));
  }
}

}  // namespace
}  // namespace nav::viewer::test
