/*
 * Checks the memory, version, processor, platform text and power calls against a temporary device.
 * The tests read the default answers first, then change one setting and ask again, so each changed
 * value must show in the very next call without a restart. Failing calls are checked for their
 * error code and, where it matters, for what they still report. The power tests also read the
 * journal and open the device a second time, because the power state belongs to the device and not
 * to the process.
 */
#include "platform/api/sysinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/device/journal.h"
#include "platform/testing/temp_device.h"

using namespace platform;

namespace {

class SystemQueries : public ::testing::Test {
 protected:
  // A failed ASSERT returns only from this helper: the test is marked as failed but carries on
  // with the old setting.
  void set(const char* key, const char* value) { ASSERT_TRUE(dev.device().update_setting("system", key, value)); }
  test::TempDevice dev;
};

// Returns copies in journal order, so index 0 is the oldest matching record.
std::vector<nlohmann::json> records_of(const Device& d, std::string_view event) {
  std::vector<nlohmann::json> out;
  for (auto& r : read_journal(d))
    if (r["event"] == event) out.push_back(r);
  return out;
}

}  // namespace

TEST_F(SystemQueries, MemoryStatusComesFromTheProfile) {
  MEMORYSTATUS status{};
  GlobalMemoryStatus(&status);
  // The caller left the length at zero; the call fills it in itself.
  EXPECT_EQ(status.dwLength, sizeof(MEMORYSTATUS));
  EXPECT_EQ(status.dwTotalPhys, 64u << 20);
  EXPECT_EQ(status.dwAvailPhys, 32u << 20);
  // The load is the used share in percent: (64 - 32) / 64 = 50.
  EXPECT_EQ(status.dwMemoryLoad, 50u);
  EXPECT_EQ(status.dwTotalPageFile, 0u);
  EXPECT_GE(status.dwTotalVirtual, status.dwAvailVirtual);

  // A device low on memory, as the host program's start-up check sees it (below 4 MiB).
  set("memory_available", "3145728");
  GlobalMemoryStatus(&status);
  // 3145728 is 3 MiB, below the limit of 0x400000 = 4194304 in the next check.
  EXPECT_EQ(status.dwAvailPhys, 3145728u);
  EXPECT_LT(status.dwAvailPhys, 0x400000u);
  // More available than there is cannot be.
  set("memory_available", "99999999999");
  GlobalMemoryStatus(&status);
  // The setting is also larger than 32 bits can hold, so the answer must be the total and not the
  // low bits of the number.
  EXPECT_EQ(status.dwAvailPhys, status.dwTotalPhys);
}

TEST_F(SystemQueries, VersionNeedsThePresetSize) {
  OSVERSIONINFO info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionEx(&info));
  EXPECT_EQ(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  EXPECT_EQ(info.dwBuildNumber, 1700u);
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_CE);
  EXPECT_EQ(info.szCSDVersion[0], u'\0');

  set("os_major", "4");
  set("os_minor", "21");
  // The size set before the first call is still in the record, so it can be used again as it is.
  ASSERT_TRUE(GetVersionEx(&info));
  EXPECT_EQ(info.dwMajorVersion, 4u);
  EXPECT_EQ(info.dwMinorVersion, 21u);

  // Zero-initialised, so its size field is 0 and the call must refuse to fill it.
  OSVERSIONINFO unset{};
  EXPECT_FALSE(GetVersionEx(&unset));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(SystemQueries, ProcessorCount) {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, 1u);
  EXPECT_EQ(info.dwActiveProcessorMask, 1u);
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_ARM);
  set("processors", "2");
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, 2u);
  // One bit for each processor: two processors give binary 11, which is 3.
  EXPECT_EQ(info.dwActiveProcessorMask, 3u);
}

