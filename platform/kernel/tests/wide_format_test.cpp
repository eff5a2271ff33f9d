/*
 * Checks the wide-character formatter and the language lookup against fixed expected results. The
 * formatter is driven both through the call that returns a string and through the bounded buffer
 * call, since the two treat long output differently. The locale test changes a setting on a
 * temporary device and expects the next query to show it.
 */
#include "platform/api/wide_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/api/locale.h"
#include "platform/testing/temp_device.h"

namespace {

using platform::format_wide_text;

// Each row is formatted while the table is built and compared afterwards. `%hd` of 70000 keeps the
// low 16 bits, 70000 - 65536 = 4464, and a DWORD with all bits set reads as -1 under `%d`.
TEST(WideFormat, DirectivesTable) {
  const char16_t* wide = u"\u4e2d\u6587";
  struct Case {
    std::u16string got, want;
  } cases[] = {
      {format_wide_text(u"%d-%02d-%02d %02d:%02d:%02d (%lu)\t", 2024, 3, 7, 9, 5, 0, DWORD{123456}),
       u"2024-03-07 09:05:00 (123456)\t"},
      {format_wide_text(u"Exception: code=0x%08x,flags=0x%08x", DWORD{0xC0000005}, DWORD{1}),
       u"Exception: code=0xc0000005,flags=0x00000001"},
      {format_wide_text(u"%s|%S|%hs|%ls", wide, "utf8 \xC3\xA9", "n", wide), u"\u4e2d\u6587|utf8 \u00e9|n|\u4e2d\u6587"},
      {format_wide_text(u"[%5s][%-5s][%.2s]", u"ab", u"ab", u"abcdef"), u"[   ab][ab   ][ab]"},
      {format_wide_text(u"%ld %ld %u", LONG{-5}, LONG{2147483647}, 7u), u"-5 2147483647 7"},
      {format_wide_text(u"%d", DWORD{0xFFFFFFFF}), u"-1"},
      {format_wide_text(u"%u %x", -1, -1), u"4294967295 ffffffff"},
      {format_wide_text(u"%hd %hx", 70000, -1), u"4464 ffff"},
      {format_wide_text(u"%I64d %lld", std::int64_t{-9000000000}, 9000000000LL), u"-9000000000 9000000000"},
      {format_wide_text(u"%+d % d %05d %-4d| %X %#x %o", 3, 3, -42, 7, 0xABu, 255, 8), u"+3  3 -0042 7   | AB 0xff 10"},
      {format_wide_text(u"%*d|%-*d|%.*s", 4, 1, 3, 2, 1, u"xyz"), u"   1|2  |x"},
      {format_wide_text(u"%c%c%%", u'A', char16_t{0x4e2d}), u"A\u4e2d%"},
      {format_wide_text(u"%.3f %e %g", 3.14159, 1000.0, 0.5), u"3.142 1.000000e+03 0.5"},
      {format_wide_text(u"%04d.ch _pelmorss_%08x", 7, 0x1aU), u"0007.ch _pelmorss_0000001a"},
      {format_wide_text(u"%s", std::u16string(u"owned")), u"owned"},
      {format_wide_text(u"%s %s", static_cast<const char16_t*>(nullptr), nullptr), u"(null) (null)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// An argument of the wrong kind prints as (?), while a directive with no argument left is copied
// as written.
TEST(WideFormat, WrongOrMissingArgumentsAreHarmless) {
  EXPECT_EQ(format_wide_text(u"%s and %d", 5, u"x"), u"(?) and (?)");
  EXPECT_EQ(format_wide_text(u"%d %s %ld", 1), u"1 %s %ld");
  EXPECT_EQ(format_wide_text(u"%*d", u"w", 3), u"%*d");
  EXPECT_EQ(format_wide_text(u"100%"), u"100%");
  EXPECT_EQ(format_wide_text(u"%q"), u"%q");
  // A 64-bit value keeps its high digits under a 32-bit directive.
  EXPECT_EQ(format_wide_text(u"0x%08x", std::uint64_t{0x123456789a}), u"0x123456789a");
  // Widths are capped at 100000, so a mistyped one cannot ask for unbounded output.
  EXPECT_EQ(format_wide_text(u"%99999999d", 1).size(), 100000u);
}

TEST(WideFormat, BoundedOutputIsCutAndTerminated) {
  WCHAR buffer[8];
  // Seven characters and the terminator fill the 8 units exactly, so nothing is cut.
  EXPECT_EQ(_snwprintf(buffer, 8, u"%s", u"1234567"), 7);
  EXPECT_EQ(std::u16string(buffer), u"1234567");
  // The full text 12345=678 has 9 characters. The first 7 are kept, the last unit holds the
  // terminator, and -1 reports the cut.
  EXPECT_EQ(_snwprintf(buffer, 8, u"%s=%d", u"12345", 678), -1);
  EXPECT_EQ(std::u16string(buffer), u"12345=6");
  EXPECT_EQ(_snwprintf(buffer, 1, u"abc"), -1);
  EXPECT_EQ(buffer[0], u'\0');
  // With a capacity of zero not even a terminator is written.
  EXPECT_EQ(_snwprintf(buffer, 0, u"abc"), -1);
}

TEST(Locale, UserInterfaceLanguageComesFromTheProfile) {
  platform::test::TempDevice dev;
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0404);
  ASSERT_TRUE(dev.device().update_setting("system", "ui_language", "0x0C04"));
  // The low 10 bits hold the primary language and the bits above them the sublanguage: 0x0C04 is 3
  // * 1024 + 4.
  EXPECT_EQ(GetUserDefaultUILanguage(), MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_HONGKONG));
  EXPECT_EQ(PRIMARYLANGID(0x0C04), LANG_CHINESE);
  EXPECT_EQ(SUBLANGID(0x0C04), SUBLANG_CHINESE_HONGKONG);
}

}  // namespace
