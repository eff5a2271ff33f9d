// Saves of a package cut by SIGKILL: at each file step of a save by a kill line of the device
// profile, and at 200 instants spread over the saves by the test (four rounds of 50 that can run
// side by side). After every kill the package
// is the old one or the new one, whole and verifiable, with at most its temporary file beside it.
#include <algorithm>
#include <string>
#include <vector>

#include "nav/applet/archive.h"
#include "nav/applet/tests/applet_fixture.h"
#include "nav/applet/tests/archive_saves.h"
#include "platform/testing/kill_harness.h"

namespace {

class ArchiveKill : public applettest::AppletTest {
 protected:
  void SetUp() override {
    AppletTest::SetUp();
    start();
    ASSERT_EQ(Archive_New(shell_, module_, &archive_), NAV_SUCCESS);
    // The two packages as whole files, written by this process.
    for (int which = 0; which < 2; ++which) {
      const auto p = archivesaves::package(which);
      ASSERT_EQ(IArchive_WriteAll(archive_, archivesaves::kPackage, p.entries.data(), static_cast<int>(p.entries.size()),
                                  &archivesaves::kDate),
                static_cast<int>(p.entries.size()));
      bytes_[which] = data_file(archivesaves::kPackage);
      ASSERT_EQ(IArchive_Verify(archive_, archivesaves::kPackage), 1);
    }
    ASSERT_NE(bytes_[0], bytes_[1]);
  }
  void TearDown() override {
    if (archive_) IArchive_Release(archive_);
    AppletTest::TearDown();
  }

  // Which package is there (0 or 1), or -1 when it is neither whole; the folder may hold the
  // package and its temporary file only. Both packages verify (SetUp), so the same bytes do.
  int found() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dev_.fs() / "Nav")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    if (names != std::vector<std::string>{"cache.db"} && names != std::vector<std::string>{"cache.db", "cache.db.new"})
      return -1;
    const auto now = data_file(archivesaves::kPackage);
    return now == bytes_[0] ? 0 : now == bytes_[1] ? 1 : -1;
  }

  IArchive* archive_ = nullptr;
  std::vector<std::uint8_t> bytes_[2];
};

TEST_F(ArchiveKill, AKillAtEachStepOfASaveLeavesTheOldOrTheNewPackage) {
  struct Case {
    const char* site;
    const char* subject;
    int pass;
    int saves_before;  // saves completed before the kill
  } cases[] = {
      {"file.open", "\\Nav\\cache.db.new", 1, 0}, {"file.open", "\\Nav\\cache.db.new", 2, 1},
      {"file.write", "\\Nav\\cache.db.new", 1, 0}, {"file.write", "\\Nav\\cache.db.new", 2, 0},
      {"file.move", "\\Nav\\cache.db.new", 1, 0}, {"file.move", "\\Nav\\cache.db.new", 2, 1},
      {"file.move", "\\Nav\\cache.db", 1, 0},     {"file.move", "\\Nav\\cache.db", 2, 1},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.site) + ":" + c.subject + " = kill," + std::to_string(c.pass);
    const auto p = archivesaves::package(0);
    ASSERT_EQ(IArchive_WriteAll(archive_, archivesaves::kPackage, p.entries.data(), static_cast<int>(p.entries.size()),
                                &archivesaves::kDate),
              static_cast<int>(p.entries.size()));
    const std::string key = std::string(c.site) + ":" + c.subject;
    platform::test::ToolRun run;
    ASSERT_TRUE(platform::test::run_with_kill_line(dev_.device(), key, c.pass, "archive_saver", {"saves", "4"}, &run));

    EXPECT_TRUE(platform::test::killed_by_sigkill(run.wait_status)) << what << ": status " << run.wait_status;
    std::string expected_output;
    for (int i = 0; i < c.saves_before; ++i) expected_output += "saved " + std::to_string(i % 2 == 0 ? 9 : 6) + "\n";
    EXPECT_EQ(run.output, expected_output) << what;
    // The saver writes package 1 first, then package 0, ...
    EXPECT_EQ(found(), c.saves_before % 2 == 1 ? 1 : 0) << what;
  }
}

class ArchiveKillRounds : public ArchiveKill, public ::testing::WithParamInterface<int> {};

TEST_P(ArchiveKillRounds, KillsAtInstantsSpreadOverTheSavesLeaveOneWholePackage) {
  // Anywhere in a saver's first save and the start of its second.
  const auto rounds = platform::test::kill_at_random_instants("archive_saver", {"serve"}, 50, 5,
                                                              [&](int, std::string* problem) {
                                                                const int which = found();
                                                                if (which < 0) *problem = "neither package";
                                                                return which;
                                                              });
  ASSERT_TRUE(rounds.result);
  platform::test::record_kill_rounds(rounds, "first_package_found", "second_package_found");
  // The next save goes through past whatever the last kill left.
  const auto p = archivesaves::package(1);
  ASSERT_EQ(IArchive_WriteAll(archive_, archivesaves::kPackage, p.entries.data(), static_cast<int>(p.entries.size()),
                              &archivesaves::kDate),
            static_cast<int>(p.entries.size()));
  EXPECT_EQ(found(), 1);
  EXPECT_EQ(IArchive_Verify(archive_, archivesaves::kPackage), 1);
  EXPECT_FALSE(data_file_exists("cache.db.new"));
}

INSTANTIATE_TEST_SUITE_P(FourRounds, ArchiveKillRounds, ::testing::Range(0, 4));

}  // namespace
