// The feed reader's HTTP client against the loopback fixture server: address checks, the
// proxy prefix, credentials, bodies of every size and shape, character sets, cancels and
// time-outs, the network bring-up, downloads and the dump of bad XML.
#include "feeds/service/pelmo_rss_http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "feeds/service/private_heap.h"
#include "feeds/util/device_env_testing.h"
#include "feeds/util/diag_log_testing.h"
#include "platform/api/user.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/device/journal.h"
#include "platform/kernel/idle_timer.h"
#include "platform/testing/device_tool.h"
#include "platform/testing/temp_device.h"
#include "tools/fixture-server/fixture_server.h"

namespace {

using namespace std::chrono_literals;
using platform::utf16_to_utf8;
using platform::utf8_to_utf16;

// Watches the client's status notifications: the private heap's largest byte count, and a
// hook for the test.
class ProbeClient : public CPelmoRssHttp {
 public:
  std::function<void(DWORD status, LPVOID info, DWORD length)> hook;
  std::atomic<SIZE_T> peak{0};
  void OnStatus(DWORD status, LPVOID info, DWORD length) override {
    SIZE_T now = PrivateHeapBytes();
    SIZE_T seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    if (hook) hook(status, info, length);
  }
};

fixture::Route route(std::string path, std::vector<std::string> head, std::string body) {
  fixture::Route r;
  r.path = std::move(path);
  r.head = std::move(head);
  r.body = std::move(body);
  return r;
}

// A feed of `items` items whose titles carry Chinese text: about 150 bytes an item.
std::string utf8_feed(int items) {
  std::string feed = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>中文</title>\n";
  for (int i = 0; i < items; ++i)
    feed += "<item><title>标题 " + std::to_string(i) + "</title><link>http://feeds.example/" + std::to_string(i) +
            "</link><description>新闻内容，第" + std::to_string(i) + "条</description></item>\n";
  return feed + "</channel></rss>\n";
}

// The text a feed gives once its declaration is dropped.
std::u16string feed_text(const std::string& feed) { return utf8_to_utf16(feed.substr(feed.find("?>") + 2)); }

std::string device_text(const std::string& bytes) {
  std::u16string_view u(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  return utf16_to_utf8(u);
}

class HttpClient : public ::testing::Test {
 protected:
  HttpClient() : server(options()) {
    feeds_device_testing::reset();
    feeds_log_testing::reset();
  }
  ~HttpClient() override {
    feeds_device_testing::reset();
    feeds_log_testing::reset();
  }

  static fixture::ServerOptions options() {
    fixture::ServerOptions o;
    // Two hosts, and a second port on the first.
    o.listeners = {fixture::Listener{"127.0.0.1"}, fixture::Listener{"127.0.0.2"}, fixture::Listener{"127.0.0.1"}};
    return o;
  }

  void set(const char* section, const char* key, const std::string& value) {
    ASSERT_TRUE(device.device().update_setting(section, key, value));
    feeds_device_testing::reset();
  }

  std::u16string url(const std::string& path, std::size_t listener = 0) {
    return utf8_to_utf16(server.url(path, listener));
  }

  std::string body_of(int length) {
    const BYTE* bytes = nullptr;
    EXPECT_EQ(http.ReadResponse(&bytes, 10), length);
    return length > 0 && bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
  }

  std::string dump() { return device_text(device.read_file("Application Data/Volatile/PelmoRssHttp.txt")); }

  platform::test::TempDevice device;
  fixture::Server server;
  ProbeClient http;
};

TEST_F(HttpClient, AddressesAreCheckedBeforeAnyRequest) {
  server.add_route("@path /ok\nHTTP/1.1 200 OK\nContent-Type: text/plain\n\nfine");
  std::u16string long_path = url("/" + std::string(260, 'p'));  // path and query: 261 characters
  std::u16string long_query = url("/ok?" + std::string(257, 'q'));
  std::u16string too_long = url("/ok?" + std::string(1040, 'q'));
  too_long.resize(1040);
  for (const std::u16string& bad : {std::u16string(u"ftp://x"), std::u16string(u"x"), std::u16string(u""), long_path,
                                    long_query, too_long})
    EXPECT_EQ(http.Get(bad.c_str(), 10), kHttpBadAddress) << utf16_to_utf8(bad.substr(0, 40));
  EXPECT_EQ(http.Get(nullptr, 10), kHttpBadAddress);

  // Without a network address the request is never made.
  set("network", "address", "127.0.0.1");
  EXPECT_EQ(http.Get(url("/ok").c_str(), 10), kHttpNoNetwork);
  EXPECT_TRUE(server.requests().empty());

  set("network", "address", "10.0.0.2");
  std::u16string upper = url("/ok");
  upper.replace(0, 4, u"HTTP");
  EXPECT_EQ(http.Get(upper.c_str(), 10), 200);
  EXPECT_EQ(body_of(4), "fine");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClient, TheRequestCarriesTheUserAgentAndResetsTheIdleTimer) {
  server.add_route("@path /ok\nHTTP/1.1 200 OK\n\nfine");
  ASSERT_EQ(http.Get(url("/ok").c_str(), 10), 200);
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].header("User-Agent"), "PelmoRss/2.0(Calvora Phone; 240x320)");
  EXPECT_EQ(log[0].header("Accept-Encoding"), "");  // the request asks for no encoding
  EXPECT_EQ(utf16_to_utf8(http.UserAgent()), "PelmoRss/2.0(Calvora Phone; 240x320)");
  EXPECT_GT(platform::idle_timer_resets(device.device()), 0u);
  int journalled = 0;
  for (const auto& r : platform::read_journal(device.device()))
    if (r.value("event", "") == "idle_timer.reset") ++journalled;
  EXPECT_EQ(journalled, 1);
}

