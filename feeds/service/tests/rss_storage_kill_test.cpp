// Saves of a channel cut short: a saver of a 2,000-article channel killed by SIGKILL at 200
// instants spread over its saves (four rounds of 50 that can run side by side), and a save made
// to fail at each of its writes in turn and at its rename. Afterwards the channel always loads
// whole with one of the two article sets (after each kill the file is byte for byte one of the
// two whole files; every fifth kill it is loaded), its index record holds the counts of that
// load, and no temporary file is left after the next Open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "feeds/service/rss_storage_neat.h"
#include "feeds/service/tests/rss_storage_support.h"
#include "platform/api/files.h"
#include "platform/base/faults.h"
#include "platform/testing/kill_harness.h"
#include "platform/testing/temp_device.h"

using namespace storage_test;
namespace fs = std::filesystem;

namespace {

class StorageKill : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateDirectoryW(u"\\My Documents\\Fenmoor", nullptr)); }
  void TearDown() override { platform::clear_faults(); }

  // Which set the stored channel holds (0 or 1), or -1 when it does not load whole; checks the
  // index and the folder on the way.
  int stored(const std::string (&sets)[2], std::string* problem) {
    CZrSafeObjectPtr<CPelmoRssStorageNeat> storage(new CPelmoRssStorageNeat);
    if (storage->Open(kRoot) != kRssDone) return *problem = "no open", -1;
    for (const auto& e : fs::directory_iterator(dev_.fs() / "My Documents/Fenmoor/feeds"))
      if (e.path().filename().string().front() == '~') return *problem = "left " + e.path().filename().string(), -1;
    auto channel = FreshChannel(kKillChannel);
    if (storage->Load(channel.get(), kRssLoadAll) != kRssDone) return *problem = "no load", -1;
    const std::string now = DescribeArticles(channel->articles);
    const int which = now == sets[0] ? 0 : now == sets[1] ? 1 : -1;
    if (which < 0) return *problem = std::to_string(channel->articles.GetCount()) + " articles of neither set", -1;
    storage->Close();
    CZrNeatFile index;
    if (index.Open(std::u16string(kRoot) + u"feeds\\_feeds.idx") != 0) return *problem = "no index", -1;
    for (long n = 1; index.GoTo(n) == n; ++n) {
      CZrNeatRecord& r = index.ReadCurrent();
      if (r.Field("id").GetInt() != kKillChannel) continue;
      if (r.Field("itemCount").GetInt() != channel->articleCount || r.Field("unreadedTimes").GetInt() != channel->unreadCount)
        return *problem = "index counts " + std::to_string(r.Field("itemCount").GetInt()) + "/" +
                          std::to_string(r.Field("unreadedTimes").GetInt()),
               -1;
      return which;
    }
    return *problem = "no index record", -1;
  }

  platform::test::TempDevice dev_;
};

class StorageKillRounds : public StorageKill, public ::testing::WithParamInterface<int> {};

TEST_P(StorageKillRounds, KillsAtInstantsSpreadOverTheSavesLeaveOneWholeChannel) {
  const std::string sets[2] = {DescribeArticles(KillTestChannel(0)->articles),
                               DescribeArticles(KillTestChannel(1)->articles)};
  // The two channel files as a save writes them; each loads whole with its set.
  std::string files[2];
  for (int which = 0; which < 2; ++which) {
    CZrSafeObjectPtr<CPelmoRssStorageNeat> storage(new CPelmoRssStorageNeat);
    ASSERT_EQ(storage->Open(kRoot), kRssDone);
    ASSERT_EQ(storage->SaveChannel(KillTestChannel(which).get(), kRssLoadAll), kRssDone);
    storage->Close();
    files[which] = dev_.read_file("My Documents/Fenmoor/feeds/0009.ch");
    std::string problem;
    ASSERT_EQ(stored(sets, &problem), which) << problem;
  }
  // Anywhere in a saver's first save and the start of its second. Every kill: the file is one of
  // the two whole files, and the next Open leaves no temporary file; every fifth: it loads, and
  // its index record then holds the loaded counts.
  const auto rounds = platform::test::kill_at_random_instants(
      "feeds_storage_saver", {}, 50, 5, [&](int kill, std::string* problem) {
        if (kill % 5 == 4) return stored(sets, problem);
        CZrSafeObjectPtr<CPelmoRssStorageNeat> storage(new CPelmoRssStorageNeat);
        if (storage->Open(kRoot) != kRssDone) return *problem = "no open", -1;
        storage->Close();
        const std::string now = dev_.read_file("My Documents/Fenmoor/feeds/0009.ch");
        for (const auto& e : fs::directory_iterator(dev_.fs() / "My Documents/Fenmoor/feeds"))
          if (e.path().filename().string().front() == '~') return *problem = "left " + e.path().filename().string(), -1;
        if (now == files[0]) return 0;
        if (now == files[1]) return 1;
        return *problem = std::to_string(now.size()) + " bytes of neither file", -1;
      });
  ASSERT_TRUE(rounds.result);
  platform::test::record_kill_rounds(rounds, "first_set_found", "second_set_found");
}

