// The reader's main window on a temporary device with the program installed, its channels on
// the fixture server (127.0.0.1), driven with the device tool as a person drives it: the welcome
// dialog of the first start, the frame's rows, an update in the progress dialog, sent to the
// background and stopped from the update key, a new category and its refusals, the export of a
// category, a channel renamed to another's name, and the double press that ends the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "feeds/service/pelmo_rss_options.h"
#include "feeds/service/pelmo_rss_service.h"
#include "feeds/service/tests/feed_routes.h"
#include "feeds/service/tests/service_test_support.h"
#include "platform/api/mapping.h"
#include "platform/api/registry.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/device/journal.h"
#include "platform/device/placeholders.h"
#include "platform/gdi/dc.h"
#include "platform/image/image_decode.h"
#include "platform/server/device_screen.h"
#include "platform/testing/device_tool.h"
#include "platform/testing/temp_device.h"

namespace {

using platform::test::run_device_tool;
using platform::test::run_tool;
using Picture = platform::image::Picture;

constexpr char kFolder[] = "Program Files/Fenmoor/";
constexpr auto kPatience = std::chrono::seconds(20);

std::string ReadHost(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

_RSS_SHARE_BLOCK Block() { return service_test::ShareBlockNow(); }

class FrameOnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dev_.device().update_setting("system", "ui_language", "0x0409"));
    ASSERT_TRUE(platform::create_program_placeholders(dev_.device()));
    ASSERT_TRUE(platform::install_package_files(dev_.device()));
    world_gate_ = "world";
    fixture::Route world = service_test::FeedRoute("/World.xml", service_test::Feed("World", 1, 3));
    world.gate = world_gate_;
    world.gate_at = 10;
    server_.add_route(world);
    for (const char* name : {"Local", "Tech"})
      server_.add_route(service_test::FeedRoute(std::string("/") + name + ".xml", service_test::Feed(name, 1, 3)));
    // Five articles whose titles take two lines; the newest has a quoted title, a web page, a
    // media file and links to a program and a file in its text.
    std::string science = service_test::Feed("Science: a title long enough for two lines", 1, 4);
    const std::string newest =
        "<item><title>say &quot;hi&quot;\\ to a title long enough for two lines</title><guid>s-5</guid><link>" +
        server_.url("/page5") +
        "</link><description>&lt;p&gt;Text with &lt;a href=\"file:///Windows/x.exe\"&gt;x&lt;/a&gt; and "
        "&lt;a href=\"\\Windows\\cprog.exe\"&gt;c&lt;/a&gt;&lt;/p&gt;</description><enclosure url=\"" +
        server_.url("/m.mp3") + "\" type=\"audio/mpeg\" length=\"1\"/><pubDate>Fri, 12 Oct 2007 09:59:00 GMT</pubDate></item>";
    science.insert(science.find("<item>"), newest);
    server_.add_route(service_test::FeedRoute("/Science.xml", science));
  }
  void TearDown() override {
    if (HasFailure()) {
      const std::string log = ReadHost(dev_.fs() / (std::string(kFolder) + "fenmoor.log.txt"));
      std::u16string text;
      for (std::size_t i = 2; i + 1 < log.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(log[i]) | static_cast<unsigned char>(log[i + 1]) << 8));
      std::cerr << "The reader's log:\n" << platform::utf16_to_utf8(text) << "\n";
      for (auto& r : server_.requests()) std::cerr << "request " << r.line << "\n";
      for (auto& record : platform::read_journal(dev_.device())) std::cerr << record.dump() << "\n";
    }
    server_.open_gate(world_gate_);
    if (const DWORD thread = Block().serviceThreadId) PostThreadMessageW(thread, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Eventually([] { return Block().serviceThreadId == 0; }));
  }

  // Two categories of two channels each; options with `flags` and `interval`.
  void Install(int flags, int interval, const std::string& second_category = "Tech") {
    std::string opml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><opml version=\"1.1\"><head><title>t</title></head><body>";
    auto channel = [&](int id, const std::string& name) {
      return "<outline type=\"rss\" text=\"" + name + "\" xmlUrl=\"" + server_.url("/" + name + ".xml") +
             "\" id=\"" + std::to_string(id) + "\" flags=\"3\"/>";
    };
    opml += "<outline id=\"1\" text=\"News\" type=\"channel\">" + channel(1, "World") + channel(2, "Local") + "</outline>";
    opml += "<outline id=\"2\" text=\"" + second_category + "\" type=\"channel\">" + channel(3, "Tech") +
            channel(4, "Science") + "</outline></body></opml>";
    dev_.write_file(std::string(kFolder) + "channels.opml", opml);
    dev_.write_file(std::string(kFolder) + "config.xml",
                    "<?xml version=\"1.0\" encoding=\"utf-8\"?><pelmo><options><param name=\"flags\" value=\"" +
                        std::to_string(flags) + "\"/><param name=\"update-interval\" value=\"" + std::to_string(interval) +
                        "\"/><param name=\"storage\" value=\"\\\"/></options></pelmo>");
  }
  // Starts the program and waits for its window; `started_` keeps the process id the tool printed.
  void Start() {
    const auto run = run_device_tool({"start", "Fenmoor"});
    ASSERT_EQ(run.status, 0);
    const std::size_t digits = run.output.find_first_of("0123456789");  // "process N"
    started_ = digits == std::string::npos ? "" : run.output.substr(digits, run.output.find_first_not_of("0123456789", digits) - digits);
    ASSERT_TRUE(Eventually([&] { return Top().has_value(); }));
    Settle();
  }
  void Settle() { ASSERT_TRUE(platform::server::sync_programs(u"Fenmoor")); }
  void Tool(const std::vector<std::string>& args) {
    ASSERT_EQ(run_device_tool(args).status, 0) << args[0];
    Settle();
  }
  // The visible window of the program in front (not its soft-key bar).
  std::optional<platform::server::DeviceWindow> Top() {
    auto all = platform::server::device_windows();
    if (!all) return std::nullopt;
    for (auto& w : *all)
      if (w.visible && w.class_name != u"SoftKeyBar" && w.program.find(u"Fenmoor") != std::u16string::npos) return w;
    return std::nullopt;
  }
  std::string TopClass() {
    auto w = Top();
    return w ? platform::utf16_to_utf8(w->class_name) : "";
  }
  // Whether the program's top window is of class `name` and the device's foreground window, the
  // one the device tool's keys go to (a dialog is shown a moment before it is brought to front).
  bool InFront(const std::string& name) {
    return Eventually([&] {
      auto w = Top();
      return w && w->foreground && platform::utf16_to_utf8(w->class_name) == name;
    });
  }
  Picture Shot(const std::string& name) {
    auto picture = platform::test::device_shot(dev_.root() / name);
    if (!picture) {
      const auto shot = run_device_tool({"shot", (dev_.root() / name).string()});
      ADD_FAILURE() << "no shot " << name << ": " << shot.status << " " << shot.output << shot.errors;
    }
    std::error_code ec;
    std::filesystem::copy_file(dev_.root() / name, std::filesystem::path(FEEDS_FRAME_SHOTS) / name,
                               std::filesystem::copy_options::overwrite_existing, ec);
    return picture ? *picture : Picture{};
  }
  static std::uint32_t Rgb(const Picture& p, int x, int y) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return 0xFFFFFF;
    return p.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)] & 0xFFFFFF;
  }
  static bool Dark(std::uint32_t c) { return ((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80; }
  static bool Highlight(std::uint32_t c) { return (c & 0xFF) > 0x60 && ((c >> 16) & 0xFF) < 0x40 && ((c >> 8) & 0xFF) < 0x60; }
  // Columns between the first and the last dark pixel of the left soft key.
  static int LeftKeyInk(const Picture& p) {
    int first = -1, last = -1;
    for (int x = 0; x < 118; ++x)
      for (int y = 298; y < 318; ++y)
        if (Dark(Rgb(p, x, y))) {
          if (first < 0) first = x;
          last = x;
        }
    return first < 0 ? 0 : last - first + 1;
  }
  // The top of the selected row (294 when none is seen) and the rows' height.
  static int SelectedTop(const Picture& p) {
    int y = 26;
    while (y < 294 && !Highlight(Rgb(p, 120, y))) ++y;
    return y;
  }
  static int RowHeight(const Picture& p) {
    int y = SelectedTop(p);
    while (y < 294 && Highlight(Rgb(p, 120, y))) ++y;
    return y - SelectedTop(p);
  }
  // Coloured pixels (the folder icons) of a row between two columns.
  static int Colour(const Picture& p, int row, int height, int from, int to) {
    int n = 0;
    for (int y = 26 + row * height; y < 26 + (row + 1) * height; ++y)
      for (int x = from; x < to; ++x) {
        const std::uint32_t c = Rgb(p, x, y);
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        n += std::max({r, g, b}) - std::min({r, g, b}) > 0x60;
      }
    return n;
  }
  // Dark pixels of a row between two columns.
  static int Ink(const Picture& p, int row, int height, int from, int to) {
    int n = 0;
    for (int y = 26 + row * height; y < 26 + (row + 1) * height; ++y)
      for (int x = from; x < to; ++x) n += Dark(Rgb(p, x, y));
    return n;
  }
  // The article list's rows under the banner: the inked bands of the selected row's height from
  // its top (`top` 294 when nothing is selected).
  static int ArticleRows(const Picture& p, int& top, int& height) {
    // The highlight is probed left of the icons, where nothing crosses it.
    top = 26;
    while (top < 294 && !Highlight(Rgb(p, 1, top))) ++top;
    height = 0;
    while (top + height < 294 && Highlight(Rgb(p, 1, top + height))) ++height;
    int n = 0;
    for (int y = top; height > 0 && y + height <= 294; y += height) {
      int ink = 0;
      for (int yy = y; yy < y + height; ++yy)
        for (int x = 20; x < 236; ++x) ink += Dark(Rgb(p, x, yy)) || Highlight(Rgb(p, x, yy));
      if (ink < 20) break;
      ++n;
    }
    return n;
  }
  // Whether `text`, drawn alone in the dialogs' font, is on the screen somewhere: the core of its
  // strokes dark there and the paper around them not.
  static bool ShowsText(const Picture& p, const std::u16string& text) {
    HDC measure = CreateCompatibleDC(nullptr);
    SelectObject(measure, GetStockObject(SYSTEM_FONT));
    RECT box{0, 0, 0, 0};
    DrawTextW(measure, text.c_str(), -1, &box, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    DeleteDC(measure);
    if (box.right <= 0 || box.bottom <= 0) return false;
    auto alone = std::make_shared<platform::Surface>(box.right, box.bottom, platform::PixelFormat::Rgb565);
    std::vector<POINT> ink, paper;
    {
      HDC dc = platform::create_surface_dc(alone);
      FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      SelectObject(dc, GetStockObject(SYSTEM_FONT));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(0, 0, 0));
      DrawTextW(dc, text.c_str(), -1, &box, DT_SINGLELINE | DT_NOPREFIX);
      for (int y = 0; y < box.bottom; ++y)
        for (int x = 0; x < box.right; ++x) {
          const COLORREF c = GetPixel(dc, x, y);
          if (GetRValue(c) < 0x40 && GetGValue(c) < 0x40 && GetBValue(c) < 0x40) ink.push_back({x, y});
          else if (GetRValue(c) > 0xF0 && GetGValue(c) > 0xF0 && GetBValue(c) > 0xF0) paper.push_back({x, y});
        }
      DeleteDC(dc);
    }
    if (ink.empty()) return false;
    for (int y = 0; y + box.bottom <= p.height; ++y)
      for (int x = 0; x + box.right <= p.width; ++x) {
        const bool inked = std::all_of(ink.begin(), ink.end(), [&](POINT q) { return Dark(Rgb(p, x + q.x, y + q.y)); });
        if (inked && std::none_of(paper.begin(), paper.end(), [&](POINT q) { return Dark(Rgb(p, x + q.x, y + q.y)); }))
          return true;
      }
    return false;
  }
  // Local's channel fetched from `path` of the fixture server instead.
  void LocalFrom(const std::string& path) {
    std::string opml = Channels();
    opml.replace(opml.find("/Local.xml"), 10, path);
    dev_.write_file(std::string(kFolder) + "channels.opml", opml);
  }
  // Local (row 2) updated until `requested` was asked for and the update is over, then its
  // article list and its newest article in the reader; the list's window (none on a failure).
  // `asked` gets the count of requests before the reader opened.
  std::optional<platform::server::DeviceWindow> OpenLocalsNewestArticle(const std::string& requested,
                                                                        std::size_t* asked = nullptr) {
    Tool({"key", "down"});
    Tool({"key", "down"});
    if (run_device_tool({"key", "soft1"}).status != 0 || !Requested(requested)) return std::nullopt;
    if (!Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); })) return std::nullopt;
    Settle();
    Tool({"key", "return"});
    if (!InFront("Dialog")) return std::nullopt;
    const auto list = Top();
    Settle();
    if (asked) *asked = server_.requests().size();
    Tool({"key", "return"});
    if (!list || !Eventually([&] { return Top() && Top()->window != list->window; })) return std::nullopt;
    Settle();
    return list;
  }
  // Science's article list (OpenScienceList) and its newest article in the reader.
  void OpenScienceReader() {
    OpenScienceList();
    if (HasFatalFailure()) return;
    const auto list = Top();
    ASSERT_TRUE(list);
    OpenReaderFrom(*list);
  }
  // Enter on the article list's selected row opens the reader in front of it.
  void OpenReaderFrom(const platform::server::DeviceWindow& list) {
    Tool({"key", "return"});
    ASSERT_TRUE(Eventually([&] { return Top() && Top()->window != list.window; }));
    Settle();
  }
  // The programs other than the reader that were started, with their command lines (journal).
  std::vector<std::pair<std::string, std::string>> OtherProgramsStarted() {
    std::vector<std::pair<std::string, std::string>> seen;
    for (auto& record : platform::read_journal(dev_.device()))
      if (record["event"] == "process.start" && record["path"].get<std::string>().find("Fenmoor") == std::string::npos)
        seen.push_back({record["path"].get<std::string>(), record["command_line"].get<std::string>()});
    return seen;
  }
  std::string Channels() { return dev_.read_file(std::string(kFolder) + "channels.opml"); }
  // The message boxes shown since the test began, as their texts.
  std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (auto& record : platform::read_journal(dev_.device()))
      if (record["event"] == "message_box") texts.push_back(record["text"].get<std::string>());
    return texts;
  }
  ::testing::AssertionResult BoxShown(const std::string& text) {
    if (Eventually([&] {
          for (auto& t : Boxes())
            if (t == text) return true;
          return false;
        }))
      return ::testing::AssertionSuccess();
    std::string shown;
    for (auto& t : Boxes()) shown += "\n  " + t;
    return ::testing::AssertionFailure() << "boxes shown:" << shown;
  }
  // An item of the right soft key's menu by its place among the items (0: the first); the menu
  // opens with nothing selected.
  // Tech opened (News closes), Science (its last channel, the last row) updated, then its
  // article list opened.
  void OpenScienceList() {
  for (int i = 0; i < 3; ++i) Tool({"key", "down"});
  Tool({"key", "return"});
  Tool({"key", "down"});
  Tool({"key", "down"});
  ASSERT_EQ(run_device_tool({"key", "soft1"}).status, 0);
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(30)));
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); }));
  Settle();
  Tool({"key", "return"});
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  Settle();
  }
  void Menu(int item) {
    Tool({"key", "soft2"});
    for (int i = 0; i <= item; ++i) Tool({"key", "down"});
    Tool({"key", "return"});
  }
  // Settings of the installed environment file, each "key" given a new value.
  void Environment(const std::vector<std::pair<std::string, std::string>>& values) {
    const std::string file = std::string(kFolder) + "fenmoor.conf.xml";
    std::string text = dev_.read_file(file);
    for (const auto& [key, value] : values) {
      const std::string start = "<param name=\"" + key + "\" value=\"";
      const std::size_t at = text.find(start);
      ASSERT_NE(at, std::string::npos) << key;
      const std::size_t from = at + start.size(), to = text.find('"', from);
      text.replace(from, to - from, value);
    }
    dev_.write_file(file, text);
  }
  // A channel list as the guide and the search service answer it.
  static std::string Opml(const std::string& title, const std::string& description, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><opml version=\"1.0\"><head><title>" + title +
           "</title><description>" + description + "</description></head><body>" + body + "</body></opml>";
  }
  std::string Outline(const std::string& name, const std::string& path) {
    return "<outline type=\"rss\" text=\"" + name + "\" xmlUrl=\"" + server_.url(path) + "\"/>";
  }
  static fixture::Route OpmlRoute(const std::string& path, const std::string& body) {
    return service_test::OkRoute(path, "text/xml; charset=utf-8", body);
  }
  // The program's dialog in front has this caption: the device's foreground window, the one
  // the device tool's keys go to.
  ::testing::AssertionResult DialogInFront(const std::string& caption) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
      auto w = Top();
      if (w && w->foreground && platform::utf16_to_utf8(w->class_name) == "Dialog" &&
          platform::utf16_to_utf8(w->title) == caption)
        return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string all;
    if (auto windows = platform::server::device_windows())
      for (auto& x : *windows)
        all += " [" + platform::utf16_to_utf8(x.class_name) + " \"" + platform::utf16_to_utf8(x.title) + "\"" +
               (x.visible ? " visible" : "") + (x.foreground ? " foreground" : "") + "]";
    auto w = Top();
    return ::testing::AssertionFailure() << all << " in front: " << (w ? platform::utf16_to_utf8(w->class_name) + " \"" +
                                                                     platform::utf16_to_utf8(w->title) + "\"" +
                                                                     (w->foreground ? "" : " (not foreground)")
                                                               : std::string("nothing"));
  }
  // Rows of a dialog's list from its selected first row down: rows with ink in their text.
  static int ListRows(const Picture& p) {
    // The highlight measured at the right edge, where no text reaches.
    int top = 26;
    while (top < 294 && !Highlight(Rgb(p, 232, top))) ++top;
    int height = 0;
    while (top + height < 294 && Highlight(Rgb(p, 232, top + height))) ++height;
    if (height <= 4) return 0;
    int rows = 0;
    for (int y = top; y + height <= 294; y += height) {
      // The selected row's text is light on the highlight, the others' dark on the background.
      int ink = 0;
      for (int yy = y; yy < y + height; ++yy)
        for (int x = 20; x < 230; ++x) {
          const std::uint32_t c = Rgb(p, x, yy);
          ink += y == top ? ((c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) > 0xC0 && (c & 0xFF) > 0xC0) : Dark(c);
        }
      if (ink < 10) break;
      ++rows;
    }
    return rows;
  }
  std::vector<std::string> RequestLines() {
    std::vector<std::string> lines;
    for (auto& r : server_.requests()) lines.push_back(r.line);
    return lines;
  }
  bool Requested(const std::string& part) {
    return Eventually([&] {
      for (auto& line : RequestLines())
        if (line.find(part) != std::string::npos) return true;
      return false;
    });
  }

  platform::test::TempDevice dev_;
  fixture::Server server_;
  std::string world_gate_;
  std::string started_;  // the process id of the last Start()
};