TEST_F(HttpClient, AProxyPrefixCarriesTheEscapedAddressAndTheDumpNamesIt) {
  server.add_route("@path /relay\nHTTP/1.1 200 OK\nContent-Type: text/xml\n\n<rss><channel></rss>");
  std::u16string prefix = url("/relay?u=");
  http.SetUrlPrefix(prefix.c_str());
  const WCHAR* text = nullptr;
  ASSERT_EQ(http.Get(u"http://feeds.example/a b.xml", 10), 200);
  EXPECT_EQ(http.ReadXml(&text, 10), kHttpBadXml);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(http.ReadXml(&text, 10), kHttpBadXml);  // the same answer again, never the text as if good
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target, "/relay?u=http%3a%2f%2ffeeds.example%2fa+b.xml");
  std::string combined = utf16_to_utf8(prefix) + "http%3a%2f%2ffeeds.example%2fa+b.xml";
  EXPECT_EQ(utf16_to_utf8(http.Url()), combined);
  std::string d = dump();
  EXPECT_EQ(d.rfind("\xEF\xBB\xBF", 0), 0u);  // the byte-order mark
  EXPECT_NE(d.find(combined + "\r\nXML invalid format in 19 chars\r\n<rss><channel></rss>"), std::string::npos);

  // Prefix and address together must stay within the address field.
  std::u16string long_address = u"http://feeds.example/" + std::u16string(1040 - prefix.size() - 21, u'x');
  EXPECT_EQ(http.Get(long_address.c_str(), 10), kHttpBadAddress);
  std::u16string escapes_too_long = u"http://feeds.example/" + std::u16string(400, u'/');  // 3 characters each
  EXPECT_EQ(http.Get(escapes_too_long.c_str(), 10), kHttpBadAddress);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClient, TheDumpNeverHoldsThePasswordOfAnAddress) {
  server.add_route(route("/bad", {"HTTP/1.1 200 OK", "Content-Type: text/xml"}, "<a>"));
  std::string address = "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/bad";
  ASSERT_EQ(http.Get(utf8_to_utf16(address).c_str(), 10), 200);
  EXPECT_EQ(http.ReadXml(nullptr, 10), kHttpBadXml);
  std::string d = dump();
  EXPECT_EQ(d.find("secret"), std::string::npos) << d;
  EXPECT_NE(d.find(server.url("/bad") + "\r\nXML invalid format in 1 chars\r\n<a>"), std::string::npos) << d;
}

