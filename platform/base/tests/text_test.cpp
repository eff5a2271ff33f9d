#include "platform/base/text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Text, Utf8AndUtf16RoundTrip) {
  const std::string samples[] = {"", "ascii", "關閉地圖", "€ 1,5", "日本語のテキスト", "\xF0\x9F\x98\x80 emoji"};
  for (const auto& s : samples) {
    auto wide = utf8_to_utf16(s);
    EXPECT_EQ(utf16_to_utf8(wide), s);
  }
  EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80").size(), 2u);  // a surrogate pair
}

TEST(Text, IllFormedInputBecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},    // overlong '/': two ill-formed bytes
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE4\xB8", u"\uFFFD"},          // cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_utf16(c.in), c.out) << c.in;
    EXPECT_FALSE(is_valid_utf8(c.in));
  }
  EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
}

TEST(Text, OneCaseFoldingRule) {
  EXPECT_TRUE(equal_nocase(u"Storage Card", u"STORAGE CARD"));
  EXPECT_TRUE(equal_nocase(u"Ärger", u"äRGER"));
  EXPECT_TRUE(equal_nocase(u"ΣΟΦΙΑ", u"σοφια"));
  EXPECT_FALSE(equal_nocase(u"abc", u"abd"));
  EXPECT_FALSE(equal_nocase(u"abc", u"abcd"));
  EXPECT_TRUE(equal_nocase(u"中文", u"中文"));
  EXPECT_LT(compare_nocase(u"apple", u"BANANA"), 0);
  EXPECT_GT(compare_nocase(u"b", u"A"), 0);
  EXPECT_TRUE(equal_nocase_utf8("Nav", "NAV"));
}

TEST(Text, CopyToBufferReportsWhatDoesNotFit) {
  char16_t buf[4];
  EXPECT_TRUE(copy_to_buffer(u"abc", buf, 4));
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_FALSE(copy_to_buffer(u"abcd", buf, 4));
  EXPECT_EQ(buf[0], 0);
}
