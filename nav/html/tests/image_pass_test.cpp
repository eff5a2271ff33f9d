// The image pass of the viewer: pictures from the network one request at a time, from the
// data folder and from the resource packages; failures; the relayout after a picture without a
// height; Stop and a new page during a request; the picture buffer's limit.
#include <algorithm>
#include <atomic>
#include <cstdlib>

#if defined(__has_include)
#if __has_include(<sanitizer/allocator_interface.h>) && (defined(__SANITIZE_ADDRESS__) || defined(__has_feature))
#include <sanitizer/allocator_interface.h>
// Turns on the allocation check of the declared-length test; without it that test still checks the
// requests and the slots.
#define HTML_TEST_MALLOC_HOOKS 1
#endif
#endif

#include "nav/html/html_sizes.h"
#include "nav/html/tests/scripted_web.h"
#include "nav/html/tests/viewer_fixture.h"

namespace {

using painttest::png_of;
using viewertest::Viewer;

// 4 x 4 solid blue; 2 x 2 green over yellow (a cell tile); 4 x 40 red (a tall picture).
const char* kBlue4 = "pix 4 4\nb #0000FF\n---\nbbbb\nbbbb\nbbbb\nbbbb\n";
// Each row has its own colour, so a tiled area shows equal shares of green and yellow.
const char* kTile = "pix 2 2\ng #00FF00\ny #FFFF00\n---\ngg\nyy\n";
std::string tall_pix() {
  std::string pix = "pix 4 40\nr #FF0000\n---\n";
  for (int i = 0; i < 40; ++i) pix += "rrrr\n";
  return pix;
}

// The rows and columns of the back buffer (inside x0..x1, y0..y1) holding a colour.
struct Box {
  // The start values are inside out, so the first matching pixel sets all four edges. While count
  // is 0 the edges mean nothing.
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1, count = 0;
};

class ImagePass : public Viewer {
 protected:
  // Both end coordinates are included, and the defaults cover the whole 240 x 320 view. Only exact
  // colour matches count, so blended pixels are left out.
  Box find_colour(NavRGB colour, int x0 = 0, int y0 = 0, int x1 = 239, int y1 = 319) {
    Box b;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (at(x, y) == colour) {
          b.left = std::min(b.left, x);
          b.right = std::max(b.right, x);
          b.top = std::min(b.top, y);
          b.bottom = std::max(b.bottom, y);
          ++b.count;
        }
    return b;
  }
  // The top row of the first dark pixel of text at or below y0.
  int text_top(int y0 = 0) {
    // Looks at the left 200 columns only and gives -1 when no black pixel is found, which callers
    // assert against before using the row.
    for (int y = y0; y < 320; ++y)
      for (int x = 0; x < 200; ++x)
        if (at(x, y) == painttest::kBlack) return y;
    return -1;
  }
};

// Each answer is held behind a gate, so the list of requests can be read while exactly one of them
// is outstanding. The page names "a.png" twice but the expected order has it once.
TEST_F(ImagePass, PicturesComeOneRequestAtATimeInStreamOrderAndFailuresAreNotFetchedAgain) {
  picture_route("/page/missing.png", png_of(kBlue4), "missing", "404 Not Found");
  picture_route("/page/a.png", png_of(kBlue4), "a");
  picture_route("/page/tbg.png", png_of(kBlue4), "tbg", "404 Not Found");
  picture_route("/page/cell.png", png_of(kTile), "cell");
  set_rect(240, 320);
  set_data("<body><img src=\"missing.png\"><br>"
           "<img src=\"a.png\" width=4 height=4> <img src=\"a.png\" width=4 height=4><br>"
           "<table background=\"tbg.png\" width=120><tr><td background=\"cell.png\" width=100 height=60>cell</td>"
           "</tr></table></body>");
  const std::vector<std::string> order = {"/page/missing.png", "/page/a.png", "/page/tbg.png", "/page/cell.png"};
  const std::vector<std::string> gates = {"missing", "a", "tbg", "cell"};
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Turn i waits for i + 1 requests and then drains. The list must be just the first i + 1
    // paths, which shows that no later picture was asked for while this gate was closed.
    ASSERT_TRUE(server_.wait_for_requests(i + 1, std::chrono::seconds(20)));
    drain();
    EXPECT_EQ(request_paths(), std::vector<std::string>(order.begin(), order.begin() + static_cast<long>(i) + 1))
        << "while the gate of " << gates[i] << " is closed";
    EXPECT_EQ(count(HTML_NOTIFY_LOADED), 0);
    // The answer completes the request, and the pass starts the next one at once.
    const int fetching = view_->fetch_slot;
    server_.open_gate(gates[i]);
    // The slot was noted before the gate opened, so a change means the pass has moved on. After
    // the last picture there may be no further slot to move to, hence the second condition.
    ASSERT_TRUE(pump_until([&] { return view_->fetch_slot != fetching || loaded(); }));
  }
  ASSERT_TRUE(pump_until([&] { return loaded(); }));
  drain();
  EXPECT_EQ(request_paths(), order) << "one request per address, the failed table background once";
  EXPECT_EQ(count(HTML_NOTIFY_LOADED), 1);
  shot("image_pass");

