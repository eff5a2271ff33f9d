// The ticker host on a temporary device with the real feed reader over a storage of three
// channels (one not for the ticker, one article with a picture in the image cache): the headlines
// it prints, the reader started hidden when it does not run, a pause while the reader stops and
// a suspension while the display is off, and the screen of each ticker mode.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "feeds/service/pelmo_rss_app.h"
#include "feeds/service/tests/service_test_support.h"
#include "feeds/ticker/tests/ticker_support.h"
#include "platform/api/files.h"
#include "platform/api/gdi.h"
#include "platform/api/kernel.h"
#include "platform/base/text.h"
#include "platform/gdi/png.h"
#include "platform/testing/device_tool.h"

namespace {

using namespace ticker_test;

constexpr char16_t kProgram[] = u"\\Program Files\\Fenmoor\\Fenmoor.exe";
const char* const kProgramKey = "\\Program Files\\Fenmoor\\Fenmoor.exe";
constexpr std::uint32_t kOrange = 0xF08028 & 0xF8FCF8, kGrey = 0xA0A0A0 & 0xF8FCF8;

std::filesystem::path BinFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

// ticker-host --print as a host process of the device, read line by line.
class Host {
 public:
  explicit Host(const std::string& args = "") {
    pipe_ = popen((BinFolder() / "ticker-host").string().append(" --print ").append(args).c_str(), "r");
  }
  ~Host() { Close(); }
  // The next printed headline, or "" when none comes within `ms`.
  std::string Line(int ms = 30000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !pipe_) return "";
      pollfd fd{fileno(pipe_), POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[512];
      const ssize_t n = read(fileno(pipe_), chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Waits for the line of this article id; "" when it does not come.
  std::string LineOf(LONG id, int ms = 30000) {
    for (;;) {
      std::string line = Line(ms);
      if (line.empty() || line.rfind(std::to_string(id) + "\t", 0) == 0) return line;
    }
  }
  void Close() {
    if (!pipe_) return;
    if (HWND window = FindWindowW(u"ticker-host", nullptr)) PostMessageW(window, WM_CLOSE, 0, 0);
    pclose(pipe_);
    pipe_ = nullptr;
  }

 private:
  FILE* pipe_ = nullptr;
  std::string buffer_;
};

class TickerOnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dev.device().update_setting("programs", kProgramKey, (BinFolder() / "Fenmoor").string()));
    setenv("PHONE_PROGRAM", service_test::kInstalledProgram, 1);
    {
      CPelmoRssApp writer;
      ASSERT_EQ(writer.Init(kInitAll), 0);
      service_test::WriteTickerStorage(writer);
      writer.options.ticker = RSS_TICKER_SETTINGS{1, 0, 0, 1, 0, 0, 100};
      writer.SaveOptions();
      cache = writer.GetCachePath();
      writer.storage->Close();
    }
    unsetenv("PHONE_PROGRAM");
    WritePicture(cache + u"00010001_1.img", 60, 30);
    SetTickerValue(u"handle", kDefaultShareBlockName);
    SetTickerValue(u"launch", kProgram);
    SetTickerValue(u"tickcount", 0);
    SetTickerValue(u"delay", 0);
  }
  void TearDown() override {
    if (const DWORD thread = Block().serviceThreadId) PostThreadMessageW(thread, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Eventually([] { return Block().serviceThreadId == 0; }, 30000));
  }

