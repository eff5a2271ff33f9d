// The shell's soft-key bar, full-screen dialogs and input panel, as a program uses them: bars
// from resources, their labels as drawn, their keys and taps, and the helpers around them.
#include <gtest/gtest.h>

#include "platform/api/gdi.h"
#include "platform/api/shell_ui.h"
#include "platform/gdi/dc.h"
#include "platform/shell/shell_layout.h"
#include "platform/win/input.h"
#include "platform/win/paint_dc.h"
#include "platform/win/tests/win_test_support.h"

namespace {

using platform::shell::soft_key_label_rect;

void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

void key(UINT vk) {
  ASSERT_TRUE(platform::inject_key(vk, true));
  ASSERT_TRUE(platform::inject_key(vk, false));
}

std::vector<WPARAM> commands() {
  std::vector<WPARAM> out;
  for (auto& s : wintest::log().of(WM_COMMAND)) out.push_back(LOWORD(s.wparam));
  return out;
}

class SoftKeys : public wintest::WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed"));
    main_ = wintest::make_window(WS_VISIBLE);
    ASSERT_NE(main_, nullptr);
  }
  HWND make_bar(UINT id, DWORD flags = SHCMBF_HIDESIPBUTTON) {
    SHMENUBARINFO info{};
    info.cbSize = 36;
    info.hwndParent = main_;
    info.dwFlags = flags;
    info.nToolBarId = id;
    info.hInstRes = GetModuleHandleW(nullptr);
    EXPECT_TRUE(SHCreateMenuBar(&info)) << id;
    return info.hwndMB;
  }
  // The pixels of `text` drawn alone with the bar's font in the bar's label rectangle.
  std::shared_ptr<platform::Surface> drawn_alone(SIZE bar, const std::vector<std::pair<std::u16string, int>>& labels) {
    auto surface = std::make_shared<platform::Surface>(bar.cx, bar.cy, platform::screen_pixel_format());
    HDC dc = platform::create_surface_dc(surface);
    RECT all{0, 0, bar.cx, bar.cy};
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_MENU + 1)));
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < static_cast<int>(labels.size()); ++i) {
      RECT r = soft_key_label_rect(bar, i, static_cast<int>(labels.size()));
      SetTextColor(dc, GetSysColor(labels[i].second));
      DrawTextW(dc, labels[i].first.c_str(), -1, &r, platform::shell::kSoftKeyTextFormat);
    }
    DeleteDC(dc);
    return surface;
  }
  // Counts the pixels of a label rectangle that differ, and those of a colour.
  static int differing(HWND bar, const platform::Surface& expected, RECT r, COLORREF colour, int* of_colour) {
    HDC actual = platform::create_surface_dc(platform::window_surface(bar));
    HDC want = platform::create_surface_dc(std::const_pointer_cast<platform::Surface>(
        std::shared_ptr<const platform::Surface>(&expected, [](const platform::Surface*) {})));
    int diff = 0;
    *of_colour = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        COLORREF a = GetPixel(actual, x, y);
        if (a != GetPixel(want, x, y)) ++diff;
        if (a == colour) ++*of_colour;
      }
    DeleteDC(actual);
    DeleteDC(want);
    return diff;
  }
  HWND main_ = nullptr;
};

TEST_F(SoftKeys, TwoButtonBarShowsBothLabelsAsTheTextDrawnAlone) {
  HWND bar = make_bar(120);
  ASSERT_NE(bar, nullptr);
  pump();
  RECT r;
  GetWindowRect(bar, &r);
  EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(r.bottom - r.top, 26);
  EXPECT_EQ(SHFindMenuBar(main_), bar);
  EXPECT_EQ(GetForegroundWindow(), main_);  // the bar takes no activation
  const SIZE size{r.right - r.left, r.bottom - r.top};
  auto alone = drawn_alone(size, {{u"Menu", COLOR_MENUTEXT}, {u"Close", COLOR_MENUTEXT}});
  const COLORREF black = RGB(0, 0, 0);
  for (int i = 0; i < 2; ++i) {
    int ink = 0;
    EXPECT_EQ(differing(bar, *alone, soft_key_label_rect(size, i, 2), black, &ink), 0) << i;
    EXPECT_GT(ink, 20) << i;  // there is text
  }
}

