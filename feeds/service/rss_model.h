// The feed reader's subscriptions: a set of categories of channels, each channel with a list of
// articles that is loaded from the storage only when somebody asks for it.
//
// CPelmoRssCategorys owns the set: the named categories, every channel once, an unnamed default
// category (id 0, not in `categories`), and references to the storage and the two loaders.
// Channels and categories are counted objects; a channel belongs to `channels` and to exactly one
// category's list. Edits of the set are made under the service's busy lock.
//
// The model lock of a set (`modelLock`, recursive) guards every load, replacement and unload of
// a channel's article list together with its counts and flags: the ticker's walks read channels
// on the service thread while an update replaces their lists on another. Lock order: the model
// lock before the storage's lock; the storage never waits for the model lock while it holds its
// own. A channel outside any set is private to its maker and needs no lock.
//
// Results follow the feed service's conventions: edits answer 1 when done or when nothing had
// to change and 0 when refused; lookups answer nothing when not found.
#pragma once

#include <bitset>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "feeds/service/rss_loader.h"
#include "feeds/service/rss_storage.h"
#include "feeds/zr/zr_array.h"
#include "feeds/zr/zr_safe_object.h"
#include "platform/api/types.h"

struct IXMLDOMElement;
class CPelmoRssCategorys;

// Article status bits; only the low 16 bits are stored in channel files.
inline constexpr DWORD kArticleRead = 0x0001;
inline constexpr DWORD kArticleChanged = 0x0010;  // the feed brought the item again with another date
inline constexpr DWORD kArticleKept = 0x0020;     // the user keeps it when it leaves the feed
inline constexpr DWORD kArticleNew = 0x0040;      // got its id in the last merge
inline constexpr DWORD kArticleDeleted = 0x0080;  // the record stays in the file, skipped when loading
// Set by no operation; cleared together with read, changed and new once the images are stored.
inline constexpr DWORD kArticleMark4000 = 0x4000;

// Channel flag bits; only the low eight are written to OPML files.
inline constexpr WORD kChannelTicker = 0x0001;
inline constexpr WORD kChannelAutoUpdate = 0x0002;
inline constexpr WORD kChannelNeverUpdate = 0x0004;
inline constexpr WORD kChannelMenuMark = 0x0008;
inline constexpr WORD kChannelProtected = 0x0010;
// The stored article list could not be read (a read error, not a missing or damaged file): the
// channel file stays as it is until a load succeeds, and no save writes over it.
inline constexpr WORD kChannelUnreadable = 0x0800;
inline constexpr WORD kChannelStored = 0x1000;    // cleared when the stored data is removed
inline constexpr WORD kChannelSelected = 0x2000;  // ticked in a selection list
inline constexpr WORD kChannelWriting = 0x4000;   // an update writes its files: read-state edits are refused
inline constexpr WORD kChannelLoaded = 0x8000;    // the article list is loaded
inline constexpr WORD kChannelNewFlags = kChannelTicker | kChannelAutoUpdate;
inline constexpr WORD kChannelOpmlFlags = 0x00FF;

// Channel ids are signed 16-bit; 0 means not assigned.
inline constexpr LONG kHighestChannelIdLimit = 32767;
using CPelmoRssChannelIdSet = std::bitset<kHighestChannelIdLimit + 1>;

// CPelmoRssCategorys::changeFlags: the channel list changed since it was last saved.
inline constexpr WORD kCategorysChanged = 0x2000;

// Sort orders of an article list (kept in the list buffer's user word).
inline constexpr LONG kSortByDate = 1;         // newest first
inline constexpr LONG kSortUnreadFirst = 2;    // unread before read, then newest first
inline constexpr LONG kSortById = 3;           // ascending
inline constexpr LONG kSortByGuid = 4;         // ascending, ordinal
inline constexpr LONG kSortByLink = 5;         // ascending, ordinal

// One article, kept by value in its channel's list. Copies share the resources.
class CPelmoRssArticle {
 public:
  std::u16string title;
  std::u16string link;
  std::u16string description;  // HTML; stored images are referred to by "file://" links
  SYSTEMTIME pubDate{};        // all zero when unknown
  std::u16string guid;
  std::u16string mediaUrl;
  LONG id = 0;  // channel id << 16 | sequence from 1; 0 = not assigned
  DWORD status = 0;
  // The freshly downloaded images, between their download and their storing.
  CZrSafeObjectPtr<CPelmoRssResources> resources;

  bool IsRead() const { return (status & kArticleRead) != 0; }
};

using CPelmoRssArticleList = CZrArray<CPelmoRssArticle>;

