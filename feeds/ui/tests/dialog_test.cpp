// The dialog framework as the reader's dialogs use it: templates of the language module, the
// dialog in front told to the parent, nested dialogs closed first, the skinned background with
// its brushes and scroll probe, the layout repairs for 240-pixel screens, the font cache and
// the Back key through the soft-key bar.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "feeds/service/pelmo_skin.h"
#include "feeds/ui/memdc.h"
#include "feeds/ui/pelmo_dialog.h"
#include "feeds/ui/tests/ui_test_support.h"
#include "feeds/util/diag_log.h"
#include "platform/api/com.h"
#include "platform/api/commctrl.h"
#include "platform/api/edit_list_combo.h"
#include "platform/win/tests/win_test_support.h"

namespace {

using feeds_ui_test::pump;
using feeds_ui_test::window_pixel;

constexpr UINT kRunBody = WM_APP + 40;

std::vector<std::string> results;

class CTestDialog : public CPelmoDialog {
 public:
  explicit CTestDialog(UINT id = 300, UINT menu = 301) {
    // The test's own resources, not a language module's.
    m_nTemplateId = static_cast<pelmo_resources::DialogId>(id);
    m_nMenuBarId = static_cast<pelmo_resources::MenuId>(menu);
    SetBackground(7, 3);
  }
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    if (message == kRunBody && body) {
      auto run = std::move(body);
      run(*this);
      result = 0;
      return TRUE;
    }
    return CPelmoDialog::ProcessWindowMessage(window, message, wparam, lparam, result, map_id);
  }
  LRESULT OnInitDialog() override {
    PostMessageW(m_hWnd, kRunBody, 0, 0);
    return TRUE;
  }
  std::function<void(CTestDialog&)> body;
};

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Dialogs : public wintest::WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    results.clear();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // The shipped skin, installed on the device.
    for (const char* name : {"dialog_bg.png", "banner.png"})
      device_.write_file(std::string("skin/") + name, read_all(std::filesystem::path(FENMOOR_PACKAGE_DIR) / "skin" / name));
    device_.write_file("skin.xml", read_all(std::filesystem::path(FENMOOR_PACKAGE_DIR) / "skin.xml"));
    std::string xml = read_all(std::filesystem::path(FENMOOR_PACKAGE_DIR) / "skin.xml");
    xml.replace(xml.find("path=\"skin\""), 11, "path=\"\\skin\\\"");
    device_.write_file("skin.xml", xml);
    ASSERT_TRUE(skin_.Load(u"\\skin.xml", 0));
    SetDialogSkin(&skin_);
    SetDialogResources(nullptr);
    owner_ = wintest::make_window(WS_VISIBLE, nullptr, 0, RECT{0, 0, 240, 320});
  }
  void TearDown() override {
    SetDialogSkin(nullptr);
    CoUninitialize();
    WinTest::TearDown();
  }
  // The dialog's pixel and the background's at the same client place.
  static COLORREF background_at(CPelmoDialog& d, int x, int y) { return GetPixel(d.m_ownBackground.hdc, x, y); }

  CPelmoSkin skin_;
  HWND owner_ = nullptr;
};

