// Position requests of the applet against a receiver: an NMEA file replayed on a pty that the
// device names as COM3 (tools/nmea-replay), the environment's IPosDet on it, the fake clock for
// the applet's and the reader's waits, and the fixture server for the pages the answers request.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "nav/applet/core/links.h"
#include "nav/applet/core/positioning.h"
#include "nav/applet/core/tests/browser_fixture.h"
#include "nav/gps/nmea.h"
#include "platform/device/device.h"
#include "platform/testing/device_tool.h"

namespace browsertest {
namespace {

using coretest::call_texts;
using coretest::count;

class PositionTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    positioning_ = true;
    ASSERT_TRUE(device_.device().update_setting("serial", "timeout_cap_ms", "20"));
  }
  void TearDown() override {
    BrowserTest::TearDown();
    stop_replay();
    platform::use_device(device_.shared());
  }
  void stop_replay() { replay_.reset(); }

  // The file replayed on COM3 (over and over) from now on.
  void replay(const std::string& name) {
    stop_replay();
    replay_ = std::make_unique<platform::test::RunningTool>(
        "nmea-replay", std::vector<std::string>{"--rate", "0", "--loop", "--port", "COM3", nmea_file(name)});
    ASSERT_FALSE(replay_->line().empty());
    // The profile the tool wrote, with COM3 on its pty.
    auto reopened = platform::Device::open(device_.root());
    ASSERT_TRUE(reopened);
    platform::use_device(*reopened);
  }
  static std::string nmea_file(const std::string& name) { return std::string(NMEA_FIXTURES) + "/" + name; }

  // Runs the ring, the window messages and the fake clock (the reader's and the applet's
  // waits) until `done` holds; false after 20 s of real time.
  template <class Done>
  bool pump_positions(Done done, std::int64_t step_ms = 5) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > guard) return false;
      Env_DispatchEvents(env_);
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      fake_.clock().advance(step_ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  bool requests_reach(std::size_t n) {
    return pump_positions([&] { return server_.requests().size() >= n && app_->requestRunning == 0; });
  }
  void dispatch(const std::string& url) {
    HtmlNotify record{};
    record.code = HTML_NOTIFY_LINK;
    record.address = url.c_str();
    Applet_DispatchLink(app_, &record);
  }
  // The replayed fix as the applet holds it: the reader's milliseconds of arc in GpsInfo units
  // and back, truncated.
  static std::pair<std::int32_t, std::int32_t> fix_of(const std::string& name) {
    std::ifstream in(nmea_file(name));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (nav::gps::sentence_kind(line) != nav::gps::SentenceKind::Rmc) continue;
      auto rmc = nav::gps::decode_rmc(line);
      auto back = [](std::int32_t mas) {
        return static_cast<std::int32_t>(static_cast<double>(PosDet_ToInfoUnits(mas)) * 19.311905);
      };
      return {back(rmc.longitude), back(rmc.latitude)};
    }
    return {0, 0};
  }
  static std::string coordinate(std::int32_t value, int style) {
    char text[32];
    Applet_FormatCoordinate(nullptr, text, 0, value, style, 0);
    return text;
  }

  std::unique_ptr<platform::test::RunningTool> replay_;
};

