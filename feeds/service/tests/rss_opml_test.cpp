// The channel list as OPML: the fixture files as a person would hand them over, what a save
// writes, round trips, hostile and broken documents, failed saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "feeds/service/rss_model.h"
#include "feeds/service/tests/rss_test_support.h"
#include "feeds/util/diag_log.h"
#include "feeds/util/diag_log_testing.h"
#include "feeds/util/xml_param.h"
#include "platform/api/errors.h"
#include "platform/base/faults.h"
#include "platform/testing/temp_device.h"
#include "platform/xml/tests/dom_test_support.h"

namespace {

using platform::ComRef;
using rss_test::Describe;
using rss_test::FixtureBytes;
using rss_test::MakeChannel;
using rss_test::u16;
using rss_test::u8;

class RssOpml : public ::testing::Test {
 protected:
  RssOpml() {
    feeds_log_testing::reset();
    SetLogPath(u"\\opml.log.txt");
  }
  ~RssOpml() override {
    platform::clear_faults();
    feeds_log_testing::reset();
  }

  // The fixture placed on the device as "\Data\NAME"; its phone path.
  std::u16string Place(const std::string& name) {
    device.write_file("Data/" + name, FixtureBytes(name));
    return u"\\Data\\" + u16(name);
  }

  // The log's text without its byte-order mark.
  std::string LogText() {
    std::error_code ec;
    if (!std::filesystem::exists(device.fs() / "opml.log.txt", ec)) return {};
    std::string bytes = device.read_file("opml.log.txt");
    std::u16string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return u8(text);
  }

  std::vector<std::string> TempFilesBeside(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(device.fs() / folder))
      if (entry.path().filename().string().find(".saving-") != std::string::npos) found.push_back(entry.path().filename());
    return found;
  }

  platform::test::ComScope com;
  platform::test::TempDevice device;
};

