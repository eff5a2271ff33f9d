// Saves of "mviewer.cnf" cut by SIGKILL: at each file step of a save by a kill line of the
// device profile (the saves made directly and by the settings query), and at 200 instants spread over the saves by the test (four rounds of 50 that
// can run side by side). After every kill a fresh applet loads one of the two contents, never
// the defaults, and the folder holds the file and at most its temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nav/applet/core/tests/core_fixture.h"
#include "nav/applet/core/tests/settings_saves.h"
#include "nav/env/applet_record.h"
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
  // Each step once more with the saves made by the settings page's query.
  for (int n = 0; n < 2 * static_cast<int>(std::size(cases)); ++n) {
    const Case& c = cases[n % std::size(cases)];
    const bool query = n >= static_cast<int>(std::size(cases));
    const std::string key = std::string(c.site) + ":" + c.subject;
    const std::string what = key + " = kill," + std::to_string(c.pass) + (query ? " (query)" : "");
    put(0);
    platform::test::ToolRun run;
    std::vector<std::string> args{"saves", "4"};
    if (query) args.insert(args.begin(), "--query");
    ASSERT_TRUE(platform::test::run_with_kill_line(device_.device(), key, c.pass, "settings_saver", args, &run));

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
  // Anywhere in a saver's first two saves and the start of its third.
  const auto rounds = platform::test::kill_at_random_instants("settings_saver", {"serve"}, 50, 9,
                                                              [&](int, std::string* problem) {
                                                                const int which = found();
                                                                if (which < 0) *problem = "neither content";
                                                                return which;
                                                              });
  ASSERT_TRUE(rounds.result);
  platform::test::record_kill_rounds(rounds, "first_content_found", "second_content_found");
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
