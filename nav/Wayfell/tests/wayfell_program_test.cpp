// The program on a temporary device, driven as a person would: started through the device, keys
// and taps sent with the device tool. The host's cases run wayfell_recorder and read the
// applet's event list back from the device file the recorder writes; the scenario runs Wayfell
// itself, the navigation applet, against the fixture server.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "nav/applet/tests/mviewer_package.h"
#include "nav/mapviewer/testdata/palette_builder.h"
#include "nav/mapviewer/testdata/town_builder.h"
#include "platform/api/kernel.h"
#include "platform/api/registry.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/device/journal.h"
#include "platform/gdi/png.h"
#include "platform/image/image_decode.h"
#include "platform/server/device_screen.h"
#include "platform/testing/device_tool.h"
#include "platform/testing/temp_device.h"
#include "tools/fixture-server/fixture_server.h"
#include "tools/map-fixture/map_server.h"

namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;
using platform::test::run_device_tool;
using platform::test::ToolRun;

constexpr const char16_t* kProgram = u"\\Program Files\\Wayfell\\Wayfell.exe";

class WayfellProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.device().update_setting("programs", "\\Program Files\\Wayfell\\Wayfell.exe",
                                                "${bin}/wayfell_recorder"));
  }
  void TearDown() override {
    for (HANDLE process : processes_) {
      if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        if (HWND w = FindWindowW(u"Wayfell", u"Tripvane")) PostMessageW(w, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process, 20'000) == WAIT_TIMEOUT) TerminateProcess(process, 1);
      }
      CloseHandle(process);
    }
  }

  HANDLE start(const std::u16string& command_line) {
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(CreateProcessW(kProgram, command_line.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               &info));
    CloseHandle(info.hThread);
    processes_.push_back(info.hProcess);
    return info.hProcess;
  }
  // The running copy's window, once it is there (null after 30 s).
  HWND window_of_running_copy(HWND other_than = nullptr) {
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      HWND w = FindWindowW(u"Wayfell", u"Tripvane");
      if (w && w != other_than) return w;
      std::this_thread::sleep_for(20ms);
    }
    return nullptr;
  }
  // True once a message box is shown on the device (false after 30 s).
  static bool message_box_shown() {
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      if (auto list = platform::server::device_windows())
        for (const auto& w : *list)
          if (w.visible && platform::equal_nocase(w.class_name, u"MessageBox")) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  Lines log() {
    run_device_tool({"sync"});
    Lines lines;
    std::ifstream in(device_.fs() / "Temp" / "recorder.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The events after the start records (made, start, screen size ...), from `from` on.
  static Lines input_events(const Lines& all) {
    Lines out;
    for (auto& l : all)
      if (l.rfind("0x01", 0) == 0 || l.rfind("0x05", 0) == 0) out.push_back(l);
    return out;
  }
  Lines wait_for_lines(std::size_t count) {
    Lines lines;
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      lines = log();
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(20ms);
    }
    return lines;
  }

  platform::test::TempDevice device_;
  std::vector<HANDLE> processes_;
};

TEST_F(WayfellProgram, ScriptedInputGivesTheEventListsOfTheEdgeCases) {
  start(u"");
  HWND window = window_of_running_copy();
  ASSERT_NE(window, nullptr);
  wait_for_lines(3);
  // Up with key data 1, its release with 0xC0000001, then Select: a press of KEY_UP in place
  // of the press of Select, then the release of KEY_SELECT.
  EXPECT_EQ(run_device_tool({"key", "up", "--down", "--data", "1"}).status, 0);
  EXPECT_EQ(run_device_tool({"key", "up", "--up", "--data", "0xC0000001"}).status, 0);
  EXPECT_EQ(run_device_tool({"key", "return"}).status, 0);
  // Shift+Tab: a press and a release of KEY_UP; Shift+5: nothing.
  EXPECT_EQ(run_device_tool({"key", "tab", "--shift"}).status, 0);
  EXPECT_EQ(run_device_tool({"key", "5", "--shift"}).status, 0);
  // The pen: down at a tap, moves of (4,3) and (4,2) from there, up.
  EXPECT_EQ(run_device_tool({"tap", "10", "50"}).status, 0);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
  PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(104, 103));
  PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(108, 105));
  PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(108, 105));
  // Soft-key commands: 40003 gives nothing, 40000 a press of KEY_SOFT1 without a release.
  PostMessageW(window, WM_COMMAND, 40003, 0);
  PostMessageW(window, WM_COMMAND, 40000, 0);
  Lines events = input_events(wait_for_lines(3 + 10));
  EXPECT_EQ(events, (Lines{"0x0100 0xE031 0x00000000", "0x0102 0xE035 0x00000000", "0x0100 0xE031 0x00000000",
                           "0x0102 0xE031 0x00000000", "0x0504 0x0000 0x000A0018", "0x0506 0x0000 0x000A0018",
                           "0x0504 0x0000 0x00640064", "0x0505 0x0000 0x00680067", "0x0506 0x0000 0x006C0069",
                           "0x0100 0xE036 0x00000000"}));
}

