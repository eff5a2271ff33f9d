// Resources compiled into this test program and a resource module loaded from the device.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/api/library.h"
#include "platform/api/user.h"
#include "platform/gdi/dc.h"
#include "platform/win/input.h"
#include "platform/win/tests/win_test_support.h"

namespace {

// Cuts the buffer to the length LoadStringW returns, so a missing string comes back as an empty
// one and the caller can look at GetLastError for the reason.
std::u16string load(HINSTANCE module, UINT id, int size = 256) {
  std::u16string buffer(static_cast<std::size_t>(std::max(size, 1)), u'\0');
  int n = LoadStringW(module, id, buffer.data(), size);
  return buffer.substr(0, static_cast<std::size_t>(std::max(n, 0)));
}

class Resources : public wintest::WinTest {};

TEST_F(Resources, StringsOfTheProgram) {
  EXPECT_EQ(load(nullptr, 1), u"Tripvane");
  EXPECT_EQ(load(GetModuleHandleW(nullptr), 2), u"Wayfell");
  // String resources are stored in blocks of 16: id 17 is entry 1 of block 2, and id 173 is entry
  // 13 of block 11.
  EXPECT_EQ(load(nullptr, 17), u"第十七");
  EXPECT_EQ(load(nullptr, 173), u"line one\nline two");
  EXPECT_EQ(load(nullptr, 3), u"");  // a gap in a block
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(load(nullptr, 9999), u"");
  // Cut to the buffer, always terminated.
  char16_t small[5];
  // Five characters of room hold four of text and the terminator, and the return value counts the
  // text.
  EXPECT_EQ(LoadStringW(nullptr, 1, small, 5), 4);
  EXPECT_EQ(std::u16string(small), u"Trip");
  // Size 0 hands out the read-only text itself.
  const char16_t* direct = nullptr;
  // With size 0 the buffer argument receives a pointer to the text instead of a copy. That text
  // need not be terminated, so its length has to come from the return value, here 7.
  EXPECT_EQ(LoadStringW(nullptr, 2, reinterpret_cast<LPWSTR>(&direct), 0), 7);
  EXPECT_EQ(std::u16string(direct, 7), u"Wayfell");
}

TEST_F(Resources, TheUiLanguagePicksTheString) {
  EXPECT_EQ(load(nullptr, 40), u"中文");  // the device's UI language is 0x0404
  // The same id gives another text after this change, so the language is looked up at each load
  // and not fixed at the start.
  ASSERT_TRUE(device_.device().update_setting("system", "ui_language", "0x0409"));
  EXPECT_EQ(load(nullptr, 40), u"English");
  // Block 3 holds the ids 32 to 47, and so the string 40 used above.
  EXPECT_NE(FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(3), 0x0409), nullptr);
  // The block exists but has no version in this language, and the error says so, unlike the one
  // for a missing name.
  EXPECT_EQ(FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(3), 0x0411), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
}

TEST_F(Resources, RawDataByIdAndByName) {
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(101), RT_RCDATA);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(SizeofResource(nullptr, r), 4u);
  // LockResource returns a pointer into the module's own data, so there is nothing to free.
  auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, r)));
  EXPECT_EQ(bytes[0], 0xDE);
  EXPECT_EQ(bytes[3], 0xEF);
  // A name made of # and digits means the same as the integer id.
  EXPECT_NE(FindResourceW(nullptr, u"#101", RT_RCDATA), nullptr);
  HRSRC named = FindResourceW(nullptr, u"MVIEWER.BAR", u"bar");  // names compare without case
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, named), 7u);
  // Two different misses: raw data exists but not under id 102, while there is no dialog of any
  // kind, so the second error is about the type.
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(102), RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST_F(Resources, IconsAndBitmapsAreDecodedPictures) {
  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(101));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon_size(icon).cx, 4);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, 8, 8);
  HGDIOBJ old = SelectObject(memory, canvas);
  RECT all{0, 0, 8, 8};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ASSERT_TRUE(DrawIcon(memory, 1, 1, icon));
  // Drawn at (1, 1), the icon has its column 0 at x = 1 and its column 3 at x = 4, so the two
  // reads hit opposite halves. The canvas keeps 5 bits of red and blue and 6 of green, which is
  // why white reads back as F8, FC, F8.
  EXPECT_EQ(GetPixel(memory, 1, 1), RGB(0xF8, 0, 0));      // opaque half
  EXPECT_EQ(GetPixel(memory, 4, 1), RGB(0xF8, 0xFC, 0xF8));  // transparent half shows the white
  // Puts the original bitmap back, because a bitmap still selected into a DC cannot be deleted
  // properly.
  SelectObject(memory, old);

  HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(124));
  ASSERT_NE(bitmap, nullptr);
  BITMAP info{};
  ASSERT_TRUE(GetObjectW(bitmap, sizeof info, &info));
  EXPECT_EQ(info.bmWidth, 3);
  EXPECT_EQ(info.bmHeight, 2);
  old = SelectObject(memory, bitmap);
  EXPECT_EQ(GetPixel(memory, 0, 0), RGB(0xF8, 0, 0));  // top-left red, as the file has it
  EXPECT_EQ(GetPixel(memory, 2, 0), RGB(0, 0, 0xF8));
  EXPECT_EQ(GetPixel(memory, 1, 1), RGB(0, 0, 0));
  SelectObject(memory, old);

  // The picture is 4 pixels wide in the resource, and a requested size of 16 scales it.
  auto scaled = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(101), IMAGE_ICON, 16, 16, 0));
  EXPECT_EQ(icon_size(scaled).cx, 16);
  EXPECT_NE(LoadIconW(nullptr, IDI_EXCLAMATION), nullptr);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(555)), nullptr);
  EXPECT_TRUE(DestroyIcon(icon));
  // The first call ended the handle, so destroying it again fails.
  EXPECT_FALSE(DestroyIcon(icon));
  DeleteObject(bitmap);
  DeleteObject(canvas);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

