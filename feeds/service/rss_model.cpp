/*
 * Keeps channels, their articles and their categories in memory and loads or saves them on demand.
 * A channel reaches its storage, its storage loader and the lock through `owner`, the set it
 * belongs to; without an owner it works in memory alone and unlocked. Counts of -1 mean unknown
 * and are filled when first asked for, as the articles are while kChannelLoaded is missing. Status
 * changes go to memory first and then to the storage, and are refused while a stored channel is
 * being written. The set lists a channel both in `channels` and in a category, and adding or
 * deleting has to keep the two in step.
 */
#include "feeds/service/rss_model.h"

#include <algorithm>
#include <bitset>
#include <limits>
#include <vector>

#include "platform/api/time.h"
#include "platform/api/wide_format.h"
#include "platform/base/text.h"

namespace {

// Dates compare as file times; a date that does not convert (all zero) is the earliest.
ULONGLONG DateKey(const SYSTEMTIME& date) {
  FILETIME time{};
  if (!SystemTimeToFileTime(&date, &time)) return 0;
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

int CompareNewestFirst(const CPelmoRssArticle& a, const CPelmoRssArticle& b) {
  ULONGLONG ka = DateKey(a.pubDate), kb = DateKey(b.pubDate);
  return ka > kb ? -1 : ka < kb ? 1 : 0;
}

template <class T>
int Compare(const T& a, const T& b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// A count for a 16-bit cache: never wraps into -1 (unknown) or below.
SHORT CountCache(std::int32_t count) { return static_cast<SHORT>(std::clamp<std::int32_t>(count, 0, 32767)); }

CPelmoRssChannelIdSet TakenChannelIds(const CPelmoRssChannelList& channels) {
  CPelmoRssChannelIdSet taken;
  for (std::int32_t i = 0; i < channels.GetCount(); ++i)
    if (channels[i]->id > 0) taken.set(static_cast<std::size_t>(channels[i]->id));
  return taken;
}

}  // namespace

// ---- CPelmoRssChannel -----------------------------------------------------------------------

std::u16string ChannelFileName(SHORT id) { return platform::format_wide_text(u"%04d.ch", static_cast<int>(id)); }

CPelmoRssStorage* CPelmoRssChannel::GetStorage() const { return owner ? owner->storage.get() : nullptr; }

// Methods that hold this lock call others that take it again, for instance SetArticleRead,
// GetUnreadCount and GetArticleCount, so modelLock has to allow repeated locking by one thread.
CPelmoRssModelLock::CPelmoRssModelLock(const CPelmoRssChannel& channel) {
  if (channel.owner) lock_ = std::unique_lock(channel.owner->modelLock);
}

// The user word names the order the list is sorted in; carrying it over lets the searches by link
// and guid use their binary search on the copy too.
CPelmoRssArticleList CopyArticles(const CPelmoRssArticleList& list) {
  CPelmoRssArticleList copy;
  const std::int32_t n = list.GetCount();
  if (n > 0) {
    copy.SetSize(n, 0);
    for (std::int32_t i = 0; i < n; ++i) copy[i] = list[i];
    copy.SetUserWord(list.GetUserWord());
  }
  return copy;
}

// The reference outlives the lock, which covers just the loading. A caller that walks the list
// while another thread may change it needs a CPelmoRssModelLock of its own, as in SetAllRead.
// After a failed load the list is returned as it stands.
CPelmoRssArticleList& CPelmoRssChannel::GetArticles() {
  CPelmoRssModelLock lock(*this);
  if (owner && owner->storageLoader && !(flags & kChannelLoaded)) {
    CZrSafeObjectPtr<CPelmoRssLoader> loader = owner->storageLoader;
    if (loader->Load(this, articleCount < 0 ? kRssLoadAll : kRssLoadArticles) == kRssDone)
      articleCount = CountCache(articles.GetCount());
  }
  return articles;
}

LONG CPelmoRssChannel::GetArticleCount() {
  CPelmoRssModelLock lock(*this);
  if (articleCount < 0) {
    if (owner && owner->storageLoader) {
      CZrSafeObjectPtr<CPelmoRssLoader> loader = owner->storageLoader;
      // Success is judged by the cache, not by Load's result: if the count is still -1, the caller
      // gets 0 and the next call asks again.
      loader->Load(this, kRssLoadCounts);
      return articleCount < 0 ? 0 : articleCount;
    }
    articleCount = 0;
    unreadCount = 0;
  }
  return articleCount;
}

// Tries the cheapest source first: the cache, then the index record that GetArticleCount loads,
// then a walk through the articles themselves.
LONG CPelmoRssChannel::GetUnreadCount() {
  CPelmoRssModelLock lock(*this);
  if (unreadCount < 0) {
    GetArticleCount();
    if (unreadCount < 0) {
      CPelmoRssArticleList& list = GetArticles();
      std::int32_t unread = 0;
      for (const CPelmoRssArticle& article : list) unread += article.IsRead() ? 0 : 1;
      unreadCount = CountCache(unread);
    }
  }
  return unreadCount;
}

void CPelmoRssChannel::SetCountCaches(std::int32_t all, std::int32_t unread) {
  articleCount = CountCache(all);
  unreadCount = CountCache(unread);
}

void CPelmoRssChannel::SetArticles(const CPelmoRssArticleList& list) {
  CPelmoRssModelLock lock(*this);
  articles = list;
  // Marks the list as current, or the next GetArticles would load the stored articles over it.
  // Nothing is written to the storage here.
  flags |= kChannelLoaded;
  std::int32_t unread = 0;
  for (const CPelmoRssArticle& article : articles) unread += article.IsRead() ? 0 : 1;
  SetCountCaches(articles.GetCount(), unread);
}

// Frees the articles but keeps the counts, so those can still be asked for without loading;
// clearing the flag makes GetArticles load again. Pointers into the list end here.
void CPelmoRssChannel::Unload() {
  CPelmoRssModelLock lock(*this);
  if (articles.GetCount() < 1) return;
  articles.Release();
  flags &= ~kChannelLoaded;
}

// A negative result puts `a` first. Texts compare by code unit and with case, the same order
// FindArticleByText relies on for its binary search.
int CompareArticles(const CPelmoRssArticle& a, const CPelmoRssArticle& b, LONG mode) {
  switch (mode) {
    case kSortByDate: return CompareNewestFirst(a, b);
    case kSortUnreadFirst:
      if (a.IsRead() != b.IsRead()) return a.IsRead() ? 1 : -1;
      return CompareNewestFirst(a, b);
    case kSortById: return Compare(a.id, b.id);
    case kSortByGuid: return a.guid.compare(b.guid) < 0 ? -1 : a.guid.compare(b.guid) > 0 ? 1 : 0;
    case kSortByLink: return a.link.compare(b.link) < 0 ? -1 : a.link.compare(b.link) > 0 ? 1 : 0;
    default: return 0;
  }
}

// Sorts what is in memory and loads nothing. Articles move within the list, so a pointer or index
// from an earlier search can mean another article afterwards.
void CPelmoRssChannel::SortArticles(LONG mode) {
  CPelmoRssModelLock lock(*this);
  if (articles.GetUserWord() == mode) return;
  if (mode < kSortByDate || mode > kSortByLink) return;
  if (mode == kSortByDate || mode == kSortUnreadFirst) {
    // Each date converts once: the keys sort with the same comparisons CompareArticles makes, so
    // the articles end in the order sorting them directly gives, then move there once.
    struct Key {
      bool read;
      ULONGLONG date;
      std::int32_t index;
    };
    const std::int32_t count = articles.GetCount();
    std::vector<Key> keys;
    keys.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
      keys.push_back({mode == kSortUnreadFirst && articles[i].IsRead(), DateKey(articles[i].pubDate), i});
    // `read` is false throughout for kSortByDate, so the date alone decides there. For
    // kSortUnreadFirst, unread 100, read 300 and unread 200 end as 200, 100, 300.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      if (a.read != b.read) return b.read;
      return a.date > b.date;
    });
    // The articles pass through a second vector because moving them straight into place would
    // overwrite ones not yet moved.
    std::vector<CPelmoRssArticle> sorted;
    sorted.reserve(keys.size());
    for (const Key& k : keys) sorted.push_back(std::move(articles[k.index]));
    for (std::int32_t i = 0; i < count; ++i) articles[i] = std::move(sorted[static_cast<std::size_t>(i)]);
  } else {
    articles.Sort([mode](const CPelmoRssArticle& a, const CPelmoRssArticle& b) { return CompareArticles(a, b, mode); });
  }
  articles.SetUserWord(mode);
}

