// Feed analyzers: one class per feed format and version turns a loaded XML document into a
// channel's properties and its list of articles. The versions of one family share their
// reading code: each later version reads what its base reads, then its own elements.
//
//   CPelmoRssAnalyzer
//     CPelmoRssAnalyzerXmlV091        RSS 0.91
//       CPelmoRssAnalyzerXmlV092      RSS 0.92
//       CPelmoRssAnalyzerXmlV2        RSS 2.0 (and any other version or root)
//     CPelmoRssAnalyzerXmlAtomV03     Atom 0.3
//       CPelmoRssAnalyzerXmlAtomV1    Atom 1.0
//     CPelmoRssAnalyzerXmlRssV1       RSS 1.0 ("rdf:RDF")
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "feeds/service/rss_model.h"
#include "platform/api/com.h"
#include "platform/api/xml.h"

class CPelmoRssAnalyzer {
 public:
  explicit CPelmoRssAnalyzer(IXMLDOMDocument* document) : document_(platform::ComRef<IXMLDOMDocument>::share(document)) {}
  virtual ~CPelmoRssAnalyzer() = default;
  CPelmoRssAnalyzer(const CPelmoRssAnalyzer&) = delete;
  CPelmoRssAnalyzer& operator=(const CPelmoRssAnalyzer&) = delete;

  // Reads the whole document into the channel: 1 when it had the expected structure, 0 without
  // a document, a channel, a root element or (RSS) a channel node.
  virtual LONG Analyze(CPelmoRssChannel* channel) = 0;
  virtual LONG Reserved2() { return 0; }
  // The channel-level elements of one node.
  virtual void ReadChannel(IXMLDOMNode* node, CPelmoRssChannel* channel) = 0;
  // One item or entry node into one article.
  virtual void ReadItem(IXMLDOMNode* node, CPelmoRssArticle* article) = 0;

 protected:
  platform::ComRef<IXMLDOMElement> Root() const;
  // The children of `parent` named `name`, read in document order into a new list that the
  // channel takes over; a channel without a date takes the first article's.
  void ReadItems(IXMLDOMNode* parent, std::u16string_view name, CPelmoRssChannel* channel);
  // Where a format keeps its channel: the root element itself (Atom), or the root's channel
  // node with the items inside it (RSS 0.9x, 2.0) or beside it (RSS 1.0).
  enum class ChannelAt { Root, NodeItemsInside, NodeItemsBeside };
  // Analyze of a format: ReadChannel of the channel's element, then ReadItems of the items
  // named `item`; 0 (nothing read) without a document, a channel, a root or a channel node.
  LONG AnalyzeAt(CPelmoRssChannel* channel, ChannelAt at, std::u16string_view item);

  platform::ComRef<IXMLDOMDocument> document_;
};

class CPelmoRssAnalyzerXmlV091 : public CPelmoRssAnalyzer {
 public:
  using CPelmoRssAnalyzer::CPelmoRssAnalyzer;
  LONG Analyze(CPelmoRssChannel* channel) override;
  void ReadChannel(IXMLDOMNode* node, CPelmoRssChannel* channel) override;
  void ReadItem(IXMLDOMNode* node, CPelmoRssArticle* article) override;
};

class CPelmoRssAnalyzerXmlV092 : public CPelmoRssAnalyzerXmlV091 {
 public:
  using CPelmoRssAnalyzerXmlV091::CPelmoRssAnalyzerXmlV091;
  void ReadChannel(IXMLDOMNode* node, CPelmoRssChannel* channel) override;
  void ReadItem(IXMLDOMNode* node, CPelmoRssArticle* article) override;
};

class CPelmoRssAnalyzerXmlV2 : public CPelmoRssAnalyzerXmlV091 {
 public:
  using CPelmoRssAnalyzerXmlV091::CPelmoRssAnalyzerXmlV091;
  void ReadChannel(IXMLDOMNode* node, CPelmoRssChannel* channel) override;
  void ReadItem(IXMLDOMNode* node, CPelmoRssArticle* article) override;
};

class CPelmoRssAnalyzerXmlAtomV03 : public CPelmoRssAnalyzer {
 public:
  using CPelmoRssAnalyzer::CPelmoRssAnalyzer;
  LONG Analyze(CPelmoRssChannel* channel) override;
  void ReadChannel(IXMLDOMNode* node, CPelmoRssChannel* channel) override;
  void ReadItem(IXMLDOMNode* node, CPelmoRssArticle* article) override;
};

class CPelmoRssAnalyzerXmlAtomV1 : public CPelmoRssAnalyzerXmlAtomV03 {
 public:
  using CPelmoRssAnalyzerXmlAtomV03::CPelmoRssAnalyzerXmlAtomV03;
  void ReadChannel(IXMLDOMNode* node, CPelmoRssChannel* channel) override;
  void ReadItem(IXMLDOMNode* node, CPelmoRssArticle* article) override;
};

class CPelmoRssAnalyzerXmlRssV1 : public CPelmoRssAnalyzer {
 public:
  using CPelmoRssAnalyzer::CPelmoRssAnalyzer;
  LONG Analyze(CPelmoRssChannel* channel) override;
  void ReadChannel(IXMLDOMNode* node, CPelmoRssChannel* channel) override;
  void ReadItem(IXMLDOMNode* node, CPelmoRssArticle* article) override;
};

// The formats the loader tells apart by the document element's name and "version".
enum class RssFeedFormat { Rss091, Rss092, Rss2, Rss1, Atom03, Atom1 };

// Exact, case-sensitive comparisons: "feed" with "0.3" is Atom 0.3, any other "feed" Atom 1.0,
// "rdf:RDF" RSS 1.0; any other root is RSS 0.92 or 0.91 by its version, else RSS 2.0.
RssFeedFormat DetectFeedFormat(std::u16string_view tagName, std::u16string_view version);
std::unique_ptr<CPelmoRssAnalyzer> MakeAnalyzer(RssFeedFormat format, IXMLDOMDocument* document);
