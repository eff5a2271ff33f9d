// The ticker as a row of the today screen on a temporary device with the default profile: the
// today screen loads the ticker library from the library table, the row shows the running
// reader's headlines one ticker interval after the other, a tap on the icon pauses it, a tap on
// the text opens the article in the stand-alone reader, and the keys reach the selected row
// and the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "feeds/service/pelmo_rss_app.h"
#include "feeds/service/tests/service_test_support.h"
#include "feeds/ticker/tests/ticker_support.h"
#include "platform/api/gdi.h"
#include "platform/api/process.h"
#include "platform/api/shell_ui.h"
#include "platform/api/today.h"
#include "platform/base/text.h"
#include "platform/device/journal.h"
#include "platform/image/image_decode.h"
#include "platform/server/device_screen.h"
#include "platform/testing/device_tool.h"

namespace {

using namespace ticker_test;
using Picture = platform::image::Picture;
using platform::test::run_device_tool;

constexpr char16_t kProgram[] = u"\\Program Files\\Fenmoor\\Fenmoor.exe";
constexpr std::uint32_t kOrange = 0xF08028 & 0xF8FCF8, kGrey = 0xA0A0A0 & 0xF8FCF8;
constexpr int kRowTop = 26;  // the today screen's window starts under the title strip
constexpr int kIconWidth = 26;  // the row's icon part with the default settings


class TodayOnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    service_test::InstallReaderWithTickerStorage(dev.device(), [&](CPelmoRssService& writer) { writer.options.ticker = Settings(); });
    if (HasFatalFailure()) return;
    // The reader's path and share block name come with the device; the system is up at once.
    SetTickerValue(u"tickcount", 0);
    SetTickerValue(u"delay", 0);
  }
  void TearDown() override {
    if (HWND today = FindWindowW(platform::kTodayScreenClass, nullptr)) PostMessageW(today, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Eventually([] { return FindWindowW(platform::kTodayScreenClass, nullptr) == nullptr; }, 30000));
    // The screen ends cleanly, its rows' libraries unloaded after their windows.
    if (today_) {
      EXPECT_EQ(WaitForSingleObject(today_, 30000), WAIT_OBJECT_0);
      DWORD code = 1;
      EXPECT_TRUE(GetExitCodeProcess(today_, &code));
      EXPECT_EQ(code, 0u);
      CloseHandle(today_);
    }
    if (const DWORD thread = service_test::ShareBlockNow().serviceThreadId) PostThreadMessageW(thread, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Eventually([] { return service_test::ShareBlockNow().serviceThreadId == 0; }, 30000));
  }

  virtual RSS_TICKER_SETTINGS Settings() const { return RSS_TICKER_SETTINGS{kInterval, 0, 1, 1, 0, 0, 100}; }
  static void StartReader() {
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(kProgram, u"hidden", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    ASSERT_TRUE(Eventually([] { return service_test::ShareBlockNow().serviceThreadId != 0; }, 30000));
  }
  void StartToday() {
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(u"\\Windows\\today.exe", u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    CloseHandle(info.hThread);
    today_ = info.hProcess;
    ASSERT_TRUE(Eventually([] { return FindWindowW(platform::kTodayScreenClass, nullptr) != nullptr; }, 30000));
  }
  Picture Shot(const std::string& name) {
    (void)platform::server::sync_programs(u"today");
    auto picture = platform::test::device_shot(dev.device().root() / name);
    EXPECT_TRUE(picture) << name;
    std::error_code ec;
    std::filesystem::copy_file(dev.device().root() / name, std::filesystem::path(FEEDS_TICKER_SHOTS) / name,
                               std::filesystem::copy_options::overwrite_existing, ec);
    return picture ? *picture : Picture{};
  }
  static std::uint32_t Rgb(const Picture& p, int x, int y) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return 0xFFFFFF;
    return p.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)] & 0xF8FCF8;
  }
  static bool Dark(std::uint32_t rgb) { return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) < 200; }
  // The row's text part, right of the icon: its pixels, and how many of them are text.
  static std::vector<std::uint32_t> Text(const Picture& p, int height) {
    std::vector<std::uint32_t> out;
    for (int y = kRowTop; y < kRowTop + height; ++y)
      for (int x = 26; x < p.width; ++x) out.push_back(Rgb(p, x, y));
    return out;
  }
  static int Ink(const std::vector<std::uint32_t>& pixels) {
    return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), Dark));
  }
  static std::uint32_t Icon(const Picture& p) { return Rgb(p, 2, kRowTop + 10); }

  // Which pixels of the row right of the icon (columns 26 to the right edge, `height` rows)
  // are of the text colour.
  struct RowInk {
    int width = 0, height = 0;
    std::vector<bool> on;
    bool operator==(const RowInk&) const = default;
  };
  static RowInk InkOfRow(const Picture& p, int height, COLORREF colour) {
    const std::uint32_t rgb = (static_cast<std::uint32_t>(GetRValue(colour)) << 16 | GetGValue(colour) << 8 | GetBValue(colour)) & 0xF8FCF8;
    RowInk ink{p.width - kIconWidth, height, {}};
    for (int y = 0; y < height; ++y)
      for (int x = kIconWidth; x < p.width; ++x) ink.on.push_back(Rgb(p, x, kRowTop + y) == rgb);
    return ink;
  }
  static std::string Show(const RowInk& ink) {
    std::string out;
    for (int y = 0; y < ink.height; ++y) {
      for (int x = 0; x < ink.width; ++x) out += ink.on[static_cast<std::size_t>(y * ink.width + x)] ? '#' : '.';
      out += '\n';
    }
    return out;
  }
  // The body font of the row: the device's font at the shell's text size.
  static LOGFONTW BodyFont() {
    LOGFONTW font{};
    HDC screen = GetDC(nullptr);
    GetObjectW(GetCurrentObject(screen, OBJ_FONT), sizeof font, &font);
    ReleaseDC(nullptr, screen);
    DWORD pixels = 0;
    if (SHGetUIMetrics(SHUIM_FONTSIZE_PIXEL, &pixels, sizeof pixels, nullptr) == S_OK && pixels)
      font.lfHeight = -static_cast<LONG>(pixels);
    return font;
  }
  // The row's height in mode 1: two lines of the body font's height and two pixels each.
  static int RowHeight() {
    LOGFONTW shape = BodyFont();
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT body = CreateFontIndirectW(&shape);
    HGDIOBJ old = SelectObject(dc, body);
    SIZE size{};
    GetTextExtentPoint32W(dc, u"\u4E2D", 1, &size);
    SelectObject(dc, old);
    DeleteObject(body);
    DeleteDC(dc);
    return 2 * (size.cy + 2);
  }
  // A headline that fits on one line and its date drawn alone, as the row shows them in mode 1
  // with the date: the title in the body font from the icon's width and one pixel down, the
  // date in a font two pixels smaller, right-aligned one pixel in from the edge, three pixels
  // under the title's line; both in `colour` on a background of another colour. Before the
  // first measure a line counts as 16 pixels high: when less than two such lines remain under
  // the top, the title is not wrapped but ends left of the date, which is then three pixels
  // under the top on the title's line.
  static RowInk DrawnAlone(std::u16string_view title, std::u16string_view date, int width, int height, COLORREF colour) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const COLORREF paper = colour == RGB(255, 255, 255) ? RGB(0, 0, 255) : RGB(255, 255, 255);
    HBRUSH brush = CreateSolidBrush(paper);
    RECT all{0, 0, width, height};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    LOGFONTW shape = BodyFont();
    HFONT body = CreateFontIndirectW(&shape);
    shape.lfHeight += 2;
    HFONT small = CreateFontIndirectW(&shape);
    SetTextColor(dc, colour);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, body);
    const bool wrapped = height - 1 >= 2 * 16;
    int top = 1;
    if (wrapped) {
      RECT line{kIconWidth, top, width, height};
      top += DrawTextW(dc, title.data(), static_cast<int>(title.size()), &line, DT_SINGLELINE | DT_LEFT | DT_NOPREFIX) + 2;
    }
    SelectObject(dc, small);
    SIZE size{};
    GetTextExtentPoint32W(dc, date.data(), static_cast<int>(date.size()), &size);
    RECT right{width - size.cx - 10, top + 3, width - 1, height};
    DrawTextW(dc, date.data(), static_cast<int>(date.size()), &right, DT_SINGLELINE | DT_RIGHT | DT_NOPREFIX);
    if (!wrapped) {
      SelectObject(dc, body);
      RECT line{kIconWidth, top, width - size.cx - 5, height};
      DrawTextW(dc, title.data(), static_cast<int>(title.size()), &line, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    // The bitmap has the screen's depth: its colours compare as the screen's do.
    constexpr COLORREF kDepth = 0xF8FCF8;
    RowInk ink{width - kIconWidth, height, {}};
    for (int y = 0; y < height; ++y)
      for (int x = kIconWidth; x < width; ++x) ink.on.push_back((GetPixel(dc, x, y) & kDepth) == (colour & kDepth));
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(body);
    DeleteObject(small);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return ink;
  }
  // The reader's visible window in front of the device, when there is one.
  static std::optional<platform::server::DeviceWindow> Front() {
    if (auto all = platform::server::device_windows())
      for (auto& w : *all)
        if (w.visible && w.foreground && w.class_name != u"SoftKeyBar") return w;
    return std::nullopt;
  }
  // The today screen laid the ticker's row out at the top with `height` (its last layout).
  bool RowLaidOut(int height) {
    std::optional<std::pair<int, int>> last;
    for (auto& record : platform::read_journal(dev.device()))
      if (record.value("event", "") == "today.row" && record.value("library", "") == "FenmoorTicker.dll")
        last = {record.value("top", -1), record.value("height", -1)};
    return last && last->first == 0 && last->second == height;
  }
  bool TodayKeyLogged(const std::string& key) {
    for (auto& record : platform::read_journal(dev.device()))
      if (record.value("event", "") == "today.key" && record.value("key", "") == key) return true;
    return false;
  }

  static constexpr WORD kInterval = 4;
  service_test::ServiceDevice dev{nullptr};
  HANDLE today_ = nullptr;
};