// The keypad's arrows are plain keys: "down" reaches the applet at once as KEY_DOWN and the
// Select after it stays a Select (only the prefix's own key data, tested above, holds a key).
TEST_F(WayfellProgram, KeypadDownIsAPlainKeyAndTheNextKeyKeepsItsCode) {
  start(u"");
  ASSERT_NE(window_of_running_copy(), nullptr);
  wait_for_lines(3);
  EXPECT_EQ(run_device_tool({"key", "down"}).status, 0);
  EXPECT_EQ(run_device_tool({"key", "return"}).status, 0);
  EXPECT_EQ(input_events(wait_for_lines(3 + 4)), (Lines{"0x0100 0xE032 0x00000000", "0x0102 0xE032 0x00000000",
                                                        "0x0100 0xE035 0x00000000", "0x0102 0xE035 0x00000000"}));
}

// The soft-key bar never takes the keys: after a tap on the left soft key (its command reaches
// the applet) the next key goes to the program as before.
TEST_F(WayfellProgram, ATapOnASoftKeyLeavesTheKeysWithTheProgram) {
  start(u"");
  ASSERT_NE(window_of_running_copy(), nullptr);
  wait_for_lines(3);
  EXPECT_EQ(run_device_tool({"tap", "60", "307"}).status, 0);
  EXPECT_EQ(run_device_tool({"key", "1"}).status, 0);
  EXPECT_EQ(input_events(wait_for_lines(4 + 3)),
            (Lines{"0x0100 0xE036 0x00000000", "0x0100 0xE022 0x00000000", "0x0102 0xE022 0x00000000"}));
}

TEST_F(WayfellProgram, HeldKeyIsReleasedWhenTheWindowIsDeactivated) {
  start(u"");
  HWND window = window_of_running_copy();
  ASSERT_NE(window, nullptr);
  wait_for_lines(3);
  EXPECT_EQ(run_device_tool({"key", "return", "--down"}).status, 0);
  PostMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(input_events(wait_for_lines(5)), (Lines{"0x0100 0xE035 0x00000000", "0x0102 0xE035 0x00000000"}));
}

TEST_F(WayfellProgram, HardwareApplicationKeyClosesTheProgram) {
  HANDLE process = start(u"");
  ASSERT_NE(window_of_running_copy(), nullptr);
  wait_for_lines(3);
  EXPECT_EQ(run_device_tool({"key", "0xC1", "--down"}).status, 0);
  ASSERT_EQ(WaitForSingleObject(process, 30'000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 99;
  GetExitCodeProcess(process, &code);
  EXPECT_EQ(code, 0u);
  Lines lines = log();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{"0x0001 0x0000 0x00000000", "released"}));
}

