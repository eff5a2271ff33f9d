// The device's clipboard: one thread at a time has it open and fills it; the text it put there
// is read by whoever opens it next, and the blocks handed over belong to the clipboard.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/api/kernel.h"
#include "platform/api/user.h"
#include "platform/testing/temp_device.h"

namespace {

HANDLE text_block(const char16_t* text) {
  const std::size_t units = std::char_traits<char16_t>::length(text) + 1;
  auto* block = static_cast<char16_t*>(LocalAlloc(LPTR, units * sizeof(char16_t)));
  std::memcpy(block, text, units * sizeof(char16_t));
  return block;
}

// Runs `f` on a thread of its own and waits for it.
template <typename F>
void elsewhere(F f) {
  std::thread t(f);
  t.join();
}

TEST(Clipboard, OneThreadAtATimeFillsItAndTheNextOneReadsIt) {
  platform::test::TempDevice device;
  ASSERT_TRUE(OpenClipboard(nullptr));
  elsewhere([] {
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  });
  ASSERT_TRUE(EmptyClipboard());
  HANDLE block = text_block(u"港口 lights");
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, nullptr), nullptr) << "no data rendered later";
  ASSERT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard()) << "closed already";

  elsewhere([] {
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr) << "not open";
    ASSERT_TRUE(OpenClipboard(nullptr));
    const auto* text = static_cast<const char16_t*>(GetClipboardData(CF_UNICODETEXT));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"港口 lights");
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_TRUE(CloseClipboard());
  });
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  // The first block is the clipboard's until this program empties it again.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_TRUE(CloseClipboard());
}

}  // namespace