  // A 60 x 30 picture: blue with a red left half.
  void WritePicture(const std::u16string& path, int width, int height) {
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, width, height}, left{0, 0, width / 2, height};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 248)), red = CreateSolidBrush(RGB(248, 0, 0));
    FillRect(dc, &all, blue);
    FillRect(dc, &left, red);
    DeleteObject(blue);
    DeleteObject(red);
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    const auto host = dev.device().root() / "picture.png";
    ASSERT_TRUE(platform::write_png(bitmap, host));
    DeleteObject(bitmap);
    const std::string bytes = service_test::ReadHost(host);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }

  static _RSS_SHARE_BLOCK Block() { return service_test::ShareBlockNow(); }
  // The reader's ticker settings in its share block, as its option pages change them.
  static void ChangeReaderSettings(const RSS_TICKER_SETTINGS& settings) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kDefaultShareBlockName);
    ASSERT_NE(mapping, nullptr);
    auto* block = static_cast<_RSS_SHARE_BLOCK*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(_RSS_SHARE_BLOCK)));
    ASSERT_NE(block, nullptr);
    std::uint32_t words[4];
    std::memcpy(words, &settings, sizeof words);
    auto* target = reinterpret_cast<std::uint32_t*>(&block->ticker);
    for (int i = 0; i < 4; ++i) WriteShared(target[i], words[i]);
    UnmapViewOfFile(block);
    CloseHandle(mapping);
  }
  bool ReaderStartedHidden() const {
    std::ifstream in(dev.device().journal_path());
    for (std::string line; std::getline(in, line);)
      if (line.find("process.start") != std::string::npos && line.find("Fenmoor.exe") != std::string::npos &&
          line.find("\"command_line\":\"hidden\"") != std::string::npos)
        return true;
    return false;
  }
  platform::image::Picture Shot(const std::string& name) {
    auto picture = platform::test::device_shot(dev.device().root() / name, "ticker-host");
    EXPECT_TRUE(picture) << name;
    std::error_code ec;
    std::filesystem::copy_file(dev.device().root() / name, std::filesystem::path(FEEDS_TICKER_SHOTS) / name,
                               std::filesystem::copy_options::overwrite_existing, ec);
    return picture ? *picture : platform::image::Picture{};
  }
  static std::uint32_t Rgb(const platform::image::Picture& p, int x, int y) {
    return p.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)] &
           0xF8FCF8;
  }
  static bool Dark(std::uint32_t rgb) { return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) < 200; }
  // Columns [from, to) of a row that hold dark text pixels.
  static int DarkIn(const platform::image::Picture& p, int y, int from, int to) {
    int n = 0;
    for (int x = from; x < to; ++x) n += Dark(Rgb(p, x, y));
    return n;
  }
  // The first row with text right of `from`; the height when there is none yet.
  static int TopmostDarkRow(const platform::image::Picture& p, int from) {
    for (int y = 0; y < p.height - 2; ++y)
      if (DarkIn(p, y, from, p.width)) return y;
    return p.height;
  }

  service_test::ServiceDevice dev{nullptr};
  std::u16string cache;
};

