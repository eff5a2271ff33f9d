// The user-interface scenario across processes: the demo program on a temporary device, seen
// through `device shot` and driven by `device key`, `device tap` and `device answer`.

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/api/gdi.h"
#include "platform/api/user.h"
#include "platform/controls/button_geometry.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/png.h"
#include "platform/image/image_decode.h"
#include "platform/server/device_screen.h"
#include "platform/server/tests/server_test_support.h"
#include "platform/server/title_strip.h"
#include "platform/shell/shell_layout.h"
#include "platform/testing/device_tool.h"
#include "platform/win/paint_dc.h"

namespace platform::test {
namespace {

constexpr char kDemoUtf8[] = "\\Windows\\uidemo.exe";
constexpr char16_t kDemo[] = u"\\Windows\\uidemo.exe";

class UiScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.device().update_setting("programs", kDemoUtf8, "${bin}/ui_demo"));
    ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed"));
    ASSERT_TRUE(create_program_placeholders(device_.device()));
  }

  static int tool(const std::vector<std::string>& args) { return run_device_tool(args).status; }

  // Waits (in real time: another process) for a line of the demo's report that starts so.
  std::string line_starting(const std::string& start) {
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
      if (std::filesystem::exists(device_.fs() / "ui-demo.txt")) {
        std::istringstream in(device_.read_file("ui-demo.txt"));
        for (std::string l; std::getline(in, l);)
          if (l.rfind(start, 0) == 0) return l;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no line \"" << start << "\"";
    return {};
  }

  static RECT rect_in(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    RECT r{};
    in >> word >> r.left >> r.top >> r.right >> r.bottom;
    return r;
  }

  // Reads pixels of a picture through a device context of its own copy.
  class Probe {
   public:
    explicit Probe(const Surface& s) : dc_(create_surface_dc(std::make_shared<Surface>(s))) {}
    ~Probe() { DeleteDC(dc_); }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    COLORREF operator()(int x, int y) const { return GetPixel(dc_, x, y); }

   private:
    HDC dc_;
  };

  TempDevice device_;
};

