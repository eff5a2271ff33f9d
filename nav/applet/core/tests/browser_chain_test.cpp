// The page browser against the fixture server: the header block of the request chain, page
// requests with redirects, error pages and "device:" bodies, the history ring, links and keys.
#include <algorithm>

#include "nav/applet/core/tests/browser_fixture.h"
#include "nav/applet/res.h"
#include "nav/shell/shell.h"

namespace browsertest {
namespace {

// Most routes below serve this body, and page() is compared with it byte for byte, so a change to
// its text reaches every such check at once.
constexpr char kPage[] = "<html><body>Hello page<br>second line</body></html>";

// Keeps the lines in the order they arrived, so a comparison checks the order as well as the
// contents. rfind(prefix, 0) == 0 is a starts-with test. The "x-up-devcap-" lines pass although
// "x-up-device-" is dropped, because the two prefixes part at their ninth letter. Lines are joined
// with a bare LF, whatever ended them on the wire.
std::string header_block(const fixture::LoggedRequest& r) {
  std::string out;
  // The applet's lines; the transport adds the device's own after them.
  for (const std::string& h : r.headers)
    if ((h.rfind("x-up-", 0) == 0 && h.rfind("x-up-phone-id", 0) != 0 && h.rfind("x-up-device-", 0) != 0) ||
        h.rfind("x-stock", 0) == 0)
      out += h + "\n";
  return out;
}

// ---- The header block ----

TEST_F(BrowserTest, HeaderBlockInItsOrderWithSerialCallerIdAndEntryLines) {
  begin();
  use_normal_font_height(20);
  env_->gps_active = 1;
  // The block is composed again here because the font height and the positioning flag were set
  // after begin(). The requests below are expected to carry those values.
  Applet_BuildRequestHeaders(app_);
  add_route("@path /page\nHTTP/1.1 200 OK\nContent-Type: text/html", kPage);
  ASSERT_TRUE(load(server_.url("/page")));
  // The same path through the second listener counts as another host, so the two logged requests
  // differ in their target and in nothing the test has changed.
  ASSERT_TRUE(load(server_.url("/page", 1)));
  const auto log = server_.requests();
  ASSERT_EQ(log.size(), 2u);
  // Compared as one string, so an extra, missing or moved line fails the test. The multimedia
  // value starts with 03 here, where gps_active is set, and with 00 in the next test, which does
  // not set it.
  const std::string service =
      "x-up-devcap-iscolor: 1\nx-up-devcap-max-pdu: 409600\nx-up-devcap-screenchars: 23,15\n"
      "x-up-devcap-screendepth: 16\nx-up-devcap-screenpixels: 240,320\n"
      "x-up-devcap-multimedia: 0300000001000000\nx-up-devcap-brew: 1.0.0.0\n"
      "x-up-devcap-appinfo: 1000000010010000\nx-up-devcap-devicepixels: 240,320\n"
      "x-up-calling-line-id: 0912345678\nx-up-platform-id: 1342177280\n"
      "x-up-devcap-storage-sno: 0000000005\nx-up-devcap-appplatform: c\n"
      "x-stock-one: 1\nx-stock-two: 2\n";
  EXPECT_EQ(header_block(log[0]), service);
  EXPECT_EQ(log[0].header("User-Agent"), APP_USER_AGENT);
  // The other host gets the same block without the subscriber's number.
  std::string other = service;
  // Cuts out exactly one line of 33 characters: the 20 of the name, a colon and a blank, ten
  // digits and the LF. What remains has to match in full, so no other line may depend on the host.
  other.erase(other.find("x-up-calling-line-id"), std::string("x-up-calling-line-id: 0912345678\n").size());
  EXPECT_EQ(header_block(log[1]), other);
  EXPECT_EQ(log[1].header("x-up-calling-line-id"), "");
}

// The counterpart of the test above: a value that is not available must drop its whole line rather
// than send it empty. The subscriber number is removed before begin(), so the applet starts
// without it.
TEST_F(BrowserTest, NoCallerIdNoPositioningAndNoSerialLeaveTheirLinesOut) {
  ASSERT_TRUE(device_.device().remove_setting("identity", "subscriber_number"));
  begin({}, false);  // no package: no serial sent... but the received one is "9999999999"
  // set_serial gives a length of ten even for the fallback digits, so a missing package alone
  // would still leave a serial to send. Only a length of zero stands for no serial here.
  app_->receivedSerial.length = 0;
  Applet_BuildRequestHeaders(app_);
  add_route("@path /page\nHTTP/1.1 200 OK\nContent-Type: text/html", kPage);
  ASSERT_TRUE(load(server_.url("/page")));
  const auto log = server_.requests();
  ASSERT_FALSE(log.empty());
  const std::string block = header_block(log[0]);
  EXPECT_NE(block.find("x-up-devcap-multimedia: 0000000001000000\n"), std::string::npos) << block;
  EXPECT_EQ(block.find("x-up-calling-line-id"), std::string::npos) << block;
  EXPECT_EQ(block.find("x-up-devcap-storage-sno"), std::string::npos) << block;
  EXPECT_EQ(block.find("x-stock-one"), std::string::npos) << block;
}

// A good line is ended with CR LF, a bad one is skipped while the lines after it still count, and
// an empty line stops the list. The two long cases mark the limit: 3 + 1019 + 1 makes 1,023 bytes
// and is added, while one more "x" makes 1,024 and adds nothing.
TEST(BrowserHeaders, EntryLinesAreCheckedAndEnded) {
  struct Case {
    const char* name;
    std::string entry;
    std::string added;
  } cases[] = {
      {"LF only gets CR LF", "a: 1\nb: 2\n", "a: 1\r\nb: 2\r\n"},
      {"CR LF kept, not doubled", "a: 1\r\nb: 2\r\n", "a: 1\r\nb: 2\r\n"},
      {"first empty line ends the list", "a: 1\n\nb: 2\n", "a: 1\r\n"},
      {"CR-only line ends the list", "a: 1\r\n\r\nb: 2\r\n", "a: 1\r\n"},
      {"inner CR left out", "a: 1\rInjected: x\nb: 2\n", "b: 2\r\n"},
      {"other control character left out", std::string("a: 1\x01x\nb: 2\n"), "b: 2\r\n"},
      {"no colon left out", "just text\nb: 2\n", "b: 2\r\n"},
      {"no name left out", ": value\nb: 2\n", "b: 2\r\n"},
      {"blank in the name left out", "a b: 1\nb: 2\n", "b: 2\r\n"},
      {"tab in the value kept", "a: 1\t2\n", "a: 1\t2\r\n"},
      {"last line without LF", "a: 1", "a: 1\r\n"},
      {"1,023 bytes", "a: " + std::string(1019, 'x') + "\n", "a: " + std::string(1019, 'x') + "\r\n"},
      {"1,024 bytes add none", "a: " + std::string(1020, 'x') + "\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer starts with a line of its own, so each case also shows that the function appends
    // behind what is there and does not overwrite it.
    char out[4096] = "x-first: 0\r\n";
    const int n = Applet_AppendEntryHeaders(c.entry.data(), static_cast<int>(c.entry.size()), out, sizeof out);
    EXPECT_EQ(std::string(out), "x-first: 0\r\n" + c.added);
    // The result is the length of the whole block, not of the added part. In the first case that
    // is 12 bytes for "x-first: 0" with its CR LF plus 6 for each of the two lines, 24 in all.
    EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
  }
  // A full block takes no line that does not fit whole.
  char small[16] = "0123456789";
  // Ten characters are in use, and the line needs eight more with its CR LF plus the terminator,
  // 19 bytes against 16. The block must stay as it was, since part of a line would spoil the
  // header.
  Applet_AppendEntryHeaders("a: 123\n", 7, small, sizeof small);
  EXPECT_STREQ(small, "0123456789");
}

// Releasing an already released chain must do no harm, so the second call has to cope with null
// pointers. The viewer outlives the chain, and Applet_CreateWebChain rebuilds both parts without a
// new begin().
TEST_F(BrowserTest, ChainReleasesTwiceAndComesBack) {
  begin();
  Applet_ReleaseWebChain(app_, 0);
  Applet_ReleaseWebChain(app_, 0);
  EXPECT_EQ(app_->web, nullptr);
  EXPECT_EQ(app_->proxy, nullptr);
  EXPECT_NE(app_->viewer, nullptr);
  ASSERT_EQ(Applet_CreateWebChain(app_), 1);
  EXPECT_NE(app_->web, nullptr);
  EXPECT_NE(app_->proxy, nullptr);
  // A single call is expected over both releases and the rebuild, so a release that also recorded
  // one would break this count.
  EXPECT_EQ(count("MapSession_SetWeb"), 1);
}


// ---- Page requests ----

TEST_F(BrowserTest, PageIsShownAndRecorded) {
  begin();
  add_route("@path /page\nHTTP/1.1 200 OK\nContent-Type: text/html", kPage);
  // The screen is wiped first, so black pixels found after the redraw can only come from the page
  // itself and not from something drawn before.
  clear_screen();
  ASSERT_TRUE(load(server_.url("/page")));
  EXPECT_EQ(page(), kPage);
  EXPECT_EQ(app_->screenMode, MODE_PAGE);
  EXPECT_EQ(history_count(), 1);
  EXPECT_EQ(current_url(), server_.url("/page"));
  EXPECT_STREQ(app_->pageUrl, server_.url("/page").c_str());
  IHtmlViewer3_Redraw(app_->viewer);
  EXPECT_TRUE(any(0, 0, 240, 60, coretest::kBlack));
  shot("browser_page");
}

// Each case makes two requests, the original and a GET for /page. The Location may be absolute,
// relative ("page" seen from "/relative" gives "/page") or start with a slash, and the header's
// name may be in lower case. A POST becomes a GET on the second request.
TEST_F(BrowserTest, RedirectsAreFollowedWithGetAndNotRecorded) {
  begin();
  add_route("@path /page\nHTTP/1.1 200 OK\nContent-Type: text/html", kPage);
  add_route("@path /moved\nHTTP/1.1 302 Found\nLocation: http://127.0.0.1:${port}/page", "");
  add_route("@path /relative\nHTTP/1.1 303 See Other\nLocation: page", "");
  add_route("@path /lower\nHTTP/1.1 301 Moved\nlocation: /page", "");
  struct Case {
    const char* path;
    int method;
  } cases[] = {{"/moved", 1}, {"/moved", 2}, {"/relative", 1}, {"/lower", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.method == 2 ? " after a POST" : ""));
    server_.clear_log();
    // With the ring emptied for each case, a count of 1 afterwards means that the final page was
    // recorded and the redirect was not.
    Browser_ClearHistory(app_, 0);
    // The form data is passed with method 1 as well, but its arrival is checked only for the POST,
    // which is method 2.
    Browser_SendRequest(app_, server_.url(c.path).c_str(), c.method, "a=1&b=2");
    ASSERT_TRUE(pump_until([&] { return app_->requestRunning == 0; }));
    const auto log = server_.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, c.method == 1 ? "GET" : "POST");
    if (c.method == 2) EXPECT_EQ(log[0].body, "a=1&b=2");
    EXPECT_EQ(log[1].method, "GET");
    EXPECT_EQ(log[1].path(), "/page");
    EXPECT_EQ(page(), kPage);
    EXPECT_EQ(history_count(), 1);
    EXPECT_EQ(current_url(), server_.url("/page"));
  }
}

TEST_F(BrowserTest, RedirectsThatGoNowhereOrOnForeverShowTheHttpErrorPage) {
  // String 362 is taken away so that the built-in error page appears. It carries the status in its
  // text, which lets the cases tell a 301 from a 302.
  begin({{362, std::nullopt}});
  add_route("@path /none\nHTTP/1.1 301 Moved", "");
  add_route("@path /loop\nHTTP/1.1 302 Found\nLocation: /loop", "");
  add_route("@path /file\nHTTP/1.1 302 Found\nLocation: file://init.xml", "");
  add_route("@path /long\nHTTP/1.1 302 Found\nLocation: /" + std::string(1100, 'a'), "");
  add_route("@path /page\nHTTP/1.1 200 OK\nContent-Type: text/html", kPage);
  add_route("@path /first\nHTTP/1.1 302 Found\nLocation: /page", "");
  // An earlier redirect's address is not taken for a later one without its own.
  ASSERT_TRUE(load(server_.url("/first")));
  struct Case {
    const char* path;
    // How many requests the server must see. The loop gives 11, the first one and ten redirects
    // followed; the others give 1, because a redirect with no address, with a file address or with
    // an over-long one is not followed at all.
    std::size_t requests;
    const char* status;
  } cases[] = {{"/none", 1, "301"}, {"/loop", 11, "302"}, {"/file", 1, "302"}, {"/long", 1, "302"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    server_.clear_log();
    ASSERT_TRUE(load(server_.url(c.path)));
    EXPECT_EQ(server_.requests().size(), c.requests);
    // The page shows the status of the redirect that was given up on, so the user sees 301 or 302
    // rather than a network error.
    EXPECT_NE(page().find(std::string("HTTP/1.0 ") + c.status), std::string::npos) << page();
    EXPECT_NE(page().find(std::string("HTTP Error: ") + c.status), std::string::npos) << page();
  }
}

// Runs the same two failures twice, first with strings 338 and 362 present and then without them.
// A 404 shows 362 and a time-out shows 338; when the string is absent, a built-in page takes its
// place.
TEST_F(BrowserTest, ErrorPagesFromResourcesAndFixed) {
  for (bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "fixed pages" : "resource pages");
    if (fixed) {
      // The first round's environment has to be ended before another is begun with the two strings
      // removed.
      end();
      begin({{338, std::nullopt}, {362, std::nullopt}});
    } else {
      begin();
    }
    add_route("@path /missing\nHTTP/1.1 404 Not Found\nContent-Type: text/html", "gone");
    add_route("@path /hold\n@stall 0\nHTTP/1.1 200 OK\nContent-Type: text/html", "never");
    ASSERT_TRUE(load(server_.url("/missing")));
    if (fixed) {
      EXPECT_NE(page().find("HTTP/1.0 404"), std::string::npos) << page();
      EXPECT_NE(page().find("HTTP Error: 404"), std::string::npos) << page();
    } else {
      EXPECT_EQ(page(), resource(362));
    }
    EXPECT_EQ(app_->screenMode, MODE_POPUP);
    // With an empty history the error page is not recorded.
    EXPECT_EQ(history_count(), 0);
    EXPECT_EQ(app_->page->popupPage, nullptr);
    // Without this, the wait below would count the earlier /missing request and return before the
    // held one has reached the server.
    server_.clear_log();
    Browser_SendRequest(app_, server_.url("/hold").c_str(), 1);
    ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(10)));
    // Brackets the time-out: 29,000 + 990 ms leaves the request running at 29.99 s, and 20 ms more
    // brings it to 30.01 s, where it must end. The steps get smaller near the limit so that the
    // clock does not jump over it.
    advance(29000, 1000);
    advance(990, 10);
    EXPECT_EQ(app_->requestRunning, 1);
    advance(20, 5);
    ASSERT_TRUE(pump_until([&] { return app_->requestRunning == 0; }));
    if (fixed)
      EXPECT_NE(page().find("Network Not Available"), std::string::npos) << page();
    else
      EXPECT_EQ(page(), resource(338));
    advance(200, 20);  // the popup opens
    EXPECT_TRUE(IPopup_IsActive(app_->page->popup));
    EXPECT_TRUE(any(0, 0, 240, 320, coretest::kPopupBox));
    shot(fixed ? "browser_fixed_network_error" : "browser_network_error");
  }
}

