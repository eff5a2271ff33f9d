/*
 * Checks devices made in temporary folders: defaults, settings, overrides, host path tokens, the
 * journal and the fixed clock. Several tests change a profile through one Device and then open the
 * same root again, which shows what reached the file and not just memory. The journal and clock
 * calls name no device, so those tests depend on process-wide state that creating or opening a
 * device sets up.
 */
#include "platform/device/device.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "platform/api/time.h"
#include "platform/device/journal.h"
#include "platform/testing/temp_device.h"

using namespace platform;

TEST(Device, NewDeviceHasTheDefaultProfileAndFolders) {
  test::TempDevice dev;
  auto& d = dev.device();
  EXPECT_EQ(d.code_page(), 950u);
  EXPECT_EQ(d.ui_language(), 0x0404);
  EXPECT_EQ(d.setting_int("screen", "width", 0), 240);
  EXPECT_EQ(d.setting_int("screen", "height", 0), 320);
  EXPECT_EQ(d.setting("libraries", "zlib.dll"), "libz.so.1");
  EXPECT_TRUE(std::filesystem::is_directory(dev.fs() / "Windows"));
  EXPECT_TRUE(std::filesystem::is_directory(dev.fs() / "Program Files"));
  // Full access for the owner and none for group or others, which is mode 0700.
  auto perms = std::filesystem::status(d.run_dir()).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST(Device, SettingsPersistAcrossOpens) {
  test::TempDevice dev;
  ASSERT_TRUE(dev.device().update_setting("system", "codepage", "932"));
  auto again = Device::open(dev.root());
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->code_page(), 932u);
  EXPECT_TRUE((*again)->remove_setting("system", "codepage"));
  // The second removal finds nothing, which shows that the first took effect and that false means
  // "was not there".
  EXPECT_FALSE((*again)->remove_setting("system", "codepage"));
}

TEST(Device, AnOverrideHoldsForThisProcessAndLeavesTheProfileFile) {
  test::TempDevice dev;
  ASSERT_TRUE(dev.device().update_setting("fonts", "default_face", "Some Face"));
  // The file's bytes are kept from before the override, so a rewrite that changed anything would
  // show up below.
  std::ifstream before_in(dev.device().profile_path());
  const std::string before{std::istreambuf_iterator<char>(before_in), std::istreambuf_iterator<char>()};
  dev.device().override_setting("fonts", "default_face", "TestFixed");
  EXPECT_EQ(dev.device().setting("fonts", "default_face"), "TestFixed");
  std::ifstream after_in(dev.device().profile_path());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after_in), std::istreambuf_iterator<char>()), before);
  // A later change of the profile does not write the override.
  ASSERT_TRUE(dev.device().update_setting("system", "codepage", "932"));
  auto again = Device::open(dev.root());
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->setting("fonts", "default_face"), "Some Face");
  EXPECT_EQ((*again)->code_page(), 932u);
}

TEST(Device, ExpandsHostPathTokens) {
  auto bin = executable_dir().string();
  EXPECT_EQ(expand_host_path("${bin}/standin"), bin + "/standin");
  EXPECT_EQ(expand_host_path("libz.so.1"), "libz.so.1");
}

TEST(Device, JournalKeepsOneRecordPerLine) {
  test::TempDevice dev;
  // Quotes, a double space and non-ASCII text have to come back unchanged from the JSON line.
  journal("process.start", {{"command_line", "a  \"b\" 中文"}});
  journal("led", {{"index", 1}, {"on", true}});
  auto records = read_journal(dev.device());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["event"], "process.start");
  EXPECT_EQ(records[0]["command_line"], "a  \"b\" 中文");
  EXPECT_EQ(records[1]["on"], true);
  EXPECT_TRUE(records[1].contains("time"));
}

// "[system] fixed_time" stops the wall clock at a local time of the device's zone; the tick
// count runs on. A value that is not a date and a time of day makes the profile unusable.
TEST(Device, AFixedTimeFixesTheWallClockInTheDevicesZone) {
  test::TempDevice dev;
  ASSERT_TRUE(dev.device().update_setting("system", "fixed_time", "2026-01-01 09:41"));
  // Opening the device is what applies fixed_time to the clock that GetLocalTime and GetSystemTime
  // read.
  auto fixed = Device::open(dev.root());
  ASSERT_TRUE(fixed);
  SYSTEMTIME local{}, utc{};
  GetLocalTime(&local);
  GetSystemTime(&utc);
  EXPECT_EQ(std::make_tuple(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute),
            std::make_tuple(2026, 1, 1, 9, 41));
  EXPECT_EQ(utc.wHour, 1);  // Taipei is eight hours ahead
  const DWORD tick = GetTickCount();
  // Spins until the tick count moves. It would hang if the fixed time stopped the ticks too, so
  // getting past it proves they run; the minute is then checked to be still 41.
  while (GetTickCount() == tick) {
  }
  GetLocalTime(&local);
  EXPECT_EQ(local.wMinute, 41);

  ASSERT_TRUE(dev.device().remove_setting("system", "fixed_time"));
  // The setting is gone from the file, but the clock is released by opening the device again.
  ASSERT_TRUE(Device::open(dev.root()));
  GetLocalTime(&local);
  // The machine's clock again.
  EXPECT_TRUE(local.wYear != 2026 || local.wMonth != 1 || local.wDay != 1 || local.wHour != 9 || local.wMinute != 41);

  // In order: no time of day, month 13, a day February lacks, hour 24, the two halves swapped, and
  // a stray character at the end.
  for (const char* bad : {"2026-01-01", "2026-13-01 09:41", "2026-02-30 09:41", "2026-01-01 24:00", "09:41 2026-01-01",
                          "2026-01-01 09:41x"}) {
    SCOPED_TRACE(bad);
    std::string problem;
    const std::string text = "[system]\nfixed_time = " + std::string(bad) + "\n";
    // Written straight to the file, without going through update_setting. The stream is a
    // temporary, so it is flushed and closed before the open on the next line.
    std::ofstream(dev.device().profile_path(), std::ios::trunc) << text;
    EXPECT_FALSE(Device::open(dev.root(), &problem));
    EXPECT_NE(problem.find(":2: fixed_time is YYYY-MM-DD HH:MM"), std::string::npos) << problem;
  }
}