// What the reader makes of each fixture file, and of the documents it must refuse.
TEST_F(RssOpml, FixtureFiles) {
  struct Row {
    const char* file;
    LONG result;
    std::function<void(CPelmoRssCategorys&, const std::string& log)> check;
  };
  const Row rows[] = {
      {"channel_guide.opml", 1,
       [](CPelmoRssCategorys& set, const std::string&) {
         EXPECT_EQ("频道指南", u8(set.title));
         EXPECT_EQ("精选新闻与资讯频道，每周更新", u8(set.description));
         // Nested folders of both kinds are categories of their own, in the order they arrive;
         // a folder of the other kind is named by its title when its first feed arrives; the
         // type is compared without regard to case; 体育 asks for id 3, taken by then.
         EXPECT_EQ(
             "category 1 新闻\n"
             "  1 0001.ch flags 3 name=国内新闻 url=http://rss.beichuan.example.cn/news/china.xml title=国内新闻 - 北川资讯 description=每日国内要闻\n"
             "  2 0002.ch flags 3 name=国际新闻 url=http://rss.beichuan.example.cn/news/world.xml title= description=\n"
             "category 2 财经\n"
             "  3 0003.ch flags 1 name=股市行情 url=http://finance.example.cn/rss.php?cat=stock&lang=zh title= description=\n"
             "  4 0004.ch flags 3 name=基金周刊 url=http://finance.example.cn/rss.php?cat=fund&lang=zh title= description=\n"
             "category 3 Technology\n"
             "  5 0005.ch flags 3 name=Gadget Weekly url=http://feeds.gadgetweekly.example.com/all title=Gadget Weekly: phones and PDAs description=\n"
             "category 4 Mobile\n"
             "  6 0006.ch flags 2 name=Pocket Computing url=http://www.pocketcomputing.example.org/rss2.xml title= description=\n"
             "category 5 体育\n"
             "  7 0007.ch flags 3 name=足球 url=http://sports.example.cn/rss/football.xml title= description=\n"
             "default\n"
             "  8 0008.ch flags 1 name=Weather Shenzhen url=http://weather.example.cn/rss/59493.xml title= description=\n"
             "channels 8\n",
             Describe(set));
         EXPECT_EQ(8, set.highestChannelId);
         EXPECT_EQ(0, set.changeFlags);
         EXPECT_EQ(&set, set.channels[0]->owner);
         EXPECT_EQ(-1, set.channels[0]->articleCount);
       }},
      {"edge_cases.opml", 1,
       [](CPelmoRssCategorys& set, const std::string&) {
         // News (type "channel", id 4) is category 4 without feeds; Local asks for 4 too and
         // gets a new one. Sport comes from the title, Misc (a text only) leaves its feeds in
         // the default category. Repeated, out-of-range and non-numeric ids are replaced
         // (from the last channel up, after the highest id read: 8); non-numeric or out-of-range
         // flags read as the default 3; the high flag bits are not taken from a file.
         EXPECT_EQ(
             "category 4 News\n"
             "category 5 Local\n"
             "  1 0001.ch flags 3 name=City hall url=http://city.example.com/rss title= description=\n"
             "  2 0002.ch flags 5 name=Traffic url=http://city.example.com/traffic?x=1&y=2 title= description=\n"
             "  3 0003.ch flags 3 name=Schools url=http://city.example.com/schools&all title= description=\n"
             "category 9 Arts\n"
             "category 10 Sport\n"
             "  5 0005.ch flags 3 name=League table url=http://sport.example.com/league title= description=\n"
             "  13 0013.ch flags 3 name=Transfers url=http://sport.example.com/transfers title= description=\n"
             "default\n"
             "  12 0012.ch flags 3 name=Odd ids url=http://misc.example.com/a title=Odd ids description=\n"
             "  11 0011.ch flags 3 name=Negative url=http://misc.example.com/b title= description=\n"
             "  10 0010.ch flags 5 name=Spelled url=http://misc.example.com/c title= description=\n"
             "  8 0008.ch flags 3 name=Top level url=http://top.example.com/feed title= description=\n"
             "  9 0009.ch flags 3 name=No id yet url=http://top.example.com/new title= description=\n"
             "channels 10\n",
             Describe(set));
         EXPECT_EQ(13, set.highestChannelId);
       }},
      {"caps_root.opml", 1,
       [](CPelmoRssCategorys& set, const std::string&) {
         // Ids are handed out from the last channel to the first.
         EXPECT_EQ(
             "default\n"
             "  2 0002.ch flags 3 name=Daily Planet url=http://www.dailyplanet.example.com/rss/front.xml title=Daily Planet description=\n"
             "  1 0001.ch flags 3 name=Café Society url=http://cafe.example.net/index.rdf title=Café Society description=\n"
             "channels 2\n",
             Describe(set));
         EXPECT_EQ("mySubscriptions", u8(set.title));
       }},
      {"rss_root.xml", 0,
       [](CPelmoRssCategorys& set, const std::string& log) {
         EXPECT_NE(std::string::npos, log.find("\tInvaild OPML file \\Data\\rss_root.xml,the root node name is rss!\r\n")) << log;
         EXPECT_EQ("default\nchannels 0\n", Describe(set));
       }},
      {"utf16.opml", 1,
       [](CPelmoRssCategorys& set, const std::string&) {
         EXPECT_EQ("我的訂閱", u8(set.title));
         EXPECT_EQ(
             "category 1 科技新聞\n"
             "  1 0001.ch flags 3 name=數碼生活 url=http://rss.digilife.example.tw/index.xml title=數碼生活 - 每日更新 description=\n"
             "  2 0002.ch flags 1 name=手機情報 url=http://rss.digilife.example.tw/mobile.xml title= description=\n"
             "default\n"
             "  3 0003.ch flags 3 name=天氣預報 url=http://weather.example.tw/rss/taipei.xml title= description=\n"
             "channels 3\n",
             Describe(set));
       }},
      {"gb2312.opml", 1,
       [](CPelmoRssCategorys& set, const std::string&) {
         EXPECT_EQ("推荐频道", u8(set.title));
         EXPECT_EQ(
             "category 1 娱乐\n"
             "  1 0001.ch flags 3 name=电影资讯 url=http://ent.example.cn/rss/movie.xml title=电影资讯频道 description=最新电影消息\n"
             "  2 0002.ch flags 3 name=音乐排行 url=http://ent.example.cn/rss/music.xml title= description=\n"
             "category 2 汽车\n"
             "  3 0003.ch flags 2 name=新车上市 url=http://auto.example.cn/rss/new.xml title= description=\n"
             "default\n"
             "channels 3\n",
             Describe(set));
       }},
      {"fenmoor_export.opml", 1,
       [](CPelmoRssCategorys& set, const std::string&) {
         EXPECT_EQ("Fenmoor channels", u8(set.title));
         EXPECT_EQ(8, set.channels.GetCount());
         EXPECT_EQ(1, set.defaultCategory->GetCount());
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    CPelmoRssCategorys set;
    set.highestChannelId = 500;  // a file read starts the ids afresh
    std::u16string path = Place(row.file);
    EXPECT_EQ(row.result, set.LoadOpmlFile(path.c_str()));
    row.check(set, LogText());
  }
}

// Broken and hostile documents: 0, a cleared set, the log line for a wrong root, no crash.
TEST_F(RssOpml, RefusedDocuments) {
  std::string deep = "<opml><body>";
  for (int i = 0; i < 100000; ++i) deep += "<outline title=\"x\">";
  for (int i = 0; i < 100000; ++i) deep += "</outline>";
  deep += "</body></opml>";
  const struct {
    const char* what;
    std::string text;
  } texts[] = {
      {"not well-formed", "<opml><body><outline text=\"a\"></body></opml>"},
      {"no body", "<opml><head><title>t</title></head><outline xmlUrl=\"http://x/\"/></opml>"},
      {"empty", ""},
      {"a feed", "<rss version=\"2.0\"><channel><title>x</title></channel></rss>"},
      {"100,000 nested outlines", deep},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.what);
    CPelmoRssCategorys set;
    set.AddChannel(MakeChannel(u"http://old.example.com/").get(), u"Old");
    std::u16string text = u16(t.text);
    EXPECT_EQ(0, set.LoadOpmlText(text.c_str()));
    EXPECT_EQ("default\nchannels 0\n", Describe(set));
    EXPECT_EQ(0, set.changeFlags);
  }
  EXPECT_NE(std::string::npos, LogText().find("\tInvaild OPML format,the root node name is rss!\r\n")) << LogText();

  // A file that does not parse is left as it was, and so is the set's id counter for a text.
  device.write_file("Data/cut.opml", "<opml><body><outline text=\"a\" xmlUrl=\"http://x/\"");
  CPelmoRssCategorys set;
  EXPECT_EQ(0, set.LoadOpmlFile(u"\\Data\\cut.opml"));
  EXPECT_EQ(0, set.LoadOpmlFile(u"\\Data\\missing.opml"));
  EXPECT_EQ(0, set.LoadOpmlFile(nullptr));
  EXPECT_EQ(0, set.LoadOpmlText(nullptr));
  EXPECT_EQ("<opml><body><outline text=\"a\" xmlUrl=\"http://x/\"", device.read_file("Data/cut.opml"));

  // An empty body is an empty list; a text read keeps the highest id handed out before.
  set.highestChannelId = 40;
  EXPECT_EQ(1, set.LoadOpmlText(u"<opml><body/></opml>"));
  EXPECT_EQ(1, set.LoadOpmlText(u"<opml><body><outline text=\"a\" xmlUrl=\"http://a/\"/></body></opml>"));
  EXPECT_EQ(41, set.channels[0]->id);
}

// Saving writes every channel, the default category's too, with the attributes in their order
// and without empty titles and descriptions; reading the file gives the same set again.
TEST_F(RssOpml, SaveAndReadBack) {
  CPelmoRssCategorys set;
  rss_test::BuildChannelList(set, 'A', 60);
  auto busy = MakeChannel(u"http://busy.example.com/?a=1&b=<2>", 0, u"Busy \"quoted\" & <marked>");
  busy->flags = 0xC0F3;  // states of a running program are not written
  set.AddChannel(busy.get(), u"Category A3");
  set.AddCategory(u"Empty", 0);
  ASSERT_EQ(kCategorysChanged, set.changeFlags);

  ASSERT_EQ(1, set.SaveOpml(u"\\list.opml"));
  EXPECT_EQ(kCategorysChanged, set.changeFlags);  // an export leaves the pending changes
  ASSERT_EQ(1, set.SaveOpml(u"\\list.opml", true));
  EXPECT_EQ(0, set.changeFlags);

  const std::string text = device.read_file("list.opml");
  EXPECT_NE(std::string::npos, text.find("<head><title>Fenmoor channels</title></head>")) << text;
  std::regex outline("<outline((?: [A-Za-z]+=\"[^\"]*\")*)/?>");
  std::regex attribute(" ([A-Za-z]+)=");
  int categories = 0, channels = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), outline); it != std::sregex_iterator(); ++it) {
    std::string attributes = (*it)[1];
    std::string names;
    for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), attribute); a != std::sregex_iterator(); ++a)
      names += (names.empty() ? "" : " ") + (*a)[1].str();
    if (names == "id text type") {
      ++categories;
      continue;
    }
    ++channels;
    EXPECT_TRUE(names == "type text xmlUrl title description id flags" || names == "type text xmlUrl title id flags" ||
                names == "type text xmlUrl description id flags" || names == "type text xmlUrl id flags")
        << names;
  }
  EXPECT_EQ(9, categories);
  EXPECT_EQ(61, channels);
  // Channel 12 has neither a title nor a description; the busy channel's flags lost their top.
  EXPECT_NE(std::string::npos, text.find("<outline type=\"rss\" text=\"\xE9\xA2\x91\xE9\x81\x93 A12\" "
                                         "xmlUrl=\"http://feeds.example.com/A12.xml\" id=\"12\" flags=\"4\"/>"))
      << text;
  EXPECT_NE(std::string::npos, text.find("id=\"61\" flags=\"243\"")) << text;
  // The default category's channels come after the named categories, directly under body.
  EXPECT_NE(std::string::npos,
            text.find("text=\"Empty\" type=\"channel\"/><outline type=\"rss\" text=\"\xE9\xA2\x91\xE9\x81\x93 A5\""))
      << text;

  CPelmoRssCategorys again;
  ASSERT_EQ(1, again.LoadOpmlFile(u"\\list.opml"));
  busy->flags &= kChannelOpmlFlags;
  EXPECT_EQ(Describe(set), Describe(again));
  EXPECT_EQ(12, again.defaultCategory->GetCount());
  EXPECT_EQ(61, again.highestChannelId);

  // Every fixture survives a save: what was read is what is written and read again.
  for (const char* file : {"channel_guide.opml", "edge_cases.opml", "caps_root.opml", "utf16.opml", "gb2312.opml"}) {
    SCOPED_TRACE(file);
    CPelmoRssCategorys first, second;
    ASSERT_EQ(1, first.LoadOpmlFile(Place(file).c_str()));
    ASSERT_EQ(1, first.SaveOpml(u"\\copy.opml", true));
    ASSERT_EQ(1, second.LoadOpmlFile(u"\\copy.opml"));
    EXPECT_EQ(Describe(first), Describe(second));
  }

  // An address escaped once too often twice over is cleaned whole, so the next read of the
  // saved list finds the same address; "&amp" without its semicolon stays.
  CPelmoRssCategorys escaped, reread;
  ASSERT_EQ(1, escaped.LoadOpmlText(u"<opml><body><outline text=\"e\" "
                                    u"xmlUrl=\"http://e.example.com/?a=1&amp;amp;amp;b=2&amp;AMP;amp;c&amp;amp\"/>"
                                    u"</body></opml>"));
  EXPECT_EQ(u"http://e.example.com/?a=1&b=2&c&amp", escaped.channels[0]->url);
  ASSERT_EQ(1, escaped.SaveOpml(u"\\escaped.opml"));
  ASSERT_EQ(1, reread.LoadOpmlFile(u"\\escaped.opml"));
  EXPECT_EQ(Describe(escaped), Describe(reread));
}

