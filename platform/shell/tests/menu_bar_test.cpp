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
  // By index, the soft-key call enables it again.
  EXPECT_EQ(SHEnableSoftkey(bar, 1, TRUE, TRUE), S_OK);
  EXPECT_TRUE(SendMessageW(bar, TB_ISBUTTONENABLED, 40001, 0));
  EXPECT_EQ(SHEnableSoftkey(bar, 5, TRUE, TRUE), E_INVALIDARG);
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

// The owner of menu 140's pop-up sets it up on WM_INITMENUPOPUP: renames, checks, greys and
// removes items; when the sub-menu opens, the pop-up under it is probed as drawn.
struct MenuSetup {
  std::vector<std::pair<HMENU, LPARAM>> opened;
  WNDPROC before = nullptr;
  int grey_pixels = -1;            // of the greyed row
  int check_ink[2] = {-1, -1};     // in the check column of the plain and the checked row
};
MenuSetup* menu_setup = nullptr;

LRESULT setup_proc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITMENUPOPUP && menu_setup) {
    auto menu = reinterpret_cast<HMENU>(wparam);
    menu_setup->opened.emplace_back(menu, lparam);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID;
    if (GetMenuItemInfoW(menu, 41002, FALSE, &info)) {
      std::u16string text = u"Renamed";
      info.fMask = MIIM_TYPE;
      info.fType = MFT_STRING;
      info.dwTypeData = text.data();
      EXPECT_TRUE(SetMenuItemInfoW(menu, 41002, FALSE, &info));
      CheckMenuItem(menu, 41003, MF_BYCOMMAND | MF_CHECKED);
      EnableMenuItem(menu, 41004, MF_BYCOMMAND | MF_GRAYED);
      DeleteMenu(menu, 41005, MF_BYCOMMAND);
    } else if (HWND popup = FindWindowW(u"MenuPopup", nullptr)) {
      // The sub-menu opens: the pop-up under it shows the states set above.
      HDC dc = platform::create_surface_dc(platform::window_surface(popup));
      RECT r;
      GetClientRect(popup, &r);
      const int height = r.bottom / 4;
      const COLORREF paper = GetSysColor(COLOR_MENU);
      menu_setup->grey_pixels = 0;
      for (int y = 2 * height; y < 3 * height; ++y)
        for (int x = 0; x < r.right; ++x) menu_setup->grey_pixels += GetPixel(dc, x, y) == GetSysColor(COLOR_GRAYTEXT);
      for (int row_index = 0; row_index < 2; ++row_index) {
        menu_setup->check_ink[row_index] = 0;
        const COLORREF back = GetPixel(dc, r.right - 2, row_index * height + 1);
        for (int y = row_index * height; y < (row_index + 1) * height; ++y)
          for (int x = 6; x < 6 + 12; ++x) {
            COLORREF c = GetPixel(dc, x, y);
            menu_setup->check_ink[row_index] += c != back && c != paper;
          }
      }
      DeleteDC(dc);
    }
  }
  return CallWindowProcW(menu_setup ? menu_setup->before : DefWindowProcW, h, message, wparam, lparam);
}

TEST_F(SoftKeys, PopUpsAreSetUpByTheirOwnerFirstAndOpenTheirSubMenusBesideThem) {
  MenuSetup setup;
  menu_setup = &setup;
  setup.before = reinterpret_cast<WNDPROC>(SetWindowLongW(main_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(setup_proc)));
  HWND bar = make_bar(140, SHCMBF_HMENU);
  ASSERT_NE(bar, nullptr);
  auto menu = reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETMENU, 0, 0));
  HMENU popup = GetSubMenu(menu, 1), more = GetSubMenu(popup, 4);
  ASSERT_NE(more, nullptr);
  pump();
  for (bool from_soft_key : {true, false}) {
    SCOPED_TRACE(from_soft_key ? "the right soft key's menu" : "TrackPopupMenuEx");
    setup.opened.clear();
    wintest::log().clear();
    // Down twice; Down again skips the greyed item to "More"; Right opens it beside the
    // pop-up with its first item chosen; Enter sends its command.
    if (from_soft_key) key(VK_TSOFT2);
    for (UINT k : {VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN}) key(k);
    if (!from_soft_key) EXPECT_TRUE(TrackPopupMenuEx(popup, 0, 10, 100, main_, nullptr));
    pump();
    EXPECT_EQ(commands(), (std::vector<WPARAM>{41006}));
    ASSERT_EQ(setup.opened.size(), 2u);
    EXPECT_EQ(setup.opened[0], std::make_pair(popup, static_cast<LPARAM>(from_soft_key ? 1 : 0)));
    EXPECT_EQ(setup.opened[1], std::make_pair(more, static_cast<LPARAM>(3)));
    EXPECT_GT(setup.grey_pixels, 10);
    EXPECT_EQ(setup.check_ink[0], 0);
    EXPECT_GT(setup.check_ink[1], 6);
  }
  // The states as set: read back by command.
  WCHAR text[16];
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_TYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
  info.dwTypeData = text;
  info.cch = 16;
  ASSERT_TRUE(GetMenuItemInfoW(popup, 41002, FALSE, &info));
  EXPECT_EQ(std::u16string(text), u"Renamed");
  EXPECT_EQ(info.cch, 7u);
  EXPECT_EQ(info.fState, MFS_UNCHECKED);
  info.cch = 16;
  ASSERT_TRUE(GetMenuItemInfoW(popup, 3, TRUE, &info));
  EXPECT_EQ(info.hSubMenu, more);
  info.cch = 16;
  ASSERT_TRUE(GetMenuItemInfoW(popup, 41004, FALSE, &info));
  EXPECT_EQ(info.fState, MFS_GRAYED);
  ASSERT_TRUE(GetMenuItemInfoW(popup, 41003, FALSE, &info));
  EXPECT_EQ(info.fState, MFS_CHECKED);
  EXPECT_FALSE(GetMenuItemInfoW(popup, 41005, FALSE, &info));
  info.cbSize = 20;  // not a whole record
  EXPECT_FALSE(GetMenuItemInfoW(popup, 41003, FALSE, &info));
  // Ids and sub-menus by position.
  info.cbSize = sizeof info;
  info.fMask = MIIM_ID;
  info.wID = 41007;
  ASSERT_TRUE(SetMenuItemInfoW(popup, 0, TRUE, &info));
  EXPECT_EQ(GetMenuItemID(popup, 0), 41007u);

  // Enter on a greyed item (and a tap on it) sends nothing; Escape closes the menu.
  HMENU lone = CreatePopupMenu();
  AppendMenuW(lone, MF_GRAYED, 41010, u"Greyed");
  wintest::log().clear();
  for (UINT k : {VK_DOWN, VK_RETURN, VK_ESCAPE}) key(k);
  EXPECT_TRUE(TrackPopupMenuEx(lone, 0, 10, 100, main_, nullptr));
  pump();
  EXPECT_TRUE(commands().empty());
  DestroyMenu(lone);
  SetWindowLongW(main_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(setup.before));
  menu_setup = nullptr;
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