TEST_F(FrameOnDevice, WelcomeFirstThenTheFrameWithTheFirstCategoryOpen) {
  // 90 minutes is none of the choices: the first is selected, three down is 240.
  Install(0x11, 90);
  Start();
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  Shot("welcome.png");
  for (int i = 0; i < 3; ++i) Tool({"key", "down"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); }));
  Settle();
  const std::string options = dev_.read_file(std::string(kFolder) + "config.xml");
  EXPECT_NE(options.find("<param name=\"update-interval\" value=\"240\"/>"), std::string::npos) << options;
  EXPECT_NE(options.find("<param name=\"flags\" value=\"1\"/>"), std::string::npos) << options;
  auto frame = Top();
  ASSERT_TRUE(frame);
  EXPECT_EQ(platform::utf16_to_utf8(frame->title), "Fenmoor");
  EXPECT_EQ(frame->rect.top, 26);
  EXPECT_EQ(frame->rect.bottom, 294);

  const Picture screen = Shot("frame.png");
  const int height = RowHeight(screen);
  ASSERT_GT(height, 10);
  // News (selected, open), World and Local below it without icons, Tech closed, nothing more.
  EXPECT_GT(Colour(screen, 0, height, 0, 18), 5);
  for (int row : {1, 2}) {
    EXPECT_EQ(Colour(screen, row, height, 0, 18), 0) << row;
    EXPECT_GT(Ink(screen, row, height, 18, 120), 20) << row;
  }
  EXPECT_GT(Colour(screen, 3, height, 0, 18), 5);
  EXPECT_GT(Ink(screen, 3, height, 18, 120), 10);
  EXPECT_EQ(Ink(screen, 4, height, 0, 240), 0);
  const int update_label = LeftKeyInk(screen);
  EXPECT_GT(update_label, 20);
}

TEST_F(FrameOnDevice, UpdateRunsInTheProgressDialogGoesToTheBackgroundAndStopsFromTheKey) {
  Install(0x01, 0);
  Start();
  Picture screen = Shot("before_update.png");
  const int height = RowHeight(screen), update_label = LeftKeyInk(screen);
  const int local_before = Ink(screen, 2, height, 18, 140);
  // Local (row 2): its update runs in the progress dialog and its row is then bold with 3/3.
  Tool({"key", "down"});
  Tool({"key", "down"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog"; }));
  ASSERT_TRUE(Eventually([&] { return Block().serviceThreadId != 0; }));
  // With World selected, Local's row shows its counts in bold.
  Tool({"key", "up"});
  screen = Shot("after_update.png");
  EXPECT_GT(Ink(screen, 2, height, 18, 140), local_before + local_before / 5);
  EXPECT_EQ(Boxes(), std::vector<std::string>{});

  // World (row 1) waits at the server's gate: sent to the background with OK, the frame's key
  // reads "Stop"; pressed, it stops the update and reads "Update" again.
  ASSERT_EQ(run_device_tool({"key", "soft1"}).status, 0);
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  Shot("progress.png");
  ASSERT_TRUE(server_.wait_for_requests(2, std::chrono::seconds(30)));
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog"; }));
  ASSERT_TRUE(Eventually([&] {
    const int ink = LeftKeyInk(Shot("stop_key.png"));
    return ink > 0 && ink < update_label;
  }));
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return LeftKeyInk(Shot("update_key.png")) == update_label; }));
  // The cancelled update shows nothing and asked for nothing more.
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  EXPECT_EQ(server_.requests().size(), 2u);

  // Sent to the background again, the update goes on once the server answers, and the frame
  // shows its end in World's row (Local selected).
  Tool({"key", "down"});
  const int world_before = Ink(Shot("world_before.png"), 1, height, 18, 140);
  ASSERT_GT(world_before, 20);
  Tool({"key", "up"});
  ASSERT_EQ(run_device_tool({"key", "soft1"}).status, 0);
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  ASSERT_TRUE(server_.wait_for_requests(3, std::chrono::seconds(30)));
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog"; }));
  Tool({"key", "down"});
  server_.open_gate(world_gate_);
  EXPECT_TRUE(Eventually([&] { return Ink(Shot("world_after.png"), 1, height, 18, 140) > world_before + world_before / 5; }));
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

// The open menu's item lines from the top, each true when drawn greyed (grey text, nothing dark).
// The menu stands on the soft-key bar: its frame's left edge is found on its last row and
// followed up to its top.
std::vector<bool> MenuGreyed(const Picture& p) {
  const auto at = [&](int x, int y) {
    return p.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)] & 0xFFFFFF;
  };
  const auto dark = [](std::uint32_t c) { return ((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80; };
  int left = 0;
  while (left < 200 && !dark(at(left, 292))) ++left;
  int top = 292;
  while (top > 0 && dark(at(left, top - 1))) --top;
  std::vector<bool> greyed;
  int line_ink = 0, grey = 0, height = 0;
  for (int y = top + 1; y <= 292; ++y) {
    int line_dark = 0, line_grey = 0;
    for (int x = left + 16; x < 236; ++x) {
      const std::uint32_t c = at(x, y);
      const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      if (r < 0x80 && g < 0x80 && b < 0x80) ++line_dark;
      else if (r < 0xD0 && std::abs(r - g) < 0x20 && std::abs(g - b) < 0x20) ++line_grey;
    }
    if (line_dark + line_grey > 0 && y < 292) {
      line_ink += line_dark;
      grey += line_grey;
      ++height;
    } else {
      if (height >= 4) greyed.push_back(line_ink == 0 && grey > 0);  // a separator is thinner
      line_ink = grey = height = 0;
    }
  }
  return greyed;
}

TEST_F(FrameOnDevice, MenuGreysWhatAnEmptyListOrABusyServiceCannotDo) {
  // Update all, new channel, new folder, properties, delete, options, export, help, about, exit.
  using Greys = std::vector<bool>;
  // A busy service (an update sent to the background): update all, new channel, new folder,
  // properties and delete are greyed, and export, as on every channel row.
  Install(0x01, 0);
  Start();
  Tool({"key", "soft2"});
  EXPECT_EQ(MenuGreyed(Shot("menu_full.png")), Greys(10, false));
  Tool({"key", "escape"});
  Tool({"key", "down"});
  ASSERT_EQ(run_device_tool({"key", "soft1"}).status, 0);
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  ASSERT_TRUE(Requested("/World.xml"));
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); }));
  Tool({"key", "soft2"});
  EXPECT_EQ(MenuGreyed(Shot("menu_busy.png")), (Greys{true, true, true, true, true, false, true, false, false, false}));
  Tool({"key", "escape"});
  server_.open_gate(world_gate_);
  ASSERT_TRUE(PostThreadMessageW(Block().serviceThreadId, WM_CLOSE, 0, 0));
  ASSERT_TRUE(Eventually([] { return Block().serviceThreadId == 0; }));
  const auto waited = run_device_tool({"wait", started_, "--timeout", "30000"});
  ASSERT_TRUE(waited.status == 0 || waited.errors.find("no process " + started_) != std::string::npos) << waited.errors;

  // An empty list: update all, properties, delete and export are greyed.
  dev_.write_file(std::string(kFolder) + "channels.opml",
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?><opml version=\"1.1\"><head><title>t</title></head><body></body></opml>");
  Start();
  Tool({"key", "soft2"});
  EXPECT_EQ(MenuGreyed(Shot("menu_empty.png")), (Greys{true, false, false, true, true, false, true, false, false, false}));
  Tool({"key", "escape"});
}

