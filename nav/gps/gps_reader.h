// The GPS receiver reader: a thread that opens the receiver's serial port, reads it byte by
// byte, decodes RMC, GSA and GSV sentences, keeps the latest position and satellite table, and
// answers the one pending fix request through the environment's event ring, so that the
// answer runs on the UI thread. Used by IPosDet and by the host's GPS status dialog.
//
// Everything the thread touches lives in a block it shares with the UI side, so stopping never
// waits for the thread: Stop asks it to end, closes the port (which ends a read in progress)
// and returns; the thread lets go of the block when it ends. Answers already queued for a
// request that was cancelled, replaced or stopped are never delivered.
#pragma once

#include <cstdint>
#include <memory>

#include "nav/env/env.h"
#include "nav/gps/nmea.h"
#include "platform/api/types.h"

// Reader status: sentence data present, or no receiver (port not opened, or the reader gave up).
enum : std::uint32_t {
  GPS_STATUS_OK = 0,
  GPS_STATUS_NO_RECEIVER = 264,
};

// The record in which the reader answers a request.
struct GpsFix {
  std::int32_t longitude;  // milliseconds of arc, nav::gps::kNoCoordinate when none
  std::int32_t latitude;
  std::uint32_t status;
  void* owner;  // the requester's word (IPosDet keeps itself here)
  nav::gps::SatelliteTable table;
};

// Runs on the UI thread, from the ring, with the request's record filled.
using GpsFixFn = void (*)(GpsFix* record);

struct GpsReaderShared;

// One per user of the reader (IPosDet keeps one). Copying it shares the reader.
struct GpsReaderState {
  std::shared_ptr<GpsReaderShared> shared;
};

// Clamps the five settings in place: port 0..9 else 2; baud one of 1200, 2400, 4800, 9600,
// 19200, 24400, 33600, 57600, 115200 else 4800; data bits 7/8 else 8; parity 0..2 else 0; stop
// bits 1/2 else 1.
void GpsReader_ValidateSettings(GpsSerialSettings* settings);

// Clears the state (port closed, position unknown), stores the settings and starts the reader
// thread. Answers are posted into `env`'s ring.
void GpsReader_Init(GpsReaderState* state, const GpsSerialSettings& settings, EnvContext* env);
// Takes effect at the next open of the port.
void GpsReader_SetSerialSettings(GpsReaderState* state, std::int32_t port, std::int32_t baud, std::int32_t data_bits,
                                 std::int32_t parity, std::int32_t stop_bits);

// Port open: answers at once with the latest position, status and table; 0.
// Port still being opened: the request pends until the open's outcome and the fix after it; 0.
// Reader ended (given up or stopped): a given-up reader answers at once with "none" and its
// status and returns 264; otherwise the request pends. Either way a new reader thread starts.
// A request is answered exactly once; a new request replaces one that still pends.
std::uint32_t GpsReader_RequestFix(GpsReaderState* state, GpsFixFn function, GpsFix* record);
// Stores the request when the reader runs and none pends: 0; else -1.
int GpsReader_RegisterCallback(GpsReaderState* state, GpsFixFn function, GpsFix* record);
// Forgets the pending request (and any answer to it still in the ring).
void GpsReader_CancelPending(GpsReaderState* state);
// Ends the reader without waiting for its thread; safe to free the requester's records after.
void GpsReader_Stop(GpsReaderState* state);
// Asks the GPS driver behind the open port for its position; writes both values (milliseconds
// of arc) only when the driver knows one.
void GpsReader_ReadDriverPosition(GpsReaderState* state, std::int32_t* longitude, std::int32_t* latitude);

// Whether a reader thread of this state is running (opening or reading), and its status.
bool GpsReader_IsRunning(const GpsReaderState* state);
std::uint32_t GpsReader_Status(const GpsReaderState* state);

// Waits (real time) until no reader thread of the process is left, at most `timeout_ms`; true
// when none is. For the host's shut-down and for tests.
bool GpsReader_WaitAllEnded(std::uint32_t timeout_ms);
