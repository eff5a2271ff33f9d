// The class-library demo on a device, driven from outside with the device tool: keys and taps
// on the frame's owner-drawn list, the soft-key menu its owner sets up before it opens (with a
// sub-menu), and the modal dialog's up-down control and progress bar, seen through `device shot`.

#include <fstream>
#include <sstream>

#include "platform/api/gdi.h"
#include "platform/api/user.h"
#include "platform/image/image_decode.h"
#include "platform/server/device_screen.h"
#include "platform/server/tests/demo_program_test.h"
#include "platform/testing/device_tool.h"

namespace platform::test {
namespace {

constexpr char16_t kDemo[] = u"\\Windows\\classdemo.exe";
// The device's test face: characters 6 pixels wide drawn as boxes.
constexpr int kAdvance = 6;

class ClassDemoOnDevice : public DemoProgramTest {
 protected:
  ClassDemoOnDevice() : DemoProgramTest(u"classdemo", "classdemo.txt") {}
  void SetUp() override {
    DemoProgramTest::SetUp();
    ASSERT_TRUE(device_.device().update_setting("programs", "\\Windows\\classdemo.exe", "${bin}/classdemo"));
    ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed"));
    ASSERT_TRUE(create_program_placeholders(device_.device()));
  }

  image::Picture shot(const std::string& name) {
    auto picture = device_shot(device_.root() / name);
    EXPECT_TRUE(picture);
    return picture ? *picture : image::Picture{};
  }
  static std::uint32_t rgb(const image::Picture& p, int x, int y) {
    return p.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)] &
           0xF8FCF8;
  }
  // A system colour as the device's 16-bit screen holds it (0xRRGGBB, 5-6-5 bits kept).
  static std::uint32_t system(int index) {
    const COLORREF c = GetSysColor(index);
    return ((static_cast<std::uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c)) & 0xF8FCF8;
  }

  std::optional<server::DeviceWindow> popup() {
    auto all = server::device_windows();
    if (!all) return std::nullopt;
    for (auto& w : *all)
      if (w.class_name == u"MenuPopup" && w.visible) return w;
    return std::nullopt;
  }
};

