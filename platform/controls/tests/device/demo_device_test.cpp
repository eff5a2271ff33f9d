// The controls demo program on a device, driven from outside as the device tool drives it:
// keys, characters and taps through the device server, the program's own account of its
// controls, and pixel probes of `device shot` (the device screen composed from the program's
// window pictures).

#include <fstream>
#include <map>

#include "platform/api/user.h"
#include "platform/controls/tests/device/demo_state.h"
#include "platform/image/image_decode.h"
#include "platform/server/device_screen.h"
#include "platform/server/tests/server_test_support.h"
#include "platform/testing/device_tool.h"

namespace platform::test {
namespace {

constexpr char16_t kDemo[] = u"\\Windows\\ctldemo.exe";
// The device's test face: a 12-pixel cell, characters 6 pixels wide drawn as boxes.
constexpr int kCell = 12;
constexpr int kAdvance = 6;

class DemoOnDevice : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_TRUE(device_.device().update_setting("programs", "\\Windows\\ctldemo.exe", "${bin}/ctldemo"));
    ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed"));
    ASSERT_TRUE(create_program_placeholders(device_.device()));
  }

  std::map<std::string, std::string> state() { return demo_state(device_); }
  RECT rect_of(int id) { return demo_rect(device_, id); }

  void wait_for_state() {
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
      if (std::filesystem::exists(device_.fs() / "ctldemo.txt") && state().count("105 text")) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the demo did not start";
  }

  void settle() { ASSERT_TRUE(server::sync_programs(u"ctldemo")); }

  void keys(std::string_view letters) {
    for (char k : letters) ASSERT_TRUE(server::press_key(static_cast<UINT>(k >= 'a' ? k - 'a' + 'A' : k)));
    settle();
  }

  // A tap inside a control's client area (inside its one-pixel border).
  void tap(const RECT& control, int x, int y) {
    ASSERT_TRUE(server::tap(control.left + 1 + x, control.top + 1 + y));
    settle();
  }

  static std::uint32_t rgb(const image::Picture& p, int x, int y) {
    return p.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)] &
           0xFFFFFF;
  }
  static bool ink(std::uint32_t c) { return c == 0; }
  static bool paper(std::uint32_t c) { return (c & 0xF8F8F8) == 0xF8F8F8; }
  static bool highlight(std::uint32_t c) { return (c >> 8) == 0 && (c & 0xFF) > 100 && (c & 0xFF) < 160; }

  // `device shot` of the whole screen, decoded.
  image::Picture shot() {
    auto picture = device_shot(device_.root() / "shot.png");
    EXPECT_TRUE(picture);
    return picture ? *picture : image::Picture{};
  }
};

