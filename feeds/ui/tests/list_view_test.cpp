// The feed reader's lists as a person uses them: digit keys, Enter and Escape, taps on rows and
// below them, tickable group rows, long texts, and the cut of two-line article titles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feeds/service/rss_model.h"
#include "feeds/ui/pelmo_list_view.h"
#include "feeds/ui/tests/ui_test_support.h"
#include "platform/base/text.h"
#include "platform/win/tests/win_test_support.h"

namespace {

using feeds_ui_test::pump;

struct Heard {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

// A parent that hands custom draw to its list and records what the list tells it.
template <class List>
class CListParent : public CWindowImpl<CListParent<List>> {
 public:
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    if (message == WM_PELMO_LIST_ACTIVATE || message == WM_PELMO_LIST_KEY || message == WM_PELMO_LIST_CHECK ||
        (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL)) {
      heard.push_back({message, wparam, lparam});
      result = 0;
      return TRUE;
    }
    return list.ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
  }
  List list;
  std::vector<Heard> heard;
};

class Lists : public wintest::WinTest {};

template <class List>
void make(CListParent<List>& parent, DWORD flags, int rows) {
  ASSERT_NE(parent.Create(nullptr, RECT{0, 26, 240, 320}, u"Lists", WS_POPUP | WS_VISIBLE), nullptr);
  RECT client{};
  parent.GetClientRect(&client);
  ASSERT_NE(parent.list.Create(parent.m_hWnd, client, flags), nullptr);
  parent.list.SetItemHeight(20);
  for (int i = 0; i < rows; ++i) parent.list.AddItem(platform::utf8_to_utf16("Row " + std::to_string(i)).c_str(), u"", 0);
  parent.list.LayoutColumns();
}

TEST_F(Lists, DigitKeysReportTheirIndexAndZeroSelectsTheTenthRow) {
  CListParent<CPelmoListView> parent;
  make(parent, kListNumber | kListText, 12);
  parent.list.SelectItem(0);
  SendMessageW(parent.list, WM_KEYDOWN, '0', 0);
  EXPECT_EQ(parent.list.GetSelectedIndex(), 9);
  ASSERT_EQ(parent.heard.size(), 1u);
  EXPECT_EQ(parent.heard[0].message, WM_PELMO_LIST_KEY);
  EXPECT_EQ(parent.heard[0].wparam, static_cast<WPARAM>('0'));
  EXPECT_EQ(parent.heard[0].lparam, 9);
  parent.heard.clear();
  SendMessageW(parent.list, WM_KEYDOWN, '3', 0);
  ASSERT_EQ(parent.heard.size(), 1u);
  EXPECT_EQ(parent.heard[0].lparam, 2);
  EXPECT_EQ(parent.list.GetSelectedIndex(), 9);  // "3" selects nothing itself
  parent.heard.clear();
  SendMessageW(parent.list, WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_EQ(parent.heard.size(), 2u);
  EXPECT_EQ(parent.heard[0].message, WM_PELMO_LIST_ACTIVATE);
  EXPECT_EQ(parent.heard[0].wparam, 13u);
  EXPECT_EQ(parent.heard[0].lparam, 9);
  EXPECT_EQ(parent.heard[1].message, WM_PELMO_LIST_KEY);
  parent.heard.clear();
  SendMessageW(parent.list, WM_KEYDOWN, VK_ESCAPE, 0);
  pump();
  ASSERT_EQ(parent.heard.size(), 1u);
  EXPECT_EQ(parent.heard[0].message, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(SendMessageW(parent.list, WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);
  // Typing does not search the list.
  SendMessageW(parent.list, WM_CHAR, 'R', 0);
  EXPECT_EQ(parent.list.GetSelectedIndex(), 9);
}

TEST_F(Lists, TapSelectsAndActivatesARowAndBelowTheLastRowDoesNothing) {
  CListParent<CPelmoListView> parent;
  make(parent, kListText, 3);
  RECT r{};
  ASSERT_TRUE(parent.list.GetItemRect(1, &r, LVIR_BOUNDS));
  SendMessageW(parent.list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, (r.top + r.bottom) / 2));
  EXPECT_EQ(parent.list.GetSelectedIndex(), 1);
  ASSERT_EQ(parent.heard.size(), 1u);
  EXPECT_EQ(parent.heard[0].message, WM_PELMO_LIST_ACTIVATE);
  EXPECT_EQ(parent.heard[0].wparam, 1u);
  EXPECT_EQ(parent.heard[0].lparam, 1);
  parent.heard.clear();
  RECT last{};
  ASSERT_TRUE(parent.list.GetItemRect(2, &last, LVIR_BOUNDS));
  SendMessageW(parent.list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, last.bottom + 5));
  EXPECT_EQ(parent.list.GetSelectedIndex(), 1);
  EXPECT_TRUE(parent.heard.empty());
}

TEST_F(Lists, CheckBoxesToggleWithLeftAndRightAndTellTheParent) {
  CListParent<CPelmoListView> parent;
  make(parent, kListCheckBox | kListText, 3);
  parent.list.SelectItem(1);
  SendMessageW(parent.list, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_TRUE(parent.list.GetCheck(1));
  ASSERT_GE(parent.heard.size(), 1u);
  EXPECT_EQ(parent.heard[0].message, WM_PELMO_LIST_CHECK);
  EXPECT_EQ(parent.heard[0].wparam, 1u);
  EXPECT_EQ(parent.heard[0].lparam, 1);
  SendMessageW(parent.list, WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_FALSE(parent.list.GetCheck(1));
}

TEST_F(Lists, TickingAGroupRowTicksItsChannelsUpToTheNextGroup) {
  CListParent<CRssSelectListView> parent;
  make(parent, kListCheckBox | kListText, 0);
  CPelmoRssChannel one, two, three;
  struct Row {
    const char16_t* text;
    const char16_t* kind;
    CPelmoRssChannel* channel;
  } rows[] = {{u"News", u"fdr2", nullptr}, {u"One", u"", &one},   {u"Site", u"feed", nullptr},
              {u"Two", u"", &two},         {u"Sport", u"fdr2", nullptr}, {u"Three", u"", &three}};
  for (const auto& r : rows) {
    const int row = parent.list.AddItem(r.text, r.kind, 0);
    parent.list.SetItemData(row, reinterpret_cast<DWORD_PTR>(r.channel));
  }
  parent.list.SetCheck(0, TRUE);
  for (int row = 0; row < 6; ++row) EXPECT_EQ(parent.list.GetCheck(row), row <= 3) << row;
  EXPECT_TRUE(one.flags & kChannelSelected);
  EXPECT_TRUE(two.flags & kChannelSelected);
  EXPECT_FALSE(three.flags & kChannelSelected);
  EXPECT_TRUE(parent.heard.empty());  // the selection lists do not notify
  parent.list.SetCheck(0, FALSE);
  EXPECT_FALSE(one.flags & kChannelSelected);
  EXPECT_FALSE(parent.list.GetCheck(2));
}

TEST_F(Lists, TextsOfAnyLengthAreReadWholeOrAsEmptyPastTheLimit) {
  CListParent<CPelmoListView> parent;
  make(parent, kListText, 0);
  for (std::size_t length : {0u, 255u, 256u, 300u, 5000u, 8190u, 8191u, 9000u}) {
    const std::u16string text(length, u'x');
    const int row = parent.list.AddItem(text.c_str(), u"cha", 0);
    EXPECT_EQ(parent.list.GetItemTextColumn(row).size(), length + 1 >= 8192 ? 0u : length) << length;
    EXPECT_EQ(parent.list.GetHiddenText(row), u"cha");
  }
  EXPECT_EQ(parent.list.GetItemText(0, 7), u"");
  EXPECT_EQ(parent.list.GetRowImage(99), -1);
}

TEST(ArticleTitles, FirstLineEndsBeforeAWordThatDoesNotFitAndTheSecondIsCutWithDots) {
  struct Case {
    std::u16string title;
    std::size_t fit;
    std::size_t cut;
  } cases[] = {
      {u"Hello wonderful world", 8, 6},          // "wonderful" starts the second line
      {u"\u4E2D\u6587\u6A19\u984C\u5F88\u9577", 3, 3},  // CJK breaks at any character
      {u"abcdefghijkl", 4, 4},                    // one word: cut where it stops fitting
      {u"ab\tcdefgh", 5, 3},                      // past the tab at the cut
      {u"short", 9, 5},                           // fits whole
      {u"", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(pelmo_list::FirstLineCut(c.title, c.fit), c.cut) << c.fit;
  EXPECT_EQ(pelmo_list::SecondLineCount(u"rest of it", 20), 10u);
  EXPECT_EQ(pelmo_list::SecondLineCount(u"abcdefghij", 6), 2u);                    // 6 - 2, then - 2 for Latin
  EXPECT_EQ(pelmo_list::SecondLineCount(u"\u4E2D\u6587\u6A19\u984C\u5F88\u9577", 4), 3u);  // - 1 for CJK
  EXPECT_EQ(pelmo_list::SecondLineCount(u"abc", 2), 0u);  // nothing left: no second line
}

TEST_F(Lists, ArticlesSortNewestFirstOrUnreadFirstAndShowTheirStatusIcons) {
  CListParent<CRssArticleListView> parent;
  make(parent, 0xA9, 0);
  CPelmoRssArticle a, b, c;
  a.title = u"old unread";
  a.pubDate.wYear = 2020;
  a.pubDate.wMonth = a.pubDate.wDay = 1;
  b = a;
  b.title = u"new read";
  b.pubDate.wYear = 2022;
  b.status = kArticleRead;
  c = a;
  c.title = u"kept";
  c.pubDate.wYear = 2021;
  c.status = kArticleKept | kArticleRead;
  for (CPelmoRssArticle* article : {&a, &b, &c}) {
    const int row = parent.list.AddItem(article->title.c_str(), u"art", 0);
    parent.list.SetItemData(row, reinterpret_cast<DWORD_PTR>(article));
  }
  EXPECT_EQ(parent.list.GetItemImage(0), 0);
  EXPECT_EQ(parent.list.GetItemImage(1), 1);
  EXPECT_EQ(parent.list.GetItemImage(2), 2);
  ASSERT_TRUE(parent.list.SortItems(1));
  EXPECT_EQ(parent.list.GetItemTextColumn(0), u"new read");
  EXPECT_EQ(parent.list.GetItemTextColumn(2), u"old unread");
  ASSERT_TRUE(parent.list.SortItems(2));
  EXPECT_EQ(parent.list.GetItemTextColumn(0), u"old unread");
  EXPECT_EQ(parent.list.GetItemTextColumn(1), u"new read");
}

}  // namespace
