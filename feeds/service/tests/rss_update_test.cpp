// Channel updates end to end: fixture feeds served on loopback, loaded, merged with the stored
// articles and saved into a fresh storage; the merge rules on their own; progress messages to a
// window of another thread; bad feeds that must leave the stored channel as it was.
#include "feeds/service/rss_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "feeds/service/rss_analyzers.h"
#include "feeds/service/rss_loader_xml.h"
#include "feeds/service/rss_storage_neat.h"
#include "feeds/service/tests/rss_storage_support.h"
#include "feeds/util/device_env_testing.h"
#include "platform/api/files.h"
#include "platform/api/user.h"
#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/testing/temp_device.h"
#include "tools/fixture-server/fixture_server.h"

namespace {

using namespace std::chrono_literals;
using platform::utf16_to_utf8;
using platform::utf8_to_utf16;
using storage_test::kRoot;

// Reads a fixture as raw bytes, so gb2312 and big5 files reach the server or the parser in their
// own encoding. A file that can't be opened gives an empty string rather than an error, and the
// test fails later on the missing articles.
std::string Bytes(const std::string& name) {
  std::ifstream in(std::string(FEEDS_OPML_DATA) + "/feeds/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fixed-width fields let dates compare as strings. A SYSTEMTIME of zeros prints as "0000-00-00
// 00:00:00", which is what the table of feeds expects for an item without a date. Six WORDs of at
// most five digits and five separators take 35 characters, so the buffer can't overflow.
std::string Date(const SYSTEMTIME& d) {
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", d.wYear, d.wMonth, d.wDay, d.wHour, d.wMinute,
                d.wSecond);
  return text;
}

// Linear search that returns the first match, so with repeated guids the later articles can't be
// reached this way. The pointer leads into the list itself: a status or description written
// through it changes the list's article. Null means that no article has the guid.
CPelmoRssArticle* ByGuid(CPelmoRssArticleList& list, const std::u16string& guid) {
  for (CPelmoRssArticle& a : list)
    if (a.guid == guid) return &a;
  return nullptr;
}

// With `times` at 0 the route goes on answering. Tests that need a sequence of answers on one path
// add routes with `times` 1 first and an unlimited one last; the requests use them up in the order
// they were added.
fixture::Route Route(std::string path, std::string contentType, std::string body, std::vector<std::string> extra = {},
                     std::size_t times = 0) {
  fixture::Route r;
  r.path = std::move(path);
  r.head = {"HTTP/1.1 200 OK", "Content-Type: " + contentType};
  for (auto& h : extra) r.head.push_back(h);
  r.body = std::move(body);
  r.times = times;
  return r;
}

// A device, a storage opened at its root, a set with the network loader and channel 3.
class UpdateTest : public ::testing::Test {
 protected:
  // Order matters here: the Fenmoor folders must exist before the storage opens there, and storage
  // and loader must be ready before the set is initialised with them. A constructor can't use
  // ASSERT macros, so failed steps are only recorded and the test body still runs.
  UpdateTest() {
    feeds_device_testing::reset();
    EXPECT_TRUE(device.device().update_setting("network", "address", "10.0.0.2"));
    feeds_device_testing::reset();
    // Expected dates are local times at UTC+8. For example, a Last-Modified of 09:55:27 GMT is
    // compared with 17:55:27.
    platform::set_time_zone("Asia/Shanghai");
    EXPECT_TRUE(CreateDirectoryW(u"\\My Documents\\Fenmoor", nullptr));
    EXPECT_TRUE(CreateDirectoryW(u"\\My Documents\\Fenmoor\\temp", nullptr));
    storage = new CPelmoRssStorageNeat;
    EXPECT_EQ(storage->Open(kRoot), kRssDone);
    loader = new CPelmoRssLoaderXml;
    // The path is a temporary string, so the pointer handed over is good only until this statement
    // ends.
    loader->SetOption(kLoaderOptionTempFolder, reinterpret_cast<ULONG_PTR>((std::u16string(kRoot) + u"temp").c_str()));
    set.Init(storage.get(), storage.get(), loader.get());
  }
  // The set lets go of its channels while the storage and the loader given to Init are still
  // alive.
  ~UpdateTest() override {
    set.Clear();
    feeds_device_testing::reset();
  }

  std::string Base() { return server.url(""); }
  // The fixture with its placeholder addresses pointing at the server.
  std::string Served(const std::string& name) {
    std::string body = Bytes(name);
    for (const std::string& from : {std::string("http://news.example.cn"), std::string("http://IMG")}) {
      const std::string to = from == "http://IMG" ? server.url("/img") : Base();
      for (std::size_t at = body.find(from); at != std::string::npos; at = body.find(from, at + to.size()))
        body.replace(at, from.size(), to);
    }
    return body;
  }

  // The name is always "Channel " and the id, which the progress tests spell out, as in "(17,
  // Channel 3)". The empty category name puts the channel in the default category. The caller gets
  // the same object the set was given, so changes to its flags or url affect the set's loops too.
  CZrSafeObjectPtr<CPelmoRssChannel> AddChannel(SHORT id, const std::string& path) {
    CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
    channel->id = id;
    channel->fileName = ChannelFileName(id);
    channel->url = utf8_to_utf16(server.url(path));
    channel->name = u"Channel " + utf8_to_utf16(std::to_string(id));
    EXPECT_EQ(set.AddChannel(channel.get(), u""), 1);
    return channel;
  }

  // The articles of the channel as stored, read by a fresh channel object.
  std::string Stored(SHORT id) {
    // Going through a new object shows what was written to the storage, not what the updated
    // channel still holds in memory.
    auto fresh = storage_test::FreshChannel(id);
    storage->Load(fresh.get(), kRssLoadAll);
    return storage_test::DescribeArticles(fresh->articles);
  }
  std::string FileBytes(SHORT id) {
    // Reads the channel file from the host's side of the temporary device. Comparing bytes is
    // stricter than comparing articles: it also notices a file rewritten with the same articles
    // but different content.
    std::ifstream in(device.fs() / "My Documents" / "Fenmoor" / "feeds" / utf16_to_utf8(ChannelFileName(id)),
                     std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Members are destroyed in reverse order, so the set goes first, then the loader, the storage
  // and the server, and the device with its files last. Keep the device at the top, since the
  // storage works on its files.
  platform::test::TempDevice device;
  fixture::Server server;
  CZrSafeObjectPtr<CPelmoRssStorageNeat> storage;
  CZrSafeObjectPtr<CPelmoRssLoaderXml> loader;
  CPelmoRssCategorys set;
};

// Serves every fixture on a path of its own, updates a new channel from it and compares the
// channel's texts, the first article and the stored copy with a table. A row with other headers
// for the same file tests how the encoding is found.
TEST_F(UpdateTest, EveryFixtureFeedUpdatesChannelThree) {
  struct Case {
    const char* file;
    // The gb2312 and big5 files appear twice, with and without a charset in this header, and must
    // give the same texts both times. Without the charset the encoding has to come from the
    // document itself.
    const char* contentType;
    const char* title;
    const char* link;  // "*" stands for the server's address
    const char* description;
    int count;
    // The first article in document order (sequence 1).
    const char* firstTitle;
    const char* firstLink;
    const char* firstDate;
    const char* firstGuid;
    const char* firstMedia;
  } cases[] = {
      {"rss091.xml", "text/xml", "Harbour Weekly", "http://harbour.example.com/", "Boats & tides", 2,
       "Tide tables for May", "http://harbour.example.com/tides/may", "0000-00-00 00:00:00", "", ""},
      {"rss092.xml", "text/xml", "Caf\xc3\xa9 Notes", "http://cafe.example.org/", "Daily roast", 3, "Roast of the day",
       "http://cafe.example.org/roast/15", "2007-05-15 15:30:00", "", ""},
      {"rss2_utf8.xml", "text/xml; charset=utf-8", "中文 新 天地", "*/", "今天 中文", 4, "今天 中文 第一", "*/1.html",
       "2007-10-12 17:55:27", "news-1", "*/1.mp3"},
      {"rss2_gb2312.xml", "text/xml; charset=gb2312", "中文 新 天地", "*/", "今天 中文", 4, "今天 中文 第一", "*/1.html",
       "2007-10-12 17:55:27", "news-1", "*/1.mp3"},
      {"rss2_gb2312.xml", "text/xml", "中文 新 天地", "*/", "今天 中文", 4, "今天 中文 第一", "*/1.html",
       "2007-10-12 17:55:27", "news-1", "*/1.mp3"},
      {"rss2_big5.xml", "text/xml; charset=big5", "中文 新 天地", "*/", "今天 中文", 4, "今天 中文 第一", "*/1.html",
       "2007-10-12 17:55:27", "news-1", "*/1.mp3"},
      {"rss2_big5.xml", "application/rss+xml", "中文 新 天地", "*/", "今天 中文", 4, "今天 中文 第一", "*/1.html",
       "2007-10-12 17:55:27", "news-1", "*/1.mp3"},
      {"rss1.xml", "text/xml", "RDF Digest", "http://rdf.example.net/", "Semantic things", 3, "Triples & graphs",
       "http://rdf.example.net/a", "2007-10-11 08:00:00", "http://rdf.example.net/a", ""},
      // No article: nothing merges, so the channel takes none of the feed's texts.
      {"rss1_inside.xml", "text/xml", "", "", "", 0, nullptr},
      {"atom03.xml", "application/atom+xml", "Old Atom Log", "http://atom03.example.com/", "", 3, "Escaped & content",
       "http://atom03.example.com/2005/07/31/1", "2005-07-31 20:29:29", "tag:atom03.example.com,2005:1", ""},
      {"atom1.xml", "application/atom+xml", "Atom One", "http://atom1.example.org/", "", 3, "Html title",
       "http://atom1.example.org/1", "2007-10-12 17:00:00", "urn:uuid:1", ""},
      {"channel_root.xml", "text/xml", "Bare channel", "http://bare.example.com/", "No wrapper", 3, "Only item",
       "http://bare.example.com/1", "2007-10-01 10:00:00", "", ""},
      {"repeat_guid.xml", "text/xml", "Same guid", "http://same.example.com/", "", 3, "One", "http://same.example.com/",
       "2007-10-12 17:00:00", "http://same.example.com/", ""},
      {"no_keys.xml", "text/xml", "No keys", "http://nokeys.example.com/", "", 3, "Alpha", "", "0000-00-00 00:00:00", "",
       ""},
  };
  auto expand = [&](const char* text) {
    std::string s = text;
    if (!s.empty() && s[0] == '*') s = Base() + s.substr(1);
    return s;
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = "/feed" + std::to_string(++n);
    server.add_route(Route(path, c.contentType, Served(c.file)));
    // Only the first row uses channel 3; row 2 gets 102, row 3 gets 103 and so on. Separate ids
    // keep the rows from merging with each other's stored articles, which would change the counts.
    const SHORT id = static_cast<SHORT>(n == 1 ? 3 : 100 + n);
    auto channel = AddChannel(id, path);
    SCOPED_TRACE(std::string(c.file) + " " + c.contentType);
    ASSERT_EQ(channel->Update(nullptr, nullptr, false), kRssDone);
    EXPECT_EQ(utf16_to_utf8(channel->title), c.title);
    EXPECT_EQ(utf16_to_utf8(channel->link), expand(c.link));
    EXPECT_EQ(utf16_to_utf8(channel->description), c.description);
    ASSERT_EQ(channel->articles.GetCount(), c.count);
    EXPECT_EQ(channel->GetArticleCount(), c.count);
    // The row without articles stops here. Its fields after firstTitle are null as well, and
    // building a string from them would be undefined behaviour.
    if (!c.firstTitle) continue;
    // An article id holds the channel id in its upper 16 bits and the sequence in its lower 16, so
    // channel 3 with sequence 1 is 196609. The lookup goes by id because the list is ordered
    // newest first, and articles[0] need not be the first item of the document.
    CPelmoRssArticle* first = channel->FindArticle((static_cast<LONG>(id) << 16) + 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(utf16_to_utf8(first->title), c.firstTitle);
    EXPECT_EQ(utf16_to_utf8(first->link), expand(c.firstLink));
    EXPECT_EQ(Date(first->pubDate), c.firstDate);
    EXPECT_EQ(utf16_to_utf8(first->guid), expand(c.firstGuid));
    EXPECT_EQ(utf16_to_utf8(first->mediaUrl), expand(c.firstMedia));
    if (n == 1) {
      EXPECT_TRUE(channel->flags & kChannelProtected);  // "TRUE"
    }
    // What the channel holds is what its file holds.
    EXPECT_EQ(Stored(id), storage_test::DescribeArticles(channel->articles));
  }
}

// --- merge ---------------------------------------------------------------------------------------

CZrSafeObjectPtr<CPelmoRssChannel> Parsed(const std::string& xml, SHORT id = 3) {
  // Parses a fixture without network or storage, so the merge rules can be tested alone. The
  // result is a channel as the loader's analysis leaves it, with articles that Merge has not yet
  // numbered or given a status.
  platform::ComRef<IXMLDOMDocument> document;
  EXPECT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                         document.put_void())));
  VARIANT_BOOL loaded = VARIANT_FALSE;
  // The XML declaration is cut off because the text is UTF-16 from here on and any encoding the
  // declaration names no longer fits. The caller's text must therefore start with a declaration.
  // All fixtures pass through the UTF-8 conversion, so for the gb2312 and big5 ones the merge
  // tests compare counts, not texts.
  std::u16string text = utf8_to_utf16(xml.substr(xml.find("?>") + 2));
  EXPECT_EQ(document->loadXML(text.c_str(), &loaded), S_OK);
  CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
  channel->id = id;
  EXPECT_EQ(AnalyzeFeedDocument(document.get(), channel.get()), kRssDone);
  return channel;
}


// Merge is called on the channel with the stored articles and takes the freshly parsed one as its
// argument. The merged list ends up in the argument, while the stored side only gets marks on
// articles that are gone. The return value counts the changes, here four new articles.
TEST(Merge, FirstAndSecondVersion) {
  platform::set_time_zone("Asia/Shanghai");
  CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
  channel->id = 3;
  channel->SetArticles(CPelmoRssArticleList());
  auto first = Parsed(Bytes("rss2_utf8.xml"));
  EXPECT_EQ(channel->Merge(first.get()), 4);
  std::vector<LONG> ids;
  for (const CPelmoRssArticle& a : first->articles) {
    ids.push_back(a.id);
    EXPECT_EQ(a.status, kArticleNew);
  }
  // Sequences follow the order of the document but the list is sorted by date, so the ids are
  // sorted before they are compared. 196609 to 196612 are sequences 1 to 4 of channel 3.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<LONG>{196609, 196610, 196611, 196612}));
  EXPECT_EQ(first->articles[0].guid, u"news-1");  // newest first

  // Both rounds start from a new copy of the first version, because Merge marks articles of the
  // stored channel and the marks of one round would disturb the next.
  for (bool keepGone : {false, true}) {
    SCOPED_TRACE(keepGone ? "gone item kept" : "gone item not kept");
    CPelmoRssArticleList stored;
    for (const CPelmoRssArticle& a : first->articles) stored.Append() = a;
    for (CPelmoRssArticle& a : stored) a.status = kArticleRead;
    ByGuid(stored, u"news-1")->status |= keepGone ? kArticleKept : 0;
    // Stands for an article whose image was already downloaded: its stored description names a
    // local file where the feed still names the web address. Merge must not count that as a
    // change, and must keep the local address, or the image would have to be fetched again.
    ByGuid(stored, u"news-3")->description = u"<img src=\"file://\\cache\\00030003_0.img\">";
    channel->SetArticles(stored);
    auto second = Parsed(Bytes("rss2_utf8_v2.xml"));
    const LONG changes = channel->Merge(second.get());
    // The three changes are news-2 changed, news-5 added and news-1 gone. A gone article that is
    // kept stays in the list and doesn't count, which leaves two.
    EXPECT_EQ(changes, keepGone ? 2 : 3);
    CPelmoRssArticle* changed = ByGuid(second->articles, u"news-2");
    EXPECT_EQ(changed->status, kArticleChanged);  // although it had been read
    // A changed article keeps its id, here sequence 2, so whatever refers to the article by id
    // still finds it.
    EXPECT_EQ(changed->id, 196610);
    EXPECT_EQ(ByGuid(second->articles, u"news-3")->description, u"<img src=\"file://\\cache\\00030003_0.img\">");
    EXPECT_EQ(ByGuid(second->articles, u"news-3")->status, kArticleRead);
    CPelmoRssArticle* added = ByGuid(second->articles, u"news-5");
    EXPECT_EQ(added->status, kArticleNew);
    EXPECT_EQ(added->id, keepGone ? 196613 : 196609);  // the gone item's sequence is free again
    CPelmoRssArticle* gone = ByGuid(second->articles, u"news-1");
    if (keepGone) {
      ASSERT_TRUE(gone);
      EXPECT_EQ(gone->status, kArticleRead | kArticleKept);
      EXPECT_EQ(second->articles.GetCount(), 5);
    } else {
      EXPECT_FALSE(gone);
      // The article that is gone is missing from the merged list but still present in the old one,
      // with the deleted bit added to its former status. That is where a caller can learn which
      // articles to clean up.
      EXPECT_EQ(ByGuid(channel->articles, u"news-1")->status, kArticleRead | kArticleDeleted);
      EXPECT_EQ(second->articles.GetCount(), 4);
    }
  }
}

// Checks for each format that the change count returned by Merge equals the changed, added and
// gone articles found by looking at the statuses. The formats find their keys and dates in
// different elements, so each has its own pair of fixtures.
TEST(Merge, TheSecondVersionOfEachFormat) {
  platform::set_time_zone("Asia/Shanghai");
  struct Case {
    const char* name;
    int changed, added, gone;
  } cases[] = {{"rss091", 0, 1, 1}, {"rss1", 1, 1, 1},         {"atom03", 1, 1, 1},
               {"atom1", 1, 1, 1},  {"channel_root", 1, 1, 1}, {"rss2_utf8", 1, 1, 1},
               {"rss092", 1, 1, 1}, {"rss2_gb2312", 1, 1, 1},  {"rss2_big5", 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
    channel->id = 3;
    channel->SetArticles(CPelmoRssArticleList());
    auto first = Parsed(Bytes(std::string(c.name) + ".xml"));
    const std::int32_t count = first->articles.GetCount();
    EXPECT_EQ(channel->Merge(first.get()), count);
    // After the first merge everything is marked new. Setting the articles to read makes sure that
    // any new or changed status seen after the second merge comes from that merge.
    for (CPelmoRssArticle& a : first->articles) a.status = kArticleRead;
    channel->SetArticles(first->articles);
    auto second = Parsed(Bytes(std::string(c.name) + "_v2.xml"));
    EXPECT_EQ(channel->Merge(second.get()), c.changed + c.added + c.gone);
    int changed = 0, added = 0, read = 0, gone = 0;
    for (const CPelmoRssArticle& a : second->articles) {
      changed += a.status == kArticleChanged;
      added += a.status == kArticleNew;
      read += a.status == kArticleRead;
    }
    // Gone articles are counted in the old channel, since none of them is marked as kept and so
    // none is carried into the merged list.
    for (const CPelmoRssArticle& a : channel->articles) gone += (a.status & kArticleDeleted) != 0;
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(gone, c.gone);
    // Whatever neither changed nor arrived must still be read. For rss2_utf8 the merged list has
    // four articles, one changed and one added, which leaves two read.
    EXPECT_EQ(read, second->articles.GetCount() - c.changed - c.added);
  }
}

// Tests how Merge numbers articles when sequences have holes, when the highest one is in use, and
// when none is free. Ids must stay within the channel's own range of 1 to 65535.
TEST(Merge, SequencesFillHolesAndStayInTheChannel) {
  // Builds the feed's side by hand. The articles get no id, as Merge is to assign it, and the guid
  // is the key by which they meet the stored ones.
  auto fresh_with = [](std::initializer_list<const char16_t*> guids) {
    CZrSafeObjectPtr<CPelmoRssChannel> fresh(new CPelmoRssChannel);
    fresh->id = 3;
    CPelmoRssArticleList list;
    for (const char16_t* g : guids) {
      CPelmoRssArticle& a = list.Append();
      a.guid = g;
      a.title = g;
    }
    fresh->SetArticles(list);
    return fresh;
  };
  // Builds the stored side. Guids count up from "old-1" in list order, so the third pair is the
  // article that a feed item called "old-3" matches.
  auto channel_with = [](std::initializer_list<std::pair<LONG, DWORD>> articles) {
    CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
    channel->id = 3;
    CPelmoRssArticleList list;
    int n = 0;
    for (auto [articleId, status] : articles) {
      CPelmoRssArticle& a = list.Append();
      a.id = articleId;
      a.status = status;
      a.guid = u"old-" + utf8_to_utf16(std::to_string(++n));
    }
    channel->SetArticles(list);
    return channel;
  };
  // Looking up a guid that is missing yields 0, which is not an id of channel 3, so a lost article
  // fails the comparisons below.
  auto sequences = [](CPelmoRssChannel& c) {
    std::map<std::u16string, LONG> out;
    for (const CPelmoRssArticle& a : c.articles) out[a.guid] = a.id;
    return out;
  };
  // Sequences 1 and 4 kept (both gone from the feed, so the kept copies are appended): the two
  // new items take 2 and 3.
  {
    auto channel = channel_with({{(3 << 16) + 1, kArticleKept}, {(3 << 16) + 4, kArticleKept}});
    auto fresh = fresh_with({u"a", u"b"});
    // Only the two new items count as changes; the kept articles that are gone from the feed do
    // not.
    EXPECT_EQ(channel->Merge(fresh.get()), 2);
    auto s = sequences(*fresh);
    EXPECT_EQ(s[u"a"], (3 << 16) + 2);
    EXPECT_EQ(s[u"b"], (3 << 16) + 3);
    EXPECT_EQ(s[u"old-1"], (3 << 16) + 1);
    EXPECT_EQ(s[u"old-2"], (3 << 16) + 4);
  }
  // The highest sequence kept is 65535: the next items take free lower ones; an article that
  // carries another channel's id gets one of this channel.
  {
    // 65535 is the last sequence that fits: (3 << 16) + 65535 is 262143, and one more would be
    // 262144, which is 4 << 16, an id in channel 4's range. Numbering by "highest plus one" would
    // therefore leave the channel, so free numbers are taken from the bottom.
    auto channel = channel_with({{(3 << 16) + 65535, kArticleKept}, {(3 << 16) + 1, kArticleKept}, {(4 << 16) + 2, 0}});
    auto fresh = fresh_with({u"a", u"old-3", u"b"});
    channel->Merge(fresh.get());
    for (const CPelmoRssArticle& a : fresh->articles) {
      EXPECT_EQ(a.id >> 16, 3) << utf16_to_utf8(a.guid);
      EXPECT_NE(a.id & 0xFFFF, 0);
    }
    // Numbers are handed out in the order of the feed's list. Sequence 1 is taken, so a gets 2,
    // old-3 gets 3 in place of its foreign id, and b gets 4.
    auto s = sequences(*fresh);
    EXPECT_EQ(s[u"a"], (3 << 16) + 2);
    EXPECT_EQ(s[u"old-3"], (3 << 16) + 3);
    EXPECT_EQ(s[u"b"], (3 << 16) + 4);
  }
  // Every sequence taken: a further item is not added.
  {
    CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
    channel->id = 3;
    CPelmoRssArticleList list;
    list.Allocate(65535);
    // Every article is kept and none is in the feed, so all 65535 are carried over and hold on to
    // their numbers. They share one guid on purpose of the loop's simplicity only; the count below
    // shows that equal guids are not folded into one article.
    for (LONG s = 1; s <= 65535; ++s) {
      CPelmoRssArticle& a = list.Append();
      a.id = (3 << 16) + s;
      a.status = kArticleKept;
      a.guid = u"k";
    }
    channel->SetArticles(list);
    auto fresh = fresh_with({u"new"});
    channel->Merge(fresh.get());
    EXPECT_EQ(fresh->articles.GetCount(), 65535);
    EXPECT_FALSE(ByGuid(fresh->articles, u"new"));
  }
}

// Covers feeds whose items can't be told apart by guid alone: one repeats the same guid, the other
// has neither guid, link nor date. Merging the same document again must pair each item with a
// stored article instead of reporting it as new or changed.
TEST(Merge, RepeatedAndMissingKeysBringNothingNewTheSecondTime) {
  for (const char* file : {"repeat_guid", "no_keys"}) {
    SCOPED_TRACE(file);
    CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
    channel->id = 3;
    channel->SetArticles(CPelmoRssArticleList());
    auto first = Parsed(Bytes(std::string(file) + ".xml"));
    EXPECT_EQ(channel->Merge(first.get()), 3);
    for (CPelmoRssArticle& a : first->articles) a.status = kArticleRead;
    channel->SetArticles(first->articles);
    auto again = Parsed(Bytes(std::string(file) + ".xml"));
    // Zero changes means all three items found their stored counterpart. Had they all been
    // compared with the first one, the other two would have shown up as changed or gone.
    EXPECT_EQ(channel->Merge(again.get()), 0);
    for (const CPelmoRssArticle& a : again->articles) EXPECT_EQ(a.status, kArticleRead);
    channel->SetArticles(again->articles);
    auto second = Parsed(Bytes(std::string(file) + "_v2.xml"));
    EXPECT_EQ(channel->Merge(second.get()), 1);
    int added = 0;
    for (const CPelmoRssArticle& a : second->articles) added += (a.status & kArticleNew) ? 1 : 0;
    EXPECT_EQ(added, 1);
  }
}

// --- progress ------------------------------------------------------------------------------------

// A window on a thread of its own that handles its queue only when told to, recording every
// progress message and the text a (17, text) message points at at that moment.
class RecordingWindow {
 public:
  // Win32 ties a window to the thread that created it, so its queue stays untouched until that
  // thread looks at it. The thread creates the window, hands out its handle and then sleeps until
  // Finish. Messages must be posted: a sent one would block the sender, and the sender is the test
  // thread that would have to call Finish.
  RecordingWindow() {
    thread_ = std::thread([this] {
      // A window class can be registered only once per process under one name, while each test
      // creates several of these windows. The local static runs the registration once, even if two
      // threads get here together.
      static bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &RecordingWindow::Proc;
        wc.lpszClassName = u"UpdateRecorder";
        return RegisterClassW(&wc) != 0;
      }();
      (void)registered;
      HWND w = CreateWindowExW(0, u"UpdateRecorder", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      // Set before the handle is published, so Proc finds its object for every progress message
      // that can arrive.
      SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      {
        std::lock_guard g(m_);
        window_ = w;
      }
      cv_.notify_all();
      std::unique_lock lk(m_);
      cv_.wait(lk, [&] { return go_; });
      lk.unlock();
      // The loop ends when the queue is empty; no quit message is needed. Update has returned
      // before Finish is called, so everything it posted is already waiting.
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      // Only the thread that created a window may destroy it, so this can't move to the
      // destructor.
      DestroyWindow(w);
    });
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return window_ != nullptr; });
  }
  // Joins the thread even when a failed ASSERT leaves the test before it calls Finish; destroying
  // a joinable std::thread would end the process.
  ~RecordingWindow() { Finish(); }
  // Needs no lock: the constructor returns only after the handle is set, and nothing changes it
  // later.
  HWND hwnd() const { return window_; }
  // Lets the thread handle what was posted, and waits for it.
  std::vector<std::string> Finish() {
    // A second call, such as the one from the destructor, skips the wake-up and returns the same
    // record.
    if (thread_.joinable()) {
      {
        std::lock_guard g(m_);
        go_ = true;
      }
      cv_.notify_all();
      // After the join the window thread no longer exists, so seen_ can be read without the mutex.
      thread_.join();
    }
    return seen_;
  }

 private:
  static LRESULT Proc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_RSS_PROGRESS) {
      // Runs on the window's thread during Finish, long after the message was posted. The text
      // pointer is followed only now, so a text that died with its channel would show up here as
      // garbage or a crash.
      auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
      std::string entry = "(" + std::to_string(wp) + ", ";
      if (wp == kProgressText) entry += utf16_to_utf8(reinterpret_cast<const char16_t*>(lp));
      else if (wp == kProgressFinished) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%#lx", static_cast<unsigned long>(static_cast<ULONG>(lp)));
        // Results below kRssUpdatedBase are printed in decimal, such as -22 or 404, and the others
        // in hex, so the number of updated channels can be read off the end: kRssUpdatedBase + 2
        // prints as 0x40000002.
        entry += static_cast<LONG>(lp) < kRssUpdatedBase ? std::to_string(static_cast<LONG>(lp)) : std::string(hex);
      } else entry += std::to_string(lp);
      self->seen_.push_back(entry + ")");
      return 0;
    }
    return DefWindowProcW(w, message, wp, lp);
  }

  // The thread starts in the constructor's body, when the members below are already built, and the
  // destructor joins it before any of them is destroyed.
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  HWND window_ = nullptr;
  bool go_ = false;
  std::vector<std::string> seen_;
};

