// `device view` on a real X server (Xvfb on a free display): the window's pixels read back with
// xwd, the mouse and keys synthesised on the server with XTest (xdotool), the controls demo
// driven through it; and the view without any display.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "platform/api/user.h"
#include "platform/controls/tests/device/demo_state.h"
#include "platform/gdi/png.h"
#include "platform/image/image_decode.h"
#include "platform/server/device_screen.h"
#include "platform/server/tests/server_test_support.h"
#include "platform/testing/device_tool.h"

namespace platform::test {
namespace {

constexpr char16_t kDemo[] = u"\\Windows\\ctldemo.exe";
constexpr int kCell = 12;  // the test face's line

// `device view` at a scale. Under AddressSanitizer the view that opens a window does not check
// for leaks at its end: the desktop's libraries that SDL loads keep state until the process ends
// and have no frame pointers, so their blocks come with stacks that no suppression can name
// (the view without a display is checked as usual).
std::vector<std::string> view_command(const char* scale) {
  std::vector<std::string> argv;
#ifdef VIEW_LSAN_SUPPRESSIONS
  const char* options = std::getenv("ASAN_OPTIONS");
  argv = {"/usr/bin/env", std::string("ASAN_OPTIONS=") + (options ? std::string(options) + ":" : "") + "detect_leaks=0"};
#endif
  argv.push_back((platform::executable_dir() / "device").string());
  for (const char* a : {"view", "--scale", scale}) argv.emplace_back(a);
  return argv;
}

// A host program with its standard output (and error) in a pipe this side reads.
class HostChild {
 public:
  HostChild(const std::vector<std::string>& argv, int extra_fd_to_3 = -1) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    if (extra_fd_to_3 >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd_to_3, 3);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    EXPECT_EQ(::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ), 0) << argv[0];
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~HostChild() {
    if (pid_ > 0 && status_ < -1) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }

  // Reads its output until `text` appeared in it (true) or it ended or the patience ran out.
  bool read_until(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (output_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      output_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }
  void signal(int sig) { ::kill(pid_, sig); }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -2;
  std::string output_;
};

// A command's standard output, and whether it exited 0.
std::optional<std::string> output_of(const std::vector<std::string>& argv) {
  HostChild child(argv);
  child.read_until("\x01never");
  if (child.wait() != 0) return std::nullopt;
  return child.output();
}

bool on_path(const char* program) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// An X window dump (xwd): its size and each pixel as 0xRRGGBB.
struct WindowPixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
};

std::optional<WindowPixels> parse_xwd(const std::string& bytes) {
  auto card32 = [&](std::size_t field) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * field;
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  };
  if (bytes.size() < 100) return std::nullopt;
  const std::uint32_t header = card32(0), width = card32(4), height = card32(5), byte_order = card32(7),
                      bpp = card32(11), line = card32(12), red = card32(14), green = card32(15), blue = card32(16),
                      colours = card32(19);
  const std::size_t start = header + static_cast<std::size_t>(colours) * 12;
  if (bpp != 32 || width == 0 || bytes.size() < start + static_cast<std::size_t>(line) * height) return std::nullopt;
  auto channel = [](std::uint32_t v, std::uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return (v >> shift) & mask;
  };
  WindowPixels out{static_cast<int>(width), static_cast<int>(height), {}};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start + y * line + 4 * x;
      const std::uint32_t v = byte_order ? (p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3])
                                         : (static_cast<std::uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
      out.rgb.push_back(channel(v, red) << 16 | channel(v, green) << 8 | channel(v, blue));
    }
  return out;
}