TEST_F(Dialogs, BackgroundIsAnchoredBottomRightAndStaticsShowThePiecesUnderThem) {
  CTestDialog d;
  ASSERT_NE(d.m_pBackground, nullptr);
  int iw = 0, ih = 0;
  ASSERT_TRUE(d.m_pBackground->GetSize(&iw, &ih));
  d.body = [&](CTestDialog& self) {
    RECT client{};
    self.GetClientRect(&client);
    EXPECT_EQ(client.right, 240);
    UpdateWindow(self.m_hWnd);
    pump();
    ASSERT_NE(self.m_ownBackground.hdc, nullptr);
    // Bottom-right: the picture's corner pixels at the client's corner; above it the fill.
    const COLORREF corner = GetPixel(self.m_pBackground->hdc, iw - 1, ih - 1);
    EXPECT_EQ(window_pixel(self.m_hWnd, client.right - 1, client.bottom - 1), corner);
    EXPECT_EQ(background_at(self, client.right - 1, client.bottom - 1), corner);
    EXPECT_EQ(background_at(self, client.right - iw, client.bottom - ih), GetPixel(self.m_pBackground->hdc, 0, 0));
    // The static's blank right part shows exactly the background under it.
    HWND label = self.GetDlgItem(1001);
    RECT r{};
    GetWindowRect(label, &r);
    MapWindowPoints(nullptr, self.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    ASSERT_GT(r.bottom, client.bottom - ih);  // the static lies over the picture
    int compared = 0;
    for (int y = std::max<LONG>(r.top, client.bottom - ih); y < r.bottom; ++y)
      for (int x = r.right - 12; x < r.right; ++x, ++compared)
        EXPECT_EQ(window_pixel(label, x - r.left, y - r.top), background_at(self, x, y)) << x << "," << y;
    EXPECT_GT(compared, 20);
    self.EndDialog(IDOK);
  };
  EXPECT_EQ(d.DoModal(owner_), IDOK);
}

TEST_F(Dialogs, ScrolledChildrenRealignTheBackgroundAndOnlyMovedStaticsGetNewBrushes) {
  CTestDialog d;
  d.body = [&](CTestDialog& self) {
    UpdateWindow(self.m_hWnd);
    pump();
    HWND label = self.GetDlgItem(1001);
    ASSERT_NE(self.m_hScrollProbe, nullptr);
    const int brushes = self.m_nBrushesMade;
    EXPECT_GE(brushes, 1);
    // Painting again changes nothing: the brush is reused.
    InvalidateRect(label, nullptr, TRUE);
    UpdateWindow(label);
    EXPECT_EQ(self.m_nBrushesMade, brushes);
    // Every child moves up 10 pixels, as a scroll moves them.
    for (HWND c = GetWindow(self.m_hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      RECT r{};
      GetWindowRect(c, &r);
      MapWindowPoints(nullptr, self.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
      SetWindowPos(c, nullptr, r.left, r.top - 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    InvalidateRect(self.m_hWnd, nullptr, TRUE);
    UpdateWindow(self.m_hWnd);
    pump();
    EXPECT_EQ(self.m_probePosition.y, -10);
    ASSERT_NE(self.m_ownBackground.hdc, nullptr);
    // The moved static gets one new brush, cut from the background under its new place.
    InvalidateRect(label, nullptr, TRUE);
    UpdateWindow(label);
    EXPECT_EQ(self.m_nBrushesMade, brushes + 1);
    RECT r{};
    GetWindowRect(label, &r);
    MapWindowPoints(nullptr, self.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    for (int x = r.right - 6; x < r.right; ++x)
      EXPECT_EQ(window_pixel(label, x - r.left, r.bottom - r.top - 1), background_at(self, x, r.bottom - 1));
    InvalidateRect(label, nullptr, TRUE);
    UpdateWindow(label);
    EXPECT_EQ(self.m_nBrushesMade, brushes + 1);
    self.EndDialog(IDOK);
  };
  EXPECT_EQ(d.DoModal(owner_), IDOK);
}

TEST_F(Dialogs, WideControlsEndTwoPixelsInsideAndListBoxesKeepTheirUpDownBuddies) {
  struct Case {
    const char* platform;
    int screen_width;
    bool moves;
  } cases[] = {{"PocketPC", 240, true}, {"Smartphone", 240, true}, {"PocketPC", 200, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.platform) + " " + std::to_string(c.screen_width));
    device_.device().override_setting("system", "platform", c.platform);
    device_.device().override_setting("screen", "width", std::to_string(c.screen_width));
    CTestDialog d(300, 0);
    d.body = [&](CTestDialog& self) {
      RECT client{};
      self.GetClientRect(&client);
      auto make = [&](const char16_t* cls, int x, int y, int w, int h) {
        return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE, x, y, w, h, self.m_hWnd, nullptr, nullptr, nullptr);
      };
      HWND wide = make(u"STATIC", 100, 4, 300, 10);
      HWND list = make(u"LISTBOX", 10, 20, 300, 30);
      HWND updown = make(UPDOWN_CLASSW, 200, 20, 16, 12);
      HWND fitting = make(u"LISTBOX", 10, 60, 100, 30);
      HWND updown2 = make(UPDOWN_CLASSW, 112, 60, 16, 12);
      auto right_of = [&](HWND w) {
        RECT r{};
        GetWindowRect(w, &r);
        MapWindowPoints(nullptr, self.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        return r.right;
      };
      SendMessageW(updown2, UDM_SETBUDDY, 0, 0);
      self.m_nLastClientWidth = 0;
      self.FixLayout(2);
      const LONG limit = client.right - 2;
      if (!c.moves) {
        EXPECT_EQ(right_of(wide), 400);
        EXPECT_EQ(right_of(list), 310);
      } else {
        EXPECT_EQ(right_of(wide), limit);
        EXPECT_EQ(right_of(list), limit);
        EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(updown, UDM_GETBUDDY, 0, 0)), list);
        // A list box within the limit and its up-down control are left as they are.
        EXPECT_EQ(right_of(fitting), 110);
        EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(updown2, UDM_GETBUDDY, 0, 0)), nullptr);
        // A later pass at the same width changes nothing; a pass after the buddy took its share
        // of the list box ends it at the limit again only on the first pass.
        SetWindowPos(list, nullptr, 0, 0, 400, 30, SWP_NOMOVE | SWP_NOZORDER);
        self.FixLayout(2);
        EXPECT_EQ(right_of(list), 410);
      }
      self.EndDialog(IDOK);
    };
    EXPECT_EQ(d.DoModal(owner_), IDOK);
  }
}

TEST_F(Dialogs, BackKeyDeletesInTheEditAndClosesElsewhereOnRelease) {
  CTestDialog d;
  d.body = [&](CTestDialog& self) {
    ASSERT_NE(self.m_hWndMenuBar, nullptr);
    HWND edit = self.GetDlgItem(1002);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 3, 3);
    SendMessageW(self.m_hWnd, WM_HOTKEY, 0, MAKELPARAM(0, VK_TBACK));
    pump();
    EXPECT_EQ(GetWindowTextLengthW(edit), 2);
    SetFocus(self.GetDlgItem(1003));
    SendMessageW(self.m_hWnd, WM_HOTKEY, 0, MAKELPARAM(0, VK_TBACK));  // the press: nothing
    pump();
    EXPECT_TRUE(IsWindow(self.m_hWnd));
    PostMessageW(self.m_hWnd, WM_HOTKEY, 0, MAKELPARAM(MOD_KEYUP, VK_TBACK));
  };
  EXPECT_EQ(d.DoModal(owner_), IDCANCEL);
}