// The comparison of sort order `mode` (kSortByDate ... kSortByLink): below 0 when `a` goes first.
int CompareArticles(const CPelmoRssArticle& a, const CPelmoRssArticle& b, LONG mode);

// A list of its own with copies of the articles (a CZrArray copy shares the elements).
CPelmoRssArticleList CopyArticles(const CPelmoRssArticleList& list);

// The name of a channel's record file: "%04d.ch" of its id.
std::u16string ChannelFileName(SHORT id);

// One subscribed feed.
class CPelmoRssChannel : public CZrSafeObject {
 public:
  SHORT id = 0;
  WORD flags = kChannelNewFlags;
  SHORT unreadCount = -1;   // -1 = unknown
  SHORT articleCount = -1;  // -1 = unknown
  DWORD fileSize = 0;
  std::u16string name;  // display name (OPML "text")
  std::u16string url;   // the feed's address (OPML "xmlUrl")
  std::u16string title;
  std::u16string link;
  std::u16string description;
  SYSTEMTIME pubDate{};     // the feed's modification time; zero when unknown
  std::u16string fileName;  // the channel's record file, "%04d.ch" of the id
  CPelmoRssCategorys* owner = nullptr;  // not counted
  CPelmoRssArticleList articles;        // the user word holds the sort order

  // The article list, loaded from the storage first when it is not loaded.
  CPelmoRssArticleList& GetArticles();
  LONG GetArticleCount();
  LONG GetUnreadCount();
  // Shares the list's buffer as the channel's articles and recounts both caches.
  void SetArticles(const CPelmoRssArticleList& list);
  void Unload();
  void SortArticles(LONG mode);

  // The article with the id, searched from the last; null when there is none.
  CPelmoRssArticle* FindArticle(LONG articleId, LONG* index = nullptr);
  // Exact comparisons; a binary search when the list is sorted by that field.
  CPelmoRssArticle* FindArticleByLink(std::u16string_view text, LONG* index = nullptr);
  CPelmoRssArticle* FindArticleByGuid(std::u16string_view text, LONG* index = nullptr);

  LONG SetArticleRead(CPelmoRssArticle* article, LONG read);
  LONG SetAllRead(LONG read);
  LONG MarkArticleKept(CPelmoRssArticle* article);
  LONG DeleteArticle(CPelmoRssArticle* article);
  // Removes the channel's stored articles and images and leaves it with an empty list.
  LONG ClearStoredData();

  // The user-visible properties, the owner and the unread count; not the id, the article count,
  // the file size or the articles.
  void CopyProperties(const CPelmoRssChannel& other);
  // Bytes the articles' texts take, as the storage estimates them against its limits.
  ULONGLONG EstimateTextSize() const;

  // The owner's storage, when the channel has an owner that has one.
  CPelmoRssStorage* GetStorage() const;

  // Downloads the feed with the loader (the owner's when none is given), merges it with the
  // stored articles, saves the channel and stores the images of new and changed articles.
  // Progress goes to `window` when one is given and `progress` is set. An update result.
  LONG Update(CPelmoRssLoader* loader, HWND window, bool progress);
  // Merges the freshly parsed channel's articles with this channel's: the number of changes.
  LONG Merge(CPelmoRssChannel* fresh);

 private:
  CPelmoRssArticle* FindArticleByText(std::u16string CPelmoRssArticle::*field, LONG sortedMode,
                                      std::u16string_view text, LONG* index);
  // Merges the fresh channel's articles with `oldList` (marking its articles deleted).
  LONG MergeList(CPelmoRssArticleList& oldList, CPelmoRssChannel* fresh);
  void SetCountCaches(std::int32_t articles, std::int32_t unread);
};

// A folder of channels: its channel list is the array it derives from.
class CPelmoRssCategory : public CZrArray<CZrSafeObjectPtr<CPelmoRssChannel>>, public CZrSafeObject {
 public:
  using CZrSafeObject::AddRef;
  using CZrSafeObject::Release;

  LONG id = 0;            // 0 for the default category
  LONG unreadCount = -1;  // -1 unknown, 0 nothing unread, positive: some channel has unread articles
  std::u16string name;    // empty only for the default category

  CZrSafeObjectPtr<CPelmoRssChannel> FindChannel(LONG channelId, LONG* index = nullptr);
  LONG RemoveChannel(LONG channelId);
  LONG GetUnreadCount(bool refresh);
  // Updates the category's channels with their owner's loader; progress to the window if any.
  LONG UpdateWithProgress(HWND window);
  // Drops the category's references to its channels.
  void ReleaseChannels() { CZrArray::Release(); }
};

using CPelmoRssChannelList = CZrArray<CZrSafeObjectPtr<CPelmoRssChannel>>;

