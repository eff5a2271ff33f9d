// The loader interface that fills a channel with its articles, and the article resources (the
// images found in an article's HTML, each with the file it was downloaded to).
//
// Two kinds of loader answer it: the network loader, which downloads and parses a channel's
// feed, and the storage's loader side, which reads a channel back from its files. The
// operations keep their slot order; kRssUnsupported means "not supported" in every loader.
#pragma once

#include "feeds/service/rss_results.h"
#include "feeds/zr/zr_safe_object.h"
#include "platform/api/types.h"

class CPelmoRssArticle;
class CPelmoRssChannel;

// Modes of the storage's Load and SaveChannel: bit sets of the channel's index record (counts
// and date) and its channel file (articles).
inline constexpr LONG kRssLoadCounts = 2;
inline constexpr LONG kRssLoadArticles = 4;
inline constexpr LONG kRssLoadAll = kRssLoadCounts | kRssLoadArticles;

class CPelmoRssLoader : public virtual CZrSafeObject {
 public:
  // Slot 0: fetches the images the article's description refers to.
  virtual LONG LoadResources(CPelmoRssArticle* article) = 0;
  // Slot 1: fills the channel and its article list. The network loader ignores `mode`; the
  // storage reads what the mode's bits name.
  virtual LONG Load(CPelmoRssChannel* channel, LONG mode) = 0;
  // Slots 2 and 3: reserved.
  virtual LONG Reserved2() { return kRssUnsupported; }
  virtual LONG Reserved3() { return kRssUnsupported; }
  // Slots 4 and 5: loader options (numbers, texts and objects passed as pointer-sized values).
  virtual LONG SetOption(LONG id, ULONG_PTR value) { return kRssUnsupported; }
  virtual LONG GetOption(LONG id, ULONG_PTR* value) { return kRssUnsupported; }
};

// Kinds of resource (GetType).
inline constexpr LONG kRssResourceFile = 3;

// One resource of an article.
class CPelmoRssResource {
 public:
  virtual ~CPelmoRssResource() = default;
  virtual LONG GetType() const = 0;
  virtual DWORD GetSize() const = 0;
  virtual LONG Reserved3() const { return 0; }
};

// The resources of one article, counted: the article holds them from their download until the
// storage has moved their files into its cache.
class CPelmoRssResources : public CZrSafeObject {
 public:
  virtual LONG GetCount() const = 0;
  // The item at `index`; null outside the list.
  virtual CPelmoRssResource* GetItem(LONG index) = 0;
  // The sum of the sizes of all items, walked from the last to the first.
  virtual DWORD GetTotalSize() {
    DWORD total = 0;
    for (LONG i = GetCount() - 1; i >= 0; --i)
      if (CPelmoRssResource* item = GetItem(i)) total += item->GetSize();
    return total;
  }
};
