/*
 * Tests conversion between code-page bytes and UTF-16, through MultiByteToWideChar and
 * WideCharToMultiByte and through encode_text, decode_text and system_to_utf16. The helpers
 * to_bytes and to_units query the size, convert, and turn a failure into a text such as "<error
 * 1113>", so one comparison covers results and errors alike. Tests about buffers, terminators or
 * refused arguments call the conversion functions directly. Only the test of the system code page
 * sets up a temporary device; the others name their page in each call.
 */
#include "platform/api/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/codepage.h"
#include "platform/base/text.h"
#include "platform/testing/temp_device.h"

using namespace platform;

namespace {

// Converts with a size query first, as most callers do.
std::string to_bytes(UINT page, std::u16string_view text, DWORD flags = 0, const char* default_char = nullptr,
                     BOOL* used = nullptr) {
  int n = WideCharToMultiByte(page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, default_char, used);
  // Zero means failure, and the error must be read at once, before another call can replace it.
  if (n == 0) return "<error " + std::to_string(GetLastError()) + ">";
  std::string out(static_cast<std::size_t>(n), '\0');
  int written = WideCharToMultiByte(page, flags, text.data(), static_cast<int>(text.size()), out.data(), n,
                                    default_char, used);
  // The query and the real conversion must agree on the length. This is EXPECT because gtest's
  // ASSERT macros cannot be used in a function that returns a value.
  EXPECT_EQ(written, n);
  return out;
}

std::u16string to_units(UINT page, std::string_view bytes, DWORD flags = 0) {
  // The length is explicit, so no terminator is counted. Empty input would come back as an error
  // text, not as an empty string, because a length of 0 is refused.
  int n = MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n == 0) return u"<error " + ascii_to_utf16(std::to_string(GetLastError())) + u">";
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  EXPECT_EQ(MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
  return out;
}

// Has to build the same text as the failure branch of to_units, since tests compare the two.
std::u16string error_text(DWORD e) { return u"<error " + ascii_to_utf16(std::to_string(e)) + u">"; }

}  // namespace

