// The dialog manager with real controls: a dialog from a template driven by injected keys and
// taps, the modal loop that keeps the thread's other windows going, modeless dialogs and the
// dialog keys.
#include <gtest/gtest.h>

#include <functional>

#include "platform/api/gdi.h"
#include "platform/api/user.h"
#include "platform/win/input.h"
#include "platform/win/tests/win_test_support.h"

namespace {

// Drives dialogs made from resource templates through one shared dialog procedure whose behaviour
// each test supplies as lambdas. WM_INITDIALOG posts kScript back to the dialog, so the test's
// steps run from a message loop once the dialog exists. The keys and taps they inject are queued
// and handled after the script returns; the resulting WM_COMMAND reaches on_command, which reads
// the controls and ends the dialog. The procedure finds the lambdas through the global script
// pointer, which the fixture sets before a test and clears after it.
constexpr UINT kScript = WM_APP + 1;

// What a dialog procedure of the tests does: the test sets the steps.
struct DialogScript {
  // Runs inside WM_INITDIALOG, before any posted message is handled; an empty function is skipped,
  // as with the other two.
  std::function<void(HWND)> on_init;
  std::function<void(HWND)> on_script;
  std::function<bool(HWND, WORD id, WORD code)> on_command;
  std::vector<UINT> seen;
};
// A dialog procedure is a plain function and can't capture, so it reaches the running test's steps
// through this pointer. The fixture owns the object.
DialogScript* script = nullptr;

INT_PTR scripted_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (!script) return FALSE;
  script->seen.push_back(m);
  switch (m) {
    case WM_INITDIALOG:
      if (script->on_init) script->on_init(h);
      // Posted, not called, so a modal dialog is already in its loop with its owner disabled when
      // the script looks.
      PostMessageW(h, kScript, 0, 0);
      return TRUE;
    case kScript:
      if (script->on_script) script->on_script(h);
      return TRUE;
    case WM_COMMAND:
      // The low word of wp is the control's id and the high word its notification code. Without a
      // handler the command counts as not handled and the dialog stays open.
      return script->on_command && script->on_command(h, LOWORD(wp), HIWORD(wp));
    default: return FALSE;
  }
}

// A press and its release, both queued. A failed ASSERT here leaves only this helper; the calling
// script goes on.
void key(UINT vk) {
  ASSERT_TRUE(platform::inject_key(vk, true));
  ASSERT_TRUE(platform::inject_key(vk, false));
}

// Taps the centre of the control in screen coordinates: edges at 10 and 50 give 30. The control
// must already have its final place, as the rectangle is read now and the tap handled later.
void tap(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  ASSERT_TRUE(platform::inject_pen(WM_LBUTTONDOWN, (r.left + r.right) / 2, (r.top + r.bottom) / 2));
  ASSERT_TRUE(platform::inject_pen(WM_LBUTTONUP, (r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

class Dialogs : public wintest::WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    script = &script_;
    main_ = wintest::make_window(WS_VISIBLE);
    ASSERT_NE(main_, nullptr);
  }
  void TearDown() override {
    // Cleared before the base teardown: the lambdas hold references to locals of a test body that
    // has already returned, so a late message must find no script.
    script = nullptr;
    WinTest::TearDown();
  }
  DialogScript script_;
  HWND main_ = nullptr;
};

TEST_F(Dialogs, DemoDialogIsDrivenByKeysAndTaps) {
  struct Outcome {
    // 99 is no button state, so a command that never arrives fails the checks; a start of 0 would
    // pass for BST_UNCHECKED.
    UINT sound = 99, small = 99, medium = 99, large = 99;
    int first_focus = 0;
    bool owner_disabled = false;
  } outcome;
  script_.on_script = [&](HWND d) {
    outcome.owner_disabled = !IsWindowEnabled(main_);
    outcome.first_focus = GetDlgCtrlID(GetFocus());
    key(VK_SPACE);  // toggles the check box that has the focus
    key(VK_TAB);    // on to the first radio button
    key(VK_DOWN);   // the arrow moves in the group and chooses
    tap(GetDlgItem(d, 1004));
    key(VK_RETURN);  // the default button
  };
  script_.on_command = [&](HWND d, WORD id, WORD code) {
    if (id != IDOK) return false;
    // The states are read before EndDialog because the controls are gone once DialogBoxParamW
    // returns.
    outcome.sound = IsDlgButtonChecked(d, 1001);
    outcome.small = IsDlgButtonChecked(d, 1002);
    outcome.medium = IsDlgButtonChecked(d, 1003);
    outcome.large = IsDlgButtonChecked(d, 1004);
    EndDialog(d, 77);
    return true;
  };
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(200), main_, scripted_proc, 0), 77);
  EXPECT_TRUE(outcome.owner_disabled);
  EXPECT_EQ(outcome.first_focus, 1001);
  EXPECT_EQ(outcome.sound, BST_CHECKED);
  EXPECT_EQ(outcome.small, BST_UNCHECKED);
  EXPECT_EQ(outcome.medium, BST_UNCHECKED);  // chosen by the arrow, then the tap chose Large
  EXPECT_EQ(outcome.large, BST_CHECKED);
  EXPECT_TRUE(IsWindowEnabled(main_));
  EXPECT_EQ(GetActiveWindow(), main_);
  EXPECT_EQ(FindWindowW(WC_DIALOG, u"Demo"), nullptr);  // destroyed when its loop ended
}

