/*
 * Checks name masks and the splitting of search patterns, each with a table of cases run through
 * one loop. The first table holds mask, name and expected answer, and covers folding of case,
 * backtracking over several stars and the rule for masks ending in ".*". The second gives either a
 * folder and a mask or the error that refuses the pattern.
 */
#include "platform/files/wildcard.h"

#include <gtest/gtest.h>

#include "platform/base/text.h"
#include "platform/testing/temp_device.h"

using namespace platform;

TEST(Wildcards, MatchTable) {
  struct Case {
    std::u16string mask, name;
    bool match;
  } cases[] = {
      {u"*", u"anything.at.all", true},
      {u"*.*", u"gamma", true},  // every name, also one without a dot
      {u"*.*", u"a.b", true},
      {u"a.*", u"a", true},
      {u"a.*", u"ab", false},
      {u"0001*.*", u"0001abc", true},
      {u"0001*.*", u"0002.x", false},
      {u"*.txt", u"A.TXT", true},
      {u"*.txt", u"a.txt.bak", false},
      {u"*.IBX", u"007.ibx", true},
      {u"rss_*.img", u"RSS_1_2.IMG", true},
      {u"a?c", u"abc", true},
      {u"a?c", u"ac", false},
      {u"?", u"", false},
      {u"a*c", u"abbbc", true},
      {u"a*c", u"abcd", false},
      {u"*a*b*c*", u"xaybzc", true},
      {u"*a*b*c*", u"xaybz", false},
      {u"**", u"x", true},
      {u"abc", u"ABC", true},
      {u"abc", u"abcd", false},
      {u"\u00e4*", u"\u00c4x", true},  // the platform's folding reaches beyond ASCII
      {u"Fenmoor.*.mui", u"fenmoor.0404.MUI", true},
      {u"Fenmoor.*.mui", u"fenmoor.mui", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wildcard_match(c.mask, c.name), c.match) << utf16_to_utf8(c.mask) << " ~ " << utf16_to_utf8(c.name);
}

TEST(Wildcards, PatternsSplitIntoFolderAndMask) {
  // The device is set up before any pattern is parsed and lives until the last case is done.
  test::TempDevice dev;
  struct Case {
    std::u16string pattern;
    std::u16string folder, mask;  // folder empty: refused with `error`
    DWORD error;
  } cases[] = {
      {u"\\My Documents\\opml\\*.opml", u"\\My Documents\\opml", u"*.opml", 0},
      {u"\\*.*", u"\\", u"*.*", 0},
      {u"\\Windows\\Start Menu", u"\\Windows", u"Start Menu", 0},
      {u"/Temp/rss_*.img", u"\\Temp", u"rss_*.img", 0},
      {u"\\My Documents\\", u"", u"", ERROR_FILE_NOT_FOUND},
      {u"\\", u"", u"", ERROR_FILE_NOT_FOUND},
      {u"\\a\\..", u"", u"", ERROR_FILE_NOT_FOUND},
      {u"\\a*\\b", u"", u"", ERROR_INVALID_NAME},
      {u"\\..\\*", u"", u"", ERROR_ACCESS_DENIED},
      {u"", u"", u"", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    auto r = parse_find_pattern(c.pattern);
    // An empty folder marks a refusal, so the error is compared and the mask column is ignored.
    if (c.folder.empty()) {
      ASSERT_FALSE(r) << utf16_to_utf8(c.pattern);
      EXPECT_EQ(r.error(), c.error) << utf16_to_utf8(c.pattern);
    } else {
      ASSERT_TRUE(r) << utf16_to_utf8(c.pattern);
      // The folder is compared in its normal form: "/Temp/rss_*.img" must come back with "\\Temp",
      // its slash turned round.
      EXPECT_EQ(r->folder.str(), c.folder);
      EXPECT_EQ(r->mask, c.mask);
    }
  }
}
