// The drawing of one 240 x 320 map view from cached data into the 5-6-5 back buffer, whole (with
// its icons, names and shields): flat, turned by 30 degrees, tilted 60 degrees; the three shape
// passes alone, and the icon pass with both label rounds alone; 200 frames each,
// with the median milliseconds per frame as the counter "median_ms". The view and its cells come
// from the fixture nav/mapviewer/bench/data/town-240x320.view (`mapgen bench-view`).
//
//   nav_map_draw_bench [--view FILE] [--temp-device] [--dump-paths FILE] [benchmark options]
//
// --dump-paths writes the primitives each view issues to FILE.flat, FILE.turned30 and
// FILE.tilted60 (README, benchmarks) and ends; the device is that of DEVICE_ROOT (default
// ./device) unless --temp-device.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "nav/mapviewer/mapdraw.h"
#include "nav/mapviewer/testdata/path_recorder.h"
#include "tools/mapgen/bench_view.h"
#include "tools/mapgen/map_scene.h"

namespace {

constexpr int kFrames = 200;

std::string g_view = NAV_MAP_BENCH_VIEW;
std::unique_ptr<mapgen::MapScene> g_scene;
std::string g_problem;

mapgen::MapScene* scene() {
  if (g_scene || !g_problem.empty()) return g_scene.get();
  std::ifstream in(g_view, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto bench = mapgen::ReadBenchView(bytes, &g_problem);
  if (!bench) {
    g_problem = g_view + ": " + g_problem;
    return nullptr;
  }
  auto s = std::make_unique<mapgen::MapScene>();
  g_problem = s->open(bench->data, bench->view);
  for (const mapgen::BenchVariant& v : mapgen::kBenchVariants) {
    if (!g_problem.empty()) break;
    s->turn(v.angle, v.tilt);
    g_problem = s->fill();
    if (g_problem.empty() && s->missing_from_data() > 0) g_problem = std::string(v.name) + ": the fixture lacks cells of the view";
  }
  if (g_problem.empty()) g_scene = std::move(s);
  return g_scene.get();
}

double median(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_DrawView(benchmark::State& state, int variant) {
  mapgen::MapScene* s = scene();
  if (!s) {
    state.SkipWithError(g_problem.c_str());
    return;
  }
  const mapgen::BenchVariant& v = mapgen::kBenchVariants[variant];
  s->turn(v.angle, v.tilt);
  std::vector<double> ms;
  for (auto _ : state) {
    IMViewer_Ops(s->viewer())->SetDrawFlags(s->viewer(), 0);  // the same view, drawn again
    const auto t0 = std::chrono::steady_clock::now();
    const int drawn = s->draw();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (drawn != 1) {
      state.SkipWithError("the view was not drawn");
      return;
    }
  }
  state.counters["median_ms"] = median(ms);
}

// The three shape passes over the view's cells, as the drawing runs them, and the buildings.
void BM_ShapePasses(benchmark::State& state) {
  mapgen::MapScene* s = scene();
  if (!s) {
    state.SkipWithError(g_problem.c_str());
    return;
  }
  s->turn(0, 0);
  IMViewer_Ops(s->viewer())->SetDrawFlags(s->viewer(), 0);
  if (s->draw() != 1) {
    state.SkipWithError("the view was not drawn");
    return;
  }
  nav::viewer::ViewerState* st = s->state();
  const int cells = std::min((st->gridColumns + 1) * (st->gridRows + 1), nav::viewer::kCacheSlots);
  IGraphics_SetFillMode(s->graphics(), 1);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int pass : {2, 0, 1})
      for (int k = 0; k < cells; ++k)
        if (st->visibleSlots[k] >= 0) nav::viewer::MeshDraw_Shapes(st, s->graphics(), k, st->visibleSlots[k], pass);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["median_ms"] = median(ms);
}

// The icon pass and both label rounds over the view's cells, as the drawing runs them after the
// shapes (the bitmaps and the drawn names cleared first, as the drawing does).
void BM_IconsAndLabels(benchmark::State& state) {
  mapgen::MapScene* s = scene();
  if (!s) {
    state.SkipWithError(g_problem.c_str());
    return;
  }
  s->turn(0, 0);
  IMViewer_Ops(s->viewer())->SetDrawFlags(s->viewer(), 0);
  if (s->draw() != 1) {
    state.SkipWithError("the view was not drawn");
    return;
  }
  nav::viewer::ViewerState* st = s->state();
  const int cells = std::min((st->gridColumns + 1) * (st->gridRows + 1), nav::viewer::kCacheSlots);
  const std::size_t bytes = static_cast<std::size_t>(st->bitmapRect[2]) * st->bitmapRect[3] / 8 + 1;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (std::uint8_t* b : st->occupancy) std::memset(b, 0, bytes);
    st->drawnNamesLength = 0;
    for (int k = 0; k < cells; ++k)
      if (st->visibleSlots[k] >= 0) nav::viewer::MeshDraw_Icons(st, s->graphics(), k, st->visibleSlots[k]);
    for (int round : {2, 1})
      for (int k = 0; k < cells; ++k)
        if (st->visibleSlots[k] >= 0) {
          nav::viewer::MeshDraw_LineLabels(st, s->graphics(), k, st->visibleSlots[k], round);
          nav::viewer::MeshDraw_PointLabels(st, s->graphics(), k, st->visibleSlots[k], round);
        }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["median_ms"] = median(ms);
}

BENCHMARK_CAPTURE(BM_DrawView, flat, 0)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawView, turned30, 1)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawView, tilted60, 2)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapePasses)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconsAndLabels)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

int dump_paths(const std::string& file) {
  mapgen::MapScene* s = scene();
  if (!s) {
    std::fprintf(stderr, "nav_map_draw_bench: %s\n", g_problem.c_str());
    return 2;
  }
  for (const mapgen::BenchVariant& v : mapgen::kBenchVariants) {
    s->turn(v.angle, v.tilt);
    nav::viewer::testdata::PathRecorder recorder(s->graphics(), true, s->env()->display);
    if (s->draw(recorder.graphics(), recorder.display()) != 1) {
      std::fprintf(stderr, "nav_map_draw_bench: the %s view was not drawn\n", v.name);
      return 2;
    }
    const std::string path = file + "." + v.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << recorder.text();
    out.close();
    if (!out) {
      std::remove(path.c_str());
      std::fprintf(stderr, "nav_map_draw_bench: cannot write '%s'\n", path.c_str());
      return 2;
    }
    std::printf("%s: %llu primitives\n", path.c_str(), static_cast<unsigned long long>(recorder.primitives()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dump;
  bool tempDevice = false;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--dump-paths" || a == "--view") && i + 1 < argc) {
      (a == "--view" ? g_view : dump) = argv[++i];
    } else if (a == "--temp-device") {
      tempDevice = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  std::string root;
  if (tempDevice) {
    root = (std::filesystem::temp_directory_path() / "map-bench-XXXXXX").string();
    if (!mkdtemp(root.data())) return 2;
    setenv("DEVICE_ROOT", root.c_str(), 1);
  }
  int status = 0;
  if (!dump.empty()) {
    status = dump_paths(dump);
  } else {
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  g_scene.reset();
  if (!root.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  return status;
}
