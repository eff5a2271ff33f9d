// Stored files from outside (a damaged card, a file put there by hand): any bytes as a channel
// file and as the index, read through the storage's Open and Load (record file, serializer and
// the article mapping together), must never crash; a file that loads is kept, one that does not
// is set aside, and the channel's counts always match its list.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "feeds/service/rss_storage_neat.h"
#include "feeds/service/tests/fuzz_support.h"

namespace {

// A device of its own with the storage's folder, removed when the run ends.
struct FuzzDevice : fuzz_support::FuzzDevice {
  FuzzDevice() : fuzz_support::FuzzDevice("storage", false) {
    std::filesystem::create_directories(root / "fs/Fenmoor/feeds");
  }
  void put(const char* name, const std::uint8_t* data, std::size_t size) {
    std::ofstream(root / "fs/Fenmoor/feeds" / name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzDevice device;
  // The same bytes as the channel file and as the index.
  device.put("0003.ch", data, size);
  device.put("_feeds.idx", data, size);
  CZrSafeObjectPtr<CPelmoRssStorageNeat> storage(new CPelmoRssStorageNeat);
  if (storage->Open(u"\\Fenmoor") != kRssDone) std::abort();
  CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
  channel->id = 3;
  channel->fileName = ChannelFileName(3);
  const LONG loaded = storage->Load(channel.get(), kRssLoadAll);
  if (loaded == kRssDone && channel->articleCount != channel->articles.GetCount()) std::abort();
  if (loaded != kRssDone && channel->articles.GetCount() != 0) std::abort();
  storage->Close();
  std::error_code ec;
  std::filesystem::remove(device.root / "fs/Fenmoor/feeds/0003.ch.bad", ec);
  std::filesystem::remove(device.root / "fs/Fenmoor/feeds/_feeds.idx.bad", ec);
  return 0;
}
