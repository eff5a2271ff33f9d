// htmlview as a person runs it on a device: the layout dump of a fixture page, the usage, and
// one line and exit code 2 for each kind of bad input.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/testing/device_tool.h"
#include "platform/testing/temp_device.h"

namespace {

using platform::test::run_tool;

const std::string kPages = NAV_HTML_TEST_DIR "/pages/";

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HtmlView : public ::testing::Test {
 protected:
  platform::test::TempDevice device_;
};

TEST_F(HtmlView, LayoutPrintsTheDump) {
  const auto run = run_tool("htmlview", {"layout", kPages + "fixture.html", "--width", "240", "--test-face"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output, read(NAV_HTML_TEST_DIR "/expected/fixture.dump"));
  // The device's face is given back.
  EXPECT_EQ(device_.device().setting("fonts", "default_face"), "");
  ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "Some Face"));
  run_tool("htmlview", {"layout", kPages + "fixture.html", "--width", "240", "--test-face"});
  auto reopened = platform::Device::open(device_.root());
  ASSERT_TRUE(reopened);
  EXPECT_EQ((*reopened)->setting("fonts", "default_face"), "Some Face");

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
      {},
  };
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

}  // namespace
