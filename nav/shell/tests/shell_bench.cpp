// 1000 string look-ups of the last entry of a 160 KB package through IShell_LoadResString: the
// shell scans the package from its start for every resource it loads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nav/package/package.h"
#include "nav/resources/builtin_packages.h"
#include "nav/shell/shell.h"

namespace {

// The payload is 91 x 1750 = 159250 bytes. The id that the benchmark asks for, 91, is added last,
// so its entry lies behind all the others.
std::vector<std::uint8_t> guidance_sized_package() {
  nav::package::Writer w;
  std::vector<std::uint8_t> data(1750, 0x41);
  for (int id = 1; id <= 91; ++id) w.add(std::to_string(id) + ".STR", data);
  return w.finish();
}

int quiet_notify(std::uint32_t, std::uint32_t, std::uintptr_t, void*) { return 1; }

void BM_ShellThousandLookupsOfTheLastEntry(benchmark::State& state) {
  Shell_Register();
  Env_RegisterPart(ENV_PART_INFLATE, nullptr);  // no device here: nothing to inflate
  auto package = guidance_sized_package();
  EnvSettings settings{};
  settings.screen_width = 240;
  settings.screen_height = 294;
  settings.notify = quiet_notify;
  int slot = 0;
  for (const auto& p : nav::builtin_packages()) {
    std::snprintf(settings.packages[slot].name, sizeof settings.packages[slot].name, "%s", p.name);
    settings.packages[slot].image = p.image.data();
    settings.packages[slot].size = static_cast<std::uint32_t>(p.image.size());
    ++slot;
  }
  settings.package_count = slot;
  // Slot 1 is overwritten after the loop has filled the table. The vector is declared before the
  // environment is made and outlives Env_Destroy, so this pointer stays valid for the whole run.
  settings.packages[1].image = package.data();  // as "guidance.bar"
  settings.packages[1].size = static_cast<std::uint32_t>(package.size());
  EnvContext* env = Env_Create(&settings);
  IShell* shell = Env_GetShell(env);
  state.counters["package_bytes"] = static_cast<double>(package.size());
  char16_t buffer[1024];
  for (auto _ : state) {
    int units = 0;
    // The size is passed in bytes, 2048 for the 1024 units. Summing the results gives
    // DoNotOptimize a value that depends on every call.
    for (int i = 0; i < 1000; ++i) units += IShell_LoadResString(shell, "guidance.bar", 91, buffer, sizeof buffer);
    benchmark::DoNotOptimize(units);
  }
  Env_Destroy(env);
}
// One iteration is 1000 look-ups, so a reported time in microseconds reads directly as nanoseconds
// per look-up.
BENCHMARK(BM_ShellThousandLookupsOfTheLastEntry)->Unit(benchmark::kMicrosecond);

}  // namespace