TEST_F(Dialogs, EndingADialogClosesTheNestedOneFirstAndTheOwnerHearsWhoIsInFront) {
  CTestDialog outer;
  outer.body = [&](CTestDialog& self) {
    CTestDialog inner(302, 0);
    inner.body = [&](CTestDialog& nested) {
      EXPECT_EQ(self.m_hActiveChild, nested.m_hWnd);
      self.EndDialog(IDOK);
    };
    results.push_back("inner " + std::to_string(inner.DoModal(self.m_hWnd)));
    EXPECT_EQ(self.m_hActiveChild, nullptr);
  };
  results.push_back("outer " + std::to_string(outer.DoModal(owner_)));
  EXPECT_EQ(results, (std::vector<std::string>{"inner 2", "outer 1"}));
  // The owner heard the dialog come to the front and, at its end, that none is.
  const auto heard = wintest::log().of(WM_RSS_ACTIVE_DIALOG);
  ASSERT_GE(heard.size(), 2u);
  EXPECT_NE(heard.front().lparam, 0);
  EXPECT_EQ(heard.back().lparam, 0);
}

TEST_F(Dialogs, MissingTemplateAnswersMinusOneAndIsLogged) {
  SetLogPath(u"\\dialogs.log.txt");
  CTestDialog d(399, 0);
  EXPECT_EQ(d.DoModal(owner_), -1);
  const std::string log = device_.read_file("dialogs.log.txt");
  EXPECT_NE(log.find(std::string("3\0" "9\0" "9\0", 6)), std::string::npos);  // UTF-16 text
}