// Once a page is recorded, an error page goes into the popup's own slot and not into the ring, so
// the history still counts one entry.
TEST_F(BrowserTest, ErrorPageIsKeptOnceThereIsHistory) {
  begin();
  add_route("@path /page\nHTTP/1.1 200 OK\nContent-Type: text/html", kPage);
  add_route("@path /missing\nHTTP/1.1 404 Not Found", "");
  ASSERT_TRUE(load(server_.url("/page")));
  ASSERT_TRUE(load(server_.url("/missing")));
  EXPECT_EQ(history_count(), 1);
  // Asserted rather than expected, because building a std::string from a null pointer below is
  // undefined.
  ASSERT_NE(app_->page->popupPage, nullptr);
  EXPECT_EQ(std::string(app_->page->popupPage), server_.url("/missing") + "\r\n\r\n" + resource(362));
}

// A body that starts with "device:" is a command and not a page. Each load checks which function
// received it and that commands leave the screen mode and the history alone; "srverr" is the
// exception that shows a page, as a popup.
TEST_F(BrowserTest, DeviceBodies) {
  begin();
  add_route("@path /srverr\nHTTP/1.1 200 OK", "device:srverr");
  add_route("@path /map\nHTTP/1.1 200 OK", "device:mapone?MapCenterX=1&MapCenterY=2");
  const std::string route_body = "device:routesearch?url=http://127.0.0.1/r&x=1";
  add_route("@path /route\nHTTP/1.1 200 OK", route_body);
  add_route("@path /active\nHTTP/1.1 200 OK", "device:activemap");
  add_route("@path /long\nHTTP/1.1 200 OK", "device:route" + std::string(5000, 'x'));
  ASSERT_TRUE(load(server_.url("/srverr")));
  EXPECT_NE(page().find("Server Error"), std::string::npos);
  EXPECT_NE(page().find("device:exit"), std::string::npos);
  EXPECT_EQ(app_->screenMode, MODE_POPUP);

  coretest::reset();
  // The server error left the applet in popup mode, so the mode is put back for the later check
  // that the map command did not change it.
  app_->screenMode = MODE_PAGE;
  ASSERT_TRUE(load(server_.url("/map")));
  EXPECT_EQ(count("MapOne_OpenUrl"), 1);
  EXPECT_EQ(coretest::calls().back().text, "MapOne_OpenUrl(device:mapone?MapCenterX=1&MapCenterY=2)");
  EXPECT_EQ(app_->screenMode, MODE_PAGE);
  EXPECT_EQ(history_count(), 0);

  // Position requests only for the service's answers, and only with a text that fits.
  coretest::reset();
  ASSERT_TRUE(load(server_.url("/route")));
  // (A request begins with the track made anew; this environment has no positioning.)
  EXPECT_EQ(count("Track_Reset"), 1);
  EXPECT_EQ(app_->posHandler != nullptr, true);
  EXPECT_STREQ(app_->pendingLink, route_body.substr(17).c_str());
  coretest::reset();
  ASSERT_TRUE(load(server_.url("/active")));
  EXPECT_EQ(count("Track_Reset"), 1);
  coretest::reset();
  // Emptied so that the last check can show that none of the three refused bodies wrote a link
  // here. Two of them come from the other listener, and the third is 5,012 characters long.
  app_->pendingLink[0] = '\0';
  ASSERT_TRUE(load(server_.url("/route", 1)));
  ASSERT_TRUE(load(server_.url("/active", 1)));
  ASSERT_TRUE(load(server_.url("/long")));
  EXPECT_EQ(count("Track_Reset"), 0);
  EXPECT_STREQ(app_->pendingLink, "");
}

