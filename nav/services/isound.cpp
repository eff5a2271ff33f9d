// ISound: the vibrator, which the phone drives as a notification LED. One model numbers it 0,
// every other one 1.
#include <new>

#include "nav/env/helpers.h"
#include "nav/services/device.h"
#include "nav/services/media.h"
#include "platform/api/nled.h"

namespace {

// Turns the vibrator on or off through the notification LED driver. Both calls end in
// set_vibrator, which picks the LED number from the model name on first use and keeps it in the
// object for later calls.
constexpr char kLedZeroModel[] = "TOSHIBA X01T";

SoundObject* self_of(ISound* sound) { return static_cast<SoundObject*>(sound); }

int set_vibrator(ISound* self, bool on) {
  auto* sound = self_of(self);
  // A negative number means the model hasn't been looked up yet. The answer can't change while the
  // program runs, so one lookup per object is enough.
  if (sound->led < 0) {
    char model[256];
    Device_GetModelName(model, sizeof model);
    sound->led = Helper_strcmp(model, kLedZeroModel) == 0 ? 0 : 1;
  }
  NLED_SETTINGS_INFO settings{};
  settings.LedNum = static_cast<UINT>(sound->led);
  settings.OffOnBlink = on ? 1 : 0;
  NLedSetDevice(NLED_SETTINGS_INFO_ID, &settings);
  // The driver's result isn't passed on; callers get success either way.
  return NAV_SUCCESS;
}

const ISoundOps kTable = [] {
  ISoundOps t{};
  t.AddRef = IBase_AddRef;
  t.Release = ISound_Release;
  t.Vibrate = ISound_Vibrate;
  t.StopVibrate = ISound_StopVibrate;
  return t;
}();

}  // namespace

int ISound_New(IShell* shell, IModule* module, ISound** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(SoundObject));
  if (!block) return NAV_EFAILED;
  auto* sound = new (block) SoundObject{};
  sound->refs = 1;
  sound->shell = Nav_AddRef(shell);
  sound->module = Nav_AddRef(module);
  // Must be set explicitly: the zero left by initialisation would count as a known LED 0 and skip
  // the model lookup.
  sound->led = -1;
  sound->table = kTable;
  sound->ops = &sound->table;
  *out = sound;
  return NAV_SUCCESS;
}

std::uint32_t ISound_Release(IBase* base) {
  auto* sound = self_of(static_cast<ISound*>(base));
  if (--sound->refs > 0) return static_cast<std::uint32_t>(sound->refs);
  Nav_ReleaseAndClear(sound->shell);
  Nav_ReleaseAndClear(sound->module);
  sound->~SoundObject();
  Helper_Free(sound);
  return 0;
}

int ISound_Vibrate(ISound* self) { return set_vibrator(self, true); }
int ISound_StopVibrate(ISound* self) { return set_vibrator(self, false); }
