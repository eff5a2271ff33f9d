// The feed storage on a temporary device: its layout and results, a save and a load giving the
// same articles, the faults mended (failed reads, damaged files, used size after a channel
// deletion, failed image downloads, failed moves) and the removal of only its own files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "feeds/service/rss_storage_neat.h"
#include "feeds/service/tests/rss_storage_support.h"
#include "platform/api/files.h"
#include "platform/api/sync.h"
#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/testing/temp_device.h"

using namespace storage_test;
namespace fs = std::filesystem;

namespace {

// The bytes of a committed file of tests/corpus/storage_load.
std::string rss_storage_fixture(const std::string& name) {
  std::ifstream in(std::string(FEEDS_STORAGE_DATA) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Storage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryW(u"\\My Documents\\Fenmoor", nullptr));
    storage_ = new CPelmoRssStorageNeat;
    set_.Init(storage_.get(), storage_.get(), nullptr);
  }
  void TearDown() override { platform::clear_faults(); }

  fs::path host(const std::string& relative) const { return dev_.fs() / "My Documents/Fenmoor" / relative; }
  bool exists(const std::string& relative) const { return fs::exists(host(relative)); }
  std::string bytes(const std::string& relative) const { return dev_.read_file("My Documents/Fenmoor/" + relative); }
  void put(const std::string& relative, std::string_view data) { dev_.write_file("My Documents/Fenmoor/" + relative, data); }
  std::vector<std::string> names(const std::string& folder) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(host(folder))) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // A channel of the set, saved with its articles and its index record.
  CZrSafeObjectPtr<CPelmoRssChannel> saved(SHORT id, int count, char16_t variant = u'A') {
    auto channel = MakeStoredChannel(id, count, variant);
    EXPECT_EQ(set_.AddChannel(channel.get(), u""), 1);
    EXPECT_EQ(storage_->SaveChannel(channel.get(), kRssLoadAll), kRssDone);
    return channel;
  }
  // The index record of a channel: count, unread; none as {-1, -1}.
  std::pair<long, long> index_record(SHORT id) {
    storage_->Close();
    CZrNeatFile index;
    std::pair<long, long> out{-1, -1};
    if (index.Open(std::u16string(kRoot) + u"feeds\\_feeds.idx") == 0) {
      for (long n = 1; index.GoTo(n) == n; ++n) {
        CZrNeatRecord& r = index.ReadCurrent();
        if (r.Field("id").GetInt() == id) out = {r.Field("itemCount").GetInt(), r.Field("unreadedTimes").GetInt()};
      }
    }
    index.Close();
    reopen();
    return out;
  }
  void reopen() {
    storage_->Close();
    // A move away and back would be another test; a fresh object opens the index again.
    storage_ = new CPelmoRssStorageNeat;
    set_.storage = storage_.get();
    set_.storageLoader = storage_.get();
    EXPECT_EQ(storage_->Open(kRoot), kRssDone);
  }

  platform::test::TempDevice dev_;
  CZrSafeObjectPtr<CPelmoRssStorageNeat> storage_;
  CPelmoRssCategorys set_;
};