// Only a value whose first ten characters are digits is taken, and only from the service's own
// host. Anything else leaves the serial loaded from the package, 0000000005, in place.
TEST_F(BrowserTest, SerialHeaderIsTakenFromTheServiceAsTenDigits) {
  begin();
  struct Case {
    const char* value;
    std::size_t listener;
    const char* kept;
  } cases[] = {
      {"000000000512", 0, "0000000005"},  // twelve digits: the first ten
      {"0000000004", 0, "0000000004"},
      {"000000009", 0, "0000000005"},     // nine: not a serial
      {"00000000x9", 0, "0000000005"},
      {"0000000009", 1, "0000000005"},    // another host
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Sets both serials back to the package's before each case, so a value taken in one case
    // cannot pass for the result of the next.
    StockPage_LoadSerial(app_);
    const std::string path = "/serial" + std::to_string(n++);
    add_route("@path " + path + "\nHTTP/1.1 200 OK\nX-Roventa-Storage-Sno: " + c.value, kPage);
    ASSERT_TRUE(load(server_.url(path, c.listener)));
    EXPECT_EQ(std::string(app_->receivedSerial.digits, 10), c.kept);
    EXPECT_EQ(app_->receivedSerial.length, 10);
    // StockPage_IsOutdated needs the received digits to be greater than the stored ones. The
    // values kept here are 4 and 5 against a stored 5, so none of them may start a download.
    EXPECT_EQ(count("StockPage_StartUpdate"), 0);
  }
}