// The progress dialog's title line: empty while a channel's feed is on its way, then the article
// whose picture loads; in an update of all channels, each channel's name from its start.
TEST_F(FrameOnDevice, ProgressTitleShowsWhatTheUpdateIsAt) {
  Install(0x01 | 0x02, 0);  // pictures are downloaded
  // Local's feed comes from a route held before its body; its article's picture is held too.
  LocalFrom("/Pics.xml");
  std::string feed = service_test::Feed("Local", 1, 1);
  feed.replace(feed.find("<description>d</description><pubDate"), 28,
               "<description>&lt;img src=\"" + server_.url("/pic.png") + "\"&gt;</description>");
  fixture::Route pics = service_test::FeedRoute("/Pics.xml", feed);
  pics.gate = "feed";
  server_.add_route(pics);
  fixture::Route picture = service_test::OkRoute("/pic.png", "image/png", "not a picture");
  picture.gate = "picture";
  server_.add_route(picture);
  Start();
  Tool({"key", "down"});
  Tool({"key", "down"});
  ASSERT_EQ(run_device_tool({"key", "soft1"}).status, 0);
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  ASSERT_TRUE(Requested("/Pics.xml"));
  // The title line below "Updating:" (the dialog's top rows) before and after the feed.
  const auto title_ink = [&](const Picture& p) {
    int n = 0;
    for (int y = 48; y < 80; ++y)
      for (int x = 0; x < 240; ++x) n += Dark(Rgb(p, x, y));
    return n;
  };
  const int before = title_ink(Shot("progress_no_title.png"));
  server_.open_gate("feed");
  ASSERT_TRUE(Requested("/pic.png"));
  EXPECT_TRUE(Eventually([&] { return title_ink(Shot("progress_title.png")) > before + 20; })) << before;
  server_.open_gate("picture");
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); }));
  Settle();

  // Update all begins with World, whose feed waits at its gate: its name shows meanwhile.
  Menu(0);
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  ASSERT_TRUE(Requested("/World.xml"));
  EXPECT_TRUE(Eventually([&] { return title_ink(Shot("progress_all_title.png")) > before + 20; })) << before;
  server_.open_gate(world_gate_);
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); }));
}

TEST_F(FrameOnDevice, NewFolderIsSavedAndEmptyOrDuplicateNamesAreRefused) {
  Install(0x01, 0);
  Start();
  Menu(2);
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  Tool({"key", "soft1"});
  ASSERT_TRUE(BoxShown("Please enter a name for the category."));
  Tool({"answer", "ok"});
  Tool({"char", "news"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(BoxShown("A category of this name exists already."));
  Tool({"answer", "ok"});
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  for (int i = 0; i < 4; ++i) Tool({"key", "back"});
  Tool({"char", "Sport"});
  Shot("folder_sport.png");
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog"; }));
  EXPECT_NE(Channels().find("text=\"Sport\""), std::string::npos) << Channels();
  Settle();
  // The categories' headlines are published again, the new one with them.
  HKEY sport = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Pelmo\\Fenmoor\\Headlines\\Sport", 0, KEY_READ, &sport),
            ERROR_SUCCESS);
  DWORD order = 0, size = sizeof order;
  EXPECT_EQ(RegQueryValueExW(sport, u"Order", nullptr, nullptr, reinterpret_cast<BYTE*>(&order), &size), ERROR_SUCCESS);
  EXPECT_EQ(order, 3u);
  RegCloseKey(sport);
  const Picture screen = Shot("new_folder.png");
  const int height = RowHeight(screen);
  // News, World, Local, Tech, Sport.
  EXPECT_GT(Colour(screen, 4, height, 0, 18), 5);
  EXPECT_EQ(Ink(screen, 5, height, 0, 240), 0);

  // The list is read back from the file by the next start: Sport is there again.
  ASSERT_TRUE(PostThreadMessageW(Block().serviceThreadId, WM_CLOSE, 0, 0));
  ASSERT_TRUE(Eventually([] { return Block().serviceThreadId == 0; }));
  const auto waited = run_device_tool({"wait", started_, "--timeout", "30000"});
  ASSERT_TRUE(waited.status == 0 || waited.errors.find("no process " + started_) != std::string::npos) << waited.errors;
  Start();
  const Picture again = Shot("new_folder_after_restart.png");
  EXPECT_GT(Colour(again, 4, height, 0, 18), 5);
  EXPECT_GT(Ink(again, 4, height, 18, 120), 10);
  EXPECT_EQ(Ink(again, 5, height, 0, 240), 0);
}

TEST_F(FrameOnDevice, UpdateAllAndTheTickersWaysToACategoryOrANewOne) {
  Install(0x01, 0);
  server_.open_gate(world_gate_);
  Start();
  const int height = RowHeight(Shot("before_update_all.png"));
  ASSERT_GT(height, 10);
  // Update all: one progress dialog fetches every channel, then the frame is back.
  Menu(0);
  ASSERT_TRUE(server_.wait_for_requests(4, std::chrono::seconds(30)));
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); }));
  for (const char* feed : {"/World.xml", "/Local.xml", "/Tech.xml", "/Science.xml"}) EXPECT_TRUE(Requested(feed)) << feed;
  EXPECT_EQ(Boxes(), std::vector<std::string>{});

  // The ticker asks for a category (Tech, id 2): it is shown open and News closed.
  ASSERT_EQ(run_tool("ticker-probe", {"navigate", "1", "2"}).status, 0);
  ASSERT_TRUE(Eventually([&] {
    const Picture p = Shot("ticker_category.png");
    return Colour(p, 1, height, 0, 18) > 5 && Colour(p, 2, height, 0, 18) == 0 && Ink(p, 3, height, 18, 120) > 10 &&
           Ink(p, 4, height, 0, 240) == 0;
  }));
  // ... and for a new category: the new-folder dialog comes up, and its cancel keeps the list.
  ASSERT_EQ(run_tool("ticker-probe", {"navigate", "3", "0"}).status, 0);
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  Tool({"key", "soft2"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); }));
  EXPECT_EQ(Channels().find("text=\"\""), std::string::npos);
}