TEST_F(Storage, EdgeCasesOfOpeningSavingLimitsAndImages) {
  // Before any Open there is no folder to read or write in.
  {
    auto early = MakeStoredChannel(8, 2, u'E');
    EXPECT_EQ(storage_->SaveChannel(early.get(), kRssLoadArticles), kRssStorageMissing);
    EXPECT_EQ(storage_->SaveStatus(nullptr, early.get()), kRssStorageMissing);
    auto fresh = FreshChannel(8);
    EXPECT_EQ(storage_->Load(fresh.get(), kRssLoadArticles), kRssStorageMissing);
    EXPECT_FALSE(fs::exists(dev_.fs() / "~0008.ch.tmp"));
  }

  // A root without its separator is kept with one; the first opening makes both folders and a
  // new index of 8,171 bytes; a second opening of the same text leaves the index alone.
  ASSERT_EQ(storage_->Open(u"\\My Documents\\Fenmoor"), kRssDone);
  EXPECT_EQ(storage_->Root(), u"\\My Documents\\Fenmoor\\");
  EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(storage_->GetOption(kRssOptionCachePath))),
            u"\\My Documents\\Fenmoor\\cache\\");
  EXPECT_TRUE(fs::is_directory(host("feeds")));
  EXPECT_TRUE(fs::is_directory(host("cache")));
  EXPECT_EQ(fs::file_size(host("feeds/_feeds.idx")), 8171u);
  storage_->Close();
  fs::remove(host("feeds/_feeds.idx"));
  EXPECT_EQ(storage_->Open(u"\\My Documents\\Fenmoor\\"), kRssDone);
  EXPECT_FALSE(exists("feeds/_feeds.idx")) << "the same root opens nothing again";
  reopen();
  EXPECT_EQ(fs::file_size(host("feeds/_feeds.idx")), 8171u);
  EXPECT_EQ(storage_->Open(nullptr), kRssMissingArgument);

  // Ten articles, two of them deleted: capacity 10, 8 records.
  auto ten = MakeStoredChannel(4, 10, u'T');
  ten->articles[2].status |= kArticleDeleted;
  ten->articles[7].status |= kArticleDeleted;
  ASSERT_EQ(set_.AddChannel(ten.get(), u""), 1);
  ASSERT_EQ(storage_->SaveChannel(ten.get(), kRssLoadAll), kRssDone);
  {
    CZrNeatFile file;
    ASSERT_EQ(file.Open(std::u16string(kRoot) + u"feeds\\0004.ch"), 0);
    EXPECT_EQ(file.Capacity(), 10);
    EXPECT_EQ(file.Count(), 8);
  }

  // The store limit: 95,000 bytes used of 100,000, an estimate of 8,000 over an old file of
  // 2,000 bytes.
  put("feeds/0005.ch", std::string(2000, 'o'));
  reopen();
  const DWORD before = storage_->GetUsedSize();
  put("filler.bin", std::string(95000 - before, 'f'));
  reopen();
  ASSERT_EQ(storage_->GetUsedSize(), 95000u);
  ASSERT_EQ(storage_->SetStoreLimit(100000), kRssDone);
  auto big = MakeStoredChannel(5, 1, u'B');
  big->articles[0].title.clear();
  big->articles[0].link.clear();
  big->articles[0].guid.clear();
  big->articles[0].description = std::u16string(4000 - 24, u'x');
  ASSERT_EQ(big->EstimateTextSize(), 8000u);
  ASSERT_EQ(set_.AddChannel(big.get(), u""), 1);
  EXPECT_EQ(storage_->SaveChannel(big.get(), kRssLoadArticles), kRssStoreLimit);
  EXPECT_EQ(bytes("feeds/0005.ch"), std::string(2000, 'o'));
  EXPECT_EQ(storage_->GetFreeSize(), 5000);
  storage_->SetStoreLimit(0);
  EXPECT_EQ(storage_->GetFreeSize(), -1);
  fs::remove(host("filler.bin"));

  // A channel whose file was deleted: an empty list, a zero date, count 0 in its index, -17.
  auto gone = saved(6, 3);
  gone->pubDate = SYSTEMTIME{2007, 5, 0, 4, 3, 2, 1, 0};
  ASSERT_EQ(storage_->SaveChannel(gone.get(), kRssLoadCounts), kRssDone);
  fs::remove(host("feeds/0006.ch"));
  gone->Unload();
  gone->articleCount = -1;
  EXPECT_EQ(storage_->Load(gone.get(), kRssLoadAll), kRssFailed);
  EXPECT_EQ(gone->articles.GetCount(), 0);
  EXPECT_EQ(gone->pubDate.wYear, 0);
  EXPECT_EQ(index_record(6).first, 0);

  // Image 2 of article 3 x 65536 + 42 is "0003002a_2.img"; deleting channel 3 removes every
  // cache file whose name begins with "0003".
  auto three = saved(3, 1);
  CPelmoRssArticle article = three->articles[0];
  article.id = 3 * 65536 + 42;
  article.description = u"<p><img src=\"http://a/0.png\"><img src=\"http://a/1.png\"><img src=\"http://a/2.png\"></p>";
  auto* resources = new CPelmoRssResourcesHtml;
  article.resources = resources;
  resources->tree.Parse(article.description);
  auto tags = resources->tree.FindTags(u"img");
  ASSERT_EQ(tags.GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const std::string temp = "Temp/rss_" + std::to_string(i) + ".img";
    dev_.write_file(temp, "image " + std::to_string(i));
    resources->items.Append() = CPelmoRssResourceFile(CPelmoRssHtmlTree::FindParameter(tags[i], u"src"),
                                                      u"\\" + platform::utf8_to_utf16(temp), 7);
  }
  ASSERT_EQ(storage_->SaveResources(&article, three.get()), kRssDone);
  EXPECT_EQ(names("cache"), (std::vector<std::string>{"0003002a_0.img", "0003002a_1.img", "0003002a_2.img"}));
  EXPECT_EQ(bytes("cache/0003002a_2.img"), "image 2");
  put("cache/00030001_0.img", "other article of channel 3");
  put("cache/00040001_0.img", "channel 4");
  EXPECT_EQ(storage_->DeleteChannel(three.get()), kRssDone);
  EXPECT_EQ(names("cache"), (std::vector<std::string>{"00040001_0.img"}));
  EXPECT_FALSE(exists("feeds/0003.ch"));

  // A reserve above the free space: no free space, and image saves with a reserve fail.
  ASSERT_EQ(storage_->SetOption(kRssOptionReserve, 268435456u + 1), kRssDone);  // the profile's storage_free + 1
  EXPECT_EQ(storage_->GetOption(kRssOptionFreeSpace), 0u);
  CPelmoRssArticle more = three->articles[0];
  more.description = u"<img src=\"http://a/x.png\">";
  auto* more_resources = new CPelmoRssResourcesHtml;
  more.resources = more_resources;
  more_resources->tree.Parse(more.description);
  dev_.write_file("Temp/rss_x.img", "x");
  more_resources->items.Append() = CPelmoRssResourceFile(
      CPelmoRssHtmlTree::FindParameter(more_resources->tree.FindTags(u"img")[0], u"src"), u"\\Temp\\rss_x.img", 1);
  EXPECT_EQ(storage_->SaveResources(&more, three.get()), kRssNoSpace);
  EXPECT_TRUE(more.resources) << "the article keeps its resources";
  storage_->SetOption(kRssOptionReserve, 1000);
  EXPECT_EQ(storage_->GetOption(kRssOptionFreeSpace), 268435456u - 1000);

  // A move to the root in use changes nothing.
  const auto listing = names("feeds");
  EXPECT_EQ(storage_->SetOption(kRssOptionMove, reinterpret_cast<ULONG_PTR>(u"\\My Documents\\Fenmoor")), kRssDone);
  EXPECT_EQ(names("feeds"), listing);
  EXPECT_EQ(storage_->Root(), std::u16string(kRoot));
  EXPECT_EQ(storage_->SetOption(77, 0), kRssUnsupported);
}

