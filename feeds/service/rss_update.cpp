/*
 * Refreshes channels from their feeds. `Update` copies the stored articles, lets the loader fill a
 * fresh channel, merges the two, saves the result, fetches the images of new or changed articles
 * and last takes the fresh state over under the model lock. The merge carries ids and status
 * across and marks vanished articles in the old list, which `Update` then uses to delete their
 * images. The loops at the end run `Update` over lists of channels, count the successes and stop
 * on results that `StopsLoops` names. A false `PumpMessages` cancels at the next step.
 */
#include "feeds/service/rss_update.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "feeds/service/pelmo_rss_http.h"
#include "feeds/service/rss_model.h"
#include "feeds/service/rss_storage_neat.h"
#include "feeds/util/diag_log.h"
#include "platform/api/user.h"

namespace {

// One inner list per progress run. Each string has an allocation of its own, so its address stays
// the same while the list grows; posted messages carry that bare address.
struct ProgressTexts {
  std::mutex mutex;
  std::deque<std::vector<std::unique_ptr<std::u16string>>> runs;
};

ProgressTexts& Texts() {
  static ProgressTexts* texts = new ProgressTexts;  // lives as long as the process
  return *texts;
}

// Separates results that end a whole loop from those that concern one channel or one article,
// after which the loop goes on. Both the channel loops and the image loop in `Update` use it.
bool StopsLoops(LONG result) {
  return (result >= -14 && result <= -1) || result == kRssStoreLimit || result == kRssNoSpace ||
         result == kRssStorageMissing;
}

// With a null window or `on` false every call does nothing, so callers need no test of their own.
// Constructing an active one starts a new run of texts, which is why a loop over channels makes
// one for itself and calls `Update` with progress off.
class Progress {
 public:
  Progress(HWND window, bool on) : window_(on ? window : nullptr) {
    if (window_) BeginProgressRun();
  }
  void Post(WPARAM what, LPARAM value) const {
    if (window_) PostMessageW(window_, WM_RSS_PROGRESS, what, value);
  }
  void Text(std::u16string_view text) const {
    // The post returns before the window has read the message, so the text is stored first and
    // cannot be a temporary.
    if (window_) Post(kProgressText, reinterpret_cast<LPARAM>(KeepProgressText(text)));
  }
  explicit operator bool() const { return window_ != nullptr; }