TEST_F(FrameOnDevice, ExportOfACategoryWritesOnlyItUnderASafeName) {
  Install(0x01, 0, "a\\..\\b");
  Start();
  // The second category, selected: its proposed name keeps the export in its folder.
  for (int i = 0; i < 3; ++i) Tool({"key", "down"});
  Menu(6);
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  Shot("export.png");
  Tool({"key", "soft1"});
  ASSERT_TRUE(BoxShown("The subscriptions were saved as a_.._b.opml."));
  Tool({"answer", "ok"});
  const std::string written = dev_.read_file("My Documents/opml/a_.._b.opml");
  EXPECT_NE(written.find("Science"), std::string::npos) << written;
  EXPECT_EQ(written.find("World"), std::string::npos) << written;

  // All subscriptions to the storage card, its folders made first.
  Menu(6);
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  Tool({"key", "down"});
  Tool({"key", "tab"});
  Tool({"key", "down"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(BoxShown("The subscriptions were saved as a_.._b.opml."));
  Tool({"answer", "ok"});
  const std::string all = dev_.read_file("Storage Card/My Documents/opml/a_.._b.opml");
  EXPECT_NE(all.find("World"), std::string::npos) << all;
  EXPECT_NE(all.find("Science"), std::string::npos) << all;
}

TEST_F(FrameOnDevice, RenamingAChannelToAnotherNameAsksAndNoKeepsIt) {
  Install(0x01, 0);
  Start();
  Tool({"key", "down"});  // World
  Menu(3);
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  Shot("channel.png");
  Tool({"key", "end"});
  for (int i = 0; i < 5; ++i) Tool({"key", "back"});
  Shot("channel_cleared.png");
  Tool({"key", "soft1"});
  Shot("channel_ok.png");
  ASSERT_TRUE(BoxShown("Please enter the channel's name and its full address."));
  Tool({"answer", "ok"});
  Tool({"char", "Local"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(BoxShown("Another channel is named Local. Keep this name anyway?"));
  Tool({"answer", "no"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && TopClass() != "MessageBox"; }));
  EXPECT_NE(Channels().find("text=\"World\""), std::string::npos) << Channels();

  // An address too short to fetch is refused; one without a scheme is taken as http.
  Menu(3);
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  Tool({"key", "tab"});
  Tool({"key", "end"});
  ASSERT_EQ(run_device_tool({"key", "back", "--repeat", "60"}).status, 0);
  Tool({"char", "a.b/c"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(BoxShown("Please enter the channel's name and its full address."));
  EXPECT_EQ(Boxes().size(), 3u);
  Tool({"answer", "ok"});
  Tool({"char", "/feed.xml"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return Channels().find("xmlUrl=\"http://a.b/c/feed.xml\"") != std::string::npos; }))
      << Channels();
}

TEST_F(FrameOnDevice, OneScriptedDoublePressEndsTheProgram) {
  Install(0x01, 0);
  for (const char* key : {"0x78", "tab"}) {
    SCOPED_TRACE(key);
    Start();
    ASSERT_TRUE(Eventually([] { return Block().serviceThreadId != 0; }));
    ASSERT_EQ(run_device_tool({"key", key, "--repeat", "2"}).status, 0);
    EXPECT_TRUE(Eventually([] { return Block().serviceThreadId == 0; }));
    EXPECT_TRUE(Eventually([&] { return !Top().has_value(); }));
    // The program ends; only then is the next start a start of its own. An ended program that
    // nobody holds is gone from the device at once, so "no process" means it has ended too.
    const auto waited = run_device_tool({"wait", started_, "--timeout", "30000"});
    EXPECT_TRUE(waited.status == 0 || waited.errors.find("no process " + started_) != std::string::npos)
        << started_ << ": " << waited.output << waited.errors;
  }
}

TEST_F(FrameOnDevice, PropertiesMoveAChannelAndUntickTheTickerOfACategory) {
  Install(0x01, 0);
  Start();
  // Local to Tech: Tech is shown open with Local in it, and the file agrees.
  Tool({"key", "down"});
  Tool({"key", "down"});
  Menu(3);
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  Tool({"key", "tab"});
  Tool({"key", "tab"});
  Tool({"key", "down"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog"; }));
  Settle();
  const std::string moved = Channels();
  const auto tech = moved.find("text=\"Tech\" type=\"channel\"");
  ASSERT_NE(tech, std::string::npos) << moved;
  EXPECT_GT(moved.find("text=\"Local\""), tech) << moved;
  Picture screen = Shot("moved.png");
  const int height = RowHeight(screen);
  // News closed, Tech open with Tech, Science and Local.
  EXPECT_GT(Colour(screen, 0, height, 0, 18), 5);
  EXPECT_GT(Colour(screen, 1, height, 0, 18), 5);
  for (int row : {2, 3, 4}) EXPECT_EQ(Colour(screen, row, height, 0, 18), 0) << row;
  EXPECT_EQ(Ink(screen, 5, height, 0, 240), 0);

  // News, ticker unticked: World keeps only its automatic update.
  Tool({"key", "home"});
  Tool({"key", "up"});
  Tool({"key", "up"});
  Menu(3);
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  Tool({"key", "tab"});
  Tool({"key", "space"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog"; }));
  const std::string unticked = Channels();
  EXPECT_NE(unticked.find("text=\"World\" xmlUrl=\"" + server_.url("/World.xml") + "\""), std::string::npos);
  const auto world = unticked.find("text=\"World\"");
  ASSERT_NE(world, std::string::npos);
  EXPECT_NE(unticked.substr(world, unticked.find("/>", world) - world).find("flags=\"2\""), std::string::npos) << unticked;
}

TEST_F(FrameOnDevice, DeletingTheLastRowSelectsTheNewLastRow) {
  Install(0x01, 0);
  Start();
  // Tech opened, its last channel Science (the last row) deleted: Tech's channel, now the last
  // row, is selected.
  for (int i = 0; i < 3; ++i) Tool({"key", "down"});
  Tool({"key", "return"});
  Tool({"key", "down"});
  Tool({"key", "down"});
  const int height = RowHeight(Shot("delete_before.png"));
  ASSERT_GT(height, 10);
  Menu(4);
  ASSERT_TRUE(BoxShown("Delete the selected item?"));
  Tool({"answer", "yes"});
  ASSERT_TRUE(Eventually([&] { return Channels().find("Science") == std::string::npos; })) << Channels();
  Settle();
  const Picture screen = Shot("deleted.png");
  EXPECT_EQ(SelectedTop(screen), 26 + 2 * height);
  EXPECT_EQ(Ink(screen, 3, height, 0, 240), 0);
}

TEST_F(FrameOnDevice, AboutShowsTheLogo) {
  Install(0x01, 0);
  Start();
  Menu(8);
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  const Picture screen = Shot("about.png");
  const std::string data = ReadHost(std::filesystem::path(FENMOOR_PACKAGE_DIR) / "skin" / "logo.png");
  auto logo = platform::image::decode(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                                      platform::image::Limits{});
  ASSERT_TRUE(logo);
  // The logo somewhere on the screen, whole: its corners and its middle where they belong.
  auto at = [&](int x, int y) { return logo->argb[static_cast<std::size_t>(y) * logo->width + x] & 0xF8FCF8; };
  bool found = false;
  for (int y = 26; y + logo->height <= 294 && !found; ++y)
    for (int x = 0; x + logo->width <= 240 && !found; ++x) {
      found = true;
      for (auto [px, py] : {std::pair{0, 0}, {logo->width - 1, 0}, {0, logo->height - 1}, {logo->width - 1, logo->height - 1},
                            {logo->width / 2, logo->height / 2}, {logo->width / 3, logo->height / 3}})
        if ((Rgb(screen, x + px, y + py) & 0xF8FCF8) != at(px, py)) found = false;
    }
  EXPECT_TRUE(found);
  Tool({"key", "soft1"});
  EXPECT_TRUE(Eventually([&] { return TopClass() != "Dialog"; }));
}

TEST_F(FrameOnDevice, HelpFromTheMenuShowsTheShippedPageWhoseAnchorsKeepIt) {
  Install(0x01, 0);
  Start();
  const auto frame = Top();
  ASSERT_TRUE(frame);
  Menu(7);
  ASSERT_TRUE(Eventually([&] { return Top() && Top()->window != frame->window; }));
  Settle();
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  const Picture page = Shot("help.png");
  // The page's heading and its list of topics are drawn.
  int ink = 0;
  for (int y = 26; y < 140; ++y)
    for (int x = 0; x < 240; ++x) ink += Dark(Rgb(page, x, y)) || ((Rgb(page, x, y) & 0xFF) > 0x80 && (Rgb(page, x, y) >> 16 & 0xFF) < 0x60);
  EXPECT_GT(ink, 400);
  // Tapping a topic of the list scrolls to its anchor and keeps the dialog.
  const auto help = Top();
  Tool({"tap", "30", "62"});
  EXPECT_EQ(Top()->window, help->window);
  EXPECT_NE(Shot("help_anchor.png").argb, page.argb);
  Tool({"key", "soft1"});
  EXPECT_TRUE(Eventually([&] { return Top() && Top()->window == frame->window; }));

  // Without a help address the menu has no help item.
  Tool({"key", "soft2"});
  EXPECT_EQ(MenuGreyed(Shot("menu_with_help.png")).size(), 10u);
  Tool({"key", "escape"});
  ASSERT_TRUE(PostThreadMessageW(Block().serviceThreadId, WM_CLOSE, 0, 0));
  ASSERT_TRUE(Eventually([] { return Block().serviceThreadId == 0; }));
  const auto waited = run_device_tool({"wait", started_, "--timeout", "30000"});
  ASSERT_TRUE(waited.status == 0 || waited.errors.find("no process " + started_) != std::string::npos) << waited.errors;
  Environment({{"help-url", ""}});
  Start();
  Tool({"key", "soft2"});
  EXPECT_EQ(MenuGreyed(Shot("menu_without_help.png")).size(), 9u);
  Tool({"key", "escape"});
}

// The version check finds a new version while an update runs: the frame, active again, shows the
// notice with the address once. Help sent to the article list opens the shipped page at its
// topic, and a web link there hands over to the browser and closes the help.
TEST_F(FrameOnDevice, NewVersionNoticeComesOnceAndTheListsHelpOpensAtItsTopic) {
  Install(0x01 | 0x08, 0);  // with the version check
  const std::string notes = server_.url("/notes.htm");
  server_.add_route(service_test::OkRoute("/version", "text/plain", notes + "\r\n"));
  fixture::Route page = service_test::OkRoute("/notes.htm", "text/html", "<html><body><p>Version 2 is here.</p></body></html>");
  page.gate = "notes";
  server_.add_route(page);
  Environment({{"check-version-url", server_.url("/version")}});
  // The shipped help with a web link in the article list's topic.
  const std::string help = std::string(kFolder) + "help.htm";
  std::string text = dev_.read_file(help);
  const std::string topic = "<h4><a name=\"channel\">Articles of a channel</a></h4>";
  ASSERT_NE(text.find(topic), std::string::npos);
  const std::string more = server_.url("/more.htm");
  text.insert(text.find(topic) + topic.size(), "<p><a href=\"" + more + "\">More about channels</a></p>");
  dev_.write_file(help, text);
  Start();
  const auto frame = Top();
  ASSERT_TRUE(frame);

  // Science updated (Tech opened, its last row): the check runs after the update.
  for (int i = 0; i < 3; ++i) Tool({"key", "down"});
  Tool({"key", "return"});
  Tool({"key", "down"});
  Tool({"key", "down"});
  ASSERT_EQ(run_device_tool({"key", "soft1"}).status, 0);
  ASSERT_TRUE(Requested("/version?"));  // the query follows the address
  ASSERT_TRUE(Requested("/notes.htm"));
  ASSERT_TRUE(DialogInFront("Fenmoor"));
  const HWND notice = Top()->window;
  // The notice's text while its page comes, then the page; the text is one line at the top.
  const auto ink_rows = [&](const Picture& p) {
    std::vector<int> rows;
    for (int y = 26; y < 294; ++y)
      for (int x = 0; x < 240; ++x)
        if (Dark(Rgb(p, x, y))) {
          rows.push_back(y);
          break;
        }
    return rows;
  };
  const Picture waiting = Shot("new_version_waiting.png");
  const std::vector<int> text_rows = ink_rows(waiting);
  ASSERT_FALSE(text_rows.empty());
  EXPECT_LT(text_rows.back() - text_rows.front(), 20);
  server_.open_gate("notes");
  ASSERT_TRUE(Eventually([&] { return Shot("new_version.png").argb != waiting.argb; }));
  EXPECT_FALSE(ink_rows(Shot("new_version.png")).empty());
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return Top() && Top()->window == frame->window && Top()->foreground; }));
  // The next activation of the frame (after the article list) shows nothing.
  Tool({"key", "return"});
  ASSERT_TRUE(InFront("Dialog"));
  const auto list = Top();
  ASSERT_NE(list->window, notice);
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return Top() && Top()->window == frame->window && Top()->foreground; }));
  Settle();
  EXPECT_EQ(Top()->window, frame->window);
  std::size_t fetched = 0;
  for (auto& line : RequestLines()) fetched += line.find("/notes.htm") != std::string::npos;
  EXPECT_EQ(fetched, 1u);

  // Help sent to the article list: the page at the list's topic, its web link below the heading.
  Tool({"key", "return"});
  ASSERT_TRUE(InFront("Dialog"));
  const auto articles = Top();
  ASSERT_TRUE(PostMessageW(articles->window, WM_HELP, 0, 0));
  ASSERT_TRUE(Eventually([&] { return Top() && Top()->window != articles->window && Top()->foreground; }));
  Settle();
  // The page scrolled to the topic: the heading's line at the top, then the one blue line of its
  // link (the top of the page has the five lines of the topics' links).
  const Picture at_topic = Shot("list_help.png");
  std::vector<int> blue_rows;
  for (int y = 26; y < 294; ++y)
    for (int x = 0; x < 240; ++x) {
      const std::uint32_t c = Rgb(at_topic, x, y);
      if ((c & 0xFF) > 0x80 && (c >> 16 & 0xFF) < 0x60 && (c >> 8 & 0xFF) < 0x60) {
        blue_rows.push_back(y);
        break;
      }
    }
  ASSERT_FALSE(blue_rows.empty());
  EXPECT_GT(blue_rows.front(), 40);
  EXPECT_LT(blue_rows.back(), 70);
  Tool({"tap", "40", "52"});
  ASSERT_TRUE(Eventually([&] { return Top() && Top()->window == articles->window; }));
  ASSERT_TRUE(Eventually([&] { return !OtherProgramsStarted().empty(); }));
  const auto started = OtherProgramsStarted();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].first, "\\Windows\\iexplore.exe");
  EXPECT_NE(started[0].second.find(more), std::string::npos) << started[0].second;
  Tool({"key", "soft1"});
}

TEST_F(FrameOnDevice, HibernationAndTheDailyCheckRestartOnlyBehindAnotherWindow) {
  Install(0x01, 0);
  Start();
  ASSERT_TRUE(Eventually([] { return Block().serviceThreadId != 0; }));
  const DWORD first = Block().processId;
  auto frame = Top();
  ASSERT_TRUE(frame);
  // In front: hibernation and the daily check with lParam 1 change nothing.
  ASSERT_TRUE(PostMessageW(frame->window, WM_HIBERNATE, 0, 0));
  ASSERT_TRUE(PostMessageW(frame->window, WM_RSS_UI_NOTIFY, kUiDailyCheck, 1));
  Settle();
  EXPECT_EQ(Block().processId, first);
  EXPECT_TRUE(Boxes().empty());
  // With lParam 0 in front: the running update stops, the user is told, then a new service
  // starts.
  Tool({"key", "down"});
  ASSERT_EQ(run_device_tool({"key", "soft1"}).status, 0);
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(30)));
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog"; }));
  ASSERT_TRUE(PostMessageW(frame->window, WM_RSS_UI_NOTIFY, kUiDailyCheck, 0));
  ASSERT_TRUE(BoxShown("Fenmoor restarts now to keep running smoothly."));
  Tool({"answer", "ok"});
  ASSERT_TRUE(Eventually([&] { return Block().processId != first && Block().serviceThreadId != 0; }));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Fenmoor restarts now to keep running smoothly."});
  EXPECT_EQ(server_.requests().size(), 1u);
  const DWORD second = Block().processId;
  ASSERT_TRUE(Eventually([&] { return Top().has_value() && Top()->process == second; }));
  Settle();
  // Another program's window in front: hibernation restarts the service. The window lives on
  // a thread of its own that serves its messages and ends with it, so that later syncs of the
  // device find no window of this process that nobody serves.
  std::atomic<HWND> made{nullptr};
  std::atomic<DWORD> window_thread{0};
  std::thread owner([&] {
    HWND w = CreateWindowExW(0, u"STATIC", u"Other", WS_POPUP | WS_VISIBLE, 0, 26, 240, 268, nullptr, nullptr, nullptr, nullptr);
    if (w) SetForegroundWindow(w);
    window_thread = GetCurrentThreadId();
    made = w;
    MSG m;
    while (w && GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    if (w) DestroyWindow(w);
  });
  ASSERT_TRUE(Eventually([&] { return window_thread.load() != 0; }));
  HWND other = made;
  // The thread ends with the test, also when an assertion leaves it early.
  struct EndOwner {
    std::thread& thread;
    DWORD id;
    ~EndOwner() {
      PostThreadMessageW(id, WM_QUIT, 0, 0);
      thread.join();
    }
  } end_owner{owner, window_thread.load()};
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(Eventually([&] {
    auto all = platform::server::device_windows();
    return all && !all->empty() && std::any_of(all->begin(), all->end(), [&](auto& w) { return w.foreground && w.window == other; });
  }));
  ASSERT_TRUE(PostMessageW(Top()->window, WM_HIBERNATE, 0, 0));
  EXPECT_TRUE(Eventually([&] { return Block().processId != second && Block().serviceThreadId != 0; }));
}

TEST_F(FrameOnDevice, FailedSavesLoseNothing) {
  Install(0x01, 0);
  ASSERT_TRUE(dev_.device().update_setting("faults", "file.move:\\Program Files\\Fenmoor\\channels.opml", "5,1"));
  ASSERT_TRUE(dev_.device().update_setting("faults", "dir.create:\\My Documents\\opml", "5"));
  Start();
  const std::string before = Channels();
  // The channel list cannot be replaced: the old file stays whole, the new category stays in
  // the list and the next save writes it.
  Menu(2);
  Tool({"char", "Sport"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog"; }));
  Settle();
  EXPECT_EQ(Channels(), before);
  Menu(2);
  Tool({"char", "Golf"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return Channels().find("text=\"Golf\"") != std::string::npos; })) << Channels();
  EXPECT_NE(Channels().find("text=\"Sport\""), std::string::npos) << Channels();

  // The export folder cannot be made: the failure is shown, the dialog stays, no file is left.
  Tool({"key", "home"});
  Menu(6);
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  Tool({"key", "soft1"});
  ASSERT_TRUE(BoxShown("The subscriptions could not be saved as News.opml."));
  Tool({"answer", "ok"});
  ASSERT_TRUE(InFront("Dialog")) << TopClass();
  EXPECT_FALSE(std::filesystem::exists(dev_.fs() / "My Documents" / "opml" / "News.opml"));
  Tool({"key", "soft2"});
  EXPECT_TRUE(Eventually([&] { return TopClass() != "Dialog"; }));
}

TEST_F(FrameOnDevice, ArticleListShowsTheChannelsArticlesAndStepsAcrossChannels) {
  Install(0x01, 0);
  Start();
  OpenScienceList();
  if (HasFatalFailure()) return;
  const auto rows = &FrameOnDevice::ArticleRows;
  int top = 0, height = 0;
  Picture screen = Shot("article_list.png");
  EXPECT_EQ(rows(screen, top, height), 5);
  // Below a banner; each row holds two lines of title and the date.
  EXPECT_GT(top, 40);
  EXPECT_GT(height, 30);
  int banner_ink = 0;
  for (int y = 26; y < top; ++y)
    for (int x = 0; x < 240; ++x) banner_ink += Dark(Rgb(screen, x, y));
  EXPECT_GT(banner_ink, 0);
  // Enter opens the newest article in the reader, in front of the list; Right shows the next
  // (older) one; the left key comes back to the list, on the article the reader ended on.
  const auto list = Top();
  ASSERT_TRUE(list);
  Tool({"key", "return"});
  ASSERT_TRUE(Eventually([&] { return Top() && Top()->window != list->window; }));
  Settle();
  // Blue ink: the bold title at the top and the link rows below the text.
  auto blue = [&](const Picture& p, int from, int to) {
    int n = 0;
    for (int y = from; y < to; ++y)
      for (int x = 0; x < 240; ++x) {
        const std::uint32_t c = Rgb(p, x, y);
        n += (c & 0xFF) > 0x80 && ((c >> 16) & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60;
      }
    return n;
  };
  const Picture reader = Shot("reader.png");
  EXPECT_GT(blue(reader, 26, 60), 100);
  const int first_links = blue(reader, 110, 290);
  EXPECT_GT(first_links, 50);
  // The second article has its rows too (the list then selects it).
  Tool({"key", "right"});
  EXPECT_GT(blue(Shot("reader_next.png"), 110, 290), 50);
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return Top() && Top()->window == list->window; }));
  Settle();
  const int first_top = top;
  screen = Shot("article_list_after_reader.png");
  EXPECT_EQ(rows(screen, top, height), 4);
  EXPECT_NEAR(top, first_top + height, 1);  // the grid line between rows
  // Right on the last channel of the last category: World, never updated, no rows; Left back
  // to Science's five.
  Tool({"key", "right"});
  EXPECT_EQ(rows(Shot("article_list_world.png"), top, height), 0);
  EXPECT_EQ(top, 294);
  Tool({"key", "left"});
  EXPECT_EQ(rows(Shot("article_list_back.png"), top, height), 5);
  // The left key closes the list.
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); }));
}