// The display-less view and the key map need no X server.
TEST(DeviceView, WithoutADisplayItEndsAtOnceAndSaysSo) {
  TempDevice device;
  std::map<std::string, std::string> saved;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    if (const char* v = std::getenv(name)) saved[name] = v;
    ::unsetenv(name);
  }
  ToolRun run = run_device_tool({"view"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "device view: no display (run under a desktop or Xvfb, or use device shot)\n");
  // A display named that SDL cannot open is none either.
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  run = run_device_tool({"view"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.errors.find("device view: no display"), std::string::npos) << run.errors;
  ::unsetenv("SDL_VIDEODRIVER");
  for (auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);

  run = run_device_tool({"view", "--keys"});
  EXPECT_EQ(run.status, 0);
  for (const char* line : {"F1             left soft key    0x70", "Escape         back             0x1B",
                           "*              star             0x77", "Enter          action           0x0D"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << " in\n" << run.output;
  for (std::vector<std::string> bad : {std::vector<std::string>{"view", "--scale", "5"}, {"view", "--scale", "0"},
                                       {"view", "--window"}, {"view", "--keys", "--scale", "2"}})
    EXPECT_EQ(run_device_tool(bad).status, 2) << bad.back();
}

class ViewOnXvfb : public ServerTest {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "xwd", "xdotool"})
      if (!on_path(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps.sh installs it)";
    ServerTest::SetUp();
    ASSERT_TRUE(device_.device().update_setting("programs", "\\Windows\\ctldemo.exe", "${bin}/ctldemo"));
    ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed"));
    // The strip's clock stays put, so the view and the shot taken after it show one time.
    ASSERT_TRUE(device_.device().update_setting("system", "fixed_time", "2026-01-01 09:41"));
    ASSERT_TRUE(create_program_placeholders(device_.device()));
    // Xvfb picks a free display and says which on descriptor 3.
    int number[2];
    ASSERT_EQ(::pipe2(number, O_CLOEXEC), 0);
    xvfb_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "640x720x24", "-nolisten", "tcp"},
                  number[1]);
    ::close(number[1]);
    std::string display;
    pollfd p{number[0], POLLIN, 0};
    char buf[32];
    while (display.find('\n') == std::string::npos && ::poll(&p, 1, 30'000) > 0) {
      const ssize_t n = ::read(number[0], buf, sizeof buf);
      if (n <= 0) break;
      display.append(buf, static_cast<std::size_t>(n));
    }
    ::close(number[0]);
    ASSERT_NE(display.find('\n'), std::string::npos) << "Xvfb did not start: " << xvfb_->output();
    display = ":" + display.substr(0, display.find('\n'));
    if (const char* d = std::getenv("DISPLAY")) saved_display_ = d;
    ::setenv("DISPLAY", display.c_str(), 1);
#ifdef VIEW_LSAN_SUPPRESSIONS
    // The view's desktop libraries keep some state for the life of the process.
    ::setenv("LSAN_OPTIONS", "suppressions=" VIEW_LSAN_SUPPRESSIONS, 1);
#endif
  }

  void TearDown() override {
    if (saved_display_) ::setenv("DISPLAY", saved_display_->c_str(), 1);
    else ::unsetenv("DISPLAY");
    if (xvfb_) xvfb_->signal(SIGTERM), xvfb_->wait();
  }

  std::map<std::string, std::string> state() { return demo_state(device_); }
  RECT rect_of(int id) { return demo_rect(device_, id); }

  void start_demo(PROCESS_INFORMATION& info) {
    ASSERT_TRUE(CreateProcessW(kDemo, u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    wait_for("ctldemo.txt");
    ASSERT_TRUE(server::sync_programs(u"ctldemo"));
    ASSERT_TRUE(state().count("105 text"));
  }

  // The journal's input records from the view, once there are `n` of them.
  std::vector<nlohmann::json> view_inputs(std::size_t n) {
    std::vector<nlohmann::json> out;
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
      out.clear();
      for (auto& r : read_journal(device_.device()))
        if (r.value("source", "") == "view") out.push_back(r);
      if (out.size() >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(out.size(), n);
    return out;
  }

  std::string view_window() {
    auto ids = output_of({"xdotool", "search", "--name", "^device view: "});
    EXPECT_TRUE(ids && !ids->empty());
    return ids ? ids->substr(0, ids->find('\n')) : "";
  }

  std::optional<HostChild> xvfb_;
  std::optional<std::string> saved_display_;
};

TEST_F(ViewOnXvfb, TheWindowShowsTheScreenAndTakesTheMouseAndKeys) {
  PROCESS_INFORMATION demo{};
  start_demo(demo);
  const RECT list = rect_of(102);
  HostChild view(view_command("2"));
  ASSERT_TRUE(view.read_until("at scale 2")) << view.output();
  const std::string window = view_window();
  ASSERT_FALSE(window.empty());
  auto title = output_of({"xdotool", "getwindowname", window});
  ASSERT_TRUE(title);
  EXPECT_EQ(*title, "device view: " + device_.root().string() + " - \\Windows\\ctldemo.exe\n");

  // The window's pixels are the device shot's, each one a square of 2 x 2.
  auto shot = device_shot(device_.root() / "shot.png");
  ASSERT_TRUE(shot);
  auto dump = output_of({"xwd", "-silent", "-id", window});
  ASSERT_TRUE(dump);
  auto pixels = parse_xwd(*dump);
  ASSERT_TRUE(pixels);
  ASSERT_EQ(pixels->width, 2 * shot->width);
  ASSERT_EQ(pixels->height, 2 * shot->height);
  int differ = 0;
  for (int y = 0; y < pixels->height; ++y)
    for (int x = 0; x < pixels->width; ++x)
      if (pixels->rgb[static_cast<std::size_t>(y * pixels->width + x)] !=
          (shot->argb[static_cast<std::size_t>((y / 2) * shot->width + x / 2)] & 0xFFFFFF))
        ++differ;
  EXPECT_EQ(differ, 0);

  // Typed text goes to the focused edit, a click on the list's third line is a tap there, the
  // down arrow moves the choice on: each as the view's input in the journal.
  ASSERT_TRUE(output_of({"xdotool", "windowfocus", "--sync", window}));
  ASSERT_TRUE(output_of({"xdotool", "type", "x"}));
  view_inputs(1);
  const int tap_x = list.left + 1 + 20, tap_y = list.top + 1 + 2 * kCell + 5;
  ASSERT_TRUE(output_of({"xdotool", "mousemove", "--window", window, std::to_string(2 * tap_x + 1),
                         std::to_string(2 * tap_y + 1), "click", "1"}));
  view_inputs(2);
  ASSERT_TRUE(output_of({"xdotool", "key", "Down"}));
  auto inputs = view_inputs(3);

  // Closing the view (SDL takes the terminate signal as the window's close) leaves the demo.
  // What the view said goes with any input that went missing.
  view.signal(SIGTERM);
  view.read_until("\x01never");
  EXPECT_EQ(view.wait(), 0) << view.output();
  ASSERT_TRUE(server::sync_programs(u"ctldemo"));
  auto s = state();
  EXPECT_EQ(s["101 text"], "x");
  EXPECT_EQ(s["102 sel"], "3 West");
  ASSERT_EQ(inputs.size(), 3u) << view.output();
  EXPECT_EQ(inputs[0]["event"], "input.char");
  EXPECT_EQ(inputs[0]["text"], "x");
  EXPECT_EQ(inputs[1]["event"], "input.pen");
  EXPECT_EQ(inputs[1]["action"], "tap");
  EXPECT_EQ(inputs[1]["points"], nlohmann::json({{tap_x, tap_y}}));
  EXPECT_EQ(inputs[2]["event"], "input.key");
  EXPECT_EQ(inputs[2]["key"], VK_DOWN);
  auto dialog = server::find_device_window(u"Controls");
  EXPECT_TRUE(dialog);
  ASSERT_TRUE(server::sync_programs(u"ctldemo"));
  ASSERT_TRUE(PostMessageW(FindWindowW(nullptr, u"Controls"), WM_CLOSE, 0, 0));
  EXPECT_EQ(finish(demo), 0u);
}

// When the device server ends, the view says so and ends with a status of its own.
TEST_F(ViewOnXvfb, TheViewEndsWhenTheDeviceServerEnds) {
  HostChild view(view_command("1"));
  ASSERT_TRUE(view.read_until("at scale 1")) << view.output();
  const pid_t server = server_pid();
  ASSERT_GT(server, 0);
  ::kill(server, SIGKILL);
  EXPECT_TRUE(view.read_until("device view: the device server ended\n")) << view.output();
  EXPECT_EQ(view.wait(), 1);
}

}  // namespace
}  // namespace platform::test