// A service page's position link with "restrict=0" sends the position to its "url"; the same
// link on another host's page asks first.
TEST_F(PositionTest, LocationRepliesGoToTheServicesOwnTargetOnly) {
  replay("fix.nmea");
  begin();
  const auto [lon, lat] = fix_of("fix.nmea");
  struct Case {
    const char* parameters;
    const char* reply;  // the query up to "lat="
    int unit;
  } cases[] = {
      {"datum=1&unit=0&url=/loc", "/loc?ver=1&datum=1&unit=0&lat=", 0},
      {"datum=1&unit=1&url=/loc%3Fa%3D1", "/loc?a=1&ver=1&datum=1&unit=1&lat=", 1},
      {"datum=2&unit=x&url=/loc", "/loc?ver=1&datum=0&unit=0&lat=", 0},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    app_->screenMode = MODE_PAGE;
    Helper_strlcpy(app_->pageUrl, server_.url("/p").c_str(), sizeof app_->pageUrl);
    // The base URL of string 99 without a trailing "/".
    const std::string base = server_.url("/").substr(0, server_.url("/").size() - 1);
    Helper_strlcpy(app_->page->baseUrl, base.c_str(), sizeof app_->page->baseUrl);
    dispatch(std::string("device:gpsone?restrict=0&") + c.parameters);
    EXPECT_EQ(app_->screenMode, MODE_POSITIONING);
    ASSERT_TRUE(requests_reach(++seen));
    const std::string target = server_.requests().back().target;
    const std::string want = std::string(c.reply) + coordinate(lat, c.unit) + "&lon=" + coordinate(lon, c.unit) + "&alt=";
    EXPECT_EQ(target.substr(0, want.size()), want) << target;
    const auto time = target.find("&time=");
    ASSERT_NE(time, std::string::npos);
    EXPECT_EQ(target.find("&smaj="), time + 6 + 14) << "time=YYYYMMDDhhmmss";
    EXPECT_NE(target.find("&fm=0"), std::string::npos);
    EXPECT_EQ(app_->posDet, nullptr) << "a single position: positioning ends";
  }
  // The same link on a page of 127.0.0.2: the question first, nothing sent.
  coretest::reset();
  app_->screenMode = MODE_PAGE;
  Helper_strlcpy(app_->pageUrl, server_.url("/p", 1).c_str(), sizeof app_->pageUrl);
  dispatch("device:gpsone?restrict=0&datum=1&unit=0&url=/loc");
  EXPECT_EQ(app_->screenMode, MODE_POS_QUESTION);
  EXPECT_EQ(count("Track_Reset"), 0);
  EXPECT_EQ(server_.requests().size(), seen);
}