TEST_F(Storage, AChannelSavedAndLoadedBackHasTheSameArticles) {
  ASSERT_EQ(storage_->Open(kRoot), kRssDone);
  auto channel = saved(12, 40, u'R');
  const std::string expected = DescribeArticles(channel->articles);
  reopen();
  auto fresh = FreshChannel(12);  // another object, as after a restart
  ASSERT_EQ(storage_->Load(fresh.get(), kRssLoadAll), kRssDone);
  EXPECT_EQ(DescribeArticles(fresh->articles), expected);
  EXPECT_EQ(fresh->articleCount, 40);
  EXPECT_EQ(fresh->unreadCount, 40 - 5);  // every seventh is read
  EXPECT_EQ(fresh->fileSize, fs::file_size(host("feeds/0012.ch")));
  EXPECT_EQ(index_record(12), (std::pair<long, long>{40, 35}));
  EXPECT_EQ(storage_->SkippedRecords(), 0);
}

TEST_F(Storage, ReadStatesReachTheChannelFileAndTheCategoryIndicator) {
  ASSERT_EQ(storage_->Open(kRoot), kRssDone);
  auto channel = MakeStoredChannel(2, 30, u'S');
  for (auto& a : channel->articles) a.status |= kArticleRead;
  channel->SetArticles(channel->articles);
  ASSERT_EQ(set_.AddChannel(channel.get(), u"News"), 1);
  ASSERT_EQ(storage_->SaveChannel(channel.get(), kRssLoadAll), kRssDone);
  auto category = set_.FindCategoryByName(u"News");
  ASSERT_TRUE(category);
  EXPECT_EQ(category->GetUnreadCount(true), 0);

  // After a re-sort, one article made unread, then all made read again.
  channel->SortArticles(kSortById);
  channel->SortArticles(kSortByDate);
  CPelmoRssArticle* one = channel->FindArticle((2 << 16) | 17);
  ASSERT_TRUE(one);
  ASSERT_EQ(channel->SetArticleRead(one, 0), 1);
  EXPECT_EQ(category->unreadCount, -1) << "unknown until asked";
  EXPECT_GT(category->GetUnreadCount(false), 0);

  auto reread = [&] {
    reopen();
    auto fresh = FreshChannel(2);
    set_.storageLoader->Load(fresh.get(), kRssLoadAll);
    return fresh;
  };
  auto fresh = reread();
  EXPECT_FALSE(fresh->FindArticle((2 << 16) | 17)->IsRead());
  EXPECT_EQ(fresh->unreadCount, 1);
  EXPECT_EQ(index_record(2), (std::pair<long, long>{30, 1}));

  ASSERT_EQ(channel->SetAllRead(1), 1);
  fresh = reread();
  for (const auto& a : fresh->articles) EXPECT_TRUE(a.IsRead()) << a.id;
  ASSERT_EQ(channel->MarkArticleKept(channel->FindArticle((2 << 16) | 3)), 1);
  fresh = reread();
  EXPECT_TRUE(fresh->FindArticle((2 << 16) | 3)->status & kArticleKept);

  // While an update writes the channel, read-state edits are refused and write nothing.
  const std::string file = bytes("feeds/0002.ch");
  channel->flags |= kChannelWriting;
  EXPECT_EQ(channel->SetArticleRead(channel->FindArticle((2 << 16) | 4), 0), 0);
  EXPECT_EQ(channel->SetAllRead(0), 0);
  EXPECT_EQ(channel->MarkArticleKept(channel->FindArticle((2 << 16) | 9)), 0);
  EXPECT_EQ(bytes("feeds/0002.ch"), file);
  channel->flags &= ~kChannelWriting;

  // A deleted article stays in the file, marked, and is skipped by the next load.
  ASSERT_EQ(channel->DeleteArticle(channel->FindArticle((2 << 16) | 5)), 1);
  fresh = reread();
  EXPECT_EQ(fresh->articles.GetCount(), 29);
  EXPECT_FALSE(fresh->FindArticle((2 << 16) | 5));

  // Through the model of a later run: the counts come from the index alone, the list when it
  // is asked for; clearing the stored data removes the file and zeroes the index record.
  reopen();
  CPelmoRssCategorys later;
  later.Init(storage_.get(), storage_.get(), nullptr);
  auto lazy = FreshChannel(2);
  lazy->url = u"http://later.example.com/2.xml";
  ASSERT_EQ(later.AddChannel(lazy.get(), u"News"), 1);
  EXPECT_EQ(lazy->GetArticleCount(), 29);
  EXPECT_EQ(lazy->GetUnreadCount(), 0);
  EXPECT_FALSE(lazy->flags & kChannelLoaded) << "the counts did not need the file";
  EXPECT_EQ(lazy->GetArticles().GetCount(), 29);
  EXPECT_TRUE(lazy->flags & kChannelLoaded);
  ASSERT_EQ(lazy->ClearStoredData(), 1);
  EXPECT_FALSE(exists("feeds/0002.ch"));
  EXPECT_EQ(index_record(2), (std::pair<long, long>{0, 0}));
}

