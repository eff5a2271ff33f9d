// The feed model without a storage: ids and file names, lookups, sort orders, read states and
// counts, additions, deletions and imports.
#include "feeds/service/rss_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "feeds/service/tests/rss_test_support.h"

namespace {

using rss_test::MakeChannel;
using rss_test::u8;

// The month is always October and the time 9:30, so articles differ in date by year and day alone.
// With year 0 the day is ignored and the article stays undated.
CPelmoRssArticle Article(LONG id, std::u16string title, WORD year = 0, WORD day = 1, bool read = false) {
  CPelmoRssArticle article;
  article.id = id;
  article.title = std::move(title);
  if (year) article.pubDate = SYSTEMTIME{year, 10, 0, day, 9, 30, 0, 0};
  article.status = read ? kArticleRead : 0;
  return article;
}

// Takes the vector by value so that its articles can be moved into the list; a caller that passes
// a named vector keeps its own copy.
CPelmoRssArticleList List(std::vector<CPelmoRssArticle> articles) {
  CPelmoRssArticleList list;
  for (auto& a : articles) list.Append() = std::move(a);
  return list;
}

// Joins the titles with spaces, so that one string comparison checks both the content and the
// order of a list.
std::string Titles(const CPelmoRssArticleList& list) {
  std::string out;
  for (std::int32_t i = 0; i < list.GetCount(); ++i) out += (out.empty() ? "" : " ") + u8(list[i].title);
  return out;
}

// Each case builds its own objects inside run, so no case depends on what an earlier one left
// behind.
struct Case {
  const char* name;
  std::function<void()> run;
};

TEST(RssModel, EdgeCases) {
  const Case cases[] = {
      {"a new channel after a highest id of 7 gets id 8 and 0008.ch",
       [] {
         CPelmoRssCategorys set;
         set.highestChannelId = 7;
         auto channel = MakeChannel(u"http://a.example.com/rss");
         ASSERT_EQ(1, set.AddChannel(channel.get(), u"News"));
         EXPECT_EQ(8, channel->id);
         // The file name comes from the id, padded with zeros to four digits.
         EXPECT_EQ(u"0008.ch", channel->fileName);
         EXPECT_EQ(0, channel->articleCount);
         EXPECT_EQ(0, channel->unreadCount);
         EXPECT_EQ(&set, channel->owner);
         EXPECT_EQ(kCategorysChanged, set.changeFlags);
       }},
      {"a channel with id 120 keeps it, with 0120.ch, and raises the highest id",
       [] {
         CPelmoRssCategorys set;
         auto channel = MakeChannel(u"http://a.example.com/rss", 120);
         ASSERT_EQ(1, set.AddChannel(channel.get(), u""));
         EXPECT_EQ(120, channel->id);
         EXPECT_EQ(u"0120.ch", channel->fileName);
         EXPECT_EQ(-1, channel->articleCount);  // a channel that brings its id keeps its counts
         EXPECT_EQ(120, set.highestChannelId);
         EXPECT_EQ(1, set.defaultCategory->GetCount());
         // An empty category name puts the channel into the default category, which is kept apart
         // from the list of named ones.
         EXPECT_EQ(0, set.categories.GetCount());
       }},
      {"the same url is refused, the same url in other letter case accepted, a taken id refused",
       [] {
         CPelmoRssCategorys set;
         ASSERT_EQ(1, set.AddChannel(MakeChannel(u"http://a.example.com/rss").get(), u"News"));
         auto same = MakeChannel(u"http://a.example.com/rss");
         EXPECT_EQ(0, set.AddChannel(same.get(), u"News"));
         // A refused channel must stay without an owner, or it would point to a set that does not
         // hold it.
         EXPECT_EQ(nullptr, same->owner);
         EXPECT_EQ(1, set.AddChannel(MakeChannel(u"http://A.example.com/RSS").get(), u"News"));
         // Id 1 is taken, because the first channel added to an empty set got it. Unlike a channel
         // that brings no id, one that brings a taken id is not given another.
         EXPECT_EQ(0, set.AddChannel(MakeChannel(u"http://b.example.com/rss", 1).get(), u"News"));
         EXPECT_EQ(2, set.channels.GetCount());
         // Category names are compared without regard to case, while the urls above are compared
         // exactly.
         EXPECT_EQ(2, set.FindCategoryByName(u"news")->GetCount());
       }},
      {"AddCategory: News finds news, Sport with a taken id gives nothing",
       [] {
         CPelmoRssCategorys set;
         auto news = set.AddCategory(u"news", 0);
         auto sport3 = set.AddCategory(u"Football", 3);
         ASSERT_TRUE(news && sport3);
         EXPECT_EQ(news, set.AddCategory(u"News", 0));
         // An existing name wins over the requested id: the category comes back as it is and the 7
         // is ignored.
         EXPECT_EQ(news, set.AddCategory(u"NEWS", 7));
         EXPECT_FALSE(set.AddCategory(u"Sport", 3));
         EXPECT_FALSE(set.AddCategory(u"", 0));
         EXPECT_EQ(2, set.categories.GetCount());
       }},
      {"a new category after the ids 1, 4 and 2 gets 5",
       [] {
         CPelmoRssCategorys set;
         set.AddCategory(u"A", 1);
         set.AddCategory(u"B", 4);
         set.AddCategory(u"C", 2);
         // The new id is one above the highest, 4 + 1 = 5; the gap at 3 is not filled.
         EXPECT_EQ(5, set.AddCategory(u"D", 0)->id);
         // A category that is already in the set cannot be inserted a second time.
         EXPECT_EQ(0, set.InsertCategory(set.FindCategoryById(4).get()));
         EXPECT_EQ(u"B", set.RemoveCategoryByName(u"b")->name);
         EXPECT_EQ(3, set.categories.GetCount());
       }},
      {"mode 1: newest first, an article without a date last",
       [] {
         CPelmoRssChannel channel;
         channel.SetArticles(List({Article(1, u"old", 2007, 1), Article(2, u"undated"), Article(3, u"new", 2007, 9),
                                   Article(4, u"mid", 2007, 5)}));
         channel.SortArticles(kSortByDate);
         EXPECT_EQ("new mid old undated", Titles(channel.articles));
         // The sort order is remembered in the user word of the list itself, where the searches
         // and the next sort look for it.
         EXPECT_EQ(kSortByDate, channel.articles.GetUserWord());
       }},
      {"mode 2: every unread before every read, newest first within; a second call changes nothing",
       [] {
         CPelmoRssChannel channel;
         channel.SetArticles(List({Article(1, u"r-old", 2007, 1, true), Article(2, u"u-old", 2007, 2),
                                   Article(3, u"r-new", 2007, 9, true), Article(4, u"u-new", 2007, 8),
                                   Article(5, u"u-undated")}));
         channel.SortArticles(kSortUnreadFirst);
         // The read state weighs more than the date: "r-new" has the newest date of all, yet it
         // follows even the undated unread article.
         EXPECT_EQ("u-new u-old u-undated r-new r-old", Titles(channel.articles));
         // The order is kept in the buffer: a list that changed since is not sorted again.
         std::swap(channel.articles[0], channel.articles[4]);
         channel.SortArticles(kSortUnreadFirst);
         EXPECT_EQ("r-old u-old u-undated r-new u-new", Titles(channel.articles));
       }},
      {"mode 3: ids ascending, signed",
       [] {
         CPelmoRssChannel channel;
         // 196609 is 3 * 65536 + 1, so a comparison cut to 16 bits would see 1 and put it before
         // 7. An unsigned comparison would put -2 last.
         channel.SetArticles(List({Article(7, u"7"), Article(-2, u"-2"), Article(0, u"0"), Article(196609, u"196609")}));
         channel.SortArticles(kSortById);
         EXPECT_EQ("-2 0 7 196609", Titles(channel.articles));
       }},
      {"marking a read article read returns 1 and changes no count",
       [] {
         CPelmoRssChannel channel;
         channel.SetArticles(List({Article(1, u"a", 2007, 1, true), Article(2, u"b")}));
         EXPECT_EQ(1, channel.GetUnreadCount());
         // The return value says that the article was accepted, not that its state changed. The
         // unread count moves only on a real change: here it stays 1, then goes to 0, and back to
         // 1 when the first article becomes unread.
         EXPECT_EQ(1, channel.SetArticleRead(&channel.articles[0], 1));
         EXPECT_EQ(1, channel.GetUnreadCount());
         EXPECT_EQ(1, channel.SetArticleRead(&channel.articles[1], 1));
         EXPECT_EQ(0, channel.GetUnreadCount());
         EXPECT_EQ(1, channel.SetArticleRead(&channel.articles[0], 0));
         EXPECT_EQ(1, channel.GetUnreadCount());
         EXPECT_EQ(0, channel.SetArticleRead(nullptr, 1));
       }},
      {"SetAllRead both ways",
       [] {
         CPelmoRssChannel channel;
         channel.SetArticles(List({Article(1, u"a", 2007, 1, true), Article(2, u"b"), Article(3, u"c")}));
         EXPECT_EQ(1, channel.SetAllRead(1));
         EXPECT_EQ(0, channel.unreadCount);
         for (auto& a : channel.articles) EXPECT_TRUE(a.IsRead());
         EXPECT_EQ(1, channel.SetAllRead(0));
         // All three become unread, the one that was read at the start included, so the count is
         // that of the whole list. The field is read directly to check the stored value.
         EXPECT_EQ(3, channel.unreadCount);
         for (auto& a : channel.articles) EXPECT_FALSE(a.IsRead());
       }},
      {"deleting an absent article returns 0; deleting one lowers the counts",
       [] {
         CPelmoRssChannel channel;
         channel.SetArticles(List({Article(1, u"read", 2007, 1, true), Article(2, u"unread"), Article(3, u"unread")}));
         CPelmoRssArticle absent = Article(9, u"absent");
         EXPECT_EQ(0, channel.DeleteArticle(&absent));
         EXPECT_EQ(3, channel.articleCount);
         // The article is passed as a copy, so DeleteArticle has to recognise it by its content
         // and not by its address in the list. The copy also stays valid after the element is
         // gone.
         CPelmoRssArticle unread = channel.articles[1];
         EXPECT_EQ(1, channel.DeleteArticle(&unread));
         EXPECT_EQ(2, channel.articleCount);
         EXPECT_EQ(1, channel.unreadCount);
         CPelmoRssArticle read = channel.articles[0];
         EXPECT_EQ(1, channel.DeleteArticle(&read));
         EXPECT_EQ(1, channel.articleCount);
         // The counts go from 3 articles with 2 unread to 2 with 1, and then to 1 with 1, because
         // removing a read article leaves the unread count alone.
         EXPECT_EQ(1, channel.unreadCount);
         EXPECT_EQ("unread", Titles(channel.articles));
       }},
      {"ImportChannels of three, one with a known url, returns 3 and adds two",
       [] {
         CPelmoRssCategorys target;
         target.AddChannel(MakeChannel(u"http://known.example.com/", 1).get(), u"Old");
         CPelmoRssCategorys source;
         source.AddChannel(MakeChannel(u"http://known.example.com/", 1).get(), u"Tech");
         source.AddChannel(MakeChannel(u"http://new.example.com/a", 2).get(), u"Tech");
         auto loose = MakeChannel(u"http://new.example.com/b", 3);
         loose->flags = kChannelTicker | kChannelMenuMark;
         source.AddChannel(loose.get(), u"");
         // The result counts the channels of the source, the known one included. The second
         // argument names the category for channels that had none, the third gives flags to set
         // and the fourth flags to clear.
         EXPECT_EQ(3, target.ImportChannels(source, u"Imported", kChannelAutoUpdate, kChannelTicker));
         EXPECT_EQ(3, target.channels.GetCount());
         ASSERT_TRUE(target.FindCategoryByName(u"Tech"));
         // The channel with the known url does not get into the category, so the new one is alone
         // there.
         EXPECT_EQ(1, target.FindCategoryByName(u"Tech")->GetCount());
         ASSERT_TRUE(target.FindCategoryByName(u"Imported"));
         EXPECT_EQ(3, loose->id);  // a new id from the target, whatever the source had
         EXPECT_EQ(u"0003.ch", loose->fileName);
         // The channel came with the ticker flag and the menu mark. Auto-update is added and the
         // ticker is cleared, while a flag named in neither argument survives.
         EXPECT_EQ(kChannelAutoUpdate | kChannelMenuMark, loose->flags);
         EXPECT_EQ(&target, loose->owner);
         // The import moves the channels: the source ends up empty, and the same objects now
         // belong to the target.
         EXPECT_EQ(0, source.channels.GetCount());
         EXPECT_EQ(0, source.categories.GetCount());
       }},
      {"the category indicator: 0 when nothing is unread, else the first unread count found from the last",
       [] {
         CPelmoRssCategorys set;
         auto a = MakeChannel(u"a"), b = MakeChannel(u"b"), c = MakeChannel(u"c");
         for (auto* ch : {a.get(), b.get(), c.get()}) set.AddChannel(ch, u"News");
         a->SetArticles(List({Article(1, u"x"), Article(2, u"y")}));
         b->SetArticles(List({Article(3, u"x", 2007, 1, true)}));
         c->SetArticles(List({}));
         auto news = set.FindCategoryByName(u"News");
         // Going from the last channel, c is empty and b has its one article read, so a supplies
         // the 2.
         EXPECT_EQ(2, news->GetUnreadCount(false));
         a->SetAllRead(1);
         EXPECT_EQ(2, news->GetUnreadCount(false));  // a cache until refreshed
         EXPECT_EQ(0, news->GetUnreadCount(true));
       }},
      {"the text estimate counts four texts and 24 per article, in bytes",
       [] {
         CPelmoRssChannel channel;
         CPelmoRssArticle a = Article(1, u"ab");
         a.link = u"http://x/";
         a.description = u"<p>\u4e2d</p>";
         a.guid = u"g";
         a.mediaUrl = u"not counted";
         channel.SetArticles(List({a, Article(2, u"")}));
         // The first article has 2 characters of title, 9 of link, 8 of description and 1 of guid.
         // With 24 for each of the two articles that makes 68 characters, or 136 bytes at two
         // bytes each.
         EXPECT_EQ((2 + 9 + 8 + 1 + 24 + 24) * 2u, channel.EstimateTextSize());
       }},
  };
  for (const Case& c : cases) {
    // Puts the name of the case into each failure message. A failed ASSERT inside a case returns
    // from its lambda only, so the cases after it still run.
    SCOPED_TRACE(c.name);
    c.run();
  }
}

// Every key of lists of 0 to 9 articles is found by binary search, and keys between them are
// not; lists emptied in place while their buffer still says "sorted" find nothing.
TEST(RssModel, SortedSearchesFindEveryKeyAndNothingInEmptiedLists) {
  for (int n = 0; n <= 9; ++n) {
    CPelmoRssChannel channel;
    CPelmoRssArticleList list;
    // The articles go in with descending keys, so the sort has real work to do. Keys are the even
    // numbers, padded to two digits so that text order equals number order up to g18.
    for (int i = n; i >= 1; --i) {
      CPelmoRssArticle& a = list.Append();
      a.id = i;
      a.guid = platform::format_wide_text(u"g%02d", 2 * i);
      a.link = platform::format_wide_text(u"http://x/%02d", 2 * i);
    }
    channel.SetArticles(list);
    for (LONG mode : {kSortByGuid, kSortByLink}) {
      channel.SortArticles(mode);
      if (n > 0) {
        ASSERT_EQ(mode, channel.articles.GetUserWord());
      }
      // Runs from below the smallest key to above the largest. Even numbers exist and odd ones do
      // not, so each gap between two keys is tried as well as both ends.
      for (int k = 1; k <= 2 * n + 1; ++k) {
        LONG index = -1;
        CPelmoRssArticle* found = mode == kSortByGuid
                                      ? channel.FindArticleByGuid(platform::format_wide_text(u"g%02d", k), &index)
                                      : channel.FindArticleByLink(platform::format_wide_text(u"http://x/%02d", k), &index);
        if (k % 2 == 0) {
          ASSERT_NE(nullptr, found) << n << " " << k;
          EXPECT_EQ(k / 2, found->id);
          // Key 2 * id stands at position id - 1 in the sorted list: for k = 6 the article has id
          // 3 and index 2.
          EXPECT_EQ(k / 2 - 1, index);
        } else {
          EXPECT_EQ(nullptr, found) << n << " " << k;
        }
      }
    }
    // Unsorted lists are searched from the last.
    channel.SortArticles(kSortById);
    if (n > 0) {
      EXPECT_EQ(n, channel.FindArticleByGuid(platform::format_wide_text(u"g%02d", 2 * n))->id);
    }
  }

  for (LONG mode : {kSortByGuid, kSortByLink}) {
    CPelmoRssChannel channel;
    channel.SetArticles(List({Article(1, u"a"), Article(2, u"b")}));
    channel.SortArticles(mode);
    // Removing the elements leaves the user word as it was, so the list still claims to be sorted.
    // A binary search has to check the count before it looks at a first or middle element.
    channel.articles.RemoveAt(0, channel.articles.GetCount());
    ASSERT_EQ(0, channel.articles.GetCount());
    ASSERT_EQ(mode, channel.articles.GetUserWord());
    EXPECT_EQ(nullptr, channel.FindArticleByGuid(u""));
    EXPECT_EQ(nullptr, channel.FindArticleByLink(u""));
    EXPECT_EQ(nullptr, channel.FindArticle(0));
  }
}

// Channel ids stay within 1 to 32767: past the top the lowest free id is taken, and a set whose
// every id is taken refuses another channel.
TEST(RssModel, ChannelIdsStayInRange) {
  CPelmoRssCategorys set;
  for (SHORT id : {SHORT{1}, SHORT{2}, SHORT{32767}})
    ASSERT_EQ(1, set.AddChannel(MakeChannel(platform::format_wide_text(u"u%d", id), id).get(), u""));
  EXPECT_EQ(32767, set.highestChannelId);
  auto next = MakeChannel(u"next");
  // The highest id is already 32767, so one more would not fit a SHORT. With 1 and 2 taken, the
  // lowest free id is 3.
  ASSERT_EQ(1, set.AddChannel(next.get(), u""));
  EXPECT_EQ(3, next->id);
  EXPECT_EQ(u"0003.ch", next->fileName);
  auto negative = MakeChannel(u"negative", -5);
  ASSERT_EQ(1, set.AddChannel(negative.get(), u""));
  // A negative id counts as no id: the channel is accepted and gets the next free one, 4.
  EXPECT_EQ(4, negative->id);

  // Fill every id directly (adding 32767 channels one by one would take quadratic time).
  CPelmoRssCategorys full;
  // The counter is a LONG because a SHORT could not step past 32767 to end the loop.
  for (LONG id = 1; id <= kHighestChannelIdLimit; ++id) {
    auto channel = MakeChannel(platform::format_wide_text(u"u%d", id), static_cast<SHORT>(id));
    // Filling the lists by hand means setting what AddChannel would set: the owner, the list of
    // all channels and the place in a category.
    channel->owner = &full;
    full.channels.Append() = channel;
    full.defaultCategory->Append() = channel;
  }
  full.highestChannelId = 32767;
  auto refused = MakeChannel(u"one too many");
  EXPECT_EQ(0, full.AddChannel(refused.get(), u"News"));
  // The refusal leaves the channel untouched, without id or owner, so the same object can be added
  // again once an id is free.
  EXPECT_EQ(0, refused->id);
  EXPECT_EQ(nullptr, refused->owner);
  EXPECT_EQ(1, full.DeleteChannelById(777));
  ASSERT_EQ(1, full.AddChannel(refused.get(), u"News"));
  // The deletion opened the one gap among 32767 ids, so the search for the lowest free id has to
  // end there.
  EXPECT_EQ(777, refused->id);
  EXPECT_EQ(u"0777.ch", refused->fileName);
}

// Deleting channels and categories takes them out of every list, the default category's too.
TEST(RssModel, DeletionsLeaveNoTrace) {
  CPelmoRssCategorys set;
  auto loose = MakeChannel(u"loose");
  auto kept = MakeChannel(u"kept");
  auto a = MakeChannel(u"a"), b = MakeChannel(u"b");
  set.AddChannel(loose.get(), u"");
  set.AddChannel(kept.get(), u"Stay");
  set.AddChannel(a.get(), u"Go");
  set.AddChannel(b.get(), u"Go");
  // The additions above have set the change flag. It is cleared so that the checks below see the
  // effect of the deletions alone.
  set.changeFlags = 0;

  EXPECT_EQ(0, set.DeleteChannelById(99));
  // A deletion that finds nothing must not mark the set as changed.
  EXPECT_EQ(0, set.changeFlags);
  EXPECT_EQ(1, set.DeleteChannel(loose.get()));
  EXPECT_EQ(0, set.defaultCategory->GetCount());
  EXPECT_EQ(nullptr, loose->owner);
  EXPECT_EQ(kCategorysChanged, set.changeFlags);

  // The id is read before the deletion, because the category cannot be found by name afterwards.
  LONG goId = set.FindCategoryByName(u"Go")->id;
  EXPECT_EQ(0, set.DeleteCategory(12345));
  EXPECT_EQ(1, set.DeleteCategory(goId));
  EXPECT_FALSE(set.FindCategoryByName(u"Go"));
  EXPECT_FALSE(set.FindChannelByUrl(u"a"));
  EXPECT_FALSE(set.FindChannelByUrl(u"b"));
  // The test still holds the channel. It now counts as loaded with no articles, which differs from
  // the unknown count of -1.
  EXPECT_EQ(0, a->articleCount);
  EXPECT_EQ(kChannelLoaded, a->flags & kChannelLoaded);
  ASSERT_EQ(1, set.channels.GetCount());
  EXPECT_EQ(kept, set.channels[0]);
  EXPECT_EQ(set.FindCategoryByName(u"Stay"), set.GetChannelCategory(kept->id));
  EXPECT_EQ(kept, set.FindChannelByTitle(u"kept"));
  EXPECT_FALSE(set.GetChannelCategory(loose->id));
}

// Counts are caches: unknown until a list arrives; without a storage an unknown count is 0.
TEST(RssModel, CountsFollowTheArticleList) {
  CPelmoRssChannel channel;
  EXPECT_EQ(-1, channel.articleCount);
  // The field says -1 for "unknown", but callers of the getters get 0 here.
  EXPECT_EQ(0, channel.GetUnreadCount());
  EXPECT_EQ(0, channel.GetArticleCount());
  channel.SetArticles(List({Article(1, u"a", 2007, 1, true), Article(2, u"b"), Article(3, u"c")}));
  EXPECT_EQ(kChannelLoaded, channel.flags & kChannelLoaded);
  EXPECT_EQ(3, channel.GetArticleCount());
  EXPECT_EQ(2, channel.GetUnreadCount());
  LONG index = -1;
  EXPECT_EQ(u"b", channel.FindArticle(2, &index)->title);
  EXPECT_EQ(1, index);
  EXPECT_EQ(1, channel.MarkArticleKept(&channel.articles[0]));
  // Keeping an article adds its bit to the status and leaves the read bit in place.
  EXPECT_EQ(kArticleKept | kArticleRead, channel.articles[0].status);
  channel.Unload();
  EXPECT_EQ(0, channel.flags & kChannelLoaded);
  EXPECT_EQ(0, channel.articles.GetCount());
  // Unloading frees the list but not the counts, so the number of articles can still be given
  // without loading the channel again.
  EXPECT_EQ(3, channel.GetArticleCount());

  // A list longer than a 16-bit count can say does not wrap into "unknown".
  CPelmoRssArticleList many;
  // Cut to 16 bits, 70000 would become 4464, and a length of 65535 would become -1, the mark for
  // "unknown". The count stops at 32767 instead.
  many.SetSize(70000);
  channel.SetArticles(many);
  EXPECT_EQ(32767, channel.articleCount);
  EXPECT_EQ(32767, channel.unreadCount);
}

}  // namespace

