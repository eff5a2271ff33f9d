// htmlview as a person runs it on a device: the layout dump and the painted picture of fixture
// pages, the hit test, a viewer fetching its pictures from a server, a page of the system's own
// markup through its control, the usage, and one line and exit code 2 for each kind of bad input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "platform/testing/golden.h"
#include "platform/image/image_decode.h"
#include "platform/testing/device_tool.h"
#include "platform/testing/temp_device.h"
#include "tools/fixture-server/fixture_server.h"
#include "tools/package/picture.h"

namespace {

namespace fs = std::filesystem;
using platform::test::run_tool;

const std::string kPages = NAV_HTML_TEST_DIR "/pages/";

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each run prints one line of problem, nothing else, and exits with 2.
void expect_refused(const std::vector<std::vector<std::string>>& cases) {
  for (const auto& args : cases) {
    const auto run = run_tool("htmlview", args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(run.status, 2) << joined;
    EXPECT_EQ(run.output, "") << joined;
    ASSERT_FALSE(run.errors.empty()) << joined;
    EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << joined << run.errors;
  }
}

class HtmlView : public ::testing::Test {
 protected:
  platform::test::TempDevice device_;
};

// 4 x 4: red, green, blue and yellow quadrants of 2 x 2.
const char* kQuadrants = "pix 4 4\nr #FF0000\ng #00FF00\nb #0000FF\ny #FFFF00\n---\nrrgg\nrrgg\nbbyy\nbbyy\n";

// The painting fixture page in a folder of its own with the pictures it names beside it.
class HtmlRender : public HtmlView {
 protected:
  void SetUp() override {
    dir_ = device_.root() / "pages";
    fs::create_directories(dir_);
    fs::copy_file(kPages + "paint.html", dir_ / "paint.html");
    package_tool::Picture picture;
    std::string error;
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(package_tool::parse_picture(kQuadrants, picture, error)) << error;
    ASSERT_TRUE(package_tool::encode_png8(picture, png, error)) << error;
    std::ofstream(dir_ / "quadrants.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  std::string page() const { return (dir_ / "paint.html").string(); }
  std::string out(const std::string& name) const { return (dir_ / name).string(); }
  // The offset and y of the first link run of the layout dump whose text is `text`.
  std::pair<int, int> link_run(const std::string& text) {
    const auto run = run_tool("htmlview", {"layout", page(), "--width", "240", "--test-face"});
    std::smatch m;
    const std::regex line("\\n *([0-9]+) link +[0-9]+ y=([0-9]+)[^\\n]*\"" + text + "\"");
    if (!std::regex_search(run.output, m, line)) return {-1, -1};
    return {std::stoi(m[1]), std::stoi(m[2])};
  }
  fs::path dir_;
};

TEST_F(HtmlView, LayoutPrintsTheDump) {
  const auto run = run_tool("htmlview", {"layout", kPages + "fixture.html", "--width", "240", "--test-face"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output, read(NAV_HTML_TEST_DIR "/expected/fixture.dump"));
  // The test face is the tool's own: the device's profile is never changed.
  ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "Some Face"));
  const std::string profile = read(device_.device().profile_path());
  const auto again = run_tool("htmlview", {"layout", kPages + "fixture.html", "--width", "240", "--test-face"});
  EXPECT_EQ(again.output, run.output);
  EXPECT_EQ(read(device_.device().profile_path()), profile);

  // The scroll bar narrows the layout.
  const auto wide = run_tool("htmlview", {"layout", kPages + "text.html", "--width", "240", "--test-face"});
  const auto narrow =
      run_tool("htmlview", {"layout", kPages + "text.html", "--width", "240", "--height", "100", "--scroll-bar", "--test-face"});
  EXPECT_EQ(wide.status, 0);
  EXPECT_EQ(narrow.status, 0);
  EXPECT_NE(wide.output, narrow.output);
}

TEST_F(HtmlView, HelpListsTheCommands) {
  const auto run = run_tool("htmlview", {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("htmlview layout PAGE --width W [--height H] [--scroll-bar] [--test-face]"), std::string::npos);
  EXPECT_NE(run.output.find("htmlview render PAGE --width W [--height H] [--scroll-bar] [--test-face] [--first-line N]"),
            std::string::npos);
  EXPECT_EQ(run.errors, "");
}

TEST_F(HtmlView, BadInputIsOneLineAndExitCode2) {
  const std::string page = kPages + "fixture.html";
  const std::vector<std::vector<std::string>> cases = {
      {"layout", kPages + "missing.html", "--width", "240"},
      {"layout", page, "--width", "240", "--colour"},
      {"layout", page, "--width", "0"},
      {"layout", page, "--width", "24x", "--height", "0"},
      {"layout", page},
      {"render"},
      {"render", page, "--width", "240"},
      {"render", page, "--width", "240", "--out"},
      {"render", page, "--width", "240", "--out", "x.png", "--pen", "3"},
      {"render", page, "--width", "240", "--out", "x.png", "--first-line", "-1"},
      {"render", page, "--width", "240", "--out", "x.png", "--focus", "many"},
      {},
  };
  expect_refused(cases);
}

// Set NAV_UPDATE_GOLDEN=1 to write the golden again after a deliberate change, then look at it.
TEST_F(HtmlRender, TheFixturePageMatchesItsGolden) {
  const fs::path golden = NAV_HTML_TEST_DIR "/expected/paint.png";
  const auto run = run_tool("htmlview", {"render", page(), "--width", "240", "--test-face", "--out", out("paint.png")});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "");
  const std::string painted = read(out("paint.png"));
  ASSERT_FALSE(painted.empty());
  platform::test::expect_golden(painted, golden, "the page " + out("paint.png"));
}

TEST_F(HtmlRender, FocusScrollAndPenChangeThePicture) {
  const auto plain = run_tool("htmlview", {"render", page(), "--width", "240", "--test-face", "--out", out("plain.png")});
  ASSERT_EQ(plain.status, 0) << plain.errors;
  const auto [route, bottom] = link_run("Route");
  ASSERT_GT(route, 0);
  const std::string focus = std::to_string(route);
  const auto focused = run_tool("htmlview", {"render", page(), "--width", "240", "--test-face", "--focus", focus, "--out",
                                             out("focused.png")});
  ASSERT_EQ(focused.status, 0) << focused.errors;
  EXPECT_NE(read(out("focused.png")), read(out("plain.png")));
  const auto scrolled = run_tool("htmlview", {"render", page(), "--width", "240", "--height", "200", "--scroll-bar",
                                              "--test-face", "--first-line", "2", "--out", out("scrolled.png")});
  ASSERT_EQ(scrolled.status, 0) << scrolled.errors;
  EXPECT_NE(read(out("scrolled.png")), "");

  // The pen on the first link's text, and on nothing.
  const std::string pen = "4," + std::to_string(bottom - 2);
  const auto hit = run_tool("htmlview", {"render", page(), "--width", "240", "--test-face", "--pen", pen, "--out",
                                         out("hit.png")});
  ASSERT_EQ(hit.status, 0) << hit.errors;
  EXPECT_EQ(hit.output, "hit @" + focus + " link\n");
  const auto none = run_tool("htmlview", {"render", page(), "--width", "240", "--test-face", "--pen", "239,0", "--out",
                                          out("none.png")});
  EXPECT_EQ(none.output, "hit none\n");
}

TEST_F(HtmlRender, BadInputWritesNoPicture) {
  const std::vector<std::vector<std::string>> cases = {
      {"render", out("missing.html"), "--width", "240", "--out", out("a.png")},
      {"render", page(), "--width", "0", "--out", out("a.png")},
      {"render", page(), "--width", "240", "--height", "40000", "--out", out("a.png")},
      {"render", page(), "--width", "240", "--out", out("no/such/folder/a.png")},
      {"render", page(), "--width", "240", "--first-line", "200", "--out", out("a.png")},
      {"render", page(), "--width", "240", "--focus", "1", "--out", out("a.png")},
  };
  expect_refused(cases);
  for (const auto& entry : fs::recursive_directory_iterator(dir_))
    EXPECT_NE(entry.path().filename().string().rfind("a.png", 0), 0u) << entry.path() << " was left behind";
}

}  // namespace

// htmlview run against the fixture server: pictures fetched, keys applied, notifications printed.
class HtmlRun : public HtmlView {
 protected:
  void SetUp() override {
    dir_ = device_.root() / "run";
    fs::create_directories(dir_);
    package_tool::Picture picture;
    std::string error;
    ASSERT_TRUE(package_tool::parse_picture(kQuadrants, picture, error)) << error;
    ASSERT_TRUE(package_tool::encode_png8(picture, png_, error)) << error;
    std::ofstream(dir_ / "page.html") << "<body><img src=\"q.png\" width=8 height=8><img src=\"gone.png\"><br>"
                                         "<a href=\"one.html\">one</a><br><a href=\"two.html\">two</a></body>";
  }
  std::string page() const { return (dir_ / "page.html").string(); }
  std::vector<std::string> lines_with(const std::string& output, const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < output.size()) {
      const std::size_t end = output.find('\n', start);
      const std::string line = output.substr(start, end - start);
      if (line.find(text) != std::string::npos) out.push_back(line);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  }
  fs::path dir_;
  std::vector<std::uint8_t> png_;
};

TEST_F(HtmlRun, FetchesThePicturesAppliesTheKeysAndPrintsTheNotifications) {
  fixture::Server server;
  fixture::Route q;
  q.path = "/site/q.png";
  q.head = {"HTTP/1.1 200 OK", "Content-Type: image/png"};
  q.body.assign(png_.begin(), png_.end());
  server.add_route(q);
  server.add_route("@path /site/gone.png\nHTTP/1.1 404 Not Found\n\nno");
  const std::string out = (dir_ / "shot.png").string();
  const auto run = run_tool("htmlview", {"run", page(), "--base", server.url("/site/index.html"), "--test-face",
                                         "--keys", "down,select,rotate,pen:4,2", "--out", out});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].target, "/site/q.png");
  EXPECT_EQ(server.requests()[1].target, "/site/gone.png");
  EXPECT_EQ(lines_with(run.output, "notify code=1 ").size(), 1u) << run.output;
  const auto links = lines_with(run.output, "notify code=2 ");
  ASSERT_EQ(links.size(), 1u) << run.output;
  EXPECT_NE(links[0].find("address=" + server.url("/site/two.html") + " method=get"), std::string::npos) << links[0];
  EXPECT_FALSE(lines_with(run.output, "notify code=4 ").empty());
  EXPECT_TRUE(fs::exists(out));
  EXPECT_FALSE(read(out).empty());
}

