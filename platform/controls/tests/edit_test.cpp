// The "EDIT" control driven by keys, characters and taps, as a program's window holds it.
#include "platform/controls/tests/controls_test_support.h"

using namespace ctltest;

namespace {

class Edit : public ControlsTest {
 protected:
  HWND edit(DWORD style = WS_BORDER | ES_AUTOHSCROLL, RECT r = {10, 10, 210, 30}) {
    HWND e = child(u"EDIT", style, 2, r);
    SetFocus(e);
    pump();
    seen().clear();
    return e;
  }
};

DWORD selection(HWND e) {
  DWORD start = 0, end = 0;
  SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return MAKELONG(static_cast<WORD>(start), static_cast<WORD>(end));
}

}  // namespace

TEST_F(Edit, TypedCharactersEditTheTextAndEachChangeIsTold) {
  HWND e = edit();
  type("abc");
  EXPECT_EQ(text_of(e), u"abc");
  EXPECT_EQ(selection(e), MAKELONG(3, 3));
  EXPECT_EQ(notifications_of(e), (std::vector<WORD>{EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE}));

  // Left with Shift selects, and typing replaces the selection; Backspace and Delete erase.
  press(VK_LEFT);
  ASSERT_TRUE(platform::inject_key(VK_SHIFT, true));
  press(VK_LEFT);
  ASSERT_TRUE(platform::inject_key(VK_SHIFT, false));
  pump();
  EXPECT_EQ(selection(e), MAKELONG(1, 2));
  type("x");
  EXPECT_EQ(text_of(e), u"axc");
  press(VK_BACK);
  EXPECT_EQ(text_of(e), u"ac");
  press(VK_HOME);
  press(VK_DELETE);
  EXPECT_EQ(text_of(e), u"c");

  // Control characters other than Backspace type nothing in a single-line field.
  seen().clear();
  press(VK_RETURN);
  press(VK_ESCAPE);
  ASSERT_TRUE(platform::inject_char(u'\t'));
  pump();
  EXPECT_EQ(text_of(e), u"c");
  EXPECT_TRUE(notifications_of(e).empty());
}

TEST_F(Edit, TheLimitStopsTheEleventhCharacterAndTellsOfIt) {
  HWND e = edit();
  SendMessageW(e, EM_LIMITTEXT, 10, 0);
  EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 10);
  type("abcdefghijk");
  EXPECT_EQ(text_of(e), u"abcdefghij");
  auto n = notifications_of(e);
  EXPECT_EQ(std::count(n.begin(), n.end(), EN_CHANGE), 10);
  EXPECT_EQ(n.back(), EN_MAXTEXT);
  // A selected part makes room again.
  SendMessageW(e, EM_SETSEL, 0, 1);
  type("z");
  EXPECT_EQ(text_of(e), u"zbcdefghij");
  // Text set by the program is not held to the limit.
  SetWindowTextW(e, u"0123456789ABC");
  EXPECT_EQ(GetWindowTextLengthW(e), 13);
}

TEST_F(Edit, ANumberFieldRefusesLettersAndAReadOnlyFieldEverything) {
  HWND e = edit(WS_BORDER | ES_NUMBER);
  type("1a2");
  ASSERT_TRUE(platform::inject_char(u'-'));
  pump();
  EXPECT_EQ(text_of(e), u"12");
  SetWindowTextW(e, u"x9");  // the program may set any text
  EXPECT_EQ(text_of(e), u"x9");

  SendMessageW(e, EM_SETREADONLY, TRUE, 0);
  EXPECT_TRUE(GetWindowLongW(e, GWL_STYLE) & ES_READONLY);
  press(VK_END);
  type("5");
  press(VK_BACK);
  EXPECT_EQ(text_of(e), u"x9");
  EXPECT_EQ(selection(e), MAKELONG(2, 2));  // the caret still moves
  SendMessageW(e, EM_SETREADONLY, FALSE, 0);
  type("5");
  EXPECT_EQ(text_of(e), u"x95");
}

// What a page of the e-mail wizard does with its user name: a change that brings in a
// character above 255 is undone from the change notification.
LRESULT undo_wide_changes(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COMMAND && HIWORD(wp) == EN_CHANGE) {
    auto edit = reinterpret_cast<HWND>(lp);
    char16_t text[64];
    GetWindowTextW(edit, text, 64);
    for (char16_t* c = text; *c; ++c)
      if (*c > 255) {
        SendMessageW(edit, EM_UNDO, 0, 0);
        break;
      }
  }
  return main_proc(h, m, wp, lp);
}

