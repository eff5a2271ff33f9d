// Buttons and statics as a user meets them: tapped with the pen and pressed with the space
// key on a window of their own, drawn where their geometry says.
#include <gtest/gtest.h>

#include "platform/api/gdi.h"
#include "platform/api/user.h"
#include "platform/controls/button_geometry.h"
#include "platform/gdi/dc.h"
#include "platform/win/input.h"
#include "platform/win/paint_dc.h"
#include "platform/win/tests/win_test_support.h"

namespace {

using platform::controls::check_geometry;

// Drives button and static controls through injected pen and key input and checks their state,
// their pixels and the commands their parent receives. A test creates children on a fresh parent
// window, injects input or sends messages, and pumps the queue so that the controls handle the
// input and paint. Only then does it look: probe() reads a pixel from the window's own surface,
// and commands() reads the WM_COMMAND entries of the shared message log. A probe taken without a
// pump before it could see a surface not yet painted.
COLORREF probe(HWND h, int x, int y) {
  HDC view = platform::create_surface_dc(platform::window_surface(h));
  COLORREF c = GetPixel(view, x, y);
  DeleteDC(view);
  return c;
}

// Runs until the queue is empty. Pending paints also come out of PeekMessageW, so the windows are
// drawn when this returns.
void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

class Buttons : public wintest::WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    parent_ = wintest::make_window(WS_VISIBLE, nullptr, 0, {0, 26, 240, 294});
    ASSERT_NE(parent_, nullptr);
  }
  // The rectangle holds edges in parent coordinates, not a size: {10, 10, 110, 30} makes a child
  // 100 wide and 20 high. The id travels in the menu argument and comes back in the low word of
  // WM_COMMAND.
  HWND child(LPCWSTR cls, LPCWSTR text, DWORD style, int id, RECT r) {
    HWND h = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, parent_, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr,
                             nullptr);
    EXPECT_NE(h, nullptr);
    return h;
  }
  // A tap in the middle of a child.
  void tap(HWND h) {
    // The pen is injected in screen coordinates, which is what GetWindowRect gives. An ASSERT in
    // this helper leaves the helper, not the test that called it.
    RECT r;
    GetWindowRect(h, &r);
    int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    ASSERT_TRUE(platform::inject_pen(WM_LBUTTONDOWN, x, y));
    ASSERT_TRUE(platform::inject_pen(WM_LBUTTONUP, x, y));
    pump();
  }
  void press_space() {
    ASSERT_TRUE(platform::inject_key(VK_SPACE, true));
    ASSERT_TRUE(platform::inject_key(VK_SPACE, false));
    pump();
  }
  // The low word of an entry is the control's id and the high word its notification code, in the
  // order of arrival.
  std::vector<WPARAM> commands() const {
    std::vector<WPARAM> out;
    for (auto& s : wintest::log().of(WM_COMMAND)) out.push_back(s.wparam);
    return out;
  }
  HWND parent_ = nullptr;
};

