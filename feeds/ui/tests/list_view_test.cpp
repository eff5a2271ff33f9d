// The feed reader's lists as a person uses them: digit keys, Enter and Escape, taps on rows and
// below them, tickable group rows, long texts, and the cut of two-line article titles.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "feeds/service/rss_model.h"
#include "feeds/ui/memdc.h"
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

// Cells drawn into a memory picture with the test face, whose characters are boxes one column
// narrower than their advance (6 pixels for Latin, 12 for CJK at the system size) and whose full
// stop is a small square at the left of its advance.
class ListDrawing : public Lists {
 protected:
  void SetUp() override {
    Lists::SetUp();
    ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed"));
  }
  // Draws `list`'s cell for `row` at (0, 0) in a white picture of width x height.
  template <class List>
  void draw(List& list, int row, int width, int height) {
    HDC screen = GetDC(nullptr);
    ASSERT_TRUE(picture_.Create(screen, width, height));
    ReleaseDC(nullptr, screen);
    RECT all{0, 0, width, height};
    FillRect(picture_.hdc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    paper_ = GetPixel(picture_.hdc, 0, 0);  // white as the picture's format holds it
    SetTextColor(picture_.hdc, 0);
    HGDIOBJ before = SelectObject(picture_.hdc, list.m_hNormalFont);
    RECT cell = all;
    EXPECT_TRUE(list.DrawCell(picture_.hdc, &cell, row, CPelmoListView::kTextColumn, FALSE));
    SelectObject(picture_.hdc, before);
  }
  // The runs of inked columns (first, last) among rows [top, bottom) and columns [left, right).
  std::vector<std::pair<int, int>> runs(int top, int bottom, int left, int right) const {
    std::vector<std::pair<int, int>> out;
    for (int x = left; x < right; ++x) {
      bool ink = false;
      for (int y = top; y < bottom && !ink; ++y) ink = GetPixel(picture_.hdc, x, y) != paper_;
      if (!ink) continue;
      if (!out.empty() && out.back().second == x - 1) out.back().second = x;
      else out.push_back({x, x});
    }
    return out;
  }
  static int width_of(const std::pair<int, int>& run) { return run.second - run.first + 1; }
  void TearDown() override {
    picture_.Destroy();
    Lists::TearDown();
  }
  MEMDC picture_;
  COLORREF paper_ = 0;
};

TEST_F(ListDrawing, ChannelRowReadsNameAndCountsAndALongNameKeepsTheCountsWhole) {
  CListParent<CRssChannelListView> parent;
  make(parent, kListText, 0);
  CPelmoRssChannel short_name, long_name;
  short_name.name = u"Name";
  long_name.name = u"Averylongchannelname";  // 20 characters: 120 pixels
  for (CPelmoRssChannel* channel : {&short_name, &long_name}) {
    channel->unreadCount = 3;
    channel->articleCount = 10;
    const int row = parent.list.AddItem(channel->name.c_str(), u"cha", 0);
    parent.list.SetItemData(row, reinterpret_cast<DWORD_PTR>(channel));
  }
  // "Name(3/10)": ten boxes from 2 pixels in, nothing cut.
  draw(parent.list, 0, 120, 20);
  auto ink = runs(0, 20, 0, 120);
  ASSERT_EQ(ink.size(), 10u);
  for (std::size_t i = 0; i < ink.size(); ++i) {
    EXPECT_EQ(ink[i].first, 2 + 6 * static_cast<int>(i)) << i;
    EXPECT_EQ(width_of(ink[i]), 5) << i;
  }
  // The long name: "(3/10)" whole at the right edge, the name before it ended by three dots.
  draw(parent.list, 1, 120, 20);
  ink = runs(0, 20, 0, 120);
  ASSERT_GE(ink.size(), 10u);
  const std::size_t counts = ink.size() - 6;
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(ink[counts + i].first, 84 + 6 * static_cast<int>(i)) << i;  // ends at 120 - 2
    EXPECT_EQ(width_of(ink[counts + i]), 5) << i;
  }
  for (std::size_t i = counts - 3; i < counts; ++i) EXPECT_LT(width_of(ink[i]), 5) << "a dot at " << ink[i].first;
  EXPECT_LT(ink[counts - 1].second, 84);
  EXPECT_EQ(ink[0].first, 2);
  for (std::size_t i = 0; i + 3 < counts; ++i) EXPECT_EQ(width_of(ink[i]), 5) << i;
  EXPECT_GE(counts, 4u);  // at least one character of the name before the dots
}

TEST_F(ListDrawing, ArticleTitlesBreakBeforeALongLatinWordAndAnywhereInCjk) {
  CListParent<CRssArticleListView> parent;
  make(parent, kListText, 0);
  CPelmoRssArticle latin, cjk;
  latin.title = u"News from the extraordinary";  // "extraordinary" spans columns 14 to 26
  cjk.title = u"\u4E2D\u6587\u6A19\u984C\u5F88\u9577\u4E2D\u6587\u6A19\u984C\u5F88\u9577\u4E2D\u6587";
  for (CPelmoRssArticle* article : {&latin, &cjk}) {
    article->pubDate.wMonth = article->pubDate.wDay = 1;
    const int row = parent.list.AddItem(article->title.c_str(), u"art", 0);
    parent.list.SetItemData(row, reinterpret_cast<DWORD_PTR>(article));
  }
  TEXTMETRICW metrics{};
  {
    HDC screen = GetDC(nullptr);
    HGDIOBJ before = SelectObject(screen, parent.list.m_hNormalFont);
    GetTextMetricsW(screen, &metrics);
    SelectObject(screen, before);
    ReleaseDC(nullptr, screen);
  }
  ASSERT_EQ(metrics.tmHeight, 12);
  // A 120 x 40 cell: margins of 5, the first line in rows 5 to 16, the second from row 20; the
  // date sits at the bottom right, clear of the second line's left part.
  const int first_top = 5, second_top = 20;
  draw(parent.list, 0, 120, 40);
  auto first = runs(first_top, first_top + 12, 0, 120);
  // Twenty characters would fit; the line ends before "extraordinary": "News from the".
  ASSERT_EQ(first.size(), 11u);
  EXPECT_EQ(first.back().second, 12 * 6 + 4);
  auto second = runs(second_top, second_top + 12, 0, 60);
  ASSERT_GE(second.size(), 9u);
  EXPECT_EQ(second[0].first, 0);  // the word starts the second line
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(width_of(second[i]), 5) << i;
  for (std::size_t i = 6; i < 9; ++i) EXPECT_LT(width_of(second[i]), 5) << i;  // "..."
  // CJK: the first line holds as many characters as fit (ten of 12 pixels), the second line
  // goes on at once with the next one.
  draw(parent.list, 1, 120, 40);
  first = runs(first_top, first_top + 12, 0, 120);
  ASSERT_EQ(first.size(), 10u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].first, 12 * static_cast<int>(i)) << i;
    EXPECT_EQ(width_of(first[i]), 11) << i;
  }
  second = runs(second_top, second_top + 12, 0, 60);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second[0].first, 0);
  EXPECT_EQ(width_of(second[0]), 11);
}

}  // namespace