TEST_F(TodayOnDevice, RowShowsTheHeadlinesPausesOnTheIconAndOpensTheArticle) {
  // The test face: no smoothing, so the text's pixels are of the text colour alone.
  ASSERT_TRUE(dev.device().update_setting("fonts", "default_face", "TestFixed"));
  StartReader();
  StartToday();
  DWORD_PTR colour = 0;
  ASSERT_TRUE(SendMessageTimeoutW(FindWindowW(platform::kTodayScreenClass, nullptr), TODAYM_GETCOLOR, TODAYCOLOR_TEXT, 0,
                                  SMTO_NORMAL, 10000, &colour));
  const int height = RowHeight();
  // The first headline with its date, the active icon: the row right of the icon holds the
  // pixels of the two drawn alone, and no others of the text colour. Then the second headline
  // likewise (the ticker moves on when its period is set and after every interval).
  struct Expected {
    const char* shot;
    std::u16string title, date;
  } headlines[] = {{"today_first.png", u"Alpha one", u"10-12 09:55"}, {"today_second.png", u"Alpha two", u"10-12 09:54"}};
  for (const Expected& e : headlines) {
    SCOPED_TRACE(e.shot);
    const RowInk alone = DrawnAlone(e.title, e.date, 240, height, static_cast<COLORREF>(colour));
    ASSERT_GT(std::count(alone.on.begin(), alone.on.end(), true), 100);
    Picture shown;
    RowInk row;
    EXPECT_TRUE(Eventually([&] {
      // Once the screen laid the row out at its height: a picture taken while the row grows
      // may show the new part before it is painted.
      if (!RowLaidOut(height)) return false;
      shown = Shot(e.shot);
      if (shown.width != 240 || Icon(shown) != kOrange) return false;
      row = InkOfRow(shown, height, static_cast<COLORREF>(colour));
      return row == alone;
    }, 30000)) << "the row:\n" << Show(row) << "drawn alone:\n" << Show(alone);
    if (HasFailure()) return;
  }

  // A tap at x 25 pauses: the inactive icon, and the headline stays.
  ASSERT_EQ(run_device_tool({"tap", "25", std::to_string(kRowTop + 10)}).status, 0);
  Picture paused;
  ASSERT_TRUE(Eventually([&] {
    paused = Shot("today_paused.png");
    return Icon(paused) == kGrey;
  }));
  const auto pausedText = Text(paused, 40);
  // For longer than a ticker interval every picture of the row shows the same headline.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kInterval + 2);
  while (std::chrono::steady_clock::now() < until) ASSERT_EQ(Text(Shot("today_still_paused.png"), 40), pausedText);

  // A tap at x 26 opens that article in the stand-alone reader, in front.
  ASSERT_EQ(run_device_tool({"tap", "26", std::to_string(kRowTop + 10)}).status, 0);
  ASSERT_TRUE(Eventually([] {
    auto w = Front();
    return w && w->class_name == u"Dialog" && w->program.find(u"Fenmoor") != std::u16string::npos;
  }, 30000));
  (void)platform::server::sync_programs(u"Fenmoor");
  const Picture reader = Shot("today_reader.png");
  int pageInk = 0;
  for (int y = 26; y < 100; ++y)
    for (int x = 0; x < 240; ++x) pageInk += Dark(Rgb(reader, x, y));
  EXPECT_GT(pageInk, 50);
  // Back closes it to the today screen.
  ASSERT_EQ(run_device_tool({"key", "escape"}).status, 0);
  ASSERT_TRUE(Eventually([] {
    auto w = Front();
    return w && w->class_name == platform::kTodayScreenClass;
  }));

  // Down selects the row; Right resumes the ticker and the screen gets the key too; Enter opens
  // the current article.
  ASSERT_EQ(run_device_tool({"key", "down"}).status, 0);
  ASSERT_EQ(run_device_tool({"key", "right"}).status, 0);
  EXPECT_TRUE(Eventually([&] { return Icon(Shot("today_resumed.png")) == kOrange; }));
  EXPECT_TRUE(Eventually([&] { return TodayKeyLogged("right"); }));
  ASSERT_EQ(run_device_tool({"key", "return"}).status, 0);
  EXPECT_TRUE(Eventually([] {
    auto w = Front();
    return w && w->class_name == u"Dialog";
  }, 30000));
  Shot("today_enter_reader.png");
}