TEST_F(HtmlRun, AnUnreachableServerStillEndsAndBadOptionsAreRefused) {
  const auto run = run_tool("htmlview", {"run", page(), "--base", "http://127.0.0.1:1/", "--test-face"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(lines_with(run.output, "notify code=1 ").size(), 1u) << run.output;
  expect_refused({
      {"run", page()},
      {"run", "--base", "http://x/"},
      {"run", page(), "--base", "http://x/", "--keys", "down,jump"},
      {"run", page(), "--base", "http://x/", "--keys", "pen:3"},
      {"run", page(), "--base", "http://x/", "--width", "0"},
      {"run", page(), "--base", "http://x/", "--speed", "2"},
      {"run", (dir_ / "missing.html").string(), "--base", "http://x/"},
  });
  const auto keys = run_tool("htmlview", {"--keys"});
  EXPECT_EQ(keys.status, 0);
  for (const char* name : {"up\t", "clr\t", "clear\t", "9\t", "pound\t", "soft2\t", "rotate\t", "pen:X,Y\t"})
    EXPECT_NE(("\n" + keys.output).find(std::string("\n") + name), std::string::npos) << name;
}

namespace {

// htmlview markup on the fixture page: its soft keys and the links of the keys printed, and the
// top bar (a picture from the local-content proxy on its band) and the body margins in the
// picture.
class HtmlMarkup : public HtmlView {
 protected:
  std::string page() const { return HTMLVIEW_TEST_DIR "/pages/markup.html"; }
  std::string out(const std::string& name) const { return (device_.root() / name).string(); }
};

// Each channel of the picture's pixel within 8 of the colour's (the back buffer has 16 bits).
bool near(std::uint32_t argb, std::uint32_t rgb) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((argb >> shift) & 0xFF);
    const int b = static_cast<int>((rgb >> shift) & 0xFF);
    if (a - b > 8 || b - a > 8) return false;
  }
  return true;
}

TEST_F(HtmlMarkup, PrintsTheSoftKeysAndTheLinksAndDrawsTheFrame) {
  const std::string shot = out("markup.png");
  const auto run = run_tool("htmlview", {"markup", page(), "--base", "http://h/site/index.html", "--test-face", "--keys",
                                         "soft1,soft2", "--out", shot});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output,
            "softkey soft1 label=\"\u6E05\u55AE\" action=list.html\n"
            "softkey soft2 label=\"Top\" action=/top.html\n"
            "link http://h/site/list.html\n"
            "link http://h/top.html\n");

  const std::string bytes = read(shot);
  const auto picture = platform::image::decode_png(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), platform::image::Limits{});
  ASSERT_TRUE(picture) << shot;
  ASSERT_EQ(picture->width, 240);
  ASSERT_EQ(picture->height, 320);
  const auto at = [&](int x, int y) { return picture->argb[static_cast<std::size_t>(y * picture->width + x)]; };
  constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
  // The top bar: the 16 x 16 icon centred on its red band across the control.
  EXPECT_TRUE(near(at(20, 8), kRed));
  EXPECT_TRUE(near(at(230, 8), kRed));
  bool icon = false;
  for (int y = 0; y < 16; ++y)
    for (int x = 112; x < 128; ++x) icon = icon || !near(at(x, y), kRed);
  EXPECT_TRUE(icon) << "the icon is drawn on the band";
  // hspace 10 and vspace 6 in the body colour around the HTML area below the bar.
  for (const auto& [x, y] : {std::pair{4, 160}, {234, 160}, {120, 18}, {120, 316}, {4, 17}})
    EXPECT_TRUE(near(at(x, y), kBlue)) << x << "," << y;
  for (const auto& [x, y] : {std::pair{12, 160}, {227, 160}, {120, 24}, {120, 312}})
    EXPECT_TRUE(near(at(x, y), kWhite)) << x << "," << y;
}

