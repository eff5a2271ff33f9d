// The storage interface of the feed model: where channels, articles and their images are kept.
// The operations keep their slot order; the base answers those it does not require.
#pragma once

#include "feeds/service/rss_results.h"
#include "feeds/zr/zr_safe_object.h"
#include "platform/api/types.h"

class CPelmoRssArticle;
class CPelmoRssChannel;

inline constexpr DWORD kRssSizeUnknown = 0xFFFFFFFF;

class CPelmoRssStorage : public virtual CZrSafeObject {
 public:
  // Slot 0: moves the article's downloaded resources into the image cache and rewrites its text.
  virtual LONG SaveResources(CPelmoRssArticle* article, CPelmoRssChannel* channel) = 0;
  // Slot 1: writes the channel's index record and/or channel file (kRssLoadCounts, kRssLoadArticles).
  virtual LONG SaveChannel(CPelmoRssChannel* channel, LONG mode) = 0;
  // Slot 2: deletes the article's cached images.
  virtual LONG DeleteResources(CPelmoRssArticle* article, CPelmoRssChannel* channel) = 0;
  // Slot 3: deletes the channel's files and images.
  virtual LONG DeleteChannel(CPelmoRssChannel* channel) = 0;
  // Slot 4: stores the status of one article, or of every article of the channel when null.
  virtual LONG SaveStatus(CPelmoRssArticle* article, CPelmoRssChannel* channel) = 0;
  // Slot 5: bytes in use.
  virtual DWORD GetUsedSize() { return kRssSizeUnknown; }
  // Slot 6: the store limit minus the bytes in use; -1 without a limit.
  virtual LONGLONG GetFreeSize() { return -1; }
  // Slot 7.
  virtual DWORD GetStoreLimit() { return kRssSizeUnknown; }
  // Slots 8 to 12.
  virtual LONG SetStoreLimit(DWORD bytes) { return kRssUnsupported; }
  virtual LONG Open(LPCWSTR root) { return kRssUnsupported; }
  virtual LONG Close() { return kRssUnsupported; }
  virtual LONG RemoveAll() { return kRssUnsupported; }
  virtual LONG SetOption(LONG option, ULONG_PTR value) { return kRssUnsupported; }
  // Slot 13: numbers, or texts as pointers; 0 for an unknown option.
  virtual ULONG_PTR GetOption(LONG option) { return 0; }
};