TEST_F(HttpClient, CredentialTable) {
  server.add_route("@path /basic\n@auth user:pass\nHTTP/1.1 200 OK\n\nsecret");
  server.add_route("@path /wrong\n@auth other:word\nHTTP/1.1 200 OK\n\nsecret");
  server.add_route("@path /digest\nHTTP/1.1 401 Unauthorized\nWWW-Authenticate: Digest realm=\"d\", nonce=\"1\"\n\nno");
  server.add_route("@path /long-realm\n@auth user:pass\n@realm " + std::string(80, 'r') + "\nHTTP/1.1 200 OK\n\nsecret");
  const std::string basic = "Basic dXNlcjpwYXNz";
  auto authorizations = [&] {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.header("Authorization"));
    server.clear_log();
    return out;
  };

  // No credential: the 401 is the answer.
  EXPECT_EQ(http.Get(url("/basic").c_str(), 10), 401);
  EXPECT_EQ(authorizations(), std::vector<std::string>{""});

  ASSERT_EQ(http.auths.Add(u"user", u"pass", url("").c_str()), 0);
  EXPECT_EQ(http.Get(url("/basic").c_str(), 10), 200);
  EXPECT_EQ(body_of(6), "secret");
  EXPECT_EQ(authorizations(), (std::vector<std::string>{"", basic}));
  EXPECT_EQ(http.Get(url("/long-realm").c_str(), 10), 200);
  EXPECT_EQ(authorizations(), (std::vector<std::string>{"", basic}));

  EXPECT_EQ(http.Get(url("/digest").c_str(), 10), kHttpNoCredential);
  EXPECT_EQ(authorizations(), std::vector<std::string>{""});
  EXPECT_EQ(http.Get(url("/wrong").c_str(), 10), 401);  // the second 401 as it is
  EXPECT_EQ(authorizations(), (std::vector<std::string>{"", basic}));

  // Of two credentials that match, the one added last is sent.
  http.auths.RemoveAll();
  ASSERT_EQ(http.auths.Add(u"user", u"bad", url("/basic").c_str()), 0);
  ASSERT_EQ(http.auths.Add(u"user", u"pass", url("").c_str()), 1);
  EXPECT_EQ(http.Get(url("/basic").c_str(), 10), 200);
  EXPECT_EQ(authorizations(), (std::vector<std::string>{"", basic}));
  http.auths.RemoveAll();
  ASSERT_EQ(http.auths.Add(u"user", u"pass", url("/basic").c_str()), 0);
  ASSERT_EQ(http.auths.Add(u"user", u"bad", url("").c_str()), 1);
  EXPECT_EQ(http.Get(url("/basic").c_str(), 10), 401);
  EXPECT_EQ(authorizations(), (std::vector<std::string>{"", "Basic dXNlcjpiYWQ="}));
}

TEST_F(HttpClient, ACredentialNeverReachesAnotherHost) {
  server.add_route("@path /basic\n@auth user:pass\nHTTP/1.1 200 OK\n\nsecret");
  server.add_route("@path /hop\n@host 127.0.0.1\n@auth user:pass\nHTTP/1.1 302 Found\nLocation: http://127.0.0.2:${port:1}/landing\n\n");
  server.add_route("@path /hop-port\n@host 127.0.0.1\n@auth user:pass\nHTTP/1.1 302 Found\nLocation: http://127.0.0.1:${port:2}/landing\n\n");
  server.add_route("@path /landing\nHTTP/1.1 200 OK\n\nlanded");
  ASSERT_EQ(http.auths.Add(u"user", u"pass", url("").c_str()), 0);

  EXPECT_EQ(http.Get(url("/basic", 1).c_str(), 10), 401);
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].header("Authorization"), "");
  server.clear_log();

  // The redirect is followed; the Authorization line stays with the credential's host.
  for (const char* hop : {"/hop", "/hop-port"}) {
    SCOPED_TRACE(hop);
    EXPECT_EQ(http.Get(url(hop).c_str(), 10), 200);
    EXPECT_EQ(body_of(6), "landed");
    log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].header("Authorization"), "Basic dXNlcjpwYXNz");
    EXPECT_EQ(log[2].path(), "/landing");
    EXPECT_EQ(log[2].header("Authorization"), "");
    server.clear_log();
  }
}

