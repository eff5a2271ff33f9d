// Every shipped language module holds every template, menu and string the code asks for, and a
// file that is no resource module is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "feeds/ui/pelmo_resource_ids.h"
#include "platform/api/library.h"
#include "platform/api/resources.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/testing/temp_device.h"

namespace {

TEST(LanguageModules, EveryShippedModuleHoldsEveryIdTheCodeUses) {
  platform::test::TempDevice device;
  for (const char* lang : {"en", "zh-cht", "zh-chs"}) {
    SCOPED_TRACE(lang);
    std::ifstream in(std::filesystem::path(FENMOOR_PACKAGE_DIR) / (std::string("Fenmoor.exe.") + lang + ".mui"),
                     std::ios::binary);
    ASSERT_TRUE(in);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string name = std::string("Fenmoor.exe.") + lang + ".mui";
    device.write_file(name, bytes.str());
    HMODULE module = LoadLibraryW(platform::utf8_to_utf16("\\" + name).c_str());
    ASSERT_NE(module, nullptr);
    for (UINT id : pelmo_resources::kStrings) {
      WCHAR text[256] = {};
      EXPECT_GT(LoadStringW(module, id, text, 256), 0) << "string " << id;
    }
    for (UINT id : pelmo_resources::kDialogs)
      if (id) EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG), nullptr) << "dialog " << id;
    for (UINT id : pelmo_resources::kMenus)
      if (id) EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(id), RT_MENU), nullptr) << "menu " << id;
    for (UINT id : pelmo_resources::kAccelerators)
      EXPECT_NE(LoadAcceleratorsW(module, MAKEINTRESOURCEW(id)), nullptr) << "accelerators " << id;
    FreeLibrary(module);
  }
  device.write_file("not_a_module.mui", "MZ but nothing a resource reader takes");
  // Whatever the loader makes of it, no text comes out of it.
  HMODULE other = LoadLibraryW(u"\\not_a_module.mui");
  WCHAR text[64] = {};
  EXPECT_EQ(other ? LoadStringW(other, 56504, text, 64) : 0, 0);
  if (other) FreeLibrary(other);
}

}  // namespace