TEST(CodePage, TextSurvivesTheRoundTripThroughEachPage) {
  struct Case {
    UINT page;
    std::u16string text;
    std::string bytes;  // expected encoding; empty: not checked
  };
  // The literal for "Café €5" is split after \x80 because a hex escape takes in all hex digits
  // that follow, and would swallow the 5.
  const Case cases[] = {
      {950, u"關閉地圖", "\xC3\xF6\xB3\xAC\xA6\x61\xB9\xCF"},
      {950, u"€", "\xA3\xE1"},
      {950, u"程式啟動失敗", "\xB5\x7B\xA6\xA1\xB1\xD2\xB0\xCA\xA5\xA2\xB1\xD1"},
      {950, u"GPS 定位 ok 123", ""},
      {936, u"简体中文 abc", ""},
      {932, u"日本語テキスト", ""},
      {1252, u"Café €5", "Caf\xE9 \x80" "5"},
      {CP_UTF8, u"關閉地圖 € \U0001F600", "\xE9\x97\x9C\xE9\x96\x89\xE5\x9C\xB0\xE5\x9C\x96 \xE2\x82\xAC \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    std::string bytes = to_bytes(c.page, c.text);
    if (!c.bytes.empty()) {
      EXPECT_EQ(bytes, c.bytes);
    }
    // Decodes the bytes just produced, so rows without expected bytes still prove that the text
    // comes back unchanged.
    EXPECT_EQ(to_units(c.page, bytes), c.text);
  }
}

TEST(CodePage, SystemCodePageIsTheDevicesSetting) {
  // The first expectations rely on a new temporary device having code page 950.
  test::TempDevice dev;
  EXPECT_EQ(GetACP(), 950u);
  EXPECT_EQ(to_bytes(CP_ACP, u"地圖"), "\xA6\x61\xB9\xCF");
  EXPECT_EQ(to_bytes(CP_OEMCP, u"地圖"), "\xA6\x61\xB9\xCF");
  // Changed while the device is in use: the very next calls must see 1252, so a page remembered
  // from the earlier calls would fail here.
  ASSERT_TRUE(dev.device().update_setting("system", "codepage", "1252"));
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(to_bytes(CP_ACP, u"é"), "\xE9");
  EXPECT_EQ(*system_to_utf16("\xE9"), u"é");
}

TEST(CodePage, MinusOneLengthsCountTheTerminator) {
  char16_t units[8];
  // The bytes are "a", the pair A6 61 for 地, and the terminator: 3 units. The size query and the
  // conversion must both say so.
  EXPECT_EQ(MultiByteToWideChar(950, 0, "a\xA6\x61", -1, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(950, 0, "a\xA6\x61", -1, units, 8), 3);
  EXPECT_EQ(std::u16string(units), u"a地");
  EXPECT_EQ(units[2], u'\0');
  // An empty string is valid with -1 and yields just its terminator, whereas an explicit length of
  // 0 is an error.
  EXPECT_EQ(MultiByteToWideChar(950, 0, "", -1, units, 8), 1);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xE5\x9C\xB0", -1, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xE5\x9C\xB0", -1, units, 8), 3);
  EXPECT_EQ(std::u16string(units), u"a地");
  // Four bytes cover "a" and the three bytes of 地 but not the terminator, hence 2 units.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xE5\x9C\xB0", 4, units, 8), 2);

  char bytes[8];
  // One byte for "a", two for 地 and one for the terminator.
  EXPECT_EQ(WideCharToMultiByte(950, 0, u"a地", -1, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(WideCharToMultiByte(950, 0, u"a地", -1, bytes, 8, nullptr, nullptr), 4);
  EXPECT_STREQ(bytes, "a\xA6\x61");
  // Explicit lengths convert exactly those units, with no terminator added.
  EXPECT_EQ(WideCharToMultiByte(950, 0, u"a地", 2, bytes, 8, nullptr, nullptr), 3);
}

TEST(CodePage, TooSmallBuffersFailAndWriteNothing) {
  // The x marks show whether a failed call touched the buffer.
  char16_t units[4] = {u'x', u'x', u'x', u'x'};
  // Three double-byte characters and the terminator need 4 units, one more than offered.
  EXPECT_EQ(MultiByteToWideChar(950, 0, "\xC3\xF6\xB3\xAC\xA6\x61", -1, units, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(units[0], u'x');
  EXPECT_EQ(MultiByteToWideChar(950, 0, "\xC3\xF6\xB3\xAC\xA6\x61", -1, units, 4), 4);
  // The successful call overwrote the mark, so it is set again for the UTF-8 case.
  units[0] = u'x';
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE9\x97\x9C\xE9\x96\x89", -1, units, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(units[0], u'x');
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE9\x97\x9C\xE9\x96\x89", -1, units, 3), 3);
  EXPECT_EQ(std::u16string(units), u"關閉");
  // Ill-formed UTF-8 takes the general path: a replacement character, or an error when refused.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF", 2, units, 4), 2);
  EXPECT_EQ(units[1], u'\uFFFD');
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, units, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

  // The last conversion below fills all 4 bytes and adds no terminator, so bytes cannot be read as
  // a string after it.
  char bytes[4] = {'x', 'x', 'x', 'x'};
  // Two double-byte characters and the terminator need 5 bytes, one more than the buffer has.
  EXPECT_EQ(WideCharToMultiByte(950, 0, u"關閉", -1, bytes, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(bytes[0], 'x');
  // The retry of the helper table: half the bytes as units always fits a double-byte page.
  EXPECT_EQ(WideCharToMultiByte(950, 0, u"關閉", 4 / 2, bytes, 4, nullptr, nullptr), 4);
}

TEST(CodePage, TextCutInsideADoubleByteCharacterIsNoTranslation) {
  const std::string cut = "\xC3\xF6\xB3";  // 關 and the lead byte of 閉
  // A lead byte at the very end fails under each of these flags, even 0. An invalid byte inside
  // the text is treated differently: with flags 0 it becomes the default character, as the next
  // test shows.
  for (DWORD flags : {DWORD{0}, MB_PRECOMPOSED | MB_USEGLYPHCHARS, MB_PRECOMPOSED, MB_ERR_INVALID_CHARS}) {
    SCOPED_TRACE(flags);
    char16_t units[8];
    // Clears the error left by the previous round, so the check below cannot pass on an old value.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(950, flags, cut.data(), 3, units, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    // With -1 the lead byte is followed by the terminator, which must not be taken for its second
    // byte.
    EXPECT_EQ(MultiByteToWideChar(950, flags, cut.c_str(), -1, units, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  }
  // The helper table's answer to that error: once more, one byte fewer, precomposed only.
  char16_t units[8];
  ASSERT_EQ(MultiByteToWideChar(950, MB_PRECOMPOSED, cut.data(), 2, units, 8), 1);
  EXPECT_EQ(units[0], u'關');
  // A cut UTF-8 sequence is no translation only when asked for.
  EXPECT_EQ(to_units(CP_UTF8, "a\xE4\xB8", MB_ERR_INVALID_CHARS), error_text(ERROR_NO_UNICODE_TRANSLATION));
  // The two bytes of the unfinished sequence give one U+FFFD together, not one each.
  EXPECT_EQ(to_units(CP_UTF8, "a\xE4\xB8"), u"a\uFFFD");
}

TEST(CodePage, InvalidBytesBecomeTheDefaultUnlessRefused) {
  struct Case {
    UINT page;
    std::string bytes;
    std::u16string lenient;  // flags 0
  };
  // Some literals are split before "b" because b is a hex digit and would extend the escape. E4 B8
  // is a proper start of a character and is replaced as a unit. C0, ED A0 and F4 90 cannot start
  // one, so each byte of those rows gets its own U+FFFD: two, three and four.
  const Case cases[] = {
      {950, "a\xFF" "b", u"a?b"},
      {950, "\x81\x40z", u"?@z"},  // an unassigned pair: the lead byte goes, the next is read anew
      {CP_UTF8, "a\x80" "b", u"a\uFFFDb"},
      {CP_UTF8, "\xE4\xB8\x41", u"\uFFFDA"},           // one replacement for the cut-off part
      {CP_UTF8, "\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong
      {CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {CP_UTF8, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(to_units(c.page, c.bytes), c.lenient);
    // The strict flag refuses the whole text, even where its other characters are valid.
    EXPECT_EQ(to_units(c.page, c.bytes, MB_ERR_INVALID_CHARS), error_text(ERROR_NO_UNICODE_TRANSLATION));
  }
}

// In the surrogate row, the bars keep the lone halves from joining into a pair. The emoji is two
// UTF-16 units but gives a single "?", and each lone half gives one of its own.
TEST(CodePage, UnmappableCharactersTakeTheDefaultCharacter) {
  // Starts as neither TRUE nor FALSE, so the check for FALSE proves that the call wrote it.
  BOOL used = -1;
  EXPECT_EQ(to_bytes(950, u"地圖", 0, nullptr, &used), "\xA6\x61\xB9\xCF");
  EXPECT_EQ(used, FALSE);
  EXPECT_EQ(to_bytes(950, u"a\u00E9b", 0, nullptr, &used), "a?b");
  EXPECT_EQ(used, TRUE);
  EXPECT_EQ(to_bytes(950, u"a\u00E9b", 0, "*", &used), "a*b");
  // A double-byte default character is used whole.
  EXPECT_EQ(to_bytes(950, u"\u00E9", 0, "\xA1\x43", &used), "\xA1\x43");
  // Characters the page lacks, a character outside the BMP, lone surrogates.
  EXPECT_EQ(to_bytes(950, u"\U0001F600|\xD800|\xDC00|\xD800", 0, nullptr, &used), "?|?|?|?");
  EXPECT_EQ(to_bytes(932, u"€", 0, nullptr, &used), "?");
  // UTF-8 has every character: lone surrogates become U+FFFD, or fail when asked.
  EXPECT_EQ(to_bytes(CP_UTF8, u"a\xD800"), "a\xEF\xBF\xBD");
  // 1113 is ERROR_NO_UNICODE_TRANSLATION.
  EXPECT_EQ(to_bytes(CP_UTF8, u"a\xD800", WC_ERR_INVALID_CHARS), "<error 1113>");
}

TEST(CodePage, CompositeCheckJoinsBaseAndMark) {
  struct Case {
    UINT page;
    DWORD flags;
    std::u16string text;
    std::string bytes;
    BOOL used;
  };
  // U+0301 is a combining accent. With WC_COMPOSITECHECK, "e" and the accent become é where the
  // page has it, as E9 in 1252. Page 950 lacks é, so the extra flag decides: WC_SEPCHARS, like no
  // extra flag, converts both separately ("e?"), WC_DISCARDNS drops the accent ("e"), and
  // WC_DEFAULTCHAR replaces the pair with one "?". Dropping the accent does not count as using the
  // default character.
  const Case cases[] = {
      {1252, WC_COMPOSITECHECK, u"Cafe\u0301", "Caf\xE9", FALSE},
      {1252, 0, u"Cafe\u0301", "Cafe?", TRUE},
      {950, WC_COMPOSITECHECK, u"e\u0301!", "e?!", TRUE},  // no é in the page: both separately
      {950, WC_COMPOSITECHECK | WC_SEPCHARS, u"e\u0301!", "e?!", TRUE},
      {950, WC_COMPOSITECHECK | WC_DISCARDNS, u"e\u0301!", "e!", FALSE},
      {950, WC_COMPOSITECHECK | WC_DEFAULTCHAR, u"e\u0301!", "?!", TRUE},
      {950, WC_COMPOSITECHECK, u"關閉地圖", "\xC3\xF6\xB3\xAC\xA6\x61\xB9\xCF", FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    BOOL used = -1;
    EXPECT_EQ(to_bytes(c.page, c.text, c.flags, nullptr, &used), c.bytes);
    EXPECT_EQ(used, c.used);
  }
}

TEST(CodePage, BadArgumentsAndFlagsAreRefused) {
  char16_t units[4];
  char bytes[4];
  // Left unset because only its address matters: the UTF-8 call must be refused merely for being
  // given the pointer.
  BOOL used;
  // Braced initialisers run in order, so each error is read right after its call.
  struct Case {
    const char* what;
    int result;
    DWORD error;
    DWORD expected;
  };
  // All calls run while this array is built, not in the loop below, so each row has to store its
  // own error before the next call can change it.
  const Case cases[] = {
      {"null source", MultiByteToWideChar(950, 0, nullptr, 3, units, 4), GetLastError(), ERROR_INVALID_PARAMETER},
      {"empty length", MultiByteToWideChar(950, 0, "a", 0, units, 4), GetLastError(), ERROR_INVALID_PARAMETER},
      {"length -2", MultiByteToWideChar(950, 0, "a", -2, units, 4), GetLastError(), ERROR_INVALID_PARAMETER},
      {"negative size", MultiByteToWideChar(950, 0, "a", 1, units, -1), GetLastError(), ERROR_INVALID_PARAMETER},
      {"null dest", MultiByteToWideChar(950, 0, "a", 1, nullptr, 4), GetLastError(), ERROR_INVALID_PARAMETER},
      {"unknown page", MultiByteToWideChar(12345, 0, "a", 1, units, 4), GetLastError(), ERROR_INVALID_PARAMETER},
      {"UTF-16 page", MultiByteToWideChar(1200, 0, "a", 1, units, 4), GetLastError(), ERROR_INVALID_PARAMETER},
      {"composite", MultiByteToWideChar(950, MB_COMPOSITE, "a", 1, units, 4), GetLastError(), ERROR_INVALID_FLAGS},
      {"unknown flag", MultiByteToWideChar(950, 0x100, "a", 1, units, 4), GetLastError(), ERROR_INVALID_FLAGS},
      {"UTF-8 flags", MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, units, 4), GetLastError(), ERROR_INVALID_FLAGS},
      {"wide null source", WideCharToMultiByte(950, 0, nullptr, 1, bytes, 4, nullptr, nullptr), GetLastError(), ERROR_INVALID_PARAMETER},
      {"wide length -2", WideCharToMultiByte(950, 0, u"a", -2, bytes, 4, nullptr, nullptr), GetLastError(), ERROR_INVALID_PARAMETER},
      {"UTF-8 default", WideCharToMultiByte(CP_UTF8, 0, u"a", 1, bytes, 4, "?", nullptr), GetLastError(), ERROR_INVALID_PARAMETER},
      {"UTF-8 used flag", WideCharToMultiByte(CP_UTF8, 0, u"a", 1, bytes, 4, nullptr, &used), GetLastError(), ERROR_INVALID_PARAMETER},
      {"UTF-8 composite", WideCharToMultiByte(CP_UTF8, WC_COMPOSITECHECK, u"a", 1, bytes, 4, nullptr, nullptr), GetLastError(), ERROR_INVALID_FLAGS},
      {"strict on 950", WideCharToMultiByte(950, WC_ERR_INVALID_CHARS, u"a", 1, bytes, 4, nullptr, nullptr), GetLastError(), ERROR_INVALID_FLAGS},
      {"two sub-flags", WideCharToMultiByte(950, WC_COMPOSITECHECK | WC_DISCARDNS | WC_DEFAULTCHAR, u"a", 1, bytes, 4, nullptr, nullptr), GetLastError(), ERROR_INVALID_FLAGS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.error, c.expected);
  }
}

TEST(CodePage, ThreadsConvertAtTheSameTime) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so no lock is needed; the vector must not be resized
  // while they run.
  std::vector<int> failures(4, 0);
  // Two threads share page 950 with different texts while the others use pages of their own, so
  // both shared and separate pages are converted in parallel.
  const UINT pages[] = {950, 936, 950, 1252};
  const std::u16string texts[] = {u"關閉地圖€", u"简体中文", u"程式啟動失敗", u"Café"};
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because the threads are joined before those variables go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        auto bytes = encode_text(pages[t], texts[t]);
        // A failed encoding is turned into an error result, so bytes is not dereferenced and the
        // check below counts the failure.
        auto back = bytes ? decode_text(pages[t], bytes->bytes) : Result<std::u16string>(Error{1});
        if (!back || *back != texts[t]) ++failures[t];
      }
    });
  }
  // Joining first makes the threads' counts visible here and ends their writes before failures is
  // read.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}
