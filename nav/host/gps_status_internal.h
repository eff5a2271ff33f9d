// What the status dialog and its drawing share: the process-wide dialog state.
#pragma once

#include <cstdint>

#include "nav/gps/gps_reader.h"
#include "platform/api/types.h"

struct GpsStatusData {
  HWND dialog;
  HWND menu_bar;
  HBITMAP bitmap;
  HDC memory;
  GpsReaderState reader;
  GpsFix fix;
  std::int32_t last_longitude = nav::gps::kNoCoordinate;
  std::int32_t last_latitude = nav::gps::kNoCoordinate;
  nav::gps::SatelliteTable saved;
  int state;  // 0 searching, 1 a fix arrived, 2 no receiver
  bool texts_loaded;
  char16_t texts[16][256];  // strings 160..174 by id - 160
  const char16_t* text(int id) const { return texts[id - 160]; }
};
GpsStatusData& GpsStatus_Data();
void GpsStatus_LoadTexts();
// Sets the bar's IDOK button text (with the auto-size style).
void GpsStatus_SetButtonText(const char16_t* text);
