// The HTML view in a window of the test's own thread: notifications and their answers, links
// by pen and keys, anchors, zoom, pictures asked of the owner and fetched, navigation and its
// error page, the selection stream, and the library's load.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/api/htmlctrl.h"
#include "platform/api/library.h"
#include "platform/api/shell.h"
#include "platform/api/stream.h"
#include "platform/base/text.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/png.h"
#include "platform/htmlview/fetch.h"
#include "platform/testing/temp_device.h"
#include "platform/win/input.h"
#include "platform/win/paint_dc.h"
#include "platform/win/window_state.h"
#include "tools/fixture-server/fixture_server.h"

namespace {

// The window tests send control messages to a real view and judge it by the pixels of its inner
// window and by the notifications its owner receives. owner_proc records each WM_NOTIFY in notices
// and returns what answer says, so a test sets answer before the action that triggers the
// notification and filters the record with of() afterwards. Views run on the test's own thread, so
// nothing queued is handled or painted until settle() pumps; results of web fetches need
// settle_until(). The later tests use no window and check memory streams, picture files and page
// addresses directly.
struct Notice {
  UINT code;
  std::string target;
  DWORD cookie;
};

// Grows through a whole test; show() and navigate() don't empty it. A test that repeats an action
// takes the last entry or clears the vector itself.
std::vector<Notice> notices;
// The owner's answer to a notification (0 when none is set).
std::function<LRESULT(const Notice&)> answer;

LRESULT owner_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NOTIFY) {
    const auto* nm = reinterpret_cast<const NM_HTMLVIEW*>(lp);
    // The target is copied into a string so the record outlives the notification, and a null
    // target becomes an empty one.
    Notice n{nm->hdr.code, nm->szTarget ? nm->szTarget : "", nm->dwCookie};
    notices.push_back(n);
    // Zero leaves the matter to the view, which then follows the link or fetches the picture
    // itself; nonzero means the owner has taken it.
    return answer ? answer(n) : 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

// Empties the queue without waiting. A message that a worker posts after the last peek stays for
// the next call.
void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// A 24-bit BMP of one colour.
std::string bmp(int width, int height, COLORREF colour) {
  // BMP rows are padded to a multiple of four bytes: a width of 7 gives 21 bytes, stored as 24,
  // and a width of 30 gives 90, stored as 92.
  const int stride = (width * 3 + 3) & ~3;
  // The pixels follow a 14-byte file header and a 40-byte info header, hence 54, which is also
  // written as the pixel offset below.
  const int size = 54 + stride * height;
  // Zero-filled, so header fields not set below read as 0, which includes "no compression", and so
  // do the padding bytes.
  std::string b(static_cast<std::size_t>(size), '\0');
  auto put = [&](int at, std::uint32_t v, int n) {
    // Writes the low n bytes of v, lowest first, as the format requires: put(10, 54, 4) stores 36
    // 00 00 00 in hex.
    for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B', b[1] = 'M';
  put(2, static_cast<std::uint32_t>(size), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(width), 4);
  // A positive height means the rows are stored bottom-up; with a single colour the order makes no
  // difference.
  put(22, static_cast<std::uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int at = 54 + y * stride + x * 3;
      // BMP stores a pixel as blue, green, red, the reverse of the order in RGB().
      put(at, GetBValue(colour), 1);
      put(at + 1, GetGValue(colour), 1);
      put(at + 2, GetRValue(colour), 1);
    }
  return b;
}

// Each channel may be off by up to 23, so solid ink counts while the blended edge pixels of
// letters mostly don't.
bool near(COLORREF c, int r, int g, int b) {
  return std::abs(GetRValue(c) - r) < 24 && std::abs(GetGValue(c) - g) < 24 && std::abs(GetBValue(c) - b) < 24;
}
bool blue(COLORREF c) { return near(c, 0, 0, 255); }
bool black(COLORREF c) { return near(c, 0, 0, 0); }
// Takes both greens the test pages use, #008000 and #00FF00.
bool green(COLORREF c) { return near(c, 0, 128, 0) || near(c, 0, 255, 0); }
bool red(COLORREF c) { return near(c, 255, 0, 0); }
bool grey(COLORREF c) { return near(c, 128, 128, 128) || near(c, 192, 192, 192); }

class HtmlView : public ::testing::Test {
 protected:
  void SetUp() override {
    notices.clear();
    answer = nullptr;
    ASSERT_TRUE(InitHTMLControl(nullptr));
    // A window class can be registered only once under its name, so the local static does it for
    // the first test and keeps the result for the later ones.
    static bool registered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = owner_proc;
      wc.lpszClassName = u"HtmlOwner";
      return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // The owner and the view share the origin and the size, so a position found in the inner
    // window's pixels can be handed to inject_pen unchanged.
    owner_ = CreateWindowExW(0, u"HtmlOwner", u"owner", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    view_ = CreateWindowExW(0, WC_HTML, u"", WS_CHILD | WS_VISIBLE, 0, 0, 240, 320, owner_,
                            reinterpret_cast<HMENU>(static_cast<std::intptr_t>(12321)), nullptr, nullptr);
    ASSERT_TRUE(view_);
    // Messages go to view_, but the page is painted in this child and the focus ends there, so
    // pixels are read from inner_.
    inner_ = GetWindow(view_, GW_CHILD);
    ASSERT_TRUE(inner_);
  }
  // Destroying the owner takes the view along, and the thread's window state is ended before the
  // next test creates its windows on the same thread.
  void TearDown() override {
    DestroyWindow(owner_);
    platform::win::end_thread(GetCurrentThreadId());
    answer = nullptr;
  }

  // Feeds one page in the order the view expects: clear, the pieces one after another, then the
  // end of the source. A wParam of 0 with DTM_ADDTEXTW means HTML; the plain text test passes 1.
  void show(const std::vector<std::u16string>& pieces) {
    SendMessageW(view_, DTM_CLEAR, 0, 0);
    for (const auto& p : pieces) SendMessageW(view_, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(p.c_str()));
    SendMessageW(view_, DTM_ENDOFSOURCE, 0, 0);
    settle();
  }
  void navigate(const std::u16string& address) {
    SendMessageW(view_, DTM_NAVIGATE, 0x1080, reinterpret_cast<LPARAM>(address.c_str()));
    // Enough for a page from a device file. A web page is still on its way after this, so its
    // tests go on with settle_until().
    settle();
  }
  // The order matters: pumping lets queued work change the page, and UpdateWindow then paints what
  // became invalid, so the pixels read next are current.
  void settle() {
    pump();
    UpdateWindow(inner_);
  }
  // Pumps until `done` holds (fetches finish on the view's worker).
  bool settle_until(const std::function<bool()>& done) {
    // When no message comes, each round waits 20 ms, so the loop gives up after about 20 seconds;
    // messages that wake it early shorten that.
    for (int i = 0; i < 1000; ++i) {
      settle();
      if (done()) return true;
      // Waits on no handles, only on input to the queue, so a finished fetch wakes the loop at
      // once instead of after the full 20 ms.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return false;
  }

  // The owner's picture, kept in bin/test-output for a look.
  void keep_picture(const std::string& name) {
    std::filesystem::create_directories("test-output");
    ASSERT_TRUE(platform::write_png(*platform::window_surface(inner_), "test-output/htmlview_" + name + ".png"));
  }

  COLORREF pixel(int x, int y) {
    // Reads the window's own surface through a temporary DC, so it sees what was last painted, and
    // callers must settle first.
    HDC dc = platform::create_surface_dc(platform::window_surface(inner_));
    const COLORREF c = GetPixel(dc, x, y);
    DeleteDC(dc);
    return c;
  }
  // The rows (of the left 220 columns) that hold a pixel `kind` says yes to.
  std::vector<int> rows_with(const std::function<bool(COLORREF)>& kind, int from = 0, int to = 320) {
    // One DC serves the whole scan; calling pixel() would create and delete one for each of up to
    // 70,400 points.
    HDC dc = platform::create_surface_dc(platform::window_surface(inner_));
    std::vector<int> rows;
    for (int y = from; y < to; ++y)
      for (int x = 0; x < 220; ++x)
        if (kind(GetPixel(dc, x, y))) {
          // A row is listed once, at its first match, and rows come out in ascending order, which
          // bands() relies on.
          rows.push_back(y);
          break;
        }
    DeleteDC(dc);
    return rows;
  }
  // Runs of consecutive rows: the lines of text.
  // `gap` rows without ink may lie inside one (a link's underline below its text).
  static std::vector<std::pair<int, int>> bands(const std::vector<int>& rows, int gap = 0) {
    std::vector<std::pair<int, int>> out;
    for (int y : rows) {
      // Rows 10, 11, 12 and 15 give {10, 12} and {15, 15} with gap 0; with gap 3, 15 is within 12
      // + 1 + 3 and all become {10, 15}.
      if (!out.empty() && y <= out.back().second + 1 + gap) out.back().second = y;
      else out.push_back({y, y});
    }
    return out;
  }

  // Down and up at the same point with nothing between, so the view sees a tap and not a stroke.
  void tap(int x, int y) {
    ASSERT_TRUE(platform::inject_pen(WM_LBUTTONDOWN, x, y));
    ASSERT_TRUE(platform::inject_pen(WM_LBUTTONUP, x, y));
    settle();
  }
  void key(UINT vk) {
    ASSERT_TRUE(platform::inject_key(vk, true));
    ASSERT_TRUE(platform::inject_key(vk, false));
    settle();
  }

  // Returns copies in order of arrival, so the result stays valid when later pumping adds to
  // notices.
  std::vector<Notice> of(UINT code) const {
    std::vector<Notice> out;
    for (const auto& n : notices)
      if (n.code == code) out.push_back(n);
    return out;
  }

  platform::test::TempDevice device_;
  HWND owner_ = nullptr;
  HWND view_ = nullptr;
  HWND inner_ = nullptr;
};

// The pieces cut through the markup: the table opened in the second is closed in the third, so the
// view has to join them before parsing. The three links cover an anchor, a device file and a
// target that is not ASCII. The many short paragraphs at the end make the page taller than the
// view, so that "#part2" can be scrolled to the top.
const std::vector<std::u16string> kArticle = {
    u"<body>",
    u"<table border=0 width=100% cellspacing=0 cellpadding=0><tr><td><b><font color=blue>Title of it</font></b></td></tr>",
    u"<tr><td height=5></td></tr><tr><td><font size=1>2026.12.17 09:30</font></td></tr>"
    u"<tr><td height=10><hr size=1></td></tr></table>",
    u"<p>港口的燈光在今晚重新點亮，市民沿著海岸散步欣賞夜景。The harbour lights are back on tonight "
    u"and people walk along the shore.</p>",
    u"<br><table border=0 width=100% cellspacing=3 cellpadding=0><tr><td><a href=\"#part2\">Part two</a></td></tr>"
    u"<tr><td><a href=\"file://\\second.htm\">Second</a></td></tr><tr><td><a href=\"文章\">文章</a></td></tr></table>",
    u"<br><a name=\"part2\"></a><p><font color=#008000>Part two</font></p><p>one</p><p>two</p><p>three</p>"
    u"<p>four</p><p>five</p><p>six</p><p>seven</p><p>eight</p><p>nine</p><p>ten</p><p>eleven</p><p>twelve</p>"
    u"<p>thirteen</p><p>fourteen</p><p>fifteen</p><p>sixteen</p><p>seventeen</p></body>",
};

// The rows of the article: title, rule, paragraph lines, link lines.
struct ArticleRows {
  std::vector<std::pair<int, int>> title, paragraph, links;
  int rule = -1;
};

TEST_F(HtmlView, TheArticleShowsABlueTitleAGreyRuleAndAWrappedParagraph) {
  show(kArticle);
  keep_picture("article");
  // Only the first 40 rows are searched, because the links further down are blue as well.
  const auto title = bands(rows_with(blue, 0, 40));
  ASSERT_FALSE(title.empty());
  // The rule: a grey row across nearly the whole width, below the title.
  int rule = -1;
  for (int y = title.front().second + 1; y < 120 && rule < 0; ++y) {
    int run = 0;
    for (int x = 0; x < 230; ++x) run += grey(pixel(x, y)) ? 1 : 0;
    // More than 200 of 230 columns must be grey, which text can't reach.
    if (run > 200) rule = y;
  }
  ASSERT_GE(rule, 0);
  // The date line is black too but lies above the rule, so starting below the rule leaves it out.
  const auto below = bands(rows_with(black, rule + 1, 200));
  const auto links = bands(rows_with(blue, rule + 1, 320));
  ASSERT_FALSE(links.empty());
  int lines = 0;
  // Only bands that end above the first link belong to the paragraph; black text after the links
  // is not counted.
  for (auto [top, bottom] : below) lines += bottom < links.front().first ? 1 : 0;
  EXPECT_GE(lines, 3) << "the paragraph wraps within the view";
}

TEST_F(HtmlView, ZoomLevelsChangeHowManyLinesTheParagraphTakes) {
  auto paragraph_lines = [&](int zoom) {
    // The zoom is set before the page is shown, so the layout that follows already uses it.
    SendMessageW(view_, DTM_ZOOMLEVEL, 0, zoom);
    show(kArticle);
    int rule = -1;
    for (int y = 0; y < 200 && rule < 0; ++y) {
      int run = 0;
      // Every second column is sampled, 115 in all, so the threshold is half of that in the test
      // above.
      for (int x = 0; x < 230; x += 2) run += grey(pixel(x, y)) ? 1 : 0;
      if (run > 100) rule = y;
    }
    const auto links = bands(rows_with(blue, rule + 1, 320));
    int lines = 0;
    // Large text can push the links out of the view; then there is no blue row to stop at and the
    // scan goes to the bottom.
    for (auto [top, bottom] : bands(rows_with(black, rule + 1, links.empty() ? 320 : links.front().first))) {
      (void)top, (void)bottom;
      ++lines;
    }
    return lines;
  };
  const int normal = paragraph_lines(2);
  EXPECT_LT(paragraph_lines(0), normal);
  EXPECT_GT(paragraph_lines(4), normal);
  EXPECT_EQ(paragraph_lines(9), normal) << "an unknown level is level 2";
}

TEST_F(HtmlView, LinkTapsReachTheOwnerInUtf8AndUntakenOnesAreFollowed) {
  device_.write_file("second.htm", "<body><p><font color=#00FF00>second page</font></p></body>");
  show(kArticle);
  keep_picture("links");
  // Starting at row 60 skips the blue title. The gap of 3 joins a link's underline to its text;
  // otherwise the underline would be a band of its own and links[2] would not be the third link.
  const auto links = bands(rows_with(blue, 60, 320), 3);
  ASSERT_GE(links.size(), 3u);

  // The Chinese target arrives as its UTF-8 bytes; the owner takes it.
  answer = [](const Notice& n) { return n.code == NM_HOTSPOT ? 1 : 0; };
  // This link comes first because the owner takes it and the page stays put. The anchor tap
  // scrolls the page, after which the measured rows no longer hold.
  tap(10, (links[2].first + links[2].second) / 2);
  ASSERT_EQ(of(NM_HOTSPOT).size(), 1u);
  EXPECT_EQ(of(NM_HOTSPOT)[0].target, "\xE6\x96\x87\xE7\xAB\xA0");

  // "#part2" left to the view scrolls the anchor to the top.
  answer = nullptr;
  tap(10, (links[0].first + links[0].second) / 2);
  EXPECT_EQ(of(NM_HOTSPOT).back().target, "#part2");
  // The only green text is the paragraph right behind the anchor, so its first row shows where the
  // anchor ended up.
  const auto green_rows = rows_with(green, 0, 320);
  ASSERT_FALSE(green_rows.empty());
  EXPECT_LT(green_rows.front(), 20) << "the anchor's text is at the top";
}

TEST_F(HtmlView, DownTwiceAndEnterActivateTheSecondLinkAndAFileAddressLoads) {
  device_.write_file("second.htm", "<body><p><font color=#00FF00>second page</font></p></body>");
  show(kArticle);
  // Keys go to the window with the focus, so this has to precede the first key().
  SetFocus(view_);
  EXPECT_EQ(GetFocus(), inner_) << "the view hands the focus to its inner window";
  // No link is chosen at first: the first Down picks "#part2", the second the file link, and Enter
  // activates that one.
  key(VK_DOWN);
  key(VK_DOWN);
  key(VK_RETURN);
  ASSERT_EQ(of(NM_HOTSPOT).size(), 1u);
  EXPECT_EQ(of(NM_HOTSPOT)[0].target, "file://\\second.htm");
  EXPECT_TRUE(rows_with(blue).empty()) << "the article has gone";
  EXPECT_FALSE(rows_with(green).empty()) << "the second page is shown";
}

TEST_F(HtmlView, PicturesTheOwnerAnswersAreShownAtTheirSizeAndWithheldOnesStayEmpty) {
  answer = [](const Notice& n) { return n.code == NM_INLINE_IMAGE ? 1 : 0; };
  show({u"<body><img src=\"a.bmp\"><img src=\"b.bmp\"></body>"});
  const auto requests = of(NM_INLINE_IMAGE);
  // The owner is asked once for each img. Answering nonzero promises the picture for later, to be
  // delivered with DTM_SETIMAGE under the cookie of the request.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "a.bmp");
  EXPECT_NE(requests[0].cookie, requests[1].cookie);

  BITMAPINFO bi{};
  // The negative height makes the rows top-down; 20 by 10 pixels at 32 bits are the 200 values
  // filled below.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 20, -10, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  // A 32-bit DIB pixel is 0x00RRGGBB, so this is red; the same number as a COLORREF would be blue.
  for (int i = 0; i < 200; ++i) static_cast<std::uint32_t*>(bits)[i] = 0x00FF0000;
  // The height comes before the width: 10 rows and 20 columns, as measured below. With TRUE an
  // accepted bitmap passes to the view, so the test doesn't delete it.
  INLINEIMAGEINFO info{requests[0].cookie, 10, 20, bitmap, TRUE};
  EXPECT_TRUE(SendMessageW(view_, DTM_SETIMAGE, 0, reinterpret_cast<LPARAM>(&info)));
  settle();
  const auto red_rows = rows_with(red);
  ASSERT_FALSE(red_rows.empty());
  EXPECT_EQ(red_rows.back() - red_rows.front() + 1, 10);
  int red_columns = 0;
  for (int x = 0; x < 240; ++x) red_columns += red(pixel(x, red_rows.front())) ? 1 : 0;
  EXPECT_EQ(red_columns, 20);
  EXPECT_FALSE(rows_with(grey).empty()) << "the withheld picture is an empty box";

  // A cookie handed out once is spent; one never handed out and one of a cleared page are refused.
  for (DWORD cookie : {requests[0].cookie, 999u, requests[1].cookie}) {
    // The second request was never answered, so its cookie is valid until the page is cleared.
    // Clearing only on its turn makes the clearing itself the reason for the refusal.
    if (cookie == requests[1].cookie) SendMessageW(view_, DTM_CLEAR, 0, 0);
    HBITMAP other = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    INLINEIMAGEINFO refused{cookie, 10, 20, other, TRUE};
    EXPECT_FALSE(SendMessageW(view_, DTM_SETIMAGE, 0, reinterpret_cast<LPARAM>(&refused))) << cookie;
    EXPECT_TRUE(DeleteObject(other)) << "the bitmap stays the caller's";
  }
}

TEST_F(HtmlView, ShrinkingScalesAWidePictureToTheViewAndWithoutItThePictureIsCut) {
  answer = [](const Notice& n) { return n.code == NM_INLINE_IMAGE ? 1 : 0; };
  auto red_width = [&](bool shrink) {
    SendMessageW(view_, DTM_ENABLESHRINK, 0, shrink);
    // Drops the request of the previous round, so at(0) below is the cookie of the page just shown
    // and not a spent one.
    notices.clear();
    show({u"<body><img src=\"wide.bmp\"></body>"});
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 400, -40, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    for (int i = 0; i < 400 * 40; ++i) static_cast<std::uint32_t*>(bits)[i] = 0x00FF0000;
    // 400 pixels are wider than the 240-pixel view, so both settings have something to do.
    INLINEIMAGEINFO info{of(NM_INLINE_IMAGE).at(0).cookie, 40, 400, bitmap, TRUE};
    EXPECT_TRUE(SendMessageW(view_, DTM_SETIMAGE, 0, reinterpret_cast<LPARAM>(&info)));
    settle();
    const auto rows = rows_with(red);
    // The caller's expectations then fail on zeros, instead of rows.front() being read from an
    // empty vector.
    if (rows.empty()) return std::pair<int, int>{0, 0};
    int columns = 0;
    for (int x = 0; x < 240; ++x) columns += red(pixel(x, rows.front())) ? 1 : 0;
    return std::pair<int, int>{columns, static_cast<int>(rows.size())};
  };
  const auto [shrunk_width, shrunk_height] = red_width(true);
  EXPECT_GT(shrunk_width, 200);
  EXPECT_LE(shrunk_width, 240);
  // The proportions are kept: scaled to a width of 230, for instance, the 40 rows become 40 * 230
  // / 400 = 23.
  EXPECT_LT(shrunk_height, 40) << "the height shrinks with the width";
  const auto [cut_width, cut_height] = red_width(false);
  EXPECT_EQ(cut_height, 40);
  EXPECT_GT(cut_width, shrunk_width) << "cut at the right edge, not scaled";
}

TEST_F(HtmlView, ANavigatedWebPageFetchesItsPicturesAndMissingOrForeignAddressesShowTheErrorPage) {
  fixture::Server server;
  server.add_route("@path /pics/page.htm\nHTTP/1.1 200 OK\nContent-Type: text/html; charset=utf-8\n\n"
                   "<body><img src=\"/red.bmp\"><br><img src=\"green.bmp\"></body>");
  // The two pictures test both kinds of relative address: "/red.bmp" is taken from the server's
  // root, "green.bmp" from the page's folder /pics/.
  server.add_route("@path /red.bmp\nHTTP/1.1 200 OK\nContent-Type: image/bmp\n\n" + bmp(30, 12, RGB(255, 0, 0)));
  server.add_route("@path /pics/green.bmp\nHTTP/1.1 200 OK\nContent-Type: image/bmp\n\n" + bmp(30, 12, RGB(0, 255, 0)));
  navigate(platform::utf8_to_utf16(server.url("/pics/page.htm")));
  // No answer is set, so the view fetches both pictures itself. They arrive independently, hence
  // the wait for both colours.
  EXPECT_TRUE(settle_until([&] { return !rows_with(red).empty() && !rows_with(green).empty(); }));
  // The owner is asked about each picture even when the view ends up fetching it.
  EXPECT_EQ(of(NM_INLINE_IMAGE).size(), 2u);

  // The picture page has no text, so black pixels can come only from the error page. One address
  // names a file that doesn't exist, the other a scheme that isn't loaded.
  for (const char16_t* address : {u"file://\\missing.htm", u"ftp://127.0.0.1/x.htm"}) {
    navigate(address);
    EXPECT_TRUE(settle_until([&] { return !rows_with(black).empty(); })) << "the error page has text";
    EXPECT_TRUE(rows_with(red).empty());
  }
}

// A text shown and then a web address: the text stays on the screen until the page comes.
TEST_F(HtmlView, ATextStaysUntilTheWebPageNavigatedAfterItComes) {
  fixture::Server server;
  // The gate holds the answer back until open_gate(), which gives the test a moment when the
  // request is out and no page has come.
  server.add_route("@path /later.htm\n@gate later 0\nHTTP/1.1 200 OK\nContent-Type: text/html\n\n"
                   "<body><p><font color=\"#FF0000\">Later</font></p></body>");
  show({u"<body><p>Now</p></body>"});
  ASSERT_FALSE(rows_with(black).empty());
  navigate(platform::utf8_to_utf16(server.url("/later.htm")));
  // Without this wait the checks below could run before the fetch has begun and would prove
  // nothing about the text staying.
  ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(10)));
  settle();
  EXPECT_FALSE(rows_with(black).empty()) << "the text is still shown";
  EXPECT_TRUE(rows_with(red).empty());
  server.open_gate("later");
  EXPECT_TRUE(settle_until([&] { return !rows_with(red).empty() && rows_with(black).empty(); }));
}

TEST_F(HtmlView, APenStrokeSelectsTextAndTheSelectionComesAsAStream) {
  show({u"<body><p>alpha beta gamma</p><p>delta</p></body>"});
  // A value that is neither null nor a real stream, so the null check below shows that the view
  // writes the pointer even when it returns false.
  IStream* stream = reinterpret_cast<IStream*>(1);
  WORD zero = 0;
  EXPECT_FALSE(SendMessageW(view_, DTM_SELECTIONSTREAM, reinterpret_cast<WPARAM>(&zero), reinterpret_cast<LPARAM>(&stream)));
  EXPECT_EQ(stream, nullptr) << "nothing selected";

  const auto lines = bands(rows_with(black));
  ASSERT_EQ(lines.size(), 2u);
  const int first = (lines[0].first + lines[0].second) / 2, second = (lines[1].first + lines[1].second) / 2;
  ASSERT_TRUE(platform::inject_pen(WM_LBUTTONDOWN, 6, first));
  // The moves between down and up turn the touch into a stroke; it starts at the left of the first
  // line and ends within the second.
  ASSERT_TRUE(platform::inject_pen(WM_MOUSEMOVE, 100, first));
  ASSERT_TRUE(platform::inject_pen(WM_MOUSEMOVE, 20, second));
  ASSERT_TRUE(platform::inject_pen(WM_LBUTTONUP, 20, second));
  settle();
  ASSERT_TRUE(SendMessageW(view_, DTM_SELECTIONSTREAM, reinterpret_cast<WPARAM>(&zero), reinterpret_cast<LPARAM>(&stream)));
  ASSERT_NE(stream, nullptr);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  // Paragraphs are joined by a CR LF pair: 16 + 2 + 5 = 23 units, so Stat must report 46 bytes,
  // with no terminator counted.
  const std::u16string expected = u"alpha beta gamma\r\ndelta";
  EXPECT_EQ(stat.cbSize.QuadPart, expected.size() * 2);
  std::u16string text(expected.size(), u'\0');
  ULONG read = 0;
  EXPECT_EQ(stream->Read(text.data(), static_cast<ULONG>(text.size() * 2), &read), S_OK);
  EXPECT_EQ(text, expected);
  stream->Release();
}

TEST_F(HtmlView, HoldingThePenAsksTheOwnerForTheContextMenu) {
  // Time stands still unless the test advances it, so the hold can be measured to the millisecond.
  platform::test::FakeClockScope clock;
  answer = [](const Notice& n) { return n.code == NM_CONTEXTMENU ? 1 : 0; };
  show({u"<body><p>hold here</p></body>"});
  ASSERT_TRUE(platform::inject_pen(WM_LBUTTONDOWN, 10, 10));
  // The press must be handled before the clock moves, so that the hold is timed from here: 799 ms
  // bring no request, and one more makes it 800 and brings it.
  settle();
  clock.clock().advance(799);
  settle();
  EXPECT_TRUE(of(NM_CONTEXTMENU).empty());
  clock.clock().advance(1);
  settle();
  EXPECT_EQ(of(NM_CONTEXTMENU).size(), 1u);
  ASSERT_TRUE(platform::inject_pen(WM_LBUTTONUP, 10, 10));
  settle();
}

TEST_F(HtmlView, WmSetTextWithAnEmptyTextClearsAndPlainTextIsShownAsItIs) {
  SendMessageW(view_, DTM_CLEAR, 0, 0);
  // A wParam of 1 marks plain text, so the tags are shown as characters and not read as markup.
  SendMessageW(view_, DTM_ADDTEXTW, 1, reinterpret_cast<LPARAM>(u"<b>not bold</b>"));
  SendMessageW(view_, DTM_ENDOFSOURCE, 0, 0);
  settle();
  EXPECT_FALSE(rows_with(black).empty());
  SendMessageW(view_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
  settle();
  EXPECT_TRUE(rows_with(black).empty());
}

}  // namespace

// A memory stream: what is written is read back, Stat gives the size, both interfaces are the
// same object.
TEST(MemoryStream, WritesSeeksReadsAndAnswersForBothInterfaces) {
  // A null handle lets the stream allocate its own memory, and TRUE has it freed with the last
  // Release.
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  // The zero byte in the middle shows that the stream counts bytes and doesn't stop at a string
  // end; the comparison below therefore gives the length 4 explicitly.
  const char data[4] = {'a', 'b', '\0', 'd'};
  ULONG n = 0;
  EXPECT_EQ(stream->Write(data, 4, &n), S_OK);
  EXPECT_EQ(n, 4u);
  LARGE_INTEGER zero{};
  ULARGE_INTEGER at{};
  // Writing leaves the position at 4, so without going back the read would find nothing.
  EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_SET, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 0u);
  char back[8] = {};
  // Asks for 8 bytes where 4 remain: a short read still succeeds, and n tells how much came.
  EXPECT_EQ(stream->Read(back, sizeof back, &n), S_OK);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(back, 4), std::string(data, 4));
  STATSTG stat{};
  EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 4u);
  // STATFLAG_NONAME asks for no name, so there is no string for the caller to free.
  EXPECT_EQ(stat.pwcsName, nullptr);
  LARGE_INTEGER before{};
  before.QuadPart = -1;
  EXPECT_NE(stream->Seek(before, STREAM_SEEK_SET, nullptr), S_OK) << "no position before the start";

  IStream* as_stream = nullptr;
  IUnknown* as_unknown = nullptr;
  EXPECT_EQ(stream->QueryInterface(IID_IStream, reinterpret_cast<void**>(&as_stream)), S_OK);
  EXPECT_EQ(stream->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&as_unknown)), S_OK);
  // COM requires that asking for IUnknown gives the same pointer whichever interface is asked, so
  // the two can be compared.
  EXPECT_EQ(static_cast<IUnknown*>(as_stream), as_unknown);
  EXPECT_EQ(as_stream, stream);
  constexpr IID kOther = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Starts as a non-null value to show that a refused QueryInterface sets the pointer to null.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(stream->QueryInterface(kOther, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  as_stream->Release();
  as_unknown->Release();
  // One reference from creation and two from QueryInterface; with those two released, this is the
  // last and must report 0.
  EXPECT_EQ(stream->Release(), 0u);
}

TEST(MemoryStream, StartsWithTheBytesOfALocalBlockAndFreesItWhenAsked) {
  auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, 3));
  ASSERT_NE(block, nullptr);
  std::copy_n("xyz", 3, block);
  EXPECT_EQ(LocalSize(block), 3u);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
  char back[3] = {};
  ULONG n = 0;
  // The stream takes its size from the block and starts at position 0, so it can be read without a
  // write or a seek.
  EXPECT_EQ(stream->Read(back, 3, &n), S_OK);
  EXPECT_EQ(std::string(back, n), "xyz");
  stream->Release();  // frees the block (the leak checker would see it otherwise)

  int not_a_block = 0;
  // LocalFree returns null on success and its argument on failure, so getting the pointer back is
  // the refusal.
  EXPECT_EQ(LocalFree(&not_a_block), &not_a_block);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(LocalAlloc(0x2, 4), nullptr) << "moveable memory is not offered";
}

