// The HTML view demo on a device, driven from outside as a person would: the device screen
// shows the article page, zoom changes its lines, a pen stroke across the paragraph selects it,
// the copied text reaches the clipboard that another program reads, and a library table entry
// that names a missing file keeps the view from being made.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/api/process.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/placeholders.h"
#include "platform/image/image_decode.h"
#include "platform/server/device_screen.h"
#include "platform/testing/device_tool.h"
#include "platform/testing/temp_device.h"

namespace {

// The tests run the real demo as a separate process on a temporary device and judge it from
// outside, by screenshots of the device screen, the text file the demo logs to and a command-line
// device tool. The fixture maps the demo's device path to the built program; start() ends any
// earlier process, removes its log, launches a new one and waits for "ready". shot() then captures
// the screen, and layout_of() finds title, rule and paragraph lines purely by pixel colour. Log
// text is the signal that the demo has reached a step, so checks that depend on one wait for it
// first.
constexpr char16_t kDemo[] = u"\\Windows\\htmldemo.exe";
// The upper bound of one wait_for_log(); a passing wait returns as soon as its text appears, so a
// long limit costs nothing.
constexpr auto kPatience = std::chrono::seconds(60);

class DemoOnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.device().update_setting("programs", "\\Windows\\htmldemo.exe", "${bin}/htmldemo"));
    ASSERT_TRUE(platform::create_program_placeholders(device_.device()));
  }
  // start() calls this too, between launches. It leaves started_ filled, which is why start()
  // clears the vector right after; otherwise the same handles would be closed twice.
  void TearDown() override {
    for (auto& info : started_) {
      TerminateProcess(info.hProcess, 0);
      // Termination is not immediate, so the process is given up to 10 seconds to go before its
      // log is removed or the device folder is torn down.
      WaitForSingleObject(info.hProcess, 10'000);
      CloseHandle(info.hProcess);
      CloseHandle(info.hThread);
    }
  }

  // Reads the whole file afresh on each call. A file that does not exist yet gives an empty
  // string, which is what a wait sees between the removal of the old log and the demo's first
  // write.
  std::string log() const {
    std::ifstream in(device_.fs() / "htmldemo.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void wait_for_log(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
      if (log().find(text) != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // FAIL returns from this helper only: the test is marked as failed, but the caller carries on
    // with its next statement.
    FAIL() << "the demo never wrote \"" << text << "\"; it wrote: " << log();
  }

  // Starts the demo and waits until it shows its page; ends the one before.
  void start(const std::u16string& arguments) {
    TearDown();
    started_.clear();
    // Without this the "ready" of the previous run would satisfy the wait below before the new
    // process has drawn anything.
    std::filesystem::remove(device_.fs() / "htmldemo.txt");
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(kDemo, arguments.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    // Recorded before the wait, so TearDown() ends the process even when it never reports ready.
    started_.push_back(info);
    wait_for_log("ready");
    ASSERT_TRUE(platform::server::sync_programs(u"htmldemo"));
  }

  // Captures the screen and decodes it. It returns a value, so it can't use ASSERT_TRUE; a failed
  // capture is recorded by EXPECT_TRUE and the caller gets a default Picture.
  platform::image::Picture shot(const std::string& name) {
    const auto png = device_.root() / (name + ".png");
    auto picture = platform::test::device_shot(png);
    EXPECT_TRUE(picture);
    if (std::filesystem::exists(png)) {
      std::filesystem::create_directories("test-output");
      std::filesystem::copy_file(png, "test-output/htmldemo_" + name + ".png",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    return picture ? *picture : platform::image::Picture{};
  }

  // Pixels are stored row by row. The mask drops alpha, so the colour tests below compare plain
  // 0xRRGGBB values.
  static std::uint32_t rgb(const platform::image::Picture& p, int x, int y) {
    return p.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)] & 0xFFFFFF;
  }
  static bool blue(std::uint32_t c) { return (c >> 16) < 40 && ((c >> 8) & 0xFF) < 40 && (c & 0xFF) > 200; }
  static bool black(std::uint32_t c) { return (c >> 16) < 40 && ((c >> 8) & 0xFF) < 40 && (c & 0xFF) < 40; }
  // Accepts mid greys only: 0x808080 has r = 128 and passes, 0xC0C0C0 has r = 192 and does not.
  static bool grey(std::uint32_t c) {
    const int r = static_cast<int>(c >> 16), g = static_cast<int>((c >> 8) & 0xFF), b = static_cast<int>(c & 0xFF);
    return r > 100 && r < 160 && std::abs(r - g) < 12 && std::abs(r - b) < 12;
  }

  // Rows are screen rows and -1 means not found. Each paragraph pair holds a line's first and last
  // row, both inclusive.
  struct Layout {
    int title_top = -1;   // first row with blue
    int rule = -1;        // the grey row across the width
    std::vector<std::pair<int, int>> paragraph;  // its lines (rows with black), below the rule
    int rightmost = 0;    // of the paragraph's ink
  };

  // Where the parts of the article page are on the screen.
  static Layout layout_of(const platform::image::Picture& p) {
    Layout l;
    auto row_has = [&](int y, bool (*kind)(std::uint32_t)) {
      for (int x = 0; x < 225; ++x)
        if (kind(rgb(p, x, y))) return true;
      return false;
    };
    for (int y = 0; y < p.height && l.title_top < 0; ++y)
      if (row_has(y, blue)) l.title_top = y;
    // The search starts below the title and wants more than 200 of 225 columns grey, so scattered
    // grey pixels at the edges of letters don't pass for the rule.
    for (int y = l.title_top + 1; y < p.height && l.rule < 0; ++y) {
      int run = 0;
      for (int x = 0; x < 225; ++x) run += grey(rgb(p, x, y)) ? 1 : 0;
      if (run > 200) l.rule = y;
    }
    if (l.rule < 0) return l;
    // The first blue row below the rule ends the paragraph, so ink further down is not counted as
    // its lines.
    for (int y = l.rule + 1; y < p.height && !row_has(y, blue); ++y) {
      if (!row_has(y, black)) continue;
      // Touching rows grow one line: rows 50, 51 and 52 give {50, 52}, and row 54 after a blank 53
      // starts {54, 54}.
      if (!l.paragraph.empty() && l.paragraph.back().second >= y - 1) l.paragraph.back().second = y;
      else l.paragraph.push_back({y, y});
      for (int x = 0; x < 225; ++x)
        if (black(rgb(p, x, y))) l.rightmost = std::max(l.rightmost, x);
    }
    return l;
  }

  platform::test::TempDevice device_;
  std::vector<PROCESS_INFORMATION> started_;
};

TEST_F(DemoOnDevice, TheArticleShowsItsTitleRuleAndParagraphAndZoomChangesTheLines) {
  start(u"");
  const auto page = shot("article");
  const Layout normal = layout_of(page);
  ASSERT_GE(normal.title_top, 0) << "blue pixels in the title's row";
  ASSERT_GE(normal.rule, 0) << "a grey rule across the width";
  ASSERT_GE(normal.paragraph.size(), 2u) << "the paragraph wraps";
  EXPECT_LT(normal.rightmost, 230) << "within the view";

  // Smaller text fits more on a line, so the paragraph needs fewer lines, and larger text the
  // reverse. Comparing with the default run avoids fixing exact counts, which depend on the font.
  start(u"--zoom 0");
  const Layout small = layout_of(shot("zoom0"));
  start(u"--zoom 4");
  const Layout large = layout_of(shot("zoom4"));
  EXPECT_LT(small.paragraph.size(), normal.paragraph.size());
  EXPECT_GT(large.paragraph.size(), normal.paragraph.size());
}

TEST_F(DemoOnDevice, ADragAcrossTheParagraphSelectsItAndTheCopyReachesTheClipboardOfTheDevice) {
  start(u"");
  const Layout l = layout_of(shot("before_drag"));
  ASSERT_GE(l.paragraph.size(), 2u);
  // The stroke runs through the middle of the first and last lines, so both ends hit text whatever
  // the line height is.
  const int y1 = (l.paragraph.front().first + l.paragraph.front().second) / 2;
  const int y2 = (l.paragraph.back().first + l.paragraph.back().second) / 2;
  ASSERT_EQ(platform::test::run_device_tool({"drag", "5", std::to_string(y1), "220", std::to_string(y2)}).status, 0);
  ASSERT_TRUE(platform::server::sync_programs(u"htmldemo"));
  shot("selected");
  ASSERT_EQ(platform::test::run_device_tool({"key", "c"}).status, 0);
  const std::string paragraph =
      "港口的燈光在今晚重新點亮，市民沿著海岸散步欣賞夜景。The harbour lights are back on tonight and people walk along the "
      "shore.";
  // The logged size is that of the UTF-16 text, two bytes for each unit without a terminator. The
  // UTF-8 length would differ: a Chinese character here takes three bytes there and two here.
  const std::size_t bytes = platform::utf8_to_utf16(paragraph).size() * 2;
  // The copy happens in the demo's process after the key arrives, so its log line must be seen
  // before the clipboard is read.
  wait_for_log("selection " + std::to_string(bytes) + " " + paragraph);
  const auto printed = platform::test::run_device_tool({"clipboard"});
  EXPECT_EQ(printed.status, 0) << printed.errors;
  EXPECT_EQ(printed.output, paragraph + "\n");
}

TEST_F(DemoOnDevice, WithTheLibraryMappedToAMissingFileNoViewIsMade) {
  ASSERT_TRUE(device_.device().update_setting("libraries", "htmlview.dll", "${bin}/no-such-htmlview.so"));
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(kDemo, u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  // start() is not used here because it waits for "ready", and this run is expected to log "no
  // view".
  started_.push_back(info);
  wait_for_log("no view");
}

}  // namespace
