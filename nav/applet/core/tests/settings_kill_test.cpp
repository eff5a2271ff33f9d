// Saves of "mviewer.cnf" cut by SIGKILL: at each file step of a save by a kill line of the
// device profile, and at 200 instants spread over the saves by the test (four rounds of 50 that
// can run side by side). After every kill a fresh applet loads one of the two contents, never
// the defaults, and the folder holds the file and at most its temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "nav/applet/core/tests/core_fixture.h"
#include "nav/applet/core/tests/settings_saves.h"
#include "nav/env/applet_record.h"
#include "platform/testing/device_tool.h"
#include "platform/testing/kill_harness.h"

namespace {

using namespace coretest;

class SettingsKill : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    start(240, 320, false);
    put(0);
  }
  void put(int which) {
    const auto& c = settingssaves::content(which);
    device_.write_file("Nav/mviewer.cnf", std::string(c.begin(), c.end()));
  }
  // Which content a fresh applet loads (0 or 1), or -1 when it loads neither or the folder
  // holds other files than the settings file and its temporary file.
  int found() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(device_.fs() / "Nav")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    if (names != std::vector<std::string>{"mviewer.cnf"} && names != std::vector<std::string>{"mviewer.cnf", "mviewer.cnf.new"})
      return -1;
    IApplet* applet = nullptr;
    if (!AppletRecord_New(sizeof(MViewerApp), CLSID_NAVAPPLET, env_->shell, Env_GetModule(env_), nullptr, nullptr, &applet))
      return -1;
    auto* app = static_cast<MViewerApp*>(static_cast<AppletHeader*>(applet));
    int which = -1;
    if (Settings_LoadFile(app, APP_SETTINGS_FILE) == 0)
      for (int w = 0; w < 2; ++w)
        if (std::equal(std::begin(app->settings), std::end(app->settings), settingssaves::content(w).begin())) which = w;
    applet->ops->Release(applet);
    return which;
  }
};

TEST_F(SettingsKill, AKillAtEachStepOfASaveLeavesTheOldOrTheNewContent) {
  struct Case {
    const char* site;
    const char* subject;
    int pass;
  } cases[] = {
      {"file.open", "\\Nav\\mviewer.cnf.new", 1},  {"file.open", "\\Nav\\mviewer.cnf.new", 2},
      {"file.write", "\\Nav\\mviewer.cnf.new", 1}, {"file.write", "\\Nav\\mviewer.cnf.new", 2},
      {"file.move", "\\Nav\\mviewer.cnf.new", 1},  {"file.move", "\\Nav\\mviewer.cnf.new", 2},
      {"file.move", "\\Nav\\mviewer.cnf", 1},      {"file.move", "\\Nav\\mviewer.cnf", 2},
  };
  for (const auto& c : cases) {
    const std::string key = std::string(c.site) + ":" + c.subject;
    const std::string what = key + " = kill," + std::to_string(c.pass);
    put(0);
    ASSERT_TRUE(device_.device().update_setting("faults", key, "kill," + std::to_string(c.pass)).ok());
    const auto run = platform::test::run_tool("settings_saver", {"saves", "4"});
    ASSERT_TRUE(device_.device().remove_setting("faults", key).ok());

    EXPECT_TRUE(platform::test::killed_by_sigkill(run.wait_status)) << what << ": status " << run.wait_status;
    // Each save takes each step once, so the kill comes in the save of its pass.
    const int saves_before = c.pass - 1;
    std::string expected_output;
    for (int i = 0; i < saves_before; ++i) expected_output += "saved 0\n";
    EXPECT_EQ(run.output, expected_output) << what;
    // The saver writes content 1 first, then content 0, ...
    EXPECT_EQ(found(), saves_before % 2 == 1 ? 1 : 0) << what;
  }
}

class SettingsKillRounds : public SettingsKill, public ::testing::WithParamInterface<int> {};

TEST_P(SettingsKillRounds, KillsAtInstantsSpreadOverTheSavesLeaveOneWholeContent) {
  platform::test::SaverServer savers("settings_saver", {"serve"});
  ASSERT_GT(savers.save_micros(), 0);
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Anywhere in a saver's first two saves and the start of its third.
  std::uniform_int_distribution<long long> instant(0, savers.save_micros() * 9 / 4);
  int seen[2] = {0, 0};
  for (int kill = 0; kill < 50; ++kill) {
    const int status = savers.kill_after(kill, instant(random));
    ASSERT_TRUE(platform::test::killed_by_sigkill(status)) << "kill " << kill << ": status " << status;
    const int which = found();
    ASSERT_NE(which, -1) << "kill " << kill;
    ++seen[which];
  }
  RecordProperty("first_content_found", seen[0]);
  RecordProperty("second_content_found", seen[1]);
  RecordProperty("save_micros", static_cast<int>(savers.save_micros()));
  // The next save goes through past whatever the last kill left.
  IApplet* applet = nullptr;
  ASSERT_EQ(AppletRecord_New(sizeof(MViewerApp), CLSID_NAVAPPLET, env_->shell, Env_GetModule(env_), nullptr, nullptr, &applet), 1);
  auto* app = static_cast<MViewerApp*>(static_cast<AppletHeader*>(applet));
  std::copy(settingssaves::content(1).begin(), settingssaves::content(1).end(), app->settings);
  EXPECT_EQ(Settings_SaveFile(app, APP_SETTINGS_FILE), 0);
  applet->ops->Release(applet);
  EXPECT_EQ(found(), 1);
  EXPECT_FALSE(std::filesystem::exists(device_.fs() / "Nav" / "mviewer.cnf.new"));
}

INSTANTIATE_TEST_SUITE_P(FourRounds, SettingsKillRounds, ::testing::Range(0, 4));

}  // namespace