TEST_F(TodayOnDevice, OnASmartphoneTheHomeScreenShowsTheRowAndItsKeysPauseAndOpen) {
  ASSERT_TRUE(dev.device().update_setting("system", "platform", "SmartPhone"));
  StartReader();
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(u"\\Windows\\home.exe", u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  CloseHandle(info.hThread);
  today_ = info.hProcess;  // waited for at the end like the today screen
  ASSERT_TRUE(Eventually([] { return FindWindowW(u"HomeScreen", nullptr) != nullptr; }, 30000));
  const auto rgb = [](COLORREF c) { return (static_cast<std::uint32_t>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c)) & 0xF8FCF8; };
  const std::uint32_t line = rgb(GetSysColor(COLOR_HIGHLIGHT));
  // The row: a headline beside the active icon, the separator on its last pixel row.
  Picture row;
  int bottom = 0;
  ASSERT_TRUE(Eventually([&] {
    (void)platform::server::sync_programs(u"home");
    row = Shot("home_row.png");
    if (row.width != 240 || Rgb(row, 2, kRowTop + 11) != kOrange || Ink(Text(row, 20)) < 40) return false;
    for (bottom = kRowTop; bottom < row.height && Rgb(row, 120, bottom) != line; ++bottom) {
    }
    return bottom < kRowTop + 60;
  }, 30000));
  for (int x = 0; x < 240; x += 17) EXPECT_EQ(Rgb(row, x, bottom), line) << x;
  EXPECT_NE(Rgb(row, 120, bottom + 1), line);  // the line is one pixel high
  EXPECT_NE(Rgb(row, 120, bottom - 1), line);

  // Selected: the highlight fills the row above the line.
  ASSERT_EQ(run_device_tool({"key", "down"}).status, 0);
  Picture selected;
  ASSERT_TRUE(Eventually([&] {
    selected = Shot("home_selected.png");
    return Rgb(selected, 200, kRowTop + 1) == line;
  }));
  EXPECT_EQ(Rgb(selected, 200, bottom - 1), line);
  EXPECT_EQ(Rgb(selected, 200, bottom), line);
  EXPECT_NE(Rgb(selected, 200, bottom + 1), line);

  // Left pauses, Left again resumes.
  ASSERT_EQ(run_device_tool({"key", "left"}).status, 0);
  EXPECT_TRUE(Eventually([&] { return Rgb(Shot("home_paused.png"), 2, kRowTop + 11) == kGrey; }));
  ASSERT_EQ(run_device_tool({"key", "left"}).status, 0);
  EXPECT_TRUE(Eventually([&] { return Rgb(Shot("home_resumed.png"), 2, kRowTop + 11) == kOrange; }));

  // The action opens the article in the reader.
  ASSERT_EQ(run_device_tool({"key", "return"}).status, 0);
  EXPECT_TRUE(Eventually([] {
    auto w = Front();
    return w && w->class_name == u"Dialog";
  }, 30000));

  // Ended, the home screen released the plug-in and the library could be unloaded.
  PostMessageW(FindWindowW(u"HomeScreen", nullptr), WM_CLOSE, 0, 0);
  EXPECT_TRUE(Eventually([&] {
    for (auto& record : platform::read_journal(dev.device()))
      if (record.value("event", "") == "home.unload") return record.value("can_unload", false);
    return false;
  }, 30000));
  EXPECT_TRUE(Eventually([] { return FindWindowW(u"HomeScreen", nullptr) == nullptr; }, 30000));
}

