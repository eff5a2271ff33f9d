// Saves one channel of 2,000 articles again and again, alternating two article sets, for the
// kill tests of the storage (tests/rss_storage_kill_test.cpp): the saver server of
// platform/testing/kill_harness.h. Each save opens the storage at the tests' root, saves the
// channel and closes it again, so that between saves nothing of the storage is held open.
//
//   feeds_storage_saver         the saver server
//   feeds_storage_saver watch   until its input ends, reads the channel file again and again
//                               as another program would; answers "reads R torn T", T the
//                               reads that found no whole record file of one article set
#include <poll.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "feeds/service/rss_storage_neat.h"
#include "feeds/service/tests/rss_storage_support.h"
#include "platform/api/files.h"
#include "platform/api/sync.h"
#include "platform/testing/kill_harness.h"

namespace {

// One read of the channel file: a whole record file whose articles all belong to one set.
bool whole(const std::u16string& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  std::uint8_t chunk[65536];
  DWORD got = 0;
  while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes->insert(bytes->end(), chunk, chunk + got);
  CloseHandle(h);
  CZrNeatFile file;
  if (file.Open(std::make_unique<ZrMemoryFile>(bytes)) != 0 || file.Count() < 1) return false;
  CZrSerializer serializer(RssArticleProperties());
  char16_t variant = 0;
  for (long n = 1; file.GoTo(n) == n; ++n) {
    CZrNeatRecord& r = file.ReadCurrent();
    serializer.SetStreams(r.Field("string").InputStream(), nullptr);
    serializer.ReadAll();
    const std::u16string_view guid = serializer.GetValue("guid").TextView();  // "guid-" and the set's letter
    if (r.IsDamaged() || serializer.IsDamaged() || guid.size() < 6) return false;
    if (variant == 0) variant = guid[5];
    if (guid[5] != variant) return false;
  }
  serializer.SetStreams(nullptr, nullptr);
  return file.Count() == (variant == u'K' ? storage_test::kWatchedCounts[0] : storage_test::kWatchedCounts[1]);
}

int watch() {
  const std::u16string path = std::u16string(storage_test::kRoot) + u"feeds\\" + ChannelFileName(storage_test::kKillChannel);
  long reads = 0, torn = 0;
  for (;;) {
    struct pollfd in {0, POLLIN, 0};
    if (poll(&in, 1, 0) > 0) break;  // the test closed our input
    ++reads;
    if (!whole(path)) ++torn;
  }
  std::printf("reads %ld torn %ld\n", reads, torn);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "watch") == 0) return watch();
  CZrSafeObjectPtr<CPelmoRssChannel> sets[2] = {storage_test::KillTestChannel(0), storage_test::KillTestChannel(1)};
  return platform::test::serve_savers([&](long round) {
    CZrSafeObjectPtr<CPelmoRssStorageNeat> storage(new CPelmoRssStorageNeat);
    if (storage->Open(storage_test::kRoot) != kRssDone) return;
    storage->SaveChannel(sets[(round + 1) % 2].get(), kRssLoadAll);
    storage->Close();
  });
}