TEST_F(Storage, AFailedReadChangesNothingAndADamagedFileIsKeptAside) {
  ASSERT_EQ(storage_->Open(kRoot), kRssDone);
  auto channel = saved(7, 5);
  const std::string file = bytes("feeds/0007.ch");
  const auto record = index_record(7);
  ASSERT_EQ(record, (std::pair<long, long>{5, 5}));

  // A read error, or an open refused for another reason than a missing file: -17, nothing
  // changed, and no save writes over the file until a load succeeds.
  struct Failure {
    const char* site;
    DWORD error;
  } failures[] = {{"file.read", ERROR_READ_FAULT}, {"file.open", ERROR_ACCESS_DENIED}, {"file.open", ERROR_GEN_FAILURE}};
  for (const auto& f : failures) {
    reopen();
    auto fresh = FreshChannel(7);
    ASSERT_EQ(storage_->Load(fresh.get(), kRssLoadCounts), kRssDone);
    platform::inject_fault(f.site, f.error, 1, u"\\My Documents\\Fenmoor\\feeds\\0007.ch");
    EXPECT_EQ(storage_->Load(fresh.get(), kRssLoadArticles), kRssFailed) << f.site;
    platform::clear_faults();
    EXPECT_EQ(fresh->articleCount, 5) << f.site;
    EXPECT_FALSE(fresh->flags & kChannelLoaded) << f.site;
    EXPECT_TRUE(fresh->flags & kChannelUnreadable) << f.site;
    EXPECT_EQ(storage_->SaveChannel(fresh.get(), kRssLoadArticles), kRssFailed) << f.site;
    EXPECT_EQ(storage_->SaveStatus(nullptr, fresh.get()), kRssFailed) << f.site;
    EXPECT_EQ(bytes("feeds/0007.ch"), file) << f.site;
    EXPECT_EQ(index_record(7), record) << f.site;
  }
  // Opened by someone else without sharing: the same.
  reopen();
  {
    auto fresh = FreshChannel(7);
    HANDLE h = CreateFileW(u"\\My Documents\\Fenmoor\\feeds\\0007.ch", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(storage_->Load(fresh.get(), kRssLoadAll), kRssFailed);
    CloseHandle(h);
    EXPECT_EQ(fresh->articleCount, 5);
    EXPECT_EQ(storage_->Load(fresh.get(), kRssLoadArticles), kRssDone);
    EXPECT_EQ(fresh->articles.GetCount(), 5);
    EXPECT_FALSE(fresh->flags & kChannelUnreadable);
  }

  // Damaged files: kept aside (an older one replaced), logged, and the channel reads as empty.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not a record file", "not a record file at all"},
      {"cut short", file.substr(0, 80)},
      {"another object", [&] {
         CZrNeatFile index;
         index.Open(std::u16string(kRoot) + u"feeds\\_feeds.idx");
         index.Close();
         return bytes("feeds/_feeds.idx");
       }()},
  };
  for (const auto& c : cases) {
    put("feeds/0007.ch", c.bytes);
    reopen();
    auto fresh = FreshChannel(7);
    EXPECT_EQ(storage_->Load(fresh.get(), kRssLoadAll), kRssFailed) << c.what;
    EXPECT_EQ(fresh->articles.GetCount(), 0) << c.what;
    EXPECT_EQ(bytes("feeds/0007.ch.bad"), c.bytes) << c.what;
    EXPECT_FALSE(exists("feeds/0007.ch")) << c.what;
  }

  // A record whose texts are damaged is skipped and counted; the others load.
  put("feeds/0007.ch", file);
  std::string damaged = file;
  damaged.back() = '\x7f';  // the last text record's bytes no longer end where its length says
  damaged.resize(damaged.size() - 3);
  put("feeds/0007.ch", damaged);
  reopen();
  auto fresh = FreshChannel(7);
  EXPECT_EQ(storage_->Load(fresh.get(), kRssLoadAll), kRssDone);
  EXPECT_EQ(fresh->articles.GetCount(), 4);
  EXPECT_EQ(storage_->SkippedRecords(), 1);

  // A damaged index is kept aside and made anew.
  storage_->Close();
  put("feeds/_feeds.idx", "garbage");
  reopen();
  EXPECT_EQ(bytes("feeds/_feeds.idx.bad"), "garbage");
  EXPECT_EQ(fs::file_size(host("feeds/_feeds.idx")), 8171u);
}

