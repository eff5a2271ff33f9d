// Conversions between the platform's time records and Unix time, in the device's time zone.
#pragma once

#include <cstdint>
#include <string>

#include "platform/api/types.h"

namespace platform {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kFileTimeUnixEpoch = 116'444'736'000'000'000;

std::int64_t filetime_to_int(const FILETIME& ft);
FILETIME int_to_filetime(std::int64_t v);
FILETIME unix_ms_to_filetime(std::int64_t unix_ms);
std::int64_t filetime_to_unix_ms(const FILETIME& ft);

// Broken-down time of a Unix time in UTC or in the device's zone.
SYSTEMTIME unix_ms_to_systemtime_utc(std::int64_t unix_ms);
SYSTEMTIME unix_ms_to_systemtime_local(std::int64_t unix_ms);
// false when the record is not a valid date.
bool systemtime_utc_to_unix_ms(const SYSTEMTIME& st, std::int64_t& unix_ms);
bool systemtime_local_to_unix_ms(const SYSTEMTIME& st, std::int64_t& unix_ms);

// The device's time zone (an IANA name such as "Asia/Taipei"); set when a device is opened.
void set_time_zone(const std::string& iana_name);
std::string time_zone();
// Offset of local time from UTC at `unix_ms`, in seconds.
long utc_offset_seconds(std::int64_t unix_ms);

}  // namespace platform
