/*
 * Serves both ends of the headline exchange. On the reader's side `TickerItemWriter::Open` checks
 * a mapped block once and keeps the accepted offsets, one of the two walks picks an article and
 * copies it while the channel's model lock is held, and `WriteTickerItem` puts that copy into the
 * block, so writing needs no lock. Picture paths are resolved and confined to the cache folder on
 * the way. On the ticker's side `TickerRequestBlock` creates the mapping, posts the request with
 * its thread id and waits for the reply before the texts are read.
 */
#include "feeds/service/rss_ticker.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "feeds/service/html_text.h"
#include "feeds/service/pelmo_rss_service.h"
#include "platform/api/mapping.h"
#include "platform/api/sync.h"
#include "platform/api/threads.h"
#include "platform/api/time.h"
#include "platform/api/user.h"
#include "platform/api/wide_format.h"
#include "platform/base/text.h"

namespace {

// The fixed fields in front of the item's buffers. Only these must fit behind the item's offset,
// because each buffer has an offset of its own that is checked separately.
constexpr std::uint32_t kItemFieldsSize = 44;
// Indexed by `TickerItemWriter::Text`, as are the two offset tables below; the order of all three
// must follow that enum, and the offsets must follow the layout of `_RSS_TICKER_ITEM`.
constexpr std::uint16_t kBufferChars[4] = {kTickerChannelTitleChars, kTickerTitleChars, kTickerDescriptionChars,
                                           kTickerPictureChars};
// Where each text's capacity and buffer offset lie in the item.
constexpr std::uint32_t kCapacityField[4] = {2, 20, 22, 24};
constexpr std::uint32_t kBufferField[4] = {4, 32, 36, 40};

// Copies bytes instead of casting the pointer, since the item's offset is checked for range but
// not for alignment.
template <class T>
T ReadAt(const std::byte* block, std::uint32_t offset) {
  T value;
  std::memcpy(&value, block + offset, sizeof value);
  return value;
}

// Needs the channel's model lock. The unread count is asked for only when the request wants unread
// articles.
bool TickerWants(CPelmoRssChannel& channel, WORD flags) {
  if (!(channel.flags & kChannelTicker) && !(flags & kTickerAllChannels)) return false;
  return !(flags & kTickerUnreadOnly) || channel.GetUnreadCount() != 0;
}

// With the channel's model lock held.
void Take(TickerPick& pick, CPelmoRssChannel& channel, const CPelmoRssArticle& article) {
  pick.channelId = channel.id;
  pick.channelTitle = channel.title;
  // A whole copy, so the pick stays usable after the lock is released or the channel's list is
  // unloaded.
  pick.article = article;
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// The path's parts with "." and ".." resolved, joined by "\" behind a leading "\"; none when
// ".." would leave the root.
std::optional<std::u16string> ResolvedPath(std::u16string_view path) {
  // The parts are views into `path`. For "\a\.\b/..\c" the list grows to a, b, loses b at ".." and
  // ends as a, c, giving "\a\c". An empty path gives an empty string, not none.
  std::vector<std::u16string_view> parts;
  std::size_t at = 0;
  // `<=` lets the last part end at the path's end; `at` then becomes size + 1 and the loop stops.
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find_first_of(u"\\/", at), path.size());
    const std::u16string_view part = path.substr(at, end - at);
    if (part == u"..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::u16string out;
  for (const auto& part : parts) {
    out += u'\\';
    out += part;
  }
  return out;
}

}  // namespace

// ---- the checked block -------------------------------------------------------------------------

std::optional<TickerItemWriter> TickerItemWriter::Open(void* block, std::size_t mappedBytes) {
  // The mapped length is tested before the first read, so even the size word is read only from a
  // block long enough to hold it.
  if (!block || mappedBytes < kTickerRequestSize) return std::nullopt;
  auto* base = static_cast<std::byte*>(block);
  if (ReadAt<std::uint32_t>(base, 0) != kTickerRequestSize) return std::nullopt;
  const std::uint32_t item = ReadAt<std::uint32_t>(base, 8);
  // The subtraction is on the constant's side because `item + 44` could wrap for a huge offset.
  // The highest offset accepted is 3140 - 44 = 3096.
  if (item == 0 || item > kTickerRequestSize - kItemFieldsSize) return std::nullopt;
  TickerItemWriter writer;
  writer.block_ = base;
  writer.item_ = item;
  writer.flags_ = ReadAt<std::uint16_t>(base, item + 12);
  for (int t = 0; t < 4; ++t) {
    // Cut to the fixed buffer size first, so the range check below uses the length that can really
    // be written. A capacity of 0 means the text is not wanted, and its offset is then not looked
    // at.
    const std::uint16_t capacity = std::min(ReadAt<std::uint16_t>(base, item + kCapacityField[t]), kBufferChars[t]);
    writer.capacity_[t] = capacity;
    if (capacity == 0) continue;
    const std::uint32_t offset = ReadAt<std::uint32_t>(base, item + kBufferField[t]);
    // The first test keeps the subtraction from wrapping. At offset 3000 there are 140 bytes left,
    // so 70 characters pass and 71 refuse the whole block.
    if (offset > kTickerRequestSize || capacity * 2u > kTickerRequestSize - offset) return std::nullopt;
    writer.buffer_[t] = offset;
  }
  return writer;
}

// Checks nothing itself: callers pass only offsets that `Open` accepted, with lengths inside the
// checked ranges.
void TickerItemWriter::Put(std::uint32_t offset, const void* bytes, std::size_t n) {
  std::memcpy(block_ + offset, bytes, n);
}

void TickerItemWriter::SetChannelId(std::int16_t id) { Put(item_ + 0, &id, sizeof id); }

void TickerItemWriter::SetArticleId(LONG id) {
  const std::int32_t value = id;
  Put(item_ + 8, &value, sizeof value);
}

void TickerItemWriter::SetDate(const SYSTEMTIME& date) {
  const std::uint16_t year = date.wYear;
  const std::uint8_t parts[4] = {static_cast<std::uint8_t>(date.wMonth), static_cast<std::uint8_t>(date.wDay),
                                 static_cast<std::uint8_t>(date.wHour), static_cast<std::uint8_t>(date.wMinute)};
  Put(item_ + 14, &year, sizeof year);
  Put(item_ + 16, parts, sizeof parts);
}

void TickerItemWriter::SetText(Text text, std::u16string_view value) {
  const std::uint16_t capacity = capacity_[text];
  if (capacity == 0) return;
  // With a capacity of 64, a text of 100 characters is cut to 63 and the terminator takes the last
  // place. A capacity of 1 writes the terminator alone; 0 has to return earlier because `capacity
  // - 1u` would wrap.
  const std::size_t n = std::min<std::size_t>(value.size(), capacity - 1u);
  Put(buffer_[text], value.data(), n * sizeof(char16_t));
  const char16_t end = 0;
  Put(buffer_[text] + static_cast<std::uint32_t>(n * sizeof(char16_t)), &end, sizeof end);
}

// ---- pictures ----------------------------------------------------------------------------------

std::u16string ExtractLocalImagePath(std::u16string_view text) {
  // The search runs on a lowered copy, so tags and attributes match in either case and the path
  // returned is lower case too.
  std::u16string lower(text);
  for (char16_t& c : lower) c = AsciiLower(c);
  if (lower.find(u"<img ") == std::u16string::npos) return {};
  std::size_t src = lower.find(u"src=\"file://");
  if (src == std::u16string::npos) src = lower.find(u"src='file://");
  if (src == std::u16string::npos) return {};
  const std::size_t start = src + 12;
  const std::size_t end = std::min(lower.find_first_of(u">'\"", start), lower.size());
  return lower.substr(start, end - start);
}

std::u16string CachePicturePath(std::u16string_view path, std::u16string_view cacheFolder) {
  if (path.empty() || cacheFolder.empty()) return {};
  std::u16string full(path);
  // No separator is put in between, so a relative path needs a `cacheFolder` that ends with one.
  if (path.size() > 1 && path[0] != u'\\' && path[0] != u'/') full = std::u16string(cacheFolder) + full;
  const auto resolved = ResolvedPath(full);
  const auto folder = ResolvedPath(cacheFolder);
  if (!resolved || !folder || folder->empty()) return {};
  // Both sides are resolved before this comparison, so ".." cannot step out of the folder
  // unnoticed. The character behind the prefix must be a separator: for the folder "\cache",
  // "\cache2\x" has "2" at index 6 and is refused. The folder itself is refused by the length
  // test.
  if (resolved->size() <= folder->size() + 1 || (*resolved)[folder->size()] != u'\\' ||
      !platform::equal_nocase(std::u16string_view(*resolved).substr(0, folder->size()), *folder))
    return {};
  return *resolved;
}

// ---- the walks ---------------------------------------------------------------------------------

TickerPick FindNextTickerArticle(const CPelmoRssChannelList& list, LONG lastId, WORD flags) {
  CPelmoRssChannelList channels = list;
  TickerPick pick;
  const std::int32_t n = channels.GetCount();
  std::int32_t first = 0, from = 0;
  if (lastId != 0) {
    // The upper half of an article id is its channel's id: 0x00030005 belongs to channel 3.
    const SHORT wanted = static_cast<SHORT>(lastId >> 16);
    for (std::int32_t k = 0; k < n; ++k) {
      CPelmoRssChannel& channel = *channels[k];
      if (channel.id != wanted) continue;
      CPelmoRssModelLock lock(channel);
      LONG index = -1;
      if (channel.FindArticle(lastId, &index)) {
        first = k;
        from = index + 1;
      } else {
        // The article is gone and its place unknown, so the walk goes on with the next channel. If
        // the channel itself is not in the list, `first` stays 0 and the walk starts over.
        first = k + 1;
      }
      break;
    }
  }
  // `from` counts for the starting channel only; the loop step sets it back to 0, also after a
  // `continue`. If it equals the article count, the inner loop ends at once.
  for (std::int32_t k = first; k < n; ++k, from = 0) {
    CPelmoRssChannel& channel = *channels[k];
    pick.channel = channels[k];
    CPelmoRssModelLock lock(channel);
    if (!TickerWants(channel, flags)) continue;
    CPelmoRssArticleList articles = channel.GetArticles();
    for (std::int32_t i = from; i < articles.GetCount(); ++i) {
      if ((flags & kTickerUnreadOnly) && articles[i].IsRead()) continue;
      Take(pick, channel, articles[i]);
      return pick;
    }
    channel.Unload();
  }
  return pick;
}

// Mirrors the forward walk from the end of the list. An unknown channel id starts at the last
// channel.
TickerPick FindPrevTickerArticle(const CPelmoRssChannelList& list, LONG lastId, WORD flags) {
  CPelmoRssChannelList channels = list;
  TickerPick pick;
  const std::int32_t n = channels.GetCount();
  std::int32_t first = n - 1, from = -1;  // -1: the channel's last article
  if (lastId != 0) {
    const SHORT wanted = static_cast<SHORT>(lastId >> 16);
    for (std::int32_t k = n - 1; k >= 0; --k) {
      CPelmoRssChannel& channel = *channels[k];
      if (channel.id != wanted) continue;
      CPelmoRssModelLock lock(channel);
      LONG index = -1;
      // The first article has nothing before it, so index 0 moves to the previous channel just as
      // a vanished article does.
      if (channel.FindArticle(lastId, &index) && index > 0) {
        first = k;
        from = index - 1;
      } else {
        first = k - 1;
      }
      break;
    }
  }
  for (std::int32_t k = first; k >= 0; --k, from = -1) {
    CPelmoRssChannel& channel = *channels[k];
    pick.channel = channels[k];
    CPelmoRssModelLock lock(channel);
    if (!(channel.flags & kChannelTicker) && !(flags & kTickerAllChannels)) continue;
    if (channel.GetArticleCount() == 0) continue;
    if ((flags & kTickerUnreadOnly) && channel.GetUnreadCount() == 0) continue;
    CPelmoRssArticleList articles = channel.GetArticles();
    const std::int32_t last = articles.GetCount() - 1;
    // The lock was released between the search and this loop, so the list may be shorter by now
    // and `from` is limited to its last index.
    for (std::int32_t i = from < 0 ? last : std::min(from, last); i >= 0; --i) {
      if ((flags & kTickerUnreadOnly) && articles[i].IsRead()) continue;
      Take(pick, channel, articles[i]);
      return pick;
    }
    channel.Unload();
  }
  return pick;
}

// Without an article only the two ids are written; the texts and the date keep their earlier
// contents, so a ticker has to look at the ids first.
void WriteTickerItem(TickerItemWriter& item, const TickerPick& pick, std::u16string_view cacheFolder) {
  if (!pick.channel || !pick.article) {
    item.SetChannelId(0);
    item.SetArticleId(0);
    return;
  }
  const CPelmoRssArticle& article = *pick.article;
  item.SetChannelId(pick.channelId);
  item.SetText(TickerItemWriter::kChannelTitle, pick.channelTitle);
  item.SetArticleId(article.id);
  item.SetDate(article.pubDate);
  item.SetText(TickerItemWriter::kTitle, article.title);
  if (item.Capacity(TickerItemWriter::kPicture))
    item.SetText(TickerItemWriter::kPicture, CachePicturePath(ExtractLocalImagePath(article.description), cacheFolder));
  // Inside this branch the capacity is at least 1, so `capacity - 1`, the limit given to the
  // decoder, cannot go below 0.
  if (const std::uint16_t capacity = item.Capacity(TickerItemWriter::kDescription)) {
    if (item.Flags() & kTickerPlainText)
      item.SetText(TickerItemWriter::kDescription, DecodeHtmlEntities(article.description, capacity - 1));
    else
      item.SetText(TickerItemWriter::kDescription, article.description);
  }
}

// ---- the ticker's side -------------------------------------------------------------------------

TickerRequestBlock::TickerRequestBlock() : owner_(GetCurrentThreadId()) {
  // The name comes from the same thread id that `Ask` posts, which lets the receiver work out
  // which mapping to open.
  mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kTickerRequestSize,
                                TickerRequestName(owner_).c_str());
  if (mapping_)
    view_ = static_cast<_RSS_TICKER_REQUEST*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, kTickerRequestSize));
  // If either step failed, `view_` stays null; `Block`, `Prepare` and `Text` use it unchecked, so
  // `IsOpen` has to be asked first.
  if (view_) Prepare(0, true);
}

