// The request block's name and layout, which the reader and the ticker both use.
#include <cstddef>
#include <cstring>

#include "feeds/service/rss_ticker.h"
#include "platform/api/wide_format.h"

std::u16string TickerRequestName(DWORD threadId) {
  // Eight zero-padded hex digits keep the name's length fixed: thread 0x1A2C gives
  // _pelmorss_00001a2c.
  return platform::format_wide_text(u"_pelmorss_%08x", static_cast<unsigned>(threadId));
}

void InitTickerRequest(_RSS_TICKER_REQUEST& block, DWORD threadId, WORD flags, bool picture) {
  std::memset(&block, 0, sizeof block);
  block.size = kTickerRequestSize;
  block.threadId = threadId;
  block.item = offsetof(_RSS_TICKER_REQUEST, itemRecord);
  _RSS_TICKER_ITEM& item = block.itemRecord;
  // The text places below are offsets from the start of the block, not pointers, so they hold
  // wherever the block lies in memory.
  const std::uint32_t base = block.item;
  item.channelTitleCapacity = kTickerChannelTitleChars;
  item.channelTitle = base + offsetof(_RSS_TICKER_ITEM, channelTitleBuffer);
  item.titleCapacity = kTickerTitleChars;
  item.title = base + offsetof(_RSS_TICKER_ITEM, titleBuffer);
  item.descriptionCapacity = kTickerDescriptionChars;
  item.description = base + offsetof(_RSS_TICKER_ITEM, descriptionBuffer);
  // Without a picture the capacity is 0, though the offset below is filled in either way.
  item.pictureCapacity = picture ? kTickerPictureChars : 0;
  item.picture = base + offsetof(_RSS_TICKER_ITEM, pictureBuffer);
  item.flags = flags;
}
