// The demo dialog of the three controls, driven the way a user drives it: typing "abc" into
// the edit, choosing the third line of the list and the second entry of the combo box, a field
// limited to 10 characters and a number field, with the dialog keys in between (Tab, arrows
// that stay with the control, Enter in a dropped list) and a subclassed edit that sees every
// key first. What it shows is checked on the windows' own surfaces.
#include "platform/controls/tests/controls_test_support.h"

using namespace ctltest;

namespace {

enum : int { kName = 101, kList = 102, kCombo = 103, kLimited = 104, kNumber = 105 };

std::vector<std::pair<UINT, WPARAM>> keys_seen_first;
std::vector<int> length_when_seen;
WNDPROC name_before = nullptr;
std::vector<int> ended_with;

LRESULT name_watcher(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_KEYDOWN || m == WM_CHAR || m == WM_KEYUP) {
    keys_seen_first.emplace_back(m, wp);
    length_when_seen.push_back(GetWindowTextLengthW(h));
  }
  return CallWindowProcW(name_before, h, m, wp, lp);
}

INT_PTR demo_proc(HWND h, UINT m, WPARAM wp, LPARAM) {
  switch (m) {
    case WM_INITDIALOG:
      for (auto line : {u"North", u"East", u"South", u"West", u"Centre"})
        SendDlgItemMessageW(h, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
      for (auto entry : {u"1200", u"4800", u"9600", u"19200"})
        SendDlgItemMessageW(h, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
      SendDlgItemMessageW(h, kLimited, EM_LIMITTEXT, 10, 0);
      name_before = reinterpret_cast<WNDPROC>(
          SetWindowLongW(GetDlgItem(h, kName), GWL_WNDPROC, reinterpret_cast<LONG_PTR>(name_watcher)));
      return TRUE;  // the dialog manager focuses the first tab stop
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
        ended_with.push_back(LOWORD(wp));
        EndDialog(h, LOWORD(wp));
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

class Demo : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    keys_seen_first.clear();
    length_when_seen.clear();
    ended_with.clear();
    dialog_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(300), main_, demo_proc, 0);
    ASSERT_TRUE(dialog_);
    ShowWindow(dialog_, SW_SHOW);
    dialog_pump();
    seen().clear();
  }

  // The program's loop of a modeless dialog: the dialog keys first.
  void dialog_pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (IsWindow(dialog_) && IsDialogMessageW(dialog_, &m)) continue;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  void key(UINT vk, bool shift = false) {
    if (shift) {
      ASSERT_TRUE(platform::inject_key(VK_SHIFT, true));
    }
    ASSERT_TRUE(platform::inject_key(vk, true));
    ASSERT_TRUE(platform::inject_key(vk, false));
    if (shift) {
      ASSERT_TRUE(platform::inject_key(VK_SHIFT, false));
    }
    dialog_pump();
  }
  void letters(std::string_view text) {
    for (char c : text) key(static_cast<UINT>(c >= 'a' ? c - 'a' + 'A' : c));
  }
  void tap_at(HWND control, int x, int y) {
    POINT p{x, y};
    ClientToScreen(control, &p);
    ASSERT_TRUE(platform::inject_pen(WM_LBUTTONDOWN, p.x, p.y));
    ASSERT_TRUE(platform::inject_pen(WM_LBUTTONUP, p.x, p.y));
    dialog_pump();
  }
  HWND item(int id) { return GetDlgItem(dialog_, id); }

  HWND dialog_ = nullptr;
};

}  // namespace