// Searches from the end, so among equal ids the last one wins. The pointer leads into the list and
// holds until the list is sorted, shortened or unloaded.
CPelmoRssArticle* CPelmoRssChannel::FindArticle(LONG articleId, LONG* index) {
  CPelmoRssModelLock lock(*this);
  CPelmoRssArticleList& list = GetArticles();
  for (std::int32_t i = list.GetCount() - 1; i >= 0; --i) {
    if (list[i].id == articleId) {
      if (index) *index = i;
      return &list[i];
    }
  }
  return nullptr;
}

// Uses a binary search when the list's user word says it is sorted by this very field, otherwise a
// walk from the end. Among equal texts the walk finds the last, the binary search whichever it
// meets first.
CPelmoRssArticle* CPelmoRssChannel::FindArticleByText(std::u16string CPelmoRssArticle::*field, LONG sortedMode,
                                                      std::u16string_view text, LONG* index) {
  CPelmoRssArticleList& list = GetArticles();
  const std::int32_t count = list.GetCount();
  std::int32_t found = -1;
  if (count == 0) {
    // An empty list finds nothing, whatever order its buffer still records.
  } else if (list.GetUserWord() == sortedMode) {
    // `middle` is rounded down and so stays below `high`, which makes the range shrink at each
    // pass. The loop can end with one entry untested: for "e" in a, c, e the middle c moves `low`
    // to 2, where it meets `high`, and the test after the loop finds it.
    std::int32_t low = 0, high = count - 1;
    while (low != high) {
      std::int32_t middle = (low + high) / 2;
      int order = std::u16string_view(list[middle].*field).compare(text);
      if (order == 0) {
        found = middle;
        break;
      }
      if (order > 0)
        high = middle;
      else
        low = middle + 1;
    }
    if (found < 0 && list[low].*field == text) found = low;
  } else {
    for (std::int32_t i = count - 1; i >= 0 && found < 0; --i)
      if (list[i].*field == text) found = i;
  }
  if (found < 0) return nullptr;
  if (index) *index = found;
  return &list[found];
}