TEST_F(HttpClient, BodiesWithAndWithoutLength) {
  server.add_route("@path /nolength\n@length none\n@body-size 300000\nHTTP/1.1 200 OK\n\n");
  server.add_route("@path /chunked\n@length chunked\n@chunk-size 7000\n@body-size 300000\nHTTP/1.1 200 OK\n\n");
  server.add_route("@path /empty\nHTTP/1.1 200 OK\n\n");
  server.add_route("@path /empty-nolength\n@length none\nHTTP/1.1 200 OK\n\n");
  std::string expected = fixture::generated_body(300000);
  for (const char* path : {"/nolength", "/chunked"}) {
    ASSERT_EQ(http.Get(url(path).c_str(), 10), 200);
    EXPECT_EQ(body_of(300000), expected) << path;
    const BYTE* again = nullptr;
    EXPECT_EQ(http.ReadResponse(&again, 10), 300000);  // kept for the request
    EXPECT_EQ(again[300000], 0);
    EXPECT_EQ(again[300001], 0);
    EXPECT_LE(http.peak.load(), kPrivateHeapMaximumSize);
    EXPECT_EQ(http.CloseRequest(), 200);
    EXPECT_EQ(GetPrivateHeap()->heap, nullptr);  // the heap went with the last block
  }
  for (const char* path : {"/empty", "/empty-nolength"}) {
    ASSERT_EQ(http.Get(url(path).c_str(), 10), 200);
    EXPECT_EQ(body_of(0), "") << path;
    const WCHAR* text = nullptr;
    EXPECT_EQ(http.ReadText(&text, 10), kHttpFailed);  // the request is gone: nothing to read
  }
}

TEST_F(HttpClient, HugeAnnouncedLengthsFailBeforeAnyLargeAllocation) {
  server.add_route("@path /2g\nHTTP/1.1 200 OK\nContent-Length: 2147483647\n\nshort");
  server.add_route("@path /4g\nHTTP/1.1 200 OK\nContent-Length: 4294967295\n\nshort");
  server.add_route("@path /4g-2\nHTTP/1.1 200 OK\nContent-Length: 4294967294\n\nshort");
  server.add_route("@path /3m\n@body-size 3000000\nHTTP/1.1 200 OK\n\n");
  server.add_route("@path /3m-nolength\n@length none\n@body-size 3000000\nHTTP/1.1 200 OK\n\n");
  for (const char* path : {"/2g", "/4g", "/4g-2", "/3m", "/3m-nolength"}) {
    ASSERT_EQ(http.Get(url(path).c_str(), 10), 200);
    EXPECT_EQ(http.ReadResponse(nullptr, 10), kHttpNoMemory) << path;
    EXPECT_LE(http.peak.load(), kPrivateHeapMaximumSize);
    EXPECT_EQ(PrivateHeapBytes(), 0u);
  }
  EXPECT_EQ(http.GetContentLength(), -1);  // no request
  ASSERT_EQ(http.Get(url("/4g").c_str(), 10), 200);
  EXPECT_EQ(http.GetContentLength(), 4294967295LL);
}

TEST_F(HttpClient, LargeFeedsDecodeWhole) {
  std::string feed = utf8_feed(12000);
  ASSERT_GT(feed.size(), 1500000u);
  ASSERT_LT(feed.size(), 1700000u);
  server.add_route(route("/feed", {"HTTP/1.1 200 OK", "Content-Type: text/xml"}, feed));
  auto no_length = route("/feed-nolength", {"HTTP/1.1 200 OK", "Content-Type: application/rss+xml"}, feed);
  no_length.length = fixture::Route::Length::None;
  server.add_route(no_length);
  std::u16string expected = feed_text(feed);
  for (const char* path : {"/feed", "/feed-nolength"}) {
    ASSERT_EQ(http.Get(url(path).c_str(), 20), 200);
    const WCHAR* text = nullptr;
    ASSERT_EQ(http.ReadXml(&text, 20), static_cast<int>(expected.size())) << path;
    EXPECT_EQ(std::u16string_view(text, expected.size()), expected);
    EXPECT_EQ(http.CodePage(), 65001u);
    EXPECT_LE(http.peak.load(), kPrivateHeapMaximumSize);
    http.CloseRequest();
  }
}

