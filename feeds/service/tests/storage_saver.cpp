// Saves one channel of 2,000 articles again and again, alternating two article sets, for the
// kill tests of the storage (tests/rss_storage_kill_test.cpp): the saver server of
// platform/testing/kill_harness.h. Each save opens the storage at the tests' root, saves the
// channel and closes it again, so that between saves nothing of the storage is held open.
//
//   feeds_storage_saver
#include "feeds/service/rss_storage_neat.h"
#include "feeds/service/tests/rss_storage_support.h"
#include "platform/testing/kill_harness.h"

int main() {
  CZrSafeObjectPtr<CPelmoRssChannel> sets[2] = {storage_test::KillTestChannel(0), storage_test::KillTestChannel(1)};
  return platform::test::serve_savers([&](long round) {
    CZrSafeObjectPtr<CPelmoRssStorageNeat> storage(new CPelmoRssStorageNeat);
    if (storage->Open(storage_test::kRoot) != kRssDone) return;
    storage->SaveChannel(sets[(round + 1) % 2].get(), kRssLoadAll);
    storage->Close();
  });
}