TEST_F(Storage, UsedSizeFailedDownloadsMovesAndRemoval) {
  ASSERT_EQ(storage_->Open(kRoot), kRssDone);
  auto one = saved(1, 4), two = saved(2, 6);
  put("cache/00010001_0.img", std::string(1500, 'a'));
  put("cache/00010002_0.img", std::string(700, 'b'));
  put("cache/00020001_0.img", std::string(300, 'c'));
  reopen();
  ASSERT_NE(storage_->GetUsedSize(), kRssSizeUnknown);
  ASSERT_EQ(storage_->DeleteChannel(one.get()), kRssDone);
  const DWORD cached = storage_->GetUsedSize();
  reopen();
  EXPECT_EQ(cached, storage_->GetUsedSize()) << "the running total equals a fresh sum";

  // One image downloaded, one failed: the first points into the cache, the second keeps its
  // address.
  CPelmoRssArticle article = two->articles[0];
  article.description = u"<p><img src=\"http://a/ok.png\"> and <img src=\"http://a/failed.png\"></p>";
  auto* resources = new CPelmoRssResourcesHtml;
  article.resources = resources;
  resources->tree.Parse(article.description);
  auto tags = resources->tree.FindTags(u"img");
  dev_.write_file("Temp/rss_00131073_0.img", "png bytes");
  resources->items.Append() =
      CPelmoRssResourceFile(CPelmoRssHtmlTree::FindParameter(tags[0], u"src"), u"\\Temp\\rss_00131073_0.img", 9);
  resources->items.Append() = CPelmoRssResourceFile(CPelmoRssHtmlTree::FindParameter(tags[1], u"src"), u"", 0);
  const DWORD used = storage_->GetUsedSize();
  ASSERT_EQ(storage_->SaveResources(&article, two.get()), kRssDone);
  EXPECT_EQ(article.description,
            u"<p><img src=\"file://\\My Documents\\Fenmoor\\cache\\00020001_0.img\"> and <img "
            u"src=\"http://a/failed.png\"></p>");
  EXPECT_FALSE(article.resources);
  EXPECT_EQ(bytes("cache/00020001_0.img"), "png bytes");
  EXPECT_EQ(storage_->GetUsedSize(), used - 300 + 9);

  // A move whose third file fails: -18, everything back at the old root.
  ASSERT_TRUE(CreateDirectoryW(u"\\Storage Card", nullptr));
  ASSERT_TRUE(CreateDirectoryW(u"\\Storage Card\\Fenmoor", nullptr));
  const auto feeds_before = names("feeds"), cache_before = names("cache");
  platform::inject_fault("file.move", ERROR_WRITE_FAULT, 1, {}, 3);
  EXPECT_EQ(storage_->SetOption(kRssOptionMove, reinterpret_cast<ULONG_PTR>(u"\\Storage Card\\Fenmoor")), kRssFileError);
  platform::clear_faults();
  EXPECT_EQ(storage_->Root(), std::u16string(kRoot));
  EXPECT_EQ(names("feeds"), feeds_before);
  EXPECT_EQ(names("cache"), cache_before);
  auto fresh = FreshChannel(2);
  EXPECT_EQ(storage_->Load(fresh.get(), kRssLoadAll), kRssDone);
  EXPECT_EQ(fresh->articles.GetCount(), 6);

  // A normal move: the old folders emptied, every channel at the new root.
  ASSERT_EQ(storage_->SetOption(kRssOptionMove, reinterpret_cast<ULONG_PTR>(u"\\Storage Card\\Fenmoor")), kRssDone);
  EXPECT_EQ(storage_->Root(), u"\\Storage Card\\Fenmoor\\");
  EXPECT_TRUE(names("feeds").empty());
  EXPECT_TRUE(names("cache").empty());
  fresh = FreshChannel(2);
  EXPECT_EQ(storage_->Load(fresh.get(), kRssLoadAll), kRssDone);
  EXPECT_EQ(fresh->articles.GetCount(), 6);
  EXPECT_EQ(fresh->articleCount, 6);

  // Removal takes the storage's own files only: a foreign file keeps its folder.
  dev_.write_file("Storage Card/Fenmoor/feeds/notes.txt", "mine");
  ASSERT_EQ(storage_->RemoveAll(), kRssDone);
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(dev_.fs() / "Storage Card/Fenmoor"))
    left.push_back(fs::relative(e.path(), dev_.fs() / "Storage Card/Fenmoor").string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"feeds", "feeds/notes.txt"}));
}

}  // namespace

