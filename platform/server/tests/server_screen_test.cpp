// Driving and seeing programs from outside: the device tool's windows, key, char, tap, sync and
// shot against real programs on a temporary device, and the composed device screen.

#include <cstring>

#include "platform/api/gdi.h"
#include "platform/api/user.h"
#include "platform/image/image_decode.h"
#include "platform/server/device_screen.h"
#include "platform/server/tests/server_test_support.h"
#include "platform/testing/device_tool.h"

namespace platform::test {
namespace {

constexpr char kWinPeerUtf8[] = "\\Windows\\winpeer.exe";
constexpr char16_t kWinPeer[] = u"\\Windows\\winpeer.exe";

class Screen : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_TRUE(device_.device().update_setting("programs", kWinPeerUtf8, "${bin}/window_peer"));
    ASSERT_TRUE(create_program_placeholders(device_.device()));
  }

  struct Peer {
    PROCESS_INFORMATION info{};
    HWND window = nullptr;
  };

  // A peer window titled TAG, painted COLOUR (a COLORREF), at X Y W H.
  Peer open_peer(const std::string& tag, COLORREF colour, const std::string& geometry) {
    Peer p;
    char c[16];
    std::snprintf(c, sizeof c, "%lx", static_cast<unsigned long>(colour));
    std::u16string line = utf8_to_utf16("window " + tag + " " + c + " " + geometry);
    EXPECT_TRUE(CreateProcessW(kWinPeer, line.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &p.info));
    std::string text = wait_line(tag, "ready ");
    EXPECT_TRUE(server::sync_programs(u""));  // the server heard what it said before
    auto at = text.find("ready ");
    if (at != std::string::npos) p.window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(text.substr(at + 6))));
    return p;
  }

  void close(Peer& p) {
    EXPECT_TRUE(PostMessageW(p.window, WM_CLOSE, 0, 0));
    EXPECT_EQ(finish(p.info), 0u);
  }

  // Runs the device tool; its exit status, and its output in `out`.
  static int tool(const std::vector<std::string>& args, std::string* out = nullptr) {
    ToolRun run = run_device_tool(args);
    if (out) *out = run.output;
    return run.status;
  }

  static std::uint16_t pixel(const Surface& s, int x, int y) {
    const std::uint8_t* p = s.row(y) + 2 * x;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }
};

constexpr std::uint16_t kRed565 = 0xF800;
constexpr std::uint16_t kBlue565 = 0x001F;
constexpr std::uint16_t kGreen565 = 0x07E0;

// Programs started together, each with a window and a popup it owns (painted in the inverse
// colour): once each has said its windows are up, the screen of `device shot` shows every one.
TEST_F(Screen, EveryWindowOfEveryProgramIsInTheShotAfterASync) {
  struct Program {
    std::string tag;
    COLORREF colour;
    int x, y;
    PROCESS_INFORMATION info{};
  } programs[] = {
      {"q0", RGB(255, 0, 0), 0, 0},
      {"q1", RGB(0, 255, 0), 120, 0},
      {"q2", RGB(0, 0, 255), 0, 160},
      {"q3", RGB(255, 0, 255), 120, 160},
  };
  for (auto& p : programs) {
    char c[16];
    std::snprintf(c, sizeof c, "%lx", static_cast<unsigned long>(p.colour));
    const std::u16string line = utf8_to_utf16("window " + p.tag + " " + c + " " + std::to_string(p.x) + " " +
                                              std::to_string(p.y) + " 120 160 owned");
    ASSERT_TRUE(CreateProcessW(kWinPeer, line.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &p.info));
  }
  for (auto& p : programs) wait_line(p.tag, "ready ");

  const auto png = device_.root() / "all.png";
  ASSERT_EQ(tool({"shot", png.string()}), 0);
  std::ifstream in(png, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto shot = image::decode(bytes, image::Limits{});
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, 240);
  ASSERT_EQ(shot->height, 320);
  // Colours as the 5-6-5 screen keeps them.
  auto screen_colour = [](COLORREF c) { return c & 0xF8FCF8; };
  auto rgb = [&](int x, int y) {
    const std::uint32_t argb = shot->argb[static_cast<std::size_t>(y) * 240 + static_cast<std::size_t>(x)];
    return screen_colour(RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF));
  };
  std::string listing;
  ASSERT_EQ(tool({"windows"}, &listing), 0);
  for (const auto& p : programs) {
    SCOPED_TRACE(p.tag);
    EXPECT_EQ(rgb(p.x + 100, p.y + 140), screen_colour(p.colour)) << listing;            // the window
    EXPECT_EQ(rgb(p.x + 30, p.y + 30), screen_colour(p.colour ^ 0xFFFFFF)) << listing;  // the popup it owns
  }
  for (auto& p : programs) {
    EXPECT_TRUE(PostMessageW(FindWindowW(u"Peer", utf8_to_utf16(p.tag).c_str()), WM_CLOSE, 0, 0));
    EXPECT_EQ(finish(p.info), 0u);
  }
}