 private:
  HWND window_;
};

// The weekday and the milliseconds do not count as a difference.
bool SameSecond(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

// The highest value of an id's lower 16 bits; 0 is not used as a sequence.
constexpr LONG kSequenceLimit = 65535;

}  // namespace

// Keeps the texts of the last three runs. Starting a fourth frees those of the first, and pointers
// posted during it are invalid from then on.
void BeginProgressRun() {
  ProgressTexts& texts = Texts();
  std::lock_guard lock(texts.mutex);
  texts.runs.emplace_back();
  while (texts.runs.size() > 3) texts.runs.pop_front();
}

const char16_t* KeepProgressText(std::u16string_view text) {
  ProgressTexts& texts = Texts();
  std::lock_guard lock(texts.mutex);
  // A text kept before any run was begun gets a run of its own.
  if (texts.runs.empty()) texts.runs.emplace_back();
  texts.runs.back().push_back(std::make_unique<std::u16string>(text));
  return texts.runs.back().back()->c_str();
}

// --- merge ---------------------------------------------------------------------------------------

LONG CPelmoRssChannel::Merge(CPelmoRssChannel* fresh) {
  // Merges into the channel's own list, hence the lock. `Update` calls `MergeList` on a private
  // copy instead and holds no lock during the search.
  CPelmoRssModelLock lock(*this);
  return MergeList(articles, fresh);
}

// Turns `fresh` into the complete new list in place, sets the deleted mark in `oldList` for
// articles that left the feed, and returns the number of changes. `Update` relies on both: 0 lets
// it skip the save, and the marks tell it whose images to delete.
LONG CPelmoRssChannel::MergeList(CPelmoRssArticleList& oldList, CPelmoRssChannel* fresh) {
  if (!fresh) return 0;
  CPelmoRssArticleList& newList = fresh->articles;
  const std::int32_t newCount = newList.GetCount();
  LONG changes = 0;

  // Each fresh item pairs with at most one old article: equal keys pair in order. An old article
  // is looked up by its guid, else its link, else (neither) its title among the items that have
  // neither either.
  // The keys are views of the fresh items' texts, which stay in place until the search ends.
  struct Queue {
    std::vector<std::int32_t> items;
    // Moves forward only, so many items with one key are not scanned again for each old article.
    std::size_t next = 0;
  };
  using Index = std::unordered_map<std::u16string_view, Queue>;
  Index byGuid, byLink, byTitle;
  byGuid.reserve(static_cast<std::size_t>(newCount));
  byLink.reserve(static_cast<std::size_t>(newCount));
  for (std::int32_t i = 0; i < newCount; ++i) {
    const CPelmoRssArticle& a = newList[i];
    // An item with both a guid and a link stands in both maps. `taken` therefore has to be checked
    // on every lookup: an item paired by its guid can still turn up in a link's queue.
    if (!a.guid.empty()) byGuid[a.guid].items.push_back(i);
    if (!a.link.empty()) byLink[a.link].items.push_back(i);
    if (a.guid.empty() && a.link.empty()) byTitle[a.title].items.push_back(i);
  }
  std::vector<bool> taken(static_cast<std::size_t>(newCount), false);
  auto take = [&](Index& map, const std::u16string& key) {
    auto it = map.find(key);
    if (it == map.end()) return -1;
    Queue& queue = it->second;
    while (queue.next < queue.items.size()) {
      std::int32_t i = queue.items[queue.next++];
      if (!taken[static_cast<std::size_t>(i)]) {
        taken[static_cast<std::size_t>(i)] = true;
        return i;
      }
    }
    return -1;
  };

  std::vector<CPelmoRssArticle> keptCopies;
  for (std::int32_t k = 0; k < oldList.GetCount(); ++k) {
    CPelmoRssArticle& old = oldList[k];
    std::int32_t match = !old.guid.empty() ? take(byGuid, old.guid)
                         : !old.link.empty() ? take(byLink, old.link)
                                             : take(byTitle, old.title);
    if (match < 0) {
      // Neither a kept article nor one already marked as deleted counts as a change, so a feed
      // that stays the same does not cause a save each time.
      if (old.status & kArticleKept) {
        keptCopies.push_back(old);
      } else if (!(old.status & kArticleDeleted)) {
        old.status |= kArticleDeleted;
        ++changes;
      }
      continue;
    }
    CPelmoRssArticle& counterpart = newList[match];
    // The stored id and status go to the fresh item, so a read article stays read and a deleted
    // one does not come back as new.
    counterpart.status = old.status;
    counterpart.id = old.id;
    if (old.status & kArticleDeleted) {
      // The article still carries an unfinished mark from an earlier update. Counting it keeps the
      // total above 0, so `Update` goes on to the image loop and tries again.
      ++changes;
    } else if (old.status & (kArticleNew | kArticleChanged)) {
      ++changes;
    } else if (SameSecond(old.pubDate, counterpart.pubDate)) {
      // The stored text is kept because its image sources may already point to files in the cache.
      counterpart.description = old.description;
    } else {
      // Assigned, not added: the read mark goes, so the article shows as unread, and the new mark
      // makes `Update` fetch its images.
      counterpart.status = kArticleChanged;
      ++changes;
    }
  }
  // Kept articles that left the feed stay listed; they are added after the search.
  if (!keptCopies.empty()) {
    const std::int32_t at = newList.GetCount();
    newList.SetSize(at + static_cast<std::int32_t>(keptCopies.size()), 0);
    for (std::size_t k = 0; k < keptCopies.size(); ++k) newList[at + static_cast<std::int32_t>(k)] = std::move(keptCopies[k]);
  }

  fresh->unreadCount = -1;
  // The count is a SHORT, so it stops at 32767. It is set again at the end because numbering may
  // remove items.
  fresh->articleCount = static_cast<SHORT>(std::min<std::int32_t>(newList.GetCount(), 32767));

  // Ids are the channel id << 16 | a sequence from 1 to 65535; a new item takes the lowest
  // sequence not in use, so the holes between kept ids fill first and no id leaves the range.
  if (newList.GetCount() > 0) {
    // For channel 3 the base is 196608. With sequences 1 and 3 in use, two new items get 196610
    // and 196612.
    const LONG base = static_cast<LONG>(id) << 16;
    std::vector<bool> used(kSequenceLimit + 1, false);
    for (CPelmoRssArticle& a : newList) {
      if (a.id == 0) continue;
      if ((a.id >> 16) != id || (a.id & 0xFFFF) == 0) {
        a.id = 0;  // another channel's id: the item takes one of this channel
        continue;
      }
      used[static_cast<std::size_t>(a.id & 0xFFFF)] = true;
    }
    // Does not go back for the next item, so the whole loop passes over the table of used
    // sequences once.
    LONG next = 1;
    for (std::int32_t i = 0; i < newList.GetCount();) {
      CPelmoRssArticle& a = newList[i];
      if (a.id != 0) {
        ++i;
        continue;
      }
      while (next <= kSequenceLimit && used[static_cast<std::size_t>(next)]) ++next;
      if (next > kSequenceLimit) {
        // The following item moves to index `i`, so the index is not advanced here.
        newList.RemoveAt(i);  // every sequence is taken: the item is not added
        continue;
      }
      used[static_cast<std::size_t>(next)] = true;
      a.id = base + next;
      a.status |= kArticleNew;
      ++changes;
      ++i;
    }
  }

  newList.SetUserWord(0);
  // Sorting comes after the numbering, so new ids follow the order of the feed and not the dates.
  fresh->SortArticles(kSortByDate);
  fresh->articleCount = static_cast<SHORT>(std::min<std::int32_t>(newList.GetCount(), 32767));
  return changes;
}

// --- update --------------------------------------------------------------------------------------

LONG CPelmoRssChannel::Update(CPelmoRssLoader* loaderIn, HWND window, bool progressOn) {
  const Progress progress(window, progressOn);
  // The channel's list, counts and flags are read and changed under the model lock only; the
  // update works on a copy of the stored articles of its own, so that the download, the merge
  // and the file writes run while the ticker reads the channel.
  WORD flagsNow;
  {
    CPelmoRssModelLock lock(*this);
    flagsNow = flags;
  }
  if (flagsNow & kChannelNeverUpdate) {
    progress.Post(kProgressFinished, 0);
    return kRssNeverUpdated;
  }
  CPelmoRssLoader* loader = loaderIn ? loaderIn : (owner ? owner->loader.get() : nullptr);
  CPelmoRssStorage* storage = GetStorage();
  if (!loader || !storage) {
    progress.Post(kProgressFinished, 0);
    return kRssFailed;
  }
  // These two hold the channel and the loader while pumped messages may run other code that lets
  // go of them.
  CZrSafeObjectPtr<CPelmoRssChannel> self(this);
  CZrSafeObjectPtr<CPelmoRssLoader> loaderHold(loader);

  progress.Post(kProgressPercent, 5);
  CZrSafeObjectPtr<CPelmoRssChannel> fresh(new CPelmoRssChannel);
  CPelmoRssArticleList oldList;
  {
    CPelmoRssModelLock lock(*this);
    // Has to come before the test below, since reading the stored articles is what can set the
    // unreadable mark.
    GetArticles();
    if (flags & kChannelUnreadable) {
      // Merging against an empty list would write over articles that are still in the file.
      WriteLog(u"Channel %d: stored articles unreadable, not updated\r\n", static_cast<int>(id));
      progress.Post(kProgressFinished, kRssUnreadableChannel);
      return kRssUnreadableChannel;
    }
    oldList = CopyArticles(articles);
    fresh->url = url;
    fresh->id = id;
    fresh->name = name;
    fresh->fileName = fileName;
    fresh->owner = owner;
    fresh->pubDate = pubDate;
    fresh->flags = static_cast<WORD>(flags | kChannelWriting | kChannelLoaded);
  }

  LONG result = loader->Load(fresh.get(), kRssLoadAll);
  if (!PumpMessages()) result = kRssCancelled;
  // The feed has nothing newer, which counts as success: there is nothing to merge or save.
  if (result == kRssNotModified) return kRssDone;
  if (result != kRssDone) {
    progress.Post(kProgressFinished, result);
    if (result == kRssOutOfMemory) WriteLog(u"Exception: Out of memory!\r\n");
    return result;
  }

  const ULONG_PTR freeSpace = storage->GetOption(kRssOptionFreeSpace);
  // Checked before the merge, so a lack of space leaves the stored file and the images as they
  // were.
  if (fresh->EstimateTextSize() > static_cast<ULONGLONG>(freeSpace)) return kRssNoSpace;

  progress.Post(kProgressPercent, 20);
  progress.Text(name);
  if (!PumpMessages()) return kRssCancelled;
  progress.Post(kProgressPercent, 25);

  const LONG changes = MergeList(oldList, fresh.get());
  fresh->SetArticles(fresh->articles);
  // Only the publication date is taken over; the channel file is not written.
  if (changes == 0) {
    CPelmoRssModelLock lock(*this);
    pubDate = fresh->pubDate;
    progress.Post(kProgressFinished, 1);
    return kRssDone;
  }

  progress.Post(kProgressPercent, 30);
  {
    CPelmoRssModelLock lock(*this);
    flags |= kChannelWriting;
  }
  for (std::int32_t i = oldList.GetCount() - 1; i >= 0; --i) {
    if (!PumpMessages()) {
      // Only this loop ends. The save below still runs, because images of some articles may
      // already be deleted and the file should match.
      result = kRssCancelled;
      break;
    }
    if (oldList[i].status & kArticleDeleted) storage->DeleteResources(&oldList[i], this);
  }

  // The articles are saved before any image is fetched, so a later stop or failed download does
  // not lose them.
  const LONG saved = storage->SaveChannel(fresh.get(), kRssLoadAll);
  if (saved != kRssDone) {
    // A cancel stays the reported result even when the save fails too.
    if (result != kRssCancelled) result = saved;
    progress.Post(kProgressFinished, result);
    CPelmoRssModelLock lock(*this);
    flags &= static_cast<WORD>(~kChannelWriting);
    return result;
  }

  LONG stored = 0;
  if (result == kRssDone) {
    CPelmoRssArticleList& list = fresh->articles;
    const std::int32_t n = list.GetCount();
    for (std::int32_t i = 0; i < n; ++i) {
      CPelmoRssArticle& a = list[i];
      // Spreads the images over 40 to 90 percent: with 20 articles, number 10 gives 40 + 500 / 20
      // = 65.
      progress.Post(kProgressPercent, 40 + 50 * i / n);
      progress.Text(a.title);
      if (!PumpMessages()) {
        result = kRssCancelled;
        break;
      }
      if (!(a.status & (kArticleNew | kArticleChanged))) continue;
      const LONG loaded = loader->LoadResources(&a);
      if (StopsLoops(loaded)) {
        result = loaded;
        break;
      }
      // The new or changed mark stays set, so the next merge counts the article again and its
      // images are tried once more.
      if (loaded != kRssDone) continue;
      constexpr DWORD kStoredBits = kArticleRead | kArticleChanged | kArticleNew | kArticleMark4000;
      if (a.resources) {
        const LONG r = storage->SaveResources(&a, fresh.get());
        if (r == kRssStoreLimit || r == kRssNoSpace || r == kRssStorageMissing) {
          // The store takes no more, so the images are let go and the loop ends; the article keeps
          // its mark for a later update.
          a.resources = nullptr;
          result = r;
          break;
        }
        if (r == kRssDone) {
          ++stored;
          a.status &= ~kStoredBits;
        }
      } else {
        a.status &= ~kStoredBits;
      }
    }
  }
  // Storing images rewrites the sources in the descriptions, so the articles are saved a second
  // time. Without stored images the status alone is written.
  if (stored > 0) {
    const LONG r = storage->SaveChannel(fresh.get(), kRssLoadArticles);
    // A stop in the image loop is not covered up by the result of this save.
    if (result == kRssDone) result = r;
  } else {
    storage->SaveStatus(nullptr, fresh.get());
  }

  // The take-over.
  CPelmoRssModelLock lock(*this);
  // Reached after a cancel or a stop in the image loop as well: the file already holds the fresh
  // list, and the channel in memory has to agree with it.
  title = fresh->title;
  link = fresh->link;
  fileSize = fresh->fileSize;
  pubDate = fresh->pubDate;
  description = fresh->description;
  SetArticles(fresh->articles);
  // The writing and loaded bits describe one object's state, so this channel keeps its own and
  // takes the others from `fresh`.
  constexpr WORD kOwnFlags = static_cast<WORD>(~(kChannelWriting | kChannelLoaded));
  if ((fresh->flags & kOwnFlags) != (flags & kOwnFlags)) {
    flags = static_cast<WORD>((flags & ~kOwnFlags) | (fresh->flags & kOwnFlags));
    if (owner) owner->changeFlags |= kCategorysChanged;
  }
  flags &= static_cast<WORD>(~kChannelWriting);
  progress.Post(kProgressFinished, result == kRssDone ? kRssUpdatedBase + 1 : result);
  return result;
}

// --- the loops -----------------------------------------------------------------------------------

namespace {

// Updates the channels in list order; `loader` null means each channel's owner's loader.
LONG UpdateChannels(CPelmoRssChannelList channels, CPelmoRssLoader* loader, HWND window) {
  const Progress progress(window, true);
  LONG result = kRssUpdatedBase;
  const std::int32_t n = channels.GetCount();
  for (std::int32_t i = 0; i < n; ++i) {
    CZrSafeObjectPtr<CPelmoRssChannel> channel = channels[i];
    if (progress) {
      // With 8 channels, the one at index 3 posts 300 / 8 = 37.
      progress.Post(kProgressPercent, i == 0 ? 2 : 100 * i / n);
      progress.Text(channel->name);
      if (!PumpMessages()) {
        result = kRssCancelled;
        break;
      }
    }
    const LONG r = channel->Update(loader, window, false);
    if (StopsLoops(r)) {
      result = r;
      break;
    }
    // Any other result neither counts nor stops the loop. The lists of an updated channel are
    // unloaded at once, so a long run does not keep them all in memory.
    if (r == kRssDone) {
      ++result;
      channel->Unload();
    }
  }
  return result;
}

}  // namespace

LONG CPelmoRssCategorys::UpdateAllWithProgress(HWND window) {
  if (!storage || !loader) return 0;
  LONG result = UpdateChannels(channels, loader.get(), window);
  // Successes are added in the low 30 bits; if none of these is set, the answer becomes
  // `kRssFailed`. Stopping results from -14 to -1 have such bits and are passed on, and the unread
  // counts are still reset to -1 because earlier channels may have changed.
  if (result & 0x3FFFFFFF) {
    for (auto& category : categories) category->unreadCount = -1;
    defaultCategory->unreadCount = -1;
  } else {
    result = kRssFailed;
  }
  if (window) PostMessageW(window, WM_RSS_PROGRESS, kProgressFinished, result);
  return result;
}

// Passes no loader, so each channel uses its owner's, and resets only this category's unread
// count.
LONG CPelmoRssCategory::UpdateWithProgress(HWND window) {
  LONG result = UpdateChannels(*this, nullptr, window);
  if (result & 0x3FFFFFFF) unreadCount = -1;
  else result = kRssFailed;
  if (window) PostMessageW(window, WM_RSS_PROGRESS, kProgressFinished, result);
  return result;
}

// Runs without a window: it posts no progress, pumps messages before each channel and passes over
// those without the automatic flag. The result is built as in `UpdateAllWithProgress`.
LONG CPelmoRssCategorys::UpdateAuto() {
  if (!storage || !loader) return 0;
  LONG result = kRssUpdatedBase;
  CPelmoRssChannelList list = channels;
  for (std::int32_t i = 0; i < list.GetCount(); ++i) {
    if (!PumpMessages()) {
      result = kRssCancelled;
      break;
    }
    CZrSafeObjectPtr<CPelmoRssChannel> channel = list[i];
    if (!(channel->flags & kChannelAutoUpdate)) continue;
    const LONG r = channel->Update(loader.get(), nullptr, false);
    if (StopsLoops(r)) {
      result = r;
      break;
    }
    if (r == kRssDone) {
      ++result;
      channel->Unload();
    }
  }
  if (result & 0x3FFFFFFF) {
    for (auto& category : categories) category->unreadCount = -1;
    defaultCategory->unreadCount = -1;
  } else {
    result = kRssFailed;
  }
  return result;
}
