// The cellular line's general information from the profile's identity, and the notification
// LEDs with their journal records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/api/extapi.h"
#include "platform/api/nled.h"
#include "platform/device/journal.h"
#include "platform/testing/temp_device.h"

namespace {

// Fixture that runs each test against its own temporary device. device_ is a member, so it is
// built before SetUp opens the line session and is still alive when TearDown shuts that session
// down.
class GeneralInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD version = TAPI_CURRENT_VERSION;
    ASSERT_EQ(lineInitializeEx(&app_, nullptr, nullptr, u"InfoTest", &devices_, &version, nullptr), 0);
  }
  void TearDown() override { lineShutdown(app_); }

  // Negotiates the extension version before opening, because the cellular line offers an extension
  // and other lines do not. A failed negotiation resets ext to 0, which opens the line without an
  // extension.
  HLINE open(DWORD id) {
    HLINE line = nullptr;
    DWORD ext = 0;
    if (lineNegotiateExtVersion(app_, id, 0x00020000, 0x00010000, 0x00010000, &ext) != 0) ext = 0;
    EXPECT_EQ(lineOpen(app_, id, &line, 0x00020000, ext, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_DATAMODEM, nullptr), 0);
    return line;
  }
  // Sizes are in bytes and include the terminator: 16 bytes for "Calvora" give 16 / 2 - 1 = 7
  // characters. Zero returns early, since the subtraction would otherwise wrap round.
  static std::u16string text(const std::vector<BYTE>& buffer, DWORD size, DWORD offset) {
    if (!size) return u"";
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + offset), size / 2 - 1);
  }

  platform::test::TempDevice device_;
  HLINEAPP app_ = nullptr;
  DWORD devices_ = 0;
};

TEST_F(GeneralInfoTest, AnswersTheIdentityInTwoSteps) {
  ASSERT_TRUE(device_.device().update_setting("identity", "revision", ""));
  HLINE line = open(0);
  std::vector<BYTE> buffer(sizeof(LINEGENERALINFO));
  auto* info = reinterpret_cast<LINEGENERALINFO*>(buffer.data());
  // With room for the fixed part only, the call still succeeds: it reports no strings but names
  // the full size. Here that is 52 + 2 * 40 = 132 bytes, and the emptied revision adds nothing.
  info->dwTotalSize = sizeof(LINEGENERALINFO);
  ASSERT_EQ(lineGetGeneralInfo(line, info), 0);
  EXPECT_EQ(info->dwUsedSize, 52u);
  EXPECT_EQ(info->dwManufacturerSize, 0u);
  const DWORD needed = info->dwNeededSize;
  EXPECT_EQ(needed, 52u + 2 * (8 + 5 + 16 + 11));  // Calvora, CP-1, the IMEI, the number, terminators

  buffer.assign(needed, 0);
  // assign may move the storage and also zeroes it, so the pointer is taken again and dwTotalSize
  // is set again before the second call.
  info = reinterpret_cast<LINEGENERALINFO*>(buffer.data());
  info->dwTotalSize = needed;
  ASSERT_EQ(lineGetGeneralInfo(line, info), 0);
  EXPECT_EQ(text(buffer, info->dwManufacturerSize, info->dwManufacturerOffset), u"Calvora");
  EXPECT_EQ(text(buffer, info->dwModelSize, info->dwModelOffset), u"CP-1");
  EXPECT_EQ(info->dwRevisionSize, 0u);
  EXPECT_EQ(text(buffer, info->dwSerialNumberSize, info->dwSerialNumberOffset), u"355555123456789");
  EXPECT_EQ(text(buffer, info->dwSubscriberNumberSize, info->dwSubscriberNumberOffset), u"0912345678");

  // 20 bytes cannot hold even the 52-byte fixed part, so this is an error and not a short answer.
  LINEGENERALINFO small{};
  small.dwTotalSize = 20;
  EXPECT_EQ(lineGetGeneralInfo(line, &small), LINEERR_STRUCTURETOOSMALL);
  EXPECT_EQ(lineClose(line), 0);
  EXPECT_EQ(lineGetGeneralInfo(line, info), LINEERR_INVALLINEHANDLE);
}

TEST_F(GeneralInfoTest, LinesWithoutTheCellularExtensionHaveNoInformation) {
  // The fixture's session is replaced by one started after the lines setting changes. app_ takes
  // the new handle, so TearDown shuts down the live session.
  lineShutdown(app_);
  ASSERT_TRUE(device_.device().update_setting("radio", "lines", "Cellular Line, Modem"));
  DWORD version = TAPI_CURRENT_VERSION;
  ASSERT_EQ(lineInitializeEx(&app_, nullptr, nullptr, u"InfoTest", &devices_, &version, nullptr), 0);
  HLINE modem = open(1);
  LINEGENERALINFO info{};
  info.dwTotalSize = sizeof info;
  EXPECT_EQ(lineGetGeneralInfo(modem, &info), LINEERR_OPERATIONUNAVAIL);
}

TEST(Leds, SwitchesAreJournalledAndUnknownLedsRefused) {
  platform::test::TempDevice device;
  NLED_COUNT_INFO count{};
  ASSERT_TRUE(NLedGetDeviceInfo(NLED_COUNT_INFO_ID, &count));
  EXPECT_EQ(count.cLeds, 2u);
  NLED_SETTINGS_INFO s{};
  s.LedNum = 1;
  s.OffOnBlink = 1;
  EXPECT_TRUE(NLedSetDevice(NLED_SETTINGS_INFO_ID, &s));
  s.OffOnBlink = 0;
  EXPECT_TRUE(NLedSetDevice(NLED_SETTINGS_INFO_ID, &s));
  // With two LEDs the valid numbers are 0 and 1, so 2 is the first one out of range. The next case
  // pairs a valid LED with a refused OffOnBlink value.
  s.LedNum = 2;
  EXPECT_FALSE(NLedSetDevice(NLED_SETTINGS_INFO_ID, &s));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  s.LedNum = 0;
  s.OffOnBlink = 3;
  EXPECT_FALSE(NLedSetDevice(NLED_SETTINGS_INFO_ID, &s));
  EXPECT_FALSE(NLedSetDevice(NLED_COUNT_INFO_ID, &s));

  std::vector<std::pair<int, bool>> seen;
  for (auto& r : platform::read_journal(device.device()))
    if (r.value("event", "") == "led") seen.emplace_back(r["index"].get<int>(), r["on"].get<bool>());
  // Only the two accepted switches of LED 1 appear, on and then off. The refused calls must leave
  // no record.
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{1, true}, {1, false}}));
}

}  // namespace
