// The ticker's side of the headline exchange as the reader sees it: the request block that a
// ticker thread creates and the reader fills, its checked view, the picture path of an article
// and the two walks over the channels.
//
// The block is another program's memory: every offset and capacity in it is checked against the
// block and against the item's fixed buffers before anything is written, and a block that does
// not pass is left as it is. Offset fields count from the block's start (a block is mapped at a
// different address in every program).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "feeds/service/rss_model.h"
#include "platform/api/types.h"

// The request flags of the item.
inline constexpr WORD kTickerUnreadOnly = 0x0004;
inline constexpr WORD kTickerPlainText = 0x0100;
inline constexpr WORD kTickerAllChannels = 0x0200;

// The item's text buffers, in characters.
inline constexpr std::uint16_t kTickerChannelTitleChars = 64;
inline constexpr std::uint16_t kTickerTitleChars = 128;
inline constexpr std::uint16_t kTickerDescriptionChars = 1024;
inline constexpr std::uint16_t kTickerPictureChars = 260;

struct _RSS_TICKER_ITEM {
  std::int16_t channelId;               // reader; 0 when none
  std::uint16_t channelTitleCapacity;   // ticker
  std::uint32_t channelTitle;           // ticker: offset of the buffer from the block's start
  std::int32_t articleId;               // reader; 0 when none
  std::uint16_t flags;                  // ticker: kTicker...
  std::uint16_t year;                   // reader: the article's publication time
  std::uint8_t month;
  std::uint8_t day;
  std::uint8_t hour;
  std::uint8_t minute;
  std::uint16_t titleCapacity;          // ticker
  std::uint16_t descriptionCapacity;    // ticker
  std::uint16_t pictureCapacity;        // ticker: 0 when no picture is wanted
  std::uint8_t reserved[6];
  std::uint32_t title;                  // ticker: offsets from the block's start
  std::uint32_t description;
  std::uint32_t picture;
  char16_t channelTitleBuffer[kTickerChannelTitleChars];
  char16_t titleBuffer[kTickerTitleChars];
  char16_t descriptionBuffer[kTickerDescriptionChars];
  char16_t pictureBuffer[kTickerPictureChars];
};
static_assert(offsetof(_RSS_TICKER_ITEM, articleId) == 8);
static_assert(offsetof(_RSS_TICKER_ITEM, titleCapacity) == 20);
static_assert(offsetof(_RSS_TICKER_ITEM, title) == 32);
static_assert(offsetof(_RSS_TICKER_ITEM, channelTitleBuffer) == 44);
static_assert(offsetof(_RSS_TICKER_ITEM, titleBuffer) == 172);
static_assert(offsetof(_RSS_TICKER_ITEM, descriptionBuffer) == 428);
static_assert(offsetof(_RSS_TICKER_ITEM, pictureBuffer) == 2476);
static_assert(sizeof(_RSS_TICKER_ITEM) == 2996);

struct _RSS_TICKER_REQUEST {
  std::uint32_t size;      // 3140
  std::uint32_t threadId;  // the ticker thread that created the block
  std::uint32_t item;      // offset of the item from the block's start (144)
  std::uint8_t reserved[132];
  _RSS_TICKER_ITEM itemRecord;
};
static_assert(offsetof(_RSS_TICKER_REQUEST, itemRecord) == 144);
static_assert(sizeof(_RSS_TICKER_REQUEST) == 3140);

inline constexpr std::uint32_t kTickerRequestSize = sizeof(_RSS_TICKER_REQUEST);

// "_pelmorss_%08x" of the ticker thread's id.
std::u16string TickerRequestName(DWORD threadId);

// Lays out a fresh block as a ticker makes it: size, owner, the item at 144, the buffers behind
// it with their full capacities (the picture's 0 when none is wanted) and the flags.
void InitTickerRequest(_RSS_TICKER_REQUEST& block, DWORD threadId, WORD flags, bool picture);