TEST(PicturesFromFiles, SHLoadDIBitmapReadsADevicePictureAndRefusesOthers) {
  platform::test::TempDevice device;
  device.write_file("pic.bmp", bmp(7, 5, RGB(0, 0, 255)));
  // Present but not a picture, so that a bad format can be told from a missing file by the last
  // error.
  device.write_file("junk.bmp", "not a picture");
  HBITMAP bitmap = SHLoadDIBitmap(u"\\pic.bmp");
  ASSERT_NE(bitmap, nullptr);
  BITMAP info{};
  ASSERT_TRUE(GetObjectW(bitmap, sizeof info, &info));
  EXPECT_EQ(info.bmWidth, 7);
  EXPECT_EQ(info.bmHeight, 5);
  // The loaded bitmap belongs to the caller.
  DeleteObject(bitmap);
  EXPECT_EQ(SHLoadDIBitmap(u"\\missing.bmp"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SHLoadDIBitmap(u"\\junk.bmp"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);
}

// Addresses a page names, read against the page's own address.
TEST(PageAddresses, RelativeAddressesResolveAgainstThePage) {
  using platform::htmlview::resolve_address;
  // The page's own last part, query included, is dropped before the address is joined: from
  // /a/b/page.htm?q=1, "pic.png" becomes /a/b/pic.png, and "../pic.png" also drops b. A base
  // without a path gains a slash, a lone fragment replaces the old one, a full address is kept as
  // written, and device file addresses are split at backslashes.
  struct Case {
    const char* base;
    const char* address;
    const char* expected;
  } cases[] = {
      {"http://h:81/a/b/page.htm?q=1", "pic.png", "http://h:81/a/b/pic.png"},
      {"http://h:81/a/b/page.htm", "../pic.png", "http://h:81/a/pic.png"},
      {"http://h:81/a/b/page.htm", "./c/pic.png", "http://h:81/a/b/c/pic.png"},
      {"http://h:81/a/b/page.htm", "/pic.png", "http://h:81/pic.png"},
      {"http://h:81", "pic.png", "http://h:81/pic.png"},
      {"https://h/a/page.htm", "//other/x.png", "https://other/x.png"},
      {"http://h/a/page.htm#top", "#part2", "http://h/a/page.htm#part2"},
      {"http://h/a/page.htm", "FILE://\\x.htm", "FILE://\\x.htm"},
      {"file://\\Windows\\Help\\a.htm", "b.gif", "file://\\Windows\\Help\\b.gif"},
      {"file://\\Windows\\Help\\a.htm", "..\\b.gif", "file://\\Windows\\b.gif"},
      {"", "pic.png", "pic.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_address(c.base, c.address), c.expected) << c.base << " + " << c.address;

  using platform::htmlview::Scheme;
  // Schemes are matched whatever their case. An unknown scheme is Other, while text that has none,
  // such as a script call, is None.
  EXPECT_EQ(platform::htmlview::scheme_of("HTTP://x"), Scheme::Http);
  EXPECT_EQ(platform::htmlview::scheme_of("ftp://x"), Scheme::Other);
  EXPECT_EQ(platform::htmlview::scheme_of("pelmorss.next()"), Scheme::None);
  // The fragment is cut off and the slashes turn into the backslashes of a device path.
  EXPECT_EQ(platform::htmlview::file_path_of("file:///Windows/a.htm#x"), u"\\Windows\\a.htm");
}

TEST(PageAddresses, PageBytesAreDecodedByTheCharsetTheyName) {
  using platform::htmlview::page_text;
  // The bytes are Big5 and the result is UTF-8, two bytes becoming one character of three.
  EXPECT_EQ(page_text("\xA4\xA4\xA4\xE5", "text/html; charset=big5"), "中文");
  // With no content type, the charset comes from the page's own meta tag, which stays in the text.
  EXPECT_EQ(page_text("<meta charset=\"big5\">\xA4\xA4", ""), "<meta charset=\"big5\">中");
  // The literal is split because a hex escape takes in as many hex digits as follow: in one piece,
  // "abc" would become part of \xBF.
  EXPECT_EQ(page_text("\xEF\xBB\xBF" "abc", "text/html; charset=big5"), "abc") << "the byte-order mark wins";
  // With neither a header nor a meta tag naming a charset, the bytes are read as UTF-8.
  EXPECT_EQ(page_text("\xE4\xB8\xAD", ""), "中");
}