TEST_F(FrameOnDevice, ArticleListShowsUnreadOnlyAndGreysPropertiesWithoutArticles) {
  Install(0x01, 0);
  Start();
  OpenScienceList();
  if (HasFatalFailure()) return;
  int top = 0, height = 0;
  ASSERT_EQ(ArticleRows(Shot("list_unread_before.png"), top, height), 5);
  const int first_top = top;
  // Rows 0 and 1 marked read; unread only leaves the other three, and turned off shows all five
  // again with row 0 selected.
  Menu(0);
  Tool({"key", "down"});
  Menu(0);
  Menu(2);
  EXPECT_EQ(ArticleRows(Shot("list_unread_only.png"), top, height), 3);
  Menu(2);
  EXPECT_EQ(ArticleRows(Shot("list_unread_all.png"), top, height), 5);
  EXPECT_EQ(top, first_top);
  // Unread first moves the two read rows (grey text) to the end; by date puts them back on top.
  const auto dark_rows = [&](const Picture& p) {
    std::vector<bool> dark;
    for (int row = 0; row < 5; ++row) {
      int n = 0;
      for (int y = first_top + row * height; y < first_top + (row + 1) * height; ++y)
        for (int x = 20; x < 140; ++x) {
          const std::uint32_t c = Rgb(p, x, y);  // black, not the grey of a read row
          n += (c >> 16 & 0xFF) < 0x30 && (c >> 8 & 0xFF) < 0x30 && (c & 0xFF) < 0x30;
        }
      dark.push_back(n > 30);
    }
    return dark;
  };
  Tool({"key", "down"});  // off row 0, whose highlight would hide its text's colour
  Menu(4);
  std::vector<bool> dark = dark_rows(Shot("list_unread_first.png"));
  EXPECT_EQ(std::vector<bool>(dark.begin() + 3, dark.end()), (std::vector<bool>{false, false}));
  EXPECT_EQ(std::count(dark.begin(), dark.end(), true), 2);  // the selected row is light on blue
  Menu(3);
  dark = dark_rows(Shot("list_by_date.png"));
  EXPECT_EQ(std::vector<bool>(dark.begin() + 2, dark.end()), (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(dark[0]);
  // Mark read, all read, unread only, sort by date, unread first, update, delete, properties.
  Tool({"key", "soft2"});
  const std::vector<bool> greyed = MenuGreyed(Shot("list_menu.png"));
  ASSERT_EQ(greyed.size(), 8u);
  EXPECT_FALSE(greyed.back());
  Tool({"key", "escape"});
  // World has no articles: its properties are greyed.
  Tool({"key", "right"});
  EXPECT_EQ(ArticleRows(Shot("list_world.png"), top, height), 0);
  Tool({"key", "soft2"});
  const std::vector<bool> world = MenuGreyed(Shot("list_menu_world.png"));
  ASSERT_EQ(world.size(), 8u);
  EXPECT_TRUE(world.back());
  Tool({"key", "escape"});
}

// Local's articles as a save left them before the program starts: twelve, five of them unread,
// in a record file of 1536 bytes (the first text long enough for it); the channel never updated.
// Local's articles as a save left them before the program starts: twelve, five of them unread,
// in a record file of about 1536 bytes (the first text made long enough for it); the channel
// never updated. Three storage cards that count after one that does not.
TEST_F(FrameOnDevice, PropertiesCountTheStoredArticlesAndTheStoragePageShowsTwoOfThreeCards) {
  Install(0x01, 0);
  // Cards: one in ROM, which does not count, then three that do.
  ASSERT_TRUE(dev_.device().remove_setting("cards", "Storage Card").ok());
  for (const auto& [name, line] : std::vector<std::pair<std::string, std::string>>{
           {"ROM", "64, 9437184, present"}, {"SD1", "0, 3145728, present"}, {"SD2", "0, 5242880, present"}, {"SD3", "0, 7340032, present"}})
    ASSERT_TRUE(dev_.device().update_setting("cards", name, line));
  setenv("PHONE_PROGRAM", service_test::kInstalledProgram, 1);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    CPelmoRssApp writer;
    ASSERT_EQ(writer.Init(kInitAll), 0);
    ASSERT_TRUE(writer.categorys.LoadOpmlFile(writer.environment.fileChannel.c_str()));
    CZrSafeObjectPtr<CPelmoRssChannel> local = writer.categorys.FindChannelById(2);
    ASSERT_TRUE(local);
    ASSERT_EQ(local->pubDate.wYear, 0);
    DWORD size = 0;
    for (std::size_t fill = 0; fill < 2000 && size < 1535; ++fill) {
      CPelmoRssArticleList list;
      for (int i = 0; i < 12; ++i) {
        CPelmoRssArticle& article = list.Append();
        article.id = (2 << 16) | (i + 1);
        article.title = u"Local stored " + platform::utf8_to_utf16(std::to_string(i + 1));
        article.description = i == 0 ? std::u16string(fill, u'd') : u"d";
        article.guid = article.title;
        article.status = i < 7 ? kArticleRead : 0;
        article.pubDate = SYSTEMTIME{2007, 10, 5, 12, 9, static_cast<WORD>(50 - i), 0, 0};
      }
      local->SetArticles(list);
      local->fileSize = 0;  // the save's size then
      ASSERT_EQ(writer.storage->SaveChannel(local.get(), kRssLoadAll), kRssDone);
      size = local->fileSize;
    }
    // The texts are UTF-16 and the fixed part of twelve records is odd: a save of them comes to
    // 1535 bytes at the nearest to 1536, 1.50K as well.
    ASSERT_TRUE(size == 1535 || size == 1536) << size;
    writer.storage->Close();
  }
  CoUninitialize();
  unsetenv("PHONE_PROGRAM");
  Start();

  // Local's list (the second row under News) and its properties (the menu's last item).
  Tool({"key", "down"});
  Tool({"key", "down"});
  Tool({"key", "return"});
  ASSERT_TRUE(InFront("Dialog"));
  int top = 0, height = 0;
  const Picture list = Shot("list_twelve.png");
  EXPECT_GE(ArticleRows(list, top, height), 5);
  Menu(7);
  ASSERT_TRUE(DialogInFront("Channel properties"));
  const Picture properties = Shot("properties_twelve.png");
  for (const char16_t* shown : {u"1.50K", u"Articles: 12", u"Unread: 5", u"Read: 7"})
    EXPECT_TRUE(ShowsText(properties, shown)) << platform::utf16_to_utf8(shown);
  EXPECT_FALSE(ShowsText(properties, u"Articles: 13"));
  EXPECT_FALSE(ShowsText(properties, u"Updated:")) << "never updated";
  Tool({"key", "soft1"});
  ASSERT_TRUE(InFront("Dialog"));
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); }));

  // The storage page of the options: the first two cards that count, not the third.
  Menu(5);
  ASSERT_TRUE(DialogInFront("Options"));
  Tool({"key", "down"});
  Tool({"key", "down"});
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("Storage"));
  const Picture storage = Shot("storage_cards.png");
  for (const char16_t* shown : {u"SD1:", u"Free: 3.00 MB", u"SD2:", u"Free: 5.00 MB"})
    EXPECT_TRUE(ShowsText(storage, shown)) << platform::utf16_to_utf8(shown);
  for (const char16_t* hidden : {u"ROM:", u"SD3:", u"Free: 7.00 MB", u"Free: 9.00 MB"})
    EXPECT_FALSE(ShowsText(storage, hidden)) << platform::utf16_to_utf8(hidden);
  Tool({"key", "soft1"});
  ASSERT_TRUE(DialogInFront("Options"));
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); }));
}

TEST_F(FrameOnDevice, ReaderCopiesDraggedTextPlaysTheMediaAndStartsNothingFromItsText) {
  Install(0x01, 0);
  Start();
  OpenScienceReader();
  if (HasFatalFailure()) return;
  Shot("reader_before_drag.png");
  const auto starts = [&] { return OtherProgramsStarted(); };
  // The pen drawn over "Text with", then Ctrl+C: the device's clipboard holds the words.
  Tool({"drag", "6", "108", "62", "108"});
  Shot("reader_dragged.png");
  Tool({"key", "control", "--down"});
  Tool({"key", "c"});
  Tool({"key", "control", "--up"});
  const auto copied = run_device_tool({"clipboard"});
  ASSERT_EQ(copied.status, 0) << copied.errors;
  EXPECT_NE(copied.output.find("Text with"), std::string::npos) << copied.output;
  // The text's links to a program and a file start nothing; the media row starts the player with
  // the enclosure's address.
  Tool({"tap", "72", "108"});
  Tool({"tap", "102", "108"});
  Tool({"tap", "40", "156"});
  ASSERT_TRUE(Eventually([&] { return !starts().empty(); }));
  const auto seen = starts();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "\\Windows\\wmplayer.exe");
  EXPECT_NE(seen[0].second.find(server_.url("/m.mp3")), std::string::npos) << seen[0].second;
}

// A 24-bit picture of one colour, 16 x 16, as a BMP file.
std::string RedBmp() {
  const auto u32 = [](std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  };
  std::string bmp = "BM";
  u32(bmp, 54 + 16 * 16 * 3);
  u32(bmp, 0);
  u32(bmp, 54);
  u32(bmp, 40);
  u32(bmp, 16);
  u32(bmp, 16);
  bmp += std::string("\x01\x00\x18\x00", 4);
  for (int i = 0; i < 6; ++i) u32(bmp, 0);
  for (int i = 0; i < 16 * 16; ++i) bmp += std::string("\x00\x00\xFF", 3);  // blue, green, red
  return bmp;
}

TEST_F(FrameOnDevice, ReaderShowsTheCachedPictureFetchesNoneDeletesAndKeeps) {
  Install(0x01 | 0x02, 0);  // pictures are downloaded with the feed
  LocalFrom("/Pics.xml");
  // Two articles; the newer (the second written) holds the pictures.
  std::string feed = service_test::Feed("Local", 1, 2);
  feed.replace(feed.rfind("<description>d</description><pubDate"), 28,
               "<description>&lt;p&gt;A&lt;img src=\"" + server_.url("/red.bmp") +
                   "\"&gt;B&lt;img src=\"..\\..\\x.png\"&gt;C&lt;img src=\"" + server_.url("/gone.png") +
                   "\"&gt;&lt;/p&gt;</description>");
  server_.add_route(service_test::FeedRoute("/Pics.xml", feed));
  server_.add_route(service_test::OkRoute("/red.bmp", "image/bmp", RedBmp()));
  Start();
  // Local updated (its picture comes with it), then its article list and its article.
  std::size_t asked = 0;
  const auto list = OpenLocalsNewestArticle("/red.bmp", &asked);
  ASSERT_TRUE(list);
  const Picture page = Shot("reader_picture.png");
  int reds = 0;
  for (int y = 26; y < 294; ++y)
    for (int x = 0; x < 240; ++x) {
      const std::uint32_t c = Rgb(page, x, y);  // the screen keeps 5-6-5
      reds += (c >> 16 & 0xFF) >= 0xF0 && (c >> 8 & 0xFF) < 0x10 && (c & 0xFF) < 0x10;
    }
  EXPECT_GE(reds, 16 * 16);
  EXPECT_LE(reds, 16 * 16 * 2);  // only the cached one
  EXPECT_EQ(server_.requests().size(), asked) << RequestLines().back();

  // Delete takes the article out and ends the reader: the list shows the other one. Keep on that
  // one greys its item then (zooms, unread, keep, all read, delete, web page, mail, properties,
  // close the list).
  int top = 0, height = 0;
  Menu(8);
  ASSERT_TRUE(Eventually([&] { return Top() && Top()->window == list->window; }));
  Settle();
  EXPECT_EQ(ArticleRows(Shot("list_after_delete.png"), top, height), 1);
  Tool({"key", "return"});
  ASSERT_TRUE(Eventually([&] { return Top() && Top()->window != list->window; }));
  Settle();
  Menu(6);
  Tool({"key", "soft2"});
  const std::vector<bool> greyed = MenuGreyed(Shot("reader_kept_menu.png"));
  ASSERT_EQ(greyed.size(), 13u);
  EXPECT_TRUE(greyed[6]);
  EXPECT_FALSE(greyed[8]);
  Tool({"key", "escape"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return Top() && Top()->window == list->window; }));
  Settle();
  const Picture kept = Shot("list_kept.png");
  ASSERT_EQ(ArticleRows(kept, top, height), 1);
  int star = 0;  // the kept icon is yellow
  for (int y = top; y < top + height; ++y)
    for (int x = 0; x < 20; ++x) {
      const std::uint32_t c = Rgb(kept, x, y);
      star += (c >> 16 & 0xFF) > 0xE0 && (c >> 8 & 0xFF) > 0x90 && (c & 0xFF) < 0x60;
    }
  EXPECT_GT(star, 10);
}

