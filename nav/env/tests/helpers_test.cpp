// The helper table and the time conversions, as one table of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "nav/env/helpers.h"
#include "nav/env/time_conv.h"
#include "platform/testing/temp_device.h"

namespace {

std::string bytes(const char* s) { return std::string(s); }
// Shows bytes as hex so that a failed UTF-8 comparison is readable. The cast matters where char is
// signed: 0xC3 would otherwise widen to FFFFFFC3 and be cut by the small buffer.
std::string hex(const char* s) {
  std::string out;
  char b[4];
  for (const char* p = s; *p; ++p) {
    std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(*p));
    out += b;
  }
  return out;
}
// Decodes into a prefilled buffer and returns the text up to the terminator. `units` is the room
// the helper is told about, terminator included, and may not exceed the 64 units here.
std::u16string wide_of_utf8(const char* source, int length, int units) {
  char16_t dest[64];
  // Filler other than zero makes a missing terminator show up as extra characters.
  std::memset(dest, 0xAB, sizeof dest);
  EXPECT_EQ(Helper_Utf8ToWide(source, length, dest, units), 1);
  return dest;
}
// `bytes` is the room including the terminator. A character that does not fit is skipped whole and
// shorter ones after it may still be stored: with 4 bytes, "a", a three-byte character and "b"
// give 6162, because the middle one would need 1 + 3 + 1 bytes.
std::string utf8_of_wide(const char16_t* source, int bytes) {
  char dest[64];
  std::memset(dest, 0x7F, sizeof dest);
  EXPECT_EQ(Helper_WideToUtf8(source, -1, dest, bytes), 1);
  // The terminator must lie inside the stated room; the 0x7F filler would otherwise lengthen the
  // string.
  EXPECT_LT(std::strlen(dest), static_cast<std::size_t>(bytes));
  return hex(dest);
}
// TimeParts counts years from 1900, months from 0 and weekdays from Sunday as 0, so year 70, month
// 0 prints as 1970-01. The day of the year is printed as stored, from 0.
std::string date(const TimeParts* t) {
  char b[64];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d w%d y%d", t->year + 1900, t->month + 1, t->day, t->hour,
                t->minute, t->second, t->weekday, t->yearday);
  return b;
}

// The check is held as a function because the table is built before the tests run, when no
// TempDevice exists yet.
struct Case {
  const char* name;
  std::function<void()> check;
};

class Helpers : public ::testing::TestWithParam<Case> {
 protected:
  platform::test::TempDevice device_;  // the system code page is the device's
};

TEST_P(Helpers, Case) { GetParam().check(); }