TEST_F(HttpClient, GzipBodiesAreUnpackedWithinTheirBound) {
  std::string feed = utf8_feed(200);
  auto packed = route("/gz", {"HTTP/1.1 200 OK", "Content-Type: text/xml", "Content-Encoding: gzip"}, feed);
  packed.gzip = true;
  server.add_route(packed);
  auto bomb = route("/bomb", {"HTTP/1.1 200 OK", "Content-Encoding: x-gzip"}, std::string(3 << 20, '<'));
  bomb.gzip = true;
  server.add_route(bomb);
  server.add_route("@path /not-gzip\nHTTP/1.1 200 OK\nContent-Encoding: gzip\n\nplain text");

  const WCHAR* text = nullptr;
  ASSERT_EQ(http.Get(url("/gz").c_str(), 10), 200);
  std::u16string expected = feed_text(feed);
  ASSERT_EQ(http.ReadXml(&text, 10), static_cast<int>(expected.size()));
  EXPECT_EQ(std::u16string(text), expected);

  ASSERT_EQ(http.Get(url("/bomb").c_str(), 10), 200);
  EXPECT_EQ(http.ReadXml(&text, 10), kHttpNoMemory);
  ASSERT_EQ(http.Get(url("/not-gzip").c_str(), 10), 200);
  EXPECT_EQ(http.ReadText(&text, 10), kHttpFailed);
}

TEST_F(HttpClient, CutAndResetBodiesAreFailures) {
  server.add_route("@path /cut\n@cut 1000\n@body-size 5000\nHTTP/1.1 200 OK\n\n");
  server.add_route("@path /reset\n@reset 3000\n@body-size 5000\nHTTP/1.1 200 OK\n\n");
  server.add_route("@path /reset-nolength\n@length none\n@reset 3000\n@body-size 5000\nHTTP/1.1 200 OK\n\n");
  server.add_route("@path /reset-chunked\n@length chunked\n@chunk-size 1000\n@reset 3000\n@body-size 5000\nHTTP/1.1 200 OK\n\n");
  for (const char* path : {"/cut", "/reset", "/reset-nolength", "/reset-chunked"}) {
    ASSERT_EQ(http.Get(url(path).c_str(), 10), 200);
    EXPECT_EQ(http.ReadResponse(nullptr, 10), kHttpFailed) << path;
    EXPECT_EQ(PrivateHeapBytes(), 0u);
  }
}

TEST_F(HttpClient, ThreeDigitStatusesOnly) {
  server.add_route("@path /404\nHTTP/1.1 404 Not Found\n\nnot here");
  server.add_route("@path /599\nHTTP/1.1 599 Odd\n\nodd");
  ASSERT_EQ(http.Get(url("/404").c_str(), 10), 404);
  EXPECT_EQ(body_of(8), "not here");
  EXPECT_EQ(http.Get(url("/599").c_str(), 10), 599);
  EXPECT_EQ(http.Get(url("/nowhere").c_str(), 10), 404);
}

TEST_F(HttpClient, CharsetsEndToEnd) {
  const std::string gbk_feed =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss><channel><item><title>\xD6\xD0\xCE\xC4\xB1\xEA\xCC\xE2</title>"
      "</item></channel></rss>";
  server.add_route(route("/gbk", {"HTTP/1.1 200 OK", "Content-Type: text/xml; Charset=GBK"}, gbk_feed));
  server.add_route(route("/ctl", {"HTTP/1.1 200 OK", "Content-Type: text/xml"}, "<a>x\x01y\rz\r\n</a>"));
  server.add_route(route("/latin", {"HTTP/1.1 200 OK", "Content-Type: text/plain; charset=ISO-8859-1"}, "caf\xE9"));
  const WCHAR* text = nullptr;
  ASSERT_EQ(http.Get(url("/gbk").c_str(), 10), 200);
  ASSERT_GT(http.ReadXml(&text, 10), 0);
  EXPECT_EQ(std::u16string(http.ContentType()), u"text/xml");
  EXPECT_EQ(std::u16string(http.Charset()), u"gbk");
  EXPECT_EQ(http.CodePage(), 936u);
  EXPECT_NE(std::u16string(text).find(u"<title>中文标题</title>"), std::u16string::npos);

  ASSERT_EQ(http.Get(url("/ctl").c_str(), 10), 200);
  ASSERT_GT(http.ReadXml(&text, 10), 0);
  EXPECT_EQ(std::u16string(text), u"<a>x y\nz\r\n</a>");  // what reaches the XML parser

  ASSERT_EQ(http.Get(url("/latin").c_str(), 10), 200);
  ASSERT_EQ(http.ReadText(&text, 10), 4);
  EXPECT_EQ(std::u16string(text), u"café");
}

