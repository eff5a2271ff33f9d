// Request blocks from another program: the first four bytes are the article id shown last, the
// fifth chooses the next (even) or previous (odd) walk, and the rest is the block as mapped, of
// any size. The reader checks the block and fills its item from a small set of channels in
// memory; AddressSanitizer sees any write outside the block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "feeds/service/rss_ticker.h"

namespace {

void BuildChannels(CPelmoRssCategorys& set) {
  const char16_t* descriptions[] = {
      u"<img src=\"file://0001_1.img\">first", u"<p>text &amp; more</p><img src='file://..\\..\\x.png'>",
      u"<IMG SRC=\"file://\\Windows\\x.png\">", u"no picture at all, but a long text that goes on and on"};
  for (SHORT c = 1; c <= 3; ++c) {
    CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
    channel->id = c;
    channel->url = u"http://example.com/" + std::u16string(1, static_cast<char16_t>(u'0' + c));
    channel->title = std::u16string(c * 30, u'T');
    channel->flags = c == 2 ? kChannelAutoUpdate : (kChannelTicker | kChannelAutoUpdate);
    set.AddChannel(channel.get(), u"");
    CPelmoRssArticleList list;
    for (int i = 1; i <= 4; ++i) {
      CPelmoRssArticle& a = list.Append();
      a.id = (static_cast<LONG>(c) << 16) | i;
      a.title = std::u16string(static_cast<std::size_t>(i * 50), u'a');
      a.description = descriptions[(i + c) % 4];
      if (i == 4) a.description += std::u16string(1500, u'd');
      a.status = (i + c) % 3 == 0 ? kArticleRead : 0;
      a.pubDate = SYSTEMTIME{2007, 10, 5, 12, 9, static_cast<WORD>(i), 0, 0};
    }
    channel->SetArticles(list);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  std::int32_t lastId = 0;
  std::memcpy(&lastId, data, 4);
  const bool next = (data[4] & 1) == 0;
  // The block on the heap, exactly as large as the input gives it.
  const std::size_t blockSize = size - 5;
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[blockSize ? blockSize : 1]);
  if (blockSize) std::memcpy(block.get(), data + 5, blockSize);
  std::optional<TickerItemWriter> item = TickerItemWriter::Open(block.get(), blockSize);
  if (!item) return 0;
  CPelmoRssCategorys set;
  BuildChannels(set);
  const TickerPick pick = next ? FindNextTickerArticle(set.channels, lastId, item->Flags())
                               : FindPrevTickerArticle(set.channels, lastId, item->Flags());
  WriteTickerItem(*item, pick, u"\\Storage Card\\Fenmoor\\cache\\");
  set.Clear();
  return 0;
}