TEST_F(WayfellProgram, TooLittleMemoryShowsTheMessageAndEnds) {
  ASSERT_TRUE(device_.device().update_setting("system", "memory_available", "4194303"));
  HANDLE process = start(u"x");
  // The box is in the journal before it is on the screen: wait until it can be answered.
  ASSERT_TRUE(message_box_shown());
  std::vector<nlohmann::json> boxes;
  for (auto& r : platform::read_journal(device_.device()))
    if (r.value("event", "") == "message_box") boxes.push_back(r);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["caption"], "MESSAGE");
  EXPECT_EQ(boxes[0]["text"], "為使用這個應用軟件所需要的內存不夠。\n結束應用軟件。");
  EXPECT_EQ(FindWindowW(u"Wayfell", u"Tripvane"), nullptr) << "no main window";
  EXPECT_EQ(run_device_tool({"answer", "ok"}).status, 0);
  ASSERT_EQ(WaitForSingleObject(process, 30'000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 99;
  GetExitCodeProcess(process, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(std::filesystem::exists(device_.fs() / "Temp" / "recorder.log")) << "no applet was made";
}

TEST_F(WayfellProgram, SecondStartWithoutArgumentBringsTheFirstToTheFront) {
  HANDLE first = start(u"");
  HWND window = window_of_running_copy();
  ASSERT_NE(window, nullptr);
  ToolRun second = run_device_tool({"run", "\\Program Files\\Wayfell\\Wayfell.exe"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.output, "exit code 0\n");
  EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the first keeps running";
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_EQ(FindWindowW(u"Wayfell", u"Tripvane"), window);
}

TEST_F(WayfellProgram, SecondStartWithArgumentClosesTheFirstAndTakesTheArgument) {
  HANDLE first = start(u"");
  HWND window = window_of_running_copy();
  ASSERT_NE(window, nullptr);
  wait_for_lines(3);
  std::filesystem::remove(device_.fs() / "Temp" / "recorder.log");
  start(u"route  \"home\"");
  EXPECT_EQ(WaitForSingleObject(first, 30'000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 99;
  GetExitCodeProcess(first, &code);
  EXPECT_EQ(code, 0u);
  ASSERT_NE(window_of_running_copy(window), nullptr);
  Lines lines = wait_for_lines(4);
  std::erase_if(lines, [](const std::string& l) { return l.rfind("0x0001", 0) == 0 || l == "released"; });
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "made clsid=0x01013284");
  EXPECT_EQ(lines[1], "0x0000 0x0000 start clsid=0x01013284 arg=\"route  \"home\"\"");
  EXPECT_EQ(lines[2], "0x0006 0x0000 arg=\"route  \"home\"\"");
}

TEST_F(WayfellProgram, LongCommandLineIsKeptAsItsFirst2047Characters) {
  std::string text;
  for (int i = 0; text.size() < 3000; ++i) text += std::to_string(i % 10);
  start(std::u16string(text.begin(), text.end()));
  ASSERT_NE(window_of_running_copy(), nullptr);
  Lines lines = wait_for_lines(3);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "0x0006 0x0000 arg=\"" + text.substr(0, 2047) + "\"");
}

// ---- Wayfell itself ----

constexpr std::uint16_t rgb565(int r, int g, int b) {
  return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
constexpr std::uint16_t kYellow = rgb565(255, 255, 0);
constexpr std::uint16_t kCyan = rgb565(0, 255, 255);
constexpr std::uint16_t kPopupBox = rgb565(240, 220, 160);
constexpr std::uint16_t kWhite = rgb565(248, 252, 248);
constexpr std::uint16_t kBackground = rgb565(0, 0x84, 0);  // string 30 of the package

class WayfellApplet : public ::testing::Test {
 protected:
  void SetUp() override {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Roventa\\Wayfell", 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    auto set = [&](const char16_t* name, const std::u16string& value) {
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * 2));
    };
    set(u"ServiceHosts", u"127.0.0.1");
    set(u"DataDir", u"\\Nav\\");
    RegCloseKey(key);
    ASSERT_TRUE(device_.device().update_setting("connection", "behaviour", "connected"));
    // The data folder's package, once the server listens: its addresses in strings 99 to 101.
    std::filesystem::create_directories(device_.fs() / "Nav");
    const auto package = navtest::changed_mviewer(
        {{99, server_.url("/")}, {100, server_.url("/stockpage.db")}, {101, server_.url("/top")}, {102, server_.url("/map")}});
    std::ofstream(device_.fs() / "Nav" / "mviewer.bar", std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
    // The stock pages of the tests, so that no download runs beside the pages.
    std::filesystem::copy_file(STOCKPAGE_FIXTURE, device_.fs() / "Nav" / "stockpage.db");
    page("/top", "#FFFF00",
         "<a href=\"/second\">second</a><br><a href=\"device:mapone?MapCenterX=1&MapCenterY=2\">map</a>");
    page("/second", "#00FFFF", "<a href=\"/top\">top</a>");
  }
  void TearDown() override {
    if (process_) {
      if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        if (HWND w = FindWindowW(u"Wayfell", u"Tripvane")) PostMessageW(w, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_, 20'000) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
      }
      CloseHandle(process_);
    }
  }
  void page(const std::string& path, const std::string& colour, const std::string& body) {
    fixture::Route route = fixture::parse_route("@path " + path + "\nHTTP/1.1 200 OK\nContent-Type: text/html\n");
    route.body = "<html><body bgcolor=\"" + colour + "\">" + body + "</body></html>";
    server_.add_route(route);
  }
  // The device tool's sync of Wayfell, with time for a busy indicator's frame to come.
  static int sync(const char* quiet) {
    ToolRun run = run_device_tool({"sync", "Wayfell", "--quiet", quiet, "--timeout", "20000"});
    EXPECT_EQ(run.status, 0) << run.errors;
    return run.status;
  }
  // A key and a picture of the screen as the device tool's "key" and "shot" give them, sent from
  // here (each start of the tool costs about a second under the thread sanitizer).
  static bool key(UINT virtual_key) { return static_cast<bool>(platform::server::press_key(virtual_key)); }
  static bool shot(const std::filesystem::path& path) {
    auto screen = platform::server::device_screen();
    return screen && platform::write_png(*screen, path);
  }
  // After a key that starts a request: the request for `path` in the server's log, then a sync.
  bool requested(const std::string& path) {
    for (std::size_t seen = 0;; ++seen) {
      if (!server_.wait_for_requests(seen + 1, std::chrono::seconds(20))) return false;
      if (server_.requests()[seen].target == path && seen >= checked_) {
        checked_ = seen + 1;
        return sync("400") == 0;
      }
    }
  }
  std::size_t count(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.target == path;
    return n;
  }
  std::size_t checked_ = 0;  // requests looked at by requested()
  std::uint16_t pixel(int x, int y) {
    auto screen = platform::server::device_screen();
    if (!screen) return 0;
    const std::uint8_t* p = screen->row(y) + 2 * x;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }
  bool any(int x, int y, int dx, int dy, std::uint16_t colour) {
    auto screen = platform::server::device_screen();
    if (!screen) return false;
    for (int j = y; j < y + dy; ++j)
      for (int i = x; i < x + dx; ++i) {
        const std::uint8_t* p = screen->row(j) + 2 * i;
        if (static_cast<std::uint16_t>(p[0] | (p[1] << 8)) == colour) return true;
      }
    return false;
  }
  std::vector<std::string> started() {
    std::vector<std::string> out;
    for (auto& r : platform::read_journal(device_.device()))
      if (r.value("event", "") == "process.start") out.push_back(r.value("path", ""));
    return out;
  }
  // The generated town served at /map (map cells and the navigation service), its viewer data
  // (palette, icons, road shields) in the data folder.
  void install_town() {
    namespace td = nav::viewer::testdata;
    const td::Town town = td::BuildTown();
    mapfixture::MapServer(town).install(server_, "/map");
    auto put = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
      std::ofstream(device_.fs() / "Nav" / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    put("palette.db", td::BuildStore("default.vlf", town.palette));
    put("icon.db", td::BuildStore("icon.bmp", town.icons));
    put("mark.db", td::BuildStore("mark.bmp", town.shields));
  }
  // Wayfell started with `link` on its top page (/town): the start message answered, the page
  // loaded and its link chosen, the map drawn.
  void open_map_link(const std::string& link) {
    page("/town", "#FFFF00", "<a href=\"" + link + "\">map</a>");
    const auto package = navtest::changed_mviewer({{99, server_.url("/")},
                                                   {100, server_.url("/stockpage.db")},
                                                   {101, server_.url("/town")},
                                                   {102, server_.url("/map")}});
    std::ofstream(device_.fs() / "Nav" / "mviewer.bar", std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(kProgram, u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    ASSERT_EQ(sync("200"), 0);
    ASSERT_TRUE(key(VK_F1));  // the start message's "yes": the top page
    ASSERT_TRUE(requested("/town"));
    ASSERT_TRUE(key(VK_RETURN));
    ASSERT_EQ(sync("1000"), 0);
  }
  // Where the pictures go for a person to look at.
  static std::filesystem::path output(const std::string& name) {
    const auto folder = platform::executable_dir() / "test-output";
    std::filesystem::create_directories(folder);
    return folder / name;
  }

  platform::test::TempDevice device_;
  fixture::Server server_{fixture::ServerOptions{{fixture::Listener{"127.0.0.1"}, fixture::Listener{"127.0.0.2"}}}};
  HANDLE process_ = nullptr;
};

TEST_F(WayfellApplet, StartMessagePagesBackAndTheMapLink) {
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(kProgram, u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  // The start message: its popup box with a frame, over the background of string 30.
  ASSERT_EQ(sync("200"), 0);
  const auto start = output("wayfell_start.png");
  ASSERT_TRUE(shot(start));
  EXPECT_TRUE(any(10, 60, 8, 200, kPopupBox)) << "the box's rim";
  EXPECT_TRUE(any(5, 60, 8, 200, rgb565(0, 0, 0))) << "the box's frame";
  EXPECT_EQ(pixel(120, 160), kWhite) << "the box";
  EXPECT_EQ(pixel(4, 100), kBackground) << "string 30's background under it";
  EXPECT_TRUE(server_.requests().empty()) << "nothing is requested before the answer";

  // "init_ok" loads the top page with the header block.
  ASSERT_TRUE(key(VK_F1));
  ASSERT_TRUE(requested("/top"));
  auto log = server_.requests();
  std::vector<std::string> targets;
  for (const auto& r : log) targets.push_back(r.target);
  EXPECT_EQ(targets, std::vector<std::string>{"/top"});
  bool agent = false, capabilities = false;
  for (const auto& h : log[0].headers) {
    agent = agent || h.rfind("User-Agent: UP.Browser/4.2.71.0(GUI) MMP/1.1", 0) == 0;
    capabilities = capabilities || h.rfind("x-up-devcap-screenpixels:", 0) == 0;
  }
  EXPECT_TRUE(agent && capabilities) << "the header block";
  EXPECT_EQ(pixel(200, 200), kYellow);
  const auto top = output("wayfell_top.png");
  ASSERT_TRUE(shot(top));

  // SELECT on the first link loads the second page; KEY_CLR shows the first again, unrequested.
  ASSERT_TRUE(key(VK_RETURN));
  ASSERT_TRUE(requested("/second"));
  EXPECT_EQ(pixel(200, 200), kCyan);
  ASSERT_TRUE(key(VK_ESCAPE));
  ASSERT_EQ(sync("400"), 0);
  EXPECT_EQ(pixel(200, 200), kYellow);
  EXPECT_EQ(count("/top"), 1u) << "the first page again without a request";

  // Down to the map link of the first page and SELECT: the map screen, whose map data this server
  // does not have: the download fails and the network-busy notice says so.
  ASSERT_TRUE(key(VK_DOWN));
  ASSERT_EQ(sync("400"), 0);
  ASSERT_TRUE(key(VK_RETURN));
  ASSERT_EQ(sync("400"), 0);
  EXPECT_TRUE(any(10, 60, 8, 200, kPopupBox)) << "the notice of the failed download";
  EXPECT_NE(pixel(200, 200), kYellow) << "the page is gone";
  const auto map = output("wayfell_map_link.png");
  ASSERT_TRUE(shot(map));
  EXPECT_EQ(started(), (std::vector<std::string>{"\\Program Files\\Wayfell\\Wayfell.exe"}))
      << "no browser, mail client or dialler";
}

// The generated town served at /map beside the pages, its viewer data in the data folder: a
// page's map link opens the map around the link's centre with the icons' marks, drawn as
// `mapgen draw` draws the same view on the same device.
TEST_F(WayfellApplet, AMapLinkShowsTheTownWithItsMarks) {
  namespace td = nav::viewer::testdata;
  install_town();
  // The reference picture: the same view drawn by mapgen on this device, first (it fills a cache
  // of its own).
  const auto folder = output("wayfell_town");
  std::filesystem::create_directories(folder);
  const auto mapgen = platform::executable_dir() / "mapgen";
  const auto reference = output("wayfell_town_reference.png");
  ASSERT_EQ(std::system((mapgen.string() + " town " + folder.string() + " >/dev/null").c_str()), 0);
  auto degrees = [](std::int32_t mas) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7f", mas / 3600000.0);
    return std::string(text);
  };
  const int width = 240, height = 266, top = 27;  // the applet's screen: under the title bar, over the soft keys
  ASSERT_EQ(std::system((mapgen.string() + " draw " + folder.string() + " " + reference.string() + " --size " +
                         std::to_string(width) + "x" + std::to_string(height) + " --centre " +
                         degrees(td::kTownLon) + "," + degrees(td::kTownLat) +
                         " --class 3 --zoom 700 >/dev/null")
                            .c_str()),
            0);
  const std::int32_t goalLon = td::kTownLon + 3000, goalLat = td::kTownLat + 2250;  // up and to the right
  const std::string link = "device:mapone?MapCenterX=" + std::to_string(td::kTownLon) + "&MapCenterY=" +
                           std::to_string(td::kTownLat) + "&Icon0=10001," + std::to_string(td::kTownLon) + "," +
                           std::to_string(td::kTownLat) + ",start,,1,0&Icon1=10002," + std::to_string(goalLon) + "," +
                           std::to_string(goalLat) + ",goal,,1,0&Route0=0,,,1,,,,,,,0";
  open_map_link(link);
  ASSERT_FALSE(HasFatalFailure());
  const auto map = output("wayfell_town_map.png");
  ASSERT_TRUE(shot(map));
  bool asked = false;
  for (auto& r : server_.requests()) asked = asked || r.target.rfind("/map?", 0) == 0;
  EXPECT_TRUE(asked) << "the cells come from the server of string 102";

  // The shot against the reference, the map view under the title bar: the same town
  // everywhere but where the map screen draws its own (the compass at its two places, the marks
  // and the route line between them).
  auto picture = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto decoded = platform::image::decode_png(bytes, platform::image::Limits{});
    return decoded ? *decoded : platform::image::Picture{};
  };
  const auto got = picture(map), want = picture(reference);
  ASSERT_EQ(want.width, width);
  ASSERT_EQ(want.height, height);
  ASSERT_GE(got.height, top + height);
  auto close = [](std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8) return false;
    return true;
  };
  auto at = [](const platform::image::Picture& p, int x, int y) { return p.argb[static_cast<std::size_t>(y) * p.width + x]; };
  const int cx = width / 2, cy = height / 2;
  int same = 0, compared = 0, differ_centre = 0, differ_goal = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool equal = close(at(got, x, y + top), at(want, x, y));
      const bool near_centre = std::abs(x - cx) <= 12 && std::abs(y - cy) <= 12;
      const bool upper_right = x > cx + 12 && y < cy - 12;
      if (near_centre) differ_centre += !equal;
      if (upper_right) differ_goal += !equal;
      if (near_centre || upper_right || (x < 60 && y < 40) || (x > 200 && y < 40)) continue;
      ++compared;
      same += equal;
    }
  EXPECT_GT(same, compared * 97 / 100) << same << " of " << compared << " pixels as mapgen draws the view";
  EXPECT_GT(differ_centre, 100) << "the own-position mark at the centre";
  EXPECT_GT(differ_goal, 100) << "the goal's mark and the route line to it";

  // The second soft key opens the zoom bar at the right edge, its marker green at the step shown.
  ASSERT_TRUE(key(VK_F2));
  ASSERT_EQ(sync("1000"), 0);
  ASSERT_TRUE(shot(output("wayfell_town_zoom_bar.png")));
  EXPECT_TRUE(any(width - 27, top, 22, height, rgb565(0, 255, 36))) << "the zoom bar's marker";
  // Another key closes it; SELECT opens the map menu, its first entry selected in grey.
  ASSERT_TRUE(key(VK_ESCAPE));
  ASSERT_EQ(sync("1000"), 0);
  EXPECT_FALSE(any(width - 27, top, 22, height, rgb565(0, 255, 36))) << "the bar is closed";
  ASSERT_TRUE(key(VK_RETURN));
  ASSERT_EQ(sync("1000"), 0);
  ASSERT_TRUE(shot(output("wayfell_town_menu.png")));
  EXPECT_TRUE(any(20, top, 200, height, rgb565(0x80, 0x80, 0x80))) << "the selected entry";
  EXPECT_TRUE(any(20, top, 200, height, rgb565(0xD0, 0xD0, 0xD0))) << "the other entries";
  // CLR back to the map, CLR at the own position asks whether to close it, and its "yes"
  // (device:mapclose) goes back to the page of the link.
  ASSERT_TRUE(key(VK_ESCAPE));
  ASSERT_EQ(sync("1000"), 0);
  EXPECT_FALSE(any(20, top, 200, height, rgb565(0x80, 0x80, 0x80))) << "the menu is gone";
  ASSERT_TRUE(key(VK_ESCAPE));
  ASSERT_EQ(sync("1000"), 0);
  ASSERT_TRUE(shot(output("wayfell_town_close_question.png")));
  EXPECT_TRUE(any(10, 60, 8, 200, kPopupBox)) << "the question whether to close the map";
  ASSERT_TRUE(key(VK_F1));
  ASSERT_EQ(sync("1000"), 0);
  ASSERT_TRUE(shot(output("wayfell_town_closed.png")));
  EXPECT_EQ(pixel(200, 200), kYellow) << "the page of the map link again";
}

// A drive written by mapgen over the town, replayed on the device's COM3 at one fix a second from
// the moment the program's GPS reader opens the port: the map link's route, SELECT opens the map
// menu and the digit of "guidance on" chooses it, the positioning question's "yes" asks the
// navigation service for the guide points, and with the reply positioning starts: guidance from
// the drive's first fix on, the map following the own-position mark turned to the heading (east
// on the first leg, north after the turn); the second soft key opens the zoom bar over it.
TEST_F(WayfellApplet, GuidanceFollowsAReplayedDrive) {
  namespace td = nav::viewer::testdata;
  using platform::test::run_tool;
  install_town();
  const auto folder = device_.root() / "town";
  ASSERT_EQ(run_tool("mapgen", {"town", folder.string()}).status, 0);
  // East on Avenue E to Street 8, then north on it.
  const td::TownPoint from{td::kTownLon + 26000, td::kTownLat - 12960}, to{td::kTownLon + 32000, td::kTownLat - 12960 + 4860};
  const auto degrees = [](td::TownPoint p) {
    char text[64];
    std::snprintf(text, sizeof text, "%.7f,%.7f", static_cast<double>(p.lon) / 3600000, static_cast<double>(p.lat) / 3600000);
    return std::string(text);
  };
  const auto nmea = device_.root() / "drive.nmea";
  const ToolRun made =
      run_tool("mapgen", {"drive", folder.string(), "--from", degrees(from), "--to", degrees(to), nmea.string()});
  ASSERT_EQ(made.status, 0) << made.errors;
  const std::string linesPerFix = made.output.substr(0, made.output.find('\n'));
  std::size_t fixes = 0;
  {
    std::ifstream in(nmea);
    for (std::string line; std::getline(in, line);) fixes += line.rfind("$GPRMC", 0) == 0;
  }
  ASSERT_GT(fixes, 10u);
  ASSERT_LE(fixes, 80u);
  // The receiver on COM3, its port in the program's GPS setting.
  platform::test::RunningTool replay("nmea-replay", {"--rate", linesPerFix, "--wait-open", "--hold", "--port", "COM3", nmea.string()});
  ASSERT_FALSE(replay.line().empty()) << "the pty's path";
  HKEY key_ = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Roventa\\Wayfell", 0, nullptr, 0, 0, nullptr, &key_, nullptr),
            ERROR_SUCCESS);
  const std::u16string gps = u"1,3,4800,8,0,1";
  RegSetValueExW(key_, u"GPSSetting", 0, REG_SZ, reinterpret_cast<const BYTE*>(gps.c_str()),
                 static_cast<DWORD>((gps.size() + 1) * 2));
  RegCloseKey(key_);

  const auto at = [](td::TownPoint p) { return std::to_string(p.lon) + "," + std::to_string(p.lat); };
  open_map_link("device:mapone?MapCenterX=" + std::to_string(from.lon) + "&MapCenterY=" + std::to_string(from.lat) +
                "&Icon0=10002," + at(from) + ",a,,1,0&Icon1=10008," + at(to) + ",b,,1,1&Route0=0,,,1,,,,,,,0");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(shot(output("wayfell_drive_map.png")));
  ASSERT_TRUE(key(VK_RETURN));
  ASSERT_EQ(sync("1000"), 0);
  ASSERT_TRUE(shot(output("wayfell_drive_menu.png")));
  ASSERT_TRUE(key('1'));
  ASSERT_EQ(sync("1000"), 0);
  ASSERT_TRUE(shot(output("wayfell_drive_question.png")));
  ASSERT_TRUE(key(VK_RETURN));  // its "yes" link, selected
  // Positioning opens the port: the replay's first fix reaches the applet, which shows the map
  // again at the own position with its mark.
  bool shown = false;
  for (auto deadline = std::chrono::steady_clock::now() + 20s; !shown && std::chrono::steady_clock::now() < deadline;) {
    ASSERT_EQ(sync("400"), 0);
    shown = !any(10, 60, 8, 200, kPopupBox);
  }
  ASSERT_TRUE(shown) << "the question is answered and the map shown again";
  ASSERT_TRUE(shot(output("wayfell_drive_first_fix.png")));
  const auto guide = [&] {
    for (const auto& r : server_.requests())
      if (r.target.find("CPOS=") != std::string::npos && r.target.find("MESH=") == std::string::npos) return true;
    return false;
  };
  for (auto deadline = std::chrono::steady_clock::now() + 20s; !guide() && std::chrono::steady_clock::now() < deadline;)
    server_.wait_for_requests(server_.requests().size() + 1, 1s);
  ASSERT_TRUE(guide()) << "the guide points asked for";
  // Guidance from the reply on, one fix a second: each new picture the map moved under the mark
  // at the view's centre, which points up the heading-up map, blue with see-through corners;
  // after the turn north the map turned with the vehicle (the compass's needle up again).
  const int cx = 120, cy = 27 + 266 / 2;
  auto screen = [] { return *platform::server::device_screen(); };
  auto rgb = [](const auto& picture, int x, int y) {
    const std::uint8_t* p = picture.row(y) + 2 * x;
    const int v = p[0] | (p[1] << 8);
    return std::array<int, 3>{(v >> 11) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3};
  };
  // The mark's blue in one row of the box around the centre.
  auto mark_width = [&](const auto& picture, int y) {
    int n = 0;
    for (int x = cx - 14; x < cx + 14; ++x) {
      const auto c = rgb(picture, x, y);
      n += c[0] >= 16 && c[0] <= 64 && c[1] >= 80 && c[1] <= 128 && c[2] >= 192 && c[2] <= 240;
    }
    return n;
  };
  auto region = [&](const auto& picture, int x0, int y0, int dx, int dy) {
    std::vector<std::uint8_t> bytes;
    for (int y = y0; y < y0 + dy; ++y) bytes.insert(bytes.end(), picture.row(y) + 2 * x0, picture.row(y) + 2 * (x0 + dx));
    return bytes;
  };
  ASSERT_EQ(sync("400"), 0);
  auto last = screen();
  // The compass's red needle: up on a north-up map, to the left when east is up.
  auto red = [&](const auto& picture, int x0, int y0, int dx, int dy) {
    int n = 0;
    for (int y = y0; y < y0 + dy; ++y)
      for (int x = x0; x < x0 + dx; ++x) {
        const auto c = rgb(picture, x, y);
        n += c[0] >= 192 && c[1] <= 96 && c[2] <= 96;
      }
    return n;
  };
  auto needle_up = [&](const auto& picture) { return red(picture, 28, 27, 11, 9) > red(picture, 14, 36, 14, 11); };
  int moved = 0;
  bool east_up = false, turned = false;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(fixes + 15);
       !turned && std::chrono::steady_clock::now() < deadline;) {
    ASSERT_EQ(sync("300"), 0);
    auto now = screen();
    if (region(now, 0, 27, 240, 266) == region(last, 0, 27, 240, 266)) continue;
    const std::string name = "wayfell_drive_" + std::to_string(moved++) + ".png";
    ASSERT_TRUE(shot(output(name)));
    const int top = mark_width(now, cy - 6), bottom = mark_width(now, cy + 6);
    EXPECT_GE(bottom, 8) << name << ": the mark at the centre";
    EXPECT_LT(top * 2, bottom) << name << ": the mark points up the route";
    bool magenta = false;
    for (int y = cy - 20; y < cy + 20; ++y)
      for (int x = cx - 20; x < cx + 20; ++x) magenta = magenta || rgb(now, x, y) == std::array<int, 3>{248, 0, 248};
    EXPECT_FALSE(magenta) << name << ": see-through corners";
    east_up = east_up || !needle_up(now);
    turned = east_up && needle_up(now);
    last = std::move(now);
  }
  // The screen is sampled at the syncs' pace, so how many of the fixes show apart varies; the
  // map heading east on the first leg and then north shows it following the drive.
  EXPECT_GE(moved, 2) << "the map follows the drive";
  EXPECT_TRUE(east_up) << "heading up on the first leg, east";
  EXPECT_TRUE(turned) << "the map turned north with the route";
  // The second soft key opens the zoom bar over the map.
  ASSERT_TRUE(key(VK_F2));
  ASSERT_EQ(sync("400"), 0);
  ASSERT_TRUE(shot(output("wayfell_drive_zoom_bar.png")));
  EXPECT_TRUE(any(240 - 27, 27, 22, 266, rgb565(0, 255, 36))) << "the zoom bar's marker";
  // Another key closes it; the left soft key of the map's bar ("地圖選單", the select command)
  // opens the map menu, its first entry selected in grey.
  ASSERT_TRUE(key(VK_ESCAPE));
  ASSERT_EQ(sync("400"), 0);
  EXPECT_FALSE(any(240 - 27, 27, 22, 266, rgb565(0, 255, 36))) << "the bar is closed";
  EXPECT_EQ(run_device_tool({"tap", "60", "307"}).status, 0);
  ASSERT_EQ(sync("400"), 0);
  ASSERT_TRUE(shot(output("wayfell_drive_soft_menu.png")));
  EXPECT_TRUE(any(10, 27, 220, 266, rgb565(0x80, 0x80, 0x80))) << "the map menu's selected entry";
}

}  // namespace