// The last byte of the page buffer is kept for the terminator. A body of 409,599 bytes fits whole,
// and one of 409,600 loses its final byte but still counts as loaded, with the first 409,599 bytes
// unchanged.
TEST_F(BrowserTest, BodyIsCutAtTheBufferLess1) {
  begin();
  server_.add_route("@path /whole\n@body-size 409599\nHTTP/1.1 200 OK\n\n");
  server_.add_route("@path /over\n@body-size 409600\nHTTP/1.1 200 OK\n\n");
  const std::string body = fixture::generated_body(409600);
  ASSERT_TRUE(load(server_.url("/whole")));
  EXPECT_EQ(app_->bodyLength, 409599);
  ASSERT_TRUE(load(server_.url("/over")));
  EXPECT_EQ(app_->bodyLength, 409599);
  EXPECT_EQ(app_->pageBuffer[409599], '\0');
  EXPECT_EQ(std::memcmp(app_->pageBuffer, body.data(), 409599), 0);
}

// While a request runs, CLR is the key that ends it. LEFT is answered with 1, so it counts as
// handled, yet it changes nothing. Ending the request also puts the address of the recorded page
// back into url.
TEST_F(BrowserTest, ClearKeyEndsARequestAndShowsTheCurrentPageAgain) {
  begin();
  add_route("@path /page\nHTTP/1.1 200 OK\nContent-Type: text/html", kPage);
  add_route("@path /hold\n@stall 0\nHTTP/1.1 200 OK", "x");
  ASSERT_TRUE(load(server_.url("/page")));
  Browser_SendRequest(app_, server_.url("/hold").c_str(), 1);
  ASSERT_TRUE(server_.wait_for_requests(2, std::chrono::seconds(10)));
  EXPECT_EQ(Browser_HandlePageEvent(app_, EVT_KEY, KEY_LEFT, 0), 1);  // ignored while it runs
  EXPECT_EQ(app_->requestRunning, 1);
  EXPECT_EQ(Browser_HandlePageEvent(app_, EVT_KEY, KEY_CLR, 0), 1);
  EXPECT_EQ(app_->requestRunning, 0);
  EXPECT_EQ(app_->screenMode, MODE_PAGE);
  EXPECT_STREQ(app_->url, server_.url("/page").c_str());
  EXPECT_EQ(history_count(), 1);
  advance(31000, 1000);  // the time-out was cancelled with the request
  // Lets anything still queued run, so a late time-out would show up as another history entry or
  // as a popup.
  Env_DispatchEvents(env_);
  EXPECT_EQ(history_count(), 1);
  EXPECT_EQ(app_->screenMode, MODE_PAGE);
}

// As the test above, but the request starts over an open popup. Ending it must bring back that
// popup, with its saved viewer state, and not the page beneath it.
TEST_F(BrowserTest, ClearKeyDuringARequestFromAPopupShowsThePopupAgain) {
  begin();
  add_route("@path /page\nHTTP/1.1 200 OK\nContent-Type: text/html", kPage);
  add_route("@path /missing\nHTTP/1.1 404 Not Found", "");
  add_route("@path /hold\n@stall 0\nHTTP/1.1 200 OK", "x");
  ASSERT_TRUE(load(server_.url("/page")));
  ASSERT_TRUE(load(server_.url("/missing")));
  advance(500, 20);  // the popup opens
  ASSERT_EQ(app_->screenMode, MODE_POPUP);
  ASSERT_TRUE(IPopup_IsActive(app_->page->popup));
  ASSERT_EQ(Browser_SaveViewerState(app_), 1);
  ASSERT_NE(app_->page->popupState, nullptr);
  // Copied because the pointer belongs to the applet, which may free or replace the text while the
  // request starts and ends.
  const std::string state = app_->page->popupState;
  Browser_SendRequest(app_, server_.url("/hold").c_str(), 1);
  ASSERT_TRUE(server_.wait_for_requests(3, std::chrono::seconds(10)));
  // Sent through the applet's own event handler and not straight to the page browser, so the
  // routing of keys in popup mode is covered too.
  Applet_HandleEvent(app_, EVT_KEY, KEY_CLR, 0);
  EXPECT_EQ(app_->requestRunning, 0);
  advance(500, 20);
  EXPECT_TRUE(Popup_IsShown(app_));
  EXPECT_EQ(app_->screenMode, MODE_POPUP);
  ASSERT_NE(app_->page->popupState, nullptr);
  EXPECT_EQ(std::string(app_->page->popupState), state);
}


// ---- History ----

std::string numbered(int n) { return "<html><body>page " + std::to_string(n) + "</body></html>"; }
// These addresses only label entries: the history tests hand pages straight to Browser_AddHistory,
// so nothing is fetched from the host.
std::string numbered_url(int n) { return "http://h/" + std::to_string(n) + ".html"; }

