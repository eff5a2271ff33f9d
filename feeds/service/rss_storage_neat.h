// The feed storage on the device's volume: under a root folder, "feeds" holds the channel index
// "_feeds.idx" and one record file "%04d.ch" per channel, "cache" the article images
// "%08x_%d.img". It keeps a running total of the bytes in use, a store limit and a reserve of
// free volume space, and answers the loader interface by reading channels back.
//
// A save never loses what was stored: a channel file is written whole under a temporary name
// ("~%04d.ch.tmp", which no other name of the storage matches) and put in place by one
// replacing move, so a kill, a crash or a failed write leaves the old file or the new one. A
// channel file that is damaged is kept aside as "%04d.ch.bad" and the channel reads as empty;
// one that cannot be read for another reason leaves the channel as it was and marks it
// (kChannelUnreadable) so that no save writes over the file. The storage creates, deletes and
// moves only names of its own.
#pragma once

#include <string>
#include <string_view>

#include "feeds/service/html_text.h"
#include "feeds/service/rss_loader.h"
#include "feeds/service/rss_model.h"
#include "feeds/service/rss_storage.h"
#include "feeds/service/zr_neat.h"
#include "feeds/service/zr_serializer.h"
#include "feeds/zr/zr_array.h"
#include "feeds/zr/zr_lock.h"

// Options of SetOption and GetOption.
inline constexpr LONG kRssOptionReserve = 1;      // bytes of the volume that stay free
inline constexpr LONG kRssOptionRoot = 512;       // GetOption: the root path (LPCWSTR)
inline constexpr LONG kRssOptionFreeSpace = 513;  // GetOption: the volume's free bytes less the reserve
inline constexpr LONG kRssOptionCachePath = 514;  // GetOption: the cache folder (LPCWSTR)
inline constexpr LONG kRssOptionMove = 515;       // SetOption: moves the storage to the root given (LPCWSTR)

// One downloaded (or failed) image of an article: the "src" parameter of its tag in the
// resources' tree, the temporary file it was downloaded to (empty when the download failed) and
// the file's size.
class CPelmoRssResourceFile : public CPelmoRssResource {
 public:
  CPelmoRssResourceFile() = default;
  CPelmoRssResourceFile(CPelmoRssHtmlParameter* parameter, std::u16string path, DWORD size)
      : parameter(parameter), path(std::move(path)), size(size) {}
  LONG GetType() const override { return kRssResourceFile; }
  DWORD GetSize() const override { return size; }

  CPelmoRssHtmlParameter* parameter = nullptr;  // owned by the resources' tree
  std::u16string path;
  DWORD size = 0;
};

// The images of one article with the parsed tree of its description, whose "src" values the
// storage rewrites when it moves the files into its cache.
class CPelmoRssResourcesHtml : public CPelmoRssResources {
 public:
  LONG GetCount() const override { return items.GetCount(); }
  CPelmoRssResource* GetItem(LONG index) override {
    return index >= 0 && index < items.GetCount() ? &items[index] : nullptr;
  }

  CZrArray<CPelmoRssResourceFile> items;
  CPelmoRssHtmlTree tree;
};

// The article property definitions 257 to 261 that every channel file's serializer shares.
const CZrSerializeDefinitions& RssArticleProperties();
// The layouts of the channel index (room for `capacity` channels) and of a channel file.
_ZRNEAT_DEFINE_OBJECT RssIndexDefinition(std::uint32_t capacity);
_ZRNEAT_DEFINE_OBJECT RssChannelDefinition(std::uint32_t capacity);

// The two folder functions: the bytes of the files that a path names (a path ending with "\"
// names every file in that folder), and the deletion of the files a pattern names, answering how
// many were deleted. Folders are neither counted nor deleted.
ULONGLONG RssFolderSize(std::u16string_view path);
LONG RssDeleteFiles(std::u16string_view pattern);

namespace rss_storage_detail {
// The storage's two bases each give SetOption(LONG, ULONG_PTR) a meaning of its own; these
// sides keep them apart.
class StorageSide : public CPelmoRssStorage {
 public:
  LONG SetOption(LONG option, ULONG_PTR value) final { return SetStorageOption(option, value); }
  virtual LONG SetStorageOption(LONG option, ULONG_PTR value) = 0;
};
class LoaderSide : public CPelmoRssLoader {
 public:
  LONG SetOption(LONG, ULONG_PTR) final { return kRssUnsupported; }
  LONG GetOption(LONG, ULONG_PTR*) final { return kRssUnsupported; }
};
}  // namespace rss_storage_detail

class CPelmoRssStorageNeat : public rss_storage_detail::StorageSide, public rss_storage_detail::LoaderSide {
 public:
  CPelmoRssStorageNeat();
  ~CPelmoRssStorageNeat() override;

  // The storage.
  LONG SaveResources(CPelmoRssArticle* article, CPelmoRssChannel* channel) override;
  LONG SaveChannel(CPelmoRssChannel* channel, LONG mode) override;
  LONG DeleteResources(CPelmoRssArticle* article, CPelmoRssChannel* channel) override;
  LONG DeleteChannel(CPelmoRssChannel* channel) override;
  LONG SaveStatus(CPelmoRssArticle* article, CPelmoRssChannel* channel) override;
  DWORD GetUsedSize() override;
  LONGLONG GetFreeSize() override;
  DWORD GetStoreLimit() override { return limit_; }
  LONG SetStoreLimit(DWORD bytes) override;
  LONG Open(LPCWSTR root) override;
  LONG Close() override;
  LONG RemoveAll() override;
  LONG SetStorageOption(LONG option, ULONG_PTR value) override;
  ULONG_PTR GetOption(LONG option) override;
  using rss_storage_detail::LoaderSide::GetOption;
  using rss_storage_detail::StorageSide::SetOption;

  // The loader side: images are not downloaded here.
  LONG LoadResources(CPelmoRssArticle*) override { return kRssUnsupported; }
  LONG Load(CPelmoRssChannel* channel, LONG mode) override;

  const std::u16string& Root() const { return root_; }
  const std::u16string& FeedsFolder() const { return feeds_; }
  const std::u16string& CacheFolder() const { return cache_; }
  // Records whose texts were damaged and skipped by the loads so far.
  LONG SkippedRecords() const { return skipped_; }

 private:
  LONG OpenAt(std::u16string_view root);
  void OpenIndex();
  LONG Move(std::u16string_view root);
  // The channel's index record, written when `write` (found, or appended) and flushed.
  bool WriteIndexRecord(CPelmoRssChannel* channel);
  bool FindIndexRecord(SHORT id);
  std::u16string ChannelPath(const CPelmoRssChannel* channel) const;
  std::u16string TemporaryPath(const CPelmoRssChannel* channel) const;
  void SetAside(const std::u16string& path);
  // Empties the channel whose file is missing or was set aside.
  LONG LoadAsEmpty(CPelmoRssChannel* channel);

  std::u16string root_, feeds_, cache_, temp_;
  DWORD used_ = kRssSizeUnknown;
  DWORD limit_ = 0;
  DWORD reserve_ = 0;
  CZrNeatFile index_;
  CZrSmartLock lock_{4000};
  LONG skipped_ = 0;
};
