// The feed analyzers on small documents: the format detection table, the field mapping of each
// format and the dialect quirks feeds show.
#include "feeds/service/rss_analyzers.h"

#include <gtest/gtest.h>

#include <string>

#include "feeds/service/rss_loader_xml.h"
#include "platform/base/text.h"
#include "platform/base/time.h"

namespace {

using platform::ComRef;
using platform::utf16_to_utf8;
using platform::utf8_to_utf16;

// The tests of this program use the XML document on their main thread.
class ComEnvironment : public ::testing::Environment {
 public:
  // Expects exactly S_OK: S_FALSE would mean COM was already initialised on this thread, and a
  // failure code needs no CoUninitialize. One successful call here pairs with the one call in
  // TearDown.
  void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
  void TearDown() override { CoUninitialize(); }
};
// The registration runs during static initialisation, before the tests start. GoogleTest takes
// ownership of the environment and deletes it, so nothing here may delete it.
[[maybe_unused]] ::testing::Environment* const kCom = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

// Fatal ASSERT macros cannot be used in a function that returns a value, so failures are recorded
// with EXPECT and the test goes on. The XML source is part of the failure message.
ComRef<IXMLDOMDocument> Document(const std::string& xml) {
  ComRef<IXMLDOMDocument> document;
  EXPECT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                         document.put_void())));
  VARIANT_BOOL loaded = VARIANT_FALSE;
  std::u16string text = utf8_to_utf16(xml);
  // loadXML reports malformed text with S_FALSE, which SUCCEEDED would accept, so the result is
  // compared with S_OK itself.
  EXPECT_EQ(document->loadXML(text.c_str(), &loaded), S_OK) << xml;
  return document;
}

// The channel read from the document, or null when the analyzer refused it.
CZrSafeObjectPtr<CPelmoRssChannel> Read(const std::string& xml, WORD flags = 0) {
  CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
  // The flags go in before the analysis, so a test can tell a flag the analyzer cleared from one
  // it left alone.
  channel->flags = flags;
  auto document = Document(xml);
  if (AnalyzeFeedDocument(document.get(), channel.get()) != kRssDone) return nullptr;
  return channel;
}

// Leaves out the day of the week and the milliseconds. Even with every WORD at five digits the
// text takes 30 digits, 5 separators and the terminator, 36 characters, so it fits the 40.
std::string Date(const SYSTEMTIME& d) {
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", d.wYear, d.wMonth, d.wDay, d.wHour, d.wMinute,
                d.wSecond);
  return text;
}

TEST(FeedDetection, RootAndVersionChooseTheAnalyzer) {
  // The root is matched first and with its case: "rdf:RDF" stays RSS 1.0 even with version 0.91,
  // while "Feed" and the bare "RDF" are not recognised and end at RSS 2.0. An unlisted RSS version
  // such as 0.94 falls back to RSS 2.0 as well, and a "channel" root still follows its version.
  struct Case {
    const char16_t* tag;
    const char16_t* version;
    RssFeedFormat format;
  } cases[] = {
      {u"rss", u"0.91", RssFeedFormat::Rss091},  {u"rss", u"0.92", RssFeedFormat::Rss092},
      {u"rss", u"2.0", RssFeedFormat::Rss2},     {u"rss", u"0.94", RssFeedFormat::Rss2},
      {u"rss", u"", RssFeedFormat::Rss2},        {u"RDF", u"", RssFeedFormat::Rss2},
      {u"rdf:RDF", u"", RssFeedFormat::Rss1},    {u"rdf:RDF", u"0.91", RssFeedFormat::Rss1},
      {u"feed", u"0.3", RssFeedFormat::Atom03},  {u"feed", u"1.0", RssFeedFormat::Atom1},
      {u"feed", u"", RssFeedFormat::Atom1},      {u"Feed", u"0.3", RssFeedFormat::Rss2},
      {u"channel", u"0.91", RssFeedFormat::Rss091},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DetectFeedFormat(c.tag, c.version), c.format) << utf16_to_utf8(c.tag) << " " << utf16_to_utf8(c.version);

  // Through the documents: an RSS 0.91 document carries no item dates, RSS 2.0 does.
  const std::string item = "<item><title>t</title><pubDate>2007-10-12 09:55:27</pubDate></item>";
  auto v091 = Read("<rss version=\"0.91\"><channel>" + item + "</channel></rss>");
  auto v2 = Read("<rss version=\"2.0\"><channel>" + item + "</channel></rss>");
  auto rdf = Read("<RDF version=\"1.0\"><channel>" + item + "</channel></RDF>");  // no prefix: RSS 2.0
  ASSERT_TRUE(v091 && v2 && rdf);
  // A year of 0 marks an article without a date. The same item gives 2007 in the other two
  // documents, so the difference comes from the chosen analyzer and not from the date text.
  EXPECT_EQ(v091->articles[0].pubDate.wYear, 0);
  EXPECT_EQ(v2->articles[0].pubDate.wYear, 2007);
  EXPECT_EQ(rdf->articles[0].pubDate.wYear, 2007);
}