// Each entry is followed by a space, the last one too, which is why the expected strings end in
// one.
std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + " ";
  return out;
}

TEST_F(UpdateTest, ProgressOfOneChannelAndTheTextsOutliveTheUpdate) {
  server.add_route(Route("/p", "text/xml", Served("rss091.xml")));
  auto channel = AddChannel(3, "/p");
  {
    RecordingWindow window;
    ASSERT_EQ(channel->Update(nullptr, window.hwnd(), true), kRssDone);
    channel->Unload();  // the titles the messages pointed at are gone from the channel
    const std::string names = Join(window.Finish());
    // Two articles, newest first (no dates: either order), each with its title.
    EXPECT_EQ(names.substr(0, names.find("(16, 40)")), "(16, 5) (16, 20) (17, Channel 3) (16, 25) (16, 30) ") << names;
    EXPECT_NE(names.find("(16, 40) (17, "), std::string::npos) << names;
    EXPECT_NE(names.find("(16, 65) (17, "), std::string::npos) << names;
    EXPECT_NE(names.find("Tide tables for May"), std::string::npos) << names;
    EXPECT_NE(names.find("Regatta moved"), std::string::npos) << names;
    // "(255, 0x40000001) " is 18 characters long, including the closing space. Comparing the tail
    // proves that the finish message comes last.
    EXPECT_EQ(names.substr(names.size() - 18), "(255, 0x40000001) ") << names;
  }
  {
    RecordingWindow window;
    // Update returns kRssDone as before, and only the finish message tells the two apart:
    // kRssUpdatedBase + 1 when the channel was updated, plain 1 when nothing was new. The steps
    // for storing and for the articles are left out.
    EXPECT_EQ(channel->Update(nullptr, window.hwnd(), true), kRssDone);  // nothing new
    EXPECT_EQ(Join(window.Finish()), "(16, 5) (16, 20) (17, Channel 3) (16, 25) (255, 1) ");
  }
  {
    RecordingWindow window;
    // The window is given but the last argument is false, which alone must silence every message.
    EXPECT_EQ(channel->Update(nullptr, window.hwnd(), false), kRssDone);
    EXPECT_EQ(Join(window.Finish()), "");
  }
  {
    RecordingWindow window;
    channel->flags |= kChannelNeverUpdate;
    // A channel marked this way ends at once: the finish message arrives without any step before
    // it.
    EXPECT_EQ(channel->Update(nullptr, window.hwnd(), true), kRssNeverUpdated);
    EXPECT_EQ(Join(window.Finish()), "(255, 0) ");
    channel->flags &= ~kChannelNeverUpdate;
  }
}

