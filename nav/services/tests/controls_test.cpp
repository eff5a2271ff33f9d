// The native controls on a real host window with the recording applet: list choices and soft-key
// presses arrive as the applet's events, the text field keeps its limit and passes keys on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nav/draw/draw.h"
#include "nav/env/applet.h"
#include "nav/env/class_ids.h"
#include "nav/host/host.h"
#include "nav/host/recorder_applet.h"
#include "nav/host/tests/host_fixture.h"
#include "nav/services/controls.h"
#include "nav/shell/shell.h"
#include "platform/api/edit_list_combo.h"
#include "platform/api/gdi.h"
#include "platform/api/kernel.h"
#include "platform/testing/temp_device.h"
#include "platform/win/window_state.h"

namespace {

using Lines = std::vector<std::string>;

// Registrations and hooks go in before start_host. TearDown takes the hooks out again, because the
// input context source, for one, is a plain variable that outlives the environment and would reach
// the next test.
class Controls : public hosttest::HostFixture {
 protected:
  void SetUp() override {
    Shell_Register();
    Draw_Register();
    Controls_Register();
    Controls_SetListMenuBar(Host_SetMenuBarList);
    Controls_SetInputContextSource([] { return Host_State().previous_imc; });
    start_host();
    open_host_window();
    // A failed ASSERT inside a helper returns from that helper alone, so SetUp has to stop by
    // itself before it uses env.
    if (HasFatalFailure()) return;
    shell_ = Host_State().env->shell;
    ASSERT_NE(shell_, nullptr);
    Recorder_Clear();
  }
  void TearDown() override {
    close_host_window();
    end_host();
    Controls_SetListMenuBar(nullptr);
    Controls_SetInputContextSource(nullptr);
    platform::win::end_thread(GetCurrentThreadId());
  }
  // The caller gets a reference and must release it. A failed creation is reported but does not
  // stop the test.
  template <class T>
  T* make(std::uint32_t clsid) {
    void* object = nullptr;
    EXPECT_EQ(IShell_CreateInstance(shell_, clsid, &object), NAV_SUCCESS);
    return static_cast<T*>(object);
  }
  // Lines of the key and command events the applet saw since the last clear.
  Lines events() {
    // Posted messages must be handled before the recorder is read; clearing it at the end makes
    // each call return just what is new.
    pump();
    Lines out;
    for (const std::string& l : Recorder_Lines())
      if (l.rfind("0x0100", 0) == 0 || l.rfind("0x0102", 0) == 0 || l.rfind("0x0200", 0) == 0) out.push_back(l);
    Recorder_Clear();
    return out;
  }
  // List rows and mouse messages both use the list's client coordinates: a row from 0 to 200
  // across and 40 to 60 down gives (100, 50).
  static LPARAM at_centre(const RECT& r) {
    return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  IShell* shell_ = nullptr;
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value.
IMenuCtl* three_item_menu(IMenuCtl* menu) {
  const auto* ops = NavOps<IMenuCtlOps>(menu);
  EXPECT_EQ(ops->AddItem(menu, nullptr, 0, 0, u"one", 0x11), 1);
  EXPECT_EQ(ops->AddItem(menu, nullptr, 0, 0, u"two", 0x22), 1);
  EXPECT_EQ(ops->AddItem(menu, nullptr, 0, 0, u"three", 0x33), 1);
  ops->SetRect(menu, nullptr);
  return menu;
}

TEST_F(Controls, ATapOnTheThirdLineSelectsItAndPostsSelectPressAndRelease) {
  auto* menu = three_item_menu(make<IMenuCtl>(CLSID_MENUCTL));
  const auto* ops = NavOps<IMenuCtlOps>(menu);
  EXPECT_EQ(ops->GetSel(menu), 0xFFFF) << "no window yet";
  // Chosen before the window exists; the GetSel after activation shows that the choice was kept.
  ops->SetSel(menu, 1);
  EXPECT_EQ(ops->SetActive(menu, 1), 1);
  HWND list = GetDlgItem(window_, CTL_ID_FIELD);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(GetFocus(), list);
  EXPECT_EQ(Host_State().menu_state, 5) << "the list's menu bar";
  RECT client{}, r{};
  GetClientRect(window_, &client);
  GetWindowRect(list, &r);
  EXPECT_EQ(r.right - r.left, client.right) << "the list takes the client area";
  EXPECT_EQ(ops->GetSel(menu), 1);

  RECT line{};
  ASSERT_NE(SendMessageW(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&line)), LB_ERR);
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at_centre(line));
  SendMessageW(list, WM_LBUTTONUP, 0, at_centre(line));
  // One pair for the whole tap: button down and button up together must not post a second one.
  EXPECT_EQ(events(), (Lines{"0x0100 0xE035 0x00000000", "0x0102 0xE035 0x00000000"}));
  EXPECT_EQ(ops->GetSel(menu), 2);