INSTANTIATE_TEST_SUITE_P(FourRounds, StorageKillRounds, ::testing::Range(0, 4));

// Every write of one save of the 2,000 articles fails in turn, then its rename: each time the old
// articles stay, loadable, and the temporary file is gone.
TEST_F(StorageKill, ASaveFailingAtAnyWriteOrAtItsRenameKeepsTheOldChannel) {
  auto old_set = KillTestChannel(0), new_set = KillTestChannel(1);
  const std::string sets[2] = {DescribeArticles(old_set->articles), DescribeArticles(new_set->articles)};
  // Each save by a storage of its own, closed before the files are looked at.
  auto save = [&](CPelmoRssChannel* channel, LONG mode) {
    CZrSafeObjectPtr<CPelmoRssStorageNeat> storage(new CPelmoRssStorageNeat);
    if (storage->Open(kRoot) != kRssDone) return kRssStorageMissing;
    const LONG result = storage->SaveChannel(channel, mode);
    storage->Close();
    return result;
  };
  ASSERT_EQ(save(old_set.get(), kRssLoadAll), kRssDone);
  const std::u16string temporary = std::u16string(kRoot) + u"feeds\\~0009.ch.tmp";
  const fs::path temporary_file = dev_.fs() / "My Documents/Fenmoor/feeds/~0009.ch.tmp";
  int failed_saves = 0;
  for (int pass = 1;; ++pass) {
    ASSERT_LT(pass, 1000) << "a save that never ends";
    platform::inject_fault("file.write", ERROR_DISK_FULL, 1, temporary, pass);
    const LONG result = save(new_set.get(), kRssLoadArticles);
    platform::clear_faults();
    if (result == kRssDone) break;  // the save has fewer writes than that
    ++failed_saves;
    EXPECT_EQ(result, kRssFailed) << "write " << pass;
    EXPECT_FALSE(fs::exists(temporary_file)) << "write " << pass;
    std::string problem;
    EXPECT_EQ(stored(sets, &problem), 0) << "write " << pass << ": " << problem;
  }
  // The file goes out in pieces of 64 KB: each of them failed once.
  const auto size = fs::file_size(dev_.fs() / "My Documents/Fenmoor/feeds/0009.ch");
  EXPECT_EQ(failed_saves, static_cast<int>((size + 65535) / 65536));
  EXPECT_GT(failed_saves, 1);
  std::string problem;
  EXPECT_EQ(stored(sets, &problem), 1) << problem;

  // The rename fails: named by the temporary file or by the channel file.
  for (const std::u16string& subject : {temporary, std::u16string(kRoot) + u"feeds\\0009.ch"}) {
    ASSERT_EQ(save(old_set.get(), kRssLoadAll), kRssDone);
    platform::inject_fault("file.move", ERROR_ACCESS_DENIED, 1, subject);
    EXPECT_EQ(save(new_set.get(), kRssLoadArticles), kRssFailed);
    platform::clear_faults();
    EXPECT_FALSE(fs::exists(temporary_file));
    EXPECT_EQ(stored(sets, &problem), 0) << problem;
  }
}

// A reader in another process: while the channel is saved 1,000 times, alternating two article
// sets, every read of the channel file finds a whole record file of one set. A save that finds
// the reader holding the file is refused and leaves both files as they were; it is made again.
TEST_F(StorageKill, AReaderInAnotherProcessAlwaysFindsAWholeChannelFile) {
  CZrSafeObjectPtr<CPelmoRssChannel> sets[2] = {KillTestChannel(0, kWatchedCounts[0]),
                                                KillTestChannel(1, kWatchedCounts[1])};
  CZrSafeObjectPtr<CPelmoRssStorageNeat> storage(new CPelmoRssStorageNeat);
  ASSERT_EQ(storage->Open(kRoot), kRssDone);
  ASSERT_EQ(storage->SaveChannel(sets[0].get(), kRssLoadArticles), kRssDone);
  platform::test::ChildProgram reader("feeds_storage_saver", {"watch"});
  ASSERT_TRUE(reader.started());
  int saved = 0, refused = 0;
  while (saved < 1000) {
    const LONG result = storage->SaveChannel(sets[(saved + 1) % 2].get(), kRssLoadArticles);
    if (result == kRssDone) {
      ++saved;
    } else {
      ASSERT_EQ(result, kRssFailed);
      ++refused;
    }
  }
  reader.close_input();
  const std::string report = reader.read_all();
  EXPECT_EQ(reader.wait(), 0);
  long reads = -1, torn = -1;
  ASSERT_EQ(std::sscanf(report.c_str(), "reads %ld torn %ld", &reads, &torn), 2) << report;
  EXPECT_GT(reads, 10);
  EXPECT_EQ(torn, 0) << report << " (" << refused << " saves refused while the reader held the file)";
  RecordProperty("reads", static_cast<int>(reads));
  RecordProperty("refused", refused);
  storage->Close();
  std::string problem;
  const std::string set_texts[2] = {DescribeArticles(sets[0]->articles), DescribeArticles(sets[1]->articles)};
  EXPECT_EQ(stored(set_texts, &problem), 0) << problem;  // the 1,000th save put the first set back
}

}  // namespace