// Seventeen pages go into sixteen places, so page 1 is dropped. Fifteen steps back from 17 reach
// page 2, and another step stays there; forward moves stop at 17 in the same way. The second
// argument of Browser_MoveHistory is 0 for back and 1 for forward.
TEST_F(BrowserTest, RingKeepsSixteenPagesAndBackStopsAtTheOldest) {
  begin();
  for (int n = 1; n <= 17; ++n) Browser_AddHistory(app_, numbered(n).c_str(), numbered_url(n).c_str());
  EXPECT_EQ(history_count(), 16);
  EXPECT_EQ(current_url(), numbered_url(17));
  for (int k = 1; k <= 15; ++k) {
    Browser_MoveHistory(app_, 0);
    EXPECT_EQ(current_url(), numbered_url(17 - k));
    EXPECT_STREQ(app_->pageUrl, numbered_url(17 - k).c_str());
  }
  Browser_MoveHistory(app_, 0);
  EXPECT_EQ(current_url(), numbered_url(2));
  for (int k = 1; k <= 15; ++k) Browser_MoveHistory(app_, 1);
  EXPECT_EQ(current_url(), numbered_url(17));
  Browser_MoveHistory(app_, 1);
  EXPECT_EQ(current_url(), numbered_url(17));
}

// Twenty pages leave 5 to 20 in the ring, and three steps back make 17 the current one. Recording
// page 99 there drops 18, 19 and 20, which leaves the thirteen pages 5 to 17 and the new one, 14
// in all.
TEST_F(BrowserTest, RecordingAfterBackMovesFreesTheCutOffPages) {
  begin();
  for (int n = 1; n <= 20; ++n) Browser_AddHistory(app_, numbered(n).c_str(), numbered_url(n).c_str());
  for (int k = 0; k < 3; ++k) Browser_MoveHistory(app_, 0);
  ASSERT_EQ(current_url(), numbered_url(17));
  Browser_AddHistory(app_, numbered(99).c_str(), numbered_url(99).c_str());
  std::vector<std::string> seen{current_url()};
  // Twenty steps are more than the thirteen needed to reach the oldest page. The extra ones stay
  // on it, and the comparison with the last address seen keeps it from being listed again.
  for (int k = 0; k < 20; ++k) {
    Browser_MoveHistory(app_, 0);
    if (current_url() != seen.back()) seen.push_back(current_url());
  }
  for (int n : {18, 19, 20}) EXPECT_EQ(std::count(seen.begin(), seen.end(), numbered_url(n)), 0) << n;
  EXPECT_EQ(seen.front(), numbered_url(99));
  EXPECT_EQ(seen[1], numbered_url(17));
  EXPECT_EQ(seen.back(), numbered_url(5));  // the oldest page still held
  EXPECT_EQ(seen.size(), 14u);
  EXPECT_EQ(history_count(), 14);
}

// A launcher page empties the ring around itself, so no step back can leave the menu. With 3 pages
// before it, it lands in slot 3; with 15, in slot 15, the last one, where clearing the others has
// to wrap round.
TEST_F(BrowserTest, LauncherPageLeavesOneEntryWhereverItFalls) {
  begin();
  for (int before : {3, 15}) {
    SCOPED_TRACE(before);
    // Starts the ring again at slot 0. Without it the second round would go on from the first, and
    // history[before] would name the wrong slot.
    Browser_FreeState(app_);
    for (int n = 1; n <= before; ++n) Browser_AddHistory(app_, numbered(n).c_str(), numbered_url(n).c_str());
    Browser_AddHistory(app_, "<zv_launcher style=1><html><body>menu</body></html>", "http://h/menu");
    EXPECT_EQ(history_count(), 1);
    EXPECT_EQ(current_url(), "http://h/menu");
    EXPECT_EQ(app_->history[before], Browser_GetCurrentEntry(app_, 0));
    Browser_MoveHistory(app_, 0);
    EXPECT_EQ(current_url(), "http://h/menu");
  }
}

// An entry is the address line, then optional header lines, an empty line and the markup. Header
// values are cleaned of blanks, a blank before the colon is accepted, and a header that is not
// there gives 0.
TEST_F(BrowserTest, EntryHeadersAndViewerStates) {
  begin();
  const char entry[] = "Ipaddress: http://10.0.0.1/ x\r\nUrl : http://h/ p.html\r\n\r\nUrl: not a header\r\n";
  char out[64];
  ASSERT_EQ(Browser_FindEntryHeader(app_, entry, "Ipaddress", out, sizeof out), 1);
  EXPECT_STREQ(out, "http://10.0.0.1/x");
  ASSERT_EQ(Browser_FindEntryHeader(app_, entry, "Url", out, sizeof out), 1);
  EXPECT_STREQ(out, "http://h/p.html");
  EXPECT_EQ(Browser_FindEntryHeader(app_, entry, "Other", out, sizeof out), 0);
  char tiny[5];  // four bytes of the value, then its blanks removed
  ASSERT_EQ(Browser_FindEntryHeader(app_, entry, "Url", tiny, sizeof tiny), 1);
  EXPECT_STREQ(tiny, "htt");
  // An entry with header lines takes its page address from them when it is shown again.
  Browser_AddHistory(app_, numbered(1).c_str(), "http://h/1.html");
  // Allocated with Helper_Malloc because the ring takes ownership of it below: it replaces a block
  // released with Helper_Free and goes when the state is freed.
  char* headed = static_cast<char*>(Helper_Malloc(256));
  Helper_strlcpy(headed, "http://h/2.html\r\nUrl: http://h/real.html\r\n\r\n<html><body>two</body></html>", 256);
  // A second entry makes slot 1 the current one, so that the step back lands on slot 0, whose text
  // is swapped by hand in between.
  Browser_AddHistory(app_, numbered(3).c_str(), "http://h/3.html");
  Helper_Free(app_->history[0]);
  app_->history[0] = headed;
  Browser_MoveHistory(app_, 0);
  EXPECT_STREQ(app_->url, "http://h/2.html");
  EXPECT_STREQ(app_->pageUrl, "http://h/real.html");
  // Leaving a page keeps the viewer's state for it, and coming back gives it back.
  std::string long_page = "<html><body>";
  for (int i = 0; i < 80; ++i) long_page += "<a href=\"l" + std::to_string(i) + "\">line " + std::to_string(i) + "</a><br>";
  long_page += "</body></html>";
  // Empties the ring so that the long page gets slot 0, which the check of historyState[0] relies
  // on.
  Browser_FreeState(app_);
  Helper_strlcpy(app_->url, "http://h/long.html", sizeof app_->url);
  Browser_AddHistory(app_, long_page.c_str(), app_->url);
  std::string shown = long_page;
  ASSERT_EQ(Browser_ShowPage(app_, shown.data()), 1);
  char top[256] = {};
  IHtmlViewer3_SaveState(app_->viewer, top, sizeof top);
  for (int i = 0; i < 30; ++i) IHtmlViewer3_HandleEvent(app_->viewer, EVT_KEY, KEY_DOWN, 0);
  char scrolled[256] = {};
  IHtmlViewer3_SaveState(app_->viewer, scrolled, sizeof scrolled);
  // If the key presses had not moved the view, the two states would be equal and the final
  // comparison would prove nothing.
  ASSERT_STRNE(top, scrolled);
  ASSERT_EQ(Browser_SaveViewerState(app_), 1);
  ASSERT_NE(app_->historyState[0], nullptr);
  EXPECT_STREQ(app_->historyState[0], scrolled);
  Helper_strlcpy(app_->url, "http://h/2.html", sizeof app_->url);
  std::string second = numbered(2);
  Browser_AddHistory(app_, second.c_str(), app_->url);
  Browser_ShowPage(app_, second.data());
  Browser_MoveHistory(app_, 0);
  EXPECT_EQ(current_url(), "http://h/long.html");
  char back[256] = {};
  IHtmlViewer3_SaveState(app_->viewer, back, sizeof back);
  EXPECT_STREQ(back, scrolled);
}

