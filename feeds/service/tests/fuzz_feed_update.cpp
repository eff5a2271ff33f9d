// Feeds from outside: any document goes through the format detection and its analyzer into a
// channel and is merged with a channel of a few stored articles. Nothing may crash, and the
// merge must hand out each id once, within the channel's own range.
//
// Input: UTF-16LE text after a byte-order mark FF FE, else UTF-8 (invalid sequences replaced).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "feeds/service/rss_loader_xml.h"
#include "feeds/service/rss_model.h"
#include "feeds/service/tests/fuzz_support.h"
#include "platform/api/com.h"

namespace {

using fuzz_support::InputText;

// Channel 3 with stored articles: kept, read, new, one carrying another channel's id, and
// keys that fixture feeds use.
CZrSafeObjectPtr<CPelmoRssChannel> StoredChannel() {
  CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
  channel->id = 3;
  CPelmoRssArticleList list;
  const struct {
    LONG sequence;
    DWORD status;
    const char16_t* guid;
    const char16_t* link;
  } stored[] = {{1, kArticleKept, u"news-1", u""},         {4, kArticleRead, u"", u"http://rdf.example.net/a"},
                {5, kArticleNew, u"urn:uuid:1", u""},      {65535, kArticleKept | kArticleRead, u"", u""},
                {(4 << 16) + 2 - (3 << 16), 0, u"g", u""}, {7, kArticleChanged, u"", u"http://same.example.com/"}};
  for (const auto& s : stored) {
    CPelmoRssArticle& a = list.Append();
    a.id = (3 << 16) + s.sequence;
    a.status = s.status;
    a.guid = s.guid;
    a.link = s.link;
    a.title = u"Alpha";
    a.pubDate = SYSTEMTIME{2007, 10, 0, 12, 9, 0, 0, 0};
  }
  channel->SetArticles(list);
  return channel;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_support::FuzzDevice device("feed", true);
  const std::u16string text = InputText(data, size);
  platform::ComRef<IXMLDOMDocument> document;
  if (FAILED(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                              document.put_void())))
    std::abort();
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (document->loadXML(text.c_str(), &loaded) != S_OK || loaded != VARIANT_TRUE) return 0;

  CZrSafeObjectPtr<CPelmoRssChannel> fresh(new CPelmoRssChannel);
  fresh->id = 3;
  if (AnalyzeFeedDocument(document.get(), fresh.get()) != kRssDone) return 0;
  const std::int32_t parsed = fresh->articles.GetCount();
  for (const CPelmoRssArticle& a : fresh->articles)
    if (a.description.empty() || a.id != 0 || a.status != 0) std::abort();

  CZrSafeObjectPtr<CPelmoRssChannel> channel = StoredChannel();
  channel->Merge(fresh.get());
  std::set<LONG> ids;
  for (const CPelmoRssArticle& a : fresh->articles) {
    if ((a.id >> 16) != 3 || (a.id & 0xFFFF) == 0 || !ids.insert(a.id).second) std::abort();
  }
  // Every parsed item stays (there are free sequences), plus the kept articles that left.
  if (fresh->articles.GetCount() < parsed || fresh->articles.GetCount() > parsed + 2) std::abort();
  return 0;
}
