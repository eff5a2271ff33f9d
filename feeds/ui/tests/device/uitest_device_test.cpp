// The reader's building blocks on a device with the shipped skin, driven from outside with the
// device tool: the framework dialog's background, banner and statics seen through `device
// shot`, the Back key through the soft-key bar, and the three lists with keys and taps.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <span>
#include <utility>

#include "platform/api/gdi.h"
#include "platform/api/user.h"
#include "platform/image/image_decode.h"
#include "platform/server/device_screen.h"
#include "platform/server/tests/demo_program_test.h"
#include "platform/testing/device_tool.h"

namespace platform::test {
namespace {

constexpr char16_t kProgram[] = u"\\Windows\\fenmoor-uitest.exe";

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ReaderWindowsOnDevice : public DemoProgramTest {
 protected:
  ReaderWindowsOnDevice() : DemoProgramTest(u"fenmoor-uitest", "uitest.txt") {}
  void SetUp() override {
    DemoProgramTest::SetUp();
    ASSERT_TRUE(device_.device().update_setting("programs", "\\Windows\\fenmoor-uitest.exe", "${bin}/fenmoor-uitest"));
    ASSERT_TRUE(create_program_placeholders(device_.device()));
    const std::filesystem::path package(FENMOOR_PACKAGE_DIR);
    for (const auto& entry : std::filesystem::directory_iterator(package / "skin"))
      device_.write_file("skin/" + entry.path().filename().string(), read_all(entry.path()));
    std::string xml = read_all(package / "skin.xml");
    xml.replace(xml.find("path=\"skin\""), 11, "path=\"\\skin\\\"");
    device_.write_file("skin.xml", xml);
  }

  image::Picture shot(const std::string& name) {
    auto picture = device_shot(device_.root() / name);
    EXPECT_TRUE(picture);
    // Kept beside the test for a person to look at.
    std::error_code ec;
    std::filesystem::copy_file(device_.root() / name, std::filesystem::path(FEEDS_UITEST_SHOTS) / name,
                               std::filesystem::copy_options::overwrite_existing, ec);
    return picture ? *picture : image::Picture{};
  }
  static std::uint32_t rgb(const image::Picture& p, int x, int y) {
    return p.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)] &
           0xF8FCF8;
  }
};

// A shipped picture as the 5-6-5 screen keeps it.
image::Picture skin_picture(const std::string& name) {
  const std::string data = read_all(std::filesystem::path(FENMOOR_PACKAGE_DIR) / "skin" / name);
  auto picture = image::decode(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), image::Limits{});
  EXPECT_TRUE(picture);
  return picture ? *picture : image::Picture{};
}