TEST_F(Dialogs, FontsAreCachedByTheirWholeDescription) {
  CTestDialog d;
  d.body = [&](CTestDialog& self) {
    HFONT a = self.GetFont(nullptr, 14, 600);
    EXPECT_EQ(self.GetFont(nullptr, 14, 600), a);
    EXPECT_NE(self.GetFont(nullptr, 14, 400), a);
    EXPECT_NE(self.GetFont(u"Other face", 14, 600), a);
    EXPECT_EQ(self.m_fonts.size(), 3u);
    EXPECT_TRUE(self.SetItemFont(1001, nullptr, 14, 600));
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(self.GetDlgItem(1001), WM_GETFONT, 0, 0)), a);
    EXPECT_FALSE(self.SetItemFont(4242, nullptr, 14, 600));
    EXPECT_TRUE(self.CenterControl(1002));
    RECT r{}, client{};
    GetWindowRect(self.GetDlgItem(1002), &r);
    self.GetClientRect(&client);
    MapWindowPoints(nullptr, self.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_LE(std::abs((r.left - client.left) - (client.right - r.right)), 1);
    EXPECT_FALSE(self.CenterControl(4242));
    EXPECT_NE(self.m_hBoldFont, nullptr);
    self.EndDialog(IDOK);
  };
  EXPECT_EQ(d.DoModal(owner_), IDOK);
}

// An up-down control that, like one aligned to its buddy's edge, takes its own width off the
// list box it is given as buddy.
WNDPROC g_updown_procedure = nullptr;
LRESULT TakingUpDownProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == UDM_SETBUDDY && wparam) {
    RECT own{}, buddy{};
    GetWindowRect(window, &own);
    GetWindowRect(reinterpret_cast<HWND>(wparam), &buddy);
    SetWindowPos(reinterpret_cast<HWND>(wparam), nullptr, 0, 0, (buddy.right - buddy.left) - (own.right - own.left),
                 buddy.bottom - buddy.top, SWP_NOMOVE | SWP_NOZORDER);
  }
  return CallWindowProcW(g_updown_procedure, window, message, wparam, lparam);
}

TEST_F(Dialogs, FirstPassGivesTheListBoxItsWidthBackExceptOnASmartphone) {
  struct Case {
    const char* platform;
    int updown_share;  // what the list box lacks at the limit after the first pass
  } cases[] = {{"PocketPC", 0}, {"Smartphone", 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    device_.device().override_setting("system", "platform", c.platform);
    device_.device().override_setting("screen", "width", "240");
    CTestDialog d(300, 0);
    d.body = [&](CTestDialog& self) {
      RECT client{};
      self.GetClientRect(&client);
      HWND list = CreateWindowExW(0, u"LISTBOX", u"", WS_CHILD | WS_VISIBLE, 10, 20, 300, 30, self.m_hWnd, nullptr,
                                  nullptr, nullptr);
      HWND updown = CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD | WS_VISIBLE, 200, 20, 16, 30, self.m_hWnd,
                                    nullptr, nullptr, nullptr);
      g_updown_procedure = reinterpret_cast<WNDPROC>(GetWindowLongW(updown, GWL_WNDPROC));
      SetWindowLongW(updown, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&TakingUpDownProc));
      self.m_nLastClientWidth = 0;
      self.FixLayout(2);
      RECT r{};
      GetWindowRect(list, &r);
      MapWindowPoints(nullptr, self.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
      EXPECT_EQ(r.left, 10);
      EXPECT_EQ(r.right - r.left, client.right - 2 - 10 - c.updown_share);
      EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(updown, UDM_GETBUDDY, 0, 0)), list);
      SetWindowLongW(updown, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(g_updown_procedure));
      self.EndDialog(IDOK);
    };
    EXPECT_EQ(d.DoModal(owner_), IDOK);
  }
}