TEST_F(HttpClient, CancelsEndEveryWait) {
  DWORD me = GetCurrentThreadId();
  // While the server drips the body: the read stops at the next wait or message check.
  server.add_route("@path /drip\n@drip 10\n@chunk-size 1000\n@body-size 200000\nHTTP/1.1 200 OK\n\n");
  std::atomic<std::uint64_t> received{0};
  std::atomic<bool> posted{false};
  http.hook = [&](DWORD status, LPVOID info, DWORD length) {
    if (status != INTERNET_STATUS_RESPONSE_RECEIVED || length < sizeof(DWORD)) return;
    if ((received += *static_cast<DWORD*>(info)) >= 20000 && !posted.exchange(true))
      PostThreadMessageW(me, WM_RSS_CANCEL, 0, 0);
  };
  ASSERT_EQ(http.Get(url("/drip").c_str(), 30), 200);
  EXPECT_EQ(http.ReadResponse(nullptr, 30), kHttpCancelled);
  EXPECT_TRUE(posted.load());
  http.hook = nullptr;
  EXPECT_EQ(PrivateHeapBytes(), 0u);

  // Posted before the read, whether the first bytes are there yet (the check after each read
  // takes it) or not (the wait does): the body stops at a gate the test never opens, so a
  // cancel that went unseen would end as a time-out.
  server.add_route("@path /gated\n@gate never 20000\n@body-size 40000\nHTTP/1.1 200 OK\n\n");
  ASSERT_EQ(http.Get(url("/gated").c_str(), 30), 200);
  PostThreadMessageW(me, WM_RSS_CANCEL, 0, 0);
  EXPECT_EQ(http.ReadResponse(nullptr, 30), kHttpCancelled);

  // Before the server sent a byte of its answer.
  server.clear_log();
  server.add_route("@path /delay\n@delay 20000\nHTTP/1.1 200 OK\n\nlate");
  std::thread canceller([&] {
    if (server.wait_for_requests(1, 10s)) PostThreadMessageW(me, WM_RSS_CANCEL, 0, 0);
  });
  EXPECT_EQ(http.Get(url("/delay").c_str(), 30), kHttpCancelled);
  canceller.join();
  EXPECT_EQ(http.CloseRequest(), 200);

  // A cancel taken by the message pump between jobs.
  PostThreadMessageW(me, WM_RSS_CANCEL, 0, 0);
  EXPECT_EQ(PumpMessages(), 0);
  EXPECT_EQ(PumpMessages(), 1);
  PostThreadMessageW(me, WM_RSS_CANCEL, 0, 0);
  EXPECT_EQ(WaitPumping(5), 0);
}

TEST_F(HttpClient, AServerThatStopsSendingTimesOut) {
  server.add_route("@path /stall\n@stall 0\n@body-size 5000\nHTTP/1.1 200 OK\n\n");
  server.add_route("@path /stall-later\n@stall 3000\n@body-size 5000\nHTTP/1.1 200 OK\n\n");
  ASSERT_EQ(http.Get(url("/stall").c_str(), 1), 200);
  EXPECT_EQ(http.ReadResponse(nullptr, 1), kHttpTimeout);
  ASSERT_EQ(http.Get(url("/stall-later").c_str(), 1), 200);
  EXPECT_EQ(http.ReadResponse(nullptr, 1), kHttpTimeout);
  EXPECT_EQ(PrivateHeapBytes(), 0u);
}