TEST_F(Screen, KeysCharactersAndTapsReachTheForegroundWindowExactly) {
  Peer p = open_peer("k", RGB(255, 0, 0), "0 0 240 320");
  ASSERT_NE(p.window, nullptr);
  std::string listing;
  ASSERT_EQ(tool({"windows"}, &listing), 0);
  EXPECT_NE(listing.find("FV 0,0,240,320 pid " + std::to_string(p.info.dwProcessId)), std::string::npos) << listing;
  EXPECT_NE(listing.find("class \"Peer\" title \"k\""), std::string::npos) << listing;

  ASSERT_EQ(tool({"key", "a", "--shift"}), 0);
  ASSERT_EQ(tool({"key", "return", "--data", "0x001C0001"}), 0);
  ASSERT_EQ(tool({"key", "0x25", "--down"}), 0);
  ASSERT_EQ(tool({"key", "tab", "--repeat", "2"}), 0);
  ASSERT_EQ(tool({"char", "中"}), 0);
  ASSERT_EQ(tool({"tap", "10", "20"}), 0);
  ASSERT_EQ(tool({"sync", "winpeer"}), 0);
  // After the sync everything was taken: no polling.
  const std::string seen = device_.read_file("win-k.txt");
  // The keypad's key data carries the key's scan code, its virtual-key code.
  for (const char* line : {"down 0x10 0x100001 shift\n", "down 0x41 0x410001 shift\n", "up 0x41 0xc0410001 shift\n",
                           "up 0x10 0xc0100001\n", "char 0x41\n", "down 0xd 0x1c0001\n", "up 0xd 0x1c0001\n",
                           "down 0x25 0x250001\n", "char 0x4e2d\n", "pen down 10 20\n", "pen up 10 20\n"}) {
    EXPECT_NE(seen.find(line), std::string::npos) << line << " in\n" << seen;
  }
  EXPECT_LT(seen.find("down 0x41"), seen.find("down 0xd"));  // in the order given
  // Two presses of one call, back to back.
  int tabs = 0;
  for (std::size_t at = seen.find("down 0x9 "); at != std::string::npos; at = seen.find("down 0x9 ", at + 1)) ++tabs;
  EXPECT_EQ(tabs, 2) << seen;
  EXPECT_LT(seen.find("down 0x25"), seen.find("down 0x9 "));

  EXPECT_EQ(tool({"sync", "no-such-program"}), 1);
  EXPECT_EQ(tool({"key", "no-such-key"}), 2);
  for (const char* bad : {"0", "101", "x"}) EXPECT_EQ(tool({"key", "tab", "--repeat", bad}), 2) << bad;
  close(p);
}

