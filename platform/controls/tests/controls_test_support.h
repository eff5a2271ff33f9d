// Test helpers for the controls: a fresh device with the fixed test face (so text lands on
// known pixels), a main window on the test thread, input as the keypad and pen give it, and
// pixel probes of a window's surface.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/api/user.h"
#include "platform/api/edit_list_combo.h"
#include "platform/gdi/dc.h"
#include "platform/testing/temp_device.h"
#include "platform/win/input.h"
#include "platform/win/paint_dc.h"
#include "platform/win/window_state.h"

namespace ctltest {

// Every message a main window received.
struct Seen {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

inline std::vector<Seen>& seen() {
  static std::vector<Seen> s;
  return s;
}

inline LRESULT main_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  seen().push_back({m, wp, lp});
  return DefWindowProcW(h, m, wp, lp);
}

// The notifications (WM_COMMAND codes) one control sent its parent, in order.
inline std::vector<WORD> notifications_of(HWND control) {
  std::vector<WORD> out;
  for (auto& s : seen())
    if (s.message == WM_COMMAND && reinterpret_cast<HWND>(s.lparam) == control) out.push_back(HIWORD(s.wparam));
  return out;
}

inline int pump() {
  int n = 0;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
    ++n;
  }
  return n;
}

inline void press(UINT vk) {
  ASSERT_TRUE(platform::inject_key(vk, true));
  ASSERT_TRUE(platform::inject_key(vk, false));
  pump();
}

// Letters and digits as keys (TranslateMessage makes the characters).
inline void type(std::string_view keys) {
  for (char k : keys) {
    UINT vk = (k >= 'a' && k <= 'z') ? static_cast<UINT>(k - 'a' + 'A') : static_cast<UINT>(k);
    ASSERT_TRUE(platform::inject_key(vk, true));
    ASSERT_TRUE(platform::inject_key(vk, false));
  }
  pump();
}

// A tap at a point of a window's client area.
inline void tap(HWND window, int x, int y) {
  POINT p{x, y};
  ClientToScreen(window, &p);
  ASSERT_TRUE(platform::inject_pen(WM_LBUTTONDOWN, p.x, p.y));
  ASSERT_TRUE(platform::inject_pen(WM_LBUTTONUP, p.x, p.y));
  pump();
}

inline COLORREF probe(HWND window, int x, int y) {
  HDC view = platform::create_surface_dc(platform::window_surface(window));
  COLORREF c = GetPixel(view, x, y);
  DeleteDC(view);
  return c;
}

// Colours as the screen's 5-6-5 pixels give them back.
inline bool is_white(COLORREF c) { return GetRValue(c) > 240 && GetGValue(c) > 240 && GetBValue(c) > 240; }
inline bool is_black(COLORREF c) { return GetRValue(c) < 16 && GetGValue(c) < 16 && GetBValue(c) < 16; }
inline bool is_highlight(COLORREF c) { return GetRValue(c) < 16 && GetGValue(c) < 16 && GetBValue(c) > 100 && GetBValue(c) < 160; }

inline std::u16string text_of(HWND h) {
  char16_t buffer[512];
  GetWindowTextW(h, buffer, 512);
  return buffer;
}

// The test face: a 12-pixel cell; each character 6 pixels wide, drawn as a box from the cell's
// second row down to its baseline, one column narrower than its advance.
constexpr int kCell = 12;
constexpr int kAdvance = 6;

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed"));
    static bool registered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = main_proc;
      wc.lpszClassName = u"ControlsMain";
      wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_WINDOW + 1));
      return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    main_ = CreateWindowExW(0, u"ControlsMain", u"Controls", WS_VISIBLE, 0, 26, 240, 294, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_TRUE(main_);
    pump();
    seen().clear();
  }
  void TearDown() override {
    if (IsWindow(main_)) DestroyWindow(main_);  // the controls free their records
    platform::win::end_thread(GetCurrentThreadId());
    seen().clear();
  }

  HWND child(LPCWSTR cls, DWORD style, int id, RECT r, LPCWSTR text = u"") {
    HWND h = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, main_, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr,
                             nullptr);
    EXPECT_TRUE(h);
    return h;
  }

  platform::test::TempDevice device_;
  HWND main_ = nullptr;
};

}  // namespace ctltest
