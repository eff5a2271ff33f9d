// The connection manager stand-in behaves as the device profile says.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "platform/api/connmgr.h"
#include "platform/testing/temp_device.h"

// The notifications the connection manager posts (this test program has no window part).
namespace {
struct Posted {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};
std::mutex posted_mutex;
std::vector<Posted> posted;
}  // namespace

// Takes the place of the platform's function in this program and records the call; the lock is
// there because a post may come from another thread.
BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  std::lock_guard g(posted_mutex);
  posted.push_back({window, message, wparam, lparam});
  return TRUE;
}

namespace {

CONNMGR_CONNECTIONINFO internet_request(HWND window = nullptr) {
  CONNMGR_CONNECTIONINFO info{};
  info.cbSize = CONNMGR_CONNECTIONINFO_PHONE_SIZE;
  info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
  info.dwFlags = CONNMGR_FLAG_PROXY_HTTP;
  info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
  info.guidDestNet = IID_DestNetInternet;
  info.hWnd = window;
  // These two values come back in the posted message, where the notification test compares them.
  info.uMsg = 0x468;
  info.lParam = 7;
  return info;
}

// Every test gets a fresh device and a fake clock, so settings do not carry over between tests and
// time is moved by hand.
class ConnMgr : public ::testing::Test {
 protected:
  void set(const char* key, const char* value) { ASSERT_TRUE(device.device().update_setting("connection", key, value)); }
  platform::test::TempDevice device;
  platform::test::FakeClockScope clock;
};

TEST_F(ConnMgr, StatusesFollowTheProfilesBehaviour) {
  // Each status is the answer to one poll. With connect and 2, two polls see 0x40 and the third
  // 0x10. With drop, one waiting poll is followed by two connected ones, as drop_after_polls says,
  // and then by 0x20. The connected case starts at 0x10 in spite of its poll count of 1.
  struct Case {
    const char* behaviour;
    const char* polls;
    const char* extra_key;
    const char* extra_value;
    std::vector<DWORD> statuses;
  } cases[] = {
      {"connected", "1", nullptr, nullptr, {0x10, 0x10, 0x10}},
      {"connect", "0", nullptr, nullptr, {0x10, 0x10}},
      {"connect", "2", nullptr, nullptr, {0x40, 0x40, 0x10, 0x10}},
      {"fail", "1", nullptr, nullptr, {0x40, 0x21, 0x21}},
      {"fail", "1", "fail_status", "0x22", {0x40, 0x22}},
      {"drop", "1", "drop_after_polls", "2", {0x40, 0x10, 0x10, 0x20, 0x20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.behaviour) + " " + c.polls);
    set("behaviour", c.behaviour);
    set("polls_until_connected", c.polls);
    if (c.extra_key) set(c.extra_key, c.extra_value);
    auto info = internet_request();
    HANDLE h = nullptr;
    ASSERT_EQ(ConnMgrEstablishConnection(&info, &h), S_OK);
    ASSERT_NE(h, nullptr);
    std::vector<DWORD> seen;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      DWORD status = 0;
      ASSERT_EQ(ConnMgrConnectionStatus(h, &status), S_OK);
      seen.push_back(status);
    }
    EXPECT_EQ(seen, c.statuses);
    EXPECT_EQ(ConnMgrReleaseConnection(h, 0), S_OK);
    DWORD status;
    EXPECT_EQ(ConnMgrConnectionStatus(h, &status), E_INVALIDARG);  // released
    // The device is shared by all the cases, so an extra key left in place would still be set for
    // the next one.
    if (c.extra_key) {
      ASSERT_TRUE(device.device().remove_setting("connection", c.extra_key));
    }
  }
}