// A launcher page walked with keys: the menu, item and focus after each, and the chosen item's
// action; a popup page: its opening steps, its action and its closing.
TEST_F(HtmlMarkup, WalksALauncherPageAndAPopupPage) {
  const std::string soft_keys = "softkey soft1 label=\"\u56DE\u4E0A\u4E00\u9801\" action=device:backward\n"
                                "softkey soft2 label=\"\u56DE\u4E3B\u9078\u55AE\" action=device:toppage\n";
  const std::string shot = out("launcher.png");
  const auto run = run_tool("htmlview", {"markup", HTMLVIEW_TEST_DIR "/pages/launcher.html", "--base",
                                         "http://h/site/index.html", "--test-face", "--keys", "down,right,select", "--out", shot});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output, soft_keys +
                            "menu 1 \"Traffic\" item 1 \"Trains\" focus menus\n"
                            "menu 1 \"Traffic\" item 1 \"Trains\" focus items\n"
                            "link http://h/trains.html\n"
                            "menu 1 \"Traffic\" item 1 \"Trains\" focus items\n");
  const std::string bytes = read(shot);
  const auto picture = platform::image::decode_png(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), platform::image::Limits{});
  ASSERT_TRUE(picture) << shot;
  // Style 21's item panel right of the menu column, in the current menu's itemcolor (yellow).
  EXPECT_TRUE(near(picture->argb[static_cast<std::size_t>(200 * picture->width + 200)], 0xFFFF00));

  const auto popup = run_tool("htmlview", {"markup", HTMLVIEW_TEST_DIR "/pages/popup.html", "--base",
                                           "http://h/site/index.html", "--test-face", "--keys", "select,clr",
                                           "--out", out("popup.png")});
  ASSERT_EQ(popup.status, 0) << popup.errors;
  EXPECT_EQ(popup.output, "popup opening step 1\npopup opening step 2\npopup opening step 3\n"
                            "popup opening step 4\npopup open\n"
                            "link http://h/site/ok.html\npopup open\npopup closed\n");
}

TEST_F(HtmlMarkup, BadOptionsAreRefused) {
  expect_refused({
      {"markup"},
      {"markup", page(), "--keys", "soft1,jump"},
      {"markup", page(), "--height", "0"},
      {"markup", page(), "--base"},
      {"markup", out("missing.html")},
  });
  // A picture that cannot be written: the page was shown (its soft keys printed), then one line
  // of problem and exit code 2, and nothing left behind.
  const auto unwritable = run_tool("htmlview", {"markup", page(), "--out", out("no/such/folder/m.png")});
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_EQ(unwritable.errors, "htmlview: cannot write '" + out("no/such/folder/m.png") + "'\n");
  EXPECT_FALSE(std::filesystem::exists(out("no/such")));
  const auto help = run_tool("htmlview", {"--help"});
  EXPECT_NE(help.output.find("htmlview markup PAGE [--base URL] [--width W --height H]"), std::string::npos);
}

}  // namespace
