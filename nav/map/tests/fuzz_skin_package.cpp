// A data-folder "naviparts.bar" over arbitrary bytes: the skin is loaded from it (the package
// table's copy is taken out of the way, so the file is read as a package found in the data
// folder is) and painted once at stage 1 and once at stage 4 on a guided route, into the
// environment's display. Nothing may read past an entry, write past a record or leak a picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "nav/applet/core/core.h"
#include "nav/applet/core/tests/doubles.h"
#include "nav/map/guide_reply.h"
#include "nav/map/session.h"
#include "nav/map/skin.h"
#include "nav/map/tests/fuzz_map_app.h"
#include "nav/mapviewer/testdata/guide_builder.h"
#include "nav/resources/builtin_packages.h"

namespace {

constexpr char kSkin[] = "naviparts.bar";

void put_skin(const char* root, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(std::filesystem::path(root) / "fs" / "Nav" / kSkin, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Once: the table's "naviparts.bar" renamed away, a route of three guide points taken, and the
// built-in package read back from the file as a check that the file is what is loaded.
bool prepare(MViewerApp* app, const char* root) {
  EnvContext* env = AppletFuzz_Env();
  for (std::uint32_t i = 0; i < env->package_count && i < ENV_PACKAGE_SLOTS; ++i)
    if (std::strcmp(env->packages[i].name, kSkin) == 0) env->packages[i].name[0] = 0;
  namespace td = nav::viewer::testdata;
  std::vector<td::GuideStop> stops(3);
  stops[0].x = 100000, stops[0].y = 100000;
  stops[1].x = 190000, stops[1].y = 100000, stops[1].turnCode = 3;
  stops[2].x = 190000, stops[2].y = 160000, stops[2].roadFlags = 1;
  const auto reply = td::BuildGuideReply(stops);
  if (Guide_ParseGuidePoints(app, reply.data(), reply.size()) != 1) return false;
  auto builtin = nav::builtin_package(kSkin);
  if (!builtin) return false;
  put_skin(root, builtin->image.data(), builtin->image.size());
  app->naviSkin.screenRect = app->screenRect;
  app->naviSkin.packageName = kSkin;
  const bool read = NaviSkin_Load(app) == 1 && app->naviSkin.parts.count == 4;
  NaviSkin_FreeParts(app);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MViewerApp* app = FuzzMapApp();
  const char* root = std::getenv("DEVICE_ROOT");
  if (!app || !root) return 0;
  static const bool ready = prepare(app, root);
  if (!ready) __builtin_trap();
  put_skin(root, data, size);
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
  coretest::reset();
  return 0;
}