CPelmoRssArticle* CPelmoRssChannel::FindArticleByLink(std::u16string_view text, LONG* index) {
  return FindArticleByText(&CPelmoRssArticle::link, kSortByLink, text, index);
}

CPelmoRssArticle* CPelmoRssChannel::FindArticleByGuid(std::u16string_view text, LONG* index) {
  return FindArticleByText(&CPelmoRssArticle::guid, kSortByGuid, text, index);
}

// Returns 1 also when the article already has the wanted state, and then writes nothing. If saving
// fails it returns 0, but the change stays in memory.
LONG CPelmoRssChannel::SetArticleRead(CPelmoRssArticle* article, LONG read) {
  if (!article) return 0;
  CPelmoRssModelLock lock(*this);
  CPelmoRssStorage* storage = GetStorage();
  if (storage && (flags & kChannelWriting)) return 0;
  if (article->IsRead() == (read != 0)) return 1;
  // The count has to be known before the status changes: counted afterwards, 3 unread articles
  // would give 2, and the subtraction below would make that 1.
  GetUnreadCount();
  if (read) {
    unreadCount = static_cast<SHORT>(unreadCount - 1);
    article->status |= kArticleRead;
  } else {
    unreadCount = CountCache(unreadCount + 1);
    article->status &= ~kArticleRead;
  }
  if (!storage) return 1;
  if (storage->SaveStatus(article, this) != kRssDone) return 0;
  if (CZrSafeObjectPtr<CPelmoRssCategory> category = owner->GetChannelCategory(id)) {
    LONG indicator = category->GetUnreadCount(false);
    // The category's number tells whether something is unread, so it is dropped only if this
    // channel may have changed that: it was positive and this channel has none left, or it was 0
    // and this one now has some.
    if ((indicator > 0 && unreadCount == 0) || (indicator == 0 && unreadCount > 0)) category->unreadCount = -1;
  }
  return 1;
}