TEST_F(Dialogs, UpDownControlsLoseTheirTabStopAndAreHorizontalOnlyOnASmartphone) {
  struct Case {
    const char* platform;
    LONG wanted;  // of WS_TABSTOP | UDS_HORZ | UDS_EXPANDABLE
  } cases[] = {{"PocketPC", 0}, {"Smartphone", UDS_HORZ | UDS_EXPANDABLE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    device_.device().override_setting("system", "platform", c.platform);
    CTestDialog d(300, 0);
    d.body = [&](CTestDialog& self) {
      HWND from_template = self.GetDlgItem(1004);  // UDS_HORZ | UDS_EXPANDABLE
      ASSERT_NE(from_template, nullptr);
      SetWindowLongW(from_template, GWL_STYLE, GetWindowLongW(from_template, GWL_STYLE) | WS_TABSTOP);
      HWND plain = CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | UDS_ARROWKEYS, 0, 0,
                                   16, 12, self.m_hWnd, nullptr, nullptr, nullptr);
      HWND edit = self.GetDlgItem(1002);
      const LONG edit_style = GetWindowLongW(edit, GWL_STYLE);
      ASSERT_TRUE(edit_style & WS_TABSTOP);
      self.FixUpDownControls();
      for (HWND updown : {from_template, plain}) {
        const LONG style = GetWindowLongW(updown, GWL_STYLE);
        EXPECT_EQ(style & (WS_TABSTOP | UDS_HORZ | UDS_EXPANDABLE), c.wanted);
        EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE), static_cast<LONG>(WS_CHILD | WS_VISIBLE));
      }
      EXPECT_TRUE(GetWindowLongW(plain, GWL_STYLE) & UDS_ARROWKEYS);
      EXPECT_EQ(GetWindowLongW(edit, GWL_STYLE), edit_style);  // other controls keep their style
      self.EndDialog(IDOK);
    };
    EXPECT_EQ(d.DoModal(owner_), IDOK);
  }
}

TEST_F(Dialogs, BannerTextIsDrawnTransparentInTheBannerStripWithItsOwnFont) {
  ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed"));
  CTestDialog d;
  d.body = [&](CTestDialog& self) {
    self.SetBanner(2);
    const int banner = self.BannerHeight();
    ASSERT_EQ(banner, 28);  // the shipped banner picture
    RECT client{};
    self.GetClientRect(&client);
    const int width = client.right;
    MEMDC picture;
    HDC screen = GetDC(nullptr);
    ASSERT_TRUE(picture.Create(screen, width, banner + 20));
    ReleaseDC(nullptr, screen);
    RECT all{0, 0, width, banner + 20};
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(picture.hdc, &all, green);
    DeleteObject(green);
    const COLORREF paper = GetPixel(picture.hdc, 0, 0);
    SetTextColor(picture.hdc, 0);
    SetBkColor(picture.hdc, RGB(255, 0, 0));
    SetBkMode(picture.hdc, OPAQUE);
    HGDIOBJ stock = GetStockObject(SYSTEM_FONT);
    HGDIOBJ before = SelectObject(picture.hdc, stock);
    auto ink = [&](int x, int y) { return GetPixel(picture.hdc, x, y) != paper; };
    // An empty text draws nothing.
    self.DrawBannerText(picture.hdc, u"", -24, 700, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    int inked = 0;
    for (int y = 0; y < banner + 20; ++y)
      for (int x = 0; x < width; ++x) inked += ink(x, y);
    EXPECT_EQ(inked, 0);
    // "AB" at 24 pixels: two boxes of 11 columns with one column of the picture between them,
    // centred across the client width and within the banner's height.
    self.DrawBannerText(picture.hdc, u"AB", -24, 700, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_EQ(GetCurrentObject(picture.hdc, OBJ_FONT), stock);
    int left = width, right = -1, top = banner + 20, bottom = -1;
    for (int y = 0; y < banner + 20; ++y)
      for (int x = 0; x < width; ++x)
        if (ink(x, y)) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    EXPECT_EQ(left, (width - 24) / 2);
    EXPECT_EQ(right, left + 22);
    EXPECT_GE(top, 2);              // the 24-pixel cell is centred in the 28 rows
    EXPECT_LT(bottom, banner - 2);  // and nothing below the banner
    EXPECT_GE(bottom - top, 12);    // drawn in the 24-pixel font, not the dialog's
    for (int y = top; y <= bottom; ++y) EXPECT_EQ(GetPixel(picture.hdc, left + 11, y), paper) << y;  // transparent
    SelectObject(picture.hdc, before);
    picture.Destroy();
    self.EndDialog(IDOK);
  };
  EXPECT_EQ(d.DoModal(owner_), IDOK);
}

}  // namespace
