// Background updates of the service killed at random instants, in a program of its own. The
// client pauses half a second on each disconnect, so a saver's round updates the five channels
// several times over one connection: most kills land in a write, and two dozen take seconds.
#include <gtest/gtest.h>

#include <string>

#include "feeds/service/pelmo_rss_app.h"
#include "feeds/service/tests/feed_routes.h"
#include "feeds/service/tests/service_test_support.h"
#include "feeds/util/device_env_testing.h"
#include "platform/base/text.h"
#include "platform/testing/kill_harness.h"
#include "tools/fixture-server/fixture_server.h"

namespace {

using service_test::Feed;
using service_test::FeedRoute;

class Updates : public ::testing::Test {
 protected:
  void SetUp() override {
    feeds_device_testing::reset();
    ASSERT_EQ(service.Init(kInitAll), 0);
    service.options.flags = 0;
  }
  service_test::ServiceDevice dev;
  fixture::Server server;
  CPelmoRssApp service;
};

// Background updates of five channels killed anywhere (channel files, index, channel list,
// guide replacement; rounds of four passes): every next start loads each channel whole, with its old or its new
// articles, and the guide loads.
TEST_F(Updates, KilledUpdatesLeaveEveryChannelAndTheGuideWhole) {
  for (const char* variant : {"A", "B"}) {
    for (int c = 1; c <= 5; ++c)
      server.add_route(FeedRoute(std::string("/") + variant + "/c" + std::to_string(c),
                                 Feed(std::string(variant) + "-c" + std::to_string(c), 1, 3)));
    fixture::Route guide = FeedRoute(std::string("/") + variant + "/guide",
                                     std::string("<?xml version=\"1.0\"?><opml version=\"1.1\"><head><title>Guide ") +
                                         variant + "</title></head><body><outline text=\"g\" type=\"rss\" xmlUrl=\"" +
                                         server.url("/A/c1") + "\"/></body></opml>");
    server.add_route(guide);
  }
  const std::u16string base = platform::utf8_to_utf16(server.url(""));
  service.categorys.Clear();
  for (int c = 1; c <= 5; ++c) {
    CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
    channel->id = static_cast<SHORT>(c);
    channel->name = u"c" + std::u16string(1, static_cast<char16_t>(u'0' + c));
    channel->url = base + u"/A/c" + std::u16string(1, static_cast<char16_t>(u'0' + c));
    ASSERT_EQ(service.categorys.AddChannel(channel.get(), u"Killed"), 1);
  }
  ASSERT_EQ(service.SaveChannels(), 1);
  service.environment.opmlPreDefineUrl = base + u"/A/guide";
  ASSERT_EQ(service.UpdateAllWithProgress(nullptr), kRssUpdatedBase + 5);
  ASSERT_EQ(service.DownloadChannelGuide(), kRssDone);

  const auto rounds = platform::test::kill_at_random_instants(
      "feeds_service_saver", {"serve", "update", server.url("")}, 24, 5, [&](int, std::string* problem) {
        CPelmoRssApp next;
        if (next.Init(kInitAll) != 0 || next.LoadChannels() != 1) return *problem = "no start", -1;
        if (next.categorys.channels.GetCount() != 5)
          return *problem = "channel list of " + std::to_string(next.categorys.channels.GetCount()), -1;
        for (std::int32_t i = 0; i < 5; ++i) {
          CZrSafeObjectPtr<CPelmoRssChannel> channel = next.categorys.channels[i];
          const std::string name = "c" + std::to_string(channel->id);
          CPelmoRssArticleList& articles = channel->GetArticles();
          if (articles.GetCount() != 3) return *problem = name + " holds " + std::to_string(articles.GetCount()), -1;
          const std::string first = platform::utf16_to_utf8(articles[0].title).substr(0, 1);
          for (std::int32_t k = 0; k < 3; ++k) {
            const std::string title = platform::utf16_to_utf8(articles[k].title);
            if (title.rfind(first + "-" + name + " item ", 0) != 0) return *problem = name + ": " + title, -1;
          }
        }
        CPelmoRssCategorys guide;
        if (guide.LoadOpmlFile(next.environment.filePreDefine.c_str()) != 1 ||
            (guide.title != u"Guide A" && guide.title != u"Guide B"))
          return *problem = "guide " + platform::utf16_to_utf8(guide.title), -1;
        return guide.title == u"Guide A" ? 0 : 1;
      });
  ASSERT_TRUE(rounds.result);
  platform::test::record_kill_rounds(rounds, "guide_a_found", "guide_b_found");
}

}  // namespace