LONG CPelmoRssChannel::SetAllRead(LONG read) {
  CPelmoRssModelLock lock(*this);
  CPelmoRssStorage* storage = GetStorage();
  if (storage && (flags & kChannelWriting)) return 0;
  GetUnreadCount();  // both caches known, so the shortcuts below compare real counts
  if (read) {
    if (unreadCount == 0) return 1;
    unreadCount = 0;
    for (CPelmoRssArticle& article : GetArticles()) article.status |= kArticleRead;
  } else {
    if (unreadCount == articleCount) return 1;
    unreadCount = articleCount;
    for (CPelmoRssArticle& article : GetArticles()) article.status &= ~kArticleRead;
  }
  if (!storage) return 1;
  if (storage->SaveStatus(nullptr, this) != kRssDone) return 0;
  if (CZrSafeObjectPtr<CPelmoRssCategory> category = owner->GetChannelCategory(id)) category->unreadCount = -1;
  return 1;
}

LONG CPelmoRssChannel::MarkArticleKept(CPelmoRssArticle* article) {
  if (!article) return 0;
  CPelmoRssModelLock lock(*this);
  // Tested before kChannelWriting, so an article already kept counts as a success even while the
  // channel is being written.
  if (article->status & kArticleKept) return 1;
  CPelmoRssStorage* storage = GetStorage();
  if (storage && (flags & kChannelWriting)) return 0;
  article->status |= kArticleKept;
  if (!storage) return 1;
  return storage->SaveStatus(article, this) == kRssDone ? 1 : 0;
}

LONG CPelmoRssChannel::DeleteArticle(CPelmoRssArticle* article) {
  if (!article) return 0;
  CPelmoRssModelLock lock(*this);
  LONG index = -1;
  CPelmoRssArticle* found = FindArticle(article->id, &index);
  if (!found) return 0;
  if (found->status & kArticleDeleted) return 1;
  if (CPelmoRssStorage* storage = GetStorage()) {
    if (flags & kChannelWriting) return 0;
    // The mark is set before SaveStatus so that it is part of what is handed over, and both
    // storage calls need the article, which RemoveAt below takes away.
    found->status |= kArticleDeleted;
    storage->DeleteResources(found, this);
    storage->SaveStatus(found, this);
  }
  // Read now, because `found` no longer points to this article after RemoveAt.
  const bool unread = !found->IsRead();
  articles.RemoveAt(index);
  // The caches follow the list, so the index written next holds the real counts.
  if (articleCount > 0) --articleCount;
  if (unread && unreadCount > 0) --unreadCount;
  return 1;
}

LONG CPelmoRssChannel::ClearStoredData() {
  CPelmoRssModelLock lock(*this);
  CPelmoRssStorage* storage = GetStorage();
  if (storage && (flags & kChannelWriting)) return 0;
  if (storage) storage->DeleteChannel(this);
  articles.Release();
  // The emptied list counts as loaded, so GetArticles does not go to the storage for it.
  flags = static_cast<WORD>((flags & ~kChannelStored) | kChannelLoaded);
  articleCount = 0;
  unreadCount = 0;
  // With a zero date the network loader cannot take the feed for unchanged at its next download,
  // so the body is read again.
  pubDate = SYSTEMTIME{};
  if (storage) storage->SaveChannel(this, kRssLoadCounts);
  return 1;
}

void CPelmoRssChannel::CopyProperties(const CPelmoRssChannel& other) {
  name = other.name;
  url = other.url;
  fileName = other.fileName;
  title = other.title;
  link = other.link;
  description = other.description;
  pubDate = other.pubDate;
  unreadCount = other.unreadCount;
  flags = other.flags;
  owner = other.owner;
}

// Counts only articles in memory, so an unloaded channel gives 0. Texts of 10, 20, 100 and 16
// characters make 146, plus 24 is 170, times two bytes is 340.
ULONGLONG CPelmoRssChannel::EstimateTextSize() const {
  ULONGLONG characters = 0;
  for (std::int32_t i = 0; i < articles.GetCount(); ++i) {
    const CPelmoRssArticle& a = articles[i];
    characters += a.title.size() + a.link.size() + a.description.size() + a.guid.size() + 24;
  }
  return characters * 2;
}

// ---- CPelmoRssCategory ----------------------------------------------------------------------

