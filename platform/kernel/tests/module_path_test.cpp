/*
 * Checks which path a program is told for itself, and that files beside it can be found from that
 * path. PHONE_PROGRAM supplies the path, normalised to backslashes with a leading one; without it
 * the executable's name is placed in \Windows. Tests set the variable through ProgramPath, which
 * clears it on leaving scope, and read the result through own_path or straight from
 * GetModuleFileNameW.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/api/library.h"
#include "platform/base/text.h"
#include "platform/device/paths.h"
#include "platform/testing/temp_device.h"

using namespace platform;

namespace {

// PHONE_PROGRAM for one test.
class ProgramPath {
 public:
  explicit ProgramPath(const char* value) { setenv("PHONE_PROGRAM", value, 1); }
  ~ProgramPath() { unsetenv("PHONE_PROGRAM"); }
};

std::u16string own_path() {
  char16_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::u16string(path, n);
}

}  // namespace

TEST(ModulePath, ProgramRunFromTheHostIsInWindows) {
  // A value inherited from the environment would replace the default path tested here.
  unsetenv("PHONE_PROGRAM");
  EXPECT_EQ(own_path(), u"\\Windows\\kernel_module_path_test");
}

TEST(ModulePath, ProgramStartedOnTheDeviceKnowsItsPath) {
  ProgramPath program("\\Program Files\\Wayfell\\Wayfell.exe");
  EXPECT_EQ(own_path(), u"\\Program Files\\Wayfell\\Wayfell.exe");
  EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr), nullptr, 0), 0u);
}

TEST(ModulePath, FilesBesideTheProgramAreFoundThroughIt) {
  test::TempDevice dev;
  dev.write_file("Program Files/Calvora/MenuCust404.xml", "<menu/>");
  ProgramPath program("\\Program Files\\Calvora\\Customization.exe");
  // The program's folder with its trailing backslash, then a file name.
  std::u16string path = own_path();
  std::u16string folder = path.substr(0, path.rfind(u'\\') + 1);
  auto parsed = parse_phone_path(folder + u"menucust404.XML");
  ASSERT_TRUE(parsed);
  auto landed = resolve(*parsed);
  ASSERT_TRUE(landed);
  EXPECT_TRUE(landed->exists);
  // The name was asked for in another letter case; reading through the resolved relative path
  // shows that it landed on the file as written.
  EXPECT_EQ(dev.read_file(landed->relative), "<menu/>");
}

TEST(ModulePath, ProgramPathIsNormalised) {
  ProgramPath program("Program Files/App//App.exe");
  EXPECT_EQ(own_path(), u"\\Program Files\\App\\App.exe");
}

TEST(ModulePath, SmallBuffersGetACutTerminatedPath) {
  ProgramPath program("\\Windows\\Quick.exe");  // 18 units
  struct Case {
    DWORD size;
    DWORD result;
    std::u16string text;
    DWORD error;
  };
  // The size counts the terminator. With 19, all 18 units fit and 18 is returned without error.
  // With 18, only 17 units and the terminator fit, yet the result is again 18, so only the last
  // error tells a cut path from a whole one.
  const Case cases[] = {
      {19, 18, u"\\Windows\\Quick.exe", 0},
      {18, 18, u"\\Windows\\Quick.ex", ERROR_INSUFFICIENT_BUFFER},
      {5, 5, u"\\Win", ERROR_INSUFFICIENT_BUFFER},
      {1, 1, u"", ERROR_INSUFFICIENT_BUFFER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    char16_t buffer[32];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, c.size), c.result);
    EXPECT_EQ(std::u16string(buffer), c.text);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(buffer[c.size], u'#');  // nothing past the buffer
  }
  char16_t buffer[4];
  // With no room even for a terminator the result is 0, not a cut path.
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x7777000), buffer, 4), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}