// A drag is one stroke: down where it begins, the moves evenly on to its end, the release
// there, all to the window the pen went down on (it captured the pen), though the stroke ends
// over another program's window. Each input command is one journal record, from the tool.
TEST_F(Screen, ADragIsOneStrokeOfTheWindowItBeganOnAndEveryInputCommandIsJournalled) {
  Peer back = open_peer("back", RGB(255, 0, 0), "0 0 240 320");
  Peer front = open_peer("front", RGB(0, 0, 255), "20 40 100 100");
  ASSERT_NE(back.window, nullptr);
  ASSERT_NE(front.window, nullptr);
  ASSERT_EQ(tool({"drag", "30", "50", "200", "300", "--steps", "3", "--ms", "0"}), 0);
  ASSERT_EQ(tool({"sync", "winpeer"}), 0);
  const std::string stroke = "pen down 10 10\npen move 66 93\npen move 123 176\npen move 180 260\npen up 180 260\n";
  EXPECT_TRUE(device_.read_file("win-front.txt").ends_with(stroke)) << device_.read_file("win-front.txt");
  EXPECT_EQ(device_.read_file("win-back.txt").find("pen"), std::string::npos);

  // The pen one event at a time: a stroke begins on the window under the pen, which keeps it
  // over the other.
  ASSERT_EQ(tool({"pen", "down", "150", "200"}), 0);
  ASSERT_EQ(tool({"pen", "move", "50", "60"}), 0);
  ASSERT_EQ(tool({"pen", "up", "50", "60"}), 0);
  ASSERT_EQ(tool({"key", "a"}), 0);
  ASSERT_EQ(tool({"key", "0x78", "--repeat", "2"}), 0);
  ASSERT_EQ(tool({"key", "soft2", "--down"}), 0);
  ASSERT_EQ(tool({"char", "hé"}), 0);
  ASSERT_EQ(tool({"tap", "5", "6"}), 0);
  ASSERT_EQ(tool({"sync", "winpeer"}), 0);
  const std::string seen = device_.read_file("win-back.txt");
  for (const char* line : {"pen down 150 200\npen move 50 60\npen up 50 60\n", "pen down 5 6\npen up 5 6\n"})
    EXPECT_NE(seen.find(line), std::string::npos) << line << " in\n" << seen;

  struct Expected {
    const char* event;
    nlohmann::json fields;
  };
  const Expected expected[] = {
      {"input.pen", {{"action", "drag"}, {"points", {{30, 50}, {86, 133}, {143, 216}, {200, 300}}}}},
      {"input.pen", {{"action", "down"}, {"points", {{150, 200}}}}},
      {"input.pen", {{"action", "move"}, {"points", {{50, 60}}}}},
      {"input.pen", {{"action", "up"}, {"points", {{50, 60}}}}},
      {"input.key", {{"action", "press"}, {"key", 0x41}}},
      {"input.key", {{"action", "press"}, {"key", 0x78}, {"repeat", 2}}},
      {"input.key", {{"action", "down"}, {"key", VK_F2}}},
      {"input.char", {{"text", "hé"}}},
      {"input.pen", {{"action", "tap"}, {"points", {{5, 6}}}}},
  };
  std::vector<nlohmann::json> inputs;
  for (auto& record : read_journal(device_.device()))
    if (record["event"].get<std::string>().rfind("input.", 0) == 0) inputs.push_back(record);
  ASSERT_EQ(inputs.size(), std::size(expected));
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i].dump());
    EXPECT_EQ(inputs[i]["event"], expected[i].event);
    EXPECT_EQ(inputs[i]["source"], "tool");
    for (auto& [key, value] : expected[i].fields.items()) EXPECT_EQ(inputs[i][key], value) << key;
  }

  // Input nothing takes is refused and not journalled; a malformed command is a usage error.
  ASSERT_EQ(tool({"key", "soft2", "--up"}), 0);
  close(front);
  close(back);
  const auto before = read_journal(device_.device()).size();
  EXPECT_EQ(tool({"drag", "1", "2", "3", "4"}), 1);
  EXPECT_EQ(tool({"pen", "down", "1", "2"}), 1);
  EXPECT_EQ(read_journal(device_.device()).size(), before);
  for (std::vector<std::string> bad : {std::vector<std::string>{"drag", "1", "2", "3"},
                                       {"drag", "1", "2", "3", "4", "--steps", "0"},
                                       {"drag", "1", "2", "3", "4", "--ms"},
                                       {"pen", "hover", "1", "2"},
                                       {"pen", "down", "1"},
                                       {"tap", "1", "99999"}})
    EXPECT_EQ(tool(bad), 2) << bad[0] << " " << bad.back();
}