TEST_F(HttpClient, ASecondThreadIsBusyWhileTheFirstWaits) {
  server.add_route("@path /delay\n@delay 20000\nHTTP/1.1 200 OK\n\nlate");
  std::promise<DWORD> thread_id;
  auto first = std::async(std::launch::async, [&] {
    thread_id.set_value(GetCurrentThreadId());
    return http.Get(url("/delay").c_str(), 30);
  });
  DWORD first_thread = thread_id.get_future().get();
  ASSERT_TRUE(server.wait_for_requests(1, 10s));
  EXPECT_EQ(http.Get(url("/delay").c_str(), 10), kHttpBusy);
  EXPECT_EQ(http.ReadResponse(nullptr, 10), kHttpBusy);
  EXPECT_EQ(http.Connect(1000), kHttpBusy);
  PostThreadMessageW(first_thread, WM_RSS_CANCEL, 0, 0);
  EXPECT_EQ(first.get(), kHttpCancelled);
  EXPECT_EQ(http.CloseRequest(), 200);
}

TEST_F(HttpClient, DownloadsWriteTheBytesAndStopAtTheirCap) {
  server.add_route("@path /img\n@body-size 50000\nHTTP/1.1 200 OK\nContent-Type: image/png\n\n");
  server.add_route("@path /img-cut\n@cut 10000\n@body-size 50000\nHTTP/1.1 200 OK\n\n");
  const char16_t* path = u"\\Temp\\rss_00000001_0.img";
  device.write_file("Temp/.keep", "");
  ASSERT_EQ(http.Get(url("/img").c_str(), 10), 200);
  EXPECT_EQ(http.DownloadFile(path, 10, kImageDownloadCap), 50000);
  EXPECT_EQ(device.read_file("Temp/rss_00000001_0.img"), fixture::generated_body(50000));

  ASSERT_EQ(http.Get(url("/img").c_str(), 10), 200);
  EXPECT_EQ(http.DownloadFile(path, 10, 40000), kHttpFailed);
  EXPECT_FALSE(std::filesystem::exists(device.fs() / "Temp/rss_00000001_0.img"));

  ASSERT_EQ(http.Get(url("/img").c_str(), 10), 200);
  EXPECT_EQ(http.DownloadFile(path, 10, 50000), 50000);  // exactly at the cap
  ASSERT_EQ(http.Get(url("/img-cut").c_str(), 10), 200);
  EXPECT_EQ(http.DownloadFile(path, 10, kImageDownloadCap), kHttpFailed);
  EXPECT_FALSE(std::filesystem::exists(device.fs() / "Temp/rss_00000001_0.img"));

  ASSERT_EQ(http.Get(url("/img").c_str(), 10), 200);
  EXPECT_EQ(http.DownloadFile(u"\\No Such Folder\\x.img", 10, kImageDownloadCap), kHttpFileError);
  EXPECT_EQ(http.DownloadFile(path, 10, kImageDownloadCap), 50000);  // the body was still unread
  EXPECT_EQ(http.DownloadFile(path, 10, kImageDownloadCap), kHttpFailed);  // no request left
}

TEST_F(HttpClient, TheDumpStartsOverAtItsCap) {
  // Each answer dumps about 600 KB: the second would take the file past 1 MiB.
  std::string bad = "<a>" + std::string(300000, 'x');
  server.add_route(route("/bad", {"HTTP/1.1 200 OK", "Content-Type: text/xml"}, bad));
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(http.Get(url("/bad").c_str(), 10), 200);
    EXPECT_EQ(http.ReadXml(nullptr, 10), kHttpBadXml);
    std::string file = device.read_file("Application Data/Volatile/PelmoRssHttp.txt");
    EXPECT_LE(file.size(), kXmlDumpCap);
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(file.substr(0, 2), "\xFF\xFE");
    std::string d = device_text(file);
    std::size_t entries = 0;
    for (std::size_t at = d.find("XML invalid format in 1 chars"); at != std::string::npos;
         at = d.find("XML invalid format in 1 chars", at + 1))
      ++entries;
    EXPECT_EQ(entries, 1u) << i;
  }
}

class Connection : public HttpClient {
 protected:
  // Runs `call` while the fake clock moves on 500 ms whenever the calling thread sleeps.
  template <class Call>
  int with_clock_running(Call call) {
    std::atomic<bool> done{false};
    std::thread advancer([&] {
      while (!done) {
        bool sleeping;
        {
          std::lock_guard g(platform::hub().mutex);
          sleeping = platform::hub().sleepers > 0;
        }
        if (sleeping) clock.clock().advance(500);
        std::this_thread::sleep_for(1ms);
      }
    });
    int r = call();
    done = true;
    advancer.join();
    return r;
  }
  platform::test::FakeClockScope clock;
};