TEST_F(Demo, InjectedInputGivesTheExpectedStatesAndPixels) {
  // Typing "abc" into the edit, which has the focus as the first tab stop.
  ASSERT_EQ(GetFocus(), item(kName));
  letters("abc");
  EXPECT_EQ(text_of(item(kName)), u"abc");

  // Tab to the list; the arrows stay with it and choose the third line.
  key(VK_TAB);
  ASSERT_EQ(GetFocus(), item(kList));
  key(VK_DOWN);
  key(VK_DOWN);
  key(VK_DOWN);
  EXPECT_EQ(SendMessageW(item(kList), LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(GetFocus(), item(kList));

  // Tab to the combo box: F4 drops it, Down and Enter choose the second entry, and the Enter
  // closes the list instead of ending the dialog.
  key(VK_TAB);
  ASSERT_EQ(GetFocus(), item(kCombo));
  key(VK_F4);
  ASSERT_TRUE(SendMessageW(item(kCombo), CB_GETDROPPEDSTATE, 0, 0));
  key(VK_DOWN);
  key(VK_RETURN);
  EXPECT_FALSE(SendMessageW(item(kCombo), CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageW(item(kCombo), CB_GETCURSEL, 0, 0), 0);  // from none, Down is the first entry
  EXPECT_TRUE(ended_with.empty());
  // The second entry by the pen: a tap drops the list, a tap on the entry chooses it.
  tap_at(item(kCombo), 10, 5);
  RECT field{};
  GetWindowRect(item(kCombo), &field);
  HWND dropped = WindowFromPoint({field.left + 5, field.bottom + 3});
  ASSERT_TRUE(dropped && dropped != dialog_);
  tap_at(dropped, 20, kCell + 5);
  EXPECT_EQ(SendMessageW(item(kCombo), CB_GETCURSEL, 0, 0), 1);
  char16_t entry[16] = {};
  SendMessageW(item(kCombo), CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(entry));
  EXPECT_EQ(std::u16string(entry), u"4800");

  // A limit of 10 stops the eleventh character; the number field refuses a letter.
  key(VK_TAB);
  ASSERT_EQ(GetFocus(), item(kLimited));
  letters("abcdefghijk");
  EXPECT_EQ(text_of(item(kLimited)), u"abcdefghij");
  key(VK_TAB);
  letters("4a2");
  EXPECT_EQ(text_of(item(kNumber)), u"42");

  // Pixels: the typed text in the edit (ink in each glyph, paper between), the highlighted
  // third line of the list, the chosen entry in the combo's field.
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(is_black(probe(item(kName), 1 + k * kAdvance + 2, 6))) << k;
    EXPECT_TRUE(is_white(probe(item(kName), 1 + k * kAdvance + 5, 6))) << k;
  }
  EXPECT_TRUE(is_white(probe(item(kName), 1 + 3 * kAdvance + 2, 6)));
  EXPECT_TRUE(is_highlight(probe(item(kList), 1, 2 * kCell + 6)));
  EXPECT_TRUE(is_white(probe(item(kList), 2 + 2, 2 * kCell + 6)));  // "South" in the highlight text colour
  EXPECT_TRUE(is_white(probe(item(kList), 1, 1 * kCell + 6)));     // "East" is not chosen
  EXPECT_TRUE(is_black(probe(item(kList), 2 + 2, 1 * kCell + 6)));
  RECT combo_client{};
  GetClientRect(item(kCombo), &combo_client);
  EXPECT_TRUE(is_black(probe(item(kCombo), 2 + 2, combo_client.bottom / 2)));  // "4800", unfocused

  // Shift+Tab back into the first edit selects its text, and typing replaces it.
  for (int i = 0; i < 4; ++i) key(VK_TAB, true);
  ASSERT_EQ(GetFocus(), item(kName));
  EXPECT_EQ(SendMessageW(item(kName), EM_GETSEL, 0, 0), MAKELONG(0, 3));
  letters("z");
  EXPECT_EQ(text_of(item(kName)), u"z");

  // The subclassed edit saw every key before the control: each character while the text was
  // still without it.
  ASSERT_GE(keys_seen_first.size(), 9u);
  const std::vector<std::pair<UINT, WPARAM>> first{{WM_KEYDOWN, 'A'}, {WM_CHAR, u'a'}, {WM_KEYUP, 'A'},
                                                   {WM_KEYDOWN, 'B'}, {WM_CHAR, u'b'}, {WM_KEYUP, 'B'},
                                                   {WM_KEYDOWN, 'C'}, {WM_CHAR, u'c'}, {WM_KEYUP, 'C'}};
  EXPECT_EQ(std::vector(keys_seen_first.begin(), keys_seen_first.begin() + 9), first);
  EXPECT_EQ(length_when_seen[1], 0);
  EXPECT_EQ(length_when_seen[4], 1);
  EXPECT_EQ(length_when_seen[7], 2);

  // Enter with the combo box closed is the dialog's default button.
  key(VK_RETURN);
  EXPECT_EQ(ended_with, (std::vector<int>{IDOK}));
}