TEST_F(Buttons, SystemClassesAreThereWithoutRegistration) {
  WNDCLASSW info{};
  // A null instance asks for system classes. The names match without regard to case, while the
  // window reports the registered spelling, "Button".
  EXPECT_TRUE(GetClassInfoW(nullptr, u"BUTTON", &info));
  EXPECT_TRUE(GetClassInfoW(nullptr, u"static", &info));
  HWND b = child(WC_BUTTON, u"OK", BS_PUSHBUTTON, 1, {0, 0, 60, 20});
  char16_t name[16];
  GetClassNameW(b, name, 16);
  EXPECT_EQ(std::u16string(name), u"Button");
  EXPECT_EQ(SendMessageW(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
}

TEST_F(Buttons, AutoCheckBoxTogglesByTapAndSpaceAndTellsItsParent) {
  HWND box = child(WC_BUTTON, u"Sound", BS_AUTOCHECKBOX | WS_TABSTOP, 7, {10, 10, 110, 30});
  pump();
  tap(box);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(GetFocus(), box);  // the tap gave it the focus, so the space key goes to it
  press_space();
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(commands(), (std::vector<WPARAM>{MAKEWPARAM(7, BN_CLICKED), MAKEWPARAM(7, BN_CLICKED)}));
}

TEST_F(Buttons, PenReleasedOutsideDoesNotClick) {
  HWND box = child(WC_BUTTON, u"Sound", BS_AUTOCHECKBOX, 7, {10, 10, 110, 30});
  pump();
  RECT r;
  GetWindowRect(box, &r);
  // Pressing and releasing are pumped apart here, so that the pushed state in between can be seen.
  // The release lies 30 pixels beyond the lower right corner, and the box must still learn of it
  // to drop that state.
  ASSERT_TRUE(platform::inject_pen(WM_LBUTTONDOWN, r.left + 5, r.top + 5));
  pump();
  EXPECT_EQ(SendMessageW(box, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
  ASSERT_TRUE(platform::inject_pen(WM_MOUSEMOVE, r.right + 30, r.bottom + 30));
  ASSERT_TRUE(platform::inject_pen(WM_LBUTTONUP, r.right + 30, r.bottom + 30));
  pump();
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(box, BM_GETSTATE, 0, 0) & BST_PUSHED, 0u);
  EXPECT_TRUE(commands().empty());
}

TEST_F(Buttons, PlainCheckBoxLeavesTheCheckToItsOwner) {
  HWND box = child(WC_BUTTON, u"Owner", BS_CHECKBOX, 3, {10, 10, 110, 30});
  pump();
  tap(box);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(commands(), (std::vector<WPARAM>{MAKEWPARAM(3, BN_CLICKED)}));
  SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  // Only three-state boxes take the indeterminate state.
  SendMessageW(box, BM_SETCHECK, BST_INDETERMINATE, 0);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(Buttons, AutoRadioButtonsCheckOnlyOneOfTheirGroup) {
  // WS_GROUP starts a group that runs to the next control with that style: A, B and C form one,
  // and the fourth button starts another.
  HWND a = child(WC_BUTTON, u"A", BS_AUTORADIOBUTTON | WS_GROUP, 1, {10, 10, 110, 30});
  HWND b = child(WC_BUTTON, u"B", BS_AUTORADIOBUTTON, 2, {10, 30, 110, 50});
  HWND c = child(WC_BUTTON, u"C", BS_AUTORADIOBUTTON, 3, {10, 50, 110, 70});
  HWND other = child(WC_BUTTON, u"Other group", BS_AUTORADIOBUTTON | WS_GROUP, 4, {10, 70, 110, 90});
  SendMessageW(other, BM_SETCHECK, BST_CHECKED, 0);
  pump();
  tap(b);
  EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_CHECKED);
  tap(c);
  EXPECT_EQ(SendMessageW(a, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(c, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(other, BM_GETCHECK, 0, 0), BST_CHECKED);  // another group stays
}

TEST_F(Buttons, CheckMarkAndRadioDotAreDrawnInsideTheBox) {
  HWND box = child(WC_BUTTON, u"", BS_AUTOCHECKBOX, 1, {10, 10, 110, 31});
  HWND radio = child(WC_BUTTON, u"", BS_AUTORADIOBUTTON, 2, {10, 40, 110, 61});
  HWND left_text = child(WC_BUTTON, u"", BS_AUTOCHECKBOX | BS_LEFTTEXT, 3, {10, 70, 110, 91});
  pump();
  // The client area of all three children: 110 - 10 wide and 31 - 10 high. The expected numbers
  // fit a 13-pixel box, centred at (21 - 13) / 2 = 4 and, with BS_LEFTTEXT, flush right at 100 -
  // 13 = 87.
  RECT client{0, 0, 100, 21};
  const RECT g = check_geometry(client, 0).box;
  const RECT gl = check_geometry(client, BS_LEFTTEXT).box;
  EXPECT_EQ(g.top, 4);
  EXPECT_EQ(gl.left, 87);
  const POINT mark = platform::controls::check_mark_point(g);
  const POINT mark_l = platform::controls::check_mark_point(gl);
  const RECT dot = platform::controls::radio_dot(g);
  const POINT dot_mid{(dot.left + dot.right) / 2, (dot.top + dot.bottom) / 2};
  // Five bits keep 0xFF as 0xF8 and six bits keep it as 0xFC, so full white reads back slightly
  // darker.
  const COLORREF white = RGB(0xF8, 0xFC, 0xF8), black = RGB(0, 0, 0);  // as the 5-6-5 screen keeps them
  EXPECT_EQ(probe(box, mark.x, mark.y), white);
  EXPECT_EQ(probe(radio, dot_mid.x, dot_mid.y), white);
  EXPECT_EQ(probe(box, g.left, g.top + 6), black);  // the frame
  for (HWND h : {box, radio, left_text}) SendMessageW(h, BM_CLICK, 0, 0);
  pump();
  EXPECT_EQ(probe(box, mark.x, mark.y), black);
  EXPECT_EQ(probe(left_text, mark_l.x, mark_l.y), black);
  EXPECT_EQ(probe(left_text, mark.x, mark.y), white);  // nothing where the box is not
  EXPECT_EQ(probe(radio, dot_mid.x, dot_mid.y), black);
}

TEST_F(Buttons, DisabledButtonIgnoresTheMessageClick) {
  HWND box = child(WC_BUTTON, u"Off", BS_AUTOCHECKBOX | WS_DISABLED, 1, {10, 10, 110, 30});
  // A sent message bypasses the input routing that keeps the pen from disabled windows, so the
  // button itself has to refuse.
  SendMessageW(box, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(Buttons, StaticTellsTapsOnlyWithNotifyStyle) {
  HWND quiet = child(WC_STATIC, u"Label", SS_LEFT, 5, {10, 10, 110, 30});
  HWND loud = child(WC_STATIC, u"Link", SS_LEFT | SS_NOTIFY, 6, {10, 40, 110, 60});
  pump();
  tap(quiet);
  tap(loud);
  // Both taps are made before the check, so the single entry shows that the first static stayed
  // silent.
  EXPECT_EQ(commands(), (std::vector<WPARAM>{MAKEWPARAM(6, STN_CLICKED)}));
  EXPECT_EQ(SendMessageW(quiet, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

}  // namespace