// The UTF-8 cases rest on the bit layout: E4 B8 AD gives 0x4000 + 0xE00 + 0x2D = 0x4E2D.
// Malformed, overlong or cut sequences yield no character, and decoding goes on with the next
// valid one.
const Case kCases[] = {
    {"Utf8ThreeBytes", [] { EXPECT_EQ(wide_of_utf8("\xE4\xB8\xAD", -1, 8), u"\u4E2D"); }},
    {"Utf8TwoBytes", [] { EXPECT_EQ(wide_of_utf8("\xC3\xA9", -1, 8), u"\u00E9"); }},
    {"Utf8LoneContinuationDropped", [] { EXPECT_EQ(wide_of_utf8("\x80", -1, 8), u""); }},
    {"Utf8OverlongSlashRejected", [] { EXPECT_EQ(wide_of_utf8("a\xC0\xAF" "b", -1, 8), u"ab"); }},
    {"Utf8OverlongThreeByteRejected", [] { EXPECT_EQ(wide_of_utf8("\xE0\x80\xAF" "c", -1, 8), u"c"); }},
    {"Utf8CutSequenceDropped", [] { EXPECT_EQ(wide_of_utf8("x\xE4\xB8", -1, 8), u"x"); }},
    {"Utf8BrokenSequenceKeepsTheNextCharacter", [] { EXPECT_EQ(wide_of_utf8("\xE4" "A", -1, 8), u"A"); }},
    {"Utf8FourBytesAsSurrogatePair", [] { EXPECT_EQ(wide_of_utf8("\xF0\x9F\x98\x80", -1, 8), u"\U0001F600"); }},
    {"Utf8ConsumesButDoesNotStorePastTheEnd", [] { EXPECT_EQ(wide_of_utf8("abcdef", -1, 4), u"abc"); }},
    {"Utf8ZeroLengthGivesEmpty", [] { EXPECT_EQ(wide_of_utf8("abc", 0, 4), u""); }},
    {"Utf8NoRoomAnswersZero",
     [] {
       char16_t d[1];
       // Without room even for the terminator the answer is 0, whereas text that is merely cut
       // still answers 1.
       EXPECT_EQ(Helper_Utf8ToWide("a", -1, d, 0), 0);
     }},
    {"WideToUtf8NoRoomForThreeBytesAndTerminator", [] { EXPECT_EQ(utf8_of_wide(u"\u4E2D", 3), ""); }},
    {"WideToUtf8FitsInFour", [] { EXPECT_EQ(utf8_of_wide(u"\u4E2D", 4), "E4B8AD"); }},
    {"WideToUtf8ShorterCharacterAfterSkippedOne", [] { EXPECT_EQ(utf8_of_wide(u"a\u4E2Db", 4), "6162"); }},
    {"WideToUtf8TwoBytes", [] { EXPECT_EQ(utf8_of_wide(u"\u00E9", 8), "C3A9"); }},
    {"EndsWithSuffix", [] { EXPECT_EQ(Helper_EndsWith(".bar", "a.bar"), 1); }},
    {"EndsWithLongerSuffix", [] { EXPECT_EQ(Helper_EndsWith("xa.bar", "a.bar"), 0); }},
    {"EndsWithOtherSuffix", [] { EXPECT_EQ(Helper_EndsWith(".bar", "a.bat"), 0); }},
    {"StartsWith", [] {
       // The affix comes first and the text second, as in Helper_EndsWith.
       EXPECT_EQ(Helper_StartsWith("http", "http://x"), 1);
       EXPECT_EQ(Helper_StartsWith("https", "http://x"), 0);
     }},
    {"FloatPower", [] { EXPECT_EQ(Helper_FloatOp(2, 10, 9), 1024.0); }},
    {"FloatArithmetic", [] {
       // The third argument selects the operation: 0 adds, 1 subtracts, 2 multiplies, 3 divides
       // and 9, in the case above, raises to a power.
       EXPECT_EQ(Helper_FloatOp(2, 3, 0), 5.0);
       EXPECT_EQ(Helper_FloatOp(2, 3, 1), -1.0);
       EXPECT_EQ(Helper_FloatOp(2, 3, 2), 6.0);
       EXPECT_EQ(Helper_FloatOp(3, 2, 3), 1.5);
     }},
    {"FloatFloorAndCeiling", [] {
       // A negative operand tells floor from truncation, which would give -2. Selector 0 is the
       // square root.
       EXPECT_EQ(Helper_FloatFunc(-2.5, 10), -3.0);
       EXPECT_EQ(Helper_FloatFunc(-2.5, 11), -2.0);
       EXPECT_EQ(Helper_FloatFunc(16, 0), 4.0);
     }},
    {"FloatCompare", [] {
       EXPECT_EQ(Helper_FloatCompare(1, 2, 4), 1);
       EXPECT_EQ(Helper_FloatCompare(2, 2, 5), 1);
       EXPECT_EQ(Helper_FloatCompare(2, 2, 6), 1);
       EXPECT_EQ(Helper_FloatCompare(2, 1, 7), 1);
       EXPECT_EQ(Helper_FloatCompare(1, 2, 8), 0);
       // A selector outside the tested run 4 to 8 is not treated as an error: equal operands
       // answer 1.
       EXPECT_EQ(Helper_FloatCompare(2, 2, 99), 1);
     }},
    {"SecondsToDateZero", [] {
       std::uint16_t out[7];
       Helper_SecondsToDate(0, out);
       // This conversion counts from 6 January 1980 and numbers months from 1, unlike
       // Time_FromSeconds, which starts at 1970 and numbers them from 0. Seconds of one must not
       // be fed to the other.
       EXPECT_EQ((std::vector<int>(out, out + 7)), (std::vector<int>{1980, 1, 6, 0, 0, 0, 0}));
     }},
    {"StrcpyOfNullLeavesEmpty", [] {
       char d[8] = "abc";
       // The destination starts with text, so an empty result shows that the call wrote the
       // terminator.
       Helper_strcpy(d, nullptr);
       EXPECT_EQ(bytes(d), "");
     }},
    {"StrncpyKeepsCSemantics", [] {
       char d[4] = {'x', 'x', 'x', 'x'};
       Helper_strncpy(d, "abcd", 4);
       // A source that fills the count leaves no terminator, so the string is built with an
       // explicit length.
       EXPECT_EQ(std::string(d, 4), "abcd");
     }},
    {"StricmpIgnoresAsciiCase", [] {
       EXPECT_EQ(Helper_stricmp("MViewer.BAR", "mviewer.bar"), 0);
       // By plain byte value "a" (0x61) sorts after "B" (0x42); the negative result shows that
       // both sides are folded before comparing.
       EXPECT_LT(Helper_stricmp("a", "B"), 0);
     }},
    {"StrLowerAsciiOnly", [] {
       // The two bytes after "STR" are one non-ASCII letter in UTF-8; changing them singly would
       // break the sequence, so they have to stay.
       char s[] = "AbC.STR\xC3\x89";
       EXPECT_EQ(bytes(Helper_StrLower(s)), "abc.str\xC3\x89");
     }},
    {"WideStrings", [] {
       char16_t d[16];
       Helper_wcscpy(d, u"ab");
       Helper_wcscat(d, u"cd");
       EXPECT_EQ(std::u16string(d), u"abcd");
       EXPECT_EQ(Helper_wcslen(d), 4u);
       EXPECT_EQ(Helper_wcscmp(d, u"abcd"), 0);
       EXPECT_LT(Helper_wcscmp(u"abc", u"abd"), 0);
       // The strings differ at the third unit, beyond the count of 2.
       EXPECT_EQ(Helper_wcsncmp(u"abX", u"abY", 2), 0);
     }},
    {"BoundedCopiesCutAndTerminate", [] {
       char d[4];
       // The bounded copies return the length they wanted, not the length stored, so a result not
       // below the size means the text was cut: 6 against a room of 4.
       EXPECT_EQ(Helper_strlcpy(d, "abcdef", sizeof d), 6u);
       EXPECT_EQ(bytes(d), "abc");
       // The buffer is already full: 3 present plus 3 wanted gives 6, and nothing is appended.
       EXPECT_EQ(Helper_strlcat(d, "xyz", sizeof d), 6u);
       EXPECT_EQ(bytes(d), "abc");
       char e[8] = "ab";
       EXPECT_EQ(Helper_strlcat(e, "cd", sizeof e), 4u);
       EXPECT_EQ(bytes(e), "abcd");
       EXPECT_EQ(Helper_snprintf(d, sizeof d, "%d", 12345), 5);
       EXPECT_EQ(bytes(d), "123");
       char16_t w[3];
       // Sizes of the wide versions are in char16_t units, not bytes.
       EXPECT_EQ(Helper_wcslcpy(w, u"abcd", 3), 4u);
       EXPECT_EQ(std::u16string(w), u"ab");
       EXPECT_EQ(Helper_wcslcat(w, u"x", 3), 3u);
       EXPECT_EQ(std::u16string(w), u"ab");
     }},
    {"WSprintfPrintsIn8BitAndCuts", [] {
       char16_t d[8];
       // The format is wide but %s takes an 8-bit string.
       EXPECT_EQ(Helper_WSprintf(d, 8, u"%s=%ld", "key", 42L), 6);
       EXPECT_EQ(std::u16string(d), u"key=42");
       // Unlike Helper_snprintf, this returns the number of units stored: 3, not the 6 that the
       // full number needs.
       EXPECT_EQ(Helper_WSprintf(d, 4, u"%d", 123456), 3);
       EXPECT_EQ(std::u16string(d), u"123");
     }},
    {"AnsiRoundTripInTheSystemCodePage", [] {
       const char16_t* text = u"\u95DC\u9589\u5730\u5716";  // four Big5 characters
       char narrow[16];
       Helper_WideToAnsi(text, -1, narrow, sizeof narrow);
       // Two bytes for each of the four characters; a different system code page would change this
       // count.
       EXPECT_EQ(std::strlen(narrow), 8u);
       char16_t back[16];
       // The result counts characters without the terminator.
       EXPECT_EQ(Helper_AnsiToWide(narrow, -1, back, 16), 4);
       EXPECT_EQ(std::u16string(back), text);
     }},
    {"AnsiToWideDropsACutDoubleByteCharacter", [] {
       char narrow[16];
       Helper_WideToAnsi(u"a\u95DC", -1, narrow, sizeof narrow);
       narrow[2] = '\0';  // the first byte of the double-byte character only
       char16_t back[8];
       // The length of 2 covers "a" and the lone lead byte. The lead byte has no partner and is
       // dropped, leaving one character.
       EXPECT_EQ(Helper_AnsiToWide(narrow, 2, back, 8), 1);
       EXPECT_EQ(std::u16string(back), u"a");
     }},
    {"MallocIsZeroFilledAndTracked", [] {
       auto* p = static_cast<unsigned char*>(NAV_ALLOC(32));
       ASSERT_NE(p, nullptr);
       for (int i = 0; i < 32; ++i) EXPECT_EQ(p[i], 0);
       // The old pointer is replaced by the result, since a reallocated block may have moved.
       p = static_cast<unsigned char*>(Helper_Realloc(p, 64));
       ASSERT_NE(p, nullptr);
       Helper_Free(p);
       Helper_Free(nullptr);
     }},
    {"TimeFromSecondsZero", [] { EXPECT_EQ(date(Time_FromSeconds(0)), "1970-01-01 00:00:00 w4 y0"); }},
    {"TimeFromSecondsLeapDay2000", [] {
       TimeParts* t = Time_FromSeconds(951782400);
       // 2000 is a leap year because it divides by 400. Day of the year 59 is 31 days of January
       // plus 28, counted from 0.
       EXPECT_EQ(date(t), "2000-02-29 00:00:00 w2 y59");
       EXPECT_EQ(t->daylight, -1);
       EXPECT_EQ(Time_ToSeconds(t), 951782400u);
     }},
    {"TimeRoundTrip", [] {
       std::uint32_t t = 1234567890;
       EXPECT_EQ(date(Time_FromSeconds(t)), "2009-02-13 23:31:30 w5 y43");
       // The conversion back has to give the same second, so neither direction may apply a time
       // zone on its own.
       EXPECT_EQ(Time_ToSeconds(Time_FromSeconds(t)), t);
     }},
    {"TimeToSecondsTakesTheMonthModulo12", [] {
       TimeParts p{};
       p.year = 71, p.month = 13, p.day = 1;
       // Month 13 becomes month 1, February, and the year is not carried: 365 days for 1970 plus
       // 31 for January.
       EXPECT_EQ(Time_ToSeconds(&p), (365u + 31u) * 86400u);
       p.year = 60, p.month = 0, p.day = 2;
       // Year 60 counts as no years at all, so only the step from day 1 to day 2 remains.
       EXPECT_EQ(Time_ToSeconds(&p), 86400u) << "years before 1971 add nothing";
     }},
};

