#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "platform/api/kernel.h"
#include "platform/base/time.h"
#include "platform/testing/temp_device.h"

using namespace platform;

TEST(Time, LocalTimeIsInTheDeviceZone) {
  test::FakeClockScope fake;
  set_time_zone("Asia/Taipei");
  fake.clock().set_utc_ms(1'767'225'600'000);  // 2026-01-01 00:00:00 UTC
  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_EQ(utc.wYear, 2026);
  EXPECT_EQ(utc.wHour, 0);
  EXPECT_EQ(local.wHour, 8);
  EXPECT_EQ(local.wDayOfWeek, 4);  // Thursday
  fake.clock().advance(1234);
  GetLocalTime(&local);
  EXPECT_EQ(local.wSecond, 1);
  EXPECT_EQ(local.wMilliseconds, 234);
}

TEST(Time, FileTimeConversionsRoundTrip) {
  set_time_zone("Asia/Taipei");
  SYSTEMTIME st{2009, 3, 0, 14, 15, 9, 26, 535};
  FILETIME ft{}, local{}, back{};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  SYSTEMTIME again{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &again));
  EXPECT_EQ(again.wYear, 2009);
  EXPECT_EQ(again.wDay, 14);
  EXPECT_EQ(again.wMilliseconds, 535);
  EXPECT_EQ(again.wDayOfWeek, 6);
  ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
  EXPECT_EQ(filetime_to_int(local) - filetime_to_int(ft), 8LL * 3600 * 10'000'000);
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(CompareFileTime(&back, &ft), 0);
  EXPECT_EQ(filetime_to_unix_ms(unix_ms_to_filetime(-1)), -1);
}

TEST(Time, InvalidDatesAreRefused) {
  SYSTEMTIME cases[] = {
      {2009, 2, 0, 29, 0, 0, 0, 0},   // not a leap year
      {2009, 13, 0, 1, 0, 0, 0, 0},
      {2009, 1, 0, 1, 24, 0, 0, 0},
      {1600, 1, 0, 1, 0, 0, 0, 0},
  };
  for (const auto& st : cases) {
    FILETIME ft{};
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  SYSTEMTIME leap{2008, 2, 0, 29, 0, 0, 0, 0};
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(&leap, &ft));
}

TEST(Time, TickCountFollowsTheClock) {
  test::FakeClockScope fake;
  DWORD before = GetTickCount();
  fake.clock().advance(2000);
  EXPECT_EQ(GetTickCount() - before, 2000u);
}

// The calendar arithmetic against the C library's UTC calls, over the whole range of file
// times: century and leap days, the epoch, times before it and the last representable year.
TEST(Time, UtcCalendarMatchesTheCLibrary) {
  const std::int64_t day = 86'400'000;
  std::vector<std::int64_t> instants = {
      0, -1, 999, 1000, -86'400'001, 951'782'400'000 /* 2000-02-29 */, 4'107'456'000'000 /* 2100-02-28 */,
      -11'644'473'600'000 /* 1601-01-01 */, -2'208'988'800'000 /* 1900-01-01 */, 1'767'225'599'999,
      910'670'515'199'999 /* 30827-12-31, the last millisecond */};
  for (std::int64_t ms = -11'644'473'600'000; ms < 910'670'515'199'999; ms += 997 * day + 3'723'456) instants.push_back(ms);
  for (std::int64_t ms : instants) {
    SCOPED_TRACE(ms);
    const time_t secs = static_cast<time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
    tm t{};
    ASSERT_TRUE(gmtime_r(&secs, &t));
    const SYSTEMTIME st = unix_ms_to_systemtime_utc(ms);
    EXPECT_EQ(st.wYear, t.tm_year + 1900);
    EXPECT_EQ(st.wMonth, t.tm_mon + 1);
    EXPECT_EQ(st.wDay, t.tm_mday);
    EXPECT_EQ(st.wDayOfWeek, t.tm_wday);
    EXPECT_EQ(st.wHour, t.tm_hour);
    EXPECT_EQ(st.wMinute, t.tm_min);
    EXPECT_EQ(st.wSecond, t.tm_sec);
    EXPECT_EQ(st.wMilliseconds, ms - static_cast<std::int64_t>(secs) * 1000);
    std::int64_t back = 0;
    ASSERT_TRUE(systemtime_utc_to_unix_ms(st, back));
    EXPECT_EQ(back, ms);
  }
}

// Local readings, which remember the offset of the last hour read, agree with the C library at
// every instant around each change of offset of zones with summer time, half-hour offsets,
// half-hour changes and historic local mean times, whatever was read before.
TEST(Time, LocalReadingsMatchTheCLibraryAroundChangesOfOffset) {
  for (const char* zone : {"Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "Asia/Taipei"}) {
    SCOPED_TRACE(zone);
    set_time_zone(zone);
    unix_ms_to_systemtime_local(0);  // the zone in force for localtime_r below
    auto check = [](std::int64_t ms) {
      const time_t secs = static_cast<time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
      tm t{};
      ASSERT_TRUE(localtime_r(&secs, &t));
      const SYSTEMTIME st = unix_ms_to_systemtime_local(ms);
      ASSERT_EQ(st.wYear, t.tm_year + 1900) << ms;
      ASSERT_EQ(st.wMonth, t.tm_mon + 1) << ms;
      ASSERT_EQ(st.wDay, t.tm_mday) << ms;
      ASSERT_EQ(st.wDayOfWeek, t.tm_wday) << ms;
      ASSERT_EQ(st.wHour, t.tm_hour) << ms;
      ASSERT_EQ(st.wMinute, t.tm_min) << ms;
      ASSERT_EQ(st.wSecond, t.tm_sec) << ms;
      ASSERT_EQ(st.wMilliseconds, ms - static_cast<std::int64_t>(secs) * 1000) << ms;
      ASSERT_EQ(utc_offset_seconds(ms), t.tm_gmtoff) << ms;
    };
    auto c_offset = [](std::int64_t secs) {
      const time_t t = static_cast<time_t>(secs);
      tm parts{};
      localtime_r(&t, &parts);
      return parts.tm_gmtoff;
    };
    const std::int64_t step = 3 * 86'400 + 4'031;  // seconds
    for (std::int64_t secs = -2'500'000'000; secs < 2'300'000'000; secs += step) {  // 1890 to 2042
      ASSERT_NO_FATAL_FAILURE(check(secs * 1000 + 7));
      if (c_offset(secs) == c_offset(secs + step)) continue;
      // The change between here and the next step, to the second; then the hours around it,
      // forwards and back, and the seconds at it.
      std::int64_t before = secs, after = secs + step;
      while (after - before > 1) {
        const std::int64_t middle = before + (after - before) / 2;
        (c_offset(middle) == c_offset(before) ? before : after) = middle;
      }
      for (std::int64_t at = after - 3 * 3600; at < after + 3 * 3600; at += 599) ASSERT_NO_FATAL_FAILURE(check(at * 1000));
      for (std::int64_t at = after + 3 * 3600; at > after - 3 * 3600; at -= 601) ASSERT_NO_FATAL_FAILURE(check(at * 1000 + 999));
      for (std::int64_t at = after - 3; at <= after + 3; ++at) {
        ASSERT_NO_FATAL_FAILURE(check(at * 1000 - 1));
        ASSERT_NO_FATAL_FAILURE(check(at * 1000));
      }
    }
  }
  set_time_zone("Asia/Taipei");
}
