// Feed texts from outside: dates, HTML descriptions (tree, write-back, search), entity
// decoding and word breaks. The input is read as UTF-16LE.
#include <cstddef>
#include <cstdint>
#include <string>

#include "feeds/service/feed_date.h"
#include "feeds/service/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  SYSTEMTIME when{};
  ParseFeedDateText(text, &when);
  CPelmoRssHtmlTree tree;
  tree.Parse(text);
  std::u16string back = tree.ToText();
  CPelmoRssHtmlTree again;
  again.Parse(back);
  auto links = tree.FindTags(u"a", u"href", u"pelmorss://");
  for (std::int32_t i = 0; i < links.GetCount(); ++i) CPelmoRssHtmlTree::FindParameter(links[i], u"href");
  DecodeHtmlEntities(text, static_cast<int>(text.size()) + 2);
  InsertWordBreaks(text, 10);
  return 0;
}