TEST_F(Connection, TheDesktopPassThroughNeedsNoConnectionManager) {
  set("network", "ppp_peer", "169.254.2.1");
  set("connection", "behaviour", "refuse");
  EXPECT_EQ(http.Connect(-1), 200);
  EXPECT_EQ(http.ConnectSync(), 200);
  set("network", "ppp_peer", "");
  ProbeClient other;
  EXPECT_EQ(other.Connect(1000), kHttpFailed);  // the refusing connection manager
}

TEST_F(Connection, ScriptedStatesTable) {
  struct Case {
    const char* statuses;
    int timeout_ms;
    int result;
  } cases[] = {
      {"0x10", -1, 200},
      {"0x40,0x21", -1, kHttpFailed},
      {"0x40,0x11,0x2B,0x29,0x41,0x10", -1, 200},  // suspended, authentication failed ... keep waiting
      {"0x40,0x20", -1, kHttpFailed},
      {"0x40,0x2A", 5000, kHttpFailed},
      {"0x40", 3000, kHttpTimeout},
      {"0x2B", 3000, kHttpTimeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statuses);
    set("connection", "behaviour", "connect");
    set("connection", "statuses", c.statuses);
    ProbeClient client;
    EXPECT_EQ(with_clock_running([&] { return client.Connect(c.timeout_ms); }), c.result);
  }
}

TEST_F(Connection, ACancelOrAnUnmappableDestinationEndsTheWait) {
  set("connection", "behaviour", "connect");
  set("connection", "statuses", "0x40");
  PostThreadMessageW(GetCurrentThreadId(), WM_RSS_CANCEL, 0, 0);
  EXPECT_EQ(with_clock_running([&] { return http.Connect(-1); }), kHttpCancelled);

  ProbeClient other;
  other.SetConnectionDestination(u"ftp://www.example.com/");
  EXPECT_EQ(other.Connect(1000), kHttpNoDestination);
}

TEST_F(HttpClient, TheConnectionManagersProxyCarriesTheNextRequest) {
  server.add_route("@path /feed.xml\nHTTP/1.1 200 OK\n\n<rss/>");
  set("connection", "behaviour", "connected");
  set("connection", "proxy", "127.0.0.1:" + std::to_string(server.port()));
  ASSERT_EQ(http.Connect(5000), 200);
  ASSERT_EQ(http.Get(u"http://feeds.example/feed.xml", 10), 200);
  EXPECT_EQ(body_of(6), "<rss/>");
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target, "http://feeds.example/feed.xml");
}

TEST_F(HttpClient, FeedtoolGetPrintsTheDecodedFeed) {
  const std::string gbk_feed =
      "<?xml version=\"1.0\"?><rss><channel><item><title>\xD6\xD0\xCE\xC4\xB1\xEA\xCC\xE2</title></item>"
      "</channel></rss>";
  server.add_route(route("/gbk", {"HTTP/1.1 200 OK", "Content-Type: text/xml; Charset=GBK"}, gbk_feed));
  server.add_route("@path /basic\n@auth user:pass\nHTTP/1.1 200 OK\n\nsecret");
  auto run = platform::test::run_tool("feedtool", {"get", server.url("/gbk"), "--xml", "--timeout", "10"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.output.find("status: 200\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("content-type: text/xml\n"), std::string::npos);
  EXPECT_NE(run.output.find("charset: gbk\n"), std::string::npos);
  EXPECT_NE(run.output.find("code page: 936\n"), std::string::npos);
  EXPECT_NE(run.output.find("<title>中文标题</title>"), std::string::npos);

  run = platform::test::run_tool("feedtool", {"get", server.url("/basic"), "--auth", "user:pass", server.url("")});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.output.find("secret"), std::string::npos) << run.output;
  run = platform::test::run_tool("feedtool", {"get", "ftp://x"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("status: -19"), std::string::npos) << run.output;
  run = platform::test::run_tool("feedtool", {"get"});
  EXPECT_EQ(run.status, 2);
}

}  // namespace
