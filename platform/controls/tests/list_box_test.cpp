// The "LISTBOX" control: its items and data, the selection by keys and taps, the scroll bar.
#include "platform/controls/tests/controls_test_support.h"

using namespace ctltest;

namespace {

// The list of the navigation client's menus: child, visible, border, vertical scroll bar, tab
// stop, notify, no integral height.
constexpr DWORD kMenuListStyle = 0x50A10101;

class ListBox : public ControlsTest {
 protected:
  // Five lines show in the 60 pixels inside the border.
  HWND list(int items, DWORD style = kMenuListStyle & ~(WS_CHILD | WS_VISIBLE), RECT r = {0, 0, 120, 62}) {
    HWND l = child(u"LISTBOX", style, 2, r);
    for (int i = 0; i < items; ++i) {
      std::u16string text = u"Line " + std::u16string(1, static_cast<char16_t>(u'1' + i % 9));
      EXPECT_EQ(SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())), i);
      SendMessageW(l, LB_SETITEMDATA, static_cast<WPARAM>(i), 100 + i);
    }
    SetFocus(l);
    pump();
    seen().clear();
    return l;
  }
};

LRESULT cur(HWND l) { return SendMessageW(l, LB_GETCURSEL, 0, 0); }

}  // namespace

TEST_F(ListBox, ItemsTheirDataAndTheSelection) {
  HWND l = list(3);
  EXPECT_EQ(SendMessageW(l, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(cur(l), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 1, 0), 101);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 3, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_SETCURSEL, 3, 0), LB_ERR);
  EXPECT_EQ(cur(l), LB_ERR);  // a bad index clears the selection
  SendMessageW(l, LB_SETCURSEL, 2, 0);
  EXPECT_EQ(SendMessageW(l, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"First")), 0);
  EXPECT_EQ(cur(l), 3);  // the selected item moved down with the insert
  char16_t text[16];
  EXPECT_EQ(SendMessageW(l, LB_GETTEXTLEN, 0, 0), 5);
  EXPECT_EQ(SendMessageW(l, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text)), 5);
  EXPECT_EQ(std::u16string(text), u"First");
  EXPECT_EQ(SendMessageW(l, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"line 2")), 2);
  EXPECT_EQ(SendMessageW(l, LB_DELETESTRING, 3, 0), 3);
  EXPECT_EQ(cur(l), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_DELETESTRING, 9, 0), LB_ERR);
  SendMessageW(l, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(l, LB_GETCOUNT, 0, 0), 0);
  // The program's own changes are not told to it.
  EXPECT_TRUE(notifications_of(l).empty());
}

TEST_F(ListBox, KeysAndTapsChooseALineAndTellOfIt) {
  HWND l = list(8);
  press(VK_DOWN);
  EXPECT_EQ(cur(l), 0);  // from no selection, the first line
  press(VK_DOWN);
  press(VK_DOWN);
  EXPECT_EQ(cur(l), 2);
  press(VK_END);
  EXPECT_EQ(cur(l), 7);
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 3);  // scrolled to show it, five lines a page
  press(VK_HOME);
  EXPECT_EQ(cur(l), 0);
  press(VK_UP);
  EXPECT_EQ(cur(l), 0);
  EXPECT_EQ(notifications_of(l), (std::vector<WORD>{LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE,
                                                    LBN_SELCHANGE}));
  seen().clear();
  tap(l, 20, 2 * kCell + 4);  // the third line
  EXPECT_EQ(cur(l), 2);
  EXPECT_EQ(notifications_of(l), (std::vector<WORD>{LBN_SELCHANGE}));
  tap(l, 20, 2 * kCell + 4);  // the same line again changes nothing
  EXPECT_EQ(notifications_of(l), (std::vector<WORD>{LBN_SELCHANGE}));
  ASSERT_TRUE(platform::inject_char(u'l'));
  pump();
  EXPECT_EQ(cur(l), 3);  // the next line beginning with the letter
}