TEST_F(FrameOnDevice, ReaderSubscribesToTheFeedALinkOffersOnce) {
  Install(0x01, 0);
  LocalFrom("/Subs.xml");
  const std::string added = server_.url("/added.xml");
  std::string feed = service_test::Feed("Local", 1, 1);
  feed.replace(feed.find("<description>d</description><pubDate"), 28,
               "<description>&lt;p&gt;&lt;a href=\"pelmorss://Added:News@" + added +
                   "\"&gt;subscribe&lt;/a&gt;&lt;/p&gt;</description>");
  server_.add_route(service_test::FeedRoute("/Subs.xml", feed));
  Start();
  ASSERT_TRUE(OpenLocalsNewestArticle("/Subs.xml"));
  Shot("reader_subscribe.png");
  // The link adds the channel to News and says so.
  Tool({"tap", "25", "96"});
  ASSERT_TRUE(BoxShown("The channel was added."));
  Tool({"answer", "ok"});
  const std::string channels = Channels();
  const std::size_t at = channels.find("xmlUrl=\"" + added + "\"");
  ASSERT_NE(at, std::string::npos) << channels;
  EXPECT_LT(at, channels.find("text=\"Tech\""));  // in News, before the second category
  // Again: the name is asked about, and kept, the address is refused.
  Tool({"tap", "25", "96"});
  ASSERT_TRUE(BoxShown("Another channel is named Added. Keep this name anyway?"));
  Tool({"answer", "yes"});
  ASSERT_TRUE(BoxShown("A channel with the address " + added + " exists already."));
  Tool({"answer", "ok"});
  const std::string after = Channels();
  EXPECT_EQ(after.find("xmlUrl=\"" + added + "\""), at);
  EXPECT_EQ(after.find("xmlUrl=\"" + added + "\"", at + 1), std::string::npos);
}

// An article whose title is markup and whose text offers two channels and all at once: the title
// reads as the literal text, "all" asks with the count before adding any, and closing the list
// from the reader ends both.
TEST_F(FrameOnDevice, ReaderShowsAMarkupTitleAsTextAsksBeforeSubscribingToAllAndClosesTheListToo) {
  Install(0x01, 0);
  LocalFrom("/Offers.xml");
  const std::string one = server_.url("/one.xml"), two = server_.url("/two.xml");
  std::string feed = service_test::Feed("Local", 1, 1);
  feed.replace(feed.find("<title>Local item 1</title>"), 27, "<title>&amp;lt;b&amp;gt;x&amp;lt;/b&amp;gt; &amp;amp; y</title>");
  feed.replace(feed.find("<description>d</description><pubDate"), 28,
               "<description>&lt;p&gt;&lt;a href=\"pelmorss://*@*\"&gt;subscribe to all&lt;/a&gt; &lt;a href=\"pelmorss://One:News@" +
                   one + "\"&gt;one&lt;/a&gt; &lt;a href=\"pelmorss://Two:Tech@" + two +
                   "\"&gt;two&lt;/a&gt;&lt;/p&gt;</description>");
  server_.add_route(service_test::FeedRoute("/Offers.xml", feed));
  Start();
  const auto list = OpenLocalsNewestArticle("/Offers.xml");
  ASSERT_TRUE(list);
  // The title row's blue ink is as wide as the thirteen characters, not the five that the markup
  // would leave.
  const Picture page = Shot("reader_markup_title.png");
  int first = 240, last = -1;
  for (int y = 26; y < 46; ++y)
    for (int x = 0; x < 240; ++x) {
      const std::uint32_t c = Rgb(page, x, y);
      if ((c & 0xFF) > 0x80 && (c >> 16 & 0xFF) < 0x60 && (c >> 8 & 0xFF) < 0x60) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
  EXPECT_GT(last - first, 80) << first << " " << last;
  // The title row selected and copied: the markup as it was written.
  Tool({"drag", "2", "34", "236", "34"});
  Tool({"key", "control", "--down"});
  Tool({"key", "c"});
  Tool({"key", "control", "--up"});
  const auto copied = run_device_tool({"clipboard"});
  ASSERT_EQ(copied.status, 0) << copied.errors;
  EXPECT_NE(copied.output.find("<b>x</b> & y"), std::string::npos) << copied.output;

  // "All" asks with the count of the article's offers; No adds none, Yes both.
  const std::string asked = "Subscribe to the 2 channels this article offers?";
  Tool({"tap", "30", "96"});
  ASSERT_TRUE(BoxShown(asked));
  Tool({"answer", "no"});
  Settle();
  EXPECT_EQ(Channels().find(one), std::string::npos);
  EXPECT_EQ(Channels().find(two), std::string::npos);
  EXPECT_EQ(Boxes().size(), 1u);
  Tool({"tap", "30", "96"});
  ASSERT_TRUE(Eventually([&] { return Boxes().size() == 2; }));
  EXPECT_EQ(Boxes().back(), asked);
  Tool({"answer", "yes"});
  ASSERT_TRUE(BoxShown("The channel was added."));
  Tool({"answer", "ok"});
  const std::string channels = Channels();
  const std::size_t tech = channels.find("text=\"Tech\"");
  EXPECT_LT(channels.find("xmlUrl=\"" + one + "\""), tech) << channels;  // in News
  EXPECT_NE(channels.find("xmlUrl=\"" + two + "\"", tech), std::string::npos) << channels;
  EXPECT_EQ(Boxes().size(), 3u);

  // Close the list (the menu's last item): the reader and the list end, the main view is in front.
  ASSERT_TRUE(InFront("Dialog"));
  const HWND reader = Top()->window;
  Menu(12);
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); })) << TopClass();
  Settle();
  auto windows = platform::server::device_windows();
  ASSERT_TRUE(windows);
  for (auto& w : *windows)
    if (w.visible) EXPECT_TRUE(w.window != reader && w.window != list->window) << platform::utf16_to_utf8(w.class_name);
  Shot("reader_closed_the_list.png");
}

TEST_F(FrameOnDevice, ReaderGivesOtherProgramsOnlyWebAddressesAndParametersThatKeepTheirPairs) {
  Install(0x01, 0);
  Start();
  OpenScienceReader();
  if (HasFatalFailure()) return;
  const HWND reader = Top()->window;
  // Ink of the text below the rule, in the default and the largest zoom.
  auto ink = [&](const Picture& p) {
    int n = 0;
    for (int y = 80; y < 290; ++y)
      for (int x = 0; x < 240; ++x) n += Dark(Rgb(p, x, y)) || ((Rgb(p, x, y) & 0xFF) > 0x80 && (Rgb(p, x, y) >> 16 & 0xFF) < 0x60);
    return n;
  };
  const int normal_ink = ink(Shot("reader_links.png"));
  const auto starts = [&] { return OtherProgramsStarted(); };
  // The web page (menu item 9) goes to the browser with the link.
  Menu(9);
  ASSERT_TRUE(Eventually([&] { return starts().size() == 1; }));
  EXPECT_EQ(starts()[0].first, "\\Windows\\iexplore.exe");
  EXPECT_NE(starts()[0].second.find(server_.url("/page5")), std::string::npos) << starts()[0].second;
  // Mail (item 10): the title's quote and backslash escaped, so the parameters stay three pairs.
  Menu(10);
  ASSERT_TRUE(Eventually([&] { return starts().size() == 2; }));
  EXPECT_EQ(starts()[1].first, "\\Windows\\tmail.exe");
  EXPECT_NE(starts()[1].second.find("-service \"ActiveSync\" -SUBJECT \"say \\\"hi\\\"\\ to a title long enough for two lines\" -BODY \"Text with x and c\r\n" +
                                     server_.url("/page5") + "\""),
            std::string::npos)
      << starts()[1].second;
  // Ctrl+S: "article.txt" beside the program, the description in UTF-16 after FF FE, opened.
  Tool({"key", "control", "--down"});
  Tool({"key", "s"});
  Tool({"key", "control", "--up"});
  ASSERT_TRUE(Eventually([&] { return starts().size() == 3; }));
  EXPECT_NE(starts()[2].second.find("article.txt"), std::string::npos) << starts()[2].second;
  const std::string saved = dev_.read_file(std::string(kFolder) + "article.txt");
  std::string expected = "\xFF\xFE";
  for (char c : std::string("<p>Text with <a href=\"file:///Windows/x.exe\">x</a> and <a href=\"\\Windows\\cprog.exe\">c</a></p>")) {
    expected.push_back(c);
    expected.push_back('\0');
  }
  EXPECT_EQ(saved, expected);
  // The largest zoom (the menu's first item) draws the text larger.
  Menu(0);
  EXPECT_GT(ink(Shot("reader_zoom.png")), normal_ink + normal_ink / 5);
  // Nothing was fetched for the page: the feed only.
  EXPECT_EQ(server_.requests().size(), 1u);
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return Top() && platform::utf16_to_utf8(Top()->class_name) == "Dialog" && Top()->window != reader; }));
  EXPECT_EQ(starts().size(), 3u);
}

TEST_F(FrameOnDevice, ChooserWithoutGuideListOrSearchOffersTheThreeWaysOfOwnSources) {
  Install(0x01, 0);
  Environment({{"opml-online-url", ""}, {"opml-search-url", ""}, {"file-pre-define", ""}});
  Start();
  Menu(1);
  ASSERT_TRUE(DialogInFront("New channel")) << TopClass();
  const Picture screen = Shot("chooser_three.png");
  EXPECT_EQ(ListRows(screen), 3);
  // Cancel leaves the frame as it was.
  Tool({"key", "soft2"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog"; }));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(FrameOnDevice, OnlineGuideInTraditionalChineseAddsTheTickedChannelsToTheirCategories) {
  ASSERT_TRUE(dev_.device().update_setting("system", "ui_language", "0x0404"));
  Install(0x01, 0);
  server_.add_route(OpmlRoute("/guide", Opml("Guide", "All channels",
                                             "<outline text=\"World news\" type=\"channel\">" + Outline("Alpha", "/Alpha.xml") +
                                                 Outline("Beta", "/Beta.xml") + "</outline><outline text=\"Science\" type=\"channel\">" +
                                                 Outline("Gamma", "/Gamma.xml") + Outline("Tech", "/Tech.xml") +
                                                 "</outline>")));
  Environment({{"opml-online-url", server_.url("/guide")}, {"opml-search-url", server_.url("/search")}});
  Start();
  Menu(1);
  ASSERT_TRUE(DialogInFront("新增頻道")) << TopClass();
  // The guide, the pre-defined list, import, download, search and entry.
  EXPECT_EQ(ListRows(Shot("chooser_six.png")), 6);
  Tool({"key", "return"});
  ASSERT_TRUE(Requested("GET /guide?lang=1028 ")) << ::testing::PrintToString(RequestLines());
  ASSERT_TRUE(DialogInFront("頻道清單")) << TopClass();
  EXPECT_EQ(ListRows(Shot("guide_closed.png")), 2);
  // World news opened, Alpha and Beta ticked; then Science opened closes World news.
  Tool({"key", "return"});
  EXPECT_EQ(ListRows(Shot("guide_world.png")), 4);
  Tool({"key", "down"});
  Tool({"key", "return"});
  Tool({"key", "down"});
  Tool({"key", "return"});
  Shot("guide_ticked.png");
  Tool({"key", "down"});
  Tool({"key", "return"});
  const Picture science = Shot("guide_science.png");
  // World news, Science (selected), Gamma, Tech.
  EXPECT_EQ(SelectedTop(science) - SelectedTop(Shot("guide_world.png")), 0) << "the list scrolled";
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); })) << TopClass();
  Settle();
  const std::string added = Channels();
  const std::size_t world = added.find("text=\"World news\"");
  ASSERT_NE(world, std::string::npos) << added;
  EXPECT_GT(added.find("text=\"Alpha\""), world) << added;
  EXPECT_GT(added.find("text=\"Beta\""), world) << added;
  EXPECT_EQ(added.find("Gamma"), std::string::npos) << added;
  Shot("guide_added.png");
  EXPECT_TRUE(Boxes().empty());

  // Only an already subscribed channel ticked: the user is told and the list stays.
  Menu(1);
  ASSERT_TRUE(DialogInFront("新增頻道"));
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("頻道清單"));
  Tool({"key", "down"});
  Tool({"key", "return"});
  Tool({"key", "down"});
  Tool({"key", "down"});
  Tool({"key", "return"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(BoxShown("所選頻道皆已訂閱。"));
  Tool({"answer", "ok"});
  ASSERT_TRUE(DialogInFront("頻道清單"));
  EXPECT_EQ(Channels(), added);
  Tool({"key", "soft2"});
  // Nothing ticked: the add key does nothing and saves nothing.
  ASSERT_TRUE(DialogInFront("新增頻道"));
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("頻道清單"));
  Tool({"key", "soft1"});
  EXPECT_TRUE(DialogInFront("頻道清單"));
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Channels(), added);
}

