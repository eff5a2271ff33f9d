// User notifications: the device's schedule of programs to start at a time (or on an event),
// kept by the device and carried out by it whether or not the program that asked still runs.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/types.h"

// Trigger types.
constexpr DWORD CNT_EVENT = 1;        // start the program when the event happens
constexpr DWORD CNT_TIME = 2;         // start the program at the start time
constexpr DWORD CNT_PERIOD = 3;       // a notification from the start to the end time; the program starts at the start
constexpr DWORD CNT_CLASSICTIME = 4;  // as CNT_TIME

// Events of CNT_EVENT triggers.
constexpr DWORD NOTIFICATION_EVENT_NONE = 0;
constexpr DWORD NOTIFICATION_EVENT_TIME_CHANGE = 1;
constexpr DWORD NOTIFICATION_EVENT_SYNC_END = 2;
constexpr DWORD NOTIFICATION_EVENT_DEVICE_CHANGE = 7;
constexpr DWORD NOTIFICATION_EVENT_RS232_DETECTED = 9;
constexpr DWORD NOTIFICATION_EVENT_RESTORE_END = 10;
constexpr DWORD NOTIFICATION_EVENT_WAKEUP = 11;
constexpr DWORD NOTIFICATION_EVENT_TZ_CHANGE = 12;

// Actions of a user notification.
constexpr DWORD PUN_LED = 1;
constexpr DWORD PUN_VIBRATE = 2;
constexpr DWORD PUN_DIALOG = 4;
constexpr DWORD PUN_SOUND = 8;
constexpr DWORD PUN_REPEAT = 16;

// dwStatus of a notification's information.
constexpr DWORD CNS_SIGNALLED = 1;

// The command line of a program that CeRunAppAtTime starts.
inline constexpr char16_t APP_RUN_AT_TIME[] = u"AppRunAtTime";
// The command line the after-synchronisation event hands over by convention.
inline constexpr char16_t APP_RUN_AFTER_SYNC[] = u"AppRunAfterSync";

// The record stays in the process, so its pointers are pointer-sized; dwSize may be either the
// phone's size of it (52 bytes) or sizeof here.
struct CE_NOTIFICATION_TRIGGER {
  DWORD dwSize;
  DWORD dwType;
  DWORD dwEvent;
  LPWSTR lpszApplication;  // phone path of the program
  LPWSTR lpszArguments;    // its command line, or null
  SYSTEMTIME stStartTime;  // local time
  SYSTEMTIME stEndTime;
};
using PCE_NOTIFICATION_TRIGGER = CE_NOTIFICATION_TRIGGER*;
constexpr DWORD CE_NOTIFICATION_TRIGGER_PHONE_SIZE = 52;

struct CE_USER_NOTIFICATION {
  DWORD ActionFlags;
  LPWSTR pwszDialogTitle;
  LPWSTR pwszDialogText;
  LPWSTR pwszSound;
  DWORD nMaxSound;
  DWORD dwReserved;
};
using PCE_USER_NOTIFICATION = CE_USER_NOTIFICATION*;

// What CeGetUserNotification writes at the start of its buffer; the records it points to and
// their texts follow in the same buffer.
struct CE_NOTIFICATION_INFO_HEADER {
  HANDLE hNotification;
  DWORD dwStatus;
  CE_NOTIFICATION_TRIGGER* pcent;
  CE_USER_NOTIFICATION* pceun;
};
using PCE_NOTIFICATION_INFO_HEADER = CE_NOTIFICATION_INFO_HEADER*;

// Adds a notification (`notification` null) or replaces the one with that handle; returns its
// handle, or null (ERROR_INVALID_HANDLE for a handle the device does not hold, ERROR_INVALID_PARAMETER
// for a trigger that cannot be carried out). A timed notification leaves the schedule once it
// has started its program.
HANDLE CeSetUserNotificationEx(HANDLE notification, CE_NOTIFICATION_TRIGGER* trigger, CE_USER_NOTIFICATION* user);
BOOL CeClearUserNotification(HANDLE notification);
// Starts `application` with the command line "AppRunAtTime" at `time` (local), in place of an
// earlier such request for it; a null time only removes the earlier one.
BOOL CeRunAppAtTime(LPCWSTR application, const SYSTEMTIME* time);
// The handles of every notification of the device: up to `count` into `handles`, and in
// `needed` how many there are.
BOOL CeGetUserNotificationHandles(HANDLE* handles, DWORD count, LPDWORD needed);
// One notification's information: the header, then its records and texts. ERROR_INSUFFICIENT_BUFFER
// (with `bytes_needed`) when it does not fit.
BOOL CeGetUserNotification(HANDLE notification, DWORD buffer_size, LPDWORD bytes_needed, LPBYTE buffer);