  SendMessageW(list, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(events(), (Lines{"0x0100 0xE030 0x00000000", "0x0102 0xE030 0x00000000"}));

  // Deactivating destroys the window, and GetSel then answers as it did before there was one.
  ops->SetActive(menu, 0);
  EXPECT_FALSE(IsWindow(list));
  EXPECT_EQ(ops->GetSel(menu), 0xFFFF);
  menu->ops->Release(menu);
}

TEST_F(Controls, AFirstTapOnAListWithoutSelectionActsOnTheTappedLine) {
  auto* menu = three_item_menu(make<IMenuCtl>(CLSID_MENUCTL));
  const auto* ops = NavOps<IMenuCtlOps>(menu);
  // -1 clears the selection. The button press alone, with no release sent, must then pick the row
  // and post the pair.
  ops->SetSel(menu, -1);
  ops->SetActive(menu, 1);
  HWND list = GetDlgItem(window_, CTL_ID_FIELD);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ops->GetSel(menu), 0xFFFF);
  RECT line{};
  SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&line));
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at_centre(line));
  EXPECT_EQ(events(), (Lines{"0x0100 0xE035 0x00000000", "0x0102 0xE035 0x00000000"}));
  EXPECT_EQ(ops->GetSel(menu), 0);
  // Below the last line nothing is chosen.
  SendMessageW(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&line));
  // Three row heights under the last row: with a row from 40 to 60 the tap lands at 120.
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(line.left + 2, line.bottom + 3 * (line.bottom - line.top)));
  EXPECT_EQ(events(), Lines{});
  menu->ops->Release(menu);
  EXPECT_FALSE(IsWindow(list)) << "the last release takes the window";
}

TEST_F(Controls, ItemDataAndTheItemLimit) {
  auto* menu = make<IMenuCtl>(CLSID_MENUCTL);
  const auto* ops = NavOps<IMenuCtlOps>(menu);
  // Item i carries 100 + i, so position 63 must give 163.
  for (int i = 0; i < MENUCTL_MAX_ITEMS; ++i) ASSERT_EQ(ops->AddItem(menu, nullptr, 0, 0, u"x", 100u + i), 1);
  EXPECT_EQ(ops->AddItem(menu, nullptr, 0, 0, u"65th", 1), 0);
  std::uint32_t data = 0;
  EXPECT_EQ(ops->GetItemData(menu, 63, &data), 1);
  EXPECT_EQ(data, 163u);
  EXPECT_EQ(ops->GetItemData(menu, MENUCTL_MAX_ITEMS, &data), 0) << "a position equal to the count";
  EXPECT_EQ(ops->HandleEvent(menu, EVT_KEY, KEY_SELECT, 0), 0);
  menu->ops->Release(menu);
}

