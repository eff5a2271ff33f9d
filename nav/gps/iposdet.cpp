#include "nav/gps/iposdet.h"

#include <cmath>
#include <new>

#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/helpers.h"

using nav::gps::kNoCoordinate;

namespace {

PosDetObject* object_of(IPosDet* self) { return static_cast<PosDetObject*>(self); }

// Queues the caller's record (what the shell's Resume does) and wakes the host. The request
// is answered once: later answers for it find nothing awaiting.
void answer(PosDetObject* p) {
  p->awaiting = false;
  EnvCallback* record = p->callback;
  p->callback = nullptr;
  if (!record) return;
  // From here on the record is the ring's: while queued its cancel pair is the environment's.
  record->cancel = nullptr;
  record->cancel_data = nullptr;
  Env_PostCallback(p->env, record);
  Env_Wake(p->env);
}

void fill_position(GpsInfo* info, std::int32_t longitude, std::int32_t latitude) {
  info->status = GPSINFO_OK;
  info->latitude = PosDet_ToInfoUnits(latitude);
  info->longitude = PosDet_ToInfoUnits(longitude);
  info->fields = 3;
}

void positioning_create(EnvContext* env) {
  IPosDet* made = nullptr;
  if (IPosDet_New(env->shell, env->module, &made) == NAV_SUCCESS) env->posdet = made;
}

const EnvPartOps kPositioningPart{positioning_create, nullptr};

// The environment's own object with a new reference; a new one (not kept) when it has none.
int posdet_factory(std::uint32_t, IShell* shell, IModule* module, void** out) {
  if (!out) return NAV_EFAILED;
  EnvContext* env = Env_Current();
  if (env && env->posdet) {
    *out = Nav_AddRef(env->posdet);
    return NAV_SUCCESS;
  }
  IPosDet* made = nullptr;
  int r = IPosDet_New(shell, module, &made);
  *out = made;
  return r;
}

}  // namespace

std::int32_t PosDet_ToInfoUnits(std::int32_t mas) {
  if (mas == kNoCoordinate) return kNoCoordinate;
  return static_cast<std::int32_t>(static_cast<double>(mas) * 0.051781530615441614);  // 2^25 / 648,000,000
}

std::uint32_t PosDet_MapStatus(std::uint32_t s) {
  switch (s) {
    case 0: return GPSINFO_OK;
    case 256: return GPSINFO_RECEIVER_256;
    case 262: return GPSINFO_NO_POSITION;
    case 263: return GPSINFO_RECEIVER_263;
    case GPS_STATUS_NO_RECEIVER: return GPSINFO_NO_RECEIVER;
    default: return GPSINFO_RECEIVER_OTHER;
  }
}

int IPosDet_New(IShell* shell, IModule* module, IPosDet** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(PosDetObject));
  if (!block) return NAV_ENOMEMORY;
  auto* p = new (block) PosDetObject{};
  p->refs = 1;
  p->shell = Nav_AddRef(shell);
  p->module = Nav_AddRef(module);
  p->env = Env_Current();
  p->fix.table.clear();
  p->table.AddRef = IPosDet_AddRef;
  p->table.Release = IPosDet_Release;
  p->table.QueryInterface = IPosDet_QueryInterface;
  p->table.GetSectorInfo = IPosDet_GetSectorInfo;
  p->table.SetGPSConfig = IPosDet_SetGPSConfig;
  p->table.GetGPSConfig = IPosDet_GetGPSConfig;
  p->table.GetGPSInfo = IPosDet_GetGPSInfo;
  p->ops = &p->table;
  GpsSerialSettings settings = p->env ? p->env->gps_serial : GpsSerialSettings{2, 4800, 8, 0, 1};
  GpsReader_ValidateSettings(&settings);
  GpsReader_Init(&p->reader, settings, p->env);
  *out = p;
  return NAV_SUCCESS;
}

std::uint32_t IPosDet_AddRef(IBase* self) { return IBase_AddRef(self); }