TEST_F(Screen, TheDeviceScreenShowsTheForegroundProgramsWindowOverTheOther) {
  Peer back = open_peer("back", RGB(255, 0, 0), "0 0 240 320");
  Peer front = open_peer("front", RGB(0, 0, 255), "20 40 100 100");
  ASSERT_NE(back.window, nullptr);
  ASSERT_NE(front.window, nullptr);
  ASSERT_TRUE(server::sync_programs(u""));
  auto screen = server::device_screen();
  ASSERT_TRUE(screen);
  ASSERT_EQ(screen->width(), 240);
  ASSERT_EQ(screen->height(), 320);
  EXPECT_EQ(pixel(*screen, 0, 26), kRed565);  // below the title strip
  EXPECT_EQ(pixel(*screen, 19, 40), kRed565);
  EXPECT_EQ(pixel(*screen, 20, 40), kBlue565);
  EXPECT_EQ(pixel(*screen, 119, 139), kBlue565);
  EXPECT_EQ(pixel(*screen, 120, 140), kRed565);
  auto one = server::window_picture(front.window);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->width(), 100);
  EXPECT_EQ(pixel(*one, 99, 99), kBlue565);

  // The other program comes to the front and repaints; a sync shows both.
  ASSERT_TRUE(SetForegroundWindow(back.window));
  ASSERT_TRUE(PostMessageW(back.window, WM_USER + 8, RGB(0, 255, 0), 0));
  const auto png = device_.root() / "shot.png";
  ASSERT_EQ(tool({"shot", png.string()}), 0);
  screen = server::device_screen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(pixel(*screen, 50, 50), kGreen565);
  std::ifstream in(png, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  EXPECT_EQ(bytes.substr(16, 8), std::string("\0\0\0\xF0\0\0\x01\x40", 8));  // 240 x 320

  const auto single = device_.root() / "front.png";
  ASSERT_EQ(tool({"shot", "front", single.string()}), 0);
  std::ifstream in2(single, std::ios::binary);
  std::string bytes2((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes2.size(), 24u);
  EXPECT_EQ(bytes2.substr(16, 8), std::string("\0\0\0\x64\0\0\0\x64", 8));  // 100 x 100
  EXPECT_EQ(tool({"shot", "nobody", single.string()}), 1);
  close(front);
  close(back);
}

// `device sync --quiet`: a program whose timers step an animation settles only after its last
// step; a timer further out than the quiet span does not hold it; one that fires more often
// holds the sync until its time-out, which names the program.
TEST_F(Screen, AQuietSyncWaitsForTheTimersThatFallDueSoon) {
  struct Case {
    const char* kind;
    const char* timeout;
    int status;
    const char* last_line;  // of the peer's file once the sync returned
  };
  const Case cases[] = {{"chain", "20000", 0, "step 5\n"}, {"chain-long", "20000", 0, "step 5\n"},
                        {"periodic", "1500", 1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string tag = std::string("q-") + c.kind;
    Peer p;
    std::u16string line = utf8_to_utf16("timers " + tag + " " + c.kind);
    ASSERT_TRUE(CreateProcessW(kWinPeer, line.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &p.info));
    std::string text = wait_line(tag, "ready ");
    p.window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(text.substr(text.find("ready ") + 6))));
    ASSERT_TRUE(PostMessageW(p.window, WM_USER + 20, 0, 0));
    const auto start = std::chrono::steady_clock::now();
    ToolRun run = run_device_tool({"sync", "winpeer", "--quiet", "400", "--timeout", c.timeout});
    const std::string& out = run.errors;  // the error text names the program
    EXPECT_EQ(run.status, c.status) << out;
    const auto spent = std::chrono::steady_clock::now() - start;
    if (c.last_line) {
      text = device_.read_file("win-" + tag + ".txt");
      EXPECT_TRUE(text.ends_with(c.last_line)) << text;
      EXPECT_LT(spent, std::chrono::seconds(15)) << "a far timer does not hold the sync";
    } else {
      EXPECT_NE(out.find("winpeer.exe did not settle"), std::string::npos) << out;
      EXPECT_GE(spent, std::chrono::milliseconds(1500));
    }
    close(p);
  }
}

}  // namespace
}  // namespace platform::test