TEST_F(UpdateTest, LoopsCountTheUpdatedChannelsAndGoOnPastAnOversizedFeed) {
  server.add_route(Route("/a", "text/xml", Served("rss091.xml")));
  // Announces 4294967295 bytes, the largest 32-bit value, and sends only a few, so the size can be
  // refused from the header alone.
  server.add_route("@path /huge\nHTTP/1.1 200 OK\nContent-Type: text/xml\nContent-Length: 4294967295\n\n<rss>");
  // Sends 3145728 bytes (3 MiB) without a length, so the loader can notice the size only while the
  // body arrives.
  server.add_route("@path /big\n@length none\n@body-size 3145728\nHTTP/1.1 200 OK\nContent-Type: text/xml\n\n");
  server.add_route(Route("/c", "text/xml", Served("atom1.xml")));
  AddChannel(3, "/a");
  auto huge = AddChannel(4, "/huge");
  AddChannel(5, "/c");
  {
    RecordingWindow window;
    // Channels 3 and 5 are updated and channel 4 fails, hence + 2: one bad feed neither stops the
    // loop nor shows in its result.
    EXPECT_EQ(set.UpdateAllWithProgress(window.hwnd()), kRssUpdatedBase + 2);
    // The loop posts one step and one name for each channel, without the finer steps of a single
    // update. With three channels the second and third start at 33 and 66.
    EXPECT_EQ(Join(window.Finish()),
              "(16, 2) (17, Channel 3) (16, 33) (17, Channel 4) (16, 66) (17, Channel 5) (255, 0x40000002) ");
  }
  EXPECT_EQ(huge->Update(nullptr, nullptr, false), kRssFailed);
  huge->url = utf8_to_utf16(server.url("/big"));
  EXPECT_EQ(huge->Update(nullptr, nullptr, false), kRssFailed);
  EXPECT_EQ(huge->GetArticleCount(), 0);

  // The names the loop posted still read after their channels are gone.
  {
    RecordingWindow window;
    CPelmoRssCategorys other;
    other.Init(storage.get(), storage.get(), loader.get());
    auto named = storage_test::FreshChannel(8);
    named->url = utf8_to_utf16(server.url("/a"));
    named->name = u"\u9891\u9053 eight";
    other.AddChannel(named.get(), u"");
    // Drops the test's own reference, and the Clear below drops the set's. The name in the queue
    // must survive both, because the window reads it only in Finish.
    named = nullptr;
    EXPECT_EQ(other.UpdateAllWithProgress(window.hwnd()), kRssUpdatedBase + 1);
    other.Clear();
    EXPECT_EQ(Join(window.Finish()), "(16, 2) (17, \u9891\u9053 eight) (255, 0x40000001) ");
  }

  // Nothing updates and nothing fails: -17.
  CPelmoRssCategorys none;
  // This set holds a single channel whose feed is too large, so the loop has no success to count
  // and reports the failure instead of kRssUpdatedBase + 0.
  none.Init(storage.get(), storage.get(), loader.get());
  auto only = storage_test::FreshChannel(7);
  only->url = utf8_to_utf16(server.url("/huge"));
  none.AddChannel(only.get(), u"");
  EXPECT_EQ(none.UpdateAllWithProgress(nullptr), kRssFailed);
  none.Clear();
}