// ---- Links, URLs and keys ----

TEST(BrowserUrls, SplitEndsTheHostAtTheFirstSlashOrColon) {
  // Scheme 1 is also the result for an address without a scheme, and 2 stands for https. The port
  // defaults to 80 or 443. In "/p?t=12:30" the colon comes after the first slash, so it belongs to
  // the path and not to a port.
  struct Case {
    const char* url;
    int scheme;
    const char* host;
    const char* path;
    long port;
  } cases[] = {
      {"http://h/dir/a.html", 1, "h", "/dir/a.html", 80},
      {"https://h/x", 2, "h", "/x", 443},
      {"http://h:8080/x", 1, "h", "/x", 8080},
      {"http://h/p?t=12:30", 1, "h", "/p?t=12:30", 80},
      {"http://h", 1, "h", "", 80},
      {"http://h:81", 1, "h", "", 81},
      {"h/x", 1, "h", "/x", 80},
      {"", 1, "", "", 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Filled with old text so that an empty host or path passes only if the function really writes
    // an empty string.
    char host[1024] = "stale", path[1024] = "stale";
    long port = -1;
    EXPECT_EQ(Url_Split(c.url, host, path, &port), c.scheme);
    EXPECT_STREQ(host, c.host);
    EXPECT_STREQ(path, c.path);
    EXPECT_EQ(port, c.port);
  }
  // Nothing is written past the outputs for an over-long address.
  const std::string longer = "http://" + std::string(3000, 'h') + "/" + std::string(3000, 'p');
  char host[1024], path[1024];
  // The port may be null when the caller does not need it. Each 3,000-character part is cut to
  // 1,023 characters and a terminator, the size of the arrays above.
  Url_Split(longer.c_str(), host, path, nullptr);
  EXPECT_EQ(std::strlen(host), 1023u);
  EXPECT_EQ(std::strlen(path), 1023u);
}

// A resolved link carries its port even when the page's address does not. A relative link replaces
// what follows the last slash of the path, a leading slash replaces the whole path, and a query is
// dropped with the page name. A complete address is passed through unchanged.
TEST_F(BrowserTest, LinksResolveOnThePageOrTheBase) {
  begin();
  struct Case {
    const char* page;
    const char* link;
    const char* resolved;  // null: dropped
  } cases[] = {
      {"http://h/dir/a.html", "b.html", "http://h:80/dir/b.html"},
      {"http://h/dir/a.html", "/x", "http://h:80/x"},
      {"https://h/dir/a.html", "b.html", "https://h:443/dir/b.html"},
      {"http://h/p?t=12:30", "c.html", "http://h:80/c.html"},
      {"http://h", "c.html", "http://h:80/c.html"},
      {"http://h:8080/a/b/c", "d", "http://h:8080/a/b/d"},
      {"http://h/a", "https://other/x", "https://other/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " + " + c.link);
    Helper_strlcpy(app_->pageUrl, c.page, sizeof app_->pageUrl);
    char out[1024];
    ASSERT_EQ(Browser_ResolveLink(app_, c.link, out), 1);
    EXPECT_STREQ(out, c.resolved);
  }
  // A stock page's links go on the base URL (string 99); without one they are dropped.
  Helper_strlcpy(app_->pageUrl, "file://page.htm", sizeof app_->pageUrl);
  char out[1024];
  ASSERT_EQ(Browser_ResolveLink(app_, "x.html", out), 1);
  EXPECT_EQ(std::string(out), "http://127.0.0.1:" + std::to_string(server_.port()) + "/x.html");
  // With the base emptied there is nothing to resolve a stock page's link on. Browser_ResolveLink
  // answers 0, and Browser_NavigateTo must then start no request.
  app_->page->baseUrl[0] = '\0';
  EXPECT_EQ(Browser_ResolveLink(app_, "x.html", out), 0);
  server_.clear_log();
  Browser_NavigateTo(app_, HTML_NOTIFY_LINK, 0, "x.html", nullptr);
  EXPECT_EQ(app_->requestRunning, 0);
}

// One entry point serves four cases: a link without data is fetched with GET, a form with data is
// posted, a file address is read from the package at once, and an address with an anchor scrolls
// the page after loading it.
TEST_F(BrowserTest, NavigationRequestsShowsStockPagesAndAnchors) {
  begin();
  add_route("@path /dir/b.html\nHTTP/1.1 200 OK\nContent-Type: text/html", kPage);
  std::string long_page = "<html><body>";
  for (int i = 0; i < 80; ++i) long_page += "line " + std::to_string(i) + "<br>";
  long_page += "<a name=\"end\">end</a></body></html>";
  add_route("@path /long.html\nHTTP/1.1 200 OK\nContent-Type: text/html", long_page);
  add_route("@path /form\n@method POST\nHTTP/1.1 200 OK\nContent-Type: text/html", kPage);
  Helper_strlcpy(app_->pageUrl, server_.url("/dir/a.html").c_str(), sizeof app_->pageUrl);
  Browser_NavigateTo(app_, HTML_NOTIFY_LINK, 0, "b.html", nullptr);
  ASSERT_TRUE(pump_until([&] { return app_->requestRunning == 0; }));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].path(), "/dir/b.html");
  EXPECT_EQ(page(), kPage);
  // A form with data is posted.
  Browser_NavigateTo(app_, HTML_NOTIFY_SUBMIT, 0, "/form", "q=1");
  ASSERT_TRUE(pump_until([&] { return app_->requestRunning == 0; }));
  ASSERT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(server_.requests()[1].method, "POST");
  EXPECT_EQ(server_.requests()[1].body, "q=1");
  EXPECT_EQ(server_.requests()[1].header("Content-Type"), "application/x-www-form-urlencoded");
  // A stock page comes from the package without a request.
  server_.clear_log();
  Browser_NavigateTo(app_, HTML_NOTIFY_LINK, 0, "file://maphelp.htm", nullptr);
  EXPECT_EQ(app_->requestRunning, 0);
  EXPECT_NE(page().find("Map help"), std::string::npos);
  EXPECT_STREQ(app_->pageUrl, "file://maphelp.htm");
  EXPECT_EQ(current_url(), "file://maphelp.htm");
  // An anchor: the page is shown with the anchor in view.
  ASSERT_TRUE(load(server_.url("/long.html")));
  char top[256] = {};
  IHtmlViewer3_SaveState(app_->viewer, top, sizeof top);
  ASSERT_TRUE(load(server_.url("/long.html#end")));
  EXPECT_EQ(server_.requests().back().path(), "/long.html");
  char anchored[256] = {};
  IHtmlViewer3_SaveState(app_->viewer, anchored, sizeof anchored);
  // The same page was loaded twice, so a different viewer state can only come from the anchor. The
  // anchor itself is not sent, as the path logged above ends at ".html".
  EXPECT_STRNE(top, anchored);
  EXPECT_EQ(server_.requests().size(), 2u);
}

