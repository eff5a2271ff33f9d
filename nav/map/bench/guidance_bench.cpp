// The cost of one fix in guidance: Guide_Update and Guide_CheckStage on a route of 99 guide
// points and about 20,000 coordinates, on the route (the walk stops after a good match ahead) and
// off it (state 4 without rerouting: the whole geometry is searched for a match, then for a route
// point near).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "nav/applet/core/core.h"
#include "nav/map/guide_reply.h"
#include "nav/map/map.h"
#include "nav/applet/core/tests/fuzz_app.h"
#include "nav/applet/tests/fuzz_env.h"
#include "nav/mapviewer/testdata/guide_builder.h"

namespace {

namespace td = nav::viewer::testdata;

constexpr int kStops = 99, kViaPerStop = 202;
constexpr std::int32_t kStep = 450;  // 10 units between coordinates

MViewerApp* guided() {
  static MViewerApp* app = [] {
    EnvContext* env = AppletFuzz_Env();
    MViewerApp* a = env ? FuzzApp_New(env, nullptr) : nullptr;
    if (!a || !MapSession_Init(a->map)) return static_cast<MViewerApp*>(nullptr);
    // A zigzag eastwards: each stop 203 coordinates after the last.
    std::vector<td::GuideStop> stops(kStops);
    std::int32_t x = 1000000;
    for (int i = 0; i < kStops; ++i) {
      td::GuideStop& s = stops[static_cast<std::size_t>(i)];
      for (int k = 0; i && k < kViaPerStop; ++k) {
        x += kStep;
        s.via.emplace_back(x, 2000000 + (k % 2) * 300);
      }
      x += kStep;
      s.x = x, s.y = 2000000;
    }
    stops.back().roadFlags = 1;
    const std::vector<std::uint8_t> reply = td::BuildGuideReply(stops);
    if (Guide_ParseGuidePoints(a, reply.data(), reply.size()) != 1) return static_cast<MViewerApp*>(nullptr);
    return a;
  }();
  return app;
}

// Guidance begun and brought to the state the benchmark measures in; the fix it is measured at.
void fixes(benchmark::State& state, bool onRoute) {
  MViewerApp* app = guided();
  if (!app) {
    state.SkipWithError("no applet");
    return;
  }
  Guide_Begin(app);
  // A third along the route, on it or 4,000 beside it.
  const guidereply::GuidePoint p = guidereply::ReadPoint(app->map->guidePoints.gpPoints + 33 * guidereply::kPointBytes);
  app->ownLongitude = p.x;
  app->ownLatitude = p.y;
  std::uint32_t time = 1000;
  std::int32_t x = 0, y = 0, heading = 0;
  for (int i = 0; i < 8; ++i) {
    app->lastFixTime = ++time;
    Guide_Update(app, &x, &y, &heading);
    if (Guide_IsActive(app)) Guide_CheckStage(app);
    if (!onRoute) app->ownLatitude = p.y + 4000;  // matched once, then off the route but near it
  }
  for (auto _ : state) {
    app->lastFixTime = ++time;
    benchmark::DoNotOptimize(Guide_Update(app, &x, &y, &heading));
    if (Guide_IsActive(app)) Guide_CheckStage(app);
  }
  state.counters["state"] = app->map->guidance.state;
}

void BM_FixOnRoute(benchmark::State& state) { fixes(state, true); }
void BM_FixOffRoute(benchmark::State& state) { fixes(state, false); }
BENCHMARK(BM_FixOnRoute)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixOffRoute)->Unit(benchmark::kMicrosecond);

}  // namespace
