#include "platform/base/time.h"

#include <time.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/api/errors.h"
#include "platform/api/time.h"
#include "platform/base/clock.h"

namespace platform {

namespace {

std::mutex& tz_mutex() {
  static std::mutex m;
  return m;
}
std::string& tz_name() {
  static std::string* n = new std::string("Asia/Taipei");
  return *n;
}
bool tz_applied = false;

// The zone's offset from UTC during one hour of UTC, remembered from the last local reading
// (with tz_mutex held; forgotten when a zone is applied). The C library's reading costs a
// parse of the zone's rule for every instant after the zone's last listed change.
struct ZoneHour {
  bool known = false;
  std::int64_t hour = 0;  // hours since 1970-01-01 00:00 UTC
  long offset = 0;        // seconds east of UTC
};
ZoneHour zone_hour;

// With tz_mutex held: makes the C library use the device's zone.
void apply_zone_locked() {
  if (tz_applied) return;
  std::string value = ":" + tz_name();
  setenv("TZ", value.c_str(), 1);
  tzset();
  tz_applied = true;
  zone_hour = {};
}

SYSTEMTIME from_tm(const tm& t, int ms) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(t.tm_year + 1900);
  st.wMonth = static_cast<WORD>(t.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st.wDay = static_cast<WORD>(t.tm_mday);
  st.wHour = static_cast<WORD>(t.tm_hour);
  st.wMinute = static_cast<WORD>(t.tm_min);
  st.wSecond = static_cast<WORD>(t.tm_sec);
  st.wMilliseconds = static_cast<WORD>(ms);
  return st;
}

bool valid(const SYSTEMTIME& st) {
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1) return false;
  if (st.wDay > days[st.wMonth - 1]) return false;
  bool leap = (st.wYear % 4 == 0 && st.wYear % 100 != 0) || st.wYear % 400 == 0;
  if (st.wMonth == 2 && st.wDay == 29 && !leap) return false;
  return st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

tm to_tm(const SYSTEMTIME& st) {
  tm t{};
  t.tm_year = st.wYear - 1900;
  t.tm_mon = st.wMonth - 1;
  t.tm_mday = st.wDay;
  t.tm_hour = st.wHour;
  t.tm_min = st.wMinute;
  t.tm_sec = st.wSecond;
  t.tm_isdst = -1;
  return t;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back; plain
// arithmetic on 400-year eras (the C library's UTC calls look up a zone every time).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

SYSTEMTIME civil_from_unix_ms(std::int64_t unix_ms) {
  const std::int64_t secs = floor_div(unix_ms, 1000);
  const std::int64_t days = floor_div(secs, 86400);
  const auto in_day = static_cast<unsigned>(secs - days * 86400);
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  const std::int64_t from_sunday = days + 4;  // 1970-01-01 was a Thursday
  st.wDayOfWeek = static_cast<WORD>(from_sunday - floor_div(from_sunday, 7) * 7);
  st.wHour = static_cast<WORD>(in_day / 3600);
  st.wMinute = static_cast<WORD>(in_day / 60 % 60);
  st.wSecond = static_cast<WORD>(in_day % 60);
  st.wMilliseconds = static_cast<WORD>(unix_ms - secs * 1000);
  return st;
}

}  // namespace

std::int64_t filetime_to_int(const FILETIME& ft) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME int_to_filetime(std::int64_t v) {
  auto u = static_cast<std::uint64_t>(v);
  return FILETIME{static_cast<DWORD>(u & 0xFFFFFFFF), static_cast<DWORD>(u >> 32)};
}

FILETIME unix_ms_to_filetime(std::int64_t unix_ms) { return int_to_filetime(unix_ms * 10'000 + kFileTimeUnixEpoch); }

std::int64_t filetime_to_unix_ms(const FILETIME& ft) {
  return floor_div(filetime_to_int(ft) - kFileTimeUnixEpoch, 10'000);
}

SYSTEMTIME unix_ms_to_systemtime_utc(std::int64_t unix_ms) { return civil_from_unix_ms(unix_ms); }

namespace {

bool same_fields(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek && a.wDay == b.wDay &&
         a.wHour == b.wHour && a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

// With tz_mutex held and the zone applied: the offset at `secs` when the whole hour around it
// has one, which the hour's first and last seconds show (a zone changes its offset at most
// once within an hour), and when the C library reads both as UTC plus that offset (a zone
// with leap seconds does not); nothing otherwise.
std::optional<long> hour_offset_locked(std::int64_t secs) {
  const std::int64_t hour = floor_div(secs, 3600);
  if (zone_hour.known && zone_hour.hour == hour) return zone_hour.offset;
  const time_t first = static_cast<time_t>(hour * 3600), last = static_cast<time_t>(hour * 3600 + 3599);
  tm a{}, b{};
  if (!localtime_r(&first, &a) || !localtime_r(&last, &b) || a.tm_gmtoff != b.tm_gmtoff) return std::nullopt;
  const long offset = a.tm_gmtoff;
  if (!same_fields(from_tm(a, 0), civil_from_unix_ms((static_cast<std::int64_t>(first) + offset) * 1000)) ||
      !same_fields(from_tm(b, 0), civil_from_unix_ms((static_cast<std::int64_t>(last) + offset) * 1000)))
    return std::nullopt;
  zone_hour = {true, hour, offset};
  return offset;
}

}  // namespace

SYSTEMTIME unix_ms_to_systemtime_local(std::int64_t unix_ms) {
  time_t secs = static_cast<time_t>(floor_div(unix_ms, 1000));
  tm t{};
  {
    std::lock_guard g(tz_mutex());
    apply_zone_locked();
    if (const auto offset = hour_offset_locked(secs)) return civil_from_unix_ms(unix_ms + std::int64_t{*offset} * 1000);
    localtime_r(&secs, &t);
  }
  return from_tm(t, static_cast<int>(unix_ms - static_cast<std::int64_t>(secs) * 1000));
}

bool systemtime_utc_to_unix_ms(const SYSTEMTIME& st, std::int64_t& unix_ms) {
  if (!valid(st)) return false;
  const std::int64_t days = days_from_civil(st.wYear, st.wMonth, st.wDay);
  unix_ms = ((days * 24 + st.wHour) * 60 + st.wMinute) * 60 * 1000 + st.wSecond * 1000 + st.wMilliseconds;
  return true;
}

bool systemtime_local_to_unix_ms(const SYSTEMTIME& st, std::int64_t& unix_ms) {
  if (!valid(st)) return false;
  tm t = to_tm(st);
  std::lock_guard g(tz_mutex());
  apply_zone_locked();
  unix_ms = static_cast<std::int64_t>(mktime(&t)) * 1000 + st.wMilliseconds;
  return true;
}

void set_time_zone(const std::string& iana_name) {
  std::lock_guard g(tz_mutex());
  if (tz_name() == iana_name && tz_applied) return;
  tz_name() = iana_name;
  tz_applied = false;
}

std::string time_zone() {
  std::lock_guard g(tz_mutex());
  return tz_name();
}

long utc_offset_seconds(std::int64_t unix_ms) {
  time_t secs = static_cast<time_t>(floor_div(unix_ms, 1000));
  tm t{};
  std::lock_guard g(tz_mutex());
  apply_zone_locked();
  if (const auto offset = hour_offset_locked(secs)) return *offset;
  localtime_r(&secs, &t);
  return t.tm_gmtoff;
}

}  // namespace platform

using namespace platform;

void GetSystemTime(LPSYSTEMTIME time) {
  if (time) *time = unix_ms_to_systemtime_utc(current_clock().utc_ms());
}

void GetLocalTime(LPSYSTEMTIME time) {
  if (time) *time = unix_ms_to_systemtime_local(current_clock().utc_ms());
}

DWORD GetTickCount() { return static_cast<DWORD>(current_clock().tick_ms()); }

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
  std::int64_t ms = 0;
  if (!st || !ft || !systemtime_utc_to_unix_ms(*st, ms)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *ft = unix_ms_to_filetime(ms);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
  if (!ft || !st || filetime_to_int(*ft) < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *st = unix_ms_to_systemtime_utc(filetime_to_unix_ms(*ft));
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local) {
  if (!ft || !local) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  std::int64_t ms = filetime_to_unix_ms(*ft);
  *local = unix_ms_to_filetime(ms + static_cast<std::int64_t>(utc_offset_seconds(ms)) * 1000);
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME ft) {
  if (!ft || !local) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  std::int64_t ms = filetime_to_unix_ms(*local);
  // The offset at the local instant read as UTC is right except within a transition hour.
  *ft = unix_ms_to_filetime(ms - static_cast<std::int64_t>(utc_offset_seconds(ms)) * 1000);
  return TRUE;
}

void GetSystemTimeAsFileTime(LPFILETIME ft) {
  if (ft) *ft = unix_ms_to_filetime(current_clock().utc_ms());
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  auto x = filetime_to_int(*a), y = filetime_to_int(*b);
  return x < y ? -1 : (x > y ? 1 : 0);
}