TEST_F(ConnMgr, AScriptAnswersOneStatusAPollThenKeepsTheLast) {
  set("behaviour", "connect");
  set("statuses", "0x40, 0x2B,17 ,0x10");
  auto info = internet_request();
  HANDLE h = nullptr;
  ASSERT_EQ(ConnMgrEstablishConnection(&info, &h), S_OK);
  std::vector<DWORD> seen;
  for (int i = 0; i < 6; ++i) {
    DWORD status = 0;
    ASSERT_EQ(ConnMgrConnectionStatus(h, &status), S_OK);
    seen.push_back(status);
  }
  // 17 is read as decimal and gives 0x11, and blanks around the commas do not count. The script
  // wins over the behaviour; the fifth and sixth polls repeat the last entry.
  EXPECT_EQ(seen, (std::vector<DWORD>{0x40, 0x2B, 0x11, 0x10, 0x10, 0x10}));
  ConnMgrReleaseConnection(h, 0);

  // The synchronous request ends at the first status that ends a wait.
  set("statuses", "0x40,0x21");
  DWORD status = 0;
  // 0x40 keeps the call waiting; 0x21 ends it with E_FAIL, while status carries the reason.
  EXPECT_EQ(ConnMgrEstablishConnectionSync(&info, &h, 1000, &status), E_FAIL);
  EXPECT_EQ(status, 0x21u);
  ConnMgrReleaseConnection(h, 0);
}

TEST_F(ConnMgr, ARefusingManagerGivesNoHandle) {
  set("behaviour", "refuse");
  auto info = internet_request();
  // Starts non-null so that the check below shows the failing call cleared it.
  HANDLE h = reinterpret_cast<HANDLE>(1);
  EXPECT_EQ(ConnMgrEstablishConnection(&info, &h), E_FAIL);
  EXPECT_EQ(h, nullptr);
  // The phone size set by the helper and the full sizeof are both accepted; 12 is neither.
  info.cbSize = 12;
  set("behaviour", "connected");
  EXPECT_EQ(ConnMgrEstablishConnection(&info, &h), E_INVALIDARG);
  info.cbSize = sizeof info;
  EXPECT_EQ(ConnMgrEstablishConnection(&info, &h), S_OK);
  ConnMgrReleaseConnection(h, 1);
}

TEST_F(ConnMgr, ADelayIsWaitedOutOnThePlatformClock) {
  set("behaviour", "connect");
  set("polls_until_connected", "0");
  set("connect_delay_ms", "5000");
  auto info = internet_request();
  HANDLE h = nullptr;
  ASSERT_EQ(ConnMgrEstablishConnection(&info, &h), S_OK);
  DWORD status = 0;
  ConnMgrConnectionStatus(h, &status);
  EXPECT_EQ(status, CONNMGR_STATUS_WAITINGCONNECTION);
  // After 4999 of 5000 ms the request still waits, and a single millisecond more connects it:
  // reaching the delay exactly is enough.
  clock.clock().advance(4999);
  ConnMgrConnectionStatus(h, &status);
  EXPECT_EQ(status, CONNMGR_STATUS_WAITINGCONNECTION);
  clock.clock().advance(1);
  ConnMgrConnectionStatus(h, &status);
  EXPECT_EQ(status, CONNMGR_STATUS_CONNECTED);
  ConnMgrReleaseConnection(h, 0);
}

TEST_F(ConnMgr, TheSynchronousRequestWaitsUntilConnectedOrTheTimeOut) {
  set("behaviour", "connect");
  set("polls_until_connected", "0");
  set("connect_delay_ms", "5000");
  // In the first case 5000 ms pass, which meets the delay well inside the 60000 time-out. In the
  // second, 1000 ms use up the time-out with 4000 of the delay left, so the status is still
  // waiting.
  struct Case {
    DWORD timeout;
    std::int64_t advance;
    HRESULT result;
    DWORD status;
  } cases[] = {{60000, 5000, S_OK, CONNMGR_STATUS_CONNECTED}, {1000, 1000, E_FAIL, CONNMGR_STATUS_WAITINGCONNECTION}};
  for (const auto& c : cases) {
    auto info = internet_request();
    HANDLE h = nullptr;
    DWORD status = 0;
    // The worker uses info, h and status by reference, so they are declared before the future,
    // whose destructor waits for it.
    auto waiting = std::async(std::launch::async, [&] { return ConnMgrEstablishConnectionSync(&info, &h, c.timeout, &status); });
    // The call must be asleep before the clock moves; otherwise it could count its delay from the
    // advanced time and not wake.
    clock.wait_for_sleepers(1);
    clock.clock().advance(c.advance);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), c.result);
    EXPECT_EQ(status, c.status);
    ConnMgrReleaseConnection(h, 0);
  }
}

