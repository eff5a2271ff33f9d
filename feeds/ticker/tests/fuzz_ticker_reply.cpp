// Reply blocks from another program, as the ticker reads an item out of its request block. The
// first byte chooses the request's flags (bit 0 unread only), whether a picture was asked for
// (bit 1) and whether the rest lands on a block the ticker laid out itself, keeping its own fields
// (bit 2; otherwise the rest is the block as mapped, of any size); the next four bytes are the
// owner's thread id. A reply that passes has every text within its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "feeds/service/rss_ticker.h"
#include "feeds/ticker/fenmoor_ticker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const WORD flags = (data[0] & 1) ? (kTickerPlainText | kTickerUnreadOnly) : kTickerPlainText;
  const bool picture = (data[0] & 2) != 0;
  DWORD owner = 0;
  std::memcpy(&owner, data + 1, 4);
  data += 5;
  size -= 5;
  std::vector<std::uint8_t> block;
  if (data[-5] & 4) {
    _RSS_TICKER_REQUEST laid;
    InitTickerRequest(laid, owner, flags, picture);
    block.resize(sizeof laid);
    std::memcpy(block.data(), &laid, sizeof laid);
    // The reader's fields and the buffers from the input; the ticker's own fields stay.
    constexpr std::size_t item = offsetof(_RSS_TICKER_REQUEST, itemRecord);
    const std::size_t readerFields[][2] = {{item + 0, 2}, {item + 8, 4}, {item + 14, 6},
                                           {item + offsetof(_RSS_TICKER_ITEM, channelTitleBuffer), 2996 - 44}};
    std::size_t at = 0;
    for (const auto& [offset, n] : readerFields) {
      const std::size_t take = std::min(n, size - std::min(size, at));
      std::memcpy(block.data() + offset, data + at, take);
      at += take;
    }
  } else {
    block.assign(data, data + size);
  }
  const auto reply = ReadTickerReply(block.empty() ? nullptr : block.data(), block.size(), owner, flags, picture);
  if (!reply) return 0;
  if (reply->channelTitle.size() >= kTickerChannelTitleChars || reply->title.size() >= kTickerTitleChars ||
      reply->description.size() >= kTickerDescriptionChars || reply->picture.size() >= kTickerPictureChars ||
      (!picture && !reply->picture.empty()))
    std::abort();
  return 0;
}
