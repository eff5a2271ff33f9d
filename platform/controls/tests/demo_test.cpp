// The demo of the three controls together, driven the way a user drives them: typing "abc"
// into an edit, choosing the third line of a list and the second entry of a combo box; a field
// limited to 10 characters, a number field, and a subclassed edit that sees every key first.
// What it shows is checked on the windows' own surfaces.
#include "platform/controls/tests/controls_test_support.h"

using namespace ctltest;

namespace {

enum : int { kName = 101, kList = 102, kCombo = 103, kLimited = 104, kNumber = 105 };

std::vector<std::pair<UINT, WPARAM>> keys_seen_first;
std::vector<int> length_when_seen;
WNDPROC name_before = nullptr;

LRESULT name_watcher(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_KEYDOWN || m == WM_CHAR || m == WM_KEYUP) {
    keys_seen_first.emplace_back(m, wp);
    length_when_seen.push_back(GetWindowTextLengthW(h));
  }
  return CallWindowProcW(name_before, h, m, wp, lp);
}

class Demo : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    name_ = child(u"EDIT", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, kName, {10, 10, 150, 30});
    list_ = child(u"LISTBOX", WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, kList,
                  {10, 40, 150, 102});
    for (auto line : {u"North", u"East", u"South", u"West", u"Centre"})
      SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    combo_ = child(u"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kCombo, {10, 110, 150, 200});
    for (auto entry : {u"1200", u"4800", u"9600", u"19200"})
      SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    limited_ = child(u"EDIT", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, kLimited, {10, 210, 150, 230});
    SendMessageW(limited_, EM_LIMITTEXT, 10, 0);
    number_ = child(u"EDIT", WS_BORDER | WS_TABSTOP | ES_NUMBER, kNumber, {10, 240, 150, 260});
    name_before = reinterpret_cast<WNDPROC>(SetWindowLongW(name_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(name_watcher)));
    keys_seen_first.clear();
    length_when_seen.clear();
    pump();
    seen().clear();
  }

  HWND name_ = nullptr, list_ = nullptr, combo_ = nullptr, limited_ = nullptr, number_ = nullptr;
};

}  // namespace

TEST_F(Demo, InjectedInputGivesTheExpectedStatesAndPixels) {
  // Typing "abc" into the edit.
  tap(name_, 5, 5);
  ASSERT_EQ(GetFocus(), name_);
  type("abc");
  EXPECT_EQ(text_of(name_), u"abc");

  // The third line of the list, tapped.
  tap(list_, 30, 2 * kCell + 5);
  EXPECT_EQ(GetFocus(), list_);
  EXPECT_EQ(SendMessageW(list_, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(notifications_of(list_), (std::vector<WORD>{LBN_SETFOCUS, LBN_SELCHANGE}));

  // The second entry of the combo box: dropped by a tap, chosen by a tap.
  tap(combo_, 10, 5);
  ASSERT_TRUE(SendMessageW(combo_, CB_GETDROPPEDSTATE, 0, 0));
  RECT field{};
  GetWindowRect(combo_, &field);
  HWND dropped = WindowFromPoint({field.left + 5, field.bottom + 3});
  ASSERT_TRUE(dropped && dropped != main_);
  tap(dropped, 20, kCell + 5);
  EXPECT_FALSE(SendMessageW(combo_, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageW(combo_, CB_GETCURSEL, 0, 0), 1);
  char16_t entry[16] = {};
  SendMessageW(combo_, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(entry));
  EXPECT_EQ(std::u16string(entry), u"4800");

  // A limit of 10 stops the eleventh character; the number field refuses a letter.
  tap(limited_, 5, 5);
  type("abcdefghijk");
  EXPECT_EQ(text_of(limited_), u"abcdefghij");
  EXPECT_EQ(notifications_of(limited_).back(), EN_MAXTEXT);
  tap(number_, 5, 5);
  type("4a2");
  EXPECT_EQ(text_of(number_), u"42");

  // Pixels: the typed text in the edit (ink in each glyph, paper between), the highlighted
  // third line of the list, the chosen entry in the combo's field.
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(is_black(probe(name_, 1 + k * kAdvance + 2, 6))) << k;
    EXPECT_TRUE(is_white(probe(name_, 1 + k * kAdvance + 5, 6))) << k;
  }
  EXPECT_TRUE(is_white(probe(name_, 1 + 4 * kAdvance, 6)));  // nothing after "abc" (no caret: no focus)
  EXPECT_TRUE(is_highlight(probe(list_, 1, 2 * kCell + 6)));
  EXPECT_TRUE(is_white(probe(list_, 2 + 2, 2 * kCell + 6)));  // "South" in the highlight text colour
  EXPECT_TRUE(is_white(probe(list_, 1, 1 * kCell + 6)));     // "East" is not selected
  EXPECT_TRUE(is_black(probe(list_, 2 + 2, 1 * kCell + 6)));
  EXPECT_TRUE(is_black(probe(combo_, 2 + 2, 9)));             // "4800" in the unfocused field

  // The subclassed edit saw every key before the control: each character while the text was
  // still without it.
  const std::vector<std::pair<UINT, WPARAM>> expected{{WM_KEYDOWN, 'A'}, {WM_CHAR, u'a'}, {WM_KEYUP, 'A'},
                                                      {WM_KEYDOWN, 'B'}, {WM_CHAR, u'b'}, {WM_KEYUP, 'B'},
                                                      {WM_KEYDOWN, 'C'}, {WM_CHAR, u'c'}, {WM_KEYUP, 'C'}};
  EXPECT_EQ(keys_seen_first, expected);
  ASSERT_EQ(length_when_seen.size(), expected.size());
  EXPECT_EQ(length_when_seen[1], 0);
  EXPECT_EQ(length_when_seen[4], 1);
  EXPECT_EQ(length_when_seen[7], 2);
}
