// IPosDet: positions for the applet in units of 180/2^25 degree, with status codes and a
// time-out policy, on top of the GPS reader. The environment makes one (ENV_PART_POSITIONING,
// and CLSID_POSDET through the shell's class table); PosDet_Register installs both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nav/env/env.h"
#include "nav/env/object.h"
#include "nav/gps/gps_reader.h"

// GpsInfo status codes.
enum : std::uint32_t {
  GPSINFO_OK = 0,
  GPSINFO_NO_POSITION = 0x100001,
  GPSINFO_RECEIVER_256 = 0x100006,
  GPSINFO_RECEIVER_263 = 0x100007,
  GPSINFO_RECEIVER_OTHER = 0x100008,
  GPSINFO_NO_RECEIVER = 0x100009,
};

constexpr std::uint16_t GPS_MODE_ONE_SHOT = 8;  // each request reopens the port

// Set and read whole by the applet; the environment uses the mode and the time-out.
struct GpsConfig {
  std::uint16_t mode;
  std::uint16_t reserved;   // the applet writes 0xFFFF
  std::uint16_t timeout_s;  // how long a request waits for a position
  std::uint8_t options[14];  // stored, not used (the applet writes 1 and a quality value)
};
static_assert(sizeof(GpsConfig) == 20);

// Filled into the caller's record; read by the applet by offset.
struct GpsInfo {
  std::uint32_t timestamp;  // seconds since 1980-01-06 00:00 local; set only for reader status 0
  std::uint32_t status;
  std::int32_t latitude;   // units of 180/2^25 degree
  std::int32_t longitude;
  std::int16_t altitude;
  std::uint8_t reserved1[5];
  std::uint8_t method;
  std::uint16_t fields;  // 3 (latitude and longitude) when a position is given
  std::uint8_t major_uncertainty;
  std::uint8_t major_angle;
  std::uint8_t minor_uncertainty;
  std::uint8_t reserved2;
  std::uint16_t vertical_uncertainty;
};
static_assert(sizeof(GpsInfo) == 32);
static_assert(offsetof(GpsInfo, altitude) == 16 && offsetof(GpsInfo, method) == 23 && offsetof(GpsInfo, fields) == 24 &&
              offsetof(GpsInfo, major_uncertainty) == 26 && offsetof(GpsInfo, minor_uncertainty) == 28 &&
              offsetof(GpsInfo, vertical_uncertainty) == 30);

struct IPosDetOps : IBaseOps {
  int (*QueryInterface)(IPosDet* self, std::uint32_t clsid, void** out);
  int (*GetSectorInfo)(IPosDet* self, void* out24);
  int (*SetGPSConfig)(IPosDet* self, const GpsConfig* config);
  int (*GetGPSConfig)(IPosDet* self, GpsConfig* config);
  int (*GetGPSInfo)(IPosDet* self, std::uint32_t a, std::uint32_t b, std::uint32_t c, EnvCallback* callback);
};

struct PosDetObject : NavObject<IPosDet> {
  EnvCallback* callback;  // the caller's record of the request in progress
  bool awaiting;          // that request has not been answered yet
  GpsReaderState reader;
  EnvContext* env;
  GpsFix fix;  // the record of its own requests
  GpsConfig config;
  std::uint32_t request_time;  // seconds, the time stamp's clock
  IPosDetOps table;
};

// -> NAV_SUCCESS, NAV_EFAILED (argument missing) or NAV_ENOMEMORY.
int IPosDet_New(IShell* shell, IModule* module, IPosDet** out);
std::uint32_t IPosDet_AddRef(IBase* self);
std::uint32_t IPosDet_Release(IBase* self);
int IPosDet_QueryInterface(IPosDet* self, std::uint32_t clsid, void** out);
int IPosDet_GetSectorInfo(IPosDet* self, void* out24);
int IPosDet_SetGPSConfig(IPosDet* self, const GpsConfig* config);
int IPosDet_GetGPSConfig(IPosDet* self, GpsConfig* config);
// -> 0, or NAV_EREFUSED when no receiver is available. The callback record's notify data is
// the caller's GpsInfo; its notify function runs on the UI thread once the answer is ready.
int IPosDet_GetGPSInfo(IPosDet* self, std::uint32_t a, std::uint32_t b, std::uint32_t c, EnvCallback* callback);
void IPosDet_CancelRequest(EnvCallback* callback);
void IPosDet_OnFix(GpsFix* fix);

// Milliseconds of arc to units of 180/2^25 degree (truncated).
std::int32_t PosDet_ToInfoUnits(std::int32_t mas);
// Reader status to GpsInfo status (0 stays 0).
std::uint32_t PosDet_MapStatus(std::uint32_t reader_status);

// Installs the positioning part of the environment and the CLSID_POSDET class.
void PosDet_Register();