TEST_F(Edit, ChangeNotificationsCanUndoTheChangeJustMade) {
  SetWindowLongW(main_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(undo_wide_changes));
  HWND e = edit();
  type("ab");
  ASSERT_TRUE(platform::inject_char(u'\u4E2D'));
  pump();
  EXPECT_EQ(text_of(e), u"ab");
  EXPECT_EQ(selection(e), MAKELONG(2, 2));
  type("c");
  EXPECT_EQ(text_of(e), u"abc");

  // Undo with nothing to undo answers FALSE; a second undo brings the change back.
  SetWindowLongW(main_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(main_proc));
  SetWindowTextW(e, u"x");
  EXPECT_FALSE(SendMessageW(e, EM_CANUNDO, 0, 0));
  EXPECT_FALSE(SendMessageW(e, EM_UNDO, 0, 0));
  press(VK_END);
  type("y");
  EXPECT_TRUE(SendMessageW(e, EM_UNDO, 0, 0));
  EXPECT_EQ(text_of(e), u"x");
  EXPECT_TRUE(SendMessageW(e, EM_UNDO, 0, 0));
  EXPECT_EQ(text_of(e), u"xy");

  // A parent that undoes a text which was wide before the change does not loop for ever.
  SetWindowLongW(main_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(undo_wide_changes));
  SetWindowTextW(e, u"\u4E2D");
  press(VK_END);
  type("d");
  EXPECT_EQ(text_of(e), u"\u4E2D");
}

TEST_F(Edit, SelectionAndReplaceMessages) {
  HWND e = edit();
  SetWindowTextW(e, u"hello world");
  EXPECT_EQ(selection(e), MAKELONG(0, 0));
  SendMessageW(e, EM_SETSEL, 0, -1);
  EXPECT_EQ(selection(e), MAKELONG(0, 11));
  SendMessageW(e, EM_SETSEL, 6, 11);
  SendMessageW(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"there"));
  EXPECT_EQ(text_of(e), u"hello there");
  EXPECT_TRUE(SendMessageW(e, EM_GETMODIFY, 0, 0));
  // Right once per character puts the caret at the end, as the customization screens do.
  SetWindowTextW(e, u"abc");
  for (int i = 0; i < 3; ++i) SendMessageW(e, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(selection(e), MAKELONG(3, 3));
  SendMessageW(e, EM_SETSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(selection(e), MAKELONG(3, 3));
  // The input method's mode is kept for the field.
  EXPECT_EQ(SendMessageW(e, EM_GETINPUTMODE, 0, 0), EIM_SPELL);
  SendMessageW(e, EM_SETINPUTMODE, 0, EIM_NUMBERS);
  EXPECT_EQ(SendMessageW(e, EM_GETINPUTMODE, 0, 0), EIM_NUMBERS);
}

TEST_F(Edit, MultiLineFieldsTakeLineBreaksAndMoveBetweenLines) {
  HWND e = edit(WS_BORDER | ES_MULTILINE | ES_AUTOHSCROLL, {0, 0, 200, 40});  // three lines show
  type("ab");
  press(VK_RETURN);
  type("cde");
  press(VK_RETURN);
  type("f");
  press(VK_RETURN);
  type("g");
  EXPECT_EQ(text_of(e), u"ab\r\ncde\r\nf\r\ng");
  EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 4);
  EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 1);  // scrolled to the caret's line
  EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, 1, 0), 4);
  EXPECT_EQ(SendMessageW(e, EM_LINELENGTH, 5, 0), 3);
  press(VK_UP);
  press(VK_UP);
  EXPECT_EQ(selection(e), MAKELONG(5, 5));  // column 1 of "cde"
  press(VK_UP);
  EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  char16_t line[8] = {8};
  EXPECT_EQ(SendMessageW(e, EM_GETLINE, 1, reinterpret_cast<LPARAM>(line)), 3);
  EXPECT_EQ(std::u16string(line, 3), u"cde");
}