TEST_F(Controls, SoftKeysShareTheBarAndPostTheirItem) {
  auto* keys = make<ISoftKeyCtl>(CLSID_SOFTKEYCTL);
  const auto* ops = NavOps<ISoftKeyCtlOps>(keys);
  EXPECT_EQ(ops->AddItem(keys, nullptr, 0, 7, u"OK", 0x1234), 1);
  EXPECT_EQ(ops->AddItem(keys, nullptr, 0, 9, u"Back", 0x5678), 1);
  EXPECT_EQ(ops->AddItem(keys, nullptr, 0, 11, u"third", 0), 0);
  EXPECT_EQ(ops->SetActive(keys, 1), 1);
  NavRect bar{};
  ops->GetRect(keys, &bar);
  EnvContext* env = Host_State().env;
  SIZE ok{}, back{};
  GetTextExtentPoint32W(env->dc.current, u"OK", 2, &ok);
  GetTextExtentPoint32W(env->dc.current, u"Back", 4, &back);
  // The taller of the two labels decides: heights 12 and 14 give a bar of 18.
  EXPECT_EQ(bar.dy, std::max(ok.cy, back.cy) + 4);
  EXPECT_EQ(bar.y + bar.dy, env->screen_bottom);
  EXPECT_EQ(bar.dx, env->screen_right - env->screen_left);
  HWND b0 = GetDlgItem(window_, 0), b1 = GetDlgItem(window_, 1);
  ASSERT_NE(b0, nullptr);
  ASSERT_NE(b1, nullptr);
  RECT r0{}, r1{};
  GetWindowRect(b0, &r0);
  GetWindowRect(b1, &r1);
  // The buttons split the bar evenly: a width of 240 gives two of 120, the second starting at 120.
  EXPECT_EQ(r0.right - r0.left, bar.dx / 2);
  EXPECT_EQ(r1.right - r1.left, bar.dx / 2);
  EXPECT_EQ(r1.left, r0.left + bar.dx / 2);
  char16_t text[16] = {};
  GetWindowTextW(b1, text, 16);
  EXPECT_EQ(std::u16string(text), u"Back");

  // The tap sends press and release, Enter just the press, and each posts one event with the
  // item's id and data: 9 and 0x5678 for the second button.
  SendMessageW(b1, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(b1, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  SendMessageW(b0, WM_KEYDOWN, VK_RETURN, 1);
  EXPECT_EQ(events(), (Lines{"0x0200 0x0009 0x00005678", "0x0200 0x0007 0x00001234"}));

  SetFocus(b0);
  SendMessageW(b0, WM_KEYDOWN, VK_TAB, 1);
  EXPECT_EQ(GetFocus(), b1);
  SendMessageW(b1, WM_KEYDOWN, VK_TAB, 1);
  EXPECT_EQ(GetFocus(), b1) << "no control with id 2: the focus stays";

  keys->ops->Release(keys);
  EXPECT_TRUE(IsWindow(b0)) << "release leaves the buttons";
  SendMessageW(b0, WM_KEYDOWN, VK_RETURN, 1);
  EXPECT_EQ(events(), Lines{}) << "a button whose control is gone posts nothing";
  // The buttons outlive their control, so the test destroys them itself.
  DestroyWindow(b0);
  DestroyWindow(b1);
}

TEST_F(Controls, TextFieldKeepsItsLimitTitleAndPassesKeysOn) {
  auto* text = make<ITextCtl>(CLSID_TEXTCTL);
  const auto* ops = NavOps<ITextCtlOps>(text);
  EnvContext* env = Host_State().env;
  EXPECT_EQ(ops->GetTextBuffer(text), nullptr) << "no field yet";
  EXPECT_EQ(ops->SetTitle(text, nullptr, 0, u"Name"), 1);
  // Sixteen characters, more than the limit of 10 set next; the 3 has no effect on how much is
  // copied.
  EXPECT_EQ(ops->SetText(text, u"abcdefghijklmnop", 3), 1);
  ops->SetMaxSize(text, 10);
  // Must come before SetActive, since Edit_Show is where the mode reaches the input context. 0 is
  // the normal result.
  EXPECT_EQ(ops->SetInputMode(text, 5), 0);
  NavRect rect{0, 0, 200, 60};
  ops->SetRect(text, &rect);
  EXPECT_EQ(ops->SetActive(text, 1), 1);
  HWND field = GetDlgItem(window_, CTL_ID_FIELD);
  HWND title = GetDlgItem(window_, CTL_ID_TITLE);
  ASSERT_NE(field, nullptr);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(env->native_window, field);
  EXPECT_FALSE(IsWindowVisible(field)) << "made hidden; the next repaint shows it";
  EXPECT_EQ(GetFocus(), field);
  RECT tr{}, fr{};
  GetWindowRect(title, &tr);
  GetWindowRect(field, &fr);
  // With rect.y at 0 the title's height is the one offset expected between the two tops.
  EXPECT_EQ(fr.top - tr.top, tr.bottom - tr.top) << "the field starts below the title";
  // Starts at 99 so that a call which writes nothing cannot pass as 0.
  DWORD conversion = 99, sentence = 0;
  ImmGetConversionStatus(Host_State().previous_imc, &conversion, &sentence);
  EXPECT_EQ(conversion, 0u) << "input mode 5 is alphanumeric";

  char16_t* buffer = ops->GetTextBuffer(text);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::u16string(buffer), u"abcdefghij") << "at most the maximum size";

  // Keys: Enter and its release go on to the main window; Left with text stays with the field.
  SendMessageW(field, WM_KEYDOWN, VK_RETURN, 1);
  // The top two bits of lParam mark the key as previously down and now released, as the platform
  // does for WM_KEYUP.
  SendMessageW(field, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC0000001u));
  EXPECT_EQ(events(), (Lines{"0x0100 0xE035 0x00000000", "0x0102 0xE035 0x00000000"}));
  SendMessageW(field, WM_KEYDOWN, VK_LEFT, 1);
  // Other lines may appear; what must be absent is a Left press.
  for (const std::string& l : events()) EXPECT_EQ(l.find("0x0100 0xE033"), std::string::npos) << l;
  SetWindowTextW(field, u"");
  SendMessageW(field, WM_KEYDOWN, VK_LEFT, 1);
  Lines left = events();
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left.front(), "0x0100 0xE033 0x00000000") << "an empty field passes Left on";

  // An empty rectangle closes the field.
  NavRect flat{0, 0, 200, 0};
  // SetRect alone closes the field, without SetActive. The title window stays until the release
  // below.
  ops->SetRect(text, &flat);
  EXPECT_FALSE(IsWindow(field));
  EXPECT_EQ(env->native_window, nullptr);
  EXPECT_EQ(ops->GetTextBuffer(text), nullptr);
  EXPECT_EQ(ops->SetCursorPos(text, 1), 0);
  text->ops->Release(text);
  EXPECT_FALSE(IsWindow(title));
}