  // The 404 image is the broken-image picture (its red cross), the two "a.png" images share
  // one picture, and the cell's picture is tiled inside the cell.
  const int first_image = first_of(HTML_IMAGE);
  ASSERT_GE(first_image, 0);
  // A failed picture has its slot byte replaced by this mark, which is what makes the painter's
  // fallback testable from the stream.
  EXPECT_EQ(view_->stream[first_image + HtmlImageItem::slot], HTML_NO_SLOT);
  const Box cross = find_colour(painttest::kRed, 0, 0, 40, 20);
  EXPECT_GT(cross.count, 4) << "the broken-image cross";
  const Box blue = find_colour(painttest::kPicBlue, 0, 16, 60, 60);
  EXPECT_EQ(blue.count, 32) << "two 4 x 4 pictures";
  const Box green = find_colour(painttest::kPicGreen);
  const Box yellow = find_colour(painttest::kPicYellow);
  // One tile has 2 green and 2 yellow pixels, so more than 200 of either needs over 100 tiles. The
  // 100 x 60 cell has room for about 3000 of each, less the text.
  EXPECT_GT(green.count, 200) << "tiled, not drawn once";
  EXPECT_GT(yellow.count, 200);
  EXPECT_LE(green.right, 125) << "inside its cell";
  const int table = first_of(HTML_TABLE);
  ASSERT_GE(table, 0);
  EXPECT_FALSE(HtmlImage_Has(view_, view_->stream[table + HtmlTableItem::slot]));
}

TEST_F(ImagePass, APictureWithoutHeightPushesTheTextDownAndThePageIsLaidOutAgain) {
  picture_route("/page/tall.png", png_of(tall_pix()), "tall");
  set_rect(240, 320);
  set_data("<body><img src=\"tall.png\"><br>below</body>");
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(20)));
  drain();
  const int before = text_top();
  ASSERT_GE(before, 0);
  EXPECT_EQ(find_colour(painttest::kPicRed).count, 0);
  // Read before the gate opens, because the relayout replaces the line heights this one is
  // compared with.
  const int first_line = HtmlPaint_LineHeight(view_, 0);
  server_.open_gate("tall");
  ASSERT_TRUE(pump_until([&] { return loaded(); }));
  // Starts below the 40 rows of the picture, so the row found belongs to the text under it.
  const int after = text_top(41);
  shot("tall_picture");
  EXPECT_EQ(find_colour(painttest::kPicRed).count, 160) << "the 4 x 40 picture";
  const int line = view_->size_heights[view_->base_size];
  // If the first line was 16 rows high, for example, the picture adds 40 - 16 = 24 rows and the
  // text has to move by exactly that.
  EXPECT_EQ(after - before, 40 - first_line) << "moved down as far as the picture is taller than its line";
  EXPECT_EQ(view_->image_without_height, 0);
  EXPECT_EQ(view_->relayout_forced, 0);
  EXPECT_EQ(count(HTML_NOTIFY_LOADED), 1);
  // The relayout laid the line out at the picture's height: its text sits below it.
  int text = -1;
  // Keeps the last text item, which is the word after the line break.
  for (int o = 0; o < view_->stream_length; o = HtmlDoc_Next(view_, o))
    if (view_->stream[o] == HTML_TEXT) text = o;
  ASSERT_GE(text, 0);
  EXPECT_GE(HtmlDoc_Y(view_->stream, text), 40 + line);
}