CZrSafeObjectPtr<CPelmoRssChannel> CPelmoRssCategory::FindChannel(LONG channelId, LONG* index) {
  for (std::int32_t i = GetCount() - 1; i >= 0; --i) {
    if ((*this)[i]->id == channelId) {
      if (index) *index = i;
      return (*this)[i];
    }
  }
  return nullptr;
}

// The channel leaves this category only, not the set's `channels`, and the unread number is not
// refreshed here; DeleteChannelById sees to both.
LONG CPelmoRssCategory::RemoveChannel(LONG channelId) {
  LONG index = -1;
  if (!FindChannel(channelId, &index)) return 0;
  RemoveAt(index);
  return 1;
}

// Not a sum but a sign that something is unread: the walk stops at the first channel that has any.
// With 4, 0 and 7 unread it starts at the end and returns 7.
LONG CPelmoRssCategory::GetUnreadCount(bool refresh) {
  if (unreadCount >= 0 && !refresh) return unreadCount;
  unreadCount = 0;
  for (std::int32_t i = GetCount() - 1; i >= 0 && unreadCount <= 0; --i) {
    CZrSafeObjectPtr<CPelmoRssChannel> channel = (*this)[i];
    unreadCount += channel->GetUnreadCount();
  }
  return unreadCount;
}

// ---- CPelmoRssCategorys ---------------------------------------------------------------------

CPelmoRssCategorys::CPelmoRssCategorys() : defaultCategory(new CPelmoRssCategory) {}

CPelmoRssCategorys::~CPelmoRssCategorys() { ReleaseAll(); }

void CPelmoRssCategorys::Init(CPelmoRssLoader* storageLoaderIn, CPelmoRssStorage* storageIn,
                              CPelmoRssLoader* loaderIn) {
  storageLoader = storageLoaderIn;
  storage = storageIn;
  loader = loaderIn;
}

// Channels that somebody else still holds no longer point back at a set they left.
void CPelmoRssCategorys::ReleaseAll() {
  for (std::int32_t i = 0; i < channels.GetCount(); ++i)
    if (channels[i]->owner == this) channels[i]->owner = nullptr;
  categories.Release();
  channels.Release();
  defaultCategory = nullptr;
}

// ReleaseAll leaves defaultCategory null, and AddChannel uses it unchecked, so a new one is made
// at once. The loaders, the storage and highestChannelId stay as they are.
void CPelmoRssCategorys::Clear() {
  ReleaseAll();
  defaultCategory = new CPelmoRssCategory;
  title.clear();
  description.clear();
  changeFlags = 0;
}

// Names match without regard to case, so "News" and "news" are one category.
CZrSafeObjectPtr<CPelmoRssCategory> CPelmoRssCategorys::FindCategoryByName(std::u16string_view name, LONG* index) {
  for (std::int32_t i = categories.GetCount() - 1; i >= 0; --i) {
    if (platform::equal_nocase(categories[i]->name, name)) {
      if (index) *index = i;
      return categories[i];
    }
  }
  return nullptr;
}

CZrSafeObjectPtr<CPelmoRssCategory> CPelmoRssCategorys::FindCategoryById(LONG id, LONG* index) {
  for (std::int32_t i = categories.GetCount() - 1; i >= 0; --i) {
    if (categories[i]->id == id) {
      if (index) *index = i;
      return categories[i];
    }
  }
  return nullptr;
}

// The default category is not searched: null can mean that the channel is there or that it is in
// no category.
CZrSafeObjectPtr<CPelmoRssCategory> CPelmoRssCategorys::GetChannelCategory(LONG channelId) {
  for (std::int32_t i = categories.GetCount() - 1; i >= 0; --i)
    if (categories[i]->FindChannel(channelId)) return categories[i];
  return nullptr;
}

namespace {

template <class Match>
CZrSafeObjectPtr<CPelmoRssChannel> FindChannelIn(CPelmoRssChannelList& channels, LONG* index, Match match) {
  for (std::int32_t i = channels.GetCount() - 1; i >= 0; --i) {
    if (match(*channels[i])) {
      if (index) *index = i;
      return channels[i];
    }
  }
  return nullptr;
}

}  // namespace

CZrSafeObjectPtr<CPelmoRssChannel> CPelmoRssCategorys::FindChannelByUrl(std::u16string_view url, LONG* index) {
  return FindChannelIn(channels, index, [&](const CPelmoRssChannel& c) { return c.url == url; });
}

