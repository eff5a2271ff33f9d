// The main window in this process with the recording applet: its soft-key menu bars (state,
// labels, the checks that leave a bar alone) and the window's own messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nav/host/host.h"
#include "nav/host/tests/host_fixture.h"
#include "nav/host/recorder_applet.h"
#include "platform/api/dialogs.h"
#include "platform/api/kernel.h"
#include "platform/testing/temp_device.h"
#include "platform/win/window_state.h"

namespace {

using Lines = std::vector<std::string>;

// Fixture with a real main window on the test's thread. Setters are called directly and the tests
// then look at Host_State() and at the live menu bar control; window messages are sent or pumped
// and their effect is read from the recorder's lines.
class HostWindow : public hosttest::HostFixture {
 protected:
  void SetUp() override {
    start_host();
    open_host_window();
  }
  void TearDown() override {
    // The window goes first, while the host state and the applet entry still exist, because its
    // WM_DESTROY stops the applet. The thread's window state is ended last.
    close_host_window();
    end_host();
    platform::win::end_thread(GetCurrentThreadId());
  }
  std::u16string button_text(int command) {
    char16_t text[64] = {};
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_TEXT | TBIF_STATE;
    info.pszText = text;
    info.cchText = 64;
    if (SendMessageW(Host_State().menu_bar, TB_GETBUTTONINFOW, command, reinterpret_cast<LPARAM>(&info)) < 0)
      return u"<none>";
    return text;
  }
  int button_count() { return static_cast<int>(SendMessageW(Host_State().menu_bar, TB_BUTTONCOUNT, 0, 0)); }
};

TEST_F(HostWindow, CreationMakesBar120AndLeavesTheStateUnknown) {
  HostState& h = Host_State();
  ASSERT_NE(h.menu_bar, nullptr);
  // The bar exists but its state is -1, which matches no setter, so the first setter call is not
  // taken for a repeat.
  EXPECT_EQ(h.menu_state, -1);
  EXPECT_EQ(button_count(), 2);
  RECT window{}, bar{}, client{};
  GetWindowRect(window_, &window);
  GetWindowRect(h.menu_bar, &bar);
  GetClientRect(window_, &client);
  EXPECT_EQ(window.bottom, bar.top) << "the window gives the bar its height";
  EXPECT_NE(h.applet, nullptr);
  EXPECT_EQ(h.env->screen_bottom - h.env->screen_top, client.bottom) << "the screen is the client area";
}

TEST_F(HostWindow, LabelsMakeBar120AgainAndSetTheButtonTexts) {
  HostState& h = Host_State();
  HWND first = h.menu_bar;
  // A null label shows as two blanks. Going from state -1 to 1 is a change of state, so the bar is
  // replaced; command 40000 carries label 1 and 40001 label 2.
  Host_SetMenuBarLabels(1, nullptr);
  EXPECT_EQ(h.menu_state, 1);
  EXPECT_NE(h.menu_bar, first);
  EXPECT_FALSE(IsWindow(first)) << "the old bar is destroyed";
  EXPECT_EQ(button_text(40000), u"  ");
  HWND bar = h.menu_bar;
  Host_SetMenuBarLabels(2, u"\u9078\u55AE");
  EXPECT_EQ(h.menu_bar, bar) << "state 1 stays: no new bar";
  EXPECT_EQ(button_text(40001), u"\u9078\u55AE");
  EXPECT_EQ(std::u16string(h.label2), u"\u9078\u55AE");
  std::u16string long_label(300, u'x');
  Host_SetMenuBarLabels(1, long_label.c_str());
  EXPECT_EQ(std::u16string(h.label1).size(), 255u);
  // A changed input-panel-button flag makes the bar anew, with the button shown.
  Host_SetInputPanelButton(1);
  Host_SetMenuBarLabels(1, u"a");
  EXPECT_NE(h.menu_bar, bar);
  EXPECT_EQ(h.input_panel_changed, 0);
}

TEST_F(HostWindow, BarsFollowTheTableAndKeepStillDuringATransfer) {
  HostState& h = Host_State();
  // A plain function pointer fits the setters without arguments; the choice bar needs two, so it
  // is wrapped in a lambda that captures nothing.
  struct Step {
    void (*set)();
    int state;
    int buttons;
    int left_command;
    std::u16string left, right;
  } steps[] = {
      {Host_SetMenuBarBusy, 2, 2, 40003, u"", u"\u4E2D\u6B62"},
      {[] { Host_SetMenuBarChoice(1, 0); }, 3, 2, 40004, u"\u5730\u5716\u9078\u55AE", u"ZOOM"},
      {Host_SetMenuBar4, 4, 2, 40000, u"\u95DC\u9589\u9078\u55AE", u"\u95DC\u9589\u5730\u5716"},
      {Host_SetMenuBarList, 5, 2, 40003, u"", u"\u53D6\u6D88"},
      {Host_SetMenuBar6, 6, 2, 40000, u"", u"Close ZOOM"},
      {Host_SetMenuBar7, 7, 2, 40004, u"\u5730\u5716\u9078\u55AE", u""},
      {Host_SetMenuBar8, 8, 1, 40004, u"\u5730\u5716\u9078\u55AE", u"<none>"},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(s.state);
    s.set();
    EXPECT_EQ(h.menu_state, s.state);
    EXPECT_EQ(button_count(), s.buttons);
    EXPECT_EQ(button_text(s.left_command), s.left);
    int right = s.state == 2 || s.state == 5 ? 40002 : 40001;
    EXPECT_EQ(button_text(right), s.right);
    HWND bar = h.menu_bar;
    s.set();
    EXPECT_EQ(h.menu_bar, bar) << "the same state again changes nothing";
  }
  Env_SetTransferRunning(h.env, 1);
  HWND bar = h.menu_bar;
  Host_SetMenuBar4();
  Host_SetMenuBarLabels(1, nullptr);
  // 8 is the state the last step left behind; both setters were ignored.
  EXPECT_EQ(h.menu_state, 8);
  EXPECT_EQ(h.menu_bar, bar);
  Host_SetMenuBarBusy();
  EXPECT_EQ(h.menu_state, 2) << "the busy bar comes even during a transfer";
  Env_SetTransferRunning(h.env, 0);
}

TEST_F(HostWindow, DialogOfTheProgramInFrontLeavesTheBarAlone) {
  HostState& h = Host_State();
  EXPECT_EQ(Host_IsForeground(), 1);
  // The popup is owned by the main window and belongs to the same program, yet the host does not
  // count itself as in front while the popup is.
  HWND dialog = CreateWindowExW(0, u"STATIC", u"dialog", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, window_, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(dialog, nullptr);
  SetForegroundWindow(dialog);
  pump();
  EXPECT_EQ(Host_IsForeground(), 0);
  Host_SetMenuBar4();
  // Still the -1 from creation: the setter returned without touching the bar.
  EXPECT_EQ(h.menu_state, -1);
  DestroyWindow(dialog);
  SetForegroundWindow(window_);
  pump();
  Host_SetMenuBar4();
  EXPECT_EQ(h.menu_state, 4);
}

TEST_F(HostWindow, SizeAndCloseMessages) {
  HostState& h = Host_State();
  SendMessageW(window_, WM_SIZE, 0, MAKELPARAM(200, 150));
  pump();
  EXPECT_EQ(h.env->screen_right, 200);
  EXPECT_EQ(h.env->screen_bottom, 150);
  Lines lines = Recorder_Lines();
  // Size events keep the order of WM_SIZE, height in the high half: 150 = 0x96 and 200 = 0xC8. Pen
  // events have x there instead.
  EXPECT_EQ(lines.back(), "0x9001 0x0000 0x009600C8");
  // The applet asks to close: WM_DESTROY without the window going, a second one finds nothing.
  Env_Notify(h.env, HOSTNOTIFY_CLOSE, 0, 0);
  pump();
  EXPECT_EQ(h.env, nullptr);
  EXPECT_EQ(h.applet, nullptr);
  EXPECT_TRUE(IsWindow(window_));
  SendMessageW(window_, WM_DESTROY, 0, 0);
  lines = Recorder_Lines();
  // The last lines are still the stop and the release from the close request, so the second
  // WM_DESTROY added nothing.
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{"0x0001 0x0000 0x00000000", "released"}));
}