TEST_F(Controls, TextFieldLeavesRoomForItsSoftKeys) {
  auto* text = make<ITextCtl>(CLSID_TEXTCTL);
  auto* keys = make<ISoftKeyCtl>(CLSID_SOFTKEYCTL);
  NavOps<ISoftKeyCtlOps>(keys)->AddItem(keys, nullptr, 0, 1, u"OK", 0);
  const auto* ops = NavOps<ITextCtlOps>(text);
  ops->SetSoftKeyMenu(text, keys);
  keys->ops->Release(keys);  // the text control holds it now
  ops->SetProperties(text, TEXTCTL_PROP_MULTILINE);
  EXPECT_EQ(ops->GetProperties(text), 0u);
  // No SetRect came before, so the default rectangle, the whole screen, is used. It reaches under
  // the bar, and text_set_rect takes the bar's height off its bottom.
  EXPECT_EQ(ops->SetActive(text, 1), 1);
  HWND field = GetDlgItem(window_, CTL_ID_FIELD);
  ASSERT_NE(field, nullptr);
  EXPECT_NE(GetWindowLongW(field, GWL_STYLE) & ES_MULTILINE, 0);
  HWND button = GetDlgItem(window_, 0);
  ASSERT_NE(button, nullptr);
  RECT fr{}, br{};
  GetWindowRect(field, &fr);
  GetWindowRect(button, &br);
  EXPECT_EQ(fr.bottom, br.top) << "the field ends where the bar starts";
  // The call is passed on to the soft keys and returns their result, so the button goes too.
  EXPECT_EQ(ops->SetActive(text, 0), 1);
  EXPECT_FALSE(IsWindow(field));
  EXPECT_FALSE(IsWindow(button));
  text->ops->Release(text);
}

}  // namespace
