/*
 * Runs TextToLong over a table of blanks, signs, trailing characters and values around both ends
 * of the 32-bit range.
 */
#include "customization/common/text_number.h"

#include <gtest/gtest.h>

namespace {

TEST(TextToLong, ReadsLikeTheCLibrary) {
  struct Case {
    const char16_t* text;
    LONG value;
  };
  const Case cases[] = {
      {u"240", 240},        {u"  26", 26},        {u"\t-12", -12},        {u"+7", 7},
      {u"77px", 77},        {u"abc", 0},          {u"", 0},               {u"-", 0},
      {u"1 2", 1},          {u"0009", 9},         {u"2147483647", INT32_MAX}, {u"2147483648", INT32_MAX},
      {u"-2147483648", INT32_MIN}, {u"-99999999999999999999", INT32_MIN}, {u"99999999999999999999", INT32_MAX},
      {u"１２", 0},  // full-width digits are no digits
  };
  // The first character's code identifies a failing case; for the empty text it is the terminator,
  // 0.
  for (const auto& c : cases) EXPECT_EQ(TextToLong(c.text), c.value) << static_cast<int>(c.text[0]);
}

}  // namespace
