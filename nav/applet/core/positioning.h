// Position requests of the applet (part of nav_applet_browser): the operations that external.h
// declares for the core, and those that only the positioning code and its tests use.
#pragma once

#include "nav/applet/core/external.h"

// Starts a request: `options` holds the datum (bits 0-7), the unit (8-15) and the quality
// (16-31, 0xFFFF leaves it); configuration mode 0 one-shot, 1, or 2 continuous. -> 0 started,
// 6 when no IPosDet can be made, else IPosDet's answer (20 without a receiver).
int Pos_Start(MViewerApp* app, std::uint32_t options, int return_mode, int config_mode, int stay_on_map,
              int keep_start_time, PosHandler handler);
// The answer of IPosDet (notify data: the applet's PosRequest).
void Pos_OnInfo(void* data);
void Pos_OnRetryTimer(void* data);
// Resumes continuous positioning through the retry timer.
void Pos_ScheduleRetry(MViewerApp* app);
// 1 while positioning runs and has no position yet.
int Pos_IsFixing(MViewerApp* app);
// Positions, then opens `link` ("device:gpsmap..." or a map link) centred on the position.
// -> 0 started (or not acted on: a link that does not fit), else an error code.
int Pos_ShowMapAtPosition(MViewerApp* app, const char* link);
// The map link for the position: `pendingLink`'s "device:mapone?" parameters centred on it,
// with the own position as icon 0 unless the link gives one, opened with MapOne_OpenUrl.
// -> 1 opened, 0 when it does not fit `url` (nothing opened).
int Pos_OnMapPositionFix(MViewerApp* app, std::int32_t longitude, std::int32_t latitude);
