// Posting into the ring and draining it on one thread; and four posters against one drain.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "nav/env/env.h"

namespace {

void count(void* counter) { ++*static_cast<long*>(counter); }

void BM_PostAndDrainFullRing(benchmark::State& state) {
  EnvSettings s{};
  EnvContext* env = Env_Create(&s);
  long delivered = 0;
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) Env_PostFunction(env, count, &delivered);
    Env_DispatchEvents(env);
  }
  state.SetItemsProcessed(delivered);
  Env_Destroy(env);
}
BENCHMARK(BM_PostAndDrainFullRing);

void BM_FourPostersOneDrain(benchmark::State& state) {
  EnvSettings s{};
  EnvContext* env = Env_Create(&s);
  long delivered = 0;
  for (auto _ : state) {
    delivered = 0;
    std::atomic<int> done{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
      posters.emplace_back([&] {
        for (int i = 0; i < 10'000; ++i)
          while (!Env_PostFunction(env, count, &delivered)) std::this_thread::yield();
        ++done;
      });
    while (done < 4 || delivered < 40'000) Env_DispatchEvents(env);
    for (auto& p : posters) p.join();
  }
  state.SetItemsProcessed(state.iterations() * 40'000);
  Env_Destroy(env);
}
BENCHMARK(BM_FourPostersOneDrain)->Unit(benchmark::kMillisecond);

}  // namespace