TEST_F(ImagePass, LocalPicturesStayInsideTheDataFolderAndNeverReachTheNetwork) {
  data_file("pic.png", png_of(kBlue4));
  // A decoy of the same name that is no picture: if the plain file address were looked up here,
  // the width of 4 checked at the end could not come out.
  std::ofstream(device_.fs() / "pic.png", std::ios::binary) << "outside the data folder";
  show("<body><img src=\"res:/mviewer.bar?8\"><img src=\"res:/mviewer.bar\" alt=\"r\">"
       "<img src=\"file:///pic.png\"><img src=\"file:///../pic.png\" alt=\"u\">"
       "<img src=\"file:////etc/passwd\" alt=\"p\"></body>");
  EXPECT_TRUE(server_.requests().empty());
  const std::vector<int> images = all_of(HTML_IMAGE);
  ASSERT_EQ(images.size(), 5u);
  // Slot byte of the i-th image in stream order, which is the order of the addresses in the page
  // above.
  auto slot = [&](int i) { return view_->stream[images[static_cast<std::size_t>(i)] + HtmlImageItem::slot]; };
  IImage* resource = HtmlImage_Get(view_, slot(0));
  ASSERT_NE(resource, nullptr) << "resource image 8";
  // The same resource loaded directly gives the size to compare with. This reference belongs to
  // the test and is released after the comparison.
  IImage* expected = IShell_LoadResObject(shell_, "mviewer.bar", 8, 0);
  ASSERT_NE(expected, nullptr);
  NavImageInfo a{}, b{};
  IImage_GetInfo(resource, &a);
  IImage_GetInfo(expected, &b);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  IImage_Release(expected);
  // These are the package address without a number, the path climbing out of the folder and the
  // absolute path. They keep a slot with no picture in it, unlike a failed download, which loses
  // its slot.
  for (int i : {1, 3, 4}) {
    EXPECT_NE(slot(i), HTML_NO_SLOT) << "image " << i << " is not marked failed";
    EXPECT_FALSE(HtmlImage_Has(view_, slot(i))) << "image " << i << " loads nothing";
  }
  EXPECT_EQ(HtmlImage_Width(view_, slot(2)), 4) << "the data folder's picture";
  EXPECT_EQ(count(HTML_NOTIFY_LOADED), 1);
}

#ifdef HTML_TEST_MALLOC_HOOKS
// Atomic because allocations on any thread run the hook while the test thread resets and reads the
// value.
std::atomic<std::size_t> g_largest{0};
std::atomic<bool> g_watching{false};
// Runs inside the allocator, so it must not allocate itself; it only touches the two atomics.
void on_malloc(const volatile void*, std::size_t size) {
  if (!g_watching.load(std::memory_order_relaxed)) return;
  std::size_t seen = g_largest.load(std::memory_order_relaxed);
  // A failed exchange reloads seen with the current maximum, so the loop ends once this size is
  // stored or another thread has stored one at least as large.
  while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
  }
}
void on_free(const volatile void*) {}
#endif

