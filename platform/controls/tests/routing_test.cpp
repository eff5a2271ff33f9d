// The navigation client's native controls over these classes: soft-key buttons 0 and 1 and a
// text field 2 under the main window, each subclassed; Tab and Shift+Tab cycle the focus by
// id, and the field hands the keys it does not use on to the main window.
#include "platform/controls/tests/controls_test_support.h"

using namespace ctltest;

namespace {

HWND main_window = nullptr;
WNDPROC button_before = nullptr;
WNDPROC edit_before = nullptr;

bool key_down(int vk) { return GetKeyState(vk) < 0; }

// The focus goes to the child with the next id (or the one before with Shift); false when
// there is no such child.
bool cycle_focus(HWND h) {
  const int id = GetDlgCtrlID(h);
  const int next = key_down(VK_SHIFT) ? (id + 2) % 3 : (id + 1) % 3;
  HWND target = GetDlgItem(GetParent(h), next);
  if (!target) return false;
  SetFocus(target);
  return true;
}

LRESULT soft_key_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_KEYDOWN && wp == VK_TAB) cycle_focus(h);
  return CallWindowProcW(button_before, h, m, wp, lp);
}

LRESULT text_field_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_KEYDOWN) {
    const bool empty = GetWindowTextLengthW(h) == 0;
    if (wp == VK_TAB) {
      if (!cycle_focus(h)) SendMessageW(main_window, WM_KEYDOWN, wp, lp);
    } else if (wp == VK_RETURN || wp == VK_UP || wp == VK_DOWN || (wp >= VK_F1 && wp <= VK_F4) || wp == VK_F8 ||
               wp == VK_F9 || wp == VK_F20 || wp == VK_F21 || ((wp == VK_LEFT || wp == VK_RIGHT) && empty)) {
      SendMessageW(main_window, WM_KEYDOWN, wp, lp);
    }
  }
  if (m == WM_KEYUP) SendMessageW(main_window, WM_KEYUP, wp, lp);
  return CallWindowProcW(edit_before, h, m, wp, lp);
}

class Routing : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    main_window = main_;
    for (int id : {0, 1}) {
      HWND b = child(u"BUTTON", WS_TABSTOP, id, {id * 120, 270, id * 120 + 120, 294}, id ? u"Menu" : u"OK");
      button_before = reinterpret_cast<WNDPROC>(SetWindowLongW(b, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(soft_key_proc)));
      buttons_[id] = b;
    }
    // The hidden text field of the environment: child, border, automatic horizontal scrolling.
    field_ = CreateWindowExW(0, u"EDIT", u"", 0x40800080, 0, 0, 240, 24, main_, reinterpret_cast<HMENU>(2), nullptr,
                             nullptr);
    ASSERT_TRUE(field_);
    SendMessageW(field_, EM_LIMITTEXT, 10, 0);
    edit_before = reinterpret_cast<WNDPROC>(SetWindowLongW(field_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(text_field_proc)));
    ShowWindow(field_, SW_SHOW);
    SetFocus(field_);
    pump();
    seen().clear();
  }

  std::vector<WPARAM> main_keys(UINT message) {
    std::vector<WPARAM> out;
    for (auto& s : seen())
      if (s.message == message) out.push_back(s.wparam);
    return out;
  }

  HWND buttons_[2]{};
  HWND field_ = nullptr;
};

}  // namespace

TEST_F(Routing, TabAndShiftTabCycleTheFocusByIdAndTheFieldHandsOnTheRest) {
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), buttons_[0]);
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), buttons_[1]);
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), field_);
  ASSERT_TRUE(platform::inject_key(VK_SHIFT, true));
  press(VK_TAB);
  ASSERT_TRUE(platform::inject_key(VK_SHIFT, false));
  pump();
  EXPECT_EQ(GetFocus(), buttons_[1]);
  SetFocus(field_);
  seen().clear();

  // Left and Right reach the main window while the field is empty, and only move the caret
  // once it holds text; Enter and the arrows up and down always reach it too.
  press(VK_LEFT);
  type("abc");
  press(VK_LEFT);
  press(VK_RETURN);
  press(VK_DOWN);
  EXPECT_EQ(main_keys(WM_KEYDOWN), (std::vector<WPARAM>{VK_LEFT, VK_RETURN, VK_DOWN}));
  EXPECT_EQ(main_keys(WM_KEYUP), (std::vector<WPARAM>{VK_LEFT, 'A', 'B', 'C', VK_LEFT, VK_RETURN, VK_DOWN}));
  DWORD start = 0, end = 0;
  SendMessageW(field_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 2u);
  EXPECT_EQ(text_of(field_), u"abc");

  // Without a child of the next id, Tab goes to the main window.
  DestroyWindow(buttons_[0]);
  seen().clear();
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), field_);
  EXPECT_EQ(main_keys(WM_KEYDOWN), (std::vector<WPARAM>{VK_TAB}));

  // The environment reads at most its limit of characters back.
  type("defghijklm");
  EXPECT_EQ(text_of(field_), u"abdefghijc");
}