TEST_F(Edit, AMultiLineFieldWithoutHorizontalScrollingWrapsAtItsWidth) {
  // 37 pixels for text: six characters a line.
  HWND e = edit(WS_BORDER | ES_MULTILINE, {0, 0, 42, 62});
  SetWindowTextW(e, u"abc def ghij");
  EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 3);  // after the blanks: "abc ", "def ", "ghij"
  EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, 1, 0), 4);
  EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, 2, 0), 8);
  EXPECT_EQ(SendMessageW(e, EM_LINEFROMCHAR, 9, 0), 2);
  SetWindowTextW(e, u"abcdefghijklm");  // a word wider than the field is cut
  EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(e, EM_LINELENGTH, 7, 0), 6);
  // Down keeps the x; End ends the line shown; the text's own breaks still count.
  SendMessageW(e, EM_SETSEL, 2, 2);
  press(VK_DOWN);
  EXPECT_EQ(SendMessageW(e, EM_GETSEL, 0, 0), MAKELONG(8, 8));
  press(VK_HOME);
  EXPECT_EQ(SendMessageW(e, EM_GETSEL, 0, 0), MAKELONG(6, 6));
  press(VK_UP);
  EXPECT_EQ(SendMessageW(e, EM_GETSEL, 0, 0), MAKELONG(0, 0));
  SetWindowTextW(e, u"ab\r\ncd");
  EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 2);
  // What is typed wraps as it comes.
  SetWindowTextW(e, u"");
  type("abcdefgh");
  EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 2);
  EXPECT_TRUE(is_black(probe(e, 1 + 2, kCell + 1 + 6)));  // "gh" on the second line
}

TEST_F(Edit, WithoutAutomaticScrollingAFieldTakesOnlyWhatItShows) {
  // 38 pixels inside: the margin and six characters of 6 pixels.
  HWND narrow = edit(0, {0, 0, 40, 20});
  type("abcdefgh");
  EXPECT_EQ(text_of(narrow), u"abcdef");
  HWND wide = edit(ES_AUTOHSCROLL, {0, 30, 40, 50});
  type("abcdefgh");
  EXPECT_EQ(text_of(wide), u"abcdefgh");
  // Scrolled: the last characters and the caret show at the right, the first are gone.
  EXPECT_TRUE(is_black(probe(wide, 36, 6)));
  EXPECT_TRUE(is_black(probe(wide, 38, 6)));  // the caret
}

TEST_F(Edit, DrawsTheTextTheSelectionAndTheCaret) {
  HWND e = edit(ES_AUTOHSCROLL);
  type("abc");
  // Each character a box from the cell's second row to the baseline, 5 of its 6 columns.
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(is_black(probe(e, 1 + k * kAdvance + 2, 6))) << k;
    EXPECT_TRUE(is_white(probe(e, 1 + k * kAdvance + 5, 6))) << k;
  }
  EXPECT_TRUE(is_black(probe(e, 1 + 3 * kAdvance, 6)));   // the caret after "abc"
  EXPECT_TRUE(is_white(probe(e, 1 + 3 * kAdvance + 2, 6)));

  SendMessageW(e, EM_SETSEL, 1, 2);
  pump();
  EXPECT_TRUE(is_highlight(probe(e, 1 + kAdvance + 5, 6)));  // behind the selected "b"
  EXPECT_TRUE(is_white(probe(e, 1 + kAdvance + 2, 6)));      // its glyph in the highlight text colour
  EXPECT_TRUE(is_black(probe(e, 1 + 2, 6)));

  // A password field draws stars in place of the characters; its text stays what was typed.
  HWND secret = child(u"EDIT", ES_PASSWORD | ES_AUTOHSCROLL, 3, {10, 40, 210, 60});
  SetFocus(secret);
  type("pw");
  EXPECT_EQ(text_of(secret), u"pw");
  EXPECT_EQ(SendMessageW(secret, EM_GETPASSWORDCHAR, 0, 0), u'*');
  EXPECT_TRUE(is_black(probe(secret, 3, 6)));

  // Losing the focus hides the caret and the selection.
  SetFocus(main_);
  pump();
  EXPECT_TRUE(is_white(probe(e, 1 + kAdvance + 5, 6)));
}

TEST_F(Edit, ATapPlacesTheCaretAndTakesTheFocus) {
  HWND a = edit();
  HWND b = child(u"EDIT", ES_AUTOHSCROLL, 3, {10, 40, 210, 60}, u"12345");
  EXPECT_EQ(GetFocus(), a);
  tap(b, 1 + 2 * kAdvance + 1, 5);  // just after the second character
  EXPECT_EQ(GetFocus(), b);
  EXPECT_EQ(selection(b), MAKELONG(2, 2));
  EXPECT_EQ(notifications_of(b), (std::vector<WORD>{EN_SETFOCUS}));
  EXPECT_EQ(notifications_of(a), (std::vector<WORD>{EN_KILLFOCUS}));
}