namespace {

std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}
std::string utf16le(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out;
}

}  // namespace

// The fixture's three articles, saved: checked field by field against the record file layout,
// then byte for byte against the committed file tests/corpus/storage_load/channel_0003.ch.
TEST_F(Storage, SaveChannelWritesTheCommittedBytes) {
  ASSERT_EQ(storage_->Open(kRoot), kRssDone);
  auto channel = FreshChannel(3);
  CPelmoRssArticleList list;
  struct Text {
    const char16_t* title;
    const char16_t* link;
    const char16_t* description;
    const char16_t* guid;
    const char16_t* media;
  } texts[] = {{u"Hi", u"", u"d", u"", u""},
               {u"\u65b0\u805e", u"http://a.cn/1", u"<p>\u4e2d\u6587</p>", u"g-2", u"http://a.cn/1.mp3"},
               {u"", u"", u"", u"", u""}};
  const SYSTEMTIME dates[] = {{2007, 10, 5, 12, 17, 55, 27, 999}, {2008, 1, 3, 2, 3, 4, 5, 0}, {}};
  const DWORD statuses[] = {kArticleRead | 0x00010000, kArticleKept | kArticleNew, 0};
  for (int i = 0; i < 3; ++i) {
    CPelmoRssArticle& a = list.Append();
    a.id = (3 << 16) | (i + 1);
    a.status = statuses[i];
    a.pubDate = dates[i];
    a.title = texts[i].title;
    a.link = texts[i].link;
    a.description = texts[i].description;
    a.guid = texts[i].guid;
    a.mediaUrl = texts[i].media;
  }
  channel->SetArticles(list);
  ASSERT_EQ(storage_->SaveChannel(channel.get(), kRssLoadArticles), kRssDone);
  const std::string b = bytes("feeds/0003.ch");

  // Magic and header.
  ASSERT_GE(b.size(), 243u);
  EXPECT_EQ(b.substr(0, 11), std::string("ZRNEAT 1.0\0", 11));
  EXPECT_EQ(b.substr(11, 20), std::string("RSS channel\0\0\0\0\0\0\0\0\0", 20));
  EXPECT_EQ(le32(b, 31), 3u);   // capacity
  EXPECT_EQ(le32(b, 35), 3u);   // count
  EXPECT_EQ(le32(b, 39), 171u); // S = 75 + 4 x 24
  EXPECT_EQ(le32(b, 43), 243u); // E = S + 3 x 24
  EXPECT_EQ(le32(b, 47), 171u); // end of the definitions
  EXPECT_EQ(le16(b, 51), 0u);
  EXPECT_EQ(le16(b, 53), 0u);   // G
  EXPECT_EQ(le16(b, 55), 4u);   // F
  EXPECT_EQ(le16(b, 57), 0u);   // N
  EXPECT_EQ(le32(b, 59), 96u);  // D
  EXPECT_EQ(b.substr(63, 12), std::string(12, '\0'));
  // Field definitions.
  struct Def {
    const char* name;
    std::uint16_t type, size;
  } defs[] = {{"id", 2, 4}, {"status", 1, 2}, {"pubDate", 4, 10}, {"string", 256, 8}};
  for (int i = 0; i < 4; ++i) {
    const std::size_t at = 75 + 24 * static_cast<std::size_t>(i);
    std::string name(defs[i].name);
    name.resize(20, '\0');
    EXPECT_EQ(b.substr(at, 20), name) << i;
    EXPECT_EQ(le16(b, at + 20), defs[i].type) << i;
    EXPECT_EQ(le16(b, at + 22), defs[i].size) << i;
  }
  // Records and the data area: five property records per article (id, length, UTF-16LE).
  std::uint32_t offset = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t at = 171 + 24 * static_cast<std::size_t>(i);
    EXPECT_EQ(le32(b, at), static_cast<std::uint32_t>((3 << 16) | (i + 1))) << i;
    EXPECT_EQ(le16(b, at + 4), statuses[i] & 0xFFFF) << i;
    EXPECT_EQ(le16(b, at + 6), dates[i].wMilliseconds) << i;
    EXPECT_EQ(le16(b, at + 8), dates[i].wYear) << i;
    const std::uint8_t when[] = {static_cast<std::uint8_t>(dates[i].wMonth), static_cast<std::uint8_t>(dates[i].wDay),
                                 static_cast<std::uint8_t>(dates[i].wHour), static_cast<std::uint8_t>(dates[i].wMinute),
                                 static_cast<std::uint8_t>(dates[i].wSecond), 0};
    EXPECT_EQ(b.substr(at + 10, 6), std::string(reinterpret_cast<const char*>(when), 6)) << i;
    std::string data;
    const char16_t* values[] = {texts[i].title, texts[i].link, texts[i].description, texts[i].guid, texts[i].media};
    for (int p = 0; p < 5; ++p) {
      const std::string text = utf16le(values[p]);
      const std::uint32_t n = static_cast<std::uint32_t>(text.size());
      data += {static_cast<char>(257 + p), 0x01, static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
               static_cast<char>(n >> 24)};
      data += text;
    }
    EXPECT_EQ(le32(b, at + 16), offset) << i;
    EXPECT_EQ(le32(b, at + 20), data.size()) << i;
    EXPECT_EQ(b.substr(243 + offset, data.size()), data) << i;
    offset += static_cast<std::uint32_t>(data.size());
  }
  EXPECT_EQ(b.size(), 243u + offset);

  const std::string committed = rss_storage_fixture("channel_0003.ch");
  if (committed != b) {
    std::ofstream(testing::TempDir() + "channel_0003.ch", std::ios::binary) << b;
    ADD_FAILURE() << "the save differs from tests/corpus/storage_load/channel_0003.ch; it was written to " << testing::TempDir();
  }
}
