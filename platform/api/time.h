// Time: system (UTC) and local time in the device's time zone, file times, the tick count.
#pragma once

#include "platform/api/types.h"

void GetSystemTime(LPSYSTEMTIME time);
void GetLocalTime(LPSYSTEMTIME time);
DWORD GetTickCount();
BOOL SystemTimeToFileTime(const SYSTEMTIME* system_time, LPFILETIME file_time);
BOOL FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time);
BOOL FileTimeToLocalFileTime(const FILETIME* file_time, LPFILETIME local_file_time);
BOOL LocalFileTimeToFileTime(const FILETIME* local_file_time, LPFILETIME file_time);
void GetSystemTimeAsFileTime(LPFILETIME file_time);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
