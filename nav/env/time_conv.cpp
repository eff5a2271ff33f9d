/*
 * Converts between calendar fields and a 32-bit count of seconds from the start of 1970. Both
 * directions step through whole years and months with the same length helpers, so they agree on
 * where each one begins. Time_Now feeds the local clock through Time_ToSeconds, so its count
 * follows local time, not UTC.
 */
#include "nav/env/time_conv.h"

#include "platform/api/time.h"

namespace {

constexpr std::uint32_t kDay = 86400;
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool leap(int year) { return year % 4 == 0; }
std::uint32_t year_seconds(int year) { return (leap(year) ? 366u : 365u) * kDay; }
std::uint32_t month_seconds(int year, int month) {
  int days = kMonthDays[month] + (month == 1 && leap(year) ? 1 : 0);
  return static_cast<std::uint32_t>(days) * kDay;
}

}  // namespace

// The result is one static object that the next call overwrites; copy it to keep it.
TimeParts* Time_FromSeconds(std::uint32_t t) {
  static TimeParts parts;
  std::uint32_t rest = t;
  int year = 1970;
  while (rest >= year_seconds(year)) rest -= year_seconds(year++);
  std::uint32_t yearday = rest / kDay;
  int month = 0;
  while (month < 11 && rest >= month_seconds(year, month)) rest -= month_seconds(year, month++);
  parts.day = static_cast<int>(rest / kDay) + 1;
  rest %= kDay;
  parts.hour = static_cast<int>(rest / 3600);
  parts.minute = static_cast<int>(rest / 60 % 60);
  parts.second = static_cast<int>(rest % 60);
  parts.month = month;
  parts.year = year - 1900;
  // Day 0, 1 January 1970, was a Thursday, which is 4 when Sunday is 0.
  parts.weekday = static_cast<int>((t / kDay + 4) % 7);
  parts.yearday = static_cast<int>(yearday);
  parts.daylight = -1;
  return &parts;
}

std::uint32_t Time_ToSeconds(const TimeParts* time) {
  int year = time->year + 1900;
  std::uint32_t seconds = 0;
  for (int y = 1970; y < year; ++y) seconds += year_seconds(y);
  // Keeps the table index within 0 to 11: -1 becomes 11 and 12 becomes 0.
  int month = ((time->month % 12) + 12) % 12;
  for (int m = 0; m < month; ++m) seconds += month_seconds(year, m);
  seconds += static_cast<std::uint32_t>((((time->day - 1) * 24 + time->hour) * 60 + time->minute) * 60 +
                                        time->second);
  return seconds;
}

std::uint32_t Time_Now(std::uint32_t* out) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  TimeParts parts{};
  parts.year = now.wYear - 1900;
  parts.month = now.wMonth - 1;
  parts.day = now.wDay;
  parts.hour = now.wHour;
  parts.minute = now.wMinute;
  parts.second = now.wSecond;
  parts.daylight = -1;
  std::uint32_t seconds = Time_ToSeconds(&parts);
  if (out) *out = seconds;
  return seconds;
}