TEST_F(ClassDemoOnDevice, ListMenuAndDialogDrivenFromOutside) {
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(kDemo, u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  line_starting("ready");
  settle();
  const RECT list = rect_in(line_starting("list "), 1);
  const int row = 20;
  ASSERT_GT(list.bottom - list.top, 8 * row);

  // Three times Down from the first row: the fourth is highlighted as the frame drew it.
  for (int i = 0; i < 3; ++i) key("down");
  line_starting("sel 3");
  image::Picture screen = shot("list.png");
  ASSERT_EQ(screen.width, 240);
  auto row_y = [&](int r) { return list.top + r * row + row / 2; };
  EXPECT_EQ(rgb(screen, list.left + 2, row_y(3)), system(COLOR_HIGHLIGHT));
  EXPECT_EQ(rgb(screen, list.left + 2, row_y(2)), system(COLOR_WINDOW));
  EXPECT_EQ(rgb(screen, list.left + 4 + 2, row_y(3)), system(COLOR_HIGHLIGHTTEXT));  // "R" of "Row 04"
  EXPECT_EQ(rgb(screen, list.left + 4 + 2, row_y(2)), system(COLOR_WINDOWTEXT));
  // A tap on the seventh row selects it.
  tap(list.left + 60, row_y(6));
  line_starting("sel 6");

  // The right soft key's pop-up: renamed, checked and greyed on WM_INITMENUPOPUP, one item gone.
  key("soft2");
  EXPECT_EQ(line_starting("initmenupopup "), "initmenupopup 1 items 5");
  auto menu = popup();
  ASSERT_TRUE(menu);
  screen = shot("menu.png");
  const RECT m = menu->rect;
  const int item = (m.bottom - m.top - 2) / 5;
  const int text_x = m.left + 1 + 6 + 12;  // the border, the margin and the check-mark column
  auto item_y = [&](int i) { return m.top + 1 + i * item + item / 2; };
  const std::uint32_t menu_paper = system(COLOR_MENU), menu_ink = system(COLOR_MENUTEXT);
  // "Renamed": ink in its seventh character box, none where "Rename me" went on.
  EXPECT_EQ(rgb(screen, text_x + 6 * kAdvance + 2, item_y(0)), menu_ink);
  EXPECT_EQ(rgb(screen, text_x + 7 * kAdvance + 2, item_y(0)), menu_paper);
  EXPECT_EQ(rgb(screen, text_x + 8 * kAdvance + 2, item_y(0)), menu_paper);
  // The check mark of the second item, none beside the first.
  auto check_ink = [&](int i) {
    int n = 0;
    for (int y = item_y(i) - 5; y <= item_y(i) + 5; ++y)
      for (int x = m.left + 1; x < text_x - 2; ++x) n += rgb(screen, x, y) == menu_ink;
    return n;
  };
  EXPECT_GT(check_ink(1), 6);
  EXPECT_EQ(check_ink(0), 0);
  // The greyed third item's text in the grey text colour.
  EXPECT_EQ(rgb(screen, text_x + 2, item_y(2)), system(COLOR_GRAYTEXT));
  EXPECT_EQ(rgb(screen, text_x + 2, item_y(1)), menu_ink);
  // A tap on the greyed item and Enter send nothing; the menu stays.
  tap(text_x + 10, item_y(2));
  key("return");
  EXPECT_TRUE(popup());
  // Down three times passes the greyed item to "More"; Right opens its sub-menu beside it
  // (told first); Enter sends the sub-menu item's command and closes everything.
  for (int i = 0; i < 3; ++i) key("down");
  key("right");
  EXPECT_EQ(line_starting("initmenupopup 3"), "initmenupopup 3 items 1");
  auto sub = popup();
  ASSERT_TRUE(sub);
  // Beside the pop-up, at the left as it has no room at the right, level with "More".
  EXPECT_LE(sub->rect.right, m.left + 2);
  EXPECT_EQ(sub->rect.top, m.top + 3 * item);
  shot("submenu.png");
  key("return");
  EXPECT_EQ(line_starting("command "), "command 205");
  EXPECT_EQ(count_starting("command "), 1);
  EXPECT_FALSE(popup());

  // The dialog: a tap on the up-down control's right arrow steps the list box from the first
  // line to the second, which the dialog hears; the progress bar stops at 40 of 0 to 100.
  key("soft1");
  const RECT updown = rect_in(line_starting("updown "), 1);
  const RECT progress = rect_in(line_starting("progress "), 1);
  line_starting("progress at 40");
  settle();
  tap((updown.left + 3 * updown.right) / 4, (updown.top + updown.bottom) / 2);
  EXPECT_EQ(line_starting("lbn_selchange "), "lbn_selchange 1");
  screen = shot("dialog.png");
  const int in_left = progress.left + 2, in_right = progress.right - 2;  // its border and frame
  const int edge = in_left + (in_right - in_left) * 40 / 100;
  const int mid = (progress.top + progress.bottom) / 2;
  EXPECT_EQ(rgb(screen, in_left + 1, mid), system(COLOR_HIGHLIGHT));
  EXPECT_EQ(rgb(screen, edge - 1, mid), system(COLOR_HIGHLIGHT));
  EXPECT_EQ(rgb(screen, edge + 1, mid), system(COLOR_WINDOW));
  EXPECT_EQ(rgb(screen, in_right - 2, mid), system(COLOR_WINDOW));
  key("escape");
  EXPECT_EQ(line_starting("dialog result"), "dialog result 2");

  ASSERT_TRUE(PostMessageW(FindWindowW(nullptr, u"Class demo"), WM_CLOSE, 0, 0));
  EXPECT_EQ(finish(info), 0u);
}

}  // namespace
}  // namespace platform::test
