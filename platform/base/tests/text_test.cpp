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

// Every scalar value, written out by the UTF-8 formula, reads back as itself in strict mode and
// writes out again to the same bytes; text around it keeps its place.
TEST(Text, EveryScalarValueRoundTrips) {
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string bytes;
    if (cp < 0x80) {
      bytes += static_cast<char>(cp);
    } else if (cp < 0x800) {
      bytes += static_cast<char>(0xC0 | (cp >> 6));
      bytes += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      bytes += static_cast<char>(0xE0 | (cp >> 12));
      bytes += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (cp >> 18));
      bytes += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (cp & 0x3F));
    }
    std::u16string units;
    if (cp < 0x10000) {
      units += static_cast<char16_t>(cp);
    } else {
      units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    const auto decoded = utf8_decode("a" + bytes + "z", true);
    ASSERT_TRUE(decoded.has_value()) << std::hex << static_cast<unsigned>(cp);
    ASSERT_EQ(*decoded, u"a" + units + u"z") << std::hex << static_cast<unsigned>(cp);
    ASSERT_EQ(utf8_encode(*decoded, true), "a" + bytes + "z") << std::hex << static_cast<unsigned>(cp);
  }
}

// Ill-formed parts after and between well-formed characters, at each edge of the byte table.
TEST(Text, IllFormedPartsAmongWellFormedText) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xE4\xB8\xAD\xE0\x9F\x80x", u"\u4E2D\uFFFD\uFFFD\uFFFDx"},  // E0 takes A0..BF second
      {"\xED\x9F\xBF\xED\xA0\x80", u"\uD7FF\uFFFD\uFFFD\uFFFD"},     // ED takes 80..9F second
      {"\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},                // overlong four-byte form
      {"\xF4\x8F\xBF\xBF\xF4\x90\x80\x80", u"\U0010FFFF\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xF0\x9F\x98x", u"\uFFFDx"},          // a cut four-byte character before text
      {"ab\xF0\x9F\x98", u"ab\uFFFD"},        // ... at the end
      {"\xE4\xB8\xAD\x80\xBF", u"\u4E2D\uFFFD\uFFFD"},  // stray continuation bytes
      {"\xC1\xBF\xF5\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // bytes that never lead
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_utf16(c.in), c.out) << c.in;
    EXPECT_FALSE(utf8_decode(c.in, true).has_value()) << c.in;
  }
  // Lone surrogates among other text: U+FFFD each, or nothing when strict.
  const std::u16string lone = {u'a', char16_t(0xDC00), u'\u4E2D', char16_t(0xD800), u'b', char16_t(0xD800)};
  EXPECT_EQ(utf16_to_utf8(lone), "a\xEF\xBF\xBD\xE4\xB8\xAD\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_FALSE(utf8_encode(lone, true).has_value());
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

// ASCII runs are read and written in words: a character outside ASCII, or a bad byte, at each
// place around a word's edges is still found.
TEST(Text, AsciiRunsOfEveryLengthAroundOtherCharacters) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } others[] = {{"\xC3\xA9", u"\u00E9"}, {"\xE4\xB8\xAD", u"\u4E2D"}, {"\xF0\x9F\x98\x80", u"\U0001F600"}};
  for (std::size_t before = 0; before <= 17; ++before) {
    for (std::size_t after = 0; after <= 9; after += 3) {
      for (const auto& other : others) {
        SCOPED_TRACE(testing::Message() << before << " " << after << " " << other.utf8);
        const std::string utf8 = std::string(before, 'a') + other.utf8 + std::string(after, 'b');
        const std::u16string utf16 = std::u16string(before, u'a') + other.utf16 + std::u16string(after, u'b');
        ASSERT_EQ(utf8_units(utf8), utf16.size());
        std::u16string decoded(utf16.size(), u'\0');
        utf8_decode_into(utf8, decoded.data());
        EXPECT_EQ(decoded, utf16);
        std::u16string room(utf8.size(), u'\0');
        ASSERT_EQ(utf8_decode_checked(utf8, room.data()), utf16.size());
        EXPECT_EQ(room.substr(0, utf16.size()), utf16);
        EXPECT_EQ(utf8_to_utf16(utf8), utf16);
        EXPECT_EQ(utf16_to_utf8(utf16), utf8);
        const std::string bad = std::string(before, 'a') + "\xFF" + std::string(after, 'b');
        EXPECT_FALSE(utf8_units(bad));
        std::u16string bad_room(bad.size(), u'\0');
        EXPECT_FALSE(utf8_decode_checked(bad, bad_room.data()));
        EXPECT_FALSE(utf8_decode_checked(utf8.substr(0, before + 1), bad_room.data()));  // cut inside
        EXPECT_EQ(utf8_to_utf16(bad), std::u16string(before, u'a') + u"\uFFFD" + std::u16string(after, u'b'));
        const std::u16string lone = std::u16string(before, u'a') + char16_t(0xDC00) + std::u16string(after, u'b');
        EXPECT_EQ(utf16_to_utf8(lone), std::string(before, 'a') + "\xEF\xBF\xBD" + std::string(after, 'b'));
      }
    }
  }
}