TEST_F(DemoOnDevice, InjectedInputGivesTheExpectedStatesAndTheScreenShowsThem) {
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(kDemo, u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  wait_for_state();
  settle();
  const RECT name = rect_of(101), list = rect_of(102), combo = rect_of(103), limited = rect_of(104),
             number = rect_of(105);

  // "abc" typed into the edit that has the focus; the third line of the list tapped; the combo
  // box dropped by a tap and its second entry tapped in the dropped list below the field.
  keys("abc");
  tap(list, 20, 2 * kCell + 5);
  tap(combo, 10, 5);
  ASSERT_TRUE(server::tap(combo.left + 20, combo.bottom + 1 + kCell + 5));
  settle();
  // The eleventh character of the limited field and a letter in the number field are refused.
  tap(limited, 5, 5);
  keys("abcdefghijk");
  tap(number, 5, 5);
  keys("4a2");

  auto s = state();
  EXPECT_EQ(s["101 text"], "abc");
  EXPECT_EQ(s["102 sel"], "2 South");
  EXPECT_EQ(s["103 sel"], "1 4800");
  EXPECT_EQ(s["104 text"], "abcdefghij");
  EXPECT_EQ(s["105 text"], "42");

  // The subclassed edit saw every key before the control did: each character while the text
  // was still without it.
  EXPECT_EQ(device_.read_file("ctldemo-keys.txt"),
            "down 65 0\nchar 97 0\nup 65 1\ndown 66 1\nchar 98 1\nup 66 2\ndown 67 2\nchar 99 2\nup 67 3\n");

  // The screen: the typed text (ink in each glyph box, paper between), the highlighted list
  // line with its text in the highlight text colour, and the chosen entry in the combo box.
  image::Picture screen = shot();
  ASSERT_EQ(screen.width, 240);
  ASSERT_EQ(screen.height, 320);
  const int text_y = name.top + 1 + 1 + 5;
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(ink(rgb(screen, name.left + 2 + k * kAdvance + 2, text_y))) << k;
    EXPECT_TRUE(paper(rgb(screen, name.left + 2 + k * kAdvance + 5, text_y))) << k;
  }
  EXPECT_TRUE(paper(rgb(screen, name.left + 2 + 3 * kAdvance + 2, text_y)));
  const int line_y = list.top + 1 + 2 * kCell + 6;
  EXPECT_TRUE(highlight(rgb(screen, list.left + 2, line_y)));
  EXPECT_TRUE(paper(rgb(screen, list.left + 1 + 2 + 2, line_y)));  // "S" of "South"
  EXPECT_TRUE(highlight(rgb(screen, list.left + 1 + 2 + 5, line_y)));
  EXPECT_TRUE(paper(rgb(screen, list.left + 2, list.top + 1 + kCell + 6)));  // "East" is not chosen
  EXPECT_TRUE(ink(rgb(screen, list.left + 1 + 2 + 2, list.top + 1 + kCell + 6)));
  EXPECT_TRUE(ink(rgb(screen, combo.left + 1 + 2 + 2, (combo.top + combo.bottom) / 2)));

  // The frames: each edit's and the list's one-pixel border, and the combo box's own, in ink
  // around paper; nothing of them inside.
  for (const RECT& r : {name, list, limited, number, combo}) {
    const int mid_x = (r.left + r.right) / 2, mid_y = (r.top + r.bottom) / 2;
    EXPECT_TRUE(ink(rgb(screen, r.left, mid_y)) && ink(rgb(screen, r.right - 1, mid_y))) << r.left << "," << r.top;
    EXPECT_TRUE(ink(rgb(screen, mid_x, r.top)) && ink(rgb(screen, mid_x, r.bottom - 1))) << r.left << "," << r.top;
    EXPECT_TRUE(paper(rgb(screen, r.left - 1, mid_y)) && paper(rgb(screen, mid_x, r.top - 1))) << r.left << "," << r.top;
  }
  EXPECT_TRUE(paper(rgb(screen, number.left + 1, (number.top + number.bottom) / 2)));
  // The dialog's caption bar above its client area: the caption colour, "Controls" in the
  // caption text colour from three pixels in (each character of the test face a box).
  auto dialog = server::find_device_window(u"Controls");
  ASSERT_TRUE(dialog);
  const RECT d = dialog->rect;
  const int bar_top = d.top + 1, bar_bottom = bar_top + GetSystemMetrics(SM_CYCAPTION);
  EXPECT_EQ(bar_bottom, name.top - 4 * kCell / 8);  // the client begins there: the edit is 4 dialog units down
  auto caption = [](std::uint32_t c) { return (c & 0xF8F8F8) == 0x000080; };
  auto caption_text = paper;
  EXPECT_TRUE(ink(rgb(screen, d.left + 10, d.top)));
  EXPECT_TRUE(caption(rgb(screen, d.left + 1, bar_top)) && caption(rgb(screen, d.right - 2, bar_bottom - 1)));
  const int title_y = (bar_top + bar_bottom) / 2, title_x = d.left + 1 + 3;
  for (int k = 0; k < 8; ++k) {  // "Controls"
    EXPECT_TRUE(caption_text(rgb(screen, title_x + k * kAdvance + 2, title_y))) << k;
    EXPECT_TRUE(caption(rgb(screen, title_x + k * kAdvance + 5, title_y))) << k;
  }
  EXPECT_TRUE(caption(rgb(screen, title_x + 8 * kAdvance + 2, title_y)));

  ASSERT_TRUE(PostMessageW(FindWindowW(nullptr, u"Controls"), WM_CLOSE, 0, 0));
  EXPECT_EQ(finish(info), 0u);
}

// A key that ends the dialog, and with it the program, was delivered: the tool says so, though
// its release finds no window left.
TEST_F(DemoOnDevice, AKeyThatEndsTheDialogIsAPressDelivered) {
  for (const char* key : {"escape", "return"}) {
    SCOPED_TRACE(key);
    std::filesystem::remove(device_.fs() / "ctldemo.txt");
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(kDemo, u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    wait_for_state();
    settle();
    ToolRun run = run_device_tool({"key", key});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(finish(info), 0u);
  }
  // With nothing there to take it the press fails.
  EXPECT_EQ(run_device_tool({"key", "escape"}).status, 1);
}

}  // namespace
}  // namespace platform::test