TEST_F(Dialogs, ArrowChoosesTheRadioButtonItMovesTo) {
  UINT medium = 99;
  script_.on_script = [&](HWND d) {
    SetFocus(GetDlgItem(d, 1002));
    key(VK_DOWN);
    // The arrow key has to be handled before this command, since on_command reads the radio button
    // when it arrives.
    PostMessageW(d, WM_COMMAND, IDOK, 0);
  };
  script_.on_command = [&](HWND d, WORD id, WORD) {
    if (id != IDOK) return false;
    medium = IsDlgButtonChecked(d, 1003);
    EndDialog(d, IDOK);
    return true;
  };
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(200), main_, scripted_proc, 0), IDOK);
  EXPECT_EQ(medium, BST_CHECKED);
}

TEST_F(Dialogs, EscapeAndCloseMeanCancel) {
  for (bool by_close : {false, true}) {
    script_.on_script = [&](HWND d) {
      if (by_close)
        PostMessageW(d, WM_CLOSE, 0, 0);
      else
        key(VK_ESCAPE);
    };
    script_.on_command = [&](HWND d, WORD id, WORD) {
      // Escape and WM_CLOSE both have to arrive here as an IDCANCEL command; nothing else in this
      // test ends the dialog.
      if (id == IDCANCEL) EndDialog(d, IDCANCEL);
      return id == IDCANCEL;
    };
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(200), main_, scripted_proc, 0), IDCANCEL) << by_close;
  }
}

// The tab stops form the ring 1001, 1002, IDOK, IDCANCEL. A null start gives the first, TRUE as
// the last argument walks backwards, and disabling IDOK makes 1002 lead straight to IDCANCEL.
TEST_F(Dialogs, TabOrderWrapsAndSkipsWhatCannotTakeTheFocus) {
  HWND d = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(200), main_, scripted_proc, 0);
  ASSERT_NE(d, nullptr);
  auto id = [](HWND h) { return GetDlgCtrlID(h); };
  EXPECT_EQ(id(GetNextDlgTabItem(d, nullptr, FALSE)), 1001);
  EXPECT_EQ(id(GetNextDlgTabItem(d, GetDlgItem(d, 1001), FALSE)), 1002);
  EXPECT_EQ(id(GetNextDlgTabItem(d, GetDlgItem(d, 1002), FALSE)), IDOK);  // the other radios have no tab stop
  EXPECT_EQ(id(GetNextDlgTabItem(d, GetDlgItem(d, IDCANCEL), FALSE)), 1001);  // wraps
  EXPECT_EQ(id(GetNextDlgTabItem(d, GetDlgItem(d, 1001), TRUE)), IDCANCEL);
  EnableWindow(GetDlgItem(d, IDOK), FALSE);
  EXPECT_EQ(id(GetNextDlgTabItem(d, GetDlgItem(d, 1002), FALSE)), IDCANCEL);
  // Groups wrap inside themselves.
  EXPECT_EQ(id(GetNextDlgGroupItem(d, GetDlgItem(d, 1004), FALSE)), 1002);
  EXPECT_EQ(id(GetNextDlgGroupItem(d, GetDlgItem(d, 1002), TRUE)), 1004);
  DestroyWindow(d);
}

