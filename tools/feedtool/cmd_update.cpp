// feedtool update ROOT URL [--id N]: updates one channel (id 3 unless given) of the feed storage
// under ROOT from the feed at URL, images included, and prints the result, the channel and the
// articles that came new, changed or were deleted.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "feeds/service/rss_loader_xml.h"
#include "feeds/service/rss_storage_neat.h"
#include "feeds/service/rss_update.h"
#include "platform/api/files.h"
#include "tools/feedtool/command.h"

namespace feedtool {

namespace {

// Runs one channel update against a storage on the device and reports what it did to the articles.
// update() builds a storage, a loader and a category set, joins them with Init(), adds the channel
// and loads its stored articles. It keeps a copy of those articles, calls Update(), and compares
// the copy with the articles the channel then has. The order matters: the channel must belong to
// the set and be loaded before the copy is taken, and the copy must be taken before Update()
// changes the list.
constexpr const char* kUsage = "update ROOT URL [--id N]";

// The text stops at whole seconds. update() also compares dates through it, so two dates that
// differ only in milliseconds count as equal.
std::string date_text(const SYSTEMTIME& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

std::string result_text(LONG result) {
  switch (result) {
    case kRssDone: return "200 (done)";
    case kRssNeverUpdated: return "2 (never updated)";
    case kRssCancelled: return "-1 (cancelled)";
    case kRssNoNetwork: return "-2 (no network)";
    case kRssOutOfMemory: return "-4 (out of memory)";
    case kRssTimeout: return "-16 (timed out)";
    case kRssFailed: return "-17 (no usable feed)";
    case kRssBadAddress: return "-19 (bad address)";
    case kRssBadXml: return "-21 (not a readable feed)";
    case kRssUnreadableChannel: return "-22 (stored articles unreadable)";
    case kRssStoreLimit: return "-273 (store limit)";
    case kRssNoSpace: return "-274 (no space)";
    case kRssStorageMissing: return "-275 (storage folders missing)";
    // Other values print as bare numbers, with a note when they lie in the HTTP range: 404 gives
    // "404 (HTTP status)", 600 gives "600".
    default: return std::to_string(result) + (result >= 100 && result <= 599 ? " (HTTP status)" : "");
  }
}

// Holds values, not references, because Update() may change or remove the article they came from.
struct Seen {
  LONG id;
  SYSTEMTIME date;
  std::u16string title;
};

// Articles are told apart as the merge pairs them: by guid, else link, else title (an id can
// pass from a deleted article to a new one).
std::u16string key_of(const CPelmoRssArticle& a) {
  // The leading letter keeps the three kinds of key apart, so a guid of one article never matches
  // an equal link or title of another.
  if (!a.guid.empty()) return u"g" + a.guid;
  if (!a.link.empty()) return u"l" + a.link;
  return u"t" + a.title;
}

int update(const Args& args) {
  if (args.size() != 2 && args.size() != 4) return usage_error(kUsage);
  long id = 3;
  if (args.size() == 4) {
    char* end = nullptr;
    id = std::strtol(args[3].c_str(), &end, 10);
    // *end refuses trailing text such as "12a" or "x"; an empty value parses as 0 and fails the
    // lower bound. The range check comes before id is narrowed to SHORT below.
    if (args[2] != "--id" || !end || *end || id < 1 || id > kHighestChannelIdLimit) return usage_error(kUsage);
  }
  std::u16string root = phone_path(args[0]);
  if (root.empty() || root.back() != u'\\') root += u'\\';
  // The results are ignored because both folders already exist on a second run. CreateDirectoryW
  // makes one level only, so the parent of ROOT has to exist.
  CreateDirectoryW(root.substr(0, root.size() - 1).c_str(), nullptr);
  CreateDirectoryW((root + u"temp").c_str(), nullptr);

  CZrSafeObjectPtr<CPelmoRssStorageNeat> storage(new CPelmoRssStorageNeat);
  if (const LONG opened = storage->Open(root.c_str()); opened != kRssDone)
    return fail(printable(root) + ": the storage cannot be opened (" + result_text(opened) + ")");
  CZrSafeObjectPtr<CPelmoRssLoaderXml> loader(new CPelmoRssLoaderXml);
  loader->SetOption(kLoaderOptionImages, 1);
  loader->SetOption(kLoaderOptionTempFolder, reinterpret_cast<ULONG_PTR>((root + u"temp").c_str()));
  CPelmoRssCategorys set;
  set.Init(storage.get(), storage.get(), loader.get());

  CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
  channel->id = static_cast<SHORT>(id);
  // The file name depends on the id alone, so a later run with the same id finds the articles this
  // one stored.
  channel->fileName = ChannelFileName(channel->id);
  channel->url = phone_path(args[1]);
  channel->name = channel->url;
  channel->articleCount = -1;
  if (set.AddChannel(channel.get(), u"") != 1) return fail("the channel cannot be made");
  storage->Load(channel.get(), kRssLoadAll);  // the stored date and articles, when there are any
  // A multimap, since articles can share a key, for instance two with the same title and neither
  // guid nor link. Each entry then pairs with one article.
  std::multimap<std::u16string, Seen> before;
  for (const CPelmoRssArticle& a : channel->GetArticles()) before.emplace(key_of(a), Seen{a.id, a.pubDate, a.title});

  const LONG result = channel->Update(nullptr, nullptr, false);
  std::printf("result %s\n", result_text(result).c_str());
  std::printf("channel %ld \"%s\" link %s, %ld articles, %ld unread, date %s\n", id, printable(channel->title).c_str(),
              printable(channel->link).c_str(), static_cast<long>(channel->GetArticleCount()),
              static_cast<long>(channel->GetUnreadCount()), date_text(channel->pubDate).c_str());
  int news = 0, changes = 0, gone = 0;
  for (const CPelmoRssArticle& a : channel->GetArticles()) {
    auto it = before.find(key_of(a));
    const bool known = it != before.end();
    // The old date is copied out first because the erase on the next line invalidates the
    // iterator.
    const std::string oldDate = known ? date_text(it->second.date) : std::string();
    // Erasing pairs each stored article at most once and leaves in the map just those that no
    // longer appear. If 4 were stored and 3 of the 4 present now match, one is new and one entry
    // remains as deleted.
    if (known) before.erase(it);
    if (!known) {
      std::printf("new     %08lx %s \"%s\"\n", static_cast<unsigned long>(a.id), date_text(a.pubDate).c_str(),
                  printable(a.title).c_str());
      ++news;
    } else if (oldDate != date_text(a.pubDate)) {
      std::printf("changed %08lx %s \"%s\"\n", static_cast<unsigned long>(a.id), date_text(a.pubDate).c_str(),
                  printable(a.title).c_str());
      ++changes;
    }
  }
  for (const auto& [key, seen] : before) {
    std::printf("deleted %08lx %s \"%s\"\n", static_cast<unsigned long>(seen.id), date_text(seen.date).c_str(),
                printable(seen.title).c_str());
    ++gone;
  }
  std::printf("%d new, %d changed, %d deleted\n", news, changes, gone);
  // Clears the set while the storage, the loader and the channel are still held by the pointers
  // above.
  set.Clear();
  return result == kRssDone ? 0 : 1;
}

const FeedCommand command("update", kUsage, update);

}  // namespace

}  // namespace feedtool