TickerRequestBlock::~TickerRequestBlock() {
  if (view_) UnmapViewOfFile(view_);
  if (mapping_) CloseHandle(mapping_);
}

// Must run on the thread that constructed the block: the id posted is that thread's, while the
// replies are taken from the calling thread's queue.
std::optional<LPARAM> TickerRequestBlock::Ask(DWORD serviceThread, UINT message, LONG lastId, DWORD ms) {
  MSG msg{};
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the answer needs a queue to land in
  if (!serviceThread || !PostThreadMessageW(serviceThread, message, static_cast<WPARAM>(lastId), owner_))
    return std::nullopt;
  const DWORD start = GetTickCount();
  for (;;) {
    while (PeekMessageW(&msg, nullptr, WM_RSS_REPLY, WM_RSS_REPLY, PM_REMOVE))
      if (msg.wParam == message) return msg.lParam;
    // An unsigned difference, which stays right when the tick count wraps to 0.
    const DWORD passed = GetTickCount() - start;
    if (passed >= ms) return std::nullopt;
    // Any message can end this wait, so the loop looks for the reply again and waits only for the
    // time that is left.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - passed, QS_ALLINPUT);
  }
}

// Stops at the fixed buffer size as well, so a text without a terminator is not read past its
// buffer.
std::u16string TickerRequestBlock::Text(TickerItemWriter::Text text) const {
  const _RSS_TICKER_ITEM& item = view_->itemRecord;
  const char16_t* buffers[4] = {item.channelTitleBuffer, item.titleBuffer, item.descriptionBuffer, item.pictureBuffer};
  const char16_t* buffer = buffers[text];
  std::size_t n = 0;
  while (n < kBufferChars[text] && buffer[n]) ++n;
  return std::u16string(buffer, n);
}