TEST_F(SoftKeys, RenamedAndGreyedButtonShowsGreyText) {
  HWND bar = make_bar(120);
  ASSERT_NE(bar, nullptr);
  TBBUTTONINFOW info{};
  info.cbSize = 32;
  info.dwMask = TBIF_TEXT | TBIF_STYLE;
  info.fsStyle = BTNS_AUTOSIZE;
  std::u16string text = u"Stop";
  info.pszText = text.data();
  EXPECT_TRUE(SendMessageW(bar, TB_SETBUTTONINFOW, 40001, reinterpret_cast<LPARAM>(&info)));
  EXPECT_TRUE(SendMessageW(bar, TB_ENABLEBUTTON, 40001, FALSE));
  EXPECT_FALSE(SendMessageW(bar, TB_ISBUTTONENABLED, 40001, 0));
  EXPECT_FALSE(SendMessageW(bar, TB_SETBUTTONINFOW, 40999, reinterpret_cast<LPARAM>(&info)));
  pump();
  RECT r;
  GetClientRect(bar, &r);
  const SIZE size{r.right, r.bottom};
  auto alone = drawn_alone(size, {{u"Menu", COLOR_MENUTEXT}, {u"Stop", COLOR_GRAYTEXT}});
  int grey = 0, black = 0;
  EXPECT_EQ(differing(bar, *alone, soft_key_label_rect(size, 1, 2), RGB(0x80, 0x80, 0x80), &grey), 0);
  EXPECT_GT(grey, 20);
  differing(bar, *alone, soft_key_label_rect(size, 1, 2), RGB(0, 0, 0), &black);
  EXPECT_EQ(black, 0);
  // The greyed button does not answer its soft key; the other does.
  wintest::log().clear();
  key(VK_TSOFT2);
  key(VK_TSOFT1);
  pump();
  EXPECT_EQ(commands(), (std::vector<WPARAM>{40000}));
  char16_t got[16];
  info.dwMask = TBIF_TEXT;
  info.pszText = got;
  info.cchText = 16;
  EXPECT_EQ(SendMessageW(bar, TB_GETBUTTONINFOW, 40001, reinterpret_cast<LPARAM>(&info)), 1);
  EXPECT_EQ(std::u16string(got), u"Stop");
}

TEST_F(SoftKeys, AWindowOverTheBarsOwnerKeepsTheSoftKeysAway) {
  HWND bar = make_bar(120);
  ASSERT_NE(bar, nullptr);
  // An owned window in front (a dialog without a bar of its own) gets the keys as keys.
  HWND front = wintest::make_window(WS_VISIBLE | WS_POPUP, main_, 0, {0, 26, 240, 200});
  ASSERT_EQ(GetForegroundWindow(), front);
  wintest::log().clear();
  key(VK_TSOFT1);
  pump();
  EXPECT_TRUE(commands().empty());
  EXPECT_EQ(wintest::log().of(WM_KEYDOWN).size(), 1u);
  DestroyWindow(front);
  // A disabled owner (a modal loop runs over it) takes no commands from its bar.
  SetForegroundWindow(main_);
  EnableWindow(main_, FALSE);
  wintest::log().clear();
  RECT r;
  GetWindowRect(bar, &r);
  ASSERT_TRUE(platform::inject_pen(WM_LBUTTONDOWN, r.left + 10, r.top + 10));
  ASSERT_TRUE(platform::inject_pen(WM_LBUTTONUP, r.left + 10, r.top + 10));
  pump();
  EXPECT_TRUE(commands().empty());
  EnableWindow(main_, TRUE);
}

TEST_F(SoftKeys, TapsPressTheHalfTheyLandOn) {
  HWND bar = make_bar(120);
  pump();
  RECT r;
  GetWindowRect(bar, &r);
  wintest::log().clear();
  for (int x : {r.right - 10, r.left + 10}) {
    ASSERT_TRUE(platform::inject_pen(WM_LBUTTONDOWN, x, r.top + 10));
    ASSERT_TRUE(platform::inject_pen(WM_LBUTTONUP, x, r.top + 10));
  }
  pump();
  EXPECT_EQ(commands(), (std::vector<WPARAM>{40001, 40000}));
}

