/*
 * Checks how date text from feeds becomes a SYSTEMTIME, from whole strings through the month and
 * numeric helpers to child elements of an XML item. The whole strings come from one table, each
 * parsed under the zone its row names, and dates are compared as text so that a mismatch shows all
 * eight fields. What a failed parse leaves behind is checked too: empty text or a missing element
 * leaves the date alone, while text that cannot be read zeroes it. The zone is not restored
 * afterwards, so a test whose result depends on it sets its own.
 */
#include "feeds/service/feed_date.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/api/com.h"
#include "platform/api/xml.h"
#include "platform/base/text.h"
#include "platform/base/time.h"

namespace {

// The day of the week comes last here, while SYSTEMTIME holds it third, between month and day; the
// Show overload below puts it in place.
struct Expected {
  WORD year, month, day, hour, minute, second, ms, day_of_week;
};

// Eight WORDs of at most five digits and the separators take 51 characters, so the buffer cannot
// truncate. A month of 0xFFFF shows as 65535.
std::string Show(const SYSTEMTIME& t) {
  char b[96];
  snprintf(b, sizeof b, "%u-%u-%u %u:%u:%u.%u dow %u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
           t.wMilliseconds, t.wDayOfWeek);
  return b;
}

std::string Show(const Expected& e) {
  return Show(SYSTEMTIME{e.year, e.month, e.day_of_week, e.day, e.hour, e.minute, e.second, e.ms});
}

struct Case {
  const char* zone;
  const char* text;
  int result;
  Expected date;
};

// Dates as feeds write them, read on a device whose zone is pinned. Sunday is day 0.
const Case kCases[] = {
    // Every explicit zone is converted to local time, with the day of the week.
    {"Asia/Shanghai", "Fri, 12 Oct 2007 09:55:27 GMT", 1, {2007, 10, 12, 17, 55, 27, 0, 5}},
    {"Asia/Shanghai", "2007-10-12T09:55:27Z", 1, {2007, 10, 12, 17, 55, 27, 0, 5}},
    {"Asia/Shanghai", "Fri, 12 Oct 2007 09:55:27 UTC", 1, {2007, 10, 12, 17, 55, 27, 0, 5}},
    {"Asia/Shanghai", "Fri, 12 Oct 2007 09:55:27 +0800", 1, {2007, 10, 12, 9, 55, 27, 0, 5}},
    {"UTC", "Fri, 12 Oct 2007 09:55:27 +0800", 1, {2007, 10, 12, 1, 55, 27, 0, 5}},
    {"UTC", "Fri, 12 Oct 2007 09:55:27 GMT+8", 1, {2007, 10, 12, 1, 55, 27, 0, 5}},
    {"Asia/Shanghai", "Fri, 12 Oct 2007 09:55:27 EST", 1, {2007, 10, 12, 22, 55, 27, 0, 5}},
    {"Asia/Shanghai", "Fri, 12 Oct 2007 09:55:27 PDT", 1, {2007, 10, 13, 0, 55, 27, 0, 6}},
    {"Asia/Shanghai", "2007-10-12T09:55:27+08:00", 1, {2007, 10, 12, 9, 55, 27, 0, 5}},
    {"UTC", "2007-10-12T20:00:00-05:00", 1, {2007, 10, 13, 1, 0, 0, 0, 6}},
    {"UTC", "2007-10-12 09:55:27 +0800", 1, {2007, 10, 12, 1, 55, 27, 0, 5}},
    {"Asia/Shanghai", "2007-10-12T09:55Z", 1, {2007, 10, 12, 17, 55, 0, 0, 5}},
    {"Asia/Shanghai", "2007-10-12T09:55:27.123456Z", 1, {2007, 10, 12, 17, 55, 27, 123, 5}},
    {"Asia/Shanghai", "12 Oct 2007 09:55:27 GMT", 1, {2007, 10, 12, 17, 55, 27, 0, 5}},
    {"Asia/Shanghai", "Sunday, 06-Nov-94 08:49:37 GMT", 1, {1994, 11, 6, 16, 49, 37, 0, 0}},
    {"UTC", "Sunday, 06-Nov-94 08:49:37 GMT", 1, {1994, 11, 6, 8, 49, 37, 0, 0}},
    // Without a zone, or with a word that names none, the date stays as written.
    {"Asia/Shanghai", "2007-10-12 09:55:27", 1, {2007, 10, 12, 9, 55, 27, 0, 0}},
    {"Asia/Shanghai", "2007-10-12", 1, {2007, 10, 12, 0, 0, 0, 0, 0}},
    {"Asia/Shanghai", "2007/10/12 09:55", 1, {2007, 10, 12, 9, 55, 0, 0, 0}},
    {"Asia/Shanghai", "2007-10-12T09:55:27.5", 1, {2007, 10, 12, 9, 55, 27, 5, 0}},
    {"Asia/Shanghai", "Fri Oct 12 09:55:27 2007", 1, {2007, 10, 12, 9, 55, 27, 0, 0}},
    {"Asia/Shanghai", "Fri, 12 Oct 2007 09:55:27", 1, {2007, 10, 12, 9, 55, 27, 0, 0}},
    {"Asia/Shanghai", "Fri, 12 Oct 2007 09:55:27 XYZ", 1, {2007, 10, 12, 9, 55, 27, 0, 0}},
    {"Asia/Shanghai", "Fri, 12 Oct 2007 09:55:27 AVeryLongZoneWordIndeed", 1, {2007, 10, 12, 9, 55, 27, 0, 0}},
    // Fields are kept as read: a two-digit year, a month known by its first letters.
    {"Asia/Shanghai", "Fri, 12 Oct 07 09:55:27 GMT", 1, {7, 10, 12, 9, 55, 27, 0, 0}},
    {"Asia/Shanghai", "Wed, 12 Sept 2007 09:55:27 +0800", 1, {2007, 9, 12, 9, 55, 27, 0, 3}},
    {"Asia/Shanghai", "Fri, 12 Octoberrrrrrrrrrrrrrrrrrr 2007 09:55:27", 1, {2007, 10, 12, 9, 55, 27, 0, 0}},
    // An unknown month under GMT gives the fields unconverted, never an undefined date.
    {"Asia/Shanghai", "Fri, 12 Foo 2007 09:55:27 GMT", 1, {2007, 0xFFFF, 12, 9, 55, 27, 0, 0}},
    // Garbage.
    {"Asia/Shanghai", "yesterday", 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"Asia/Shanghai", "Fri, 12 Oct 2007", 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"Asia/Shanghai", "next-week-maybe", 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"Asia/Shanghai", " ", 0, {0, 0, 0, 0, 0, 0, 0, 0}},
};

}  // namespace