TEST_F(ListBox, TheScrollBarShowsWhenTheLinesDoNotFitAndScrollsByTaps) {
  HWND few = list(3, WS_VSCROLL, {130, 0, 230, 60});
  EXPECT_TRUE(is_white(probe(few, 95, 30)));  // no bar for three lines
  HWND l = list(20);
  RECT client{};
  GetClientRect(l, &client);
  const int bar = client.right - GetSystemMetrics(SM_CXVSCROLL);
  EXPECT_FALSE(is_white(probe(l, bar + 2, 30)));  // the bar's track or thumb
  tap(l, bar + 5, 58);  // the down arrow
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 1);
  tap(l, bar + 5, 45);  // the track below the thumb: a page
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 6);
  tap(l, bar + 5, 2);  // the up arrow
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 5);
  SendMessageW(l, WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 15);
  tap(l, bar + 5, 58);
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 15);  // no further than the last page
  EXPECT_EQ(cur(l), LB_ERR);  // scrolling chooses nothing
  // Dragging the thumb to the top.
  POINT from{bar + 5, 42}, to{bar + 5, 0};  // the thumb sits at the track's end
  ClientToScreen(l, &from);
  ClientToScreen(l, &to);
  platform::inject_pen(WM_LBUTTONDOWN, from.x, from.y);
  platform::inject_pen(WM_MOUSEMOVE, to.x, to.y);
  platform::inject_pen(WM_LBUTTONUP, to.x, to.y);
  pump();
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 0);
}

TEST_F(ListBox, DrawsTheSelectedLineHighlighted) {
  HWND l = list(4);
  tap(l, 20, 2 * kCell + 4);
  const int y = 2 * kCell + 6;
  EXPECT_TRUE(is_highlight(probe(l, 1, y)));
  EXPECT_TRUE(is_white(probe(l, 2 + 2, y)));  // the first glyph in the highlight text colour
  EXPECT_TRUE(is_black(probe(l, 2 + 2, kCell + 6)));  // an unselected line's text
  EXPECT_TRUE(is_white(probe(l, 1, kCell + 6)));
}

// The navigation client's list: a tap or Enter tells of the line that was selected before the
// tap takes effect, and the platform's procedure runs afterwards.
std::vector<LRESULT> chosen_before;
WNDPROC list_before = nullptr;
LRESULT menu_list_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if ((m == WM_KEYDOWN && wp == VK_RETURN) || m == WM_LBUTTONDOWN) chosen_before.push_back(SendMessageW(h, LB_GETCURSEL, 0, 0));
  if (m == WM_KEYDOWN && wp == VK_ESCAPE) chosen_before.push_back(0xFFFF);
  return CallWindowProcW(list_before, h, m, wp, lp);
}

TEST_F(ListBox, ASubclassSeesTheSelectionBeforeATapChangesIt) {
  HWND l = list(3);
  SendMessageW(l, LB_SETCURSEL, 1, 0);
  list_before = reinterpret_cast<WNDPROC>(SetWindowLongW(l, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(menu_list_proc)));
  chosen_before.clear();
  tap(l, 20, 2 * kCell + 4);
  press(VK_ESCAPE);
  press(VK_RETURN);
  EXPECT_EQ(chosen_before, (std::vector<LRESULT>{1, 0xFFFF, 2}));
  EXPECT_EQ(cur(l), 2);
}

TEST_F(ListBox, BadArgumentsAreRefusedWithoutHarm) {
  HWND l = list(2);
  EXPECT_EQ(SendMessageW(l, LB_GETTEXT, 0, 0), LB_ERR);  // no buffer
  EXPECT_EQ(SendMessageW(l, LB_GETTEXT, 5, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_INSERTSTRING, 7, reinterpret_cast<LPARAM>(u"x")), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_ADDSTRING, 0, 0), 2);  // a null text is an empty line
  EXPECT_EQ(SendMessageW(l, LB_GETTEXTLEN, 2, 0), 0);
  EXPECT_EQ(SendMessageW(l, LB_SETTOPINDEX, 9, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_SETITEMDATA, static_cast<WPARAM>(-2), 1), LB_ERR);
  RECT r{};
  EXPECT_EQ(SendMessageW(l, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)), 1);
  EXPECT_EQ(r.top, kCell);
  EXPECT_EQ(r.bottom, 2 * kCell);
  EXPECT_EQ(SendMessageW(l, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, kCell + 3)), MAKELRESULT(1, 0));
  EXPECT_EQ(HIWORD(SendMessageW(l, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 50))), 1);  // below the last line
}