// Long texts are read and written in blocks of 16 bytes or 8 units, a block at a time however
// many of its characters are ASCII: a character outside ASCII, a bad byte or a lone surrogate
// at each place of a text longer than several blocks gives what it gives in a short text, and
// the room past the text keeps what it held.
TEST(Text, LongMixedTextAtEveryPlace) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } others[] = {{"\xC3\xA9", u"\u00E9"}, {"\xE4\xB8\xAD", u"\u4E2D"}, {"\xF0\x9F\x98\x80", u"\U0001F600"}};
  constexpr char16_t kKept = 0x5A5A;
  for (const std::size_t length : {70u, 150u}) {
    for (std::size_t before = 0; before <= length; ++before) {
      for (const auto& other : others) {
        SCOPED_TRACE(testing::Message() << length << " " << before << " " << other.utf8);
        const std::size_t after = length - before;
        // A second character outside ASCII near the end, where the blocks give way to single
        // characters.
        const std::string utf8 = std::string(before, 'a') + other.utf8 + std::string(after, 'b') + "\xE4\xB8\xAD" + "cd";
        const std::u16string utf16 =
            std::u16string(before, u'a') + other.utf16 + std::u16string(after, u'b') + u"\u4E2D" + u"cd";
        ASSERT_EQ(utf8_units(utf8), utf16.size());
        std::u16string exact(utf16.size() + 8, kKept);
        utf8_decode_into(utf8, exact.data());
        EXPECT_EQ(exact, utf16 + std::u16string(8, kKept));
        std::u16string room(utf8.size() + 8, kKept);
        ASSERT_EQ(utf8_decode_checked(utf8, room.data()), utf16.size());
        EXPECT_EQ(room, utf16 + std::u16string(utf8.size() + 8 - utf16.size(), kKept));
        EXPECT_EQ(utf8_to_utf16(utf8), utf16);
        EXPECT_EQ(utf16_to_utf8(utf16), utf8);
        EXPECT_EQ(utf8_encode(utf16, true), utf8);
        std::string widest(3 * utf16.size() + 4, 'Z');  // room for three bytes a unit, and a margin
        ASSERT_EQ(utf8_encode_into(utf16, widest.data()), utf8.size());
        EXPECT_EQ(widest.substr(0, utf8.size()), utf8);
        EXPECT_EQ(widest.substr(3 * utf16.size()), "ZZZZ");

        const std::string bad = std::string(before, 'a') + "\xFF" + std::string(after, 'b');
        EXPECT_FALSE(utf8_units(bad));
        std::u16string bad_room(bad.size(), u'\0');
        EXPECT_FALSE(utf8_decode_checked(bad, bad_room.data()));
        EXPECT_FALSE(utf8_decode_checked(utf8.substr(0, before + 1), bad_room.data()));  // cut inside
        EXPECT_EQ(utf8_to_utf16(bad), std::u16string(before, u'a') + u"\uFFFD" + std::u16string(after, u'b'));
        const std::u16string lone = std::u16string(before, u'a') + char16_t(0xDC00) + std::u16string(after, u'b');
        EXPECT_EQ(utf16_to_utf8(lone), std::string(before, 'a') + "\xEF\xBF\xBD" + std::string(after, 'b'));
        EXPECT_FALSE(utf8_encode(lone, true));
        std::string lone_room(3 * lone.size(), 'Z');
        lone_room.resize(utf8_encode_into(lone, lone_room.data()));
        EXPECT_EQ(lone_room, std::string(before, 'a') + "\xEF\xBF\xBD" + std::string(after, 'b'));
      }
    }
  }
  // Long runs of characters outside ASCII, of each length, measured and written whole.
  for (const auto& other : others) {
    std::string utf8;
    std::u16string utf16;
    for (int i = 0; i < 300; ++i) utf8 += other.utf8, utf16 += other.utf16;
    EXPECT_EQ(utf8_units(utf8), utf16.size());
    EXPECT_EQ(utf8_to_utf16(utf8), utf16);
    EXPECT_EQ(utf16_to_utf8(utf16), utf8);
  }
}

// Every three-byte lead with every second byte and a third that continues it or not, in a
// long text (read in blocks) and a short one: the one-pass checked decode accepts and gives
// exactly what the measuring decode does.
TEST(Text, ThreeByteSequencesCheckedInOnePass) {
  for (const std::size_t before : {2u, 70u}) {
    for (unsigned lead = 0xE0; lead <= 0xEF; ++lead) {
      for (unsigned second = 0; second <= 0xFF; ++second) {
        for (const unsigned third : {0x41u, 0x80u, 0xBFu, 0xC0u}) {
          std::string utf8 = std::string(before, 'a');
          utf8 += static_cast<char>(lead);
          utf8 += static_cast<char>(second);
          utf8 += static_cast<char>(third);
          utf8 += "\xE4\xB8\xAD" + std::string(70, 'b');
          const auto expected = utf8_decode(utf8, true);
          std::u16string room(utf8.size(), u'\0');
          const auto units = utf8_decode_checked(utf8, room.data());
          ASSERT_EQ(expected.has_value(), units.has_value()) << before << " " << std::hex << lead << " " << second << " " << third;
          if (units) ASSERT_EQ(*expected, room.substr(0, *units)) << std::hex << lead << " " << second << " " << third;
          // Cut after the lead or the second byte.
          for (const std::size_t cut : {before + 1, before + 2}) {
            EXPECT_FALSE(utf8_decode_checked(std::string_view(utf8).substr(0, cut), room.data()));
          }
        }
      }
    }
  }
}

// The terminator is found at every place and whatever the string's alignment.
TEST(Text, LengthAtEveryAlignment) {
  std::u16string buffer(64, u'x');
  for (std::size_t start = 0; start < 9; ++start) {
    for (std::size_t length = 0; start + length < buffer.size(); ++length) {
      std::u16string text = buffer;
      text[start + length] = u'\0';
      EXPECT_EQ(u16_length(text.data() + start), length) << start << " " << length;
    }
  }
  EXPECT_EQ(u16_length(nullptr), 0u);
}