TEST(FeedAnalyzers, DocumentsWithoutTheExpectedStructureAreRefused) {
  // An item directly under the root does not make up for the missing channel, in RSS 2.0 or in RSS
  // 1.0.
  EXPECT_FALSE(Read("<rss version=\"2.0\"><item><title>no channel</title></item></rss>"));
  EXPECT_FALSE(Read("<rdf:RDF xmlns:rdf=\"urn:r\"><item/></rdf:RDF>"));
  // An Atom feed needs nothing but its root; an item with nothing readable is still an article.
  auto atom = Read("<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry/></feed>");
  ASSERT_TRUE(atom);
  ASSERT_EQ(atom->articles.GetCount(), 1);
  // An article without any text gets a single space as its description, not an empty string. The
  // RSS items below follow the same rule.
  EXPECT_EQ(atom->articles[0].description, u" ");
  auto empty = Read("<rss><channel><item/><item><foo/></item></channel></rss>");
  ASSERT_TRUE(empty);
  // Both items count, the one without children and the one with nothing but an unknown element, so
  // the article count follows the item elements and not their content.
  ASSERT_EQ(empty->articles.GetCount(), 2);
  EXPECT_EQ(empty->articles[1].description, u" ");
  EXPECT_EQ(empty->articles[1].pubDate.wYear, 0);
  CPelmoRssChannel channel;
  EXPECT_EQ(AnalyzeFeedDocument(nullptr, &channel), kRssBadXml);
}

TEST(FeedAnalyzers, TitlesDescriptionsAndFlags) {
  auto c = Read(
      "<rss version=\"2.0\"><channel><title>A &amp;amp; B</title><link>\n  http://x.example/ \n</link>"
      "<protected>TRUE</protected>"
      "<item><title>AT&amp;amp;T and &lt;b&gt;bold&lt;/b&gt;\nwords</title><description></description>"
      "<guid>\n\t g1 \r\n</guid><enclosure url=\" http://x.example/1.mp3 \"/><enclosure url=\"http://x.example/2.mp3\"/></item>"
      "<item><title>x</title><pubDate>yesterday</pubDate><description><![CDATA[<p>kept <b>html</b></p>]]></description></item>"
      "</channel></rss>");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->title, u"A &amp; B");  // channel titles are not decoded
  EXPECT_EQ(c->link, u"http://x.example/");
  EXPECT_TRUE(c->flags & kChannelProtected);
  const CPelmoRssArticle& a = c->articles[0];
  // The XML parser turns the source into "AT&amp;T and <b>bold</b>", a line break and "words". The
  // analyzer then decodes the entity, drops the tags and removes the line break without putting a
  // space in its place, hence "boldwords".
  EXPECT_EQ(utf16_to_utf8(a.title), "AT&T and boldwords");
  EXPECT_EQ(a.description, u" ");
  EXPECT_EQ(a.guid, u"g1");
  // With two enclosures the first one wins, and its address is trimmed like the link and the guid.
  EXPECT_EQ(a.mediaUrl, u"http://x.example/1.mp3");
  // Tags are stripped from item titles but kept in descriptions, which carry HTML.
  EXPECT_EQ(c->articles[1].description, u"<p>kept <b>html</b></p>");
  // A date that cannot be read leaves the article undated; it does not make the analysis fail.
  EXPECT_EQ(c->articles[1].pubDate.wYear, 0);

  // "protected": "yes" leaves the flag as it was, "false" clears it.
  EXPECT_TRUE(Read("<rss><channel><protected>yes</protected></channel></rss>", kChannelProtected)->flags & kChannelProtected);
  EXPECT_FALSE(Read("<rss><channel><protected>yes</protected></channel></rss>")->flags & kChannelProtected);
  // "TRUE" above and "False" here show that the word is compared without regard to case.
  EXPECT_FALSE(Read("<rss><channel><protected>False</protected></channel></rss>", kChannelProtected)->flags &
               kChannelProtected);
}