TEST_F(TickerOnDevice, StartsTheReaderHiddenPrintsTheHeadlinesPausesAndSuspends) {
  Host host;
  // The marked channels in list order, then the placeholder, then the first one again.
  const std::vector<std::string> expected = {
      "65537\tAlpha news\tAlpha one\t10-12 09:55",    "65538\tAlpha news\tAlpha two\t10-12 09:54",
      "65539\tAlpha news\tAlpha three\t10-12 09:53",  "196609\tGamma news\tGamma one\t10-12 09:55",
      "196610\tGamma news\tGamma two\t10-12 09:54",   "0\t\t無未讀新聞\t",  // the device speaks 0x0404
      "65537\tAlpha news\tAlpha one\t10-12 09:55"};
  std::vector<std::string> got;
  std::string line = host.LineOf(65537);
  while (!line.empty() && got.size() < expected.size()) {
    got.push_back(line);
    if (got.size() < expected.size()) line = host.Line();
  }
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(ReaderStartedHidden());
  const DWORD ticker = Block().tickerThreadId;
  ASSERT_NE(ticker, 0u);

  // The reader stops: the ticker pauses and shows the inactive icon.
  PostThreadMessageW(Block().serviceThreadId, WM_CLOSE, 0, 0);
  ASSERT_TRUE(Eventually([] { return Block().serviceThreadId == 0; }, 30000));
  EXPECT_TRUE(Eventually([&] { return host.Line(1500).empty(); }, 30000));
  platform::image::Picture paused = Shot("ticker_paused.png");
  ASSERT_GT(paused.width, 20);
  EXPECT_EQ(Rgb(paused, 2, 3 + 10), kGrey);
  // Started again, the reader tells the ticker, which registers and goes on.
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(kProgram, u"hidden", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  EXPECT_FALSE(host.Line().empty());
  const auto probe = platform::test::run_tool("ticker-probe", {"block"});
  EXPECT_NE(probe.output.find("ticker thread " + std::to_string(ticker) + "\n"), std::string::npos) << probe.output;
  platform::image::Picture active = Shot("ticker_active.png");
  ASSERT_GT(active.width, 20);
  EXPECT_EQ(Rgb(active, 2, 3 + 10), kOrange);

  // The display goes off: after the headline on the way no more requests; on again, they go on.
  while (!host.Line(200).empty()) {
  }  // what was printed so far
  ASSERT_EQ(platform::test::run_device_tool({"display", "off"}).status, 0);
  int after = 0;  // the headline of a tick under way, and the one that finds the display off
  while (!host.Line(3000).empty()) ASSERT_LE(++after, 2);
  ASSERT_EQ(platform::test::run_device_tool({"display", "on"}).status, 0);
  EXPECT_FALSE(host.Line(10000).empty());

  // The Left key pauses it, a tap on the state icon starts it again.
  ASSERT_EQ(platform::test::run_device_tool({"key", "left"}).status, 0);
  EXPECT_TRUE(Eventually([&] { return Rgb(Shot("ticker_left.png"), 2, 13) == kGrey; }, 20000));
  ASSERT_EQ(platform::test::run_device_tool({"tap", "5", "50"}).status, 0);
  EXPECT_TRUE(Eventually([&] { return Rgb(Shot("ticker_tapped.png"), 2, 13) == kOrange; }, 20000));
}

TEST_F(TickerOnDevice, EachModeOnTheScreen) {
  // The reader runs; each host starts at the first article, which has the picture.
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(kProgram, u"hidden", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  ASSERT_TRUE(Eventually([] { return Block().serviceThreadId != 0; }, 30000));
  const int width = 240, height = 44;

  {  // Mode 1 with the date: the title once, the date right-aligned on the next line.
    ChangeReaderSettings({3600, 0, 1, 1, 0, 0, 100});
    Host host;
    ASSERT_FALSE(host.LineOf(65537).empty());
    const auto p = Shot("ticker_mode1.png");
    ASSERT_EQ(p.width, width);
    EXPECT_EQ(Rgb(p, 2, 13), kOrange);  // the state icon
    int titleRows = 0, dateRight = 0, dateLeft = width;
    for (int y = 0; y < height - 2; ++y) {
      if (DarkIn(p, y, 26, 120) && y < 20) ++titleRows;
      for (int x = 120; x < width; ++x)
        if (Dark(Rgb(p, x, y)) && y >= 20) dateRight = std::max(dateRight, x), dateLeft = std::min(dateLeft, x);
    }
    EXPECT_GT(titleRows, 5);
    EXPECT_GT(dateRight, width - 6);  // right-aligned, one pixel in from the edge
    EXPECT_LT(dateRight, width - 1);
    EXPECT_GT(dateLeft, 140);
    EXPECT_EQ(DarkIn(p, 30, 26, 120), 0);  // nothing of the title on the date's line
  }
  {  // Mode 3: the picture (fitted to 40 x 40: 40 x 20) at the left, the text 5 pixels beyond its
     // width.
    ChangeReaderSettings({3600, 0, 0, 3, 40, 40, 100});
    Host host;
    ASSERT_FALSE(host.LineOf(65537).empty());
    const auto p = Shot("ticker_mode3.png");
    ASSERT_EQ(p.width, width);
    const int middle = 1 + (height - 2 - 20 - 1) / 2 + 10;
    EXPECT_EQ(Rgb(p, 1, middle), 0xF80000u);
    EXPECT_EQ(Rgb(p, 40, middle), 0x0000F8u);
    EXPECT_EQ(Rgb(p, 41, middle), 0xF8FCF8u);
    int firstText = width;
    for (int y = 0; y < height - 2; ++y)
      for (int x = 41; x < width; ++x)
        if (Dark(Rgb(p, x, y))) firstText = std::min(firstText, x);
    EXPECT_GE(firstText, 45);
    EXPECT_LT(firstText, 52);
  }
  {  // Mode 4: the picture alone, centred.
    ChangeReaderSettings({3600, 0, 0, 4, 0, 0, 100});
    Host host;
    ASSERT_FALSE(host.LineOf(65537).empty());
    const auto p = Shot("ticker_mode4.png");
    ASSERT_EQ(p.width, width);
    const int left = (width - 60) / 2, top = 1 + (height - 3 - 30) / 2;
    EXPECT_EQ(Rgb(p, left, top + 15), 0xF80000u);
    EXPECT_EQ(Rgb(p, left - 1, top + 15), 0xF8FCF8u);
    EXPECT_EQ(Rgb(p, left + 59, top + 15), 0x0000F8u);
    EXPECT_EQ(Rgb(p, left + 60, top + 15), 0xF8FCF8u);
    EXPECT_EQ(DarkIn(p, top + 15, 0, left), 0);  // no icon, no text
  }
  {  // Mode 2: the article enters from the bottom and moves up, one row a tick.
    ChangeReaderSettings({3600, 0, 0, 2, 0, 0, 100});
    Host host;
    ASSERT_FALSE(host.LineOf(65537).empty());
    // Shots until the article's first line has reached the top of the row.
    std::vector<int> tops;
    for (int i = 0; i < 200 && (tops.empty() || tops.back() > 4); ++i) {
      const auto p = Shot("ticker_mode2_" + std::to_string(i) + ".png");
      ASSERT_EQ(p.width, width);
      tops.push_back(TopmostDarkRow(p, 26));
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) ASSERT_NE(Rgb(p, x, y), 0xF800F8u) << "key colour at " << x << "," << y;
    }
    for (std::size_t i = 1; i < tops.size(); ++i) EXPECT_LE(tops[i], tops[i - 1]) << i;
    EXPECT_LE(tops.back(), 4);
    EXPECT_LT(tops.back(), tops.front());
  }
}

}  // namespace
