// The applet's utilities: field splitting, bounded numbers, the point-to-segment distance, the
// rectangle overlap, coordinates as URL text and resource values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nav/applet/core/tests/core_fixture.h"

namespace {

using namespace coretest;

// Checks small helpers against tables of inputs and expected results, mostly as plain calls
// without an applet. Output buffers and result variables are filled with marker values before many
// calls, so a check can tell a written result from an untouched one. The tables pin down the
// edges: missing fields, cut text, saturated distances and touching rectangles. Only the resource
// values at the end need a started applet, because they are read through its record and shell.
TEST(UtilGetField, Table) {
  struct Case {
    const char* text;
    int n;
    char separator;
    int strip;
    const char* want;  // null: no such field
  };
  const Case cases[] = {
      {"a,b", 1, ',', 0, "a"},      {"a,b", 2, ',', 0, "b"},  {"a,b", 3, ',', 0, nullptr},
      {",,", 2, ',', 0, ""},        {",,", 3, ',', 0, ""},    {",,", 4, ',', 0, nullptr},
      {"a&", 2, '&', 0, ""},        {"a&", 3, '&', 0, nullptr}, {"", 1, ',', 0, ""},
      {" x y ,z", 1, ',', 1, "xy"}, {" x y ,z", 1, ',', 0, " x y "},
  };
  for (const Case& c : cases) {
    char out[16];
    std::memset(out, 'Q', sizeof out);
    const char* got = Util_GetField(c.text, c.n, c.separator, out, sizeof out, c.strip);
    if (!c.want) {
      EXPECT_EQ(got, nullptr) << c.text << " n=" << c.n;
      EXPECT_EQ(out[0], '\0') << "the buffer is left empty";
    } else {
      ASSERT_EQ(got, out) << c.text << " n=" << c.n;
      EXPECT_STREQ(out, c.want) << c.text << " n=" << c.n;
    }
  }
}

TEST(UtilGetField, LongFieldIsCutToTheBuffer) {
  const std::string text = "a," + std::string(5000, 'x') + ",c";
  char out[32];
  char guard[8];
  std::memset(guard, 'G', sizeof guard);
  ASSERT_NE(Util_GetField(text.c_str(), 2, ',', out, sizeof out, 0), nullptr);
  // The 5000-character field is cut to 31 characters and a terminator, and this counts as success.
  // The field after it is still found, so the search goes on behind the cut text.
  EXPECT_EQ(std::strlen(out), sizeof out - 1);
  EXPECT_EQ(std::string(guard, sizeof guard), std::string(8, 'G'));
  EXPECT_STREQ(Util_GetField(text.c_str(), 3, ',', out, sizeof out, 0), "c");
}

TEST(UtilNumbers, Table) {
  EXPECT_EQ(Util_GetFieldInt(" 12 ", 1, ','), 12);
  // A missing field gives -1. Blanks inside a field are dropped before the number is read, so the
  // second field of "7, 4 2" gives 42.
  EXPECT_EQ(Util_GetFieldInt("1,2", 3, ','), -1);
  EXPECT_EQ(Util_GetFieldInt("7, 4 2", 2, ','), 42);
  // A field longer than 63 characters is read from its first 63.
  EXPECT_EQ(Util_GetFieldInt(("5" + std::string(100, '0')).c_str(), 1, ','), Helper_atoi(("5" + std::string(62, '0')).c_str()));
  // Only the first three characters are read, and empty text gives the fallback passed last.
  EXPECT_EQ(Util_ParseIntN("12345", 3, 9), 123);
  EXPECT_EQ(Util_ParseIntN("", 3, 9), 9);
  // A count of 40 is still limited to the first 15 characters.
  EXPECT_EQ(Util_ParseIntN("1234567890123456789", 40, 9), Helper_atoi("123456789012345"));
  EXPECT_EQ(Util_ParseUlongN("ff00", 2, 16, 7), 0xFFu);
  EXPECT_EQ(Util_ParseUlongN("", 2, 16, 7), 7u);
  char out[6];
  std::memset(out, 'x', sizeof out);
  Util_StrCopyN(out, "abcdefgh", sizeof out);
  EXPECT_STREQ(out, "abcde");
  Util_StrCopyN(out, "ab", sizeof out);
  EXPECT_EQ(std::memcmp(out, "ab\0\0\0\0", 6), 0) << "the whole buffer is cleared";
  char blanks[] = " a b  c ";
  Util_StripBlanks(blanks);
  EXPECT_STREQ(blanks, "abc");
}

TEST(UtilNearSegment, Table) {
  // The wanted value is the squared distance: from (100,0) to (50,50) it is 50 * 50 + 50 * 50 =
  // 5000. 0xFFFFFFFF stands for a point outside the tolerance.
  struct Case {
    int px, py, x1, y1, x2, y2, tolerance;
    std::uint32_t want;
    int qx, qy;  // the nearest point (unchanged -1 when outside)
  };
  const Case cases[] = {
      // On a sloped segment (0,0)-(100,100) the foot of (100,0) is (50,50).
      {100, 0, 0, 0, 100, 100, 200, 5000, 50, 50},
      // Beyond the end of the sloped segment: that end.
      {130, 125, 0, 0, 100, 100, 200, 30 * 30 + 25 * 25, 100, 100},
      {-20, -30, 0, 0, 100, 100, 200, 20 * 20 + 30 * 30, 0, 0},
      // Outside the tolerance box.
      {400, 400, 0, 0, 100, 100, 50, 0xFFFFFFFFu, -1, -1},
      // A vertical segment: the clamped point.
      {7, 500, 10, 0, 10, 100, 1000, 3 * 3 + 400 * 400, 10, 100},
      {13, 40, 10, 0, 10, 100, 5, 9, 10, 40},
  };
  for (const Case& c : cases) {
    std::int32_t qx = -1, qy = -1;
    EXPECT_EQ(Util_NearSegment(c.px, c.py, c.x1, c.y1, c.x2, c.y2, &qx, &qy, c.tolerance), c.want)
        << c.px << "," << c.py;
    EXPECT_EQ(qx, c.qx);
    EXPECT_EQ(qy, c.qy);
  }
  // A distance beyond 32 bits.
  std::int32_t qx = 0, qy = 0;
  // The squared distance is 100000 * 100000, which does not fit in 32 bits, so the result is held
  // at 0xFFFFFFFF. Unlike a point outside the tolerance, the nearest point is still written. The
  // segment's height of 4000000000 is also beyond a signed 32-bit value.
  EXPECT_EQ(Util_NearSegment(0, 0, 100000, -2000000000, 100000, 2000000000, &qx, &qy, 2000000000), 0xFFFFFFFFu);
  EXPECT_EQ(qx, 100000);
  EXPECT_EQ(qy, 0);
}

TEST(UtilRects, Table) {
  const NavRect a{0, 0, 10, 10};
  // The members are left, top, width and height. The right and bottom edges are exclusive: a ends
  // at 10 where right begins, so they do not overlap, while neg reaches from -5 to 1 and shares
  // one unit with a.
  const NavRect right{10, 0, 10, 10}, below{0, 10, 5, 5}, inside{2, 2, 3, 3}, overlap{9, 9, 4, 4}, neg{-5, -5, 6, 6};
  EXPECT_EQ(Util_RectsIntersect(&a, &right), 0);
  EXPECT_EQ(Util_RectsIntersect(&a, &below), 0);
  EXPECT_EQ(Util_RectsIntersect(&a, &inside), 1);
  EXPECT_EQ(Util_RectsIntersect(&a, &overlap), 1);
  EXPECT_EQ(Util_RectsIntersect(&neg, &a), 1);
  EXPECT_EQ(Util_RectsIntersect(&a, nullptr), 0);
  EXPECT_EQ(Util_RectsIntersect(nullptr, &a), 0);
}

TEST(UtilFormatCoordinate, Table) {
  struct Case {
    std::int32_t value;
    int style, precision;
    const char* want;
  };
  // One degree is 3600000 units. 437415250 is 121 degrees, 30 minutes and 15.250 seconds;
  // precision 1 keeps two digits of the fraction and 0 keeps three. Style 1 writes decimal degrees
  // and style 2 the bare number. The plus sign is written as %2b for the URL. INT32_MIN has 23.648
  // seconds and gives 23.64, so digits are cut, not rounded, and its magnitude needs more than a
  // signed 32-bit value.
  const Case cases[] = {
      {126000000, 1, 0, "%2b35.00000"},
      {437415250, 0, 1, "%2b121.30.15.25"},
      {437415250, 0, 0, "%2b121.30.15.250"},
      {-120600000, 0, 1, "-33.30.00.00"},  // a southern latitude keeps its sign
      {-126000036, 1, 0, "-35.00001"},
      {-437415250, 0, 0, "-121.30.15.250"},
      {437415250, 2, 1, "437415250"},
      {-5, 2, 0, "-5"},
      {INT32_MIN, 0, 1, "-596.31.23.64"},
  };
  for (const Case& c : cases) {
    char out[32];
    std::memset(out, 'x', sizeof out);
    Applet_FormatCoordinate(nullptr, out, 0, c.value, c.style, c.precision);
    EXPECT_STREQ(out, c.want) << c.value << " style " << c.style;
  }
}

class ResValues : public CoreTest {};

TEST_F(ResValues, ColourAndIntegerStrings) {
  start();
  EXPECT_EQ(Applet_GetResColor(app_, RES_STR_BACKGROUND), 0x00840000u);
  // An unknown string id gives the default colour, and an unknown integer gives 0.
  EXPECT_EQ(Applet_GetResColor(app_, 4242), APP_DEFAULT_COLOUR);
  EXPECT_EQ(Applet_GetResInt(env_->shell, RES_STR_BUSY_FRAME_WIDTH), 100);
  EXPECT_EQ(Applet_GetResInt(env_->shell, 4242), 0);
  EXPECT_GT(Util_GetFontHeight(app_->display), 0);
}

}  // namespace
