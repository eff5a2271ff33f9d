/*
 * Checks the device queries and path helpers against a temporary device whose settings, registry
 * and folders each test shapes for itself. In the table tests a row's values go in through set(),
 * the function is called and its answer is compared with the row. Some answers are kept by the
 * code under test after the first call, so set() and the fixture drop that state. Tests that want
 * to see a kept answer change the device directly instead.
 */
#include "feeds/util/device_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "feeds/util/device_env_testing.h"
#include "platform/api/registry.h"
#include "platform/api/tapi.h"
#include "platform/base/faults.h"
#include "platform/testing/temp_device.h"

namespace {

// The state being reset belongs to the process, while `dev` lives only as long as one test, so an
// answer kept across tests could describe a device that is gone.
class DeviceEnv : public ::testing::Test {
 protected:
  // `dev` is built before this body and destroyed after the destructor's body, so both resets run
  // while the device exists.
  DeviceEnv() { feeds_device_testing::reset(); }
  ~DeviceEnv() override { feeds_device_testing::reset(); }

  // A failed assertion here leaves only this helper; the calling test goes on.
  void set(const char* section, const char* key, const std::string& value) {
    ASSERT_TRUE(dev.device().update_setting(section, key, value));
    // Without this, a value read before the change would still be returned, as the OEM text test
    // shows.
    feeds_device_testing::reset();
  }
  // `size` is in bytes and, for text, includes the terminator: sizeof(u"Alice") is 12. Nothing is
  // reset here, so a name read earlier stays kept until a forced read.
  static void set_owner(const char16_t* name, const void* data, DWORD size, DWORD type) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"\\ControlPanel\\Owner", 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  platform::test::TempDevice dev;
};

// The rows fall into three groups: macros replaced by a folder, macros left as they are and put
// behind the prefix like any relative path (%CE10% gives "\Storage Card\%CE10%\a"), and macros
// that fail, among them unknown numbers and one without its closing "%".
TEST_F(DeviceEnv, PathMacrosTable) {
  const char16_t* prefix = u"\\Storage Card\\";
  struct Case {
    const char16_t* path;
    const char16_t* expanded;  // null: fails
  } cases[] = {
      {u"%CE1%\\Fenmoor", u"\\Program Files\\Fenmoor"},
      {u"%CE2%\\x.dll", u"\\Windows\\x.dll"},
      {u"%CE4%", u"\\Windows\\StartUp"},
      {u"%CE5%\\a.txt", u"\\My Documents\\a.txt"},
      {u"%CE11%\\Fenmoor.lnk", u"\\Windows\\Start Menu\\Programs\\Fenmoor.lnk"},
      {u"%CE15%\\f.ttf", u"\\Windows\\Fonts\\f.ttf"},
      {u"%CE17%\\s.lnk", u"\\Windows\\Start Menu\\s.lnk"},
      {u"%CE19%\\Volatile", u"\\Application Data\\Volatile"},
      {u"%CE10%\\a", u"\\Storage Card\\%CE10%\\a"},
      {u"%CE12%\\a", u"\\Storage Card\\%CE12%\\a"},
      {u"%CE13%\\a", u"\\Storage Card\\%CE13%\\a"},
      {u"%CE14%\\a", u"\\Storage Card\\%CE14%\\a"},
      {u"%CE16%\\a", u"\\Storage Card\\%CE16%\\a"},
      {u"%CE18%\\a", u"\\Storage Card\\%CE18%\\a"},
      {u"%CE3%\\a", nullptr},
      {u"%CE6%\\a", nullptr},
      {u"%CE7%\\a", nullptr},
      {u"%CE8%\\a", nullptr},
      {u"%CE9%\\a", nullptr},
      {u"%CEX%\\a", nullptr},
      {u"%CE20%\\a", nullptr},
      {u"%CE1", nullptr},
      {u"Fenmoor\\feeds.opml", u"\\Storage Card\\Fenmoor\\feeds.opml"},
  };
  for (const auto& c : cases) {
    WCHAR out[MAX_PATH];
    LPCWSTR got = ExpandPathMacros(out, c.path, prefix);
    if (!c.expanded) {
      EXPECT_EQ(got, nullptr) << std::u16string_view(c.path).size();
    } else {
      // Stops the test here, because building a string from a null pointer is undefined.
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(std::u16string(got), c.expanded);
    }
  }
}

TEST_F(DeviceEnv, PathMacrosReturnTheGivenTextsWhereNothingIsBuilt) {
  WCHAR out[MAX_PATH];
  const char16_t* prefix = u"\\Storage Card\\";
  const char16_t* absolute = u"\\Windows\\x";
  // These three checks compare pointers, not characters: the result is the caller's own text and
  // `out` is not involved. A caller must therefore keep the path and prefix alive as long as it
  // uses the result.
  EXPECT_EQ(ExpandPathMacros(out, absolute, prefix), absolute);
  EXPECT_EQ(ExpandPathMacros(out, u"", prefix), prefix);
  EXPECT_EQ(ExpandPathMacros(out, nullptr, prefix), prefix);
  EXPECT_EQ(std::u16string(ExpandPathMacros(out, u"x", nullptr)), u"x");
  // A result longer than the buffer is refused, not cut.
  std::u16string long_name(MAX_PATH - 10, u'n');
  // The name has MAX_PATH - 10 characters. "\Program Files\" adds 15 and the prefix in the next
  // check adds 14, so the results are 5 and 4 characters over MAX_PATH.
  EXPECT_EQ(ExpandPathMacros(out, (u"%CE1%\\" + long_name).c_str(), prefix), nullptr);
  EXPECT_EQ(ExpandPathMacros(out, long_name.c_str(), prefix), nullptr);
  // A macro whose folder the device lacks fails.
  std::filesystem::remove_all(dev.fs() / "Windows/Fonts");
  // The same macro expands in the table test, so the answer depends on the folder being there, not
  // only on the macro's number.
  EXPECT_EQ(ExpandPathMacros(out, u"%CE15%\\f.ttf", prefix), nullptr);
}

TEST_F(DeviceEnv, CreatePathLeavesTheSkippedRootAlone) {
  std::filesystem::create_directory(dev.fs() / "Storage Card");
  // The second argument is the number of leading folders taken as given. With 1, "Storage Card" is
  // skipped and "a" and "b" are made; "feeds.opml" has no separator behind it, so it counts as a
  // file name and is not created.
  EXPECT_EQ(CreatePath(u"\\Storage Card\\a\\b\\feeds.opml", 1), 1);
  EXPECT_TRUE(std::filesystem::is_directory(dev.fs() / "Storage Card/a/b"));
  EXPECT_FALSE(std::filesystem::exists(dev.fs() / "Storage Card/a/b/feeds.opml"));
  EXPECT_EQ(CreatePath(u"\\Storage Card\\a\\b\\feeds.opml", 1), 1);  // existing folders are fine

  // Without the card the first folder below it cannot be made, and the card is never created.
  std::filesystem::remove_all(dev.fs() / "Storage Card");
  EXPECT_EQ(CreatePath(u"\\Storage Card\\a\\b\\feeds.opml", 1), 0);
  EXPECT_FALSE(std::filesystem::exists(dev.fs() / "Storage Card"));

  // The closing separator makes "y" a folder to create; without it, it would be taken as a file
  // name.
  EXPECT_EQ(CreatePath(u"\\My Documents\\x\\y\\", 0), 1);
  EXPECT_TRUE(std::filesystem::is_directory(dev.fs() / "My Documents/x/y"));
  EXPECT_EQ(CreatePath(u"", 0), 0);
  EXPECT_EQ(CreatePath(nullptr, 0), 0);
  // A file in the way stops the walk.
  dev.write_file("My Documents/file", "x");
  EXPECT_EQ(CreatePath(u"\\My Documents\\file\\z\\a.txt", 0), 0);
}

TEST_F(DeviceEnv, DeviceTypeAndPlatformNameFromThePlatformType) {
  struct Case {
    std::string platform;
    DWORD type;
    std::u16string name;
  } cases[] = {{"PocketPC", kDeviceTypePocketPC, u"PPC"},  {"SmartPhone", kDeviceTypeSmartphone, u"SP"},
               {"Palm PC2", kDeviceTypePalmPC, u"PALM"},    {"Jupiter", kDeviceTypeOther, u"wince"},
               {std::string(300, 'x'), kDeviceTypeUnknown, u""}};
  // An unlisted platform such as "Jupiter" still gets a type and the name "wince", while the
  // 300-character text gives the unknown type and an empty name.
  for (const auto& c : cases) {
    set("system", "platform", c.platform);
    PELMO_DEVICE_INFO* info = GetDeviceInfo();
    // GetDeviceInfo leaves the type unknown; GetPlatformName fills it in the shared record. The
    // field is therefore checked before and after that call, and before GetDeviceType could set
    // it.
    EXPECT_EQ(info->deviceType, kDeviceTypeUnknown);
    EXPECT_EQ(std::u16string(GetPlatformName(info)), c.name) << c.platform.size();
    EXPECT_EQ(info->deviceType, c.type);
    EXPECT_EQ(GetDeviceType(info), c.type);
  }
}

TEST_F(DeviceEnv, OemInfoIsReadOnceAndBlankWhenItCannotBe) {
  set("system", "oem_info", "Calvora CP-1");
  EXPECT_EQ(std::u16string(GetOemInfo(GetDeviceInfo())), u"Calvora CP-1");
  // Goes round set() on purpose: with a reset the new text would be read and the check below would
  // fail.
  ASSERT_TRUE(dev.device().update_setting("system", "oem_info", "Changed"));
  EXPECT_EQ(std::u16string(GetOemInfo(GetDeviceInfo())), u"Calvora CP-1");
  set("system", "oem_info", std::string(100, 'o'));  // more than the 128 bytes asked for
  // The 100 characters take 200 bytes. The fallback is one space, not an empty text, so callers
  // cannot test for emptiness.
  EXPECT_EQ(std::u16string(GetOemInfo(GetDeviceInfo())), u" ");
}

TEST_F(DeviceEnv, OwnerNameIsReadOnceUnlessForced) {
  PELMO_DEVICE_INFO* info = GetDeviceInfo();
  // An empty answer is kept like a real one, which is why the name written next stays unseen until
  // a forced read.
  EXPECT_EQ(std::u16string(GetOwnerName(info, FALSE)), u"");  // no key: empty, and kept
  set_owner(u"Name", u"Alice", sizeof(u"Alice"), REG_SZ);
  EXPECT_EQ(std::u16string(GetOwnerName(info, FALSE)), u"");
  EXPECT_EQ(std::u16string(GetOwnerName(info, TRUE)), u"Alice");
  set_owner(u"Name", u"Bob", sizeof(u"Bob"), REG_SZ);
  EXPECT_EQ(std::u16string(GetOwnerName(info, FALSE)), u"Alice");
  EXPECT_EQ(std::u16string(GetOwnerName(info, TRUE)), u"Bob");
  // 23 characters and the terminator fill the field; one more does not fit and reads as empty.
  std::u16string longest(23, u'n');
  // 24 characters of 2 bytes make 48 with the terminator; the longer name below needs 50.
  set_owner(u"Name", longest.c_str(), 48, REG_SZ);
  EXPECT_EQ(std::u16string(GetOwnerName(info, TRUE)), longest);
  std::u16string too_long(24, u'n');
  set_owner(u"Name", too_long.c_str(), 50, REG_SZ);
  // A forced read that fails replaces the name kept before with an empty one.
  EXPECT_EQ(std::u16string(GetOwnerName(info, TRUE)), u"");
}

TEST_F(DeviceEnv, OwnerNameOfAnOlderPocketPcComesFromTheRawRecord) {
  set("system", "os_major", "4");
  // The record: the name in its first 48 bytes (here without a terminator), then other fields.
  std::u16string record(24, u'r');
  record += u"\u0000company\u0000address";
  set_owner(u"Owner", record.data(), static_cast<DWORD>(record.size() * 2), REG_BINARY);
  set_owner(u"Name", u"Ignored", sizeof(u"Ignored"), REG_SZ);
  // The 24 characters fill all 48 bytes, so the last one gives way to the terminator and 23
  // remain. The "Name" value is present too, which shows that the record wins when the major
  // version is 4.
  EXPECT_EQ(std::u16string(GetOwnerName(GetDeviceInfo(), FALSE)), std::u16string(23, u'r'));

  set("system", "os_major", "5");
  EXPECT_EQ(std::u16string(GetOwnerName(GetDeviceInfo(), FALSE)), u"Ignored");
}

TEST_F(DeviceEnv, RoamingStateIsTheCellularLineRegistration) {
  struct Case {
    const char* lines;
    const char* registration;
    LONG state;
  } cases[] = {{"Cellular Line", "roaming", kRegistrationRoaming},
               {"Cellular Line", "home", 5},
               {"IrDA Modem, Cellular Line", "roaming", kRegistrationRoaming},
               {"cellular line 2", "denied", 2},
               {"IrDA Modem", "roaming", 0},
               {"", "roaming", 0}};
  // The line is found by name at any place in the list and without regard to case. Without such a
  // line the state is 0, even when the registration says roaming.
  for (const auto& c : cases) {
    set("radio", "lines", c.lines);
    set("radio", "registration", c.registration);
    EXPECT_EQ(GetRoamingState(GetDeviceInfo()), c.state) << c.lines << " " << c.registration;
  }
  platform::inject_fault("line.initialize", static_cast<DWORD>(LINEERR_OPERATIONFAILED), 1);
  // The error code itself comes back, so a nonzero result does not by itself mean a registration
  // state.
  EXPECT_EQ(GetRoamingState(GetDeviceInfo()), LINEERR_OPERATIONFAILED);
}

TEST_F(DeviceEnv, DesktopLinkAnswersFromThePeerAddress) {
  struct Case {
    const char* os_major;
    const char* peer;
    BOOL connected;
  } cases[] = {{"5", "169.254.2.1", TRUE},     {"5", "192.168.55.100", FALSE}, {"4", "192.168.55.100", TRUE},
               {"4", "169.254.2.1", FALSE},    {"5", "", FALSE},               {"5", "169.25.2.1", FALSE}};
  for (const auto& c : cases) {
    set("system", "os_major", c.os_major);
    set("network", "ppp_peer", c.peer);
    EXPECT_EQ(IsActiveSyncConnected(), c.connected) << c.os_major << " " << c.peer;
  }
}

TEST_F(DeviceEnv, NetworkPresentAnswersFromTheOwnAddress) {
  struct Case {
    const char* host;
    const char* address;
    const char* peer;
    BOOL use_peer;
    BOOL present;
  } cases[] = {
      {"Phone", "10.0.0.2", "", FALSE, TRUE},
      {"Phone", "127.0.1.1", "", FALSE, FALSE},
      {"Phone", "0.1.2.3", "", FALSE, FALSE},
      {"Phone", "", "", TRUE, FALSE},
      {"", "", "192.168.55.100", TRUE, TRUE},
      {"", "", "192.168.55.100", FALSE, FALSE},
      {"", "", "127.0.0.1", TRUE, FALSE},
  };
  for (const auto& c : cases) {
    set("network", "host_name", c.host);
    set("network", "address", c.address);
    set("network", "ppp_peer", c.peer);
    EXPECT_EQ(IsNetworkPresent(c.use_peer), c.present) << c.host << " " << c.address << " " << c.peer;
  }
}

TEST_F(DeviceEnv, UserUiLanguageTable) {
  struct Case {
    const char* profile;
    LANGID language;
  } cases[] = {{"0x0404", 0x404}, {"0x0C04", 0x404}, {"0x1404", 0x404}, {"0x0804", 0x804}, {"0x1004", 0x804},
               {"0x0004", 0x004}, {"0x0409", 9},     {"0x0809", 9},     {"0x0411", 0x411}};
  // The low ten bits of a language number are its primary language. English is reduced to them
  // (0x0809 & 0x3FF is 9), the Chinese variants fold into 0x404 or 0x804, and the bare 0x0004 and
  // 0x0411 pass unchanged.
  for (const auto& c : cases) {
    set("system", "ui_language", c.profile);
    EXPECT_EQ(GetUserUiLanguage(), c.language) << c.profile;
  }
}

TEST_F(DeviceEnv, SpecialFolderIsTheDocumentsFolder) {
  EXPECT_EQ(GetSpecialFolder(), u"\\My Documents\\");
  std::filesystem::remove_all(dev.fs() / "My Documents");
  // No reset comes between the two calls, so the folder is looked up on each call and not kept.
  EXPECT_EQ(GetSpecialFolder(), u"");
}

}  // namespace
