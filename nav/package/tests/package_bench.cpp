// Look-ups in a package the size of "guidance.bar": the shell scans the package for every
// resource it loads, so the last entry is the worst case.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "nav/package/package.h"

using namespace nav::package;

namespace {

std::vector<std::uint8_t> guidance_sized_package() {
  Writer w;
  std::vector<std::uint8_t> data(1750, 0x5A);
  for (int id = 1; id <= 91; ++id) w.add(std::to_string(id) + (id <= 17 ? ".STR" : ".IMG"), data);
  return w.finish();  // about 160 KB
}

void BM_ThousandLookupsOfTheLastEntry(benchmark::State& state) {
  auto package = guidance_sized_package();
  state.counters["package_bytes"] = static_cast<double>(package.size());
  for (auto _ : state) {
    std::size_t found = 0;
    for (int i = 0; i < 1000; ++i) found += find(package, "91.img").has_value();
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ThousandLookupsOfTheLastEntry)->Unit(benchmark::kMicrosecond);

}  // namespace