// The window goes while the applet handles an event (as when the system closes the program
// during a link's modal dialog): the applet finishes the event, then stops and is released.
HWND g_closing_window = nullptr;
TEST_F(HostWindow, WindowGoingDuringAnEventStopsTheAppletAfterIt) {
  HostState& h = Host_State();
  g_closing_window = window_;
  // SendMessageW runs the window procedure before it returns, so WM_DESTROY arrives while event
  // 0x7777 is still being handled. The lambda captures nothing and finds the window through the
  // global.
  Recorder_SetHook([](std::uint16_t code) {
    if (code == 0x7777) SendMessageW(g_closing_window, WM_DESTROY, 0, 0);
  });
  Env_PostEvent(h.env, h.applet_clsid, 0x7777, 0, 0);
  Env_Wake(h.env);
  pump();
  Recorder_SetHook(nullptr);
  EXPECT_EQ(h.applet, nullptr);
  EXPECT_EQ(h.env, nullptr);
  // No stop is left pending once the event has ended. The recorded order shows it: the event, then
  // the stop event, then the release.
  EXPECT_EQ(h.stop_pending, 0);
  const Lines lines = Recorder_Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Lines(lines.end() - 3, lines.end()), (Lines{"0x7777 0x0000 0x00000000", "0x0001 0x0000 0x00000000", "released"}));
}

}  // namespace