// --- images --------------------------------------------------------------------------------------

TEST_F(UpdateTest, ImagesAreDownloadedOncePerAddressAndStored) {
  loader->SetOption(kLoaderOptionImages, 1);
  // Answers the first update only; the route below serves the second version to every later one.
  server.add_route(Route("/news.xml", "text/xml; charset=utf-8", Served("rss2_utf8.xml"), {}, 1));
  server.add_route(Route("/news.xml", "text/xml; charset=utf-8", Served("rss2_utf8_v2.xml")));
  server.add_route(Route("/img/a.png", "image/png", "PNG-A"));
  server.add_route(Route("/img/q.png", "image/png", "PNG-Q"));
  server.add_route(Route("/sub/pics/rel.png", "image/png", "PNG-REL"));
  server.add_route("@path /img/missing.png\nHTTP/1.1 404 Not Found\n\n");
  auto channel = AddChannel(3, "/news.xml");
  ASSERT_EQ(channel->Update(nullptr, nullptr, false), kRssDone);
  std::map<std::string, int> asked;
  // Targets are counted with their query, so q.png is looked up as "/img/q.png?a=1&b=2" although
  // its route is registered without one.
  for (const auto& r : server.requests()) ++asked[r.target];
  EXPECT_EQ(asked["/img/a.png"], 1);
  EXPECT_EQ(asked["/img/q.png?a=1&b=2"], 1);
  EXPECT_EQ(asked["/sub/pics/rel.png"], 1);
  EXPECT_EQ(asked["/img/missing.png"], 1);

  // The three records of one address share one cached file; the 404 keeps its address.
  const std::string stored = Stored(3);
  CPelmoRssArticle* first = channel->FindArticle(196609);
  ASSERT_TRUE(first);
  const std::string description = utf16_to_utf8(first->description);
  const std::size_t at = description.find("file://");
  ASSERT_NE(at, std::string::npos) << description;
  const std::string local = description.substr(at, description.find('"', at) - at);
  std::size_t uses = 0;
  for (std::size_t p = description.find(local); p != std::string::npos; p = description.find(local, p + 1)) ++uses;
  EXPECT_EQ(uses, 3u) << description;
  EXPECT_NE(utf16_to_utf8(channel->FindArticle(196612)->description).find("/img/missing.png"), std::string::npos);
  std::map<std::string, std::string> cache;
  for (const auto& e : std::filesystem::directory_iterator(device.fs() / "My Documents" / "Fenmoor" / "cache")) {
    std::ifstream in(e.path(), std::ios::binary);
    cache[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The cache name starts with the article id in hex: 196609 is 00030001. The folder holds three
  // files, for a.png, q.png and rel.png; the image answered with 404 leaves none.
  EXPECT_EQ(cache["00030001_0.img"], "PNG-A");
  EXPECT_EQ(cache.size(), 3u);
  for (const auto& [name, bytes] : cache) EXPECT_EQ(name.size(), std::string("00030001_0.img").size()) << name;
  // Once the images have been fetched, the new and changed bits are cleared. They mark the
  // articles whose images are still to be fetched, so a bit left here would repeat the downloads
  // at the next update.
  for (const CPelmoRssArticle& a : channel->articles) EXPECT_EQ(a.status & (kArticleNew | kArticleChanged), 0u);

  // The second version: one changed, one gone, one new; only those fetch images again.
  server.clear_log();
  ASSERT_EQ(channel->Update(nullptr, nullptr, false), kRssDone);
  EXPECT_EQ(channel->articles.GetCount(), 4);
  EXPECT_TRUE(ByGuid(channel->articles, u"news-5"));
  EXPECT_FALSE(ByGuid(channel->articles, u"news-1"));
  asked.clear();
  for (const auto& r : server.requests()) ++asked[r.target];
  EXPECT_EQ(asked["/img/q.png?a=1&b=2"], 1);
  EXPECT_EQ(asked["/img/a.png"], 0);
  EXPECT_EQ(asked["/sub/pics/rel.png"], 0);

  // Unchanged: nothing new, the file stays byte for byte.
  const std::string before = FileBytes(3);
  RecordingWindow window;
  ASSERT_EQ(channel->Update(nullptr, window.hwnd(), true), kRssDone);
  EXPECT_EQ(window.Finish().back(), "(255, 1)");
  EXPECT_EQ(FileBytes(3), before);

  // With image download off, LoadResources leaves the resources as they were.
  loader->SetOption(kLoaderOptionImages, 0);
  CPelmoRssArticle article;
  article.description = u"<img src=\"http://x/y.png\">";
  EXPECT_EQ(loader->LoadResources(&article), kRssDone);
  EXPECT_FALSE(article.resources);
  // The second half uses resources that already exist: the call must leave the very same object in
  // place, not an equal one or null.
  CZrSafeObjectPtr<CPelmoRssResources> earlier(new CPelmoRssResourcesHtml);
  article.resources = earlier;
  EXPECT_EQ(loader->LoadResources(&article), kRssDone);
  EXPECT_EQ(article.resources.get(), earlier.get());
}

// --- bad input -----------------------------------------------------------------------------------

TEST_F(UpdateTest, BadFeedsLeaveTheStoredChannelAsItWas) {
  // The routes answer one request each in this order: a good feed to store, then the bad ones in
  // the order of the expected results below, and last the feed with the external entity, which
  // stays for the rest of the test.
  server.add_route(Route("/f", "text/xml", Served("rss2_utf8.xml"), {}, 1));
  server.add_route(Route("/f", "text/xml", "<rss version=\"2.0\"><channel><title>x</title><item></channel></rss>", {}, 1));
  server.add_route(Route("/f", "text/xml", "", {}, 1));
  fixture::Route cut = Route("/f", "text/xml", Served("rss2_utf8_v2.xml"), {}, 1);
  cut.cut = 500;
  server.add_route(cut);
  server.add_route("@path /f\n@times 1\nHTTP/1.1 404 Not Found\n\n");
  server.add_route(Route("/f", "text/xml", "<feed><entry><title>a</title>", {}, 1));
  server.add_route(Route("/f", "text/xml", Served("external_entity.xml")));
  auto channel = AddChannel(3, "/f");
  ASSERT_EQ(channel->Update(nullptr, nullptr, false), kRssDone);
  const std::string bytes = FileBytes(3), articles = Stored(3);
  const std::u16string title = channel->title;
  // In the order of the routes: an unclosed item, an empty body, an answer cut short, a 404 and a
  // document that ends early. An HTTP error is returned as its own status number, and the finish
  // message carries the same value as the return value.
  for (LONG expected : {kRssBadXml, kRssFailed, kRssFailed, LONG{404}, kRssBadXml}) {
    RecordingWindow window;
    EXPECT_EQ(channel->Update(nullptr, window.hwnd(), true), expected);
    EXPECT_EQ(window.Finish().back(), "(255, " + std::to_string(expected) + ")");
    // Four views must agree after each failure: the file's bytes, the articles read back, the
    // title in memory and the article count. Together they show that nothing of the bad feed was
    // merged before the error was noticed.
    EXPECT_EQ(FileBytes(3), bytes);
    EXPECT_EQ(Stored(3), articles);
    EXPECT_EQ(channel->title, title);
    EXPECT_EQ(channel->GetArticleCount(), 4);
  }
  // An external entity naming a file of the device brings none of it into any article.
  device.write_file("Windows/secret.txt", "TOP-SECRET");
  EXPECT_EQ(channel->Update(nullptr, nullptr, false), kRssBadXml);
  const std::string after = Stored(3) + utf16_to_utf8(channel->title);
  EXPECT_EQ(after.find("TOP-SECRET"), std::string::npos);
  EXPECT_EQ(after.find("root:"), std::string::npos);
}

TEST_F(UpdateTest, LastModifiedEqualToTheChannelDateSkipsTheBody) {
  server.add_route(Route("/lm", "text/xml", Served("rss091.xml"), {"Last-Modified: Fri, 12 Oct 2007 09:55:27 GMT"}));
  auto channel = AddChannel(3, "/lm");
  ASSERT_EQ(channel->Update(nullptr, nullptr, false), kRssDone);
  EXPECT_EQ(Date(channel->pubDate), "2007-10-12 17:55:27");
  RecordingWindow window;
  // A new object with only the url and the date asks the loader directly, which shows the answer
  // that Update turns into kRssDone below.
  CZrSafeObjectPtr<CPelmoRssChannel> same = storage_test::FreshChannel(3);
  same->url = channel->url;
  same->pubDate = channel->pubDate;
  EXPECT_EQ(loader->Load(same.get(), 0), kRssNotModified);
  EXPECT_EQ(channel->Update(nullptr, window.hwnd(), true), kRssDone);
  // When the feed is not modified, the first step is the only message the test expects, without a
  // finish message.
  EXPECT_EQ(Join(window.Finish()), "(16, 5) ");
}

TEST_F(UpdateTest, CancelDuringTheFeedDownloadChangesNothing) {
  server.add_route(Route("/c", "text/xml", Served("rss091.xml"), {}, 1));
  // The gate is never opened, so the body stops at byte 100 and the download can end only by being
  // cancelled.
  fixture::Route gated = Route("/c", "text/xml", Served("atom1.xml"));
  gated.gate = "never";
  gated.gate_at = 100;
  server.add_route(gated);
  auto channel = AddChannel(3, "/c");
  ASSERT_EQ(channel->Update(nullptr, nullptr, false), kRssDone);
  const std::string bytes = FileBytes(3);
  const DWORD me = GetCurrentThreadId();
  // Without this the canceller would count the request of the first update and could post before
  // the second one has begun.
  server.clear_log();
  // Update runs on the test's own thread and blocks it, so the cancel message has to come from a
  // second thread. It is posted to the thread, not to a window, which means that the download must
  // look at the queue of its thread while it waits.
  std::thread canceller([&] {
    if (server.wait_for_requests(1, 10s)) PostThreadMessageW(me, WM_RSS_CANCEL, 0, 0);
  });
  EXPECT_EQ(channel->Update(nullptr, nullptr, false), kRssCancelled);
  canceller.join();
  EXPECT_EQ(FileBytes(3), bytes);
  EXPECT_EQ(channel->title, u"Harbour Weekly");
}

}  // namespace

namespace {

TEST_F(UpdateTest, AChannelWhoseFileCannotBeReadIsNotWritten) {
  server.add_route(Route("/a", "text/xml", Served("rss2_utf8.xml"), {}, 1));
  server.add_route(Route("/a", "text/xml", Served("rss2_utf8_v2.xml")));
  server.add_route(Route("/b", "text/xml", Served("atom1.xml"), {}, 1));
  server.add_route(Route("/b", "text/xml", Served("atom1_v2.xml")));
  server.add_route(Route("/c", "text/xml", Served("repeat_guid.xml"), {}, 1));
  server.add_route(Route("/c", "text/xml", Served("repeat_guid_v2.xml")));
  auto a = AddChannel(3, "/a"), b = AddChannel(4, "/b"), c = AddChannel(5, "/c");
  // Stores the first version of all three feeds and uses up their one-time routes; later requests
  // get the second versions.
  ASSERT_EQ(set.UpdateAllWithProgress(nullptr), kRssUpdatedBase + 3);
  const std::string file = FileBytes(4), stored = Stored(4);
  // The fault names channel 4's file alone and lasts until clear_faults, so it meets both the
  // single update and the loop after it. Merging with a channel that couldn't be read would treat
  // every article as new and overwrite the stored ones.
  platform::inject_fault("file.read", ERROR_READ_FAULT, -1, u"\\My Documents\\Fenmoor\\feeds\\0004.ch");
  RecordingWindow window;
  EXPECT_EQ(b->Update(nullptr, window.hwnd(), true), kRssUnreadableChannel);
  EXPECT_EQ(Join(window.Finish()), "(16, 5) (255, -22) ");
  EXPECT_EQ(set.UpdateAllWithProgress(nullptr), kRssUpdatedBase + 2);
  platform::clear_faults();
  EXPECT_EQ(FileBytes(4), file);
  EXPECT_EQ(Stored(4), stored);
  EXPECT_TRUE(ByGuid(a->GetArticles(), u"news-5"));
  EXPECT_EQ(c->GetArticleCount(), 4);

  // The automatic loop takes only the channels marked for it.
  a->flags &= ~kChannelAutoUpdate;
  c->flags &= ~kChannelAutoUpdate;
  // Only b still carries the automatic flag. Its file can be read again, so the second version
  // that was held back above is merged now.
  EXPECT_EQ(set.UpdateAuto(), kRssUpdatedBase + 1);
  EXPECT_EQ(b->GetArticleCount(), 3);  // one entry changed, one new, one gone
}

TEST_F(UpdateTest, CancelDuringTheImageWalkKeepsTheWrittenChannel) {
  loader->SetOption(kLoaderOptionImages, 1);
  server.add_route(Route("/news.xml", "text/xml; charset=utf-8", Served("rss2_utf8.xml")));
  fixture::Route image = Route("/img/a.png", "image/png", "PNG-A-BYTES");
  image.gate = "never";
  image.gate_at = 2;
  server.add_route(image);
  auto channel = AddChannel(3, "/news.xml");
  const DWORD me = GetCurrentThreadId();
  std::thread canceller([&] {
    for (int i = 0; i < 1000; ++i) {
      // Waits for the image itself, not just for a first request, which would be the feed: a
      // cancel during the feed's download would leave nothing written. The polling gives up after
      // 1000 rounds of 10 ms, about ten seconds.
      for (const auto& r : server.requests())
        if (r.target == "/img/a.png") {
          PostThreadMessageW(me, WM_RSS_CANCEL, 0, 0);
          return;
        }
      std::this_thread::sleep_for(10ms);
    }
  });
  EXPECT_EQ(channel->Update(nullptr, nullptr, false), kRssCancelled);
  canceller.join();
  // The channel file was written before the walk; the articles keep their new bits, so the
  // next update fetches their images again.
  auto fresh = storage_test::FreshChannel(3);
  ASSERT_EQ(storage->Load(fresh.get(), kRssLoadAll), kRssDone);
  EXPECT_EQ(fresh->articles.GetCount(), 4);
  // The channel in memory has the merged articles as well, although Update reports that it was
  // cancelled.
  EXPECT_EQ(channel->articles.GetCount(), 4);
  int fresh_new = 0;
  for (const CPelmoRssArticle& a : fresh->articles) fresh_new += (a.status & kArticleNew) ? 1 : 0;
  EXPECT_EQ(fresh_new, 4);
}

}  // namespace

namespace {

TEST_F(UpdateTest, TenThousandShortItemsUnderTheHeapLimitAreReadWhole) {
  std::string feed = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>Many</title>\n";
  for (int i = 0; i < 10000; ++i)
    feed += "<item><title>Item " + std::to_string(i) + "</title><guid>g" + std::to_string(i) +
            "</guid><description>a short text of item " + std::to_string(i) + "</description></item>\n";
  feed += "</channel></rss>\n";
  // The two bounds keep the feed in the range the test is about: more than a million bytes, yet
  // below 0x200000, which is 2097152 (2 MiB). Whoever changes the item text must stay between
  // them.
  ASSERT_LT(feed.size(), 0x200000u);
  ASSERT_GT(feed.size(), 1000000u);
  server.add_route(Route("/many", "text/xml", feed));
  auto channel = AddChannel(3, "/many");
  ASSERT_EQ(channel->Update(nullptr, nullptr, false), kRssDone);
  EXPECT_EQ(channel->articles.GetCount(), 10000);
  EXPECT_EQ(channel->GetArticleCount(), 10000);
}

}  // namespace

namespace {

TEST_F(UpdateTest, ImageDownloadsStopAtTheReserveAndAtAnUnwritableFolder) {
  loader->SetOption(kLoaderOptionImages, 1);
  server.add_route(Route("/img/a.png", "image/png", "PNG-A"));
  server.add_route(Route("/img/b.png", "image/png", "PNG-B"));
  const std::filesystem::path temp = device.fs() / "My Documents" / "Fenmoor" / "temp";
  // Each call builds a new article, so no resources from an earlier part of the test are carried
  // over.
  auto article_with_images = [&] {
    CPelmoRssArticle article;
    article.id = (3 << 16) + 1;
    article.description = utf8_to_utf16("<img src=\"" + server.url("/img/a.png") + "\"><img src=\"" +
                                         server.url("/img/b.png") + "\">");
    return article;
  };
  // Downloaded: one record a tag, files under "rss_%08u_%ld.img".
  CPelmoRssArticle done = article_with_images();
  EXPECT_EQ(loader->LoadResources(&done), kRssDone);
  ASSERT_TRUE(done.resources);
  EXPECT_EQ(done.resources->GetCount(), 2);
  // Two bodies of five bytes each, "PNG-A" and "PNG-B".
  EXPECT_EQ(done.resources->GetTotalSize(), 10u);
  // Temporary names carry the article id in decimal, 00196609, where the cache uses hex, followed
  // by the number of the image.
  EXPECT_TRUE(std::filesystem::exists(temp / "rss_00196609_1.img"));
  EXPECT_TRUE(std::filesystem::exists(temp / "rss_00196609_0.img"));
  // Both files are removed so that the check for an empty folder below speaks only of the next
  // download.
  std::filesystem::remove(temp / "rss_00196609_0.img");
  std::filesystem::remove(temp / "rss_00196609_1.img");

  // The volume would fall below the reserve: -273 and no temporary image is left.
  device.write_file("My Documents/Fenmoor/temp/rss_00000009_0.img", "older");
  loader->SetOption(kLoaderOptionReserve, 0xFFFFFFFF);
  CPelmoRssArticle reserved = article_with_images();
  EXPECT_EQ(loader->LoadResources(&reserved), kRssStoreLimit);
  EXPECT_TRUE(std::filesystem::is_empty(temp));
  // Back to no reserve, so that the last failure can only come from the missing folder.
  loader->SetOption(kLoaderOptionReserve, 0);

  // The temporary folder is gone: -275.
  std::filesystem::remove_all(temp);
  CPelmoRssArticle unwritable = article_with_images();
  EXPECT_EQ(loader->LoadResources(&unwritable), kRssStorageMissing);
}

}  // namespace