// Pound and star are matched against the access keys of the links on the page, while a digit
// pressed here sends no request of its own. The page's address is set by hand because the links
// are relative to it.
TEST_F(BrowserTest, PoundFollowsTheFirstLinkWithItsAccessKey) {
  begin();
  for (const char* path : {"/pound.html", "/star.html"})
    add_route(std::string("@path ") + path + "\nHTTP/1.1 200 OK\nContent-Type: text/html", kPage);
  const std::string base = server_.url("/keys.html");
  Helper_strlcpy(app_->url, base.c_str(), sizeof app_->url);
  Helper_strlcpy(app_->pageUrl, base.c_str(), sizeof app_->pageUrl);
  // Two links share "#": the first is followed.
  char markup[] =
      "<html><body><a href=\"one.html\" accesskey=\"1\">one</a><a href=\"pound.html\" accesskey=\"#\">p</a>"
      "<a href=\"other.html\" accesskey=\"#\">q</a><a href=\"star.html\" accesskey=\"*\">s</a></body></html>";
  // Browser_ShowPage takes a writable buffer, so the markup is copied before the first showing and
  // the second one starts from text that has not been touched.
  const std::string keys_page = markup;
  ASSERT_EQ(Browser_ShowPage(app_, markup), 1);
  server_.clear_log();
  Browser_HandlePageEvent(app_, EVT_KEY, KEY_POUND, 0);
  ASSERT_TRUE(pump_until([&] { return app_->requestRunning == 0; }));
  std::string again = keys_page;
  ASSERT_EQ(Browser_ShowPage(app_, again.data()), 1);
  Browser_HandlePageEvent(app_, EVT_KEY, KEY_STAR, 0);
  ASSERT_TRUE(pump_until([&] { return app_->requestRunning == 0; }));
  Browser_HandlePageEvent(app_, EVT_KEY, KEY_0 + 1, 0);  // the digits are the viewer's
  std::vector<std::string> paths;
  for (auto& r : server_.requests()) paths.push_back(r.path());
  EXPECT_EQ(paths, (std::vector<std::string>{"/pound.html", "/star.html"}));
  // Only the first character of the access key counts, so "7x" matches the 7 key. A key that is
  // neither a digit nor one of the two signs matches nothing.
  EXPECT_EQ(Browser_IsAccessKey(KEY_0 + 7, "7x"), 1);
  EXPECT_EQ(Browser_IsAccessKey(KEY_0 + 7, "8"), 0);
  EXPECT_EQ(Browser_IsAccessKey(KEY_UP, "7"), 0);
}

// A string without a scheme is put behind the base address. One that holds "://" anywhere is
// returned as it stands, even with words before it. A result that does not fit the given size
// gives 0.
TEST_F(BrowserTest, ResourceUrlsAndTheTopPage) {
  begin({{9000, std::string("help.html")}, {9001, std::string("see http://x/y")}});
  char out[2048];
  EXPECT_GT(Browser_GetResourceUrl(app_, 9000, out, 2047), 0);
  EXPECT_EQ(std::string(out), server_.url("/help.html"));
  EXPECT_GT(Browser_GetResourceUrl(app_, 9001, out, 2047), 0);
  EXPECT_STREQ(out, "see http://x/y");
  EXPECT_GT(Browser_GetResourceUrl(app_, 364, out, 2047), 0);
  EXPECT_STREQ(out, "file://maphelp.htm");
  EXPECT_EQ(Browser_GetResourceUrl(app_, 9000, out, 10), 0);
  // The top page of string 101 is requested.
  add_route("@path /top\nHTTP/1.1 200 OK\nContent-Type: text/html", kPage);
  EXPECT_EQ(Browser_LoadTopPage(app_, MODE_PAGE, 1), 1);
  ASSERT_TRUE(pump_until([&] { return app_->requestRunning == 0; }));
  EXPECT_EQ(current_url(), server_.url("/top"));
  // An "htmlview:" address opens in the given mode; a stock one from the package.
  EXPECT_EQ(Browser_OpenUrlInMode(app_, "file://page.htm", MODE_PAGE), 1);
  EXPECT_EQ(current_url(), "file://page.htm");
  EXPECT_NE(page().find("Stock page"), std::string::npos);
}

