// The stock-page download against the fixture server: it starts on a higher serial from the
// service, writes "stockpage.db.new" and replaces "stockpage.db" only with a checked package;
// every other ending leaves the old package in use.
#include "nav/applet/core/tests/browser_fixture.h"
#include "nav/applet/core/tests/stock_packages.h"
#include "nav/applet/image/stock_page.h"

namespace browsertest {
namespace {

// Drives the whole update path through real requests: a page reply carries a serial, a higher one
// makes the browser ask for /stockpage.db, and the finished download is checked before it replaces
// the file in the data folder. Tests register their routes first, then request a page and pump
// events until the request flag, the page text or the server's log shows the wanted stage. The
// outcome is judged by comparing package bytes, the temporary file, the stored serial and the
// screen mode.
constexpr char kPage[] = "<html><body>Page that asks</body></html>";

class StockTest : public BrowserTest {
 protected:
  // Reads the file anew on each call, so a replacement shows at once. A missing file gives an
  // empty string.
  std::string package_file() const { return file_text((device_.fs() / "Nav" / "stockpage.db").string()); }
  bool new_file_exists() const { return std::filesystem::exists(device_.fs() / "Nav" / "stockpage.db.new"); }
  std::size_t stock_requests() const {
    std::size_t n = 0;
    // Counts from the server's own log, so a download is noticed even if the browser shows no
    // trace of it.
    for (const auto& r : server_.requests()) n += r.path() == "/stockpage.db";
    return n;
  }
  // The directives stand between the path line and the status line, so each needs its own closing
  // newline.
  void serve_package(const std::string& bytes, const std::string& directives = "") {
    add_route("@path /stockpage.db\n" + directives + "HTTP/1.1 200 OK\nContent-Type: application/octet-stream", bytes);
  }
  void serve_page(const std::string& path, const char* serial) {
    add_route("@path " + path + "\nHTTP/1.1 200 OK\nContent-Type: text/html\nx-roventa-storage-sno: " + serial, kPage);
  }
  // The reference for "nothing was replaced": the tests compare whole file contents with it, not
  // just serials.
  const std::string old_package_ = file_text(STOCKPAGE_FIXTURE);
};

TEST_F(StockTest, AHigherSerialFromTheServiceReplacesThePackageAfterTheCheck) {
  begin();
  const std::string next = stockpackages::package("0000000006", 600 * 1024);
  // The gate holds the reply until open_gate below, which leaves time to examine the state in
  // mid-download.
  serve_package(next, "@gate stock 0\n");
  add_route("@path /before\nHTTP/1.1 200 OK\nContent-Type: text/html", "<html><body>before</body></html>");
  serve_page("/page", "0000000006");
  // Puts an earlier page into the history; without it, the later count of 1 would not show that
  // anything was removed.
  ASSERT_TRUE(load(server_.url("/before")));
  // load() would not do here: it waits for the request to end, which the closed gate prevents, and
  // would give up after 20 seconds.
  Browser_SendRequest(app_, server_.url("/page").c_str(), 1);
  ASSERT_TRUE(pump_until([&] { return stock_requests() == 1 && page() == resource(RES_STR_UPDATING); }));
  EXPECT_EQ(app_->requestRunning, 1);
  EXPECT_EQ(app_->screenMode, MODE_PAGE);
  shot("stock_updating");
  // The outdated pages are gone from the history; the page that asked is kept.
  EXPECT_EQ(history_count(), 1);
  EXPECT_EQ(current_url(), server_.url("/page"));
  // The old package stays in use while the new one comes.
  EXPECT_EQ(package_file(), old_package_);
  char body[256] = {};
  std::int32_t size = sizeof body - 1;
  EXPECT_EQ(StockPage_ReadEntry(app_->shell, app_->module, "page.htm", body, &size), 1);
  server_.open_gate("stock");
  ASSERT_TRUE(pump_until([&] { return app_->requestRunning == 0; }));
  EXPECT_EQ(package_file(), next);
  EXPECT_FALSE(new_file_exists());
  // The ten digits are taken by length, so no terminator is needed after them.
  EXPECT_EQ(std::string(app_->storedSerial.digits, 10), "0000000006");
  EXPECT_EQ(StockPage_IsOutdated(app_), 0);
  EXPECT_EQ(app_->screenMode, MODE_PAGE);
  EXPECT_STREQ(app_->url, server_.url("/page").c_str());
  EXPECT_EQ(stock_requests(), 1u);
}

TEST_F(StockTest, OnlyAHigherSerialFromTheServiceStartsIt) {
  begin();
  serve_package(stockpackages::package("0000000006", 1000));
  serve_page("/equal", "0000000005");
  serve_page("/lower", "0000000004");
  serve_page("/higher", "0000000006");
  for (const auto& [path, listener] : std::vector<std::pair<std::string, std::size_t>>{{"/equal", 0}, {"/lower", 0}, {"/higher", 1}}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(load(server_.url(path, listener)));
    EXPECT_EQ(page(), kPage);
    EXPECT_EQ(history_count(), 1);
    // Emptied on each pass, so that the expected count of 1 holds for every page.
    Browser_ClearHistory(app_, 0);
  }
  EXPECT_EQ(stock_requests(), 0u);
  EXPECT_EQ(package_file(), old_package_);
}

TEST_F(StockTest, AFirstStartWithoutAPackageDownloadsItAtTheFirstPage) {
  // No string changes and no package file, so the missing package alone must start the download.
  begin({}, false);
  EXPECT_EQ(app_->stockPageValid, 0);
  serve_package(stockpackages::package("0000000005", 1000));
  add_route("@path /first\nHTTP/1.1 200 OK\nContent-Type: text/html", kPage);  // no serial header
  add_route("@path /top\nHTTP/1.1 200 OK\nContent-Type: text/html", "<html><body>top</body></html>");
  ASSERT_TRUE(load(server_.url("/first")));
  // The download ends with the top page of string 101.
  ASSERT_TRUE(pump_until([&] { return app_->requestRunning == 0 && server_.requests().size() == 3; }))
      << server_.requests().size() << " " << page();
  EXPECT_EQ(stock_requests(), 1u);
  // The three requests are /first, /stockpage.db and /top; being last shows that the top page was
  // fetched after the package.
  EXPECT_EQ(server_.requests().back().path(), "/top");
  EXPECT_EQ(app_->stockPageValid, 1);
  EXPECT_EQ(StockPage_Open(app_), 1);
  EXPECT_EQ(current_url(), server_.url("/top"));
}

// A downloaded package that lacks the stock top page shows the file error: downloading it again
// would bring the same package, again and again.
TEST_F(StockTest, ATopPageMissingFromTheDownloadedPackageIsNotDownloadedAgain) {
  // This entry overrides the server address that addresses() sets for string 101, so the top page
  // is looked up in the package.
  begin({{101, "file://absent.htm"}}, false);
  serve_package(stockpackages::package("0000000005", 1000));
  add_route("@path /first\nHTTP/1.1 200 OK\nContent-Type: text/html", kPage);
  ASSERT_TRUE(load(server_.url("/first")));
  ASSERT_TRUE(pump_until([&] { return app_->requestRunning == 0 && stock_requests() >= 1; })) << page();
  // Gives a repeated download the chance to start before the count is checked; the wait above may
  // end as soon as the first one is over.
  for (int i = 0; i < 50; ++i) Env_DispatchEvents(env_);
  EXPECT_EQ(stock_requests(), 1u);
  EXPECT_EQ(app_->requestRunning, 0);
  EXPECT_NE(page().find("File"), std::string::npos) << page();
  EXPECT_EQ(StockPage_Open(app_), 1);
}

TEST_F(StockTest, ClearKeyDuringTheDownloadKeepsTheOldPackage) {
  begin();
  serve_package(stockpackages::package("0000000006", 600 * 1024), "@gate stock 1000\n");
  serve_page("/page", "0000000006");
  Browser_SendRequest(app_, server_.url("/page").c_str(), 1);
  ASSERT_TRUE(pump_until([&] { return stock_requests() == 1 && page() == resource(RES_STR_UPDATING); }));
  ASSERT_EQ(app_->requestRunning, 1);
  // No events are pumped between the key and the checks, so the request must be ended and the
  // temporary file removed within this call.
  EXPECT_EQ(Browser_HandlePageEvent(app_, EVT_KEY, KEY_CLR, 0), 1);
  EXPECT_EQ(app_->requestRunning, 0);
  EXPECT_EQ(package_file(), old_package_);
  EXPECT_FALSE(new_file_exists());
  EXPECT_EQ(app_->screenMode, MODE_PAGE);
  EXPECT_STREQ(app_->url, server_.url("/page").c_str());
  // Opened only after the checks, so none of them depends on the rest of the body arriving.
  server_.open_gate("stock");
  EXPECT_EQ(StockPage_Open(app_), 1);
}

TEST_F(StockTest, ABadDownloadLeavesTheOldPackageInUse) {
  begin();
  std::string bad = stockpackages::package("0000000006", 2000);
  // XOR with a nonzero value always changes the byte, and the length stays the same, so only the
  // content is wrong.
  bad[bad.size() / 2] ^= 0x55;  // a CRC that does not hold
  struct Case {
    const char* name;
    std::string head;
    std::string body;
    // Text to look for in the page; when empty, the page must equal string 338 instead.
    const char* shows;
  } cases[] = {
      {"bad CRC", "HTTP/1.1 200 OK", bad, "File Write Error"},
      {"not a package", "HTTP/1.1 200 OK", "just some text", "File Write Error"},
      {"status 404", "HTTP/1.1 404 Not Found", stockpackages::package("0000000006", 100), ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/p" + std::to_string(n++);
    // Restarts the request count, so that each case expects exactly one download.
    server_.clear_log();
    add_route("@path /stockpage.db\n@times 1\n" + c.head, c.body);
    serve_page(path, "0000000006");
    StockPage_LoadSerial(app_);
    ASSERT_TRUE(load(server_.url(path)));
    ASSERT_TRUE(pump_until([&] { return app_->requestRunning == 0; }));
    EXPECT_EQ(stock_requests(), 1u);
    EXPECT_EQ(package_file(), old_package_);
    EXPECT_FALSE(new_file_exists());
    if (c.shows[0])
      EXPECT_NE(page().find(c.shows), std::string::npos) << page();
    else
      EXPECT_EQ(page(), resource(338));
    EXPECT_EQ(app_->screenMode, MODE_POPUP);
    EXPECT_EQ(std::string(app_->storedSerial.digits, 10), "0000000005");
    EXPECT_EQ(StockPage_Open(app_), 1);
    // The failure left MODE_POPUP; the next case must begin in page mode, as begin() sets it.
    app_->screenMode = MODE_PAGE;
  }
}

TEST_F(StockTest, AnEmptyBodyLeavesThePackageAsItWas) {
  begin();
  // Status 200 with no bytes. Unlike the bad packages above, this ending stays in MODE_PAGE.
  serve_package("");
  serve_page("/page", "0000000006");
  ASSERT_TRUE(load(server_.url("/page")));
  ASSERT_TRUE(pump_until([&] { return app_->requestRunning == 0; }));
  EXPECT_EQ(stock_requests(), 1u);
  EXPECT_EQ(package_file(), old_package_);
  EXPECT_FALSE(new_file_exists());
  EXPECT_EQ(app_->stockPageValid, 1);
  EXPECT_EQ(app_->screenMode, MODE_PAGE);
}

TEST_F(StockTest, TheDownloadTimesOutAfterSixtySeconds) {
  begin();
  // The stalled reply never completes the download, so only the passing of time can end the
  // request.
  serve_package(stockpackages::package("0000000006", 1000), "@stall 0\n");
  serve_page("/page", "0000000006");
  Browser_SendRequest(app_, server_.url("/page").c_str(), 1);
  ASSERT_TRUE(pump_until([&] { return stock_requests() == 1 && page() == resource(RES_STR_UPDATING); }));
  // Coarse steps up to 59000 ms, then fine ones to 59990, where the request must still run. The
  // last 20 ms lead to 60010, just past the limit of 60000.
  advance(59000, 1000);
  advance(990, 10);
  EXPECT_EQ(app_->requestRunning, 1);
  advance(20, 5);
  EXPECT_EQ(app_->requestRunning, 0);
  // The same text as after the 404 reply in the bad download test.
  EXPECT_EQ(page(), resource(338));
  EXPECT_EQ(package_file(), old_package_);
}

}  // namespace
}  // namespace browsertest
