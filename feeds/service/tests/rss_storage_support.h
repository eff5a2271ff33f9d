// Shared by the storage's tests, its saver program and the feed tool's tests: channels with
// article lists built in code, and a channel's articles as text so that two lists compare as
// strings.
#pragma once

#include <cstdio>
#include <string>

#include "feeds/service/rss_model.h"
#include "feeds/service/rss_storage_neat.h"
#include "platform/api/wide_format.h"
#include "platform/base/text.h"

namespace storage_test {

// The storage root of the tests.
inline constexpr char16_t kRoot[] = u"\\My Documents\\Fenmoor\\";

// A channel of `count` articles whose texts carry `variant`; every seventh article is read,
// every third has Chinese texts.
inline CZrSafeObjectPtr<CPelmoRssChannel> MakeStoredChannel(SHORT id, int count, char16_t variant) {
  CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
  channel->id = id;
  channel->fileName = ChannelFileName(id);
  channel->url = platform::format_wide_text(u"http://feeds.example.com/%d.xml", id);
  CPelmoRssArticleList list;
  for (int i = 1; i <= count; ++i) {
    CPelmoRssArticle& a = list.Append();
    a.id = (static_cast<LONG>(id) << 16) | i;
    a.status = (i % 7 == 0 ? kArticleRead : 0) | (i % 5 == 0 ? kArticleKept : 0) | 0x00020000;
    a.pubDate = SYSTEMTIME{static_cast<WORD>(2006 + i % 3), static_cast<WORD>(1 + i % 12), 0,
                           static_cast<WORD>(1 + i % 28), static_cast<WORD>(i % 24), static_cast<WORD>(i % 60),
                           static_cast<WORD>((i * 7) % 60), static_cast<WORD>(i % 1000)};
    const std::u16string n = platform::format_wide_text(u"%c%d", variant, i);
    a.title = (i % 3 == 0 ? u"\u65b0\u805e " : u"News ") + n;
    a.link = u"http://example.com/" + n;
    a.description = i % 4 == 0 ? std::u16string() : u"<p>Text of " + n + u" &amp; more</p>";
    a.guid = u"guid-" + n;
    a.mediaUrl = i % 6 == 0 ? u"http://example.com/" + n + u".mp3" : std::u16string();
  }
  channel->SetArticles(list);
  return channel;
}

// Every stored property of every article, one line each.
inline std::string DescribeArticles(CPelmoRssArticleList list) {  // a copy shares the buffer
  std::string out;
  for (const CPelmoRssArticle& a : list) {
    char head[96];
    std::snprintf(head, sizeof head, "%08x %04x %04u-%02u-%02u %02u:%02u:%02u.%03u ", static_cast<unsigned>(a.id),
                  static_cast<unsigned>(a.status & 0xFFFF), a.pubDate.wYear, a.pubDate.wMonth, a.pubDate.wDay,
                  a.pubDate.wHour, a.pubDate.wMinute, a.pubDate.wSecond, a.pubDate.wMilliseconds);
    out += head + platform::utf16_to_utf8(a.title) + "|" + platform::utf16_to_utf8(a.link) + "|" +
           platform::utf16_to_utf8(a.description) + "|" + platform::utf16_to_utf8(a.guid) + "|" +
           platform::utf16_to_utf8(a.mediaUrl) + "\n";
  }
  return out;
}

// A fresh channel object of the id, unloaded, as a later run of the service would hold it.
inline CZrSafeObjectPtr<CPelmoRssChannel> FreshChannel(SHORT id) {
  CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
  channel->id = id;
  channel->fileName = ChannelFileName(id);
  return channel;
}

// The two article sets of the kill tests, channel 9: 2,000 articles each, the second with other
// texts and its first 300 articles read.
inline constexpr SHORT kKillChannel = 9;
inline CZrSafeObjectPtr<CPelmoRssChannel> KillTestChannel(int which, int count = 2000) {
  auto channel = MakeStoredChannel(kKillChannel, count, which == 0 ? u'K' : u'L');
  if (which == 1) {
    for (int i = 0; i < 300 && i < count; ++i) channel->articles[i].status |= kArticleRead;
    channel->SetArticles(channel->articles);
  }
  return channel;
}

// The article counts of the two sets of the reader test (KillTestChannel of that size).
inline constexpr int kWatchedCounts[2] = {20, 27};

}  // namespace storage_test
