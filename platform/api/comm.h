// Serial ports. CreateFile opens "COM1:" to "COM9:" (and any port as "\\.\COM12") on the host
// device that the [serial] section of device.ini names for it: a real tty (a USB receiver) or
// a pty. A port is open through one handle at a time on the whole device. ReadFile and
// WriteFile follow the port's time-outs; CloseHandle ends a read that another thread is in.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/files.h"
#include "platform/api/types.h"

constexpr DWORD MAXDWORD = 0xFFFFFFFF;

// Parity.
constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE MARKPARITY = 3;
constexpr BYTE SPACEPARITY = 4;

// Stop bits.
constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE ONE5STOPBITS = 1;
constexpr BYTE TWOSTOPBITS = 2;

// DTR and RTS line control.
constexpr DWORD DTR_CONTROL_DISABLE = 0;
constexpr DWORD DTR_CONTROL_ENABLE = 1;
constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_DISABLE = 0;
constexpr DWORD RTS_CONTROL_ENABLE = 1;
constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_TOGGLE = 3;

// The line settings of a port.
struct DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  DWORD fDummy2 : 17;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
};
static_assert(sizeof(DCB) == 28);
using LPDCB = DCB*;

// Time-outs in milliseconds. A read ends when it has all its bytes, when the total time
// (multiplier x bytes asked + constant) has passed, or when the interval between two bytes
// exceeds the interval time-out; 0 means "no such limit". An interval of MAXDWORD with both
// read totals 0 returns at once with what has arrived.
struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};
static_assert(sizeof(COMMTIMEOUTS) == 20);
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;

// Settings the host line cannot take (a baud rate it has no speed for, 5 or 6 data bits with
// parity it refuses, 1.5 stop bits) fail with ERROR_INVALID_PARAMETER and change nothing.
BOOL GetCommState(HANDLE port, LPDCB dcb);
BOOL SetCommState(HANDLE port, LPDCB dcb);
BOOL GetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts);
BOOL SetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts);

// Control code of the GPS driver behind a serial port: no input, 24 bytes out (GpsDriverPosition).
constexpr DWORD IOCTL_GPS_DRIVER_POSITION = 0x3001FEA;

struct GpsDriverPosition {
  DWORD valid;  // non-zero when the driver knows a position
  DWORD reserved;
  double latitude;   // degrees, north positive
  double longitude;  // degrees, east positive
};
static_assert(sizeof(GpsDriverPosition) == 24);

// A request to the driver of a device that CreateFile opened. `returned` receives the bytes
// written to `out`.
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                     LPDWORD returned, LPOVERLAPPED overlapped);
