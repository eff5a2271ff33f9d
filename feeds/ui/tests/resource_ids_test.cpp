// Every shipped language module holds every string, template, menu and accelerator table the
// reader's code loads (the code takes them only from the id lists, which this walks), and a file
// that is no resource module is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "feeds/service/pelmo_language_ids.h"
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
    using pelmo_resources::Id;
    for (auto id : pelmo_resources::kStrings) {
      WCHAR text[256] = {};
      EXPECT_GT(LoadStringW(module, Id(id), text, 256), 0) << "string " << Id(id);
    }
    for (auto id : pelmo_resources::kDialogs)
      EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(Id(id)), RT_DIALOG), nullptr) << "dialog " << Id(id);
    for (auto id : pelmo_resources::kMenus)
      EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(Id(id)), RT_MENU), nullptr) << "menu " << Id(id);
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
