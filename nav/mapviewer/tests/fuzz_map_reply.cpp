// Arbitrary bytes as the body of a map data reply to a request for a few cells: the record loop
// hands them to the cache, the palette, the sheet stores and the notification callback without
// a read outside the received bytes, and the request ends with nothing left running.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "nav/applet/tests/fuzz_env.h"
#include "nav/env/helpers.h"
#include "nav/mapviewer/mapdata.h"
#include "nav/mapviewer/mesh_cache.h"
#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/mviewer.h"

using namespace nav::viewer;

namespace {

int on_note(std::uint32_t category, std::uint32_t code, std::uintptr_t param, void*) {
  // A message arrives terminated.
  if (category == kNotifyDraw && code == 64 && param) {
    volatile std::size_t n = std::strlen(reinterpret_cast<const char*>(param));
    (void)n;
  }
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MViewerObject* viewer = []() -> MViewerObject* {
    EnvContext* env = AppletFuzz_Env();
    if (!env) return nullptr;
    IMViewer* v = nullptr;
    if (IMViewer_Create(env->shell, Env_GetModule(env), &v) != 0) return nullptr;
    IMViewer_Ops(v)->SetNotify(v, on_note, nullptr);
    return static_cast<MViewerObject*>(v);
  }();
  if (!viewer) return 0;
  ViewerState* s = IMViewer_State(viewer);
  // Three cells near 139.7 E, 35.7 N at class 2, the first the check centre.
  const std::int32_t lon = 502920000, lat = 128520000;
  MeshKey centre{};
  MeshKey_FromPoint(s, lat, lon, 2, centre);
  s->missingKeys[0] = centre;
  MeshKey_Offset(s, centre, s->missingKeys[1], 1, 0);
  MeshKey_Offset(s, centre, s->missingKeys[2], 0, 1);
  s->missingCount = 3;
  s->checkCentreLon = lon;
  s->checkCentreLat = lat;
  s->checkScaleClass = 2;
  const std::size_t n = size < kReplyBufferBytes - 1 ? size : kReplyBufferBytes - 1;
  // An exact-size copy first, so that a read past the received bytes is caught.
  auto* exact = static_cast<std::uint8_t*>(Helper_Malloc(n ? n : 1));
  if (!exact) return 0;
  std::memcpy(exact, data, n);
  s->receiveBuffer = exact;
  s->receivedBytes = static_cast<std::uint32_t>(n);
  s->downloading = 1;
  MapData_HandleBody(viewer);
  if (s->downloading != 0 || s->receiveBuffer != nullptr) __builtin_trap();
  MeshCache_Purge(s, 0xFFFFFFFFu);
  return 0;
}