// Compares `name`, not the channel's `title` field.
CZrSafeObjectPtr<CPelmoRssChannel> CPelmoRssCategorys::FindChannelByTitle(std::u16string_view name, LONG* index) {
  return FindChannelIn(channels, index, [&](const CPelmoRssChannel& c) { return c.name == name; });
}

CZrSafeObjectPtr<CPelmoRssChannel> CPelmoRssCategorys::FindChannelById(LONG id, LONG* index) {
  return FindChannelIn(channels, index, [&](const CPelmoRssChannel& c) { return c.id == id; });
}

// An existing name wins over the id asked for: its category is returned as it is. Null means an
// empty name or an id that another category has. Id 0 asks for a new one, normally the highest
// plus one, so 1, 4 and 7 lead to 8.
CZrSafeObjectPtr<CPelmoRssCategory> CPelmoRssCategorys::AddCategory(std::u16string_view name, LONG id) {
  if (name.empty()) return nullptr;
  if (CZrSafeObjectPtr<CPelmoRssCategory> existing = FindCategoryByName(name)) return existing;
  if (id != 0 && FindCategoryById(id)) return nullptr;
  if (id == 0) {
    LONG highest = 0;
    for (std::int32_t i = 0; i < categories.GetCount(); ++i) highest = std::max(highest, categories[i]->id);
    if (highest < std::numeric_limits<LONG>::max()) {
      id = highest + 1;
    } else {
      // Every id above was handed out once: take the lowest free one.
      id = 1;
      while (FindCategoryById(id)) ++id;
    }
  }
  CZrSafeObjectPtr<CPelmoRssCategory> category(new CPelmoRssCategory);
  category->name = std::u16string(name);
  category->id = id;
  categories.Append() = category;
  return category;
}

LONG CPelmoRssCategorys::InsertCategory(CPelmoRssCategory* category) {
  if (!category || FindCategoryByName(category->name)) return 0;
  categories.Append() = category;
  return 1;
}

CZrSafeObjectPtr<CPelmoRssCategory> CPelmoRssCategorys::RemoveCategoryByName(std::u16string_view name) {
  LONG index = -1;
  CZrSafeObjectPtr<CPelmoRssCategory> category = FindCategoryByName(name, &index);
  if (category) categories.RemoveAt(index);
  return category;
}

// Goes upwards from the highest id so far, so ids of deleted channels are not used again until the
// range is used up; then the lowest free id is taken. With 12 as the highest and 13 taken the
// result is 14. The id is marked in `taken`, and 0 means none is free.
SHORT CPelmoRssCategorys::NextChannelId(CPelmoRssChannelIdSet& taken) {
  while (highestChannelId >= 0 && highestChannelId < kHighestChannelIdLimit) {
    ++highestChannelId;
    if (!taken.test(static_cast<std::size_t>(highestChannelId))) {
      taken.set(static_cast<std::size_t>(highestChannelId));
      return highestChannelId;
    }
  }
  for (LONG id = 1; id <= kHighestChannelIdLimit; ++id) {
    if (!taken.test(static_cast<std::size_t>(id))) {
      taken.set(static_cast<std::size_t>(id));
      return static_cast<SHORT>(id);
    }
  }
  return 0;
}

// Refuses a null channel, an address already in the set, an id in use, and a new channel when no
// id is left; these tests come before the lists change.
LONG CPelmoRssCategorys::AddChannel(CPelmoRssChannel* channel, std::u16string_view categoryName) {
  if (!channel || FindChannelByUrl(channel->url)) return 0;
  if (channel->id != 0 && FindChannelById(channel->id)) return 0;
  if (channel->id <= 0) {
    // A new channel, or one whose id lies outside the range: it is handed an id of its own.
    CPelmoRssChannelIdSet taken = TakenChannelIds(channels);
    SHORT id = NextChannelId(taken);
    if (id == 0) return 0;
    channel->id = id;
    channel->articleCount = 0;
    channel->unreadCount = 0;
  } else if (channel->id > highestChannelId) {
    // Keeps new ids above those brought along: after a channel with id 40 the next new one gets 41
    // if that is free.
    highestChannelId = channel->id;
  }
  CZrSafeObjectPtr<CPelmoRssChannel> held(channel);
  channels.Append() = held;
  channel->owner = this;
  if (channel->fileName.empty()) channel->fileName = ChannelFileName(channel->id);
  // With a name that is not empty and id 0, AddCategory finds or creates, so the pointer can be
  // used unchecked.
  CZrSafeObjectPtr<CPelmoRssCategory> category = categoryName.empty() ? defaultCategory : AddCategory(categoryName, 0);
  category->Append() = held;
  changeFlags |= kCategorysChanged;
  return 1;
}

