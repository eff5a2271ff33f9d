/*
 * Turns a parsed feed document into a channel and its articles. DetectFeedFormat chooses a format
 * from the root's name and version, and MakeAnalyzer builds the class for it. Its Analyze passes
 * through AnalyzeAt, which locates the channel node, calls the virtual ReadChannel and then
 * ReadItems, which calls the virtual ReadItem for the nodes it finds. The channel is read first
 * because ReadItems checks whether it still lacks a date. Later versions within a family call
 * their base's readers and then read their own elements into the same objects.
 */
#include "feeds/service/rss_analyzers.h"

#include <cwctype>

#include "feeds/service/feed_date.h"
#include "feeds/service/html_text.h"

using platform::ComRef;

namespace {

ComRef<IXMLDOMNode> FirstChild(IXMLDOMNode* node, std::u16string_view name) { return FindChildElement(node, name); }

std::u16string NodeName(IXMLDOMNode* node) {
  platform::Bstr name;
  if (!node || FAILED(node->get_nodeName(name.put()))) return {};
  return std::u16string(name.view());
}

std::u16string Attribute(IXMLDOMNode* node, std::u16string_view name) {
  ComRef<IXMLDOMElement> element = ComRef<IXMLDOMNode>::share(node).as<IXMLDOMElement>();
  if (!element) return {};
  platform::ScopedVariant value;
  const std::u16string attribute(name);
  // A missing attribute, a value that is not a string and an empty string all come back as empty
  // text, so callers cannot tell them apart.
  if (element->getAttribute(attribute.c_str(), &value) != S_OK || value.vt != VT_BSTR || !value.bstrVal) return {};
  return std::u16string(value.bstrVal, SysStringLen(value.bstrVal));
}

// The attribute of the first child of that name; empty when either is missing.
std::u16string ChildAttribute(IXMLDOMNode* node, std::u16string_view child, std::u16string_view name) {
  std::u16string value;
  // E_NOTIMPL alone leads to the slower lookup through FirstChild and Attribute below; any other
  // result, failures included, is final.
  if (platform::child_element_attribute(node, child, name, value) != E_NOTIMPL) return value;  // empty unless S_OK
  ComRef<IXMLDOMNode> found = FirstChild(node, child);
  return found ? Attribute(found.get(), name) : std::u16string();
}

// Addresses and ids without the blanks, tabs and line breaks that pretty-printed feeds put
// around them.
std::u16string Trimmed(std::u16string text) {
  constexpr std::u16string_view blanks = u" \t\r\n";
  const std::size_t begin = text.find_first_not_of(blanks);
  if (begin == std::u16string::npos) return {};
  const std::size_t end = text.find_last_not_of(blanks);
  // The tail goes first, because erasing the front would shift the position held in `end`. For "\n
  // ab " begin is 2 and end is 3: erase(4) leaves "\n ab", then erase(0, 2) leaves "ab".
  text.erase(end + 1);
  text.erase(0, begin);
  return text;
}

// Changes only the ASCII letters A to Z, which is enough for comparing keywords such as "true".
std::u16string Lower(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

// Works on the title in place, so the title must already be set. The base readers call it once per
// article; derived readers do not repeat it, since a second pass could decode text that was
// escaped twice.
void DecodeTitle(CPelmoRssArticle* article) {
  article->title = DecodeHtmlEntities(article->title, static_cast<int>(article->title.size()) + 2);
}

// An empty text is stored as a single space, so the description is not empty afterwards.
void DescriptionOrBlank(CPelmoRssArticle* article, std::u16string text) {
  article->description = text.empty() ? std::u16string(u" ") : std::move(text);
}

// An Atom text construct: the markup of its children for type "xhtml" (their text alone would
// lose the links and images), else its text.
std::u16string AtomText(IXMLDOMNode* node, std::u16string_view name) {
  ComRef<IXMLDOMNode> found = FirstChild(node, name);
  if (!found) return {};
  // The type is compared exactly, so "XHTML" or a missing type takes the plain text path.
  if (Attribute(found.get(), u"type") == u"xhtml") {
    std::u16string markup;
    ComRef<IXMLDOMNode> child;
    found->get_firstChild(child.put());
    while (child) {
      platform::Bstr xml;
      if (child->get_xml(xml.put()) == S_OK) markup += xml.view();
      // A separate holder keeps `child` referenced while it is asked for its own sibling.
      ComRef<IXMLDOMNode> next;
      child->get_nextSibling(next.put());
      child = next;
    }
    // Markup made only of blanks becomes empty here, which lets the Atom ReadItem go on from
    // "content" to "summary".
    return Trimmed(std::move(markup));
  }
  platform::Bstr text;
  if (found->get_text(text.put()) != S_OK) return {};
  return std::u16string(text.view());
}

// The channel node of an RSS document: the root's first child "channel", or the root itself
// when it is named so.
ComRef<IXMLDOMNode> ChannelNode(IXMLDOMElement* root) {
  ComRef<IXMLDOMNode> channel = FirstChild(root, u"channel");
  if (!channel && NodeName(root) == u"channel") channel = ComRef<IXMLDOMNode>::share(root);
  return channel;
}

}  // namespace

ComRef<IXMLDOMElement> CPelmoRssAnalyzer::Root() const {
  ComRef<IXMLDOMElement> root;
  // Callers test only the pointer, so any result other than S_OK is turned into null.
  if (!document_ || document_->get_documentElement(root.put()) != S_OK) root.reset();
  return root;
}

void CPelmoRssAnalyzer::ReadItems(IXMLDOMNode* parent, std::u16string_view name, CPelmoRssChannel* channel) {
  CPelmoRssArticleList list;
  ComRef<IXMLDOMNodeList> nodes;
  const std::u16string query(name);
  LONG count = 0;
  if (parent->selectNodes(query.c_str(), nodes.put()) == S_OK && nodes && nodes->get_length(&count) == S_OK &&
      count > 0) {
    list.Allocate(count);
    for (LONG i = 0; i < count; ++i) {
      ComRef<IXMLDOMNode> item;
      if (nodes->get_item(i, item.put()) != S_OK || !item) continue;
      // The article is appended only once its node is in hand, so a node that cannot be fetched
      // leaves no blank article in the list.
      ReadItem(item.get(), &list.Append());
    }
  }
  // A year of 0 stands for "no date". The first article in document order supplies it, which need
  // not be the newest, and the year stays 0 if that article has no date either. This reads the
  // list before SetArticles takes it over.
  if (channel->pubDate.wYear == 0 && list.GetCount() > 0) channel->pubDate = list[0].pubDate;
  channel->SetArticles(list);
}

LONG CPelmoRssAnalyzer::AnalyzeAt(CPelmoRssChannel* channel, ChannelAt at, std::u16string_view item) {
  if (!document_ || !channel) return 0;
  ComRef<IXMLDOMElement> root = Root();
  if (!root) return 0;
  ComRef<IXMLDOMNode> node;
  if (at != ChannelAt::Root) {
    node = ChannelNode(root.get());
    if (!node) return 0;
  }
  ReadChannel(at == ChannelAt::Root ? root.get() : node.get(), channel);
  // Only NodeItemsInside searches below the channel node. Atom entries are children of the root,
  // and so are RSS 1.0 items, although that format's channel properties come from the channel
  // node. A feed without items still returns 1.
  ReadItems(at == ChannelAt::NodeItemsInside ? node.get() : root.get(), item, channel);
  return 1;
}

// --- RSS 0.91, 0.92, 2.0 ------------------------------------------------------------------------

LONG CPelmoRssAnalyzerXmlV091::Analyze(CPelmoRssChannel* channel) {
  return AnalyzeAt(channel, ChannelAt::NodeItemsInside, u"item");
}

void CPelmoRssAnalyzerXmlV091::ReadChannel(IXMLDOMNode* node, CPelmoRssChannel* channel) {
  channel->title = GetChildNodeText(node, u"title");
  channel->link = Trimmed(GetChildNodeText(node, u"link"));
  channel->description = GetChildNodeText(node, u"description");
  // Only "true" and "false", in any letter case, change the flag; a missing element or another
  // word leaves it as it was.
  const std::u16string protectedText = Lower(GetChildNodeText(node, u"protected"));
  if (protectedText == u"true") channel->flags |= kChannelProtected;
  else if (protectedText == u"false") channel->flags &= static_cast<WORD>(~kChannelProtected);
}

void CPelmoRssAnalyzerXmlV091::ReadItem(IXMLDOMNode* node, CPelmoRssArticle* article) {
  article->title = GetChildNodeText(node, u"title");
  article->link = Trimmed(GetChildNodeText(node, u"link"));
  DecodeTitle(article);
  DescriptionOrBlank(article, GetChildNodeText(node, u"description"));
}

void CPelmoRssAnalyzerXmlV092::ReadChannel(IXMLDOMNode* node, CPelmoRssChannel* channel) {
  CPelmoRssAnalyzerXmlV091::ReadChannel(node, channel);
  ParseFeedDate(&channel->pubDate, node, u"lastBuildDate");
}

void CPelmoRssAnalyzerXmlV092::ReadItem(IXMLDOMNode* node, CPelmoRssArticle* article) {
  CPelmoRssAnalyzerXmlV091::ReadItem(node, article);
  ParseFeedDate(&article->pubDate, node, u"pubDate");
}

void CPelmoRssAnalyzerXmlV2::ReadChannel(IXMLDOMNode* node, CPelmoRssChannel* channel) {
  CPelmoRssAnalyzerXmlV091::ReadChannel(node, channel);
  // The 0.91 reader sets no date, so a year other than 0 here was in the channel before the call,
  // and it is kept. The 0.92 reader has no such test.
  if (channel->pubDate.wYear == 0) ParseFeedDate(&channel->pubDate, node, u"pubDate");
}

void CPelmoRssAnalyzerXmlV2::ReadItem(IXMLDOMNode* node, CPelmoRssArticle* article) {
  CPelmoRssAnalyzerXmlV091::ReadItem(node, article);
  ParseFeedDate(&article->pubDate, node, u"pubDate");
  article->guid = Trimmed(GetChildNodeText(node, u"guid"));
  article->mediaUrl = Trimmed(ChildAttribute(node, u"enclosure", u"url"));
}

// --- Atom ------------------------------------------------------------------------------------------

LONG CPelmoRssAnalyzerXmlAtomV03::Analyze(CPelmoRssChannel* channel) {
  return AnalyzeAt(channel, ChannelAt::Root, u"entry");
}

void CPelmoRssAnalyzerXmlAtomV03::ReadChannel(IXMLDOMNode* node, CPelmoRssChannel* channel) {
  channel->title = GetChildNodeText(node, u"title");
  ParseFeedDate(&channel->pubDate, node, u"modified");
  channel->link = Trimmed(ChildAttribute(node, u"link", u"href"));
}

void CPelmoRssAnalyzerXmlAtomV03::ReadItem(IXMLDOMNode* node, CPelmoRssArticle* article) {
  article->title = GetChildNodeText(node, u"title");
  ParseFeedDate(&article->pubDate, node, u"modified");
  article->guid = Trimmed(GetChildNodeText(node, u"id"));
  article->link = Trimmed(ChildAttribute(node, u"link", u"href"));
  DecodeTitle(article);
  std::u16string text = AtomText(node, u"content");
  // The summary is a fallback for a missing or empty content element; the two are not combined.
  if (text.empty()) text = AtomText(node, u"summary");
  DescriptionOrBlank(article, std::move(text));
}

void CPelmoRssAnalyzerXmlAtomV1::ReadChannel(IXMLDOMNode* node, CPelmoRssChannel* channel) {
  CPelmoRssAnalyzerXmlAtomV03::ReadChannel(node, channel);
  // The base reader has already tried "modified"; "updated" is parsed into the same field
  // afterwards and so takes precedence.
  ParseFeedDate(&channel->pubDate, node, u"updated");
}

void CPelmoRssAnalyzerXmlAtomV1::ReadItem(IXMLDOMNode* node, CPelmoRssArticle* article) {
  CPelmoRssAnalyzerXmlAtomV03::ReadItem(node, article);
  ParseFeedDate(&article->pubDate, node, u"updated");
}

// --- RSS 1.0 ---------------------------------------------------------------------------------------

LONG CPelmoRssAnalyzerXmlRssV1::Analyze(CPelmoRssChannel* channel) {
  return AnalyzeAt(channel, ChannelAt::NodeItemsBeside, u"item");  // the items stand beside the channel
}

void CPelmoRssAnalyzerXmlRssV1::ReadChannel(IXMLDOMNode* node, CPelmoRssChannel* channel) {
  channel->title = GetChildNodeText(node, u"title");
  channel->description = GetChildNodeText(node, u"description");
  ParseFeedDate(&channel->pubDate, node, u"dc:date");
  channel->link = Trimmed(GetChildNodeText(node, u"link"));
}

void CPelmoRssAnalyzerXmlRssV1::ReadItem(IXMLDOMNode* node, CPelmoRssArticle* article) {
  article->title = GetChildNodeText(node, u"title");
  ParseFeedDate(&article->pubDate, node, u"dc:date");
  article->link = Trimmed(GetChildNodeText(node, u"link"));
  // The link doubles as the article's id in this format, so it must be read and trimmed before
  // this copy.
  article->guid = article->link;
  DecodeTitle(article);
  DescriptionOrBlank(article, GetChildNodeText(node, u"description"));
}

// --- detection -------------------------------------------------------------------------------------

RssFeedFormat DetectFeedFormat(std::u16string_view tagName, std::u16string_view version) {
  // The root's name is tested before the version, so a "feed" with version "0.92" is still Atom
  // 1.0. The prefix in "rdf:RDF" is part of the comparison. An "rss" root with version "0.93"
  // matches none of the tests and is read as RSS 2.0.
  if (tagName == u"feed") return version == u"0.3" ? RssFeedFormat::Atom03 : RssFeedFormat::Atom1;
  if (tagName == u"rdf:RDF") return RssFeedFormat::Rss1;
  if (version == u"0.92") return RssFeedFormat::Rss092;
  if (version == u"0.91") return RssFeedFormat::Rss091;
  return RssFeedFormat::Rss2;
}

std::unique_ptr<CPelmoRssAnalyzer> MakeAnalyzer(RssFeedFormat format, IXMLDOMDocument* document) {
  switch (format) {
    case RssFeedFormat::Rss091: return std::make_unique<CPelmoRssAnalyzerXmlV091>(document);
    case RssFeedFormat::Rss092: return std::make_unique<CPelmoRssAnalyzerXmlV092>(document);
    case RssFeedFormat::Rss2: return std::make_unique<CPelmoRssAnalyzerXmlV2>(document);
    case RssFeedFormat::Rss1: return std::make_unique<CPelmoRssAnalyzerXmlRssV1>(document);
    case RssFeedFormat::Atom03: return std::make_unique<CPelmoRssAnalyzerXmlAtomV03>(document);
    case RssFeedFormat::Atom1: return std::make_unique<CPelmoRssAnalyzerXmlAtomV1>(document);
  }
  // Reached only for a value outside the enumeration, as each named format returns from the
  // switch; callers get null then.
  return nullptr;
}
