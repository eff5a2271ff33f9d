// The ticker's walks against an update of the same channels, in one service process: a probe
// thread asks for one headline after the other while a worker updates every channel from feeds
// that change from round to round. Every answer must name an article that the channel holds at
// that moment (its old or its new list), whole, and come well within the ticker's wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "feeds/service/pelmo_rss_app.h"
#include "feeds/service/rss_ticker.h"
#include "feeds/service/tests/service_test_support.h"
#include "feeds/util/device_env_testing.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "tools/fixture-server/fixture_server.h"

namespace {

constexpr int kChannels = 3;
constexpr int kRounds = 20;
constexpr int kItems = 5;  // round r serves the items r to r + 4 of each channel

std::string Feed(int channel, int round) {
  std::string items;
  for (int k = round; k < round + kItems; ++k) {
    char item[400];
    std::snprintf(item, sizeof item,
                  "<item><title>c%d item %d</title><guid>c%d-%d</guid><link>http://example.com/%d/%d</link>"
                  "<description>&lt;p&gt;c%d item %d&lt;/p&gt;</description>"
                  "<pubDate>Fri, 12 Oct 2007 09:%02d:00 GMT</pubDate></item>",
                  channel, k, channel, k, channel, k, channel, k, k % 60);
    items += item;
  }
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Channel " + std::to_string(channel) +
         "</title><link>http://example.com/</link><description>d</description>" + items + "</channel></rss>";
}

// Runs Start on a thread of its own.
class Running {
 public:
  explicit Running(CPelmoRssApp& app) : app_(app), thread_([this] { app_.Start(FALSE); }) {
    while (!app_.serviceThreadId.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~Running() {
    app_.PostToService(WM_CLOSE, 0, 0);
    thread_.join();
  }

 private:
  CPelmoRssApp& app_;
  std::thread thread_;
};

TEST(TickerRace, WalksAnswerWholeExistingArticlesWhileUpdatesReplaceTheLists) {
  service_test::ServiceDevice dev;
  feeds_device_testing::reset();
  ASSERT_TRUE(dev.device().update_setting("network", "address", "10.0.0.2"));
  feeds_device_testing::reset();
  fixture::Server server;
  for (int round = 0; round <= kRounds; ++round)
    for (int c = 1; c <= kChannels; ++c) {
      fixture::Route route;
      route.path = "/c" + std::to_string(c);
      route.head = {"HTTP/1.1 200 OK", "Content-Type: text/xml"};
      route.body = Feed(c, round);
      route.times = 1;
      server.add_route(route);
    }

  CPelmoRssApp service;
  ASSERT_EQ(service.Init(kInitAll), 0);
  service.categorys.Clear();
  for (int c = 1; c <= kChannels; ++c) {
    CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
    channel->id = static_cast<SHORT>(c);
    channel->name = platform::utf8_to_utf16("Channel " + std::to_string(c));
    channel->url = platform::utf8_to_utf16(server.url("/c" + std::to_string(c)));
    channel->flags = kChannelTicker | kChannelAutoUpdate;
    ASSERT_EQ(service.categorys.AddChannel(channel.get(), u"Race"), 1);
  }
  ASSERT_EQ(service.SaveChannels(), 1);
  Running running(service);
  const DWORD loop = service.serviceThreadId.load();
  ASSERT_EQ(service.categorys.channels.GetCount(), kChannels);

  std::atomic<int> round{0};
  auto update = [&] {
    CZrLockHolder busy;
    ASSERT_EQ(busy.Acquire(&service), 1);
    EXPECT_EQ(service.categorys.UpdateAllWithProgress(nullptr), kRssUpdatedBase + kChannels) << round.load();
  };
  update();  // round 0: every channel has its first articles

  std::atomic<bool> done{false};
  int answers = 0, failures = 0;
  std::chrono::steady_clock::duration slowest{};
  std::thread probe([&] {
    TickerRequestBlock request;
    ASSERT_TRUE(request.IsOpen());
    const WORD choices[] = {0, kTickerUnreadOnly, kTickerPlainText, kTickerAllChannels | kTickerUnreadOnly};
    LONG last = 0;
    for (int n = 0; !done.load() || n < 20; ++n) {
      const WORD flags = choices[n % 4];
      request.Prepare(flags, true);
      const int before = round.load();
      const auto start = std::chrono::steady_clock::now();
      const std::optional<LPARAM> reply = request.Ask(loop, WM_RSS_NEXT_ITEM, last, 10000);
      slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
      const int after = round.load();
      ASSERT_TRUE(reply);
      const _RSS_TICKER_ITEM& item = request.Block().itemRecord;
      if (*reply == 0) {
        EXPECT_EQ(item.articleId, 0);
        last = 0;
        continue;
      }
      ++answers;
      const std::string title = platform::utf16_to_utf8(request.Text(TickerItemWriter::kTitle));
      int c = 0, k = -1;
      const bool parsed = std::sscanf(title.c_str(), "c%d item %d", &c, &k) == 2;
      // The item the channel held before this round's update of it, or after.
      const bool exists = parsed && c == item.channelId && (item.articleId >> 16) == c && k >= before - 1 &&
                          k < after + kItems;
      const std::string description = platform::utf16_to_utf8(request.Text(TickerItemWriter::kDescription));
      const std::string expected = "c" + std::to_string(c) + " item " + std::to_string(k);
      const bool whole = description == ((flags & kTickerPlainText) ? expected : "<p>" + expected + "</p>") &&
                         platform::utf16_to_utf8(request.Text(TickerItemWriter::kChannelTitle)) ==
                             "Channel " + std::to_string(c);
      if (!exists || !whole) {
        ++failures;
        ADD_FAILURE() << "rounds " << before << "-" << after << ": " << item.articleId << " " << title << " | "
                      << description;
      }
      last = item.articleId;
    }
  });
  for (int r = 1; r <= kRounds; ++r) {
    round.store(r);
    update();
  }
  done = true;
  probe.join();
  EXPECT_EQ(failures, 0);
  EXPECT_GT(answers, 0);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count(), 1000);
  // The lists hold the last round's articles.
  for (int c = 1; c <= kChannels; ++c) {
    CZrSafeObjectPtr<CPelmoRssChannel> channel = service.categorys.FindChannelById(c);
    EXPECT_EQ(channel->GetArticleCount(), kItems);
  }
}

}  // namespace
