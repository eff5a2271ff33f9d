// The host's GPS dialogs: the status dialog (template 113, bar 125) draws whether a position is
// found, the coordinates, the five strongest signals and a sky plot of the satellites in view,
// asking the reader for a fix every 2000 ms; the settings dialog (template 112, bar 124) turns the
// receiver on or off and sets its serial port, stored as "GPSSetting". Both run modally on the UI
// thread; fixes reach the status dialog through the environment's ring, which the modal loop
// keeps draining (WM_USER+1 goes on to the main window).
#pragma once

#include <cstdint>

#include "nav/env/env.h"
#include "nav/gps/gps_reader.h"
#include "platform/api/types.h"
#include "platform/api/user.h"

// The stored settings the dialog starts from.
struct GpsStoredSettings {
  std::int32_t active;
  std::int32_t port, baud, data_bits, parity, stop_bits;
};

// The settings as the host starts the environment with them: "GPSSetting" read by the host's rule
// (all six numbers, or only the active flag) and validated.
GpsStoredSettings GpsSetting_Read();
// The text to store for the dialog's controls; its length (0 when it does not fit).
int GpsSettingsDlg_Format(HWND dialog, char16_t* out, int size);
// Runs the settings dialog owned by `owner`: 1 stored (restart), 2 unchanged or cancelled or not
// stored (the failure was reported), 16 closed.
int GpsSettingsDlg_Run(HWND owner);

// Opens the status dialog modally, owned by `owner` or the main window; 0. Without a
// positioning object nothing opens (and none is made).
int GpsStatusDlg_Open(HWND owner);
void GpsStatusDlg_OnFix(GpsFix* fix);
INT_PTR GpsStatusDlg_Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR GpsSettingsDlg_Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Drawing of the status picture.
void GpsStatus_Draw(HDC dc, const RECT& client, const nav::gps::SatelliteTable* table, int state);
// "W121.30.15.250": a value in milliseconds of arc with its hemisphere letter.
void GpsStatus_FormatCoordinate(std::int32_t value, bool longitude, char16_t* out, int size);
// The geometry the drawing uses, for tests: the three bands and the coordinates' rectangle.
struct GpsStatusLayout {
  RECT a, b, c, d;
  bool large;
};
GpsStatusLayout GpsStatus_Layout(HDC dc, const RECT& client);
// The signal band's parts: the legend box, the bar area (top to bottom) and the bars' columns.
struct GpsSignalGeometry {
  RECT legend;
  int legend_text_width;
  int area_top, area_bottom;
  int column;      // a bar's width
  int first_left;  // the first bar's left edge
  int step;        // from one bar's left edge to the next
};
GpsSignalGeometry GpsStatus_SignalGeometry(HDC dc, const RECT& band, bool large);
// Where a satellite stands on the sky plot of band C.
POINT GpsStatus_SkyPosition(const RECT& band, std::int32_t elevation, std::int32_t azimuth);

// Hands both dialogs to the host's native functions.
void GpsDialogs_Register();
