/*
 * Pins the exact output of the text routines through tables of input and expected result, with the
 * edge cases of buffer size and malformed input apart. Two small wrappers turn the buffer
 * interface of the escaper and its inverse into strings, so a table row can be checked in both
 * directions. MD5 and Base64 are compared with known values.
 */
#include "feeds/util/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// `capacity` must not exceed the 256 units of the local buffer. The result is built from the
// returned length, because an exact fit leaves no terminator, and a failure becomes the visible
// text "<-1>" so that it can't pass for an empty result.
std::u16string escape(std::u16string_view in, int capacity = 256) {
  WCHAR out[256];
  int n = UrlEscape(in.data(), static_cast<int>(in.size()), out, capacity);
  return n < 0 ? u"<-1>" : std::u16string(out, n);
}

std::u16string unescape(std::u16string_view in) {
  WCHAR out[256];
  int n = UrlUnescape(in.data(), static_cast<int>(in.size()), out, 256);
  return n < 0 ? u"<-1>" : std::u16string(out, n);
}

}  // namespace

TEST(TextEncoding, IsUtf8) {
  struct Case {
    std::string bytes;
    // The false rows are pure ASCII, a lead byte cut off at the end, a continuation byte without a
    // lead, and no bytes. "\x80" and "A" are separate literals because A would otherwise be read
    // as another hex digit.
    bool utf8;
  } cases[] = {{"plain ascii", false}, {"\xC3\xA9", true}, {"\xC3", false}, {"\x80" "A", false},
               {"caf\xC3\xA9 \xE4\xB8\xAD", true}, {"\xE4\xB8", false}, {"", false}};
  for (const auto& c : cases)
    EXPECT_EQ(IsUtf8(reinterpret_cast<const BYTE*>(c.bytes.data()), static_cast<int>(c.bytes.size())), c.utf8)
        << c.bytes;
}

TEST(TextEncoding, EscapeAndUnescapeTable) {
  struct Case {
    std::u16string plain, escaped;
  } cases[] = {{u"a b/c", u"a+b%2fc"},       {u"\u4e2d", u"%u4e2d"}, {u"\u00e9", u"%e9"},
               {u"~", u"%7e"},               {u"*-.@_", u"*-.@_"},   {u"x\u0001", u"x%01"}};
  for (const auto& c : cases) {
    EXPECT_EQ(escape(c.plain), c.escaped);
    EXPECT_EQ(unescape(c.escaped), c.plain);
  }
  // The escaper writes lower-case digits, but the inverse takes upper-case ones too.
  EXPECT_EQ(unescape(u"%u4E2D"), u"\u4e2d");
  EXPECT_EQ(unescape(u"a+b%2Fc"), u"a b/c");
  // A doubled percent sign stands for one, although the escaper itself would write %25.
  EXPECT_EQ(unescape(u"100%%"), u"100%");
}

TEST(TextEncoding, UnescapeCopiesIncompleteOrBadEscapes) {
  EXPECT_EQ(unescape(u"50%"), u"50%");
  EXPECT_EQ(unescape(u"%4"), u"%4");
  EXPECT_EQ(unescape(u"%zz"), u"%zz");
  EXPECT_EQ(unescape(u"%u12"), u"%u12");
  // Zero is refused even with its digits complete, so that no terminator can appear inside the
  // decoded text.
  EXPECT_EQ(unescape(u"%u0000x"), u"%u0000x");
  EXPECT_EQ(unescape(u"%00"), u"%00");
}

TEST(TextEncoding, CapacityRules) {
  WCHAR out[16];
  EXPECT_EQ(UrlEscape(u"abcd", 4, out, 4), 4);  // exact fit, no terminator
  EXPECT_EQ(UrlEscape(u"abcd", 4, out, 3), -1);
  // "%2f" is three units, but an escape sequence also needs one unit to spare: capacity 3 fails
  // and 4 succeeds. A plain character, as above, may fill the last place.
  EXPECT_EQ(UrlEscape(u"/", 1, out, 3), -1);
  EXPECT_EQ(UrlEscape(u"/", 1, out, 4), 3);
  // Without a buffer the answer is a bound, not the real size: 6 x 3 + 1 = 19, though "abc"
  // escapes to 3 units.
  EXPECT_EQ(UrlEscape(u"abc", -1, nullptr, 0), 19);
  EXPECT_EQ(UrlEscape(u"", -1, out, 16), 0);
  EXPECT_EQ(UrlUnescape(u"abc", -1, nullptr, 0), 3);
  EXPECT_EQ(UrlUnescape(u"abc", 3, out, 2), -1);
}

TEST(TextEncoding, Md5HexMatchesTheReferenceDigests) {
  struct Case {
    std::string in;
    std::u16string hex;
  } cases[] = {{"", u"d41d8cd98f00b204e9800998ecf8427e"},
               {"abc", u"900150983cd24fb0d6963f7d28e17f72"},
               {"message digest", u"f96b697d7cb7938d525a2f31aaf161d0"}};
  for (const auto& c : cases) {
    // 32 digits and the terminator.
    WCHAR out[33];
    Md5Hex(out, c.in.data(), c.in.size());
    EXPECT_EQ(std::u16string(out), c.hex);
  }
}

TEST(TextEncoding, Base64BothWays) {
  const struct {
    // The rows cover two, one and no padding characters. The last one needs an explicit length
    // because its first byte is NUL.
    std::string bytes, text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"user:pa\xC3\xA9", "dXNlcjpwYcOp"},
               {std::string("\0\xFF\x10", 3), "AP8Q"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
  }
  // The first has 3 characters, not a multiple of 4; the second has a character outside the
  // alphabet.
  for (const char* bad : {"Zg=", "Zm9v!A=="}) EXPECT_FALSE(Base64Decode(bad)) << bad;
}
