// The user-interface demo, for a person with the device tool and for the scenario test: a main
// window with a soft-key bar and a ticking timer; the left soft key runs a dialog, the right one
// asks in a message box whether to close. What happens is written to "\ui-demo.txt".
#include <cstdio>
#include <string>

#include "platform/api/files.h"
#include "platform/api/library.h"
#include "platform/api/sync.h"
#include "platform/api/shell_ui.h"
#include "platform/api/user.h"
#include "platform/shell/demo/demo_report.h"

namespace {

// Runs one window and writes what happens to a report file, so a test outside the process can
// follow it. A press on the bar reaches main_proc as WM_COMMAND, whose id opens the dialog or asks
// the closing question. The tick counter is shared by main_proc and demo_dialog without a lock, as
// both run on the thread that pumps messages in main.
HWND main_window = nullptr;
int ticks = 0;
int ticks_at_dialog = 0;

void say(const std::string& line) { platform::demo::report_line(u"\\ui-demo.txt", line); }

std::string rect_of(HWND h) { return platform::demo::window_rect_text(h); }

INT_PTR demo_dialog(HWND d, UINT m, WPARAM wp, LPARAM) {
  if (m == WM_INITDIALOG) {
    ticks_at_dialog = ticks;
    say("sound " + rect_of(GetDlgItem(d, 1001)));
    say("large " + rect_of(GetDlgItem(d, 1004)));
    return TRUE;
  }
  if (m == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    // "ticked" tells whether the main window's timer was still served under the modal dialog:
    // opened at tick 12 and closed at 40 it is 1, closed at 12 it is 0.
    say("dialog " + std::to_string(LOWORD(wp)) + " sound " + std::to_string(IsDlgButtonChecked(d, 1001)) + " medium " +
        std::to_string(IsDlgButtonChecked(d, 1003)) + " large " + std::to_string(IsDlgButtonChecked(d, 1004)) +
        " ticked " + std::to_string(ticks > ticks_at_dialog ? 1 : 0));
    EndDialog(d, LOWORD(wp));
    return TRUE;
  }
  return FALSE;
}

LRESULT main_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_CREATE: {
      SHMENUBARINFO bar{};
      // One of the two sizes SHCreateMenuBar accepts; another value that is not the structure's
      // own size makes it fail.
      bar.cbSize = 36;
      bar.hwndParent = h;
      bar.dwFlags = SHCMBF_HIDESIPBUTTON;
      bar.nToolBarId = 120;
      bar.hInstRes = GetModuleHandleW(nullptr);
      if (!SHCreateMenuBar(&bar)) say("no bar");
      // WM_TIMER messages are not queued up, so ticks counts deliveries, not elapsed periods of 20
      // ms.
      SetTimer(h, 1, 20, nullptr);
      return 0;
    }
    case WM_TIMER:
      ++ticks;
      return 0;
    case WM_COMMAND:
      if (LOWORD(wp) == 40000) {
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(200), h, demo_dialog, 0);
      } else if (LOWORD(wp) == 40001) {
        int answer = MessageBoxW(h, u"Close the demo?", u"UI demo", MB_OKCANCEL | MB_ICONQUESTION);
        say("box " + std::to_string(answer));
        if (answer == IDOK) DestroyWindow(h);
      }
      return 0;
    case WM_DESTROY:
      // The bar is a popup owned by this window, not a child; the lookup gives null when its
      // creation failed.
      if (HWND bar = SHFindMenuBar(h)) DestroyWindow(bar);
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProcW(h, m, wp, lp);
  }
}

}  // namespace

int main() {
  WNDCLASSW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = main_proc;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = u"UiDemo";
  RegisterClassW(&wc);
  main_window = CreateWindowExW(0, u"UiDemo", u"UI demo", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!main_window) return 1;
  UpdateWindow(main_window);
  // CreateWindowExW has already run WM_CREATE, so the bar and the timer have been set up before
  // this line appears.
  say("ready");
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
