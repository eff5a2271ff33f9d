/*
 * Checks the profile format through IniFile's public calls: lookup under folded names, refusal
 * with a line and a reason, and edits that survive being written and parsed again. The texts mix
 * line endings, comments and blank lines, because these must not disturb values or line numbers.
 */
#include "platform/device/ini.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Ini, ParsesSectionsKeysAndComments) {
  auto parsed = IniFile::parse(
      "top = 1\n# comment\n[Screen]\r\nwidth = 240\n; another\nheight=320\n\n[programs]\n"
      "\\Program Files\\Wayfell\\Wayfell.exe = ${bin}/Wayfell\nempty =\n");
  ASSERT_TRUE(parsed);
  const IniFile& ini = *parsed;
  EXPECT_EQ(ini.get("", "top"), "1");
  EXPECT_EQ(ini.get_int("screen", "WIDTH", 0), 240);
  EXPECT_EQ(ini.get_int("screen", "height", 0), 320);
  EXPECT_EQ(ini.get("programs", "\\program files\\WAYFELL\\wayfell.exe"), "${bin}/Wayfell");
  // A key with nothing after "=" is present with an empty value, unlike a missing key, which gives
  // no value.
  EXPECT_EQ(ini.get("programs", "empty"), "");
  EXPECT_EQ(ini.get_int("screen", "missing", 7), 7);
}

TEST(Ini, ALineThatCannotBeParsedFailsTheWholeTextWithItsLineAndReason) {
  // Blank lines and comments count towards the number: in the last case the bad line is the third,
  // after an empty one.
  struct Case {
    const char* text;
    int line;
    const char* reason;
  } cases[] = {
      {"[a]\nx = 1\nnot a line\n", 3, "not a \"[section]\", a \"key = value\" or a comment: \"not a line\""},
      {"# c\r\n[screen\r\nwidth = 1\r\n", 2, "a section line ends with \"]\""},
      {"[ ]\n", 1, "a section needs a name"},
      {"[a]\n\n = 5\n", 3, "no key before \"=\""},
  };
  for (const auto& c : cases) {
    IniFile::ParseError error;
    EXPECT_FALSE(IniFile::parse(c.text, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.reason, c.reason) << c.text;
  }
  // A value check refuses values of its choosing, with their line.
  IniFile::ParseError error;
  auto no_sevens = [](std::string_view section, std::string_view, std::string_view value) -> std::optional<std::string> {
    if (section == "b" && value == "7") return "seven";
    return std::nullopt;
  };
  // The same value passes in section "a", so the check must be given the section the key stands
  // in.
  EXPECT_TRUE(IniFile::parse("[a]\nx = 7\n", &error, no_sevens));
  EXPECT_FALSE(IniFile::parse("[a]\nx = 7\n[b]\ny = 6\nz = 7\n", &error, no_sevens));
  EXPECT_EQ(error.line, 5);
  EXPECT_EQ(error.reason, "seven");
}

TEST(Ini, SetRemoveAndRoundTrip) {
  auto ini = *IniFile::parse("[a]\nx = 1\n");
  // "X" changes the existing "x" instead of adding a second key, so one removal leaves nothing for
  // the next.
  ini.set("a", "X", "2");
  ini.set("b", "y", "hex");
  EXPECT_TRUE(ini.remove("a", "x"));
  EXPECT_FALSE(ini.remove("a", "x"));
  ini.set("a", "z", "0x10");
  auto again = *IniFile::parse(ini.serialize());
  EXPECT_EQ(again.get_int("a", "z", 0), 16);
  EXPECT_EQ(again.get("b", "y"), "hex");
  // "hex" is not a number, so the fallback comes back, while "0x10" above is read as 16.
  EXPECT_EQ(again.get_int("b", "y", -1), -1);
  EXPECT_FALSE(again.get("a", "x"));
}