TEST_F(TodayOnDevice, WithoutTheReaderTheTickerStartsItHiddenAndPausesWhileItIsGone) {
  StartToday();
  // The ticker starts the reader by the path the device came with, hidden.
  ASSERT_TRUE(Eventually([&] {
    for (auto& record : platform::read_journal(dev.device()))
      if (record.value("event", "") == "process.start" && record.value("command_line", "") == "hidden" &&
          record.value("path", "").find("Fenmoor.exe") != std::string::npos)
        return true;
    return false;
  }, 30000));
  Picture shown;
  ASSERT_TRUE(Eventually([&] {
    shown = Shot("today_started_reader.png");
    return Icon(shown) == kOrange && Ink(Text(shown, 20)) > 40;
  }, 30000));
  // The reader ends: the ticker pauses.
  ASSERT_TRUE(Eventually([] { return service_test::ShareBlockNow().serviceThreadId != 0; }));
  PostThreadMessageW(service_test::ShareBlockNow().serviceThreadId, WM_CLOSE, 0, 0);
  ASSERT_TRUE(Eventually([] { return service_test::ShareBlockNow().serviceThreadId == 0; }, 30000));
  EXPECT_TRUE(Eventually([&] { return Icon(Shot("today_reader_gone.png")) == kGrey; }, 30000));
  // Started again, the reader tells the ticker, which goes on.
  StartReader();
  EXPECT_TRUE(Eventually([&] { return Icon(Shot("today_reader_back.png")) == kOrange; }, 30000));
}