// A save that fails at its write or at its rename leaves the old file as it was and the
// changes pending; no temporary file stays behind.
TEST_F(RssOpml, FailedSaveKeepsTheOldFileAndThePendingChanges) {
  CPelmoRssCategorys set;
  rss_test::BuildChannelList(set, 'B', 20);
  device.write_file("My Documents/.keep", "");
  const std::u16string path = u"\\My Documents\\channels.opml";
  ASSERT_EQ(1, set.SaveOpml(path.c_str(), true));
  const std::string before = device.read_file("My Documents/channels.opml");

  for (const char* site : {"file.write", "file.move"}) {
    SCOPED_TRACE(site);
    set.AddChannel(MakeChannel(u16(std::string("http://new.example.com/") + site).c_str()).get(), u"New");
    ASSERT_EQ(kCategorysChanged, set.changeFlags);
    platform::inject_fault(site, ERROR_DISK_FULL, 1, path);
    EXPECT_EQ(0, set.SaveOpml(path.c_str(), true));
    EXPECT_EQ(kCategorysChanged, set.changeFlags);
    EXPECT_EQ(before, device.read_file("My Documents/channels.opml"));
    EXPECT_TRUE(TempFilesBeside("My Documents").empty());
  }
  ASSERT_EQ(1, set.SaveOpml(path.c_str(), true));
  EXPECT_EQ(0, set.changeFlags);
  CPelmoRssCategorys again;
  ASSERT_EQ(1, again.LoadOpmlFile(path.c_str()));
  EXPECT_EQ(22, again.channels.GetCount());
}