TEST_F(FrameOnDevice, GuideThatIsNotThereIsReportedAndKeepsTheChooser) {
  Install(0x01, 0);
  Environment({{"opml-online-url", server_.url("/missing")}});
  Start();
  Menu(1);
  ASSERT_TRUE(DialogInFront("New channel"));
  Tool({"key", "return"});
  ASSERT_TRUE(Requested("GET /missing?lang=9 "));
  ASSERT_TRUE(BoxShown("The download failed. Check the address and the connection."));
  Tool({"answer", "ok"});
  EXPECT_TRUE(DialogInFront("New channel"));
  EXPECT_EQ(Boxes().size(), 1u);
  Tool({"key", "soft2"});
  EXPECT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); }));
}

TEST_F(FrameOnDevice, SearchSendsTheEscapedKeywordAndShowsTheAnswersTitle) {
  Install(0x01, 0);
  server_.add_route(OpmlRoute("/search", Opml("Found for you", "Two channels match.",
                                              "<outline text=\"Results\" type=\"channel\">" + Outline("Delta", "/Delta.xml") + "</outline>")));
  Environment({{"opml-search-url", server_.url("/search")}});
  Start();
  Menu(1);
  ASSERT_TRUE(DialogInFront("New channel"));
  // The pre-defined list, import, download, search, entry.
  for (int i = 0; i < 3; ++i) Tool({"key", "down"});
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("Search"));
  Tool({"char", "新闻"});
  Shot("search.png");
  Tool({"key", "soft1"});
  ASSERT_TRUE(Requested("GET /search?lang=9&keyword=%u65b0%u95fb ")) << ::testing::PrintToString(RequestLines());
  ASSERT_TRUE(DialogInFront("Search results"));
  Shot("search_answer.png");
  Tool({"key", "soft2"});
  ASSERT_TRUE(DialogInFront("Search"));
  Tool({"key", "back"});
  Tool({"key", "back"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(Requested("GET /search?lang=9 ")) << ::testing::PrintToString(RequestLines());
  ASSERT_TRUE(DialogInFront("Search results"));
  // Delta ticked and added.
  Tool({"key", "return"});
  Tool({"key", "down"});
  Tool({"key", "return"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); })) << TopClass();
  EXPECT_NE(Channels().find("text=\"Delta\""), std::string::npos) << Channels();
}

TEST_F(FrameOnDevice, FeedEntryRefusesShortAddressesTestsTheFeedAndRefusesADuplicate) {
  Install(0x01, 0);
  server_.add_route(service_test::FeedRoute("/Titled.xml", service_test::Feed("Titled", 1, 2)));
  Environment({{"file-pre-define", ""}});
  Start();
  Menu(1);
  ASSERT_TRUE(DialogInFront("New channel"));
  // Import, download, entry.
  Tool({"key", "down"});
  Tool({"key", "down"});
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("New channel"));
  Shot("entry.png");
  Tool({"key", "soft1"});
  ASSERT_TRUE(BoxShown("Please enter the channel's name and its full address."));
  Tool({"answer", "ok"});
  ASSERT_TRUE(DialogInFront("New channel"));
  // The address has the focus again.
  ASSERT_EQ(run_device_tool({"key", "back", "--repeat", "20"}).status, 0);
  Tool({"char", server_.url("/Titled.xml")});
  Tool({"key", "tab"});
  Tool({"key", "return"});
  ASSERT_TRUE(Requested("GET /Titled.xml "));
  ASSERT_TRUE(DialogInFront("New channel"));
  Shot("entry_tested.png");
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); })) << TopClass();
  const std::string channels = Channels();
  EXPECT_NE(channels.find("text=\"Titled\" xmlUrl=\"" + server_.url("/Titled.xml") + "\""), std::string::npos) << channels;
  EXPECT_TRUE(Boxes().size() == 1u);

  // A feed that is not there: the test reports it; an address already subscribed is refused.
  Menu(1);
  ASSERT_TRUE(DialogInFront("New channel"));
  Tool({"key", "down"});
  Tool({"key", "down"});
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("New channel"));
  ASSERT_EQ(run_device_tool({"key", "back", "--repeat", "20"}).status, 0);
  Tool({"char", server_.url("/gone.xml")});
  Tool({"key", "tab"});
  Tool({"key", "return"});
  ASSERT_TRUE(BoxShown("The feed could not be loaded. Check the address."));
  Tool({"answer", "ok"});
  ASSERT_TRUE(DialogInFront("New channel"));
  ASSERT_EQ(run_device_tool({"key", "back", "--repeat", "60"}).status, 0);
  Tool({"key", "up"});
  ASSERT_EQ(run_device_tool({"key", "back", "--repeat", "60"}).status, 0);
  Tool({"char", server_.url("/World.xml")});
  Tool({"key", "tab"});
  Tool({"key", "tab"});
  Tool({"char", "Again"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(BoxShown("A channel with the address " + server_.url("/World.xml") + " exists already."));
  Tool({"answer", "ok"});
  EXPECT_TRUE(DialogInFront("New channel"));
  EXPECT_EQ(Channels(), channels);
}

TEST_F(FrameOnDevice, ImportListsTheDocumentsFilesUnderMainMemoryAndTheCardApart) {
  Install(0x01, 0);
  Environment({{"file-pre-define", ""}});
  dev_.write_file("My Documents/subs.opml",
                  Opml("Mine", "", Outline("One", "/One.xml") + Outline("Two", "/Two.xml") + Outline("Three", "/Three.xml")));
  dev_.write_file("Storage Card/empty.opml", "<?xml version=\"1.0\"?><opml version=\"1.0\"><head><title>x</title></head></opml>");
  Start();
  Menu(1);
  ASSERT_TRUE(DialogInFront("New channel"));
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("Import"));
  // Main memory open with its file, then the storage card closed: the card's file is not shown.
  EXPECT_EQ(ListRows(Shot("import.png")), 3);
  Tool({"key", "soft2"});
  ASSERT_TRUE(DialogInFront("New channel"));
  Tool({"key", "soft2"});
  EXPECT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); }));
  EXPECT_TRUE(Boxes().empty());
}

// The guide comes slowly and then stops coming: Cancel in the wait dialog ends the channel
// list at once, the chooser stays, and nothing is added or reported.
TEST_F(FrameOnDevice, CancelInTheWaitDialogWhileTheGuideDripsKeepsTheChooser) {
  Install(0x01, 0);
  fixture::Route slow = OpmlRoute("/guide", Opml("Guide", "", "<outline text=\"World news\" type=\"channel\">" +
                                                              Outline("Alpha", "/Alpha.xml") + "</outline>"));
  slow.drip_ms = 20;
  slow.chunk_size = 8;
  slow.gate = "guide";
  slow.gate_at = 48;
  server_.add_route(slow);
  Environment({{"opml-online-url", server_.url("/guide")}});
  Start();
  const std::string before = Channels();
  Menu(1);
  ASSERT_TRUE(DialogInFront("New channel"));
  Tool({"key", "return"});
  ASSERT_TRUE(Requested("GET /guide?lang=9 "));
  ASSERT_TRUE(DialogInFront("Please wait")) << TopClass();
  Shot("guide_wait.png");
  Tool({"key", "soft2"});
  ASSERT_TRUE(DialogInFront("New channel"));
  EXPECT_TRUE(Boxes().empty());
  server_.open_gate("guide");
  // The chooser still works: the guide comes whole now.
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("Channel list")) << TopClass();
  Tool({"key", "soft2"});
  ASSERT_TRUE(DialogInFront("New channel"));
  Tool({"key", "soft2"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); }));
  EXPECT_EQ(Channels(), before);
  EXPECT_TRUE(Boxes().empty());
}

// Importing lists from files and from an address, each case from the chooser to the channel
// list file: the rows to go down in the chooser and in the import dialog, the steps in the
// import step, and what is shown or saved.
TEST_F(FrameOnDevice, ImportStepCountsPlacesAndFlagsTheChannelsOrSaysWhyNot) {
  Install(0x01, 0);
  Environment({{"file-pre-define", ""}});
  const std::string loose = Opml("Mine", "", Outline("One", "/One.xml") + Outline("Two", "/Two.xml") + Outline("Three", "/Three.xml"));
  dev_.write_file("My Documents/subs.opml", loose);
  dev_.write_file("Storage Card/empty.opml", "<?xml version=\"1.0\"?><opml version=\"1.0\"><head><title>x</title></head></opml>");
  server_.add_route(OpmlRoute("/list.opml", Opml("Listed", "", Outline("Five", "/Five.xml") + Outline("Six", "/Six.xml"))));
  // A read-only card with a list on it is not offered.
  ASSERT_TRUE(dev_.device().update_setting("cards", "Locked", "1, 1048576, present"));
  dev_.write_file("Locked/locked.opml", loose);
  Start();
  const std::string installed = Channels();
  // The channel element of `name` in the channel list file, and the category it is in.
  auto channel = [&](const std::string& name) {
    const std::string text = Channels();
    const std::size_t at = text.find("text=\"" + name + "\"");
    if (at == std::string::npos) return std::string("(none)");
    const std::size_t category = text.rfind("type=\"channel\"", at);
    const std::size_t open = text.rfind("<outline", category);
    const std::size_t name_at = text.find("text=\"", open) + 6;
    const std::string in = text.substr(name_at, text.find('"', name_at) - name_at);
    const std::size_t flags = text.find("flags=\"", at);
    const std::string f = flags == std::string::npos || flags > text.find("/>", at) ? "?" : text.substr(flags + 7, 1);
    return in + " " + f;
  };

  // Main memory's file under it, the card after it (not the read-only one). Three channels without a category, the
  // first category chosen for them: Tech with the ticker box cleared takes them with automatic
  // updates only.
  Menu(1);
  ASSERT_TRUE(DialogInFront("New channel"));
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("Import"));
  EXPECT_EQ(ListRows(Shot("import_cards.png")), 3);
  Tool({"key", "down"});
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("Import channels")) << TopClass();
  Shot("import_loose.png");
  Tool({"key", "down"});
  Tool({"key", "tab"});
  Tool({"key", "space"});
  Shot("import_choice.png");
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); })) << TopClass();
  for (const char* name : {"One", "Two", "Three"}) EXPECT_EQ(channel(name), "Tech 2") << name << "\n" << Channels();

  // A list whose channels have their categories: no choice, the categories kept, both flags.
  std::filesystem::remove(dev_.fs() / "My Documents/subs.opml");
  dev_.write_file("My Documents/sorted.opml",
                  Opml("Sorted", "", "<outline text=\"Sport\" type=\"channel\">" + Outline("Four", "/Four.xml") + "</outline>"));
  Menu(1);
  ASSERT_TRUE(DialogInFront("New channel"));
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("Import"));
  Tool({"key", "down"});
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("Import channels"));
  Shot("import_sorted.png");
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); })) << TopClass();
  EXPECT_EQ(channel("Four"), "Sport 3") << Channels();

  // The card's list holds only a head: refused, and the import dialog stays.
  Menu(1);
  ASSERT_TRUE(DialogInFront("New channel"));
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("Import"));
  Tool({"key", "down"});
  Tool({"key", "down"});
  Tool({"key", "return"});
  Tool({"key", "down"});
  Tool({"key", "return"});
  ASSERT_TRUE(BoxShown("The file holds no channels to import."));
  Tool({"answer", "ok"});
  ASSERT_TRUE(DialogInFront("Import"));
  Tool({"key", "soft2"});
  ASSERT_TRUE(DialogInFront("New channel"));

  // From an address: a 404 is reported and the dialog stays; the list there imports as the file.
  const std::string before_download = Channels();
  Tool({"key", "down"});
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("Download"));
  Tool({"char", server_.url("/missing.opml").substr(7)});
  Tool({"key", "soft1"});
  ASSERT_TRUE(BoxShown("The download failed. Check the address and the connection."));
  Tool({"answer", "ok"});
  ASSERT_TRUE(DialogInFront("Download"));
  EXPECT_EQ(Channels(), before_download);
  ASSERT_EQ(run_device_tool({"key", "back", "--repeat", "60"}).status, 0);
  Tool({"char", server_.url("/list.opml")});
  Tool({"key", "soft1"});
  ASSERT_TRUE(DialogInFront("Import channels")) << TopClass();
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); })) << TopClass();
  EXPECT_EQ(channel("Five"), "News 3") << Channels();
  EXPECT_EQ(channel("Six"), "News 3") << Channels();
  EXPECT_NE(installed.find("text=\"World\""), std::string::npos);
  EXPECT_NE(Channels().find("text=\"World\""), std::string::npos) << "what was there stays";
  EXPECT_EQ(Boxes().size(), 2u);
}

