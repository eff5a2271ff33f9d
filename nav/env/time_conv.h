// Time conversion of the navigation client: seconds since 1970-01-01 in local time (no zone),
// with a leap year every fourth year (right for 1901..2099). Time_FromSeconds answers one
// static record that the next call overwrites; use it on the UI thread only.
#pragma once

#include <cstdint>

struct TimeParts {
  int second;
  int minute;
  int hour;
  int day;    // of the month, 1-based
  int month;  // 0-based
  int year;   // year - 1900
  int weekday;  // 0 = Sunday
  int yearday;  // 0-based
  int daylight;  // always -1
};

TimeParts* Time_FromSeconds(std::uint32_t seconds);
std::uint32_t Time_ToSeconds(const TimeParts* time);
// Seconds of the local clock now; also stored through `out` when given.
std::uint32_t Time_Now(std::uint32_t* out);
