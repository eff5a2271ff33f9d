// The reader's page and what it hands to other programs: feed texts shown as text, the rows of
// links at either end of the list, the targets that may be opened, the parameters that stay
// three pairs whatever the title holds, and the pictures that stay inside the cache folder.
#include <gtest/gtest.h>

#include <string>

#include "feeds/ui/reader_page.h"
#include "platform/base/text.h"

namespace {

using namespace pelmo_reader;
using platform::utf16_to_utf8;

// Each text ends in a bar, so an expected string fixes where one text stops and the next begins,
// not just the joined markup. Searching for "|x|" therefore demands that x is a whole text.
std::string Page(const PageParts& parts) {
  std::string page;
  for (auto& text : PageTexts(parts)) page += utf16_to_utf8(text) + "|";
  return page;
}

// A middle item, index 1 of 3, with a link and media, so that all four rows appear. Each test
// changes only the fields whose effect it checks.
PageParts Parts() {
  PageParts p;
  p.title = u"T";
  p.date = u"2026.3.9 07:05";
  p.description = u"<i>d</i>";
  p.link = u"http://a.b/c";
  p.media = u"http://a.b/m.mp3";
  p.index = 1;
  p.count = 3;
  p.linkText = u"Web page";
  p.playText = u"Play";
  p.prevText = u"Previous";
  p.nextText = u"Next";
  return p;
}

TEST(ReaderPage, FifteenTextsInOrderWithRowsOnlyWhereTheyLead) {
  EXPECT_EQ(Page(Parts()),
            "<body>|<table border=0 width=100% cellspacing=0 cellpadding=0><tr><td><b><font color=blue>|T|"
            "</font></b></td></tr><tr><td height=5></td></tr><tr><td><font size=1>|2026.3.9 07:05|"
            "</font></td></tr><tr><td height=10><hr size=1></td></tr></table>|<p>|<i>d</i>|</p>|"
            "<br><table border=0 width=100% cellspacing=3 cellpadding=0>|"
            "<tr><td><a href=\"http://a.b/c\">Web page</a></td></tr>|"
            "<tr><td><a href=\"pelmorss.play('http://a.b/m.mp3')\">Play</a></td></tr>|"
            "<tr><td><a href=\"pelmorss.prev()\">Previous</a></td></tr>|"
            "<tr><td><a href=\"pelmorss.next()\">Next</a></td></tr>|</table><br></body>|");
  // The first of one: no previous or next; a link of 8 characters and no media: no rows.
  PageParts only = Parts();
  only.index = 0;
  only.count = 1;
  only.link = u"http://a";
  only.media.clear();
  // An empty description must add no text at all. An empty text would still bring its own bar and
  // give "|<p>||</p>|" instead of the "|<p>|</p>|" looked for below.
  only.description.clear();
  const std::string page = Page(only);
  // The last entry is the reverse of the others: its right-hand side is false, so it has to be
  // found while the rest must be missing.
  for (const char* absent : {"pelmorss.prev", "pelmorss.next", "pelmorss.play", "Web page", "|<p>|</p>|"})
    EXPECT_EQ(page.find(absent) == std::string::npos, std::string(absent) != "|<p>|</p>|") << absent;
  PageParts last = Parts();
  // The index counts from zero, so 2 of 3 is the end of the list: the next row goes and the
  // previous one stays.
  last.index = 2;
  EXPECT_EQ(Page(last).find("pelmorss.next"), std::string::npos);
  EXPECT_NE(Page(last).find("pelmorss.prev"), std::string::npos);
}

TEST(ReaderPage, FeedTextsAreEscapedAndTheMediaCannotLeaveItsQuotes) {
  PageParts p = Parts();
  p.title = u"<b>x</b> & y";
  p.date = u"<i>";
  p.link = u"http://a.b/\"><script>";
  // The media stands in single quotes inside a double-quoted attribute, so either quote could end
  // it early. Both are percent-encoded, as %27 and %22, while the link gets HTML entities.
  p.media = u"http://a.b/x');alert('\"";
  p.wordWrapLength = 4;
  p.description = u"##########";
  const std::string page = Page(p);
  EXPECT_NE(page.find("|&lt;b&gt;x&lt;/b&gt; &amp; y|"), std::string::npos) << page;
  EXPECT_NE(page.find("|&lt;i&gt;|"), std::string::npos);
  EXPECT_NE(page.find("href=\"http://a.b/&quot;&gt;&lt;script&gt;\""), std::string::npos) << page;
  EXPECT_NE(page.find("pelmorss.play('http://a.b/x%27);alert(%27%22')\""), std::string::npos) << page;
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  // Long runs of the description are broken at the wrap length.
  EXPECT_EQ(page.find("##########"), std::string::npos);
  // Guards the check above, which would also pass if the description were dropped altogether.
  EXPECT_NE(page.find("#"), std::string::npos);
}

TEST(ReaderTargets, OnlyWebAndMailTargetsOpenAndOnlyWebAddressesBecomeParameters) {
  for (const char16_t* yes : {u"http://x", u"HTTPS://x/y", u"mailto:a@b"}) EXPECT_TRUE(IsOpenableTarget(yes));
  for (const char16_t* no : {u"file:///Windows/x.exe", u"\\Windows\\cprog.exe", u"javascript:x", u"", u"httpx://"})
    EXPECT_FALSE(IsOpenableTarget(no)) << utf16_to_utf8(no);
  EXPECT_TRUE(IsWebAddress(u"http://127.0.0.1:80/a.mp3"));
  // Stricter than opening a target: something must follow the scheme, and blanks, tabs and either
  // kind of quote are refused.
  for (const char16_t* no : {u"http://", u"http://a b", u"http://a\"b", u"http://a'b", u"ftp://a", u"http://a\tb"})
    EXPECT_FALSE(IsWebAddress(no)) << utf16_to_utf8(no);
  // The call is matched without regard to case, but the quoted part must itself be a web address
  // and the closing quote and bracket must be there.
  EXPECT_EQ(PlayTargetMedia(u"PELMORSS.PLAY('http://a/m.mp3')"), std::u16string(u"http://a/m.mp3"));
  EXPECT_FALSE(PlayTargetMedia(u"pelmorss.play('\\Windows\\cprog.exe')"));
  EXPECT_FALSE(PlayTargetMedia(u"pelmorss.play('http://a/m.mp3"));
}

TEST(ReaderTargets, MailParametersStayThreePairsWhateverTheTitleHolds) {
  struct Case {
    const char16_t* in;
    const char* quoted;
  } cases[] = {{u"plain", "plain"}, {u"say \"hi\"\\", "say \\\"hi\\\"\\\\"}, {u"a\\\"b", "a\\\\\\\"b"},
               {u"a\\b", "a\\b"}, {u"\\", "\\\\"}};
  for (auto& c : cases) EXPECT_EQ(utf16_to_utf8(QuoteParameter(c.in)), c.quoted) << c.quoted;
  EXPECT_EQ(utf16_to_utf8(MailParameters(u"say \"hi\"\\", u"<p>x &amp; \"y\"</p>", u"http://l")),
            "-service \"ActiveSync\" -SUBJECT \"say \\\"hi\\\"\\\\\" -BODY \"x & \\\"y\\\"\r\nhttp://l\"");
  // Of 400 characters 260 are kept; the other 2 are the line break before the link, which stays
  // even when the link is empty.
  const std::u16string long_body(400, u'a');
  EXPECT_EQ(MailParameters(u"t", long_body, u"").size(),
            std::u16string(u"-service \"ActiveSync\" -SUBJECT \"t\" -BODY \"\"").size() + 260 + 2);
}

TEST(ReaderTargets, PicturesComeOnlyFromInsideTheCacheFolder) {
  const PictureRequest inside = PictureFor(u"\\Storage\\cache", u"file://7\\a.png");
  EXPECT_EQ(inside.action, PictureAction::kLoad);
  EXPECT_EQ(utf16_to_utf8(inside.path), "\\Storage\\cache\\7\\a.png");
  EXPECT_EQ(PictureFor(u"\\c", u"file:///x.png").action, PictureAction::kLeaveToView);
  EXPECT_EQ(PictureFor(u"\\c", u"file://\\x.png").action, PictureAction::kLeaveToView);
  // Refused are parent steps with either slash, even at the end, a drive colon, an empty name and
  // other schemes. The scheme's case matters here, unlike for targets.
  for (const char16_t* empty : {u"file://..\\..\\x.png", u"file://a/../../x.png", u"file://c:x.png", u"file://a\\..",
                                u"http://127.0.0.1/x.png", u"FILE://a.png", u"file://", u"x.png"})
    EXPECT_EQ(PictureFor(u"\\c", empty).action, PictureAction::kEmpty) << utf16_to_utf8(empty);
  // Two dots count as a parent step only when they are a whole path segment.
  EXPECT_EQ(PictureFor(u"\\c", u"file://a..b.png").action, PictureAction::kLoad);
}

TEST(ReaderTargets, SubscriptionLinksSplitIntoTitleCategoryAndAddress) {
  // The colons inside the address, before the slashes and the port, must not split it again.
  auto s = SplitSubscription(u"Title:News@http://127.0.0.1:8/feed.xml");
  ASSERT_TRUE(s);
  EXPECT_EQ(utf16_to_utf8(s->title), "Title");
  EXPECT_EQ(utf16_to_utf8(s->category), "News");
  EXPECT_EQ(utf16_to_utf8(s->address), "http://127.0.0.1:8/feed.xml");
  auto empty_category = SplitSubscription(u"A:@http://x/x.xml");
  ASSERT_TRUE(empty_category);
  EXPECT_EQ(empty_category->category, u"");
  // An empty category is accepted above, but an empty title, a missing separator or the two in the
  // wrong order is not.
  for (const char16_t* no : {u"A@News:http://x", u":News@http://x", u"no separators", u"A:News"})
    EXPECT_FALSE(SplitSubscription(no)) << utf16_to_utf8(no);
}

}  // namespace
