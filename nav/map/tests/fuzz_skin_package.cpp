// A data-folder "naviparts.bar" over arbitrary bytes, in the package table's slot as the host
// puts a skin it finds there: the skin is loaded from it and painted once at stage 1 and once at
// stage 4 on a guided route, into the environment's display. Nothing may read past an entry,
// write past a record or leak a picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "nav/applet/core/core.h"
#include "nav/applet/core/tests/doubles.h"
#include "nav/map/guide_reply.h"
#include "nav/map/session.h"
#include "nav/map/skin.h"
#include "nav/map/tests/fuzz_map_app.h"
#include "nav/mapviewer/testdata/guide_builder.h"

namespace {

constexpr char kSkin[] = "naviparts.bar";

ResPackage* skin_slot() {
  EnvContext* env = AppletFuzz_Env();
  for (std::uint32_t i = 0; i < env->package_count && i < ENV_PACKAGE_SLOTS; ++i)
    if (std::strcmp(env->packages[i].name, kSkin) == 0) return &env->packages[i];
  return nullptr;
}

// Once: a route of three guide points taken.
bool prepare(MViewerApp* app) {
  namespace td = nav::viewer::testdata;
  std::vector<td::GuideStop> stops(3);
  stops[0].x = 100000, stops[0].y = 100000;
  stops[1].x = 190000, stops[1].y = 100000, stops[1].turnCode = 3;
  stops[2].x = 190000, stops[2].y = 160000, stops[2].roadFlags = 1;
  const auto reply = td::BuildGuideReply(stops);
  return skin_slot() && Guide_ParseGuidePoints(app, reply.data(), reply.size()) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MViewerApp* app = FuzzMapApp();
  if (!app) return 0;
  static const bool ready = prepare(app);
  if (!ready) __builtin_trap();
  ResPackage* slot = skin_slot();
  const ResPackage builtin = *slot;
  slot->image = data;
  slot->size = static_cast<std::uint32_t>(size);
  NaviSkinState& st = app->naviSkin;
  st.screenRect = app->screenRect;
  st.packageName = kSkin;
  NaviSkin_Load(app);
  GuidanceState& g = app->map->guidance;
  g.state = 1;
  g.currentPoint = 1;
  g.pointDistances[1] = 700;
  g.stageLimits[3] = 1500;
  for (int i = 0; i < 4; ++i) st.visiblePoints[i] = static_cast<std::uint16_t>(1 + i);
  app->screenMode = MODE_MAP;
  st.naviMode = 1;
  for (int stage : {1, 4}) {
    g.stage = static_cast<std::int8_t>(stage);
    NaviSkin_Paint(app);
  }
  if (st.drawnCount > kNaviSkinDrawnIds) __builtin_trap();
  st.naviMode = 0;
  NaviSkin_FreeParts(app);
  *slot = builtin;
  coretest::reset();
  return 0;
}
