// The settings file "mviewer.cnf": loads of every size, the defaults with the font byte, saves
// through "mviewer.cnf.new" that leave the old file when a write fails, the fonts at start and
// free, the font change and the vibration rule.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "nav/applet/core/tests/core_fixture.h"
#include "nav/draw/draw.h"
#include "platform/api/errors.h"

namespace {

using namespace coretest;

using Bytes = std::array<std::uint8_t, APP_SETTINGS_SIZE>;

class SettingsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    start();
  }
  std::filesystem::path data(const std::string& name) const { return device_.fs() / "Nav" / name; }
  void put(const std::string& name, const std::string& bytes) { device_.write_file("Nav/" + name, bytes); }
  std::string file(const std::string& name) const { return device_.read_file("Nav/" + name); }
  Bytes settings() const {
    Bytes b{};
    std::copy(std::begin(app_->settings), std::end(app_->settings), b.begin());
    return b;
  }
  void set_settings(const Bytes& b) { std::copy(b.begin(), b.end(), app_->settings); }
  // The height of the standard font as the display's normal font.
  int standard_font_height() {
    void* font = nullptr;
    EXPECT_EQ(IShell_CreateInstance(env_->shell, CLSID_FONT_STD, &font), NAV_SUCCESS);
    IFont* previous = IDisplay_SetFont(app_->display, NAV_FONT_NORMAL, static_cast<IFont*>(font));
    const int height = Util_GetFontHeight(app_->display);
    IDisplay_SetFont(app_->display, NAV_FONT_NORMAL, previous);
    IFont* f = static_cast<IFont*>(font);
    Nav_ReleaseAndClear(f);
    return height;
  }
  // The display's normal font now.
  IFont* normal_font() {
    IFont* now = IDisplay_SetFont(app_->display, NAV_FONT_NORMAL, nullptr);
    IDisplay_SetFont(app_->display, NAV_FONT_NORMAL, now);
    return now;
  }
  Bytes defaults() {
    const std::uint8_t font = standard_font_height() > 13 ? 1 : 0;
    return Bytes{1, 1, 1, 2, 1, 1, 1, 1, font, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1};
  }
};

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST_F(SettingsTest, LoadTakesOnlyAFileOfTwentyThreeBytes) {
  Bytes mine{};
  for (int i = 0; i < APP_SETTINGS_SIZE; ++i) mine[i] = static_cast<std::uint8_t>(7 + i);
  const Bytes garbage = [] {
    Bytes b;
    b.fill(0xEE);
    return b;
  }();
  struct Case {
    const char* name;
    bool present;
    std::string bytes;
    int result;
    bool defaults;
  } cases[] = {
      {"missing", false, "", 1, true},
      {"empty", true, "", 1, true},
      {"22 bytes", true, text_of(mine).substr(0, 22), 1, true},
      {"24 bytes", true, text_of(mine) + "x", 1, true},
      {"23 bytes", true, text_of(mine), 0, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(data("mviewer.cnf"));
    if (c.present) put("mviewer.cnf", c.bytes);
    set_settings(garbage);
    EXPECT_EQ(Settings_LoadFile(app_, APP_SETTINGS_FILE), c.result) << c.name;
    EXPECT_EQ(settings(), c.defaults ? defaults() : mine) << c.name;
  }
  // A file that cannot be opened or read gives the defaults too.
  for (const char* site : {"file.open", "file.read"}) {
    platform::inject_fault(site, ERROR_READ_FAULT, -1, u"\\Nav\\mviewer.cnf");
    set_settings(garbage);
    EXPECT_EQ(Settings_LoadFile(app_, APP_SETTINGS_FILE), 1) << site;
    EXPECT_EQ(settings(), defaults()) << site;
    platform::clear_faults();
  }
  // A leftover of a cut save is not read: beside a whole file, and alone.
  put("mviewer.cnf.new", text_of(garbage));
  EXPECT_EQ(Settings_LoadFile(app_, APP_SETTINGS_FILE), 0);
  EXPECT_EQ(settings(), mine);
  std::filesystem::remove(data("mviewer.cnf"));
  EXPECT_EQ(Settings_LoadFile(app_, APP_SETTINGS_FILE), 1);
  EXPECT_EQ(settings(), defaults());
}

TEST_F(SettingsTest, SaveReplacesTheFileWhole) {
  Bytes a{}, b{};
  for (int i = 0; i < APP_SETTINGS_SIZE; ++i) a[i] = static_cast<std::uint8_t>(i), b[i] = static_cast<std::uint8_t>(100 + i);
  set_settings(a);
  EXPECT_EQ(Settings_SaveFile(app_, APP_SETTINGS_FILE), 0);
  EXPECT_EQ(file("mviewer.cnf"), text_of(a));
  EXPECT_FALSE(std::filesystem::exists(data("mviewer.cnf.new")));
  // Over a leftover of a cut save and the old file.
  put("mviewer.cnf.new", "half");
  set_settings(b);
  EXPECT_EQ(Settings_SaveFile(app_, APP_SETTINGS_FILE), 0);
  EXPECT_EQ(file("mviewer.cnf"), text_of(b));
  EXPECT_FALSE(std::filesystem::exists(data("mviewer.cnf.new")));
  set_settings(a);
  EXPECT_EQ(Settings_LoadFile(app_, APP_SETTINGS_FILE), 0);
  EXPECT_EQ(settings(), b);
}

TEST_F(SettingsTest, FailedSaveLeavesTheOldFile) {
  Bytes old{}, changed{};
  for (int i = 0; i < APP_SETTINGS_SIZE; ++i) old[i] = static_cast<std::uint8_t>(40 + i), changed[i] = static_cast<std::uint8_t>(i);
  put("mviewer.cnf", text_of(old));
  struct Case {
    const char* site;
    DWORD error;
  } cases[] = {{"file.write", ERROR_DISK_FULL}, {"file.open", ERROR_ACCESS_DENIED}, {"file.move", ERROR_WRITE_FAULT}};
  for (const Case& c : cases) {
    platform::inject_fault(c.site, c.error, -1, u"\\Nav\\mviewer.cnf.new");
    set_settings(changed);
    EXPECT_EQ(Settings_SaveFile(app_, APP_SETTINGS_FILE), 1) << c.site;
    platform::clear_faults();
    EXPECT_EQ(file("mviewer.cnf"), text_of(old)) << c.site;
    EXPECT_FALSE(std::filesystem::exists(data("mviewer.cnf.new"))) << c.site;
    EXPECT_EQ(settings(), changed) << c.site << ": the values stay in memory";
  }
  // A read-only file is not replaced either.
  std::filesystem::permissions(data("mviewer.cnf"), std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
  EXPECT_EQ(Settings_SaveFile(app_, APP_SETTINGS_FILE), 1);
  EXPECT_EQ(file("mviewer.cnf"), text_of(old));
  EXPECT_FALSE(std::filesystem::exists(data("mviewer.cnf.new")));
}

TEST_F(SettingsTest, DefaultsApplyAChangedFont) {
  const Bytes d = defaults();
  // The font byte as the defaults have it: nothing is made again.
  Bytes b{};
  b[8] = d[8];
  set_settings(b);
  EXPECT_EQ(Settings_SetDefaults(app_), 1);
  EXPECT_EQ(settings(), d);
  EXPECT_EQ(count("Applet_CreateWebChain"), 0);
  // Another font byte: the request chain and the popup control are made again.
  b[8] = d[8] ? 0 : 1;
  set_settings(b);
  EXPECT_EQ(Settings_SetDefaults(app_), 1);
  EXPECT_EQ(settings(), d);
  EXPECT_EQ(call_texts(), (std::vector<std::string>{"Applet_ReleaseWebChain()", "Applet_CreateWebChain()"}));
  EXPECT_NE(app_->page->popup, nullptr);
  // A chain that cannot be made fails the font change.
  reset();
  answer("Applet_CreateWebChain", 0);
  set_settings(b);
  EXPECT_EQ(Settings_SetDefaults(app_), 0);
}

TEST_F(SettingsTest, FontsAtStartAndFree) {
  IFont* own = normal_font();
  for (int font_byte : {1, 0}) {
    app_->settings[8] = static_cast<std::uint8_t>(font_byte);
    Applet_InitFonts(app_);
    ASSERT_NE(app_->stdFont, nullptr);
    EXPECT_EQ(normal_font(), font_byte ? app_->stdFont : own) << font_byte;
    IFont* bold = IDisplay_SetFont(app_->display, NAV_FONT_BOLD, nullptr);
    IDisplay_SetFont(app_->display, NAV_FONT_BOLD, bold);
    EXPECT_EQ(bold, own) << "the normal font is also the bold one";
    // Switching the byte and applying it moves between the two fonts.
    app_->settings[8] = static_cast<std::uint8_t>(1 - font_byte);
    EXPECT_EQ(Settings_ApplyFont(app_), 1);
    EXPECT_EQ(normal_font(), font_byte ? own : app_->stdFont) << font_byte;
    // The fonts are put back whichever the byte chose last.
    Applet_ReleaseFonts(app_);
    EXPECT_EQ(app_->stdFont, nullptr);
    EXPECT_EQ(normal_font(), own) << font_byte;
  }
  EXPECT_EQ(Settings_IsLargeFontDefault(app_), standard_font_height() > 13 ? 1 : 0);
}

TEST_F(SettingsTest, VibrationByByteFour) {
  struct Case {
    std::uint8_t value;
    long route_end;
    int on;
  } cases[] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 1}, {2, 0, 0}, {2, 1, 1}, {3, 1, 0}};
  for (const Case& c : cases) {
    app_->settings[4] = c.value;
    answer("Guide_IsRouteLineEnd", c.route_end);
    EXPECT_EQ(Settings_IsVibrationOn(app_), c.on) << int(c.value) << "," << c.route_end;
  }
}

}  // namespace