TEST_F(SoftKeys, ASubMenuOpensAboveItsButtonAndKeepsItsGreyedItems) {
  HWND bar = make_bar(122);
  ASSERT_NE(bar, nullptr);
  auto sub = reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETSUBMENU, 0, 40005));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(GetMenuItemCount(sub), 2);
  EXPECT_EQ(EnableMenuItem(sub, 40000, MF_BYCOMMAND | MF_GRAYED), static_cast<DWORD>(MF_ENABLED));
  EXPECT_EQ(SendMessageW(bar, SHCMBM_GETSUBMENU, 0, 40001), 0);
  pump();
  wintest::log().clear();
  // The left soft key opens the menu; Down skips the greyed first item; Enter chooses.
  key(VK_TSOFT1);
  key(VK_DOWN);
  key(VK_RETURN);
  pump();
  EXPECT_EQ(commands(), (std::vector<WPARAM>{40001}));
  // A bar made from a menu: its top-level items are the buttons.
  HWND from_menu = make_bar(130, SHCMBF_HMENU);
  ASSERT_NE(from_menu, nullptr);
  EXPECT_EQ(SendMessageW(from_menu, TB_BUTTONCOUNT, 0, 0), 2);
  EXPECT_EQ(SHFindMenuBar(main_), from_menu);  // the newest bar of the window
  DestroyWindow(bar);
  EXPECT_EQ(SHFindMenuBar(main_), from_menu);
}

TEST_F(SoftKeys, TheBackKeyOverrideNotifiesTheOwner) {
  HWND bar = make_bar(129);
  ASSERT_NE(bar, nullptr);
  wintest::log().clear();
  key(VK_TBACK);
  pump();
  EXPECT_TRUE(wintest::log().of(WM_HOTKEY).empty());
  EXPECT_EQ(wintest::log().of(WM_KEYDOWN).size(), 1u);  // not overridden: the key reaches the window
  SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TBACK, MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
  wintest::log().clear();
  key(VK_TBACK);
  pump();
  auto hot = wintest::log().of(WM_HOTKEY);
  ASSERT_EQ(hot.size(), 2u);
  EXPECT_EQ(HIWORD(hot[0].lparam), VK_TBACK);
  EXPECT_EQ(LOWORD(hot[0].lparam) & MOD_KEYUP, 0);
  EXPECT_EQ(LOWORD(hot[1].lparam) & MOD_KEYUP, MOD_KEYUP);
  EXPECT_TRUE(wintest::log().of(WM_KEYDOWN).empty());
}

TEST_F(SoftKeys, MissingBarResourceFails) {
  SHMENUBARINFO info{};
  info.cbSize = 36;
  info.hwndParent = main_;
  info.nToolBarId = 999;
  EXPECT_FALSE(SHCreateMenuBar(&info));
  EXPECT_EQ(info.hwndMB, nullptr);
  info.cbSize = 20;
  info.nToolBarId = 120;
  EXPECT_FALSE(SHCreateMenuBar(&info));
}

TEST_F(SoftKeys, FullScreenDialogWithDoneButtonAndTheInputPanel) {
  HWND dialog = wintest::make_window(WS_VISIBLE | WS_POPUP, nullptr, 0, {20, 40, 120, 140});
  SHINITDLGINFO init{SHIDIM_FLAGS, dialog, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN};
  SHSipPreference(dialog, SIP_UP);
  ASSERT_TRUE(SHInitDialog(&init));
  RECT r;
  GetWindowRect(dialog, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 26);
  EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_FALSE(platform::shell::input_panel_up());
  wintest::log().clear();
  EXPECT_TRUE(platform::shell::press_done_button(dialog));
  pump();
  EXPECT_EQ(commands(), (std::vector<WPARAM>{IDOK}));
  SHDoneButton(dialog, SHDB_HIDE);
  EXPECT_FALSE(platform::shell::press_done_button(dialog));

  // Raising the panel tells the windows; the setting-change helper fits the active one above it.
  SetActiveWindow(dialog);
  wintest::log().clear();
  SHSipPreference(dialog, SIP_UP);
  pump();
  EXPECT_FALSE(wintest::log().of(WM_SETTINGCHANGE).empty());
  SHACTIVATEINFO sai{};
  sai.cbSize = 12;
  EXPECT_TRUE(SHHandleWMSettingChange(dialog, SPI_SETSIPINFO, 0, &sai));
  GetWindowRect(dialog, &r);
  EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN) - 26 - 80);
  // Leaving with the panel up and coming back brings it up again.
  EXPECT_TRUE(SHHandleWMActivate(dialog, WA_INACTIVE, 0, &sai, 0));
  SHSipPreference(dialog, SIP_FORCEDOWN);
  EXPECT_TRUE(SHHandleWMActivate(dialog, WA_ACTIVE, 0, &sai, 0));
  EXPECT_TRUE(platform::shell::input_panel_up());
  SHSipPreference(dialog, SIP_DOWN);
  sai.cbSize = 4;
  EXPECT_FALSE(SHHandleWMActivate(dialog, WA_ACTIVE, 0, &sai, 0));
}

}  // namespace