// The date orders put a list of many equal, missing and invalid dates, read and unread, in the
// very order sorting the articles with CompareArticles gives, ties included.
TEST(RssModel, DateOrdersMatchSortingByCompareArticles) {
  for (LONG mode : {kSortByDate, kSortUnreadFirst}) {
    for (int n : {0, 1, 15, 17, 300}) {
      std::vector<CPelmoRssArticle> articles;
      for (int i = 0; i < n; ++i) {
        // Every fifth article gets day 0 and the others a day from 1 to 9, for example 5 for i = 1
        // because 13 % 9 + 1 = 5. With 300 articles many dates are therefore equal.
        const WORD day = static_cast<WORD>((i * 7) % 5 == 0 ? 0 : (i * 13) % 9 + 1);  // day 0 does not convert
        CPelmoRssArticle a = Article(i + 1, platform::format_wide_text(u"a%d", i), i % 11 == 0 ? 0 : 2007, day, i % 3 == 0);
        articles.push_back(std::move(a));
      }
      std::vector<CPelmoRssArticle> expected = articles;
      // std::sort promises no order among equal elements, so the expected order is definite only
      // if CompareArticles tells articles with equal dates apart.
      std::sort(expected.begin(), expected.end(),
                [mode](const CPelmoRssArticle& a, const CPelmoRssArticle& b) { return CompareArticles(a, b, mode) < 0; });
      CPelmoRssChannel channel;
      channel.SetArticles(List(articles));
      channel.SortArticles(mode);
      // Each title holds its own number, so equal strings mean the same articles in the same
      // places, not just the same dates.
      EXPECT_EQ(Titles(List(expected)), Titles(channel.articles)) << mode << " " << n;
    }
  }
}