LONG CPelmoRssCategorys::DeleteChannel(CPelmoRssChannel* channel) {
  return channel ? DeleteChannelById(channel->id) : 0;
}

LONG CPelmoRssCategorys::DeleteChannelById(LONG id) {
  LONG index = -1;
  CZrSafeObjectPtr<CPelmoRssChannel> channel = FindChannelById(id, &index);
  if (!channel) return 0;
  // Comes before the removals because it needs the owner to reach the storage and refuses while
  // the channel is being written; in that case the set is left as it was.
  if (!channel->ClearStoredData()) return 0;
  channels.RemoveAt(index);
  CZrSafeObjectPtr<CPelmoRssCategory> holder = GetChannelCategory(id);
  // A channel of the default category leaves it too, or the next save would bring it back.
  if (!holder && defaultCategory->FindChannel(id)) holder = defaultCategory;
  if (holder) {
    holder->RemoveChannel(id);
    // Recounted by force, since the removed channel may have been the one with unread articles.
    holder->GetUnreadCount(true);
  }
  if (channel->owner == this) channel->owner = nullptr;
  changeFlags |= kCategorysChanged;
  return 1;
}

LONG CPelmoRssCategorys::DeleteCategory(LONG id) {
  CZrSafeObjectPtr<CPelmoRssCategory> category = FindCategoryById(id);
  if (!category) return 0;
  // A channel that an update is writing cannot be cleared: then nothing is deleted.
  if (storage) {
    for (std::int32_t i = 0; i < category->GetCount(); ++i)
      if ((*category)[i]->flags & kChannelWriting) return 0;
  }
  // The index in `channels` is looked up for each channel, because earlier removals may have
  // shifted it. The category's own list is left whole and goes with the category.
  for (std::int32_t i = category->GetCount() - 1; i >= 0; --i) {
    CZrSafeObjectPtr<CPelmoRssChannel> channel = (*category)[i];
    channel->ClearStoredData();
    LONG index = -1;
    if (FindChannelById(channel->id, &index)) channels.RemoveAt(index);
    if (channel->owner == this) channel->owner = nullptr;
  }
  RemoveCategoryByName(category->name);
  changeFlags |= kCategorysChanged;
  return 1;
}

// Moves the channels rather than copying them and returns how many were offered, refused ones
// included: 10 channels with 3 known addresses give 10, though 7 were added. Importing a set into
// itself is refused because Clear would empty it.
LONG CPelmoRssCategorys::ImportChannels(CPelmoRssCategorys& source, std::u16string_view categoryName, WORD setFlags,
                                        WORD clearFlags) {
  if (&source == this) return 0;
  LONG offered = 0;
  auto offer = [&](CPelmoRssCategory& from, std::u16string_view into) {
    for (std::int32_t i = 0; i < from.GetCount(); ++i) {
      CZrSafeObjectPtr<CPelmoRssChannel> channel = from[i];
      // Id and file name belong to the source set; cleared, they make AddChannel assign new ones.
      channel->id = 0;
      channel->fileName.clear();
      // Clearing comes second, so a flag named in both masks ends up off.
      channel->flags = static_cast<WORD>((channel->flags | setFlags) & ~clearFlags);
      AddChannel(channel.get(), into);
      ++offered;
    }
  };
  for (std::int32_t i = 0; i < source.categories.GetCount(); ++i) {
    CZrSafeObjectPtr<CPelmoRssCategory> category = source.categories[i];
    offer(*category, category->name);
  }
  if (source.defaultCategory) offer(*source.defaultCategory, categoryName);
  // The added channels keep their owner, which is now this set, since ReleaseAll resets only
  // pointers to the source. The source lets go of the refused ones here.
  source.Clear();
  return offered;
}