TEST_F(ImagePass, DeclaredLengthsBeyondTheLimitAreNotAllocatedAndAZeroLengthGetsTheDefaultBuffer) {
#ifdef HTML_TEST_MALLOC_HOOKS
  // A static, so the hooks go in once per process even when the test is repeated. They stay in
  // afterwards, and g_watching keeps them idle.
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
  (void)installed;
#endif
  const std::vector<std::uint8_t> png = png_of(kBlue4);
  const std::string hundred(100, 'x');
  // The largest signed 32-bit value, then two that read as -16 and -1 when signed and wrap round
  // to small numbers when a little is added.
  for (const std::uint32_t length : {0x7FFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(length);
    seen_.clear();
    htmltest::ScriptedWeb* web = htmltest::ScriptedWeb_New(shell_);
    htmltest::ScriptedWeb_Add(web, {200, "image/png", length, hundred});
    IHtmlViewer_SetOption(viewer_, HTMLOPT_WEB, reinterpret_cast<std::uintptr_t>(htmltest::ScriptedWeb_Web(web)));
#ifdef HTML_TEST_MALLOC_HOOKS
    // The maximum is cleared before watching starts, so only allocations made while the page is
    // shown are counted.
    g_largest = 0;
    g_watching = true;
#endif
    show("<body><img src=\"http://pictures.example/p.png\" alt=\"p\"></body>");
#ifdef HTML_TEST_MALLOC_HOOKS
    g_watching = false;
    // The bound is 2 MiB, a 1024th of the smallest declared length, which leaves room for the
    // ordinary allocations of showing a page.
    EXPECT_LE(g_largest.load(), std::size_t{2} << 20) << "nothing near the declared length was allocated";
#endif
    EXPECT_EQ(htmltest::ScriptedWeb_Requests(web).size(), 1u);
    const int image = first_of(HTML_IMAGE);
    EXPECT_EQ(view_->stream[image + HtmlImageItem::slot], HTML_NO_SLOT) << "failed";
    IHtmlViewer_SetOption(viewer_, HTMLOPT_WEB, 0);
    ScriptedWeb_Web(web)->ops->Release(htmltest::ScriptedWeb_Web(web));
  }

  // Length 0: the 51,200-byte buffer takes the 100-byte PNG body.
  seen_.clear();
  std::string body(png.begin(), png.end());
  htmltest::ScriptedWeb* web = htmltest::ScriptedWeb_New(shell_);
  htmltest::ScriptedWeb_Add(web, {200, "image/png", 0, body});
  IHtmlViewer_SetOption(viewer_, HTMLOPT_WEB, reinterpret_cast<std::uintptr_t>(htmltest::ScriptedWeb_Web(web)));
  show("<body><img src=\"http://pictures.example/p.png\"></body>");
  const int image = first_of(HTML_IMAGE);
  EXPECT_EQ(htmltest::ScriptedWeb_Requests(web).size(), 1u);
  EXPECT_LE(body.size(), 100u);
  // A width of 4 means the whole body arrived and was decoded although no length was declared.
  EXPECT_EQ(HtmlImage_Width(view_, view_->stream[image + HtmlImageItem::slot]), 4)
      << int(view_->stream[image + HtmlImageItem::slot]);
  IHtmlViewer_SetOption(viewer_, HTMLOPT_WEB, 0);
  ScriptedWeb_Web(web)->ops->Release(htmltest::ScriptedWeb_Web(web));
}

TEST_F(ImagePass, TheLimitIsASetting) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kHostRegistryKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Set below the size of the test PNG, which is asserted further down; a smaller PNG would fit
  // and prove nothing about the limit.
  DWORD value = 64;
  ASSERT_EQ(RegSetValueExW(key, kHtmlPictureLimitValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                           sizeof value),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(HtmlImage_PictureLimit(), 64u);
  const std::vector<std::uint8_t> png = png_of(kBlue4);
  ASSERT_GT(png.size(), 64u);
  picture_route("/page/p.png", png);
  show("<body><img src=\"p.png\" alt=\"p\"></body>");
  const int image = first_of(HTML_IMAGE);
  EXPECT_EQ(view_->stream[image + HtmlImageItem::slot], HTML_NO_SLOT) << "a declared length above the limit fails";
}

TEST_F(ImagePass, StopAndANewPageDuringARequestAttachNothingLater) {
  picture_route("/page/held.png", png_of(kBlue4), "held");
  set_rect(240, 320);
  set_data("<body><img src=\"held.png\"></body>");
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(20)));
  drain();
  IHtmlViewer_Stop(viewer_);
  // Stop in the middle of a request ends the loading and reports it once; a second Stop finds
  // nothing to end and must stay silent.
  EXPECT_EQ(count(HTML_NOTIFY_LOADED), 1);
  IHtmlViewer_Stop(viewer_);
  EXPECT_EQ(count(HTML_NOTIFY_LOADED), 1) << "nothing was loading any more";
  server_.open_gate("held");
  // Waits until the late answer has been handled by the workers, and the drain then delivers it.
  // Without both, the checks below could pass merely because nothing had arrived yet.
  ASSERT_TRUE(Http_WaitForWorkers(20000));
  drain();
  const int image = first_of(HTML_IMAGE);
  EXPECT_FALSE(HtmlImage_Has(view_, view_->stream[image + HtmlImageItem::slot]));
  EXPECT_EQ(count(HTML_NOTIFY_LOADED), 1);

  // A new page while the old one's picture is on its way.
  picture_route("/page/held2.png", png_of(kBlue4), "held2");
  seen_.clear();
  set_data("<body><img src=\"held2.png\"></body>");
  // The server's count runs on from the first half, so the second request is the one for
  // "held2.png".
  ASSERT_TRUE(server_.wait_for_requests(2, std::chrono::seconds(20)));
  drain();
  set_data("<body>no pictures</body>");
  // The notes were cleared before the first of the two pages, so a count of 1 also shows that the
  // abandoned page reported nothing.
  EXPECT_EQ(count(HTML_NOTIFY_LOADED), 1) << "the new page has nothing to load";
  server_.open_gate("held2");
  ASSERT_TRUE(Http_WaitForWorkers(20000));
  drain();
  // The late answer must not bring a slot back into a page that has no pictures.
  EXPECT_EQ(view_->image_slots, 0);
  EXPECT_EQ(count(HTML_NOTIFY_LOADED), 1);
}

TEST_F(ImagePass, AnUnreachableServerStillEndsTheLoading) {
  // Port 1 of the local host, where no server is expected, so the connection itself fails instead
  // of an answer carrying an error status.
  const std::string base = "http://127.0.0.1:1/";
  IHtmlViewer_SetOption(viewer_, HTMLOPT_BASE_ADDRESS, reinterpret_cast<std::uintptr_t>(base.c_str()));
  show("<body><img src=\"a.png\" alt=\"a\"><img src=\"b.png\"></body>");
  // Both pictures have to be marked failed, so the first failure does not stop the pass before the
  // second, and the page still reports loaded just once.
  for (int image : all_of(HTML_IMAGE)) EXPECT_EQ(view_->stream[image + HtmlImageItem::slot], HTML_NO_SLOT);
  EXPECT_EQ(count(HTML_NOTIFY_LOADED), 1);
}

}  // namespace
