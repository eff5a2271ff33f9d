// The shell's text size: the device's system font, in pixels, points and percent.
#include <gtest/gtest.h>

#include "platform/api/shell_ui.h"
#include "platform/testing/temp_device.h"

namespace {

TEST(UiMetrics, TheFontSizeFollowsTheScreensDotsPerInch) {
  struct Case {
    const char* dpi;
    DWORD pixels;
  } cases[] = {{"96", 12}, {"192", 24}};
  for (const Case& c : cases) {
    platform::test::TempDevice dev;
    ASSERT_TRUE(dev.device().update_setting("screen", "dpi", c.dpi));
    DWORD value = 0, required = 0;
    ASSERT_EQ(SHGetUIMetrics(SHUIM_FONTSIZE_PIXEL, &value, sizeof value, &required), S_OK);
    EXPECT_EQ(value, c.pixels) << c.dpi;
    EXPECT_EQ(required, sizeof(DWORD));
    ASSERT_EQ(SHGetUIMetrics(SHUIM_FONTSIZE_POINT, &value, sizeof value, nullptr), S_OK);
    EXPECT_EQ(value, 9u);
    ASSERT_EQ(SHGetUIMetrics(SHUIM_FONTSIZE_PERCENTAGE, &value, sizeof value, nullptr), S_OK);
    EXPECT_EQ(value, 100u);
  }
  // The size asked for, a buffer too small and a metric that does not exist.
  DWORD required = 0, value = 7;
  EXPECT_EQ(SHGetUIMetrics(SHUIM_FONTSIZE_PIXEL, nullptr, 0, &required), S_OK);
  EXPECT_EQ(required, sizeof(DWORD));
  EXPECT_EQ(SHGetUIMetrics(SHUIM_FONTSIZE_PIXEL, &value, 2, nullptr), E_INVALIDARG);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(SHGetUIMetrics(SHUIM_INVALID, &value, sizeof value, nullptr), E_INVALIDARG);
}

}  // namespace