std::uint32_t IPosDet_Release(IBase* self) {
  auto* p = object_of(static_cast<IPosDet*>(self));
  if (--p->refs > 0) return static_cast<std::uint32_t>(p->refs);
  // The reader never waits here: it lets go of its own state when its thread ends, and no
  // answer to this object is delivered after the stop.
  GpsReader_Stop(&p->reader);
  // A request still in progress has its record alive (its caller waits for it); its cancel
  // pair must not lead back to this object.
  if (p->awaiting && p->callback && p->callback->cancel == IPosDet_CancelRequest) {
    p->callback->cancel = nullptr;
    p->callback->cancel_data = nullptr;
  }
  Nav_ReleaseAndClear(p->shell);
  Nav_ReleaseAndClear(p->module);
  p->~PosDetObject();
  Helper_Free(p);
  return 0;
}

int IPosDet_QueryInterface(IPosDet*, std::uint32_t, void** out) {
  if (!out) return NAV_EFAILED;
  EnvContext* env = Env_Current();
  if (!env || !env->posdet) {
    *out = nullptr;
    return NAV_EFAILED;
  }
  *out = Nav_AddRef(env->posdet);
  return NAV_SUCCESS;
}

int IPosDet_GetSectorInfo(IPosDet*, void* out24) {
  if (out24) Helper_memset(out24, 0, 24);
  return NAV_EFAILED;
}

int IPosDet_SetGPSConfig(IPosDet* self, const GpsConfig* config) {
  if (!self || !config) return NAV_EFAILED;
  object_of(self)->config = *config;
  return NAV_SUCCESS;
}

int IPosDet_GetGPSConfig(IPosDet* self, GpsConfig* config) {
  if (!self || !config) return NAV_EFAILED;
  *config = object_of(self)->config;
  return NAV_SUCCESS;
}

int IPosDet_GetGPSInfo(IPosDet* self, std::uint32_t, std::uint32_t, std::uint32_t, EnvCallback* callback) {
  if (!self || !callback) return NAV_EFAILED;
  auto* p = object_of(self);
  callback->cancel = IPosDet_CancelRequest;
  callback->cancel_data = p;
  p->callback = callback;
  p->awaiting = true;
  p->fix = GpsFix{};
  p->fix.table.clear();
  p->fix.owner = p;
  p->request_time = Helper_GetSeconds();
  if (p->config.mode == GPS_MODE_ONE_SHOT) GpsReader_Stop(&p->reader);
  return GpsReader_RequestFix(&p->reader, IPosDet_OnFix, &p->fix) == GPS_STATUS_NO_RECEIVER ? NAV_EREFUSED
                                                                                              : NAV_SUCCESS;
}

void IPosDet_CancelRequest(EnvCallback* callback) {
  if (!callback) return;
  auto* p = static_cast<PosDetObject*>(callback->cancel_data);
  callback->cancel = nullptr;
  callback->cancel_data = nullptr;
  if (!p) return;
  // A record already queued in the ring stays there cancelled: the drain skips it.
  if (p->callback == callback) {
    p->awaiting = false;
    p->callback = nullptr;
  }
  GpsReader_CancelPending(&p->reader);
}

void IPosDet_OnFix(GpsFix* fix) {
  auto* p = static_cast<PosDetObject*>(fix->owner);
  if (!p || !p->awaiting || !p->callback) return;
  auto* info = static_cast<GpsInfo*>(p->callback->notify_data);
  GpsInfo result{};
  if (fix->status != GPS_STATUS_OK) {
    result.status = PosDet_MapStatus(fix->status);
  } else {
    result.timestamp = Helper_GetSeconds();
    if (fix->longitude != kNoCoordinate && fix->latitude != kNoCoordinate) {
      fill_position(&result, fix->longitude, fix->latitude);
    } else {
      result.status = GPSINFO_NO_POSITION;
      const std::uint32_t waited = result.timestamp - p->request_time;
      if (waited < p->config.timeout_s) {
        // Still within the time-out: wait for the next sentence.
        if (GpsReader_RegisterCallback(&p->reader, IPosDet_OnFix, &p->fix) == 0) return;
      } else if (p->config.mode == GPS_MODE_ONE_SHOT) {
        std::int32_t longitude = kNoCoordinate, latitude = kNoCoordinate;
        GpsReader_ReadDriverPosition(&p->reader, &longitude, &latitude);
        if (longitude != kNoCoordinate && latitude != kNoCoordinate) fill_position(&result, longitude, latitude);
      }
    }
  }
  if (info) *info = result;
  answer(p);
}

void PosDet_Register() {
  Env_RegisterPart(ENV_PART_POSITIONING, &kPositioningPart);
  Env_RegisterClass(CLSID_POSDET, posdet_factory);
}