// The route-search origin and the map at the position.
TEST_F(PositionTest, RouteOriginAndMapAtThePosition) {
  replay("fix.nmea");
  begin();
  const auto [lon, lat] = fix_of("fix.nmea");
  Helper_strlcpy(app_->pendingLink, server_.url("/route?q=1").c_str(), sizeof app_->pendingLink);
  ASSERT_EQ(Pos_Request(app_, MODE_POS_ROUTE, 0, 0, 0), 0);
  ASSERT_TRUE(requests_reach(1));
  EXPECT_EQ(server_.requests().back().target,
            "/route?q=1&org_datum=1&org_unit=0&org_lat=" + coordinate(lat, 0) + "&org_lon=" + coordinate(lon, 0) + "&org_fm=0");

  const std::string centre = "MapCenterX=" + std::to_string(lon) + "&MapCenterY=" + std::to_string(lat);
  struct Case {
    const char* link;
    std::string icon;
  } cases[] = {
      {"device:gpsmap?restrict=0&MapScale=5", "Icon0=10001," + std::to_string(lon) + "," + std::to_string(lat) + ",,,1,0"},
      {"device:gpsmap?restrict=0&Icon0=7,1,2,home,,259,4&Route1=a",
       "Icon0=7," + std::to_string(lon) + "," + std::to_string(lat) + ",home,,3,4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    coretest::reset();
    app_->screenMode = MODE_PAGE;
    Helper_strlcpy(app_->pageUrl, server_.url("/p").c_str(), sizeof app_->pageUrl);
    dispatch(c.link);
    ASSERT_TRUE(pump_positions([&] { return count("MapOne_OpenUrl") > 0; }));
    const std::string opened = call_texts().back();
    EXPECT_EQ(opened.rfind("MapOne_OpenUrl(device:mapone?" + centre + "&MapScale=", 0), 0u) << opened;
    EXPECT_NE(opened.find("&MapAngle=0&" + c.icon + "&"), std::string::npos) << opened;
  }
}

// Failures: no receiver, 30 failed answers while tracking on the map, the hour's limit, a
// repeated answer, and KEY_CLR while positioning.
TEST_F(PositionTest, FailuresLimitsAndRepeats) {
  // No receiver (no COM3): the notice of unrecognised GPS messages, over the map.
  begin();
  app_->screenMode = MODE_NOTICE;
  app_->prevScreenMode = MODE_MAP;
  dispatch("device:gps_retry");
  ASSERT_TRUE(pump_positions([&] { return app_->builtinPageId == RES_STR_GPS_UNRECOGNISED; }));
  EXPECT_EQ(app_->screenMode, MODE_NOTICE);
  EXPECT_EQ(app_->prevScreenMode, MODE_MAP);
  EXPECT_EQ(app_->posDet, nullptr);
  end();

  // A receiver without a fix: 30 failed answers in a row while tracking on the map.
  replay("status_v.nmea");
  begin();
  app_->screenMode = MODE_MAP;
  ASSERT_EQ(Pos_Request(app_, 1, 2, 1, 0), 0);
  EXPECT_EQ(Pos_IsTracking(app_), 1);
  // (Each failed answer waits for the request's second and the 3,000 ms retry: the clock runs fast.)
  ASSERT_TRUE(pump_positions([&] { return app_->screenMode == MODE_NOTICE; }, 100));
  EXPECT_EQ(app_->posFailCount, 0) << "reset when positioning stopped";
  EXPECT_EQ(app_->screenMode, MODE_NOTICE);
  EXPECT_EQ(app_->builtinPageId, RES_STR_POS_UNCONFIRMED);
  EXPECT_EQ(app_->posDet, nullptr);
  end();

  // The hour's limit (as a map screen sets it) and a repeated answer.
  replay("fix.nmea");
  begin();
  app_->posTimeLimit = 3600;
  app_->screenMode = MODE_MAP;
  ASSERT_EQ(Pos_Request(app_, 1, 2, 1, 0), 0);
  ASSERT_TRUE(pump_positions([&] { return count("Track_AddFix") >= 1; }));
  // The same time stamp again reaches the track no second time.
  const std::uint32_t first = app_->lastFixTime;
  app_->posRequest.info.timestamp = first;
  app_->posRequest.info.status = 0;
  app_->posRequest.info.fields = 3;
  IShell_CancelTimer(app_->shell, Pos_OnRetryTimer, app_);
  Pos_OnInfo(&app_->posRequest);
  EXPECT_EQ(count("Track_AddFix"), 1);
  // An hour after the first fix of the run: the question whether to go on.
  fake_.clock().advance(3600 * 1000);
  ASSERT_TRUE(pump_positions([&] { return app_->screenMode == MODE_NOTICE; }));
  EXPECT_EQ(app_->builtinPageId, RES_STR_POS_OLD);
  EXPECT_EQ(app_->posDet, nullptr);

  // KEY_CLR while positioning stops it.
  app_->screenMode = MODE_PAGE;
  Helper_strlcpy(app_->pendingLink, server_.url("/route").c_str(), sizeof app_->pendingLink);
  ASSERT_EQ(Pos_Request(app_, MODE_POS_ROUTE, 0, 0, 0), 0);
  EXPECT_EQ(app_->screenMode, MODE_POSITIONING);
  EXPECT_NE(app_->posDet, nullptr);
  EXPECT_EQ(Applet_HandleEvent(app_, EVT_KEY, KEY_CLR, 0), 1);
  EXPECT_EQ(app_->posDet, nullptr);
}

// The mended bounds: texts that do not fit start nothing and write nothing past a buffer.
TEST_F(PositionTest, OverlongLinksStartNothing) {
  begin(addresses({{99, "http://127.0.0.1/" + std::string(480, 'b')}}));
  Helper_strlcpy(app_->pageUrl, server_.url("/p").c_str(), sizeof app_->pageUrl);
  Helper_strlcpy(app_->page->baseUrl, ("http://127.0.0.1/" + std::string(483, 'b')).c_str(), sizeof app_->page->baseUrl);
  const std::string long_link = "device:gpsone?restrict=0&url=http://127.0.0.1/" + std::string(1500, 'x');
  const std::string relative = "device:gpsone?restrict=0&url=/" + std::string(870, 'y');
  for (const std::string& link : {long_link, relative}) {
    SCOPED_TRACE(link.size());
    coretest::reset();
    app_->screenMode = MODE_PAGE;
    dispatch(link);
    EXPECT_EQ(count("Track_Reset"), 0) << "no request";
    EXPECT_LT(std::strlen(app_->pendingLink), sizeof app_->pendingLink);
  }
  EXPECT_EQ(Pos_HandleGpsLink(app_, long_link.c_str()), 0);
  EXPECT_EQ(Pos_ShowMapAtPosition(app_, ("device:gpsmap?" + std::string(1500, 'z')).c_str()), 0);
  EXPECT_EQ(count("Track_Reset"), 0);
  coretest::reset();
  EXPECT_EQ(Applet_HandleStartArgument(app_, ("routesearch:" + std::string(2000, 'r')).c_str()), 0);
  EXPECT_EQ(count("Track_Reset"), 0);
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace browsertest