TEST_F(Resources, AcceleratorsTurnKeysIntoCommands) {
  HWND w = wintest::make_window();
  ASSERT_NE(w, nullptr);
  HACCEL table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(105));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(2)), nullptr);  // no such table: none active
  // Without a destination the call copies nothing and returns the number of entries.
  EXPECT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 3);
  // Offers one key message to the table. The result is 1 if an entry matched, in which case w has
  // already been sent its WM_COMMAND.
  auto offer = [&](UINT message, WPARAM key) {
    MSG m{w, message, key, 1, 0, {}};
    return TranslateAcceleratorW(w, table, &m);
  };
  wintest::log().clear();
  EXPECT_EQ(offer(WM_KEYDOWN, 'Q'), 0);  // Ctrl is not down
  EXPECT_EQ(offer(WM_KEYDOWN, VK_F5), 1);
  EXPECT_EQ(offer(WM_CHAR, 'x'), 1);
  // Releasing F5 matches nothing, so one press and release gives one command.
  EXPECT_EQ(offer(WM_KEYUP, VK_F5), 0);
  auto commands = wintest::log().of(WM_COMMAND);
  ASSERT_EQ(commands.size(), 2u);
  // The high word 1 marks a command that came from an accelerator, and the low word is its id: 2
  // for F5 and 3 for x.
  EXPECT_EQ(commands[0].wparam, MAKEWPARAM(2, 1));
  EXPECT_EQ(commands[1].wparam, MAKEWPARAM(3, 1));
  EXPECT_TRUE(DestroyAcceleratorTable(table));
}

TEST_F(Resources, ALanguageModuleIsADataFileOnTheDevice) {
  std::ifstream in(WIN_TEST_LANG_MODULE, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  // Copied into the device's file system first, because the module is then loaded by its path on
  // the device.
  device_.write_file("Program Files/Fenmoor/lang0404.dll", bytes);
  HMODULE module = LoadLibraryW(u"\\Program Files\\Fenmoor\\lang0404.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(load(module, 100), u"返回");
  EXPECT_EQ(load(module, 101), u"確定");
  EXPECT_EQ(load(module, 1), u"");  // the program's strings are not the module's
  HRSRC data = FindResourceW(module, MAKEINTRESOURCEW(7), RT_RCDATA);
  ASSERT_NE(data, nullptr);
  // The size comes from SizeofResource, as raw data carries no terminator to stop at.
  EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(module, data))), SizeofResource(module, data)),
            "module data");
  FreeLibrary(module);

  // A file of the device that is no resource image holds no resources, and says so.
  device_.write_file("Program Files/Fenmoor/broken.dll", std::string("SRES\x01\0\0\0\xff\xff\0\0\0\0\0\0", 16));
  HMODULE broken = LoadLibraryW(u"\\Program Files\\Fenmoor\\broken.dll");
  // Loading succeeds even so; the problem shows up when a resource is looked for.
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(FindResourceW(broken, MAKEINTRESOURCEW(7), RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  device_.write_file("Program Files/Fenmoor/text.dll", "just text");
  HMODULE text = LoadLibraryW(u"\\Program Files\\Fenmoor\\text.dll");
  EXPECT_EQ(FindResourceW(text, MAKEINTRESOURCEW(7), RT_RCDATA), nullptr);
  // A different error from the broken file: this one does not start like a resource image, so it
  // counts as having no resources and not as damaged.
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
}

}  // namespace

namespace {

TEST_F(Resources, ALibraryFindsItsCompiledResourcesThroughItsModuleHandle) {
  // Ties the library name to a shared object built for the tests, and must be in place before
  // LoadLibraryW asks for that name.
  ASSERT_TRUE(device_.device().update_setting("libraries", "ResLib.dll", "${lib}/libwin_resource_library.so"));
  HMODULE module = LoadLibraryW(u"ResLib.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_EQ(load(module, 1), u"Library one");
  EXPECT_EQ(load(module, 5), u"Library five");
  // The library's strings are not the program's, nor the program's the library's.
  EXPECT_EQ(load(nullptr, 1), u"Tripvane");
  EXPECT_EQ(load(nullptr, 5), u"");
  // Id 2 exists in the program, so an empty result shows that a search in the library does not
  // fall back to the program.
  EXPECT_EQ(load(module, 2), u"");
  // The library's own code reads them through the handle it was given.
  auto read = reinterpret_cast<int (*)(HINSTANCE, UINT, LPWSTR, int)>(GetProcAddress(module, "resource_library_string"));
  ASSERT_NE(read, nullptr);
  WCHAR text[32] = {};
  // The 12 is the length of "Library five" without its terminator.
  EXPECT_EQ(read(module, 5, text, 32), 12);
  EXPECT_EQ(std::u16string(text), u"Library five");
  HICON icon = LoadIconW(module, MAKEINTRESOURCEW(108));
  EXPECT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(108)), nullptr);
  // Destroyed while the library is still loaded, and skipped if loading the icon failed above.
  if (icon) DestroyIcon(icon);
  // Unloaded: the program keeps its own, and loaded again the library has its own again.
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(load(nullptr, 1), u"Tripvane");
  EXPECT_EQ(load(nullptr, 5), u"");
  // Loading again has to make the resources available a second time, and the module handle is
  // taken anew because the old one ended with FreeLibrary.
  module = LoadLibraryW(u"ResLib.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(load(module, 1), u"Library one");
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