// A request block whose offsets and capacities were checked once, when it was opened; the
// values are read once, so a ticker that changes them meanwhile cannot move a write.
class TickerItemWriter {
 public:
  enum Text { kChannelTitle, kTitle, kDescription, kPicture };

  // Null for a block shorter than 3140 bytes, a size word other than 3140, an item that is
  // missing or does not fit, or a wanted text whose buffer does not lie inside the block.
  // Capacities above their buffers are cut to them.
  static std::optional<TickerItemWriter> Open(void* block, std::size_t mappedBytes);

  WORD Flags() const { return flags_; }
  std::uint16_t Capacity(Text text) const { return capacity_[text]; }
  void SetChannelId(std::int16_t id);
  void SetArticleId(LONG id);
  void SetDate(const SYSTEMTIME& date);
  // Cut to capacity - 1 characters and terminated; nothing for a capacity of 0.
  void SetText(Text text, std::u16string_view value);

 private:
  TickerItemWriter() = default;
  void Put(std::uint32_t offset, const void* bytes, std::size_t n);

  std::byte* block_ = nullptr;
  std::uint32_t item_ = 0;
  WORD flags_ = 0;
  std::uint16_t capacity_[4] = {};
  std::uint32_t buffer_[4] = {};
};

// The path of the first locally stored picture of an article's text ("<img " with a src of
// "file://..."), in lower case; empty when there is none.
std::u16string ExtractLocalImagePath(std::u16string_view text);

// The picture path the ticker may open: `path` with `cacheFolder` in front when it is relative,
// "." and ".." resolved; empty unless it lies inside the cache folder (compared without regard
// to case).
std::u16string CachePicturePath(std::u16string_view path, std::u16string_view cacheFolder);

// What a walk found: the last channel it looked at and a copy of the article, taken under the
// model lock, or no article.
struct TickerPick {
  CZrSafeObjectPtr<CPelmoRssChannel> channel;
  SHORT channelId = 0;
  std::u16string channelTitle;
  std::optional<CPelmoRssArticle> article;
};

// The article after `lastId` (0: the first) in list order, or before it (0: the last), with the
// request's flags. Channels that give nothing have their article lists unloaded. No
// wrap-around.
TickerPick FindNextTickerArticle(const CPelmoRssChannelList& channels, LONG lastId, WORD flags);
TickerPick FindPrevTickerArticle(const CPelmoRssChannelList& channels, LONG lastId, WORD flags);

// Writes the reader's fields of the item: ids 0 only without an article.
void WriteTickerItem(TickerItemWriter& item, const TickerPick& pick, std::u16string_view cacheFolder);

// The ticker's side of one request block, as the ticker probe and the tests play it: the block
// of the calling thread, laid out as a ticker makes it.
class TickerRequestBlock {
 public:
  TickerRequestBlock();
  ~TickerRequestBlock();
  TickerRequestBlock(const TickerRequestBlock&) = delete;
  TickerRequestBlock& operator=(const TickerRequestBlock&) = delete;

  bool IsOpen() const { return view_ != nullptr; }
  _RSS_TICKER_REQUEST& Block() { return *view_; }
  // A fresh layout with these flags; the picture's capacity 0 when none is wanted.
  void Prepare(WORD flags, bool picture) { InitTickerRequest(*view_, owner_, flags, picture); }
  // Posts the request (WM_RSS_NEXT_ITEM or WM_RSS_PREV_ITEM) to the service's thread and waits
  // at most `ms` for its WM_RSS_REPLY; the reply's lParam, or none. Earlier replies to other
  // requests are dropped; other messages stay queued.
  std::optional<LPARAM> Ask(DWORD serviceThread, UINT message, LONG lastId, DWORD ms = 1000);
  // A text of the item: its buffer up to the terminator or the capacity.
  std::u16string Text(TickerItemWriter::Text text) const;

 private:
  DWORD owner_ = 0;
  HANDLE mapping_ = nullptr;
  _RSS_TICKER_REQUEST* view_ = nullptr;
};