TEST_F(ReaderWindowsOnDevice, FrameworkDialogAndListsDrivenFromOutside) {
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(kProgram, u"\\skin.xml", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  line_starting("ready");
  const RECT client = rect_in(line_starting("client "), 1);
  const RECT label = rect_in(line_starting("static "), 1);
  const RECT listbox = rect_in(line_starting("listbox "), 1);
  settle();
  image::Picture screen = shot("dialog.png");
  ASSERT_EQ(screen.width, 240);
  ASSERT_EQ(client.right - client.left, 240);

  // The background anchored at the bottom-right corner, the banner across the top.
  const image::Picture background = skin_picture("dialog_bg.png"), banner = skin_picture("banner.png");
  const int bx = client.right - background.width, by = client.bottom - background.height;
  // (The soft-key bar lies over the client area's last rows.)
  for (auto [x, y] : {std::pair{background.width - 1, background.height - 30}, {background.width - 10, 60}, {5, 5},
                      {background.width - 1, 0}})
    EXPECT_EQ(rgb(screen, bx + x, by + y), rgb(background, x, y)) << x << "," << y;
  for (int x : {0, 100, 239}) EXPECT_EQ(rgb(screen, client.left + x, client.top + 2), rgb(banner, x, 2)) << x;
  // The static's text lies over the background: beside the text its pixels are the
  // background's at the same place.
  ASSERT_GT(label.top, by);
  int compared = 0;
  for (int y = label.top; y < label.bottom; ++y)
    for (int x = label.right - 20; x < label.right; ++x, ++compared)
      EXPECT_EQ(rgb(screen, x, y), rgb(background, x - bx, y - by)) << x << "," << y;
  EXPECT_GT(compared, 100);
  // On a 240-pixel screen the list box ends 2 pixels inside the client area.
  EXPECT_EQ(listbox.right, client.right - 2);

  // The channel list: bold rows with unread articles, counts kept whole, "0" and "." numbers.
  key("soft2");
  key("down");
  key("return");
  const std::string list_line = line_starting("list ");
  const RECT list = rect_in(list_line, 1);
  settle();
  screen = shot("channels.png");
  {
    // Rows: the list's border, then rows of the reported height; columns: number 20, icon 20.
    const int height = std::stoi(list_line.substr(list_line.find("rowheight ") + 10));
    // Dark pixels of the (smoothed) text in a row's columns.
    auto ink = [&](int row, int from, int to) {
      int n = 0;
      for (int y = list.top + 1 + row * height; y < list.top + 1 + (row + 1) * height; ++y)
        for (int x = list.left + 1 + from; x < list.left + 1 + to; ++x) {
          const std::uint32_t c = rgb(screen, x, y);
          n += ((c >> 16) & 0xFF) < 0x90 && ((c >> 8) & 0xFF) < 0x90 && (c & 0xFF) < 0x90;
        }
      return n;
    };
    // "Weather" with unread articles (row 5) is drawn with thicker strokes than without (row 6).
    const int bold = ink(4, 42, 90), normal = ink(5, 42, 90);
    EXPECT_GT(normal, 20);
    EXPECT_GT(bold, normal + normal / 5) << bold << " " << normal;
    // The tenth row's number is "0", the eleventh's ".", both drawn.
    const int zero = ink(9, 0, 20), dot = ink(10, 0, 20);
    EXPECT_GT(dot, 0);
    EXPECT_GT(zero, 2 * dot);
  }
  key("0");
  EXPECT_EQ(line_starting("list 0x476"), "list 0x476 48 9");
  key("3");
  EXPECT_EQ(line_starting("list 0x476", 1), "list 0x476 51 2");
  // A tap below the last row changes nothing and sends nothing.
  const int before = count_starting("list 0x4");
  tap(list.left + 60, list.bottom - 4);
  EXPECT_EQ(count_starting("list 0x4"), before);
  key("escape");
  line_starting("lists result");

  // The article and selection lists.
  key("soft2");
  key("down");
  key("down");
  key("return");
  line_starting("list ", 3);
  settle();
  screen = shot("articles.png");
  {
    const RECT articles = rect_in(line_starting("list ", 3), 1);
    const std::string l = line_starting("list ", 3);
    const int height = std::stoi(l.substr(l.find("rowheight ") + 10));
    auto count = [&](int row, std::uint32_t colour) {
      int n = 0;
      for (int y = articles.top + 1 + row * height; y < articles.top + 1 + (row + 1) * height; ++y)
        for (int x = articles.left + 24; x < articles.right - 4; ++x) n += rgb(screen, x, y) == colour;
      return n;
    };
    // The read row's title in grey, the unread one's in the text colour; the unread date in
    // the lighter grey.
    const int grey_read = count(3, 0x787878);
    EXPECT_GT(grey_read, 30);
    EXPECT_LT(count(1, 0x787878) * 4, grey_read);  // smoothed black text has a few such pixels
    EXPECT_GT(count(1, 0), 30);
    EXPECT_GT(count(1, 0xA0A0A0), 5);
  }
  key("escape");
  line_starting("lists result", 1);
  key("soft2");
  key("down");
  key("down");
  key("down");
  key("return");
  line_starting("list ", 4);
  settle();
  key("right");  // ticks the first group row and its channels
  shot("selection.png");
  key("escape");
  EXPECT_EQ(line_starting("selected "), "selected 1 1 0");

  // Back in the edit deletes a character; on the list box it closes the dialog on release.
  const RECT edit = rect_in(line_starting("edit "), 1);
  tap(edit.right - 4, (edit.top + edit.bottom) / 2);
  key("escape");
  tap(listbox.left + 20, listbox.top + 4);
  ASSERT_EQ(run_device_tool({"key", "escape"}).status, 0);
  EXPECT_EQ(line_starting("edit text "), "edit text ab");
  EXPECT_EQ(line_starting("result "), "result 2");
  EXPECT_EQ(finish(info), 0u);
}

}  // namespace
}  // namespace platform::test
