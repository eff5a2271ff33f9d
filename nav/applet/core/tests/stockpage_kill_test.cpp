// Downloads of the stock-page package cut by SIGKILL: by kill lines of the device profile at the
// writes of "stockpage.db.new" and at the move that replaces "stockpage.db", and at 100 instants
// spread over the downloads. After every kill "stockpage.db" is byte for byte the old package or
// the new one, passes the package check and opens in a fresh applet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nav/applet/archive.h"
#include "nav/applet/core/tests/core_fixture.h"
#include "nav/applet/core/tests/stock_packages.h"
#include "nav/applet/image/stock_page.h"
#include "nav/env/applet_record.h"
#include "platform/testing/kill_harness.h"
#include "tools/fixture-server/fixture_server.h"

namespace {

using namespace coretest;

constexpr std::size_t kPackageSize = 600 * 1024;  // larger than the page buffer
constexpr std::size_t kReadChunk = APP_PAGE_BUFFER_SIZE;

class StockPageKill : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_TRUE(device_.device().update_setting("connection", "behaviour", "connected"));
    for (int k = 0; k < 2; ++k) {
      fixture::Route route = fixture::parse_route("@path /pkg" + std::to_string(k) +
                                                  "\nHTTP/1.1 200 OK\nContent-Type: application/octet-stream\n");
      route.body = content(k);
      server_.add_route(route);
    }
    start(240, 320, false);
    put(0);
  }
  static const std::string& content(int which) {
    static const std::string packages[2] = {stockpackages::package("0000000005", kPackageSize),
                                            stockpackages::package("0000000006", kPackageSize + 1000)};
    return packages[which];
  }
  void put(int which) { device_.write_file("Nav/stockpage.db", content(which)); }
  std::vector<std::string> args(std::vector<std::string> first) {
    first.push_back("http://127.0.0.1:" + std::to_string(server_.port()));
    return first;
  }
  // Which package "stockpage.db" holds (0 or 1), or -1 when it is neither, fails the check or
  // does not open in a fresh applet.
  int found(std::string* problem = nullptr) {
    const std::string bytes = device_.read_file("Nav/stockpage.db");
    int which = -1;
    for (int w = 0; w < 2; ++w)
      if (bytes == content(w)) which = w;
    auto fail = [&](const char* why) {
      if (problem) *problem = why;
      return -1;
    };
    if (which < 0) return fail("neither package");
    IApplet* applet = nullptr;
    if (!AppletRecord_New(sizeof(MViewerApp), CLSID_NAVAPPLET, env_->shell, Env_GetModule(env_), nullptr, nullptr, &applet))
      return fail("no applet");
    auto* app = static_cast<MViewerApp*>(static_cast<AppletHeader*>(applet));
    const int opened = StockPage_Open(app);
    const int verified = StockPage_Verify(app);
    applet->ops->Release(applet);
    if (opened != 1 || verified != 1) return fail("does not open");
    return which;
  }

  fixture::Server server_;
};

TEST_F(StockPageKill, AKillAtEachWriteAndAtTheMoveLeavesTheOldPackage) {
  // One undisturbed download writes the package in reads of the page buffer's size.
  const int writes = static_cast<int>((content(1).size() + kReadChunk - 1) / kReadChunk);
  ASSERT_GE(writes, 2);
  platform::test::ToolRun run;
  const std::string write_key = "file.write:\\Nav\\stockpage.db.new";
  // Past the last write of one download: it goes through (so `writes` counted them all).
  ASSERT_TRUE(platform::test::run_with_kill_line(device_.device(), write_key, writes + 1, "stockpage_updater",
                                                 args({"saves", "1"}), &run));
  EXPECT_FALSE(platform::test::killed_by_sigkill(run.wait_status)) << run.wait_status;
  EXPECT_EQ(run.output, "saved 1\n");
  EXPECT_EQ(found(), 1);
  struct Case {
    std::string key;
    int pass;
  } cases[] = {
      {write_key, 1},
      {write_key, writes / 2},
      {write_key, writes},
      {"file.move:\\Nav\\stockpage.db.new", 1},
      {"file.move:\\Nav\\stockpage.db", 1},
  };
  for (const Case& c : cases) {
    const std::string what = c.key + " = kill," + std::to_string(c.pass);
    SCOPED_TRACE(what);
    put(0);
    ASSERT_TRUE(platform::test::run_with_kill_line(device_.device(), c.key, c.pass, "stockpage_updater",
                                                   args({"saves", "1"}), &run));
    EXPECT_TRUE(platform::test::killed_by_sigkill(run.wait_status)) << "status " << run.wait_status;
    EXPECT_EQ(run.output, "");
    std::string problem;
    EXPECT_EQ(found(&problem), 0) << problem;
  }
  // The next download goes through past what a kill left.
  ASSERT_TRUE(platform::test::run_with_kill_line(device_.device(), write_key, 1000, "stockpage_updater",
                                                 args({"saves", "1"}), &run));
  EXPECT_EQ(run.output, "saved 1\n");
  EXPECT_EQ(found(), 1);
  EXPECT_FALSE(std::filesystem::exists(device_.fs() / "Nav" / "stockpage.db.new"));
}

TEST_F(StockPageKill, KillsAtInstantsSpreadOverTheDownloadsLeaveOnePackage) {
  const auto rounds = platform::test::kill_at_random_instants("stockpage_updater", args({"serve"}), 100, 6,
                                                              [&](int, std::string* problem) { return found(problem); });
  ASSERT_TRUE(rounds.result);
  platform::test::record_kill_rounds(rounds, "old_package_found", "new_package_found");
}

}  // namespace
