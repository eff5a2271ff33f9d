// The service's own updates in one process, against feeds on the loopback fixture server: the
// timed and after-synchronisation notifications, the loop's requests and the reasons it turns
// them down, the update thread and the user-started updates, the headlines in the registry,
// the channel guide, the version check and the changes of the options.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "feeds/service/pelmo_multilang.h"
#include "feeds/service/pelmo_rss_app.h"
#include "feeds/service/pelmo_rss_http.h"
#include "feeds/service/tests/feed_routes.h"
#include "feeds/service/tests/service_test_support.h"
#include "feeds/util/device_env.h"
#include "feeds/util/device_env_testing.h"
#include "platform/api/files.h"
#include "platform/api/library.h"
#include "platform/api/notify.h"
#include "platform/api/registry.h"
#include "platform/api/sync.h"
#include "platform/api/threads.h"
#include "platform/api/time.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/kernel/threads.h"
#include "platform/server/device_notifications.h"
#include "platform/testing/temp_device.h"
#include "tools/fixture-server/fixture_server.h"

namespace {

using service_test::Feed;
using service_test::FeedRoute;
using service_test::ServiceDevice;

constexpr const char16_t* kHeadlines = u"Software\\Pelmo\\Fenmoor\\Headlines";

// A registry value as text, or nothing.
std::optional<std::u16string> RegText(const std::u16string& key, const char16_t* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return std::nullopt;
  WCHAR text[300] = {};
  DWORD size = sizeof text - sizeof(WCHAR), type = 0;
  const LONG r = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(k);
  if (r != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  return std::u16string(platform::u16_view(text));
}

std::optional<std::vector<BYTE>> RegBytes(const std::u16string& key, const char16_t* name, DWORD* typeOut = nullptr) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return std::nullopt;
  std::vector<BYTE> bytes(64);
  DWORD size = static_cast<DWORD>(bytes.size()), type = 0;
  const LONG r = RegQueryValueExW(k, name, nullptr, &type, bytes.data(), &size);
  RegCloseKey(k);
  if (r != ERROR_SUCCESS) return std::nullopt;
  bytes.resize(size);
  if (typeOut) *typeOut = type;
  return bytes;
}

std::vector<platform::server::NotificationRecord> NotificationsWith(const char16_t* arguments) {
  std::vector<platform::server::NotificationRecord> out;
  auto all = platform::server::device_notifications();
  if (!all) return out;
  for (auto& n : *all)
    if (n.arguments == arguments) out.push_back(n);
  return out;
}

std::int64_t LocalMs(const SYSTEMTIME& t) {
  std::int64_t ms = 0;
  platform::systemtime_local_to_unix_ms(t, ms);
  return ms;
}

// Runs Start on a thread of its own and waits until the loop runs.
class Running {
 public:
  explicit Running(CPelmoRssService& service) : service_(service), thread_([this] { service_.Start(FALSE); }) {
    while (!service_.serviceThreadId.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The loop answers once the start's steps are done.
    MSG msg{};
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    PostThreadMessageW(service_.serviceThreadId.load(), WM_RSS_GET_UNREAD, 0, GetCurrentThreadId());
    for (int i = 0; i < 20000; ++i) {
      if (PeekMessageW(&msg, nullptr, WM_RSS_REPLY, WM_RSS_REPLY, PM_REMOVE) && msg.wParam == WM_RSS_GET_UNREAD) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~Running() { stop(); }
  void stop() {
    if (!thread_.joinable()) return;
    service_.PostToService(WM_CLOSE, 0, 0);
    thread_.join();
  }

 private:
  CPelmoRssService& service_;
  std::thread thread_;
};

// The service, with a channel-list save that can be made to throw: a fault of the update
// thread.
class TestApp : public CPelmoRssApp {
 public:
  std::atomic<bool> saveThrows{false};
  LONG SaveChannels() override {
    if (saveThrows.load()) throw std::runtime_error("the channel list cannot be saved");
    return CPelmoRssApp::SaveChannels();
  }
};

// The service over channels of the fixture server, in categories "News" (two channels) and
// "a\b" (one), every one for automatic update; the test's thread is its ticker.
class Updates : public ::testing::Test {
 protected:
  void SetUp() override {
    feeds_device_testing::reset();
    // Each feed once; later its server has nothing new (304).
    for (auto [path, count] : {std::pair{"/one", 3}, {"/two", 2}, {"/three", 4}}) {
      fixture::Route route = FeedRoute(path, Feed(path + 1, 1, count));
      route.times = 1;
      server.add_route(route);
    }
    for (const char* path : {"/one", "/two", "/three"}) {
      fixture::Route unchanged;
      unchanged.path = path;
      unchanged.head = {"HTTP/1.1 304 Not Modified"};
      server.add_route(unchanged);
    }
    ASSERT_EQ(service.Init(kInitAll), 0);
    ASSERT_NE(service.languages.SelectLanguage(9), nullptr);  // English texts, and language 9 in queries
    service.options.flags = 0;
    service.categorys.Clear();
    const struct {
      SHORT id;
      const char* path;
      const char16_t* category;
    } channels[] = {{1, "/one", u"News"}, {2, "/two", u"News"}, {3, "/three", u"a\\b"}};
    for (const auto& c : channels) {
      CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
      channel->id = c.id;
      channel->name = platform::utf8_to_utf16(c.path + 1);
      channel->url = platform::utf8_to_utf16(server.url(c.path));
      channel->flags = kChannelTicker | kChannelAutoUpdate;
      ASSERT_EQ(service.categorys.AddChannel(channel.get(), c.category), 1);
    }
    ASSERT_EQ(service.SaveChannels(), 1);
    // Nothing an earlier test's service told this thread is left to be taken for this one's.
    MSG left{};
    while (PeekMessageW(&left, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  void Register() {
    ASSERT_NE(service.shareBlock, nullptr);
    WriteShared(service.shareBlock->tickerThreadId, GetCurrentThreadId());
  }
  // Whether WM_RSS_SERVICE_STATE 16 reaches the ticker within `ms` (real time).
  bool FeedsUpdated(int ms = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      MSG msg{};
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_RSS_SERVICE_STATE && msg.wParam == kServiceFeedsUpdated) return true;
        continue;
      }
      MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, 0);
    }
    return false;
  }
  // Waits until the loop has handled everything posted before (its answer to an unread count).
  void Drain() {
    ASSERT_TRUE(service.PostToService(WM_RSS_GET_UNREAD, 0, GetCurrentThreadId()));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      MSG msg{};
      if (PeekMessageW(&msg, nullptr, WM_RSS_REPLY, WM_RSS_REPLY, PM_REMOVE) && msg.wParam == WM_RSS_GET_UNREAD) return;
      MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, 0);
    }
    FAIL() << "the loop did not answer";
  }
  // Waits until no background update is on its way any more.
  void WaitForBackground() {
    for (int i = 0; i < 20000 && (service.updateKind.load() || service.updateThreadId.load()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(service.updateKind.load(), 0u);
  }
  std::size_t FeedRequests() {
    std::size_t n = 0;
    for (const auto& r : server.requests())
      if (r.path() == "/one" || r.path() == "/two" || r.path() == "/three") ++n;
    return n;
  }
  std::u16string Sub(const char16_t* name) { return std::u16string(kHeadlines) + u"\\" + name; }

  ServiceDevice dev;
  fixture::Server server;
  TestApp service;
};

TEST_F(Updates, TimedUpdateArmsRunsPublishesRearmsAndTellsTheTicker) {
  service.options.updateInterval = 30;
  // Another program's subkey of the headline key: left alone by every publication.
  HKEY foreign = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, Sub(u"Other").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &foreign,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(foreign);
  SYSTEMTIME before{};
  GetLocalTime(&before);
  Running running(service);
  Register();

  auto timed = NotificationsWith(u"AppRunAtTime");
  ASSERT_EQ(timed.size(), 1u);
  EXPECT_EQ(timed[0].type, CNT_PERIOD);
  EXPECT_EQ(timed[0].application, service.programPath);
  const std::int64_t ahead = LocalMs(timed[0].start) - LocalMs(before);
  EXPECT_GE(ahead, 30 * 60'000 - 2000);
  EXPECT_LE(ahead, 30 * 60'000 + 60'000);
  EXPECT_EQ(LocalMs(timed[0].end) - LocalMs(timed[0].start), 10'000);
  EXPECT_NE(dev.log().find("SetAutoUpdateAtTime: "), std::string::npos);
  EXPECT_TRUE(NotificationsWith(u"AppRunAfterSync").empty());  // flag 1 is clear
  // The categories were published at the start, beside the foreign key.
  EXPECT_EQ(RegText(Sub(u"News"), u"CategoryID"), u"1");
  EXPECT_EQ(RegText(Sub(u"a/b"), u"CategoryID"), u"2");

  ASSERT_TRUE(service.PostToService(WM_RSS_AUTO_UPDATE, kAutoUpdateTimed, 0));
  ASSERT_TRUE(FeedsUpdated());
  WaitForBackground();
  EXPECT_EQ(FeedRequests(), 3u);
  EXPECT_EQ(service.GetCount(), 0);
  // The next one counts from the request, in place of the first.
  auto again = NotificationsWith(u"AppRunAtTime");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_GE(LocalMs(again[0].start), LocalMs(timed[0].start));

  DWORD type = 0;
  auto last = RegBytes(kHeadlines, u"LastUpdate", &type);
  ASSERT_TRUE(last);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(last->size(), 16u);
  const struct {
    const char16_t* key;
    const char16_t* id;
    DWORD order;
    const char16_t* headline;
  } expected[] = {{u"News", u"1", 1, u"one item 3"}, {u"a/b", u"2", 2, u"three item 4"}};  // the newest first
  for (const auto& e : expected) {
    EXPECT_EQ(RegText(Sub(e.key), u"CategoryID"), e.id);
    auto order = RegBytes(Sub(e.key), u"Order", &type);
    ASSERT_TRUE(order);
    EXPECT_EQ(type, REG_DWORD);
    DWORD value = 0;
    std::memcpy(&value, order->data(), sizeof value);
    EXPECT_EQ(value, e.order);
    auto headline = RegText(Sub(e.key), u"Headline");
    ASSERT_TRUE(headline);
    EXPECT_EQ(*headline, e.headline);
    auto entry = RegText(Sub(e.key), u"EntryID");
    ASSERT_TRUE(entry);
    EXPECT_NE(*entry, u"");
  }
  EXPECT_FALSE(RegText(std::u16string(kHeadlines) + u"\\a\\b", u"CategoryID"));  // no nested key

  // The same feeds again: nothing changed, nothing is published and the ticker hears nothing.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kHeadlines, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  RegDeleteValueW(key, u"LastUpdate");
  RegCloseKey(key);
  ASSERT_TRUE(service.PostToService(WM_RSS_AUTO_UPDATE, kAutoUpdateTimed, 0));
  Drain();
  WaitForBackground();
  EXPECT_EQ(FeedRequests(), 6u);
  EXPECT_FALSE(FeedsUpdated(200));
  EXPECT_FALSE(RegBytes(kHeadlines, u"LastUpdate"));
  // A headline equal to the stored one writes nothing, not even "LastUpdate".
  service.PublishCategoryState(service.categorys.FindCategoryByName(u"News").get(), nullptr);
  EXPECT_FALSE(RegBytes(kHeadlines, u"LastUpdate"));

  // A republish leaves the foreign key; the categories come back whole.
  running.stop();
  service.PublishAllCategories(FALSE);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, Sub(u"Other").c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegText(Sub(u"a/b"), u"Headline"), u"three item 4");
  EXPECT_TRUE(RegBytes(kHeadlines, u"LastUpdate"));
  // The timed notification stays registered after the service ended.
  EXPECT_EQ(NotificationsWith(u"AppRunAtTime").size(), 1u);
}

TEST_F(Updates, RequestsThatStopEarlyLogTheirLinesAndUpdateNothing) {
  service.options.updateInterval = 30;
  Running running(service);
  Register();
  auto count = [&](const std::string& line) {
    const std::string log = dev.log();
    std::size_t n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  // Roaming with flag 4 clear.
  ASSERT_TRUE(dev.device().update_setting("radio", "registration", "roaming"));
  feeds_device_testing::reset();
  ASSERT_TRUE(service.PostToService(WM_RSS_AUTO_UPDATE, kAutoUpdateTimed, 0)) ;
  Drain();
  EXPECT_EQ(count("No auto update on roaming!"), 1u);
  ASSERT_TRUE(dev.device().update_setting("radio", "registration", "home"));
  feeds_device_testing::reset();
  // The welcome dialog still to come.
  service.options.flags = kOptionWelcomePending;
  ASSERT_TRUE(service.PostToService(WM_RSS_AUTO_UPDATE, kAutoUpdateTimed, 0));
  Drain();
  EXPECT_EQ(count("Auto update abort with still welcome screent!"), 1u);
  service.options.flags = 0;
  // The storage card taken out.
  const std::u16string storage = service.storagePath;
  service.storagePath = u"\\Storage Card\\Fenmoor\\";
  ASSERT_TRUE(service.PostToService(WM_RSS_AUTO_UPDATE, kAutoUpdateTimed, 0));
  Drain();
  EXPECT_EQ(count("Auto update abort with not storage card!"), 1u);
  service.storagePath = storage;
  // Another value.
  ASSERT_TRUE(service.PostToService(WM_RSS_AUTO_UPDATE, 5, 0));
  Drain();
  EXPECT_EQ(count("Unknown auto update option: 5!"), 1u);
  // A timed request while a user update runs only arms the next one.
  const std::size_t armed = count("SetAutoUpdateAtTime: ");
  ASSERT_EQ(service.Lock(), 1);
  ASSERT_TRUE(service.PostToService(WM_RSS_AUTO_UPDATE, kAutoUpdateTimed, 0));
  Drain();
  service.Unlock();
  EXPECT_EQ(count("SetAutoUpdateAtTime: "), armed + 1);
  EXPECT_EQ(NotificationsWith(u"AppRunAtTime").size(), 1u);
  WaitForBackground();
  EXPECT_EQ(FeedRequests(), 0u);
  EXPECT_FALSE(FeedsUpdated(100));
  EXPECT_EQ(service.GetCount(), 0);
}

TEST_F(Updates, AfterSynchronisationOneUpdatePerConnectionAndTheNotificationEndsWithTheService) {
  service.options.flags = kOptionUpdateAfterSync;
  service.options.updateInterval = 30;
  auto passThrough = [&](bool up) {
    ASSERT_TRUE(dev.device().update_setting("network", "ppp_peer", up ? "169.254.2.1" : ""));
    feeds_device_testing::reset();
    ASSERT_EQ(IsActiveSyncConnected() != FALSE, up);
  };
  passThrough(true);
  {
    Running running(service);
    Register();
    auto sync = NotificationsWith(u"AppRunAfterSync");
    ASSERT_EQ(sync.size(), 1u);
    EXPECT_EQ(sync[0].type, CNT_EVENT);
    EXPECT_EQ(sync[0].event, NOTIFICATION_EVENT_SYNC_END);

    ASSERT_TRUE(service.PostToService(WM_RSS_AUTO_UPDATE, kAutoUpdateAfterSync, 0));
    ASSERT_TRUE(FeedsUpdated());
    WaitForBackground();
    EXPECT_EQ(FeedRequests(), 3u);
    // Still in the cradle: the next one runs nothing.
    ASSERT_TRUE(service.PostToService(WM_RSS_AUTO_UPDATE, kAutoUpdateAfterSync, 0));
    Drain();
    WaitForBackground();
    EXPECT_EQ(FeedRequests(), 3u);
    // The poll sees the disconnection; without the pass-through nothing runs, with it again one.
    passThrough(false);
    ASSERT_TRUE(service.PostToService(WM_TIMER, 1, 0));
    ASSERT_TRUE(service.PostToService(WM_RSS_AUTO_UPDATE, kAutoUpdateAfterSync, 0));
    Drain();
    EXPECT_NE(dev.log().find("Can't auto update at ACTIVESYNC, without ACTIVESYNC connected!"), std::string::npos);
    EXPECT_EQ(FeedRequests(), 3u);
    passThrough(true);
    ASSERT_TRUE(service.PostToService(WM_RSS_AUTO_UPDATE, kAutoUpdateAfterSync, 0));
    Drain();
    WaitForBackground();
    EXPECT_EQ(FeedRequests(), 6u);
  }
  // The service's end removes the after-synchronisation notification and keeps the timed one.
  EXPECT_TRUE(NotificationsWith(u"AppRunAfterSync").empty());
  EXPECT_EQ(NotificationsWith(u"AppRunAtTime").size(), 1u);
}

TEST_F(Updates, UserUpdatesHoldTheServiceBusyOnceAndLetItGoOnce) {
  server.add_route(FeedRoute("/fresh", Feed("fresh", 1, 2)));
  CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
  channel->id = 4;
  channel->name = u"fresh";
  channel->url = platform::utf8_to_utf16(server.url("/fresh"));
  ASSERT_EQ(service.categorys.AddChannel(channel.get(), u"Fresh"), 1);
  ASSERT_EQ(service.SaveChannels(), 1);
  Running running(service);  // which loads the channel list anew
  Register();
  channel = service.categorys.FindChannelById(4);
  ASSERT_TRUE(channel);

  // The model stays locked: the update that took the service cannot store its first channel.
  std::atomic<LONG> result{0};
  std::unique_lock model(service.categorys.modelLock);
  std::thread worker([&] { result = service.UpdateAllWithProgress(nullptr); });
  for (int i = 0; i < 20000 && !service.updateThreadId.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_NE(service.updateThreadId.load(), 0u);
  EXPECT_EQ(service.DownloadChannelGuide(), kRssBusy);
  EXPECT_EQ(service.UpdateChannelWithProgress(channel, nullptr), kRssBusy);
  model.unlock();
  worker.join();
  EXPECT_EQ(result.load(), kRssUpdatedBase + 4);
  EXPECT_TRUE(FeedsUpdated());
  EXPECT_EQ(service.GetCount(), 0);  // released once, not twice
  EXPECT_EQ(service.updateThreadId.load(), 0u);
  // The next update runs: one channel, answered as a channel update; a category with nothing new.
  EXPECT_EQ(service.UpdateChannelWithProgress(channel, nullptr), kChannelUpdated);
  EXPECT_TRUE(FeedsUpdated());
  EXPECT_EQ(service.GetCount(), 0);
  EXPECT_EQ(service.UpdateCategoryWithProgress(service.categorys.FindCategoryByName(u"News"), nullptr), kRssFailed);
  EXPECT_FALSE(FeedsUpdated(100));
  EXPECT_EQ(service.GetCount(), 0);
}

TEST_F(Updates, StopWithAWaitEndsAnUpdateThatIsDownloading) {
  fixture::Route stalled = FeedRoute("/stalled", Feed("stalled", 1, 3));
  stalled.stall = 20;
  server.add_route(stalled);
  CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
  channel->id = 5;
  channel->name = u"stalled";
  channel->url = platform::utf8_to_utf16(server.url("/stalled"));
  ASSERT_EQ(service.categorys.AddChannel(channel.get(), u"Stalled"), 1);
  std::atomic<LONG> result{0};
  std::thread worker([&] { result = service.UpdateChannelWithProgress(channel, nullptr); });
  ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(20)));
  for (int i = 0; i < 20000 && !service.updateThreadId.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  service.StopUpdateThread(TRUE);
  worker.join();
  EXPECT_EQ(result.load(), kRssCancelled);
  EXPECT_EQ(service.GetCount(), 0);
  EXPECT_EQ(dev.log().find("TerminateThread(m_hUpdateThread)"), std::string::npos);
}

TEST_F(Updates, ABackgroundUpdateGivesUpOnAConnectionThatStaysWaiting) {
  ASSERT_TRUE(dev.device().update_setting("connection", "behaviour", "connect"));
  ASSERT_TRUE(dev.device().update_setting("connection", "polls_until_connected", "100000000"));
  platform::test::FakeClockScope clock;
  // The wall clock stays today's: the timed notification armed now is not due for the device's
  // server, which keeps real time.
  clock.clock().set_utc_ms(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count());
  service.options.updateInterval = 30;
  Running running(service);
  ASSERT_TRUE(service.PostToService(WM_RSS_AUTO_UPDATE, kAutoUpdateTimed, 0));
  for (int i = 0; i < 20000 && !service.updateThreadId.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_NE(service.updateThreadId.load(), 0u);
  // Just short of the bound it still waits; past it, it ends and lets the service go.
  for (int s = 0; s < 59; ++s) clock.clock().advance(1000);
  EXPECT_NE(service.updateKind.load(), 0u);
  for (int i = 0; i < 200 && service.updateKind.load(); ++i) {
    clock.clock().advance(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(service.updateKind.load(), 0u);
  EXPECT_EQ(service.GetCount(), 0);
  EXPECT_EQ(FeedRequests(), 0u);
  EXPECT_NE(dev.log().find("The network did not come up for the update(err=-16)!"), std::string::npos) << dev.log();
}

// An update thread that reads no messages (here one stuck in a wait nobody ends) is given three
// seconds after the cancel; then it is logged and stopped through the platform, which, when the
// thread still does not end, hands it to its stuck-thread handler.
TEST_F(Updates, AnUpdateThreadThatDoesNotEndIsStoppedAfterThreeSeconds) {
  platform::test::FakeClockScope clock;
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(gate, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(
      nullptr, 0, [](LPVOID g) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(g), INFINITE); }, gate, 0, &id);
  ASSERT_NE(thread, nullptr);
  HANDLE mine = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &mine, 0, FALSE, DUPLICATE_SAME_ACCESS));
  service.updateThread = thread;
  service.updateThreadId = id;
  std::atomic<DWORD> stuck{0};
  platform::set_stuck_thread_handler([&](DWORD t) {
    stuck = t;
    SetEvent(gate);
  });
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    service.StopUpdateThread(TRUE);
    stopped = true;
  });
  // The clock moves in small steps until the stopper gives up on the thread and logs it, then
  // until the platform's grace for the asked thread has passed as well.
  const std::int64_t start = clock.clock().tick_ms();
  const std::string line = "PelmoRssService: TerminateThread(m_hUpdateThread) with cannot normal end!";
  for (int i = 0; i < 20000 && dev.log().find(line) == std::string::npos; ++i) {
    clock.clock().advance(50);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_NE(dev.log().find(line), std::string::npos) << dev.log();
  EXPECT_GE(clock.clock().tick_ms() - start, 3000);
  const std::int64_t logged = clock.clock().tick_ms();
  for (int i = 0; i < 20000 && !stopped.load(); ++i) {
    clock.clock().advance(50);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(stopped.load());
  EXPECT_GE(clock.clock().tick_ms() - logged, static_cast<std::int64_t>(platform::kThreadStopGraceMs) - 50);
  stopper.join();
  platform::set_stuck_thread_handler(nullptr);
  EXPECT_EQ(stuck.load(), id);
  EXPECT_EQ(service.updateThreadId.load(), 0u);
  EXPECT_EQ(service.updateThread, nullptr);
  // The handler opened the gate, so the thread is ending; its end is waited for, not assumed.
  EXPECT_EQ(WaitForSingleObject(mine, INFINITE), WAIT_OBJECT_0);
  CloseHandle(mine);
  CloseHandle(gate);
}

// A fault in the update thread is logged and leaves the service free; the main window, when
// there is one, is told to look at the day (code 25) in place of a restart.
TEST_F(Updates, AFaultInTheUpdateThreadFreesTheServiceAndTellsTheMainWindow) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = u"UpdateFaultFrame";
  RegisterClassW(&wc);
  HWND frame = CreateWindowExW(0, wc.lpszClassName, u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(frame, nullptr);
  service.options.updateInterval = 30;
  Running running(service);
  service.mainWindow = frame;
  service.saveThrows = true;
  service.categorys.changeFlags |= kCategorysChanged;
  ASSERT_TRUE(service.PostToService(WM_RSS_AUTO_UPDATE, kAutoUpdateTimed, 0));
  bool told = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!told && std::chrono::steady_clock::now() < until) {
    MSG msg{};
    if (PeekMessageW(&msg, frame, WM_RSS_UI_NOTIFY, WM_RSS_UI_NOTIFY, PM_REMOVE)) {
      told = msg.wParam == static_cast<WPARAM>(kUiDailyCheck) && msg.lParam == 0;
      continue;
    }
    MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, 0);
  }
  EXPECT_TRUE(told);
  WaitForBackground();
  EXPECT_EQ(service.updateThreadId.load(), 0u);
  EXPECT_NE(dev.log().find("The exception occurred at AutoUpdateThreadProc!"), std::string::npos) << dev.log();
  EXPECT_EQ(dev.log().find("Restart..."), std::string::npos);
  EXPECT_EQ(FeedRequests(), 3u);
  // The service is free: the next update runs (its feeds are unchanged now) and ends cleanly.
  service.saveThrows = false;
  ASSERT_TRUE(service.PostToService(WM_RSS_AUTO_UPDATE, kAutoUpdateTimed, 0));
  for (int i = 0; i < 20000 && FeedRequests() < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(FeedRequests(), 6u);
  WaitForBackground();
  EXPECT_EQ(service.updateThreadId.load(), 0u);
  EXPECT_EQ(dev.log().find("The exception occurred at AutoUpdateThreadProc!"),
            dev.log().rfind("The exception occurred at AutoUpdateThreadProc!"));
  running.stop();
  service.mainWindow = nullptr;
  DestroyWindow(frame);
}

// The same fault with no main window to tell: the service ends and starts a fresh, hidden
// instance of its program in its place.
TEST_F(Updates, AFaultInTheUpdateThreadWithoutAMainWindowStartsANewInstance) {
  const auto bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  ASSERT_TRUE(dev.device().update_setting("programs", service_test::kInstalledProgram, (bin / "fenmoor_recording").string()));
  service.options.updateInterval = 30;
  Running running(service);
  _RSS_SHARE_BLOCK* block = service.shareBlock;
  ASSERT_NE(block, nullptr);
  auto word = [](std::uint32_t& field) { return std::atomic_ref<std::uint32_t>(field).load(); };
  const std::uint32_t own = word(block->processId);
  service.saveThrows = true;
  service.categorys.changeFlags |= kCategorysChanged;
  ASSERT_TRUE(service.PostToService(WM_RSS_AUTO_UPDATE, kAutoUpdateTimed, 0));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(word(block->processId) != own && word(block->processId) != 0 && word(block->serviceThreadId) != 0) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::uint32_t next = word(block->processId), thread = word(block->serviceThreadId);
  EXPECT_NE(next, own);
  EXPECT_NE(thread, 0u);
  running.stop();
  WaitForBackground();
  const std::string log = dev.log();
  EXPECT_NE(log.find("The exception occurred at AutoUpdateThreadProc!"), std::string::npos) << log;
  EXPECT_LT(log.find("Restart..."), log.find("Launch...")) << log;
  // The new instance is the service now and ends on its own close.
  ASSERT_NE(thread, 0u);
  PostThreadMessageW(thread, WM_CLOSE, 0, 0);
  for (int i = 0; i < 3000 && word(block->serviceThreadId) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(word(block->serviceThreadId), 0u);
}

// ---- the channel guide and the version check -----------------------------------------------

class Queries : public Updates {
 protected:
  void SetUp() override {
    Updates::SetUp();
    PELMO_VERSION_RECORD* version = GetVersionRecord();
    std::memcpy(version->productCode, u"121", sizeof(u"121"));
    const BYTE numbers[5] = {1, 2, 3, 12, 3};
    std::memcpy(version->numbers, numbers, sizeof numbers);
    ASSERT_EQ(service.languages.GetLanguage(), 9);
  }
};

TEST_F(Queries, ChannelGuideIsReplacedOnlyByAChannelList) {
  const std::string guide = service_test::ReadHost(std::string(FEEDS_SERVICE_TEST_DATA) + "/channel_guide.opml");
  fixture::Route good = FeedRoute("/guide", guide);
  good.times = 1;
  server.add_route(good);
  fixture::Route html = FeedRoute("/guide", "<html><body>Not found, sorry</body></html>");
  html.head = {"HTTP/1.1 200 OK", "Content-Type: text/html"};
  server.add_route(html);
  service.environment.opmlPreDefineUrl = platform::utf8_to_utf16(server.url("/guide"));

  EXPECT_EQ(service.DownloadChannelGuide(), kRssDone);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/guide?ver=121+1.2.3.1203&lang=9");
  CPelmoRssCategorys loaded;
  ASSERT_EQ(loaded.LoadOpmlFile(service.environment.filePreDefine.c_str()), 1);
  EXPECT_EQ(loaded.title, u"频道指南");
  // An error page sent with 200 leaves the guide and no temporary file.
  EXPECT_EQ(service.DownloadChannelGuide(), kRssBadXml);
  CPelmoRssCategorys kept;
  ASSERT_EQ(kept.LoadOpmlFile(service.environment.filePreDefine.c_str()), 1);
  EXPECT_EQ(kept.title, u"频道指南");
  EXPECT_EQ(GetFileAttributesW((service.storagePath + kGuideDownloadName).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(service.GetCount(), 0);
}

TEST_F(Queries, VersionAnswersAreTakenOnlyAsAddressesAndOnlyFromTheService) {
  platform::test::FakeClockScope clock;
  struct Answer {
    const char* status;
    std::string body;
  };
  std::vector<Answer> answers;
  auto reply = [&](const char* status, std::string body) {
    fixture::Route r;
    r.path = "/version";
    r.head = {std::string("HTTP/1.1 ") + status, "Content-Type: text/plain"};
    r.body = std::move(body);
    r.times = 1;
    server.add_route(r);
  };
  reply("200 OK", "http://dl.example.com/fenmoor-1.3.cab\r\n");
  reply("404 Not Found", "<html>gone</html>");
  reply("200 OK", "ftp://dl.example.com/x.cab");
  reply("200 OK", "http://");
  reply("200 OK", "https://dl.example.com/\x01x.cab");
  reply("200 OK", "HTTPS://dl.example.com/fenmoor-1.4.cab");
  service.environment.checkVersionUrl = platform::utf8_to_utf16(server.url("/version"));
  service.environment.checkVersionInterval = 6;
  service.options.flags = kOptionCheckVersion;
  ASSERT_TRUE(dev.device().update_setting("system", "oem_info", "Calvora Phone & Co"));
  feeds_device_testing::reset();

  // A recording frame: the new version is told to it.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = u"VersionFrame";
  RegisterClassW(&wc);
  HWND frame = CreateWindowExW(0, wc.lpszClassName, u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(frame, nullptr);
  service.mainWindow = frame;
  auto told = [&] {
    int n = 0;
    MSG msg{};
    while (PeekMessageW(&msg, frame, WM_RSS_UI_NOTIFY, WM_RSS_UI_NOTIFY, PM_REMOVE)) n += msg.wParam == kUiNewVersion;
    return n;
  };
  auto ask = [&] {
    service.lastVersionCheck = 0;
    return service.CheckVersion();
  };

  EXPECT_EQ(service.CheckVersion(), u"http://dl.example.com/fenmoor-1.3.cab");
  EXPECT_EQ(told(), 1);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/version?ver=121+1.2.3.1203&lang=9&device=Calvora+Phone+%26+Co&platform=PPC");
  // Within the interval of 60 minutes no request goes out.
  clock.clock().advance(59 * 60'000);
  EXPECT_EQ(service.CheckVersion(), u"http://dl.example.com/fenmoor-1.3.cab");
  EXPECT_EQ(server.requests().size(), 1u);
  // After it, a 404 is no answer: the known version and the time of the last check stay.
  clock.clock().advance(2 * 60'000);
  const DWORD checked = service.lastVersionCheck;
  EXPECT_EQ(service.CheckVersion(), u"");
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(service.newVersionUrl, u"http://dl.example.com/fenmoor-1.3.cab");
  EXPECT_EQ(service.lastVersionCheck, checked);
  // Answers that are no address empty it.
  EXPECT_EQ(ask(), u"");  // ftp
  EXPECT_EQ(service.newVersionUrl, u"");
  EXPECT_EQ(ask(), u"");  // 7 characters
  EXPECT_EQ(ask(), u"");  // a control character
  EXPECT_EQ(told(), 0);
  EXPECT_EQ(ask(), u"HTTPS://dl.example.com/fenmoor-1.4.cab");
  EXPECT_EQ(told(), 1);
  // Once the user was told, no query.
  service.newVersionUrl = u"-";
  EXPECT_EQ(ask(), u"-");
  EXPECT_EQ(server.requests().size(), 6u);
  service.mainWindow = nullptr;
  DestroyWindow(frame);
}

TEST(VersionAnswer, OnlyHttpAddressesOfAFittingLength) {
  const std::u16string longest = u"http://a.example/" + std::u16string(kVersionUrlChars - 17, u'x');
  const struct {
    std::u16string answer, kept;
  } cases[] = {
      {u"http://a.example/x", u"http://a.example/x"},
      {u"  https://a.example/x \r\n", u"https://a.example/x"},
      {u"HtTp://a.example/x", u"HtTp://a.example/x"},
      {u"http://", u""},
      {u"https:/", u""},
      {u"ftp://a.example/x", u""},
      {u"http://a.example/\tx", u""},
      {u"javascript:alert(1)", u""},
      {longest, longest},
      {longest + u"y", u""},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceptVersionAnswer(c.answer), c.kept) << platform::utf16_to_utf8(c.answer);
  EXPECT_EQ(CategoryKeyName(u"a\\b\\c"), u"a/b/c");
}

// ---- option changes ------------------------------------------------------------------------

TEST_F(Updates, OptionChangesTakeEffectAtOnceAndOnlyChangesAreSaved) {
  Running running(service);
  Register();
  const std::string config = "Program Files/Fenmoor/config.xml";
  // Nothing changed: nothing is saved.
  dev.remove(config);
  _RSS_OPTIONS same = service.options;
  EXPECT_EQ(service.ApplyOptions(same), 1);
  EXPECT_FALSE(dev.exists(config));

  // The ticker mode alone: into the block, told to the ticker, saved.
  _RSS_OPTIONS ticker = service.options;
  ticker.ticker.mode = 3;
  EXPECT_EQ(service.ApplyOptions(ticker), 1);
  EXPECT_EQ(service.shareBlock->ticker.mode, 3);
  bool settings = false;
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    settings |= msg.message == WM_RSS_TICKER_SETTINGS && static_cast<DWORD>(msg.lParam) == service.serviceThreadId.load();
  EXPECT_TRUE(settings);
  ASSERT_TRUE(dev.exists(config));
  const std::string saved = dev.read(config);
  const std::string text = saved.size() > 2 && saved[0] == '\xFF' ? service_test::Utf16ToUtf8(saved.substr(2)) : saved;
  EXPECT_NE(text.find("name=\"ticker-mode\" value=\"3\""), std::string::npos) << text;

  // A new interval arms the timed notification, 0 removes it; clearing flag 1 removes the other.
  _RSS_OPTIONS timed = service.options;
  timed.updateInterval = 15;
  timed.flags |= kOptionUpdateAfterSync;
  EXPECT_EQ(service.ApplyOptions(timed), 1);
  EXPECT_EQ(NotificationsWith(u"AppRunAtTime").size(), 1u);
  EXPECT_EQ(NotificationsWith(u"AppRunAfterSync").size(), 1u);
  timed.updateInterval = 0;
  timed.flags &= ~kOptionUpdateAfterSync;
  EXPECT_EQ(service.ApplyOptions(timed), 1);
  EXPECT_TRUE(NotificationsWith(u"AppRunAtTime").empty());
  EXPECT_TRUE(NotificationsWith(u"AppRunAfterSync").empty());

  // New credentials replace the client's.
  service.environment.checkLoginUrl = u"http://acct.example.com/login";
  _RSS_OPTIONS account = service.options;
  std::memcpy(account.username, u"reader", sizeof(u"reader"));
  std::memcpy(account.password, u"0123456789abcdef0123456789abcdef", sizeof(u"0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(service.ApplyOptions(account), 1);
  CPelmoRssHttp* http = service.GetHttp();
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->auths.GetCount(), 1);
  EXPECT_NE(http->auths.Get(u"reader", u"http://acct.example.com/check"), nullptr);

  // A card that cannot hold the storage keeps the old storage.
  const std::u16string storage = service.storagePath;
  _RSS_OPTIONS card = service.options;
  std::memcpy(card.storage, u"\\No Card", sizeof(u"\\No Card"));
  std::atomic<LONG> applied{-1};
  std::thread options([&] { applied = service.ApplyOptions(card); });
  HWND box = nullptr;
  for (int i = 0; i < 20000 && !box; ++i) {
    box = FindWindowW(nullptr, service.environment.appTitle.c_str());
    if (!box) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(box, nullptr);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  options.join();
  EXPECT_EQ(applied.load(), 0);
  EXPECT_EQ(service.storagePath, storage);
  EXPECT_NE(service_test::ReadHost(dev.device().journal_path()).find("The storage card cannot hold the feeds."), std::string::npos);

  // A card that can: answered Yes, the stored feeds move along and every channel loads from it.
  ASSERT_EQ(service.UpdateAllWithProgress(nullptr), kRssUpdatedBase + 3);
  std::filesystem::create_directories(dev.fs() / "Storage Card");
  std::memcpy(card.storage, u"\\Storage Card", sizeof(u"\\Storage Card"));
  applied = -1;
  std::thread move([&] { applied = service.ApplyOptions(card); });
  box = nullptr;
  for (int i = 0; i < 20000 && !box; ++i) {
    box = FindWindowW(nullptr, service.environment.appTitle.c_str());
    if (!box) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(box, nullptr);
  PostMessageW(box, WM_COMMAND, IDYES, 0);
  move.join();
  EXPECT_EQ(applied.load(), 1);
  EXPECT_EQ(service.storagePath, u"\\Storage Card\\Fenmoor\\");
  EXPECT_NE(service_test::ReadHost(dev.device().journal_path()).find("Move the stored feeds to the new place?"), std::string::npos);
  EXPECT_TRUE(dev.exists("Storage Card/Fenmoor/feeds/0001.ch"));
  ASSERT_EQ(service.categorys.channels.GetCount(), 3);
  const int expected[] = {3, 2, 4};
  for (std::int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(service.categorys.channels[i]->GetArticles().GetCount(), expected[i]) << i;
}

}  // namespace
