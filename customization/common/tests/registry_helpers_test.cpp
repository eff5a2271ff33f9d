/*
 * Checks the registry helpers against a temporary device, comparing what they store and return
 * with direct registry calls. Values are written by RegWriteString, or by store_raw where the
 * helper could not produce the bytes, and read back through read_text. Injected faults cover the
 * failing registry calls, and ProgramPath sets the program path from which GetModuleDirectory
 * takes its folder. Each test makes its TempDevice before touching the registry.
 */
#include "customization/common/registry_helpers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/api/registry.h"
#include "platform/base/faults.h"
#include "platform/testing/temp_device.h"

namespace {

constexpr char16_t kKey[] = u"Software\\apps\\Calvora Customization";

std::u16string read_text(LPCWSTR name, DWORD size, BOOL* ok) {
  // Zero-filled, so a failed read that leaves the buffer alone comes back as empty text.
  std::u16string buffer(size, u'\0');
  *ok = RegReadString(kKey, name, buffer.data(), size);
  return std::u16string(buffer.c_str());
}

// Stores raw bytes under the shared key, bypassing the helper.
void store_raw(LPCWSTR name, DWORD type, const void* data, DWORD bytes) {
  HKEY key = nullptr;
  // A failing ASSERT leaves only this helper; the calling test carries on.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(RegistryHelpers, WrittenTextsReadBackWithTheirTypeAndSize) {
  platform::test::TempDevice device;
  struct Case {
    const char16_t* text;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"0107.0107.0102.01", u"0107.0107.0102.01"},
      {u"", u""},
      {nullptr, u""},  // a null text is stored as the empty one
      {u"提示 客戶經理", u"提示 客戶經理"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(RegWriteString(kKey, REG_SZ, u"ScreenID", c.text));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, bytes = 0;
    // With no data buffer the query reports just the type and the stored size.
    ASSERT_EQ(RegQueryValueExW(key, u"ScreenID", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_SZ);
    // Two bytes a character, terminator included: the 17 characters of the first case take 36
    // bytes, the empty and null texts 2.
    EXPECT_EQ(bytes, (c.expected.size() + 1) * 2);
    BOOL ok = FALSE;
    EXPECT_EQ(read_text(u"ScreenID", 256, &ok), c.expected);
    EXPECT_TRUE(ok);
  }
  // The type is the caller's.
  ASSERT_TRUE(RegWriteString(kKey, REG_EXPAND_SZ, u"Para", u"%CE1%\\x"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"Para", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_EXPAND_SZ);
}

TEST(RegistryHelpers, ReadingFromAMissingKeyCreatesItAndFails) {
  platform::test::TempDevice device;
  WCHAR buffer[20] = {};
  EXPECT_FALSE(RegReadString(u"Software\\apps\\Fresh", u"Message", buffer, 20));
  EXPECT_EQ(buffer[0], u'\0');
  HKEY key = nullptr;
  // RegOpenKeyExW never creates a key, so success here shows that the failed read above did.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\apps\\Fresh", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // Now the key exists, but the value still does not.
  EXPECT_FALSE(RegReadString(u"Software\\apps\\Fresh", u"Message", buffer, 20));
}

TEST(RegistryHelpers, BufferSizesDecideTheRead) {
  platform::test::TempDevice device;
  ASSERT_TRUE(RegWriteString(kKey, REG_SZ, u"Message", u"GetValue"));
  BOOL ok = FALSE;
  // "GetValue" and its terminator need 9 characters.
  EXPECT_EQ(read_text(u"Message", 9, &ok), u"GetValue");
  EXPECT_TRUE(ok);
  std::u16string small(8, u'\0');
  // Eight characters are 16 bytes, but the stored value takes 18, so the query fails instead of
  // cutting the text.
  EXPECT_FALSE(RegReadString(kKey, u"Message", small.data(), 8));
  EXPECT_EQ(small, std::u16string(8, u'\0'));  // left as the caller cleared it

  // A value stored without a terminator that fills the buffer is cut by one character.
  store_raw(u"Para", REG_SZ, u"WL12", 8);
  // The 8 bytes fill all 4 characters, and the terminator goes to index min(4, 3) = 3, over the
  // "2". With 10 characters it lands at index 4, behind the text.
  EXPECT_EQ(read_text(u"Para", 4, &ok), u"WL1");
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_text(u"Para", 10, &ok), u"WL12");
  EXPECT_TRUE(ok);

  // May stay uninitialised: a size of 0 is refused before the buffer is touched.
  WCHAR none[1];
  EXPECT_FALSE(RegReadString(kKey, u"Para", nullptr, 10));
  EXPECT_FALSE(RegReadString(kKey, u"Para", none, 0));
}

TEST(RegistryHelpers, RegistryFailuresAnswerFalse) {
  platform::test::TempDevice device;
  // Stored before any fault is armed, so the last read can tell whether a failed write changed it.
  ASSERT_TRUE(RegWriteString(kKey, REG_SZ, u"csno", u"10086"));
  struct Case {
    const char* site;
    bool write;
  };
  const Case cases[] = {{"registry.open", true}, {"registry.set", true}, {"registry.open", false},
                        {"registry.query", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site);
    platform::inject_fault(c.site, ERROR_ACCESS_DENIED, 1);
    if (c.write) {
      EXPECT_FALSE(RegWriteString(kKey, REG_SZ, u"csno", u"10010"));
    } else {
      WCHAR buffer[20] = {};
      EXPECT_FALSE(RegReadString(kKey, u"csno", buffer, 20));
    }
    // Cleared after each case so that no fault reaches the next one or the final read.
    platform::clear_faults();
  }
  BOOL ok = FALSE;
  // Still the first number, not 10010: neither failed write altered the value.
  EXPECT_EQ(read_text(u"csno", 20, &ok), u"10086");
  EXPECT_TRUE(ok);
}

// Holds PHONE_PROGRAM for one scope. The destructor unsets it even when an ASSERT leaves the test
// early; an earlier value is not restored.
class ProgramPath {
 public:
  explicit ProgramPath(const char* path) { setenv("PHONE_PROGRAM", path, 1); }
  ~ProgramPath() { unsetenv("PHONE_PROGRAM"); }
};

TEST(ModuleDirectory, FolderWithTrailingBackslashWhenItFits) {
  platform::test::TempDevice device;
  ProgramPath program("\\Program Files\\Customization\\Customization.exe");
  const std::u16string folder = u"\\Program Files\\Customization\\";
  WCHAR buffer[256];
  ASSERT_TRUE(GetModuleDirectory(buffer, 256));
  EXPECT_EQ(std::u16string(buffer), folder);

  // The folder has 29 characters, so 30 is the smallest length that works and 29 is refused.
  const DWORD exact = static_cast<DWORD>(folder.size() + 1);
  EXPECT_TRUE(GetModuleDirectory(buffer, exact));
  EXPECT_EQ(std::u16string(buffer), folder);
  EXPECT_FALSE(GetModuleDirectory(buffer, exact - 1));
  EXPECT_FALSE(GetModuleDirectory(nullptr, 256));
  EXPECT_FALSE(GetModuleDirectory(buffer, 0));
}

TEST(ModuleDirectory, APathLongerThanTheProgramBufferFails) {
  platform::test::TempDevice device;
  // 1 + 240 + 18 = 259 characters, more than the 256 the helper reads into. The folder alone would
  // fit the caller's 512, so only that inner limit can cause the failure.
  const std::string longest = "\\" + std::string(240, 'a') + "\\Customization.exe";
  ProgramPath program(longest.c_str());
  WCHAR buffer[512];
  EXPECT_FALSE(GetModuleDirectory(buffer, 512));
}

}  // namespace
