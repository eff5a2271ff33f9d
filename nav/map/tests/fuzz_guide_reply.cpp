// Guide-point replies over arbitrary bytes: the input is the reply body as the download received
// it (exactly that many bytes, so a read past them is caught); a reply taken must leave a block
// whose head and tables agree, and guidance then begins over it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "nav/applet/core/tests/doubles.h"
#include "nav/map/guide_reply.h"
#include "nav/map/map.h"  // the session record, before the applet record's helpers
#include "nav/applet/core/tests/fuzz_app.h"
#include "nav/applet/tests/fuzz_env.h"

namespace {

MViewerApp* made() {
  static MViewerApp* app = [] {
    EnvContext* env = AppletFuzz_Env();
    MViewerApp* a = env ? FuzzApp_New(env, nullptr) : nullptr;
    return a && MapSession_Init(a->map) ? a : static_cast<MViewerApp*>(nullptr);
  }();
  return app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MViewerApp* app = made();
  if (!app) return 0;
  const std::vector<std::uint8_t> reply(data, data + size);
  MapSession* s = app->map;
  const GuidePointBlock before = s->guidePoints;
  const std::uint8_t* geometry = s->guidance.routeBuffer;
  if (Guide_ParseGuidePoints(app, reply.data(), reply.size()) == 1) {
    const unsigned count = guidereply::PointCount(s->guidePoints.gpHead);
    if (count > 99 || guidereply::StartIndex(s->guidePoints.gpHead) >= count) __builtin_trap();
    if (s->guidePoints.gpDirectory[1] > sizeof s->guidePoints.gpPoints) __builtin_trap();
    Guide_Begin(app);
  } else if (std::memcmp(&before, &s->guidePoints, offsetof(GuidePointBlock, refusedStart)) != 0 ||
             geometry != s->guidance.routeBuffer) {
    __builtin_trap();  // a refused reply changed the block
  }
  coretest::reset();
  return 0;
}
