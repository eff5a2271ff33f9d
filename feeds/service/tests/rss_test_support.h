// Shared by the feed model's tests and the feed tool's: channel lists built in code, and a
// set written out as lines of text so that two sets compare as strings.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "feeds/service/rss_model.h"
#include "platform/api/wide_format.h"
#include "platform/base/text.h"

namespace rss_test {

inline std::string u8(const std::u16string& text) { return platform::utf16_to_utf8(text); }
inline std::u16string u16(const std::string& text) { return platform::utf8_to_utf16(text); }

#ifdef FEEDS_OPML_DATA
// The bytes of a file of feeds/service/tests/data.
inline std::string FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(FEEDS_OPML_DATA) + "/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
#endif

// A channel outside any set.
inline CZrSafeObjectPtr<CPelmoRssChannel> MakeChannel(const std::u16string& url, SHORT id = 0,
                                                      const std::u16string& name = u"") {
  CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
  channel->url = url;
  channel->id = id;
  channel->name = name.empty() ? url : name;
  return channel;
}

// `count` channels in ten categories, every fifth in the default category; `variant` makes the
// texts of one list differ from another's everywhere.
inline void BuildChannelList(CPelmoRssCategorys& set, char variant, int count) {
  for (int i = 1; i <= count; ++i) {
    std::u16string n = platform::format_wide_text(u"%c%d", variant, i);
    CZrSafeObjectPtr<CPelmoRssChannel> channel = MakeChannel(u"http://feeds.example.com/" + n + u".xml", 0,
                                                             u"\u9891\u9053 " + n);
    channel->title = i % 3 == 0 ? std::u16string() : u"Title " + n;
    channel->description = i % 4 == 0 ? std::u16string() : u"About " + n + u" & more";
    channel->flags = static_cast<WORD>(i % 8);
    std::u16string category = i % 5 == 0 ? std::u16string() : platform::format_wide_text(u"Category %c%d", variant, i % 10);
    set.AddChannel(channel.get(), category);
  }
}

inline void DescribeChannels(CPelmoRssCategory& category, std::string& out) {
  for (std::int32_t i = 0; i < category.GetCount(); ++i) {
    const CPelmoRssChannel& c = *category[i];
    out += "  " + std::to_string(c.id) + " " + u8(c.fileName) + " flags " + std::to_string(c.flags & kChannelOpmlFlags) +
           " name=" + u8(c.name) + " url=" + u8(c.url) + " title=" + u8(c.title) + " description=" +
           u8(c.description) + "\n";
  }
}

// Categories in order with their channels, then the default category: every property that the
// channel list file keeps.
inline std::string Describe(CPelmoRssCategorys& set) {
  std::string out;
  for (std::int32_t i = 0; i < set.categories.GetCount(); ++i) {
    CPelmoRssCategory& category = *set.categories[i];
    out += "category " + std::to_string(category.id) + " " + u8(category.name) + "\n";
    DescribeChannels(category, out);
  }
  out += "default\n";
  DescribeChannels(*set.defaultCategory, out);
  out += "channels " + std::to_string(set.channels.GetCount()) + "\n";
  return out;
}

}  // namespace rss_test