TEST_F(FrameOnDevice, GeneralOptionsKeepAnIntervalThatIsNoChoiceAndWarnOfShortOnes) {
  Install(0x01, 90);
  Start();
  Menu(5);
  ASSERT_TRUE(DialogInFront("Options"));
  Shot("options.png");
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("General"));
  Shot("options_general.png");
  Tool({"key", "soft1"});
  ASSERT_TRUE(DialogInFront("Options"));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_NE(dev_.read_file(std::string(kFolder) + "config.xml").find("name=\"update-interval\" value=\"90\""),
            std::string::npos);
  // Every hour (the second choice) from 90: the warning; every 4 hours from there: none.
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("General"));
  Tool({"key", "tab"});
  Tool({"key", "home"});
  Tool({"key", "down"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(BoxShown("Frequent updates use the data connection often and may cost more."));
  Tool({"answer", "ok"});
  ASSERT_TRUE(DialogInFront("Options"));
  EXPECT_TRUE(Eventually([&] {
    return dev_.read_file(std::string(kFolder) + "config.xml").find("name=\"update-interval\" value=\"60\"") != std::string::npos;
  }));
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("General"));
  Tool({"key", "tab"});
  Tool({"key", "down"});
  Tool({"key", "down"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(DialogInFront("Options"));
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_TRUE(Eventually([&] {
    return dev_.read_file(std::string(kFolder) + "config.xml").find("name=\"update-interval\" value=\"240\"") != std::string::npos;
  }));
  Tool({"key", "soft1"});
  EXPECT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); }));
}

// The storage card the options name is not there: the general page shows its name and OK keeps
// it. Hourly updates where there were none warn. A new language asks whether to restart, and
// yes starts the service anew.
TEST_F(FrameOnDevice, GeneralPageKeepsAnAbsentCardWarnsOfHourlyUpdatesAndANewLanguageRestarts) {
  Install(0x01, 0);
  const std::string config = std::string(kFolder) + "config.xml";
  std::string text = dev_.read_file(config);
  text.replace(text.find("name=\"storage\" value=\"\\\""), std::string("name=\"storage\" value=\"\\\"").size(),
               "name=\"storage\" value=\"Gone Card\"");
  dev_.write_file(config, text);
  Start();
  Menu(5);
  ASSERT_TRUE(DialogInFront("Options"));
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("General"));
  Shot("options_absent_card.png");
  Tool({"key", "soft1"});
  ASSERT_TRUE(DialogInFront("Options"));
  EXPECT_NE(dev_.read_file(config).find("name=\"storage\" value=\"Gone Card\""), std::string::npos) << dev_.read_file(config);
  EXPECT_TRUE(Boxes().empty());
  // Every hour from "only when I ask": the warning.
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("General"));
  Tool({"key", "tab"});
  Tool({"key", "home"});
  Tool({"key", "down"});
  Tool({"key", "soft1"});
  ASSERT_TRUE(BoxShown("Frequent updates use the data connection often and may cost more."));
  Tool({"answer", "ok"});
  ASSERT_TRUE(DialogInFront("Options"));
  EXPECT_TRUE(Eventually([&] { return dev_.read_file(config).find("name=\"update-interval\" value=\"60\"") != std::string::npos; }));

  // Storage, interval, three boxes (the version check is greyed), then the language list.
  const DWORD before = Block().processId;
  ASSERT_NE(before, 0u);
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("General"));
  for (int i = 0; i < 5; ++i) Tool({"key", "tab"});
  Tool({"key", "down"});
  Shot("options_language.png");
  Tool({"key", "soft1"});
  ASSERT_TRUE(BoxShown("The new language is used after a restart. Restart Fenmoor now?"));
  Tool({"answer", "yes"});
  EXPECT_TRUE(Eventually([&] { return Block().processId != 0 && Block().processId != before; }))
      << before << " " << Block().processId;
  EXPECT_TRUE(Eventually([&] { return Block().serviceThreadId != 0; }));
  EXPECT_EQ(dev_.read_file(config).find("name=\"language\" value=\"0\""), std::string::npos) << dev_.read_file(config);
}

// The refresh row of the options: the pre-defined channel list from the address, told as
// refreshed or not, each case a route.
TEST_F(FrameOnDevice, RefreshRowTellsWhetherTheChannelListCame) {
  const char* const told[] = {"The channel list was refreshed.", "The channel list could not be refreshed."};
  Install(0x01, 0);
  // The list answers once; then the address has nothing.
  fixture::Route list = OpmlRoute("/predefined", Opml("Pre-defined", "", "<outline text=\"Sport\" type=\"channel\">" +
                                                                             Outline("Goal", "/Goal.xml") + "</outline>"));
  list.times = 1;
  server_.add_route(list);
  fixture::Route gone;
  gone.path = "/predefined";
  gone.head = {"HTTP/1.1 404 Not Found"};
  server_.add_route(gone);
  Environment({{"opml-pre-define-url", server_.url("/predefined")}});
  Start();
  Menu(5);
  ASSERT_TRUE(DialogInFront("Options"));
  EXPECT_EQ(ListRows(Shot("options_refresh_row.png")), 4);
  for (const char* text : told) {
    SCOPED_TRACE(text);
    const std::size_t shown = Boxes().size();
    // General, ticker, refresh.
    Tool({"key", "down"});
    Tool({"key", "down"});
    Tool({"key", "return"});
    ASSERT_TRUE(BoxShown(text));
    EXPECT_EQ(Boxes().size(), shown + 1);
    Tool({"answer", "ok"});
    ASSERT_TRUE(DialogInFront("Options"));
    Tool({"key", "up"});
    Tool({"key", "up"});
  }
  EXPECT_EQ(server_.requests().size(), 2u);
}

// A thread of this program in the ticker's place: registered in the share block, it counts
// the ticker settings the service sends it.
class TickerStandIn {
 public:
  TickerStandIn() {
    thread_ = std::thread([this] {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
      id_ = GetCurrentThreadId();
      if (HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kDefaultShareBlockName)) {
        if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(_RSS_SHARE_BLOCK))) {
          WriteShared(static_cast<_RSS_SHARE_BLOCK*>(view)->tickerThreadId, id_);
          UnmapViewOfFile(view);
          registered_ = true;
        }
        CloseHandle(mapping);
      }
      ready_ = true;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        if (msg.message == WM_RSS_TICKER_SETTINGS) ++settings_;
    });
    while (!ready_) std::this_thread::yield();
  }
  ~TickerStandIn() {
    PostThreadMessageW(id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  bool registered() const { return registered_; }
  int settings() const { return settings_; }

 private:
  std::thread thread_;
  std::atomic<DWORD> id_{0};
  std::atomic<bool> ready_{false}, registered_{false};
  std::atomic<int> settings_{0};
};

// The ticker and reading page: a changed ticker setting reaches the ticker, and zoom 0 (the
// smallest text, the list's last) is kept across a start of the program.
TEST_F(FrameOnDevice, TickerPageTellsTheTickerAndZoomZeroSurvivesARestart) {
  Install(0x01, 0);
  const std::string config = std::string(kFolder) + "config.xml";
  Start();
  TickerStandIn ticker;
  ASSERT_TRUE(ticker.registered());
  Menu(5);
  ASSERT_TRUE(DialogInFront("Options"));
  Tool({"key", "down"});
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("Ticker and reading"));
  // Only unread articles toggled; then past the three boxes and the font size to the zoom.
  Tool({"key", "tab"});
  Tool({"key", "space"});
  for (int i = 0; i < 4; ++i) Tool({"key", "tab"});
  Tool({"key", "end"});
  Shot("options_ticker.png");
  Tool({"key", "soft1"});
  ASSERT_TRUE(DialogInFront("Options"));
  EXPECT_TRUE(Eventually([&] { return ticker.settings() > 0; }));
  EXPECT_TRUE(Eventually([&] { return dev_.read_file(config).find("name=\"reading-zoom-level\" value=\"0\"") != std::string::npos; }))
      << dev_.read_file(config);
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); }));

  // Ended and started again: the page shows 0 and OK keeps it.
  PostThreadMessageW(Block().serviceThreadId, WM_CLOSE, 0, 0);
  ASSERT_TRUE(Eventually([&] { return Block().serviceThreadId == 0 && !Top(); }));
  Start();
  Menu(5);
  ASSERT_TRUE(DialogInFront("Options"));
  Tool({"key", "down"});
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("Ticker and reading"));
  Shot("options_ticker_again.png");
  Tool({"key", "soft1"});
  ASSERT_TRUE(DialogInFront("Options"));
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); }));
  Settle();
  EXPECT_NE(dev_.read_file(config).find("name=\"reading-zoom-level\" value=\"0\""), std::string::npos) << dev_.read_file(config);
}

TEST_F(FrameOnDevice, AccountPageChecksANewPasswordAndAppliesAClearedOneAtOnce) {
  Install(0x01, 0);
  fixture::Route refused;
  refused.path = "/login";
  refused.head = {"HTTP/1.1 401 Unauthorized"};
  refused.times = 2;  // the check's one retry is refused as well
  server_.add_route(refused);
  fixture::Route ok;
  ok.path = "/login";
  ok.head = {"HTTP/1.1 200 OK"};
  ok.body = "ok";
  server_.add_route(ok);
  Environment({{"check-login-url", server_.url("/login?")}});
  // Local's feed is the account's: it asks for the credential.
  std::string channels = Channels();
  channels.replace(channels.find("/Local.xml"), 10, "/Private.xml");
  dev_.write_file(std::string(kFolder) + "channels.opml", channels);
  fixture::Route private_feed = service_test::FeedRoute("/Private.xml", service_test::Feed("Local", 1, 3));
  private_feed.auth = "a&b:5ebe2294ecd0e0f08eab7690d2a6ee69";  // the user and the digest of "secret"
  server_.add_route(private_feed);
  // Local updated from the frame (the second row under News); whether a request for it
  // since `from` carried a credential.
  auto update_local = [&](std::size_t from) {
    Tool({"key", "down"});
    Tool({"key", "down"});
    const int update_label = LeftKeyInk(Shot("account_before_update.png"));
    Tool({"key", "soft1"});
    EXPECT_TRUE(Eventually([&] {
      for (std::size_t r = from; r < server_.requests().size(); ++r)
        if (server_.requests()[r].line.find("/Private.xml") != std::string::npos) return true;
      return false;
    }));
    EXPECT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); })) << TopClass();
    // The update is over once the key reads "Update" again.
    EXPECT_TRUE(Eventually([&] { return LeftKeyInk(Shot("account_after_update.png")) == update_label; }));
    Tool({"key", "up"});
    Tool({"key", "up"});
    bool credential = false;
    const auto all = server_.requests();
    for (std::size_t r = from; r < all.size(); ++r)
      for (const auto& header : all[r].headers)
        credential |= all[r].line.find("/Private.xml") != std::string::npos && header.rfind("Authorization:", 0) == 0;
    return credential;
  };
  Start();
  Menu(5);
  ASSERT_TRUE(DialogInFront("Options"));
  EXPECT_EQ(ListRows(Shot("options_account_row.png")), 4);
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("Account"));
  // The placeholder and the same (empty) user name: closed without a request.
  Tool({"key", "soft1"});
  ASSERT_TRUE(DialogInFront("Options"));
  EXPECT_TRUE(RequestLines().empty());
  // A user "a&b" with a new password: refused once, then accepted.
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("Account"));
  Tool({"char", "a&b"});
  Tool({"key", "tab"});
  ASSERT_EQ(run_device_tool({"key", "back", "--repeat", "10"}).status, 0);
  Tool({"char", "secret"});
  Shot("account.png");
  Tool({"key", "soft1"});
  ASSERT_TRUE(BoxShown("The user name or the password is wrong."));
  Tool({"answer", "ok"});
  ASSERT_TRUE(DialogInFront("Account"));
  // md5("secret")
  const std::string digest = "5ebe2294ecd0e0f08eab7690d2a6ee69";
  ASSERT_EQ(RequestLines().size(), 2u);
  EXPECT_NE(RequestLines()[0].find("GET /login?ischeck=true&username=a%26b&password=" + digest + "&version="),
            std::string::npos)
      << RequestLines()[0];
  Tool({"key", "soft1"});
  ASSERT_TRUE(DialogInFront("Options"));
  ASSERT_EQ(RequestLines().size(), 3u);
  std::string options = dev_.read_file(std::string(kFolder) + "config.xml");
  EXPECT_NE(options.find("name=\"username\" value=\"a&amp;b\""), std::string::npos) << options;
  EXPECT_EQ(options.find(digest), std::string::npos) << "the digest is stored protected";
  // The feed of the account gets the credential.
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); })) << TopClass();
  EXPECT_TRUE(update_local(server_.requests().size()));
  const std::size_t before_clearing = server_.requests().size();
  Menu(5);
  ASSERT_TRUE(DialogInFront("Options"));
  // Emptied with the same user: applied without a request.
  Tool({"key", "return"});
  ASSERT_TRUE(DialogInFront("Account"));
  Tool({"key", "tab"});
  ASSERT_EQ(run_device_tool({"key", "back", "--repeat", "10"}).status, 0);
  Tool({"key", "soft1"});
  ASSERT_TRUE(DialogInFront("Options"));
  EXPECT_EQ(server_.requests().size(), before_clearing);
  EXPECT_TRUE(Eventually([&] { return dev_.read_file(std::string(kFolder) + "config.xml") != options; }));
  // and the next request of the account's feed carries no credential: refused, it fails.
  Tool({"key", "soft1"});
  ASSERT_TRUE(Eventually([&] { return TopClass() != "Dialog" && !TopClass().empty(); })) << TopClass();
  EXPECT_FALSE(update_local(before_clearing));
  EXPECT_TRUE(BoxShown("The update failed."));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"The user name or the password is wrong.", "The update failed."}));
}

}  // namespace
