// Rewrites of the palette store cut by SIGKILL at every pass of every file step of the write:
// after each kill a viewer created on the folder finds a verified store, the old one or the new,
// and the folder holds at most the store's checked copy and its temporary file beside it.
#include <algorithm>
#include <string>
#include <vector>

#include "nav/mapviewer/testdata/town_builder.h"
#include "nav/mapviewer/tests/mviewer_fixture.h"
#include "nav/mapviewer/viewer_data.h"
#include "platform/device/device.h"
#include "platform/testing/kill_harness.h"
#include "tools/fixture-server/fixture_server.h"
#include "tools/map-fixture/map_server.h"

namespace nav::viewer::test {
namespace {

class PaletteKill : public ViewerTest {
 protected:
  // The store with stamp A, written as the viewer writes it.
  void store_a() {
    const auto a = td::BuildPalette({});
    ASSERT_EQ(Store_Write(shell_, module_, "default.vlf", "palette.db", a.data(), static_cast<std::uint32_t>(a.size())), 0);
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dev_.fs() / "Nav")) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(PaletteKill, AKillAtEveryStepOfAStoreWriteLeavesTheOldOrTheNewStore) {
  put_icons();
  struct Site {
    const char* site;
    const char* subject;
  } sites[] = {
      {"file.open", "\\Nav\\palette.db.chk.new"}, {"file.write", "\\Nav\\palette.db.chk.new"},
      {"file.move", "\\Nav\\palette.db.chk.new"}, {"file.read", "\\Nav\\palette.db.chk"},
      {"file.move", "\\Nav\\palette.db.chk"},     {"file.move", "\\Nav\\palette.db"},
  };
  int runs = 0;
  bool sawB = false;
  for (const Site& site : sites) {
    int killed = 0;
    // Every pass of the site until the write goes through unkilled.
    for (int pass = 1; pass <= 40; ++pass) {
      store_a();
      const std::string key = std::string(site.site) + ":" + site.subject;
      const std::string what = key + " = kill," + std::to_string(pass);
      platform::test::ToolRun run;
      ASSERT_TRUE(platform::test::run_with_kill_line(dev_.device(), key, pass, "palette_saver", {"write"}, &run));
      ++runs;
      const bool wasKilled = platform::test::killed_by_sigkill(run.wait_status);
      if (wasKilled) {
        ++killed;
        EXPECT_EQ(run.output, "") << what;
      } else {
        EXPECT_EQ(run.output, "stored\n") << what << ": status " << run.wait_status;
      }
      ASSERT_NE(create(), nullptr) << what;
      EXPECT_EQ(last_error(), 0) << what;
      const std::string stamp = state()->paletteStamp;
      EXPECT_TRUE(stamp == "A000000000" || stamp == "B000000000") << what << ": " << stamp;
      if (!wasKilled) EXPECT_EQ(stamp, "B000000000") << what;
      sawB = sawB || stamp == "B000000000";
      for (const std::string& n : names())
        EXPECT_TRUE(n == "palette.db" || n == "palette.db.chk" || n == "palette.db.chk.new" || n == "icon.db")
            << what << ": " << n;
      if (!wasKilled) break;
    }
    EXPECT_GE(killed, 1) << site.site << ":" << site.subject << " was never reached";
  }
  EXPECT_TRUE(sawB);
  EXPECT_GE(runs, 8);
  // The next write goes through past whatever the last kill left.
  store_a();
  EXPECT_FALSE(data_file_exists("palette.db.chk"));
  EXPECT_FALSE(data_file_exists("palette.db.chk.new"));
}

// A reply with the viewer data rewrites the three stores one after the other; a kill at any
// step of any of them leaves each store old or new and whole, in the reply's order. The saver
// fetches the reply as a viewer does: its web interface asks the town's map server on loopback.
TEST_F(PaletteKill, AKillWhileAReplyRewritesTheStoresLeavesEachOldOrNew) {
  ASSERT_TRUE(dev_.device().update_setting("connection", "behaviour", "connected"));
  const mapfixture::MapServer map(td::BuildTown());
  fixture::Server server;
  map.install(server, "/map");
  const std::string url = server.url("/map");
  const char* stores[] = {"palette.db", "icon.db", "mark.db"};
  const char* steps[][2] = {{"file.open", ".chk.new"}, {"file.write", ".chk.new"}, {"file.move", ".chk.new"},
                            {"file.read", ".chk"},     {"file.move", ".chk"},      {"file.move", ""}};
  int runs = 0;
  for (int which = 0; which < 3; ++which) {
    for (const auto& step : steps) {
      const std::string key = std::string(step[0]) + ":\\Nav\\" + stores[which] + step[1];
      int killed = 0;
      for (int pass = 1; pass <= 40; ++pass) {
        for (const char* name : stores) std::filesystem::remove(dev_.fs() / "Nav" / name);
        store_a();
        put_icons();
        const std::string what = key + " = kill," + std::to_string(pass);
        platform::test::ToolRun run;
        server.clear_log();
        ASSERT_TRUE(
            platform::test::run_with_kill_line(dev_.device(), key, pass, "palette_saver", {"reply", url}, &run));
        ++runs;
        const bool wasKilled = platform::test::killed_by_sigkill(run.wait_status);
        if (wasKilled)
          ++killed;
        else
          EXPECT_EQ(run.output, "stored\n") << what << ": status " << run.wait_status << ": " << run.errors;
        // Each run asked once, for the viewer data again.
        const std::vector<fixture::LoggedRequest> asked = server.requests();
        ASSERT_EQ(asked.size(), 1u) << what;
        EXPECT_NE(asked[0].target.find("PFL=2.150.0000000000"), std::string::npos) << what << ": " << asked[0].target;
        ASSERT_NE(create(), nullptr) << what;
        EXPECT_EQ(last_error(), 0) << what;
        const std::string stamp = state()->paletteStamp;
        EXPECT_TRUE(stamp == "A000000000" || stamp == td::kTownStamp) << what << ": " << stamp;
        // The palette comes first: a kill at a later store finds it written.
        if (which > 0 || !wasKilled) EXPECT_EQ(stamp, td::kTownStamp) << what;
        if (!wasKilled) EXPECT_NE(state()->shieldImage, nullptr) << what;
        for (const std::string& n : names()) {
          bool allowed = false;
          for (const char* s : stores)
            for (const char* tail : {"", ".chk", ".chk.new"}) allowed = allowed || n == std::string(s) + tail;
          EXPECT_TRUE(allowed) << what << ": " << n;
        }
        if (!wasKilled) break;
      }
      EXPECT_GE(killed, 1) << key << " was never reached";
    }
  }
  EXPECT_GE(runs, 36);
}

}  // namespace
}  // namespace nav::viewer::test
