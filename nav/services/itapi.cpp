// ITAPI: the phone's own number and voice calls through the system dialler.
#include <new>

#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "nav/services/device.h"
#include "nav/services/media.h"

namespace {

// Passes number lookup and dialling to the device layer and turns its yes or no into a status
// code. It also registers the media, sound and telephony classes with the environment, wrapping
// each typed constructor in a factory of one common signature.
TapiObject* self_of(ITAPI* tapi) { return static_cast<TapiObject*>(tapi); }

const ITAPIOps kTable = [] {
  ITAPIOps t{};
  t.AddRef = IBase_AddRef;
  t.Release = ITAPI_Release;
  t.GetCallerID = ITAPI_GetCallerID;
  t.MakeVoiceCall = ITAPI_MakeVoiceCall;
  return t;
}();

// The constructor is a template argument, so each instance is a plain function that can be
// registered without extra data. The typed local receives the object before it becomes a void
// pointer; if construction fails, out gets null along with the error.
template <class Interface, int (*New)(IShell*, IModule*, Interface**)>
int factory(std::uint32_t, IShell* shell, IModule* module, void** out) {
  if (!out) return NAV_EFAILED;
  Interface* object = nullptr;
  int result = New(shell, module, &object);
  *out = object;
  return result;
}

}  // namespace

int ITAPI_New(IShell* shell, IModule* module, ITAPI** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(TapiObject));
  if (!block) return NAV_EFAILED;
  auto* tapi = new (block) TapiObject{};
  tapi->refs = 1;
  tapi->shell = Nav_AddRef(shell);
  tapi->module = Nav_AddRef(module);
  tapi->env = Env_Current();
  tapi->table = kTable;
  tapi->ops = &tapi->table;
  *out = tapi;
  return NAV_SUCCESS;
}

std::uint32_t ITAPI_Release(IBase* base) {
  auto* tapi = self_of(static_cast<ITAPI*>(base));
  if (--tapi->refs > 0) return static_cast<std::uint32_t>(tapi->refs);
  Nav_ReleaseAndClear(tapi->shell);
  Nav_ReleaseAndClear(tapi->module);
  tapi->~TapiObject();
  Helper_Free(tapi);
  return 0;
}

int ITAPI_GetCallerID(ITAPI*, char* buffer) {
  if (!buffer) return NAV_EFAILED;
  // The length is fixed here, so the caller's buffer must hold at least 64 bytes.
  return Device_GetSubscriber(buffer, 64) ? NAV_SUCCESS : NAV_EFAILED;
}

int ITAPI_MakeVoiceCall(ITAPI*, const char* number) {
  return Device_Dial(nullptr, number) ? NAV_SUCCESS : NAV_EFAILED;
}

// Has to run before these three classes can be created by their ids.
void Media_RegisterClasses() {
  Env_RegisterClass(CLSID_MEDIA, factory<IMedia, IMedia_New>);
  Env_RegisterClass(CLSID_SOUND, factory<ISound, ISound_New>);
  Env_RegisterClass(CLSID_TAPI, factory<ITAPI, ITAPI_New>);
}
