// The notification LEDs. On the phone the vibrator is driven as one of them. The device
// profile's [system] leds gives how many there are (default 2: LED 0 the notification light,
// LED 1 the vibrator); each change of an LED's state is recorded in the device journal as
// "led" with its index and whether it is on.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/types.h"

constexpr UINT NLED_COUNT_INFO_ID = 0;
constexpr UINT NLED_SUPPORTS_INFO_ID = 1;
constexpr UINT NLED_SETTINGS_INFO_ID = 2;

struct NLED_COUNT_INFO {
  UINT cLeds;
};

// OffOnBlink: 0 off, 1 on, 2 blink.
struct NLED_SETTINGS_INFO {
  UINT LedNum;
  INT OffOnBlink;
  LONG TotalCycleTime;
  LONG OnTime;
  LONG OffTime;
  INT MetaCycleOn;
  INT MetaCycleOff;
};

// NLED_COUNT_INFO_ID: fills an NLED_COUNT_INFO. Other ids: FALSE with ERROR_INVALID_PARAMETER.
BOOL NLedGetDeviceInfo(UINT info_id, void* output);
// NLED_SETTINGS_INFO_ID: switches LED LedNum off, on or to blinking. FALSE with
// ERROR_INVALID_PARAMETER for another id, an LED the device does not have or an unknown state.
BOOL NLedSetDevice(UINT info_id, void* input);