TEST_F(SystemQueries, PlatformTypeAndOemText) {
  char16_t text[260];
  // The second argument counts bytes, not characters: sizeof text is 260 * 2 = 520.
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof text, text, 0));
  EXPECT_EQ(std::u16string(text), u"PocketPC");
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETOEMINFO, 128, text, 0));
  EXPECT_EQ(std::u16string(text), u"Calvora Phone");

  set("platform", "SmartPhone");
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof text, text, 0));
  EXPECT_EQ(std::u16string(text), u"SmartPhone");

  struct Case {
    UINT action;
    UINT bytes;
    bool ok;
    DWORD error;
  };
  // "SmartPhone" and its terminator are 22 bytes.
  const Case cases[] = {
      {SPI_GETPLATFORMTYPE, 22, true, 0},
      {SPI_GETPLATFORMTYPE, 21, false, ERROR_INSUFFICIENT_BUFFER},
      {SPI_GETPLATFORMTYPE, 0, false, ERROR_INSUFFICIENT_BUFFER},
      {48 /* work area */, sizeof text, false, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Cleared in each round so that an error left by the previous case cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(SystemParametersInfoW(c.action, c.bytes, text, 0), c.ok ? TRUE : FALSE);
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  // The stated size would be enough, so the null buffer alone causes this error, and it differs
  // from the one for a short buffer.
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETOEMINFO, 128, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SystemQueries, DeviceInformationRequestAnswersTheOemText) {
  // The request reads from its input which text is wanted, using the same number as
  // SystemParametersInfoW.
  DWORD item = SPI_GETOEMINFO;
  BYTE out[64];
  DWORD returned = 0;
  ASSERT_TRUE(KernelIoControl(IOCTL_HAL_GET_DEVICE_INFO, &item, sizeof item, out, sizeof out, &returned));
  // 13 characters and the terminator make 14 units, or 28 bytes.
  EXPECT_EQ(returned, sizeof(u"Calvora Phone"));
  char16_t units[32];
  // Copied because a byte array need not be aligned for char16_t. Dividing 28 by 2 and taking off
  // the terminator leaves the 13 characters compared below.
  std::memcpy(units, out, returned);
  EXPECT_EQ(std::u16string(units, returned / 2 - 1), u"Calvora Phone");

  // A name longer than the caller's 64 bytes: refused, with the size it needs.
  set("oem_info", "Calvora Phone CP-1 Extended Edition 2006");
  EXPECT_FALSE(KernelIoControl(IOCTL_HAL_GET_DEVICE_INFO, &item, sizeof item, out, sizeof out, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // 40 characters and the terminator make 41 units, or 82 bytes. The size is reported although the
  // call fails, so a caller can come back with a larger buffer.
  EXPECT_EQ(returned, 82u);

  EXPECT_FALSE(KernelIoControl(IOCTL_HAL_GET_DEVICE_INFO, nullptr, 0, out, sizeof out, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  DWORD other_item = 999;
  EXPECT_FALSE(KernelIoControl(IOCTL_HAL_GET_DEVICE_INFO, &other_item, sizeof other_item, out, sizeof out, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The item is a valid one here, so the unknown control code is the cause, and it has its own
  // error.
  EXPECT_FALSE(KernelIoControl(0x01010008, &item, sizeof item, out, sizeof out, &returned));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(SystemQueries, PowerStateIsKeptAndJournalled) {
  char16_t name[32];
  DWORD flags = 0;
  ASSERT_EQ(GetSystemPowerState(name, 32, &flags), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"on");
  EXPECT_EQ(flags, POWER_STATE_ON);

  // The display going off: user idle, forced.
  ASSERT_EQ(SetSystemPowerState(nullptr, POWER_STATE_USERIDLE, POWER_FORCE), ERROR_SUCCESS);
  ASSERT_EQ(GetSystemPowerState(name, 32, &flags), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"useridle");
  EXPECT_EQ(flags, POWER_STATE_USERIDLE);

  auto records = records_of(dev.device(), "power.state");
  // Only the change is journalled; the two reads around it add no record.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["state"], "useridle");
  EXPECT_EQ(records[0]["flags"], POWER_STATE_USERIDLE);
  EXPECT_EQ(records[0]["force"], true);

  // Another program of the device reads the same state.
  auto other = Device::open(dev.root());
  ASSERT_TRUE(other);
  // Makes the second opening the current device, so the answer has to come from what is stored on
  // the device. The fixture's device is put back below, before the state is changed again.
  use_device(*other);
  // A null name with length 0 asks for the flags alone.
  ASSERT_EQ(GetSystemPowerState(nullptr, 0, &flags), ERROR_SUCCESS);
  EXPECT_EQ(flags, POWER_STATE_USERIDLE);
  use_device(dev.shared());

  // By name, in any case; the state file is whole, with no temporary left beside it.
  ASSERT_EQ(SetSystemPowerState(u"On", 0, 0), ERROR_SUCCESS);
  ASSERT_EQ(GetSystemPowerState(nullptr, 0, &flags), ERROR_SUCCESS);
  EXPECT_EQ(flags, POWER_STATE_ON);
  // Counts entries by prefix, so a leftover file whose name starts the same way would raise the
  // count to 2.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dev.root()))
    if (e.path().filename().string().rfind("power_state", 0) == 0) ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(SystemQueries, PowerRequestsThatNameNoStateChangeNothing) {
  // Starts from a state other than the initial "on", so a refused request that fell back to it
  // would be noticed.
  ASSERT_EQ(SetSystemPowerState(nullptr, POWER_STATE_USERIDLE, POWER_FORCE), ERROR_SUCCESS);
  EXPECT_EQ(SetSystemPowerState(u"warp", 0, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetSystemPowerState(nullptr, 0, POWER_FORCE), ERROR_INVALID_PARAMETER);
  // Two states at once are as invalid as none: the flags must name exactly one.
  EXPECT_EQ(SetSystemPowerState(nullptr, POWER_STATE_ON | POWER_STATE_USERIDLE, 0), ERROR_INVALID_PARAMETER);
  DWORD flags = 0;
  char16_t small[4];
  // "useridle" needs nine units with its terminator and only four are offered. The flags are still
  // filled in, which also proves that the state is unchanged.
  EXPECT_EQ(GetSystemPowerState(small, 4, &flags), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(flags, POWER_STATE_USERIDLE);
  // A null name is accepted only with length 0; with a length of 4 it is an error.
  EXPECT_EQ(GetSystemPowerState(nullptr, 4, &flags), ERROR_INVALID_PARAMETER);
  // The one record is from the first call; the three refused requests left none.
  EXPECT_EQ(records_of(dev.device(), "power.state").size(), 1u);
}

TEST(ApiSets, ShellIsReady) {
  EXPECT_TRUE(IsAPIReady(SH_SHELL));
  EXPECT_FALSE(IsAPIReady(1000));
}