// The notification only stores the link and starts no request; the request begins with event
// 0x701D. Looking at the stored link does not use it up, as the event below still follows it, and
// afterwards there is none left.
TEST_F(BrowserTest, ViewerLinksWaitForTheOwnEvent) {
  begin();
  HtmlNotify link{};
  link.code = HTML_NOTIFY_LINK;
  link.element = 12;
  add_route("@path /next.html\nHTTP/1.1 200 OK\nContent-Type: text/html", kPage);
  const std::string base = server_.url("/here.html");
  Helper_strlcpy(app_->pageUrl, base.c_str(), sizeof app_->pageUrl);
  server_.clear_log();
  link.address = "next.html";
  link.method = "get";
  Browser_OnViewerNotify(app_, &link);
  EXPECT_EQ(app_->requestRunning, 0) << "nothing followed before the own event";
  HtmlNotify taken{};
  ASSERT_EQ(Browser_TakePendingLink(app_, &taken), 1);
  EXPECT_STREQ(taken.address, "next.html");
  // The stored address must be a copy, since the caller's record need not outlive the
  // notification.
  EXPECT_NE(taken.address, link.address);
  EXPECT_EQ(taken.element, 12);
  app_->pendingEvents = 1;
  EXPECT_EQ(Applet_HandleEvent(app_, 0x701D, 0, 0), 1);
  ASSERT_TRUE(pump_until([&] { return app_->requestRunning == 0; }));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].path(), "/next.html");
  EXPECT_EQ(Browser_TakePendingLink(app_, &taken), 0);
}


// The map closes for a device command that leaves it, either when the map itself is shown or when
// it lies under the popup. "mapone" stays on the map, and "gpsone" in the path of a web address is
// no command. The result is 0 whether or not the map closes.
TEST_F(BrowserTest, LinksLeaveTheMapForTheirCommands) {
  begin();
  struct Case {
    int mode;
    int base;
    const char* url;
    bool closes;
  } cases[] = {
      {MODE_MAP, 0, "device:gpsone?x=1", true},    {MODE_MAP, 0, "device:toppage", true},
      {MODE_MAP, 0, "device:dsr?a", true},         {MODE_MAP, 0, "device:mapone?x", false},
      {MODE_POPUP, MODE_MAP, "device:lastpage", true}, {MODE_POPUP, MODE_PAGE, "device:lastpage", false},
      {MODE_PAGE, 0, "device:gohome", false},      {MODE_MAP, 0, "http://h/gpsone", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    coretest::reset();
    app_->screenMode = static_cast<std::uint8_t>(c.mode);
    app_->page->popupBaseMode = static_cast<std::uint8_t>(c.base);
    HtmlNotify record{};
    record.code = HTML_NOTIFY_LINK;
    record.address = c.url;
    EXPECT_EQ(Applet_LeaveMapForCommand(app_, &record), 0);
    EXPECT_EQ(count("MapScreen_Close"), c.closes ? 1 : 0);
    // Clears the first call's count. Applet_LeaveMapForLink is given no address, so it decides by
    // the screen alone: the map shown or the map beneath a popup.
    coretest::reset();
    Applet_LeaveMapForLink(app_);
    EXPECT_EQ(count("MapScreen_Close"), c.mode == MODE_MAP || c.base == MODE_MAP ? 1 : 0);
  }
}

// The comparison is with pageUrl, the page beneath the popup, and not with the popup's own
// address. An anchor keeps the popup open only when the part before "#" is that page, and the
// native command here leaves it open as well.
TEST_F(BrowserTest, ALinkFromAnOpenPopupClosesItUnlessItStaysOnThePage) {
  begin();
  struct Case {
    const char* url;
    bool closes;
  } cases[] = {
      {"http://h/other.html", true},
      {"http://h/page.html#part", false},
      {"http://h/else.html#part", true},
      {"device:native_fnc?name=satinfo", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Helper_strlcpy(app_->pageUrl, "http://h/page.html", sizeof app_->pageUrl);
    Helper_strlcpy(app_->url, "http://h/popup.html", sizeof app_->url);
    char popup[] = "<zv_popup><html><body>popup<br><a href=\"x\">x</a></body></html>";
    // Put back for each round, because the round before ended in popup mode and this popup has to
    // open over a page.
    app_->screenMode = MODE_PAGE;
    ASSERT_EQ(Browser_ShowPage(app_, popup), 1);
    advance(500, 20);
    ASSERT_TRUE(IPopup_IsActive(app_->page->popup));
    HtmlNotify link{};
    link.code = HTML_NOTIFY_LINK;
    link.address = c.url;
    ASSERT_EQ(Browser_StorePendingLink(app_, &link), 1);
    EXPECT_EQ(Browser_OnLinkEvent(app_), 1);
    EXPECT_EQ(IPopup_IsActive(app_->page->popup) == 0, c.closes);
    // Two of the cases leave the popup open, and the next round needs to begin without one.
    IPopup_Close(app_->page->popup);
  }
}

// A loaded notification redraws the title area, so the busy icon has to be drawn again after it.
// The calls are compared as a list because the opposite order would leave the icon covered.
TEST_F(BrowserTest, ViewerNotificationsKeepTheBusyIndicatorAndRedraw) {
  begin();
  Applet_ShowBusyIndicator(app_, 1);
  ASSERT_EQ(app_->busyShown, 1);
  coretest::reset();
  HtmlNotify done{};
  done.code = HTML_NOTIFY_LOADED;
  Browser_OnViewerNotify(app_, &done);
  EXPECT_EQ(app_->busyShown, 1);
  EXPECT_EQ(call_texts(), (std::vector<std::string>{"ScreenAreas_RestoreTitle()", "ScreenAreas_DrawBusyIcon(1)"}));
  Applet_HideBusyIndicator(app_);
  Helper_strlcpy(app_->url, "http://h/p.html", sizeof app_->url);
  char markup[] = "<html><body>redrawn text</body></html>";
  ASSERT_EQ(Browser_ShowPage(app_, markup), 1);
  const NavRect all{0, 0, 240, 320};
  // The whole screen is painted black so that only a real redraw can pass: the corner pixel must
  // turn white, and the black found at the top must then be text on the new background.
  IDisplay_DrawRect(app_->display, &all, NAV_RGB_NONE, coretest::kBlack, NAV_RECT_FILL);
  HtmlNotify closed{};
  closed.code = HTML_NOTIFY_CLOSED;
  Browser_OnViewerNotify(app_, &closed);
  EXPECT_EQ(at(230, 310), coretest::kWhite);
  EXPECT_TRUE(any(0, 0, 240, 40, coretest::kBlack));
}

}  // namespace
}  // namespace browsertest