TEST(FeedDate, TableOfStyles) {
  for (const Case& c : kCases) {
    // Set before parsing, because a date with an explicit zone is converted to local time:
    // 09:55:27 GMT is 17:55:27 in Asia/Shanghai.
    platform::set_time_zone(c.zone);
    SYSTEMTIME out;
    // Poison shows a field the parser did not write as 43947 (0xABAB). The garbage rows expect
    // zeros, so they pass only if the parser clears the date itself.
    std::memset(&out, 0xAB, sizeof out);
    int r = ParseFeedDateText(platform::utf8_to_utf16(c.text), &out);
    EXPECT_EQ(r, c.result) << c.text;
    EXPECT_EQ(Show(out), Show(c.date)) << c.text << " in " << c.zone;
  }
}

// Unlike the table's single space, which zeroes the date, empty text must not touch it. All fields
// start different and nonzero, so a stray write to one of them shows.
TEST(FeedDate, EmptyTextLeavesTheDateAlone) {
  SYSTEMTIME out{2001, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(ParseFeedDateText(u"", &out), 0);
  EXPECT_EQ(Show(out), Show(SYSTEMTIME{2001, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(FeedDate, MonthNames) {
  // At least three letters are needed, case does not matter and further letters are accepted, as
  // in Juni. The -1 for an unknown name is what the table's Foo row shows as 0xFFFF once stored in
  // a WORD.
  struct {
    const char16_t* word;
    int month;
  } cases[] = {{u"Jan", 1}, {u"february", 2}, {u"MAR", 3}, {u"Sept", 9}, {u"dec", 12},
               {u"De", -1}, {u"", -1},        {u"Foo", -1}, {u"Juni", 6}};
  for (const auto& c : cases) EXPECT_EQ(MonthFromName(c.word), c.month) << platform::utf16_to_utf8(c.word);
}

TEST(FeedDate, NumericStyleNeedsTwoSeparatorsAndNumbers) {
  SYSTEMTIME out{};
  // The three refusals differ: one separator too few, a month that is no number, and the wrong
  // separator. They share one date, which must still be zero afterwards.
  EXPECT_EQ(ParseNumericDate(u"2007-10", '-', &out), 0);
  EXPECT_EQ(ParseNumericDate(u"06-Nov-94", '-', &out), 0);
  EXPECT_EQ(ParseNumericDate(u"2007/10/12", '-', &out), 0);
  EXPECT_EQ(Show(out), Show(SYSTEMTIME{}));
  EXPECT_EQ(ParseNumericDate(u"2007/10/12", '/', &out), 1);
  EXPECT_EQ(out.wDay, 12);
}

TEST(FeedDate, ChildElementsOfAFeedNode) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  {
    platform::set_time_zone("Asia/Shanghai");
    // The inner block releases these references before CoUninitialize runs; released later, they
    // would call into COM after its shutdown.
    platform::ComRef<IXMLDOMDocument> doc;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument, doc.put_void()), S_OK);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    doc->loadXML(
        u"<item xmlns:dc='http://purl.org/dc/elements/1.1/'><pubDate> Fri, 12 Oct 2007 09:55:27 GMT </pubDate>"
        u"<updated/><dc:date>yesterday</dc:date><dc:date>2007-10-12</dc:date></item>",
        &loaded);
    ASSERT_EQ(loaded, VARIANT_TRUE);
    platform::ComRef<IXMLDOMElement> item;
    ASSERT_EQ(doc->get_documentElement(item.put()), S_OK);

    const SYSTEMTIME before{2001, 2, 3, 4, 5, 6, 7, 8};
    SYSTEMTIME out = before;
    // The element's text has a space at either end, which must not hinder the parse.
    EXPECT_EQ(ParseFeedDate(&out, item.get(), u"pubDate"), 1);
    EXPECT_EQ(Show(out), Show(Expected{2007, 10, 12, 17, 55, 27, 0, 5}));
    // One element is absent and the other is empty; both count as no date, so the caller's value
    // survives.
    for (const char16_t* missing : {u"modified", u"updated"}) {
      out = before;
      EXPECT_EQ(ParseFeedDate(&out, item.get(), missing), 0);
      EXPECT_EQ(Show(out), Show(before));
    }
    out = before;
    EXPECT_EQ(ParseFeedDate(&out, item.get(), u"dc:date"), 0);  // the first one counts
    // Text that is present but unreadable zeroes the date, and the valid second dc:date is not
    // tried in its place.
    EXPECT_EQ(Show(out), Show(SYSTEMTIME{}));
  }
  CoUninitialize();
}