// Outlines nested 100,000 deep (as a document built in memory can hold them) are read without
// recursion: every folder with a name is a category when a feed arrives in it.
TEST_F(RssOpml, DeepOutlinesAreWalkedWithoutRecursion) {
  constexpr int kDepth = 100000;
  ComRef<IXMLDOMDocument> document = platform::test::document_from("<opml><head/><body/></opml>");
  ComRef<IXMLDOMNode> body = platform::test::select_one(document.get(), "opml/body");
  ASSERT_TRUE(body);
  auto element = [&](std::initializer_list<std::pair<LPCWSTR, std::u16string>> attributes) {
    ComRef<IXMLDOMElement> e;
    EXPECT_EQ(S_OK, document->createElement(u"outline", e.put()));
    ComRef<IXMLDOMNamedNodeMap> map;
    EXPECT_EQ(S_OK, e->get_attributes(map.put()));
    for (const auto& [name, value] : attributes) EXPECT_EQ(S_OK, SetAttributeText(document.get(), map.get(), name, value.c_str()));
    return e;
  };
  // Built from the deepest level up, so that each append links a whole subtree at once.
  ComRef<IXMLDOMElement> below;
  for (int level = kDepth - 1; level >= 0; --level) {
    const bool withFeed = level % 25000 == 0 || level == kDepth - 1;
    // Folders without a name hand down no category; those with a feed are named by their title.
    ComRef<IXMLDOMElement> folder =
        withFeed ? element({{u"title", platform::format_wide_text(u"Level %d", level)}}) : element({});
    if (withFeed) {
      ComRef<IXMLDOMElement> feed = element({{u"type", u"rss"},
                                            {u"text", platform::format_wide_text(u"Feed %d", level)},
                                            {u"xmlUrl", platform::format_wide_text(u"http://deep.example.com/%d", level)}});
      ComRef<IXMLDOMNode> added;
      ASSERT_EQ(S_OK, folder->appendChild(feed.get(), added.put()));
    }
    if (below) {
      ComRef<IXMLDOMNode> added;
      ASSERT_EQ(S_OK, folder->appendChild(below.get(), added.put()));
    }
    below = folder;
  }
  ComRef<IXMLDOMNode> added;
  ASSERT_EQ(S_OK, body->appendChild(below.get(), added.put()));
  ComRef<IXMLDOMElement> root;
  ASSERT_EQ(S_OK, document->get_documentElement(root.put()));

  CPelmoRssCategorys set;
  ASSERT_EQ(1, set.ReadOpmlElement(root.get()));
  ASSERT_EQ(5, set.categories.GetCount());
  const char* names[] = {"Level 0", "Level 25000", "Level 50000", "Level 75000", "Level 99999"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(names[i], u8(set.categories[i]->name));
    ASSERT_EQ(1, set.categories[i]->GetCount());
  }
  EXPECT_EQ("Feed 99999", u8(set.categories[4]->operator[](0)->name));
  EXPECT_EQ(5, set.channels.GetCount());
}

}  // namespace