TEST_F(Dialogs, ModelessDialogTakesItsKeysThroughIsDialogMessage) {
  std::vector<WORD> commands;
  script_.on_command = [&](HWND, WORD id, WORD) {
    commands.push_back(id);
    return true;
  };
  HWND d = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(200), main_, scripted_proc, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(IsWindowVisible(d));  // shown: its template is visible
  EXPECT_TRUE(IsWindowEnabled(main_));  // modeless: the owner goes on
  EXPECT_EQ(GetForegroundWindow(), d);
  key(VK_RETURN);
  key(VK_ESCAPE);
  MSG m;
  // A modeless dialog has no loop of its own, so the test plays the program's: Return and Escape
  // become commands only if IsDialogMessageW sees them before dispatch.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
    if (!IsDialogMessageW(d, &m)) DispatchMessageW(&m);
  EXPECT_EQ(commands, (std::vector<WORD>{IDOK, IDCANCEL}));
  // Addressed to the main window, not to the dialog or a control in it, so even Return must be
  // left to the caller.
  MSG other{main_, WM_KEYDOWN, VK_RETURN, 1, 0, {}};
  EXPECT_FALSE(IsDialogMessageW(d, &other));
  EXPECT_TRUE(EndDialog(d, 5));
  EXPECT_FALSE(IsWindowVisible(d));
  EXPECT_TRUE(IsWindow(d));  // a modeless dialog is only hidden
  DestroyWindow(d);
}

TEST_F(Dialogs, ItemTextNumbersAndChecks) {
  HWND d = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(200), main_, scripted_proc, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(SetDlgItemTextW(d, 1005, u"-42"));
  char16_t text[16];
  EXPECT_EQ(GetDlgItemTextW(d, 1005, text, 16), 3u);
  EXPECT_EQ(std::u16string(text), u"-42");
  BOOL ok = FALSE;
  EXPECT_EQ(static_cast<int>(GetDlgItemInt(d, 1005, &ok, TRUE)), -42);
  EXPECT_TRUE(ok);
  // Read as unsigned, "-42" is no number, which shows only in ok; the returned value alone could
  // not tell it from a real 0.
  GetDlgItemInt(d, 1005, &ok, FALSE);
  EXPECT_FALSE(ok);
  // 4000000000 is above the signed maximum of 2147483647, so it survives only if both calls treat
  // it as unsigned.
  EXPECT_TRUE(SetDlgItemInt(d, 1005, 4000000000u, FALSE));
  EXPECT_EQ(GetDlgItemInt(d, 1005, &ok, FALSE), 4000000000u);
  EXPECT_FALSE(SetDlgItemTextW(d, 999, u"x"));
  EXPECT_TRUE(CheckDlgButton(d, 1001, BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(d, 1001), BST_CHECKED);
  EXPECT_TRUE(CheckRadioButton(d, 1002, 1004, 1003));
  EXPECT_EQ(IsDlgButtonChecked(d, 1002), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, 1003), BST_CHECKED);
  EXPECT_EQ(LOWORD(SendMessageW(d, DM_GETDEFID, 0, 0)), IDOK);
  DestroyWindow(d);
}