TEST_F(UiScenario, TheDemoSeenAndDrivenFromOutside) {
  PROCESS_INFORMATION demo{};
  ASSERT_TRUE(CreateProcessW(kDemo, u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &demo));
  line_starting("ready");
  ASSERT_EQ(tool({"sync", "uidemo"}), 0);

  // The bar's labels in the device screen are the texts drawn alone with the test font.
  auto screen = server::device_screen();
  ASSERT_TRUE(screen);
  const int bar_h = shell::menubar_height();
  const SIZE bar{screen->width(), bar_h};
  auto alone = std::make_shared<Surface>(bar.cx, bar.cy, screen->format());
  {
    HDC dc = create_surface_dc(alone);
    RECT all{0, 0, bar.cx, bar.cy};
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_MENU + 1)));
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    const char16_t* labels[] = {u"Menu", u"Close"};
    for (int i = 0; i < 2; ++i) {
      RECT r = shell::soft_key_label_rect(bar, i, 2);
      DrawTextW(dc, labels[i], -1, &r, shell::kSoftKeyTextFormat);
    }
    DeleteDC(dc);
  }
  int differ = 0, ink = 0;
  const Probe shot_at(*screen), alone_at(*alone);
  for (int i = 0; i < 2; ++i) {
    RECT r = shell::soft_key_label_rect(bar, i, 2);
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        COLORREF shot = shot_at(x, screen->height() - bar_h + y);
        if (shot != alone_at(x, y)) ++differ;
        if (shot == RGB(0, 0, 0)) ++ink;
      }
  }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(ink, 40);

  // The left soft key opens the dialog; keys and a tap drive it while the main window ticks.
  ASSERT_EQ(tool({"key", "soft1"}), 0);
  RECT sound = rect_in(line_starting("sound "));
  RECT large = rect_in(line_starting("large "));
  ASSERT_EQ(tool({"key", "space"}), 0);
  ASSERT_EQ(tool({"sync", "uidemo"}), 0);
  screen = server::device_screen();
  ASSERT_TRUE(screen);
  RECT local{0, 0, sound.right - sound.left, sound.bottom - sound.top};
  POINT mark = controls::check_mark_point(controls::check_geometry(local, BS_AUTOCHECKBOX).box);
  const Probe dialog_at(*screen);
  EXPECT_EQ(dialog_at(sound.left + mark.x, sound.top + mark.y), RGB(0, 0, 0));
  EXPECT_NE(dialog_at(sound.left + mark.x, sound.top + mark.y - 6), RGB(0, 0, 0));  // inside the box, above the tick
  // The dialog's frame: its border, and its caption bar in the active caption colour.
  auto dialog = server::find_device_window(u"Demo");
  ASSERT_TRUE(dialog);
  const RECT d = dialog->rect;
  EXPECT_EQ(dialog_at(d.right - 1, (d.top + d.bottom) / 2), RGB(0, 0, 0));
  EXPECT_EQ(dialog_at((d.left + d.right) / 2, d.bottom - 1), RGB(0, 0, 0));
  EXPECT_EQ(dialog_at(d.right - 2, d.top + 1), dialog_at(d.right - 2, d.top + GetSystemMetrics(SM_CYCAPTION)));
  const COLORREF caption = dialog_at(d.right - 2, d.top + 1);  // as the 5-6-5 screen keeps the colour
  EXPECT_EQ(caption & 0xFFFF, 0u);
  EXPECT_NEAR(GetBValue(caption), GetBValue(GetSysColor(COLOR_ACTIVECAPTION)), 8);
  ASSERT_EQ(tool({"key", "tab"}), 0);
  ASSERT_EQ(tool({"key", "down"}), 0);
  ASSERT_EQ(tool({"tap", std::to_string((large.left + large.right) / 2), std::to_string((large.top + large.bottom) / 2)}), 0);
  ASSERT_EQ(tool({"key", "return"}), 0);
  EXPECT_EQ(line_starting("dialog "), "dialog 1 sound 1 medium 0 large 1 ticked 1");

  // The right soft key asks in a message box; the journal shows it; the device answers it.
  ASSERT_EQ(tool({"sync", "uidemo"}), 0);
  ASSERT_EQ(tool({"key", "soft2"}), 0);
  ASSERT_EQ(tool({"sync", "uidemo"}), 0);
  bool journaled = false;
  for (auto& r : read_journal(device_.device()))
    if (r.value("event", "") == "message_box")
      journaled = r["text"] == "Close the demo?" && r["caption"] == "UI demo" && r["buttons"] == "okcancel";
  EXPECT_TRUE(journaled);
  // The box's one-pixel border around its white client area.
  screen = server::device_screen();
  ASSERT_TRUE(screen);
  auto box = server::find_device_window(u"MessageBox");
  ASSERT_TRUE(box);
  const RECT b = box->rect;
  const Probe box_at(*screen);
  for (POINT p : {POINT{b.left, (b.top + b.bottom) / 2}, POINT{b.right - 1, b.top + 3}, POINT{b.left + 3, b.top},
                  POINT{b.left + 3, b.bottom - 1}})
    EXPECT_EQ(box_at(p.x, p.y), RGB(0, 0, 0)) << p.x << "," << p.y;
  EXPECT_NE(box_at(b.left + 1, b.top + 1), RGB(0, 0, 0));
  EXPECT_EQ(tool({"answer", "nonsense"}), 2);
  ASSERT_EQ(tool({"answer", "IDOK"}), 0);
  EXPECT_EQ(line_starting("box "), "box 1");
  EXPECT_EQ(WaitForSingleObject(demo.hProcess, 60'000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(demo.hProcess, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(tool({"answer", "IDOK"}), 1);  // no box any more
  CloseHandle(demo.hProcess);
  CloseHandle(demo.hThread);
}

// The strip at the top of the screen in `device shot`: the foreground window's title and the
// device's fixed time, as the strip alone draws them (in the device's own face, whose digits
// differ); a higher strip moves the programs' default area down.
TEST_F(UiScenario, TheTitleStripShowsTheForegroundTitleAndTheDevicesTime) {
  ASSERT_TRUE(device_.device().remove_setting("fonts", "default_face"));
  ASSERT_TRUE(device_.device().update_setting("system", "fixed_time", "2026-01-01 09:41"));
  auto decoded = [](const std::vector<std::uint8_t>& png) {
    auto picture = image::decode(png, image::Limits{});
    EXPECT_TRUE(picture);
    return picture ? *picture : image::Picture{};
  };
  auto strip_of = [&](std::u16string_view title, WORD hour, WORD minute) {
    Surface s(240, 320, screen_pixel_format());
    std::memset(s.data(), 0, s.size_bytes());
    SYSTEMTIME at{};
    at.wHour = hour;
    at.wMinute = minute;
    server::draw_title_strip(s, title, at);
    auto png = encode_png(s);
    EXPECT_TRUE(png);
    return png ? decoded(*png) : image::Picture{};
  };
  auto same_rows = [](const image::Picture& a, const image::Picture& b, int rows) {
    const auto n = static_cast<std::ptrdiff_t>(rows) * a.width;
    return a.width == b.width && std::equal(a.argb.begin(), a.argb.begin() + n, b.argb.begin());
  };

  for (const int strip : {26, 40}) {
    SCOPED_TRACE(strip);
    ASSERT_TRUE(device_.device().update_setting("screen", "taskbar_height", std::to_string(strip)));
    std::filesystem::remove(device_.fs() / "ui-demo.txt");
    PROCESS_INFORMATION demo{};
    ASSERT_TRUE(CreateProcessW(kDemo, u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &demo));
    line_starting("ready");
    const auto png = device_.root() / "strip.png";
    ASSERT_EQ(tool({"shot", png.string()}), 0);
    std::ifstream in(png, std::ios::binary);
    const image::Picture screen = decoded({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    ASSERT_EQ(screen.width, 240);
    EXPECT_TRUE(same_rows(screen, strip_of(u"UI demo", 9, 41), strip));
    EXPECT_FALSE(same_rows(screen, strip_of(u"UI demo", 9, 42), strip));
    EXPECT_FALSE(same_rows(screen, strip_of(u"", 9, 41), strip));
    auto main_window = server::find_device_window(u"UI demo");
    ASSERT_TRUE(main_window);
    EXPECT_EQ(main_window->rect.top, strip);
    // The strip's colour from the top to its height across the middle, where no text is.
    auto strip_colour = [&](int y) {
      return (screen.argb[static_cast<std::size_t>(y) * 240 + 120] & 0xF8F8F8) == (0x102040 & 0xF8F8F8);
    };
    EXPECT_TRUE(strip_colour(0) && strip_colour(strip - 1));
    EXPECT_FALSE(strip_colour(strip));

    ASSERT_EQ(tool({"key", "soft2"}), 0);
    ASSERT_EQ(tool({"sync", "uidemo"}), 0);
    ASSERT_EQ(tool({"answer", "IDOK"}), 0);
    EXPECT_EQ(WaitForSingleObject(demo.hProcess, 60'000), WAIT_OBJECT_0);
    CloseHandle(demo.hProcess);
    CloseHandle(demo.hThread);
  }
}

// The soft-key bar never takes the keys or the front: a tap on a soft key runs its command, and a
// tap on the bar while a dialog runs over its window leaves the keys with the dialog.
TEST_F(UiScenario, TapsOnTheSoftKeyBarLeaveTheKeysWhereTheyWere) {
  PROCESS_INFORMATION demo{};
  ASSERT_TRUE(CreateProcessW(kDemo, u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &demo));
  line_starting("ready");
  ASSERT_EQ(tool({"sync", "uidemo"}), 0);
  const std::string left = "60", bar = std::to_string(GetSystemMetrics(SM_CYSCREEN) - shell::menubar_height() / 2);
  ASSERT_EQ(tool({"tap", left, bar}), 0);
  line_starting("sound ");  // the dialog of the left soft key runs
  ASSERT_EQ(tool({"tap", left, bar}), 0);
  ASSERT_EQ(tool({"key", "escape"}), 0);
  EXPECT_EQ(line_starting("dialog ").rfind("dialog 2 ", 0), 0u);  // cancelled by the key
  // The front is the main window again, never the bar.
  ASSERT_EQ(tool({"sync", "uidemo"}), 0);
  ToolRun windows = run_device_tool({"windows"});
  ASSERT_EQ(windows.status, 0);
  std::istringstream in(windows.output);
  std::string front;
  for (std::string l; std::getline(in, l);)
    if (l.find(" F") != std::string::npos && l.find(" F") == l.find(' ')) front = l;
  EXPECT_NE(front.find("title \"UI demo\""), std::string::npos) << windows.output;
  ASSERT_TRUE(PostMessageW(FindWindowW(u"UiDemo", nullptr), WM_CLOSE, 0, 0));
  EXPECT_EQ(WaitForSingleObject(demo.hProcess, 60'000), WAIT_OBJECT_0);
  CloseHandle(demo.hProcess);
  CloseHandle(demo.hThread);
}

}  // namespace
}  // namespace platform::test