TEST_F(ConnMgr, TheNotificationWindowHearsTheChanges) {
  {
    // The record is shared by the whole program, so earlier posts are dropped. The lock ends with
    // this block, as PostMessageW takes the same mutex and could not get it if it were held during
    // the calls below.
    std::lock_guard g(posted_mutex);
    posted.clear();
  }
  set("behaviour", "connect");
  set("polls_until_connected", "1");
  HWND window = reinterpret_cast<HWND>(0x1230);
  auto info = internet_request(window);
  HANDLE h = nullptr;
  ASSERT_EQ(ConnMgrEstablishConnection(&info, &h), S_OK);
  DWORD status;
  // The first query still sees waiting, which the request already posted; the second sees
  // connected and posts it; the third finds no change.
  for (int i = 0; i < 3; ++i) ConnMgrConnectionStatus(h, &status);
  ConnMgrReleaseConnection(h, 0);
  std::lock_guard g(posted_mutex);
  ASSERT_EQ(posted.size(), 2u);  // waiting at the request, connected when a query saw it
  EXPECT_EQ(posted[0].window, window);
  EXPECT_EQ(posted[0].message, 0x468u);
  EXPECT_EQ(posted[0].wparam, CONNMGR_STATUS_WAITINGCONNECTION);
  EXPECT_EQ(posted[0].lparam, 7);
  EXPECT_EQ(posted[1].wparam, CONNMGR_STATUS_CONNECTED);
}

TEST_F(ConnMgr, AddressesMapToTheInternetAndTheProxyComesFromTheProfile) {
  GUID g{};
  EXPECT_EQ(ConnMgrMapURL(u"http://www.example.test/feed", &g, nullptr), S_OK);
  EXPECT_TRUE(IsEqualGUID(g, IID_DestNetInternet));
  DWORD index = 0;
  EXPECT_EQ(ConnMgrMapURL(u"https://secure.example.test/", &g, &index), S_OK);
  EXPECT_EQ(ConnMgrMapURL(u"ftp://files.example.test/", &g, nullptr), E_FAIL);
  EXPECT_EQ(ConnMgrMapURL(u"not an address", &g, nullptr), E_FAIL);
  EXPECT_EQ(ConnMgrMapURL(nullptr, &g, nullptr), E_INVALIDARG);

  PROXY_CONFIG config{};
  auto* bytes = reinterpret_cast<BYTE*>(&config);
  // Without a proxy setting the call has nothing to report and fails; the same call succeeds once
  // the key is set.
  EXPECT_EQ(ConnMgrProviderMessage(nullptr, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0, bytes, sizeof config), E_FAIL);
  set("proxy", "10.1.1.1:8080");
  ASSERT_EQ(ConnMgrProviderMessage(nullptr, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0, bytes, sizeof config), S_OK);
  EXPECT_EQ(config.dwType, CONNMGR_FLAG_PROXY_HTTP);
  EXPECT_TRUE(config.dwEnable);
  EXPECT_EQ(std::u16string(config.szProxyServer), u"10.1.1.1:8080");
  EXPECT_EQ(ConnMgrProviderMessage(nullptr, &IID_DestNetInternet, nullptr, 0, 0, bytes, sizeof config), E_INVALIDARG);
  EXPECT_EQ(ConnMgrProviderMessage(nullptr, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0, bytes, 100), E_INVALIDARG);
}

}  // namespace
