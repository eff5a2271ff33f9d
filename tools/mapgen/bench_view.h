// The drawing benchmark's fixture (nav/mapviewer/bench/data/town-240x320.view): the town's
// palette and sheets, the records of every cell that the 240 x 320 view at the town centre at
// class 3 shows flat, turned by 30 degrees or tilted 60 degrees, and the view. The file:
//   "nav-map-bench-view 1\n"
//   "view W H LON LAT CLASS ZOOM ANGLE\n"
//   "palette N\n" N bytes "\n", "icons N\n" ..., "shields N\n" ...
//   "cell CODE N\n" N bytes "\n" for each cell, by code
//   "end\n"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nav/mapviewer/testdata/town_builder.h"
#include "tools/mapgen/map_scene.h"

namespace mapgen {

struct BenchView {
  SceneData data;
  SceneView view;
};

// The views the benchmark draws: flat, turned by 30 degrees, tilted 60 degrees.
struct BenchVariant {
  const char* name;
  int angle, tilt;
};
inline constexpr BenchVariant kBenchVariants[] = {{"flat", 0, 0}, {"turned30", 30, 0}, {"tilted60", 0, 60}};

// Draws the three views of the town on the process's device to find their cells; throws
// std::runtime_error naming the problem.
std::vector<std::uint8_t> BuildBenchView(const nav::viewer::testdata::Town& town);
std::vector<std::uint8_t> WriteBenchView(const BenchView& bench);
// The fixture read back, or nothing with the problem.
std::optional<BenchView> ReadBenchView(const std::vector<std::uint8_t>& bytes, std::string* problem);

}  // namespace mapgen