// Holds the model lock of the channel's set for a scope; nothing for a channel outside any set.
class CPelmoRssModelLock {
 public:
  explicit CPelmoRssModelLock(const CPelmoRssChannel& channel);
  CPelmoRssModelLock(const CPelmoRssModelLock&) = delete;
  CPelmoRssModelLock& operator=(const CPelmoRssModelLock&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

using CPelmoRssCategoryList = CZrArray<CZrSafeObjectPtr<CPelmoRssCategory>>;

class CPelmoRssCategorys {
 public:
  CPelmoRssCategorys();
  ~CPelmoRssCategorys();
  CPelmoRssCategorys(const CPelmoRssCategorys&) = delete;
  CPelmoRssCategorys& operator=(const CPelmoRssCategorys&) = delete;

  std::u16string title;  // the channel list's title and description (OPML head)
  std::u16string description;
  CPelmoRssCategoryList categories;  // the named categories, in order
  CPelmoRssChannelList channels;     // every channel once, in order of addition
  CZrSafeObjectPtr<CPelmoRssCategory> defaultCategory;
  CZrSafeObjectPtr<CPelmoRssStorage> storage;
  CZrSafeObjectPtr<CPelmoRssLoader> storageLoader;
  CZrSafeObjectPtr<CPelmoRssLoader> loader;
  SHORT highestChannelId = 0;
  WORD changeFlags = 0;
  std::recursive_mutex modelLock;

  void Init(CPelmoRssLoader* storageLoader, CPelmoRssStorage* storage, CPelmoRssLoader* loader);

  CZrSafeObjectPtr<CPelmoRssCategory> FindCategoryByName(std::u16string_view name, LONG* index = nullptr);
  CZrSafeObjectPtr<CPelmoRssCategory> FindCategoryById(LONG id, LONG* index = nullptr);
  // The named category whose list holds the channel.
  CZrSafeObjectPtr<CPelmoRssCategory> GetChannelCategory(LONG channelId);
  CZrSafeObjectPtr<CPelmoRssChannel> FindChannelByUrl(std::u16string_view url, LONG* index = nullptr);
  CZrSafeObjectPtr<CPelmoRssChannel> FindChannelByTitle(std::u16string_view name, LONG* index = nullptr);
  CZrSafeObjectPtr<CPelmoRssChannel> FindChannelById(LONG id, LONG* index = nullptr);

  // The category of the name, made when there is none; nothing for an empty name or for a
  // nonzero id that another category has. Id 0 gives the next id after the highest.
  CZrSafeObjectPtr<CPelmoRssCategory> AddCategory(std::u16string_view name, LONG id);
  LONG InsertCategory(CPelmoRssCategory* category);
  CZrSafeObjectPtr<CPelmoRssCategory> RemoveCategoryByName(std::u16string_view name);

  // Adds the channel to the set and to the named category (made when missing; the default
  // category for an empty name). Refused for a url already subscribed (exact comparison), an
  // id another channel has, or when no channel id is left.
  LONG AddChannel(CPelmoRssChannel* channel, std::u16string_view categoryName);
  LONG DeleteChannel(CPelmoRssChannel* channel);
  LONG DeleteChannelById(LONG id);
  LONG DeleteCategory(LONG id);
  // Moves every channel of `source` into this set with new ids and file names; the channels of
  // the source's default category go to `categoryName`. The number of channels offered.
  LONG ImportChannels(CPelmoRssCategorys& source, std::u16string_view categoryName, WORD setFlags, WORD clearFlags);
  // Updates every channel with the network loader; progress to the window if any.
  LONG UpdateAllWithProgress(HWND window);
  // Updates the channels marked for automatic update, without messages.
  LONG UpdateAuto();

  // Empties the set; `highestChannelId` is kept.
  void Clear();

  // Writes the set as OPML. `markSaved` is for the save of the service's own channel list: a
  // successful save then clears `changeFlags` (an export leaves them). 1 when saved, else 0.
  LONG SaveOpml(LPCWSTR path, bool markSaved = false);
  // Replace the set's content with an OPML document; 1 when read, else 0.
  LONG LoadOpmlFile(LPCWSTR path);
  LONG LoadOpmlText(LPCWSTR text);
  // Reads an OPML document element whose name was checked (the outlines are walked without
  // recursion, so any depth that the document holds is read).
  LONG ReadOpmlElement(IXMLDOMElement* root);

 private:
  // The next channel id: one above the highest, or the lowest free one once the highest reached
  // the limit; 0 when every id is taken.
  SHORT NextChannelId(CPelmoRssChannelIdSet& taken);
  void ReleaseAll();
};
