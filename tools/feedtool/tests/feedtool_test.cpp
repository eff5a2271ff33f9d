// The feed tool as a person runs it on a device: what it prints for a channel guide, a copy
// written as the service writes its list, and the answers to files it cannot read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "feeds/service/rss_model.h"
#include "feeds/service/rss_storage_neat.h"
#include "feeds/service/tests/rss_storage_support.h"
#include "platform/api/files.h"
#include "feeds/service/tests/rss_test_support.h"
#include "platform/testing/device_tool.h"
#include "platform/testing/temp_device.h"
#include "platform/xml/tests/dom_test_support.h"
#include "tools/fixture-server/fixture_server.h"

namespace {

using platform::test::run_tool;
using rss_test::FixtureBytes;

// Runs the feedtool program against a temporary device and compares its exit code, output and
// error text with what is expected. The fixture puts a channel guide on the device, and tests that
// need more add their own files, a storage or a local HTTP server. Files are placed through the
// device's file system, while the tool is given phone paths to them. Some tests also use the feed
// classes directly, to prepare a storage or to read back what the tool wrote.
class Feedtool : public ::testing::Test {
 protected:
  Feedtool() { device.write_file("Data/guide.opml", FixtureBytes("channel_guide.opml")); }
  // Declared before device, so COM is started first and ended after the device is gone.
  platform::test::ComScope com;
  platform::test::TempDevice device;
};

// The whole output is compared, so this also pins the singular "1 channel", the four hex digits of
// the flags and the UTF-8 form of the Chinese names. Channel 8 lies outside the five categories:
// they hold 7 channels, and the total of 8 includes it.
TEST_F(Feedtool, OpmlPrintsCategoriesAndChannels) {
  auto run = run_tool("feedtool", {"opml", "\\Data\\guide.opml"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(
      "title \"频道指南\"\n"
      "description \"精选新闻与资讯频道，每周更新\"\n"
      "5 categories, 8 channels, highest channel id 8\n"
      "category 1 \"新闻\" (2 channels)\n"
      "  channel 1 flags 0x0003 file 0001.ch url http://rss.beichuan.example.cn/news/china.xml name \"国内新闻\"\n"
      "  channel 2 flags 0x0003 file 0002.ch url http://rss.beichuan.example.cn/news/world.xml name \"国际新闻\"\n"
      "category 2 \"财经\" (2 channels)\n"
      "  channel 3 flags 0x0001 file 0003.ch url http://finance.example.cn/rss.php?cat=stock&lang=zh name \"股市行情\"\n"
      "  channel 4 flags 0x0003 file 0004.ch url http://finance.example.cn/rss.php?cat=fund&lang=zh name \"基金周刊\"\n"
      "category 3 \"Technology\" (1 channel)\n"
      "  channel 5 flags 0x0003 file 0005.ch url http://feeds.gadgetweekly.example.com/all name \"Gadget Weekly\"\n"
      "category 4 \"Mobile\" (1 channel)\n"
      "  channel 6 flags 0x0002 file 0006.ch url http://www.pocketcomputing.example.org/rss2.xml name \"Pocket Computing\"\n"
      "category 5 \"体育\" (1 channel)\n"
      "  channel 7 flags 0x0003 file 0007.ch url http://sports.example.cn/rss/football.xml name \"足球\"\n"
      "default category (1 channel)\n"
      "  channel 8 flags 0x0001 file 0008.ch url http://weather.example.cn/rss/59493.xml name \"Weather Shenzhen\"\n",
      run.output);
}

TEST_F(Feedtool, OpmlCopyWritesTheListAsTheServiceSavesIt) {
  auto run = run_tool("feedtool", {"opml-copy", "\\Data\\guide.opml", "\\Data\\copy.opml"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("\\Data\\guide.opml: 5 categories, 8 channels written to \\Data\\copy.opml\n", run.output);
  // Both files are read back with the model's own reader and compared as descriptions, so the test
  // does not depend on how the XML is laid out.
  CPelmoRssCategorys original, copy;
  ASSERT_EQ(1, original.LoadOpmlFile(u"\\Data\\guide.opml"));
  ASSERT_EQ(1, copy.LoadOpmlFile(u"\\Data\\copy.opml"));
  EXPECT_EQ(rss_test::Describe(original), rss_test::Describe(copy));
  // The title is checked apart because it does not survive the copy: the guide's own title is
  // replaced by the one the service writes.
  EXPECT_EQ(u"Fenmoor channels", copy.title);
}

// Each row is one run with the exit code it must give: 1 when the command was understood but its
// work failed, 2 when the command line was wrong. The rows for get stop at argument parsing, so no
// request is sent.
TEST_F(Feedtool, RefusedFilesAndUsage) {
  device.write_file("Data/feed.xml", FixtureBytes("rss_root.xml"));
  const struct {
    std::vector<std::string> args;
    int status;
    const char* error;  // the start of what it prints on its standard error
  } runs[] = {
      {{"opml", "\\Data\\feed.xml"}, 1,
       "feedtool: \\Data\\feed.xml: not an OPML channel list (see the log \\Windows\\pelmodbg.log)\n"},
      {{"opml", "\\Data\\missing.opml"}, 1, "feedtool: \\Data\\missing.opml: cannot be opened: error 2\n"},
      {{"opml-copy", "\\Data\\feed.xml", "\\Data\\out.opml"}, 1, "feedtool: \\Data\\feed.xml: not an OPML"},
      {{"opml-copy", "\\Data\\guide.opml", "\\No Such Folder\\out.opml"}, 1,
       "feedtool: \\No Such Folder\\out.opml: cannot be written: error 3\n"},
      {{"opml"}, 2, "usage: feedtool opml FILE\n"},
      {{"opml-copy", "\\Data\\guide.opml"}, 2, "usage: feedtool opml-copy IN OUT\n"},
      {{"get"}, 2, "feedtool get: no URL\nusage: feedtool get URL [--text | --xml | --file PATH]"},
      {{"get", "http://127.0.0.1/", "--timeout", "0"}, 2, "feedtool get: --timeout needs a number of seconds"},
      {{"no-such-command"}, 2, "usage"},
      {{"--help"}, 0, ""},
  };
  for (const auto& r : runs) {
    // Names the row in a failure message, for example "opml \Data\feed.xml", since the
    // expectations below are shared by all of them.
    SCOPED_TRACE(r.args[0] + (r.args.size() > 1 ? " " + r.args[1] : ""));
    auto run = run_tool("feedtool", r.args);
    EXPECT_EQ(r.status, run.status);
    // rfind with position 0 can match only at the start, so this is a prefix test. The empty text
    // of the --help row matches whatever was printed; that its error output is really empty is
    // checked after the loop.
    EXPECT_EQ(0u, run.errors.rfind(r.error, 0)) << run.errors;
  }
  // The third row names this file as its output, and its input was refused, so nothing may have
  // been created.
  EXPECT_FALSE(std::filesystem::exists(device.fs() / "Data" / "out.opml"));
  auto help = run_tool("feedtool", {"--help"});
  EXPECT_EQ(0u, help.output.rfind("usage: feedtool COMMAND [ARGS]", 0)) << help.output;
  EXPECT_EQ("", help.errors);
  // The line break in the searched text shows that the usage line ends there, with nothing after
  // FILE.
  EXPECT_NE(std::string::npos, help.output.find("feedtool opml FILE\n")) << help.output;
  EXPECT_NE(std::string::npos, help.output.find("feedtool opml-copy IN OUT\n")) << help.output;
  EXPECT_NE(std::string::npos, help.output.find("feedtool get URL [--text | --xml | --file PATH]")) << help.output;
}

}  // namespace

// Builds a real storage with one channel, adds a broken channel file beside it and checks the full
// listing. The ids show the channel number in the upper half and the article's number in the
// lower: channel 3, article 1 is 00030001.
TEST_F(Feedtool, StorePrintsTheIndexAndEveryChannelFile) {
  ASSERT_TRUE(CreateDirectoryW(u"\\Data\\Fenmoor", nullptr));
  {
    // The inner block closes and releases the storage before the tool opens the same files.
    CZrSafeObjectPtr<CPelmoRssStorageNeat> storage(new CPelmoRssStorageNeat);
    ASSERT_EQ(storage->Open(u"\\Data\\Fenmoor"), kRssDone);
    auto channel = storage_test::MakeStoredChannel(3, 2, u'P');
    // SYSTEMTIME has the day of the week between month and day, so this is Friday (5), 12 October
    // 2007, 17:55:27 and 27 milliseconds. The listing shows it without the milliseconds.
    channel->pubDate = SYSTEMTIME{2007, 10, 5, 12, 17, 55, 27, 0};
    ASSERT_EQ(storage->SaveChannel(channel.get(), kRssLoadAll), kRssDone);
    storage->Close();
  }
  // Written after the storage was closed, so the index knows nothing of channel 4. The tool must
  // still find the file in the folder, report it and exit with 0.
  device.write_file("Data/Fenmoor/feeds/0004.ch", "damaged");
  auto run = run_tool("feedtool", {"store", "\\Data\\Fenmoor"});
  EXPECT_EQ(0, run.status) << run.errors;
  EXPECT_EQ(
      "index: object \"RSS Channel summary\", capacity 500, 1 record\n"
      "  channel 3: 2 articles, 2 unread, 2007-10-12 17:55:27\n"
      "0003.ch: object \"RSS channel\", capacity 2, 2 records\n"
      "  00030001 status 0x0000 2007-02-02 01:01:07 \"News P1\"\n"
      "  00030002 status 0x0000 2008-03-03 02:02:14 \"News P2\"\n"
      "0004.ch: cannot be read (not a record file)\n",
      run.output);
  // The backslash at the end of the name in the message is the one store() adds to ROOT.
  auto missing = run_tool("feedtool", {"store", "\\Nowhere"});
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ("feedtool: \\Nowhere\\: no feed storage (no feeds folder)\n", missing.errors);
}

namespace {

std::string FeedFixture(const std::string& name) { return FixtureBytes("feeds/" + name); }

// Follows one channel through several runs of the tool, each a new process, so what one run knows
// of the last comes from the storage on the device.
TEST_F(Feedtool, UpdateTwiceOnAnUnchangedFeedBringsNothingNew) {
  ASSERT_TRUE(device.device().update_setting("network", "address", "10.0.0.2"));
  fixture::Server server;
  auto route = [&](const std::string& body, std::size_t times) {
    fixture::Route r;
    r.path = "/feed.xml";
    r.head = {"HTTP/1.1 200 OK", "Content-Type: text/xml; charset=utf-8"};
    r.body = body;
    r.times = times;
    server.add_route(r);
  };
  // Both routes have the same path, and the order of adding them matters: the first answers two
  // requests, then the second takes over for the third run and those after it.
  route(FeedFixture("rss2_utf8.xml"), 2);
  route(FeedFixture("rss2_utf8_v2.xml"), 0);
  const std::string url = server.url("/feed.xml");

  // Nothing is stored yet, so the copy taken before the update is empty and all 4 articles count
  // as new.
  auto first = run_tool("feedtool", {"update", "\\My Documents\\Feeds", url});
  EXPECT_EQ(0, first.status) << first.output;
  EXPECT_NE(first.output.find("result 200 (done)\n"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("channel 3 \"中文 新 天地\" link http://news.example.cn/, 4 articles, 4 unread"),
            std::string::npos)
      << first.output;
  EXPECT_NE(first.output.find("new     00030001 "), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("\"今天 中文 第一\"\n"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("4 new, 0 changed, 0 deleted\n"), std::string::npos) << first.output;

  // The same feed again: the 4 stored articles pair with the 4 received ones and their dates
  // agree, so all three counts are 0.
  auto again = run_tool("feedtool", {"update", "\\My Documents\\Feeds", url});
  EXPECT_EQ(0, again.status);
  EXPECT_NE(again.output.find("4 articles"), std::string::npos) << again.output;
  EXPECT_NE(again.output.find("0 new, 0 changed, 0 deleted\n"), std::string::npos) << again.output;

  // The second version of the feed arrives. Of the 4 stored articles 3 pair up, one of them with
  // another date; the fourth stays in the map as deleted, and one received article has no partner.
  auto second = run_tool("feedtool", {"update", "\\My Documents\\Feeds", url});
  EXPECT_EQ(0, second.status);
  EXPECT_NE(second.output.find("changed 00030002 "), std::string::npos) << second.output;
  EXPECT_NE(second.output.find("deleted 00030001 "), std::string::npos) << second.output;
  EXPECT_NE(second.output.find("\"火 口 新\""), std::string::npos) << second.output;
  EXPECT_NE(second.output.find("1 new, 1 changed, 1 deleted\n"), std::string::npos) << second.output;

  // Another channel id, a bad address and a wrong argument.
  auto other = run_tool("feedtool", {"update", "\\My Documents\\Feeds", url, "--id", "12"});
  EXPECT_NE(other.output.find("channel 12 "), std::string::npos) << other.output;
  // No route has this path, so the server's 404 comes back as the result of the update. It is
  // printed as an HTTP status and the exit code is 1, not 2, because the command line was in
  // order.
  auto bad = run_tool("feedtool", {"update", "\\My Documents\\Feeds", server.url("/missing.xml")});
  EXPECT_EQ(1, bad.status);
  EXPECT_NE(bad.output.find("result 404 (HTTP status)\n"), std::string::npos) << bad.output;
  // "x" leaves text after the number, so the tool stops with the usage before it touches the
  // storage.
  EXPECT_EQ(2, run_tool("feedtool", {"update", "\\My Documents\\Feeds", url, "--id", "x"}).status);
}

}  // namespace