// A subclass procedure that logs what it sees and what the control held at that moment.
struct Sighting {
  UINT message;
  WPARAM key;
  int length_before;
};
std::vector<Sighting> sightings;
WNDPROC edit_before = nullptr;

LRESULT watching_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR) sightings.push_back({m, wp, GetWindowTextLengthW(h)});
  if (m == WM_CHAR && wp > 255) return 0;  // dropped before the control sees it
  return CallWindowProcW(edit_before, h, m, wp, lp);
}

TEST_F(Edit, ASubclassSeesEveryKeyBeforeTheControl) {
  HWND e = edit();
  edit_before = reinterpret_cast<WNDPROC>(SetWindowLongW(e, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(watching_proc)));
  WNDCLASSW cls{};
  ASSERT_TRUE(GetClassInfoW(nullptr, u"EDIT", &cls));
  ASSERT_EQ(edit_before, cls.lpfnWndProc);
  sightings.clear();
  type("ab");
  ASSERT_TRUE(platform::inject_char(u'\u4E2D'));
  press(VK_BACK);
  pump();
  EXPECT_EQ(text_of(e), u"a");
  const std::vector<std::pair<UINT, WPARAM>> expected{
      {WM_KEYDOWN, 'A'}, {WM_CHAR, u'a'}, {WM_KEYUP, 'A'}, {WM_KEYDOWN, 'B'}, {WM_CHAR, u'b'}, {WM_KEYUP, 'B'},
      {WM_CHAR, 0x4E2D}, {WM_KEYDOWN, VK_BACK}, {WM_CHAR, 0x08}, {WM_KEYUP, VK_BACK}};
  ASSERT_EQ(sightings.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sightings[i].message, expected[i].first) << i;
    EXPECT_EQ(sightings[i].key, expected[i].second) << i;
  }
  // Each character was seen while the text was still without it.
  EXPECT_EQ(sightings[1].length_before, 0);
  EXPECT_EQ(sightings[4].length_before, 1);
  EXPECT_EQ(sightings[8].length_before, 2);
  // The procedure given back restores the control as it was.
  SetWindowLongW(e, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(edit_before));
  ASSERT_TRUE(platform::inject_char(u'\u4E2D'));
  pump();
  EXPECT_EQ(text_of(e), u"a\u4E2D");
}

TEST_F(Edit, TheInputMethodHotKeySwitchesBetweenNativeAndAlphanumeric) {
  HWND e = edit();
  HIMC context = ImmGetContext(e);
  ASSERT_TRUE(ImmSetConversionStatus(context, IME_CMODE_ALPHANUMERIC, IME_SMODE_NONE));
  ASSERT_TRUE(ImmSimulateHotKey(main_, 0x52));
  EXPECT_TRUE(platform::ime_state(e).conversion & IME_CMODE_NATIVE);
  EXPECT_TRUE(platform::ime_state(e).open);
  ASSERT_TRUE(ImmSimulateHotKey(main_, 0x52));
  EXPECT_EQ(platform::ime_state(e).conversion, IME_CMODE_ALPHANUMERIC);
  EXPECT_FALSE(ImmSimulateHotKey(main_, 0x10));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ImmAssociateContext(main_, nullptr);
  EXPECT_FALSE(ImmSimulateHotKey(main_, 0x52));
}

TEST_F(Edit, BadArgumentsAreRefusedWithoutHarm) {
  HWND e = edit();
  EXPECT_TRUE(SendMessageW(e, WM_SETTEXT, 0, 0));  // a null text empties the field
  EXPECT_EQ(GetWindowTextLengthW(e), 0);
  SetWindowTextW(e, u"abc");
  char16_t none[4] = {0};
  EXPECT_EQ(SendMessageW(e, EM_GETLINE, 0, reinterpret_cast<LPARAM>(none)), 0);  // a size of 0
  EXPECT_EQ(SendMessageW(e, EM_GETLINE, 3, reinterpret_cast<LPARAM>(none)), 0);  // no such line
  EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, 5, 0), -1);
  char16_t small[3];
  EXPECT_EQ(SendMessageW(e, WM_GETTEXT, 3, reinterpret_cast<LPARAM>(small)), 2);
  EXPECT_EQ(std::u16string(small), u"ab");
  SendMessageW(e, EM_SETSEL, 99, 120);
  EXPECT_EQ(SendMessageW(e, EM_GETSEL, 0, 0), MAKELONG(3, 3));
  SendMessageW(e, EM_REPLACESEL, FALSE, 0);  // a null text inserts nothing
  EXPECT_EQ(text_of(e), u"abc");
}