TEST_F(Dialogs, ControlsSitWhereTheirDialogUnitsSay) {
  // Set before the dialog is created, because dialog units are scaled by the dialog's font.
  ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed"));
  HWND d = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(201), main_, scripted_proc, 0);
  ASSERT_NE(d, nullptr);
  RECT expected{0, 0, 40, 8};
  ASSERT_TRUE(MapDialogRect(d, &expected));
  HWND label = GetDlgItem(d, 1);
  RECT r;
  GetClientRect(label, &r);
  EXPECT_EQ(r.right, expected.right - expected.left);
  EXPECT_EQ(r.bottom, expected.bottom - expected.top);
  EXPECT_GT(r.right, 0);
  // The dialog's place in dialog units: corner at 10,10 and size 100 by 40, converted in place to
  // pixels.
  RECT box{10, 10, 110, 50};
  MapDialogRect(d, &box);
  RECT dr, client;
  GetWindowRect(d, &dr);
  GetClientRect(d, &client);
  POINT origin{0, 0};
  ClientToScreen(main_, &origin);
  EXPECT_EQ(dr.left, origin.x + box.left);  // placed relative to the owner's client area
  EXPECT_EQ(dr.top, origin.y + box.top);
  // The template's size is the client area's; the border and the caption bar come around it.
  EXPECT_EQ(client.right, box.right - box.left);
  EXPECT_EQ(client.bottom, box.bottom - box.top);
  // One border pixel on each side makes the 2; the height adds the caption bar as well.
  EXPECT_EQ(dr.right - dr.left, client.right + 2);
  EXPECT_EQ(dr.bottom - dr.top, client.bottom + 2 + GetSystemMetrics(SM_CYCAPTION));
  EXPECT_FALSE(IsWindowVisible(d));  // its template style has no WS_VISIBLE
  DestroyWindow(d);
}

// Both failures must give -1, a value no script here passes to EndDialog, and must not leave the
// owner disabled.
TEST_F(Dialogs, AControlThatCannotBeMadeFailsTheDialog) {
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(202), main_, scripted_proc, 0), -1);
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(999), main_, scripted_proc, 0), -1);
  EXPECT_TRUE(IsWindowEnabled(main_));
}

// The main window's timer keeps firing while a modal dialog runs; the timer itself ends it.
int ticks = 0;
HWND running_dialog = nullptr;
LRESULT ticking_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_TIMER && wp == 1) {
    // Equality with 3, not "at least 3", so a further tick would not end the dialog twice.
    if (++ticks == 3 && running_dialog) EndDialog(running_dialog, 33);
    return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

TEST_F(Dialogs, TheMainWindowTimerKeepsFiringDuringAModalDialog) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ticking_proc;
  wc.lpszClassName = u"Ticking";
  RegisterClassW(&wc);
  HWND ticking = CreateWindowExW(0, u"Ticking", u"", WS_VISIBLE, 0, 26, 240, 294, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(ticking, nullptr);
  ticks = 0;
  ASSERT_TRUE(SetTimer(ticking, 1, 10, nullptr));
  // Stored during WM_INITDIALOG so the handle is known before the modal loop can deliver the third
  // tick.
  script_.on_init = [&](HWND d) { running_dialog = d; };
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(200), ticking, scripted_proc, 0), 33);
  // Cleared because the dialog is destroyed by now and the ticking window, with its timer, still
  // exists.
  running_dialog = nullptr;
  EXPECT_EQ(ticks, 3);
  DestroyWindow(ticking);
}

TEST_F(Dialogs, QuitDuringAModalDialogEndsItAndReachesTheProgramLoop) {
  script_.on_script = [&](HWND) { PostQuitMessage(9); };
  // The modal loop ends with -1, not with the quit code; the code 9 has to be still waiting in the
  // thread's queue for the outer loop, which the peek for WM_QUIT alone stands in for.
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(200), main_, scripted_proc, 0), -1);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(m.wParam, 9u);
}

}  // namespace
