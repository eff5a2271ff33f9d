/*
 * Eight threads write to one log file at once; the file is then read back as raw bytes and cut
 * into lines, to show that no line was torn, mixed with another or lost. The fake clock gives the
 * lines one known stamp, so their start can be compared as plain text. The log is reset before and
 * after the run.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "feeds/util/diag_log.h"
#include "feeds/util/diag_log_testing.h"
#include "platform/base/text.h"
#include "platform/testing/temp_device.h"

namespace {

TEST(DiagLogThreads, LinesOfEightThreadsNeverMix) {
  platform::test::TempDevice dev;
  platform::test::FakeClockScope clock;
  feeds_log_testing::reset();
  SetLogPath(u"\\Temp\\threads.log");
  // The 480 lines take 73 UTF-16 units each, about 70 KB together, far below this limit.
  SetLogLimit(1 << 20);
  constexpr int kThreads = 8, kLines = 60;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) WriteLog(u"thread %d line %03d %s\r\n", t, i, u"payload-payload-payload");
    });
  for (auto& th : threads) th.join();

  std::string bytes = dev.read_file("Temp/threads.log");
  ASSERT_GE(bytes.size(), 2u);
  ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::u16string text;
  // Low byte first; without the casts a signed char above 0x7F would spread ones into the high
  // byte.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  std::set<std::u16string> seen;
  std::size_t at = 0;
  const std::u16string stamp = u"2026-01-01 08:00:00 (1000000)\t";
  while (at < text.size()) {
    auto end = text.find(u"\r\n", at);
    // Must stop here: npos + 2 would wrap to 1 and restart the scan.
    ASSERT_NE(end, std::u16string::npos);
    std::u16string line = text.substr(at, end - at);
    ASSERT_EQ(line.substr(0, stamp.size()), stamp) << platform::utf16_to_utf8(line);
    EXPECT_TRUE(line.ends_with(u" payload-payload-payload")) << platform::utf16_to_utf8(line);
    // Thread and line number make a line unique, so a failed insert means a duplicate.
    EXPECT_TRUE(seen.insert(line).second);
    at = end + 2;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
  feeds_log_testing::reset();
}

}  // namespace