TEST(FeedAnalyzers, WhichDateAChannelEndsWith) {
  // Fixes the time zone so that the expected date texts do not depend on the machine that runs the
  // test.
  platform::set_time_zone("UTC");
  // RSS 2.0: without channel date, the first item's date in document order (not the newest).
  auto first = Read(
      "<rss version=\"2.0\"><channel><item><pubDate>2007-10-01 10:00:00</pubDate></item>"
      "<item><pubDate>2007-10-05 10:00:00</pubDate></item></channel></rss>");
  EXPECT_EQ(Date(first->pubDate), "2007-10-01 10:00:00");
  // RSS 2.0's channel pubDate only fills an empty date; 0.92's lastBuildDate replaces it.
  const std::string v2 = "<rss version=\"2.0\"><channel><pubDate>2007-09-09 09:09:09</pubDate></channel></rss>";
  const std::string v092 = "<rss version=\"0.92\"><channel><lastBuildDate>2007-09-09 09:09:09</lastBuildDate></channel></rss>";
  for (const auto& [xml, kept] : {std::pair{v2, true}, std::pair{v092, false}}) {
    CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
    // The third field of SYSTEMTIME is the day of the week, so these values mean 2008-01-02
    // 03:04:05. The date is later than the one in the documents, so the 0.92 case also shows that
    // an older date replaces a newer one.
    channel->pubDate = SYSTEMTIME{2008, 1, 0, 2, 3, 4, 5, 0};
    ASSERT_EQ(AnalyzeFeedDocument(Document(xml).get(), channel.get()), kRssDone);
    EXPECT_EQ(Date(channel->pubDate), kept ? "2008-01-02 03:04:05" : "2007-09-09 09:09:09") << xml;
  }
}

TEST(FeedAnalyzers, AtomContentSummaryAndLinks) {
  auto c = Read(
      "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>T</title><link rel=\"self\" href=\"http://a/self\"/>"
      "<link href=\"http://a/\"/><updated>2007-10-12T09:55:27Z</updated>"
      "<entry><title>both</title><summary>s</summary><content>c</content><link href=\"http://a/1\"/><link href=\"http://a/1b\"/></entry>"
      "<entry><title>neither</title></entry>"
      "<entry><title>x</title><content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\"><a href=\"http://a/z\">z</a></div></content></entry>"
      "</feed>");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->link, u"http://a/self");  // the first link, whatever its relation
  EXPECT_EQ(c->pubDate.wYear, 2007);
  EXPECT_EQ(c->description, u"");
  ASSERT_EQ(c->articles.GetCount(), 3);
  // The content wins although the summary comes first in the entry.
  EXPECT_EQ(c->articles[0].description, u"c");
  EXPECT_EQ(c->articles[0].link, u"http://a/1");
  EXPECT_EQ(c->articles[1].description, u" ");
  const std::string xhtml = utf16_to_utf8(c->articles[2].description);
  // XHTML content is stored as markup, not as its bare text. Searching for the inner link leaves
  // open how the surrounding div is written out.
  EXPECT_NE(xhtml.find("<a href=\"http://a/z\">z</a>"), std::string::npos) << xhtml;
}

