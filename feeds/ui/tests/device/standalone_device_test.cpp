// The stand-alone article reader on a temporary device: the running reader is asked from outside
// (as the ticker asks) to open articles by id; the reader window comes to the front with its own
// left key, is reused for the next article, gives way to the main window for an id that is gone,
// and its left key closes it and brings the main window forward.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "feeds/service/pelmo_rss_app.h"
#include "feeds/service/tests/service_test_support.h"
#include "platform/api/process.h"
#include "platform/base/text.h"
#include "platform/image/image_decode.h"
#include "platform/server/device_screen.h"
#include "platform/testing/device_tool.h"

namespace {

using Picture = platform::image::Picture;
using platform::server::DeviceWindow;
using platform::test::run_device_tool;

constexpr char16_t kProgram[] = u"\\Program Files\\Fenmoor\\Fenmoor.exe";


bool Eventually(const std::function<bool()>& done, int ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class StandAloneReader : public ::testing::Test {
 protected:
  void SetUp() override {
    service_test::InstallReaderWithTickerStorage(dev.device());
    if (HasFatalFailure()) return;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(kProgram, u"hidden", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    ASSERT_TRUE(Eventually([] { return service_test::ShareBlockNow().serviceThreadId != 0; }, 30000));
  }
  void TearDown() override {
    if (const DWORD thread = service_test::ShareBlockNow().serviceThreadId) PostThreadMessageW(thread, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Eventually([] { return service_test::ShareBlockNow().serviceThreadId == 0; }, 30000));
  }

  static void Open(LONG id) {
    const auto run = platform::test::run_tool("ticker-probe", {"open", std::to_string(id)});
    ASSERT_EQ(run.status, 0) << run.errors;
  }
  static void Settle() { ASSERT_TRUE(platform::server::sync_programs(u"Fenmoor")); }
  // The reader's visible top-level windows (not its soft-key bars).
  static std::vector<DeviceWindow> Windows() {
    std::vector<DeviceWindow> found;
    if (auto all = platform::server::device_windows())
      for (auto& w : *all)
        if (w.visible && w.class_name != u"SoftKeyBar" && w.program.find(u"Fenmoor") != std::u16string::npos)
          found.push_back(w);
    return found;
  }
  // The device's foreground window when it is one of the reader's.
  static std::optional<DeviceWindow> Front() {
    for (auto& w : Windows())
      if (w.foreground) return w;
    return std::nullopt;
  }
  static bool FrontIs(const std::u16string& class_name) {
    return Eventually([&] {
      auto w = Front();
      return w && w->class_name == class_name;
    });
  }
  Picture Shot(const std::string& name) {
    Settle();
    auto picture = platform::test::device_shot(dev.device().root() / name);
    EXPECT_TRUE(picture) << name;
    std::error_code ec;
    std::filesystem::copy_file(dev.device().root() / name, std::filesystem::path(FEEDS_STANDALONE_SHOTS) / name,
                               std::filesystem::copy_options::overwrite_existing, ec);
    return picture ? *picture : Picture{};
  }
  static std::uint32_t Rgb(const Picture& p, int x, int y) {
    return p.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)] & 0xFFFFFF;
  }
  static bool Dark(std::uint32_t c) { return ((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80; }
  // Dark pixels of a band of rows.
  static int Ink(const Picture& p, int from, int to) {
    int n = 0;
    for (int y = from; y < to && y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) n += Dark(Rgb(p, x, y));
    return n;
  }
  // The band of rows from the title strip to the soft-key bar.
  static std::vector<std::uint32_t> Page(const Picture& p) {
    std::vector<std::uint32_t> rows;
    for (int y = 26; y < p.height - 26; ++y)
      for (int x = 0; x < p.width; ++x) rows.push_back(Rgb(p, x, y));
    return rows;
  }

  service_test::ServiceDevice dev{nullptr};
};

TEST_F(StandAloneReader, OpensComesForwardIsReusedAndGivesWayToTheMainWindow) {
  // The first article: one reader window in front, with the page and the stand-alone left key.
  Open(service_test::kAlpha1);
  ASSERT_TRUE(FrontIs(u"Dialog"));
  const HWND reader = Front()->window;
  const Picture first = Shot("standalone_first.png");
  ASSERT_EQ(first.width, 240);
  EXPECT_GT(Ink(first, 26, 100), 50);        // the title and the date
  EXPECT_GT(Ink(first, first.height - 24, first.height), 20);  // the left key's text

  // The same id only brings it forward: no second window, the same page.
  Open(service_test::kAlpha1);
  Settle();
  std::vector<DeviceWindow> windows = Windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].window, reader);
  EXPECT_EQ(Page(Shot("standalone_again.png")), Page(first));

  // Another id: the same window shows the new article.
  Open(service_test::kGamma2);
  ASSERT_TRUE(Eventually([&] {
    Settle();
    return Page(Shot("standalone_second.png")) != Page(first);
  }));
  windows = Windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].window, reader);
  EXPECT_TRUE(windows[0].foreground);
  // Back to the first: its page exactly as before.
  Open(service_test::kAlpha1);
  EXPECT_TRUE(Eventually([&] { return Page(Shot("standalone_back.png")) == Page(first); }));

  // An article that is gone, and a channel that is gone: the main window comes forward.
  for (LONG gone : {(1 << 16) | 99, (9 << 16) | 1}) {
    Open(gone);
    ASSERT_TRUE(Eventually([&] {
      auto w = Front();
      return w && w->window != reader;
    })) << gone;
    // The reader again, in front.
    Open(service_test::kAlpha1);
    ASSERT_TRUE(Eventually([&] {
      auto w = Front();
      return w && w->window == reader;
    })) << gone;
  }

  // Its left key closes it; the frame is told and shows the main window.
  ASSERT_EQ(run_device_tool({"key", "soft1"}).status, 0);
  ASSERT_TRUE(Eventually([&] {
    auto w = Front();
    return w && w->window != reader;
  }));
  for (auto& w : Windows()) EXPECT_NE(w.window, reader);
  EXPECT_NE(Front()->class_name, u"Dialog");

  // Opened again after closing: a new reader window.
  Open(service_test::kAlpha2);
  ASSERT_TRUE(FrontIs(u"Dialog"));
  EXPECT_GT(Ink(Shot("standalone_reopened.png"), 26, 100), 50);
}

}  // namespace
