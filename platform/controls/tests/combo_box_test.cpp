// The "COMBOBOX" control as a drop-down list: strings, the selection, and the list dropped
// down by a tap or a key.
#include "platform/controls/tests/controls_test_support.h"

using namespace ctltest;

namespace {

constexpr DWORD kDropDownList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;

class ComboBox : public ControlsTest {
 protected:
  // Created 100 pixels high: the field, and room for the dropped list below it.
  HWND combo(std::initializer_list<const char16_t*> entries, RECT r = {20, 20, 140, 120}) {
    HWND c = child(u"COMBOBOX", kDropDownList, 1001, r);
    for (auto e : entries) SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
    SetFocus(c);
    pump();
    seen().clear();
    return c;
  }
  // The dropped list: the window under a point just below the field.
  HWND dropped(HWND c) {
    RECT r{};
    GetWindowRect(c, &r);
    HWND w = WindowFromPoint({r.left + 5, r.bottom + 3});
    return w && w != main_ && w != c ? w : nullptr;
  }
};

LRESULT cur(HWND c) { return SendMessageW(c, CB_GETCURSEL, 0, 0); }

std::u16string shown(HWND c) {
  char16_t text[32] = {};
  LRESULT i = cur(c);
  if (i >= 0) SendMessageW(c, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
  return text;
}

}  // namespace

TEST_F(ComboBox, TheFieldIsOneLineHighAndHoldsTheStrings) {
  HWND c = combo({u"1200", u"2400", u"4800"});
  RECT r{};
  GetWindowRect(c, &r);
  EXPECT_EQ(r.bottom - r.top, SendMessageW(c, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
  EXPECT_LT(r.bottom - r.top, 40);
  EXPECT_EQ(SendMessageW(c, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(cur(c), CB_ERR);
  EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(shown(c), u"4800");
  EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, 7, 0), CB_ERR);
  EXPECT_EQ(cur(c), CB_ERR);
  EXPECT_EQ(SendMessageW(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"2400")), 1);
  SendMessageW(c, CB_SETITEMDATA, 1, 2400);
  EXPECT_EQ(SendMessageW(c, CB_GETITEMDATA, 1, 0), 2400);
  EXPECT_EQ(SendMessageW(c, CB_DELETESTRING, 0, 0), 2);
  EXPECT_TRUE(notifications_of(c).empty());
}

TEST_F(ComboBox, ATapDropsTheListAndATapOnAnEntryChoosesIt) {
  HWND c = combo({u"one", u"two", u"three", u"four"});
  RECT field{};
  GetWindowRect(c, &field);
  tap(c, 10, 5);
  ASSERT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  HWND list = dropped(c);
  ASSERT_TRUE(list);
  EXPECT_EQ(GetForegroundWindow(), main_);  // the dialog stays active
  EXPECT_EQ(GetFocus(), c);
  RECT lr{};
  GetWindowRect(list, &lr);
  EXPECT_EQ(lr.top, field.bottom);
  EXPECT_EQ(lr.left, field.left);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 4);

  tap(list, 20, kCell + 4);  // the second entry
  EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_FALSE(IsWindow(list));
  EXPECT_EQ(cur(c), 1);
  EXPECT_EQ(shown(c), u"two");
  EXPECT_EQ(notifications_of(c), (std::vector<WORD>{CBN_DROPDOWN, CBN_CLOSEUP, CBN_SELCHANGE, CBN_SELENDOK}));

  // A tap outside the list closes it and changes nothing.
  seen().clear();
  tap(c, 10, 5);
  ASSERT_TRUE(dropped(c));
  tap(main_, 200, 250);
  EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(cur(c), 1);
  EXPECT_EQ(notifications_of(c), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
}

TEST_F(ComboBox, KeysChooseWithTheListClosedOrDropped) {
  HWND c = combo({u"a", u"b", u"c"});
  press(VK_DOWN);
  press(VK_DOWN);
  EXPECT_EQ(cur(c), 1);
  EXPECT_EQ(notifications_of(c), (std::vector<WORD>{CBN_SELCHANGE, CBN_SELCHANGE}));
  press(VK_F4);
  ASSERT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageW(dropped(c), LB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_WANTMESSAGE);  // Enter and Escape are its own now
  press(VK_DOWN);
  EXPECT_EQ(cur(c), 1);  // only the dropped list moves
  press(VK_RETURN);
  EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(cur(c), 2);
  press(VK_F4);
  press(VK_UP);
  press(VK_ESCAPE);
  EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(cur(c), 2);
  // The program opens and closes it too; losing the focus closes it.
  SendMessageW(c, CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  SetFocus(main_);
  EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
}

TEST_F(ComboBox, ALongListDropsWithAScrollBarAndAboveTheFieldAtTheScreensEnd) {
  HWND c = combo({u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11"});
  SendMessageW(c, CB_SETCURSEL, 11, 0);
  press(VK_F4);
  HWND list = dropped(c);
  ASSERT_TRUE(list);
  RECT client{};
  GetClientRect(list, &client);
  EXPECT_LT(client.bottom / kCell, 12);  // not every line fits
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 12 - client.bottom / kCell);  // the selection shows
  const int bar = client.right - GetSystemMetrics(SM_CXVSCROLL);
  EXPECT_FALSE(is_white(probe(list, bar + 2, client.bottom / 2)));
  press(VK_ESCAPE);

  // Near the bottom of the screen the list opens upwards.
  HWND low = child(u"COMBOBOX", kDropDownList, 1002, {20, 270, 140, 370});
  for (auto e : {u"x", u"y", u"z"}) SendMessageW(low, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
  SendMessageW(low, CB_SHOWDROPDOWN, TRUE, 0);
  RECT field{}, lr{};
  GetWindowRect(low, &field);
  HWND up = WindowFromPoint({field.left + 5, field.top - 3});
  ASSERT_NE(up, main_);
  GetWindowRect(up, &lr);
  EXPECT_EQ(lr.bottom, field.top);
  SendMessageW(low, CB_SHOWDROPDOWN, FALSE, 0);
}

TEST_F(ComboBox, ClosingTheDialogOrEmptyingTheListWhileDroppedLeavesNothingBehind) {
  HWND c = combo({u"a", u"b"});
  press(VK_F4);
  HWND list = dropped(c);
  ASSERT_TRUE(list);
  SendMessageW(c, CB_RESETCONTENT, 0, 0);  // the program empties it meanwhile
  press(VK_DOWN);
  press(VK_RETURN);
  EXPECT_EQ(cur(c), CB_ERR);  // a line that no longer exists chooses nothing
  EXPECT_FALSE(IsWindow(list));

  SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"c"));
  press(VK_F4);
  list = dropped(c);
  ASSERT_TRUE(list);
  DestroyWindow(c);
  EXPECT_FALSE(IsWindow(list));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(platform::inject_pen(WM_LBUTTONDOWN, 100, 100));  // the pen reaches the main window again
  EXPECT_TRUE(platform::inject_pen(WM_LBUTTONUP, 100, 100));
  pump();
}