TEST(FeedAnalyzers, RssOneReadsItemsBesideTheChannelOnly) {
  const std::string head = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\" "
                           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
  auto beside = Read(head + "<channel><title>C</title><dc:date>2007-10-12T09:55:27+08:00</dc:date></channel>"
                            "<item><title>I</title><link> http://r/1 </link></item></rdf:RDF>");
  ASSERT_TRUE(beside);
  ASSERT_EQ(beside->articles.GetCount(), 1);
  // This item has no guid of its own, so the trimmed link serves as one.
  EXPECT_EQ(beside->articles[0].guid, u"http://r/1");
  EXPECT_EQ(beside->articles[0].link, u"http://r/1");
  EXPECT_EQ(beside->pubDate.wYear, 2007);
  auto inside = Read(head + "<channel><title>C</title><item><title>I</title></item></channel></rdf:RDF>");
  ASSERT_TRUE(inside);
  // The document is accepted because it has a channel, but an item nested inside that channel is
  // not read.
  EXPECT_EQ(inside->articles.GetCount(), 0);
}

TEST(FeedLoader, ImageAddressesAreCleanedAndResolved) {
  struct Case {
    const char16_t* src;
    const char16_t* base;
    const char16_t* address;
  } cases[] = {
      {u"http://i/a.png?x=1&AMP;y=2&amp;z=3&Amp;w&AMp;v&AmP;u", u"", u"http://i/a.png?x=1&y=2&z=3&w&v&u"},
      {u"HTTP://i/a.png", u"http://b/c/d.html", u"HTTP://i/a.png"},
      {u"pics/r.png", u"http://b/c/d.html?q=1", u"http://b/c/pics/r.png"},
      {u"/r.png", u"http://b:8080/c/d.html", u"http://b:8080/r.png"},
      {u"//cdn/r.png", u"https://b/c/", u"https://cdn/r.png"},
      {u"r.png", u"http://b", u"http://b/r.png"},
      {u"r.png", u"", u"r.png"},
      {u" \nhttp://i/a.png\t", u"", u"http://i/a.png"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(utf16_to_utf8(CPelmoRssLoaderXml::ImageAddress(c.src, c.base)), utf16_to_utf8(c.address))
        << utf16_to_utf8(c.src);
}

TEST(FeedLoader, Options) {
  CZrSafeObjectPtr<CPelmoRssLoaderXml> loader(new CPelmoRssLoaderXml);
  EXPECT_EQ(loader->SetOption(kLoaderOptionReserve, 4096), kRssDone);
  EXPECT_EQ(loader->reserveBytes, 4096u);
  EXPECT_EQ(loader->SetOption(kLoaderOptionImages, 1), kRssDone);
  // Comparing the whole value, not one bit, also shows that a new loader starts with no other flag
  // set.
  EXPECT_EQ(loader->flags, kLoaderDownloadImages);
  EXPECT_EQ(loader->SetOption(kLoaderOptionImages, 0), kRssDone);
  EXPECT_EQ(loader->flags, 0u);
  // Pointer options travel as integers in the ULONG_PTR argument. The stored folder gains a
  // closing backslash, so a file name can be appended directly.
  EXPECT_EQ(loader->SetOption(kLoaderOptionTempFolder, reinterpret_cast<ULONG_PTR>(u"\\temp")), kRssDone);
  EXPECT_EQ(loader->tempFolder, u"\\temp\\");
  ULONG_PTR value = 0;
  EXPECT_EQ(loader->GetOption(kLoaderOptionGetHttp, &value), kRssDone);
  EXPECT_EQ(reinterpret_cast<CPelmoRssHttp*>(value), loader->http);
  EXPECT_EQ(loader->GetOption(kLoaderOptionGetHttp, nullptr), kRssMissingArgument);
  CPelmoRssHttp* other = new CPelmoRssHttp;
  // Takes the test's own reference. The loader adds a second one when the option is set, so the
  // Release below drops the count from 2 to 1.
  other->AddRef();
  EXPECT_EQ(loader->SetOption(kLoaderOptionHttp, reinterpret_cast<ULONG_PTR>(other)), kRssDone);
  EXPECT_EQ(loader->http, other);
  EXPECT_EQ(other->Release(), 1);  // the loader holds its own reference
  EXPECT_EQ(loader->SetOption(0x7777, 1), kRssUnsupported);
  EXPECT_EQ(loader->GetOption(0x7777, &value), kRssUnsupported);
  EXPECT_EQ(loader->Reserved2(), kRssUnsupported);
}

}  // namespace