TEST_F(TodayOnDevice, OnlyItemLibrariesOfTheTableWithTheirEntryPointGetARow) {
  // Beside the ticker: a library of the table without the entry point, and one the table lacks.
  ASSERT_TRUE(dev.device().update_setting("today", "zlib.dll", "Packer"));
  ASSERT_TRUE(dev.device().update_setting("today", "Nowhere.dll", "Nothing"));
  StartReader();
  StartToday();
  std::map<std::string, std::string> items;
  ASSERT_TRUE(Eventually([&] {
    items.clear();
    for (auto& record : platform::read_journal(dev.device()))
      if (record.value("event", "") == "today.item")
        items[record.value("library", "")] = record.value("shown", false) ? "shown" : record.value("reason", "");
    return items.size() == 3;
  }, 30000));
  EXPECT_EQ(items["FenmoorTicker.dll"], "shown");
  EXPECT_EQ(items["zlib.dll"], "no entry point");
  EXPECT_EQ(items["Nowhere.dll"], "not in the library table");
  // The ticker has its row at the top all the same.
  EXPECT_TRUE(Eventually([&] { return Icon(Shot("today_one_row.png")) == kOrange; }, 30000));
}

// The row scrolling the article upwards.
class TodayScrolling : public TodayOnDevice {
 protected:
  RSS_TICKER_SETTINGS Settings() const override { return RSS_TICKER_SETTINGS{kInterval, 0, 1, 2, 0, 0, 100}; }
};

TEST_F(TodayScrolling, TheTextScrollsFromTheIconToTheRightEdge) {
  StartReader();
  StartToday();
  // The icon stays at the left; the scrolling text is as wide as the row right of it: the long
  // article's text reaches the last columns of the row.
  auto inkAt = [](const Picture& p, int left, int right) {
    int ink = 0;
    for (int y = kRowTop; y < kRowTop + 20; ++y)
      for (int x = left; x < right; ++x) ink += Dark(Rgb(p, x, y));
    return ink;
  };
  Picture wide;
  ASSERT_TRUE(Eventually([&] {
    wide = Shot("today_scroll.png");
    return wide.width == 240 && Icon(wide) == kOrange && inkAt(wide, 240 - 20, 240) > 10;
  }, 60000));
  // Left of the text only the icon: no text over it.
  EXPECT_EQ(Icon(wide), kOrange);
  // The text moves: a later picture of the row differs.
  const auto before = Text(wide, 20);
  EXPECT_TRUE(Eventually([&] { return Text(Shot("today_scroll_later.png"), 20) != before; }, 30000));
}

}  // namespace