// The case name becomes part of the test name, so it has to be unique and consist of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, Helpers, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HelperTable, FillsTheListedSlotsOnlyAndIsPublishedWhileItLives) {
  // Holds only if earlier tests in the same process have freed their table, since the published
  // pointer is global.
  EXPECT_EQ(Helper_Table(), nullptr);
  HelperTable* t = Helper_CreateTable();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Helper_Table(), t);
  // The slot numbers that must be non-null; the others up to 99 must stay null, so filling a new
  // slot means adding it here.
  const int filled[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 15, 20, 21, 26, 27, 29, 36, 37,
                        38, 40, 43, 44, 45, 46, 49, 50, 51, 52, 53, 54, 55, 57, 60, 62, 63, 69, 91, 96};
  int n = 0;
  for (int i = 0; i < 100; ++i) {
    bool expected = std::find(std::begin(filled), std::end(filled), i) != std::end(filled);
    EXPECT_EQ(t->slot[i] != nullptr, expected) << "slot " << i;
    n += t->slot[i] != nullptr;
  }
  // Calls through the slots to check their position: 63 has to act as the suffix test and 37 as
  // the arithmetic helper.
  EXPECT_EQ(HelperSlot<63>()(".bar", "x.bar"), 1);
  EXPECT_EQ(HelperSlot<37>()(2, 10, 9), 1024.0);
  Helper_FreeTable(t);
  EXPECT_EQ(Helper_Table(), nullptr);
  // After the table is freed the lookup answers null and does not read the old memory.
  EXPECT_EQ(HelperSlot<63>(), nullptr);
}

TEST(HelperTime, UpTimeIsMonotonicAndTimeOfDayFollowsTheLocalClock) {
  platform::test::TempDevice device;
  // Replaces the clock for this scope, so time moves only when the test moves it and the
  // differences can be compared exactly.
  platform::test::FakeClockScope fake;
  std::uint32_t up = Helper_GetUpTimeMS();
  fake.clock().advance(1500);
  EXPECT_EQ(Helper_GetUpTimeMS() - up, 1500u);
  // Moving the wall clock back a day changes the time of day, not the up-time.
  std::uint32_t seconds = Helper_GetSeconds();
  // 86,400,000 ms is one day. The up-time difference has to stay at 1500, while the seconds drop
  // by 86400.
  fake.clock().set_utc_ms(fake.clock().utc_ms() - 86'400'000);
  EXPECT_EQ(Helper_GetUpTimeMS() - up, 1500u);
  EXPECT_EQ(seconds - Helper_GetSeconds(), 86400u);
  // The time of day in milliseconds stays below the length of one day.
  EXPECT_LT(Helper_GetTimeMS(), 86'400'000u);
}

}  // namespace
