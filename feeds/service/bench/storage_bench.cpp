// Speed of the storage on a 2,000-article channel: a status save of every article after the list
// was re-sorted (the records are found through one pass over the file, whatever the order), and
// a load of the whole channel. Items per second are articles per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "feeds/service/rss_storage_neat.h"
#include "feeds/service/tests/rss_storage_support.h"
#include "platform/device/device.h"

namespace {

// A device of its own in a temporary folder with the channel saved, removed at the end.
struct BenchDevice {
  std::filesystem::path root;
  CZrSafeObjectPtr<CPelmoRssStorageNeat> storage{new CPelmoRssStorageNeat};
  CZrSafeObjectPtr<CPelmoRssChannel> channel = storage_test::KillTestChannel(0);
  BenchDevice() {
    char pattern[] = "/tmp/storage-bench-XXXXXX";
    root = mkdtemp(pattern);
    auto device = platform::Device::open(root);
    if (!device) std::abort();
    platform::use_device(*device);
    std::filesystem::create_directories(root / "fs/My Documents/Fenmoor");
    if (storage->Open(storage_test::kRoot) != kRssDone) std::abort();
    if (storage->SaveChannel(channel.get(), kRssLoadAll) != kRssDone) std::abort();
  }
  ~BenchDevice() {
    storage->Close();
    platform::use_device(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

BenchDevice& device() {
  static BenchDevice d;
  return d;
}

void BM_SaveStatusOfAllAfterResort(benchmark::State& state) {
  auto& d = device();
  bool read = false;
  for (auto _ : state) {
    state.PauseTiming();
    d.channel->SortArticles(read ? kSortUnreadFirst : kSortByDate);
    for (auto& a : d.channel->articles) a.status = read ? (a.status | kArticleRead) : (a.status & ~kArticleRead);
    read = !read;
    state.ResumeTiming();
    if (d.storage->SaveStatus(nullptr, d.channel.get()) != kRssDone) state.SkipWithError("SaveStatus failed");
  }
  state.SetItemsProcessed(state.iterations() * d.channel->articles.GetCount());
}
BENCHMARK(BM_SaveStatusOfAllAfterResort)->Unit(benchmark::kMillisecond);

void BM_LoadChannel(benchmark::State& state) {
  auto& d = device();
  for (auto _ : state) {
    auto fresh = storage_test::FreshChannel(storage_test::kKillChannel);
    if (d.storage->Load(fresh.get(), kRssLoadAll) != kRssDone || fresh->articles.GetCount() != 2000)
      state.SkipWithError("Load failed");
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_LoadChannel)->Unit(benchmark::kMillisecond);

}  // namespace
