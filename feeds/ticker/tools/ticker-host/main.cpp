// ticker-host: the ticker engine in a top-level window of the device, painted as the shell's
// hosts paint it, so that a person (or a test) sees the ticker without the today screen.
//
//   ticker-host [--print] [--size WIDTH HEIGHT] [--at X Y]
//
// The engine reads its settings from HKLM "\Software\Pelmo\" + string 4 (the subkey), starts the
// reader when its share block is missing and `launch` names it, and shows one headline at a time.
// A tap on the state icon or the Left key pauses or resumes it; a tap on the text opens the
// article in the reader. With --print every headline it receives is written to the standard
// output as "ARTICLE-ID<TAB>CHANNEL<TAB>TITLE<TAB>DATE" (the placeholder with id 0).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "feeds/ticker/fenmoor_ticker.h"
#include "feeds/util/diag_log.h"
#include "platform/api/gdi.h"
#include "platform/api/library.h"
#include "platform/api/locale.h"
#include "platform/api/resources.h"
#include "platform/api/sync.h"
#include "platform/api/user.h"
#include "platform/base/text.h"

namespace {

constexpr char16_t kClassName[] = u"ticker-host";
constexpr UINT kActiveIcon = 108, kInactiveIcon = 109;

class TickerHost : public CFenmoorTicker {
 public:
  TickerHost(HINSTANCE instance, bool print) : instance_(instance), print_(print) {}
  ~TickerHost() override {
    Stop();
    if (active_) DestroyIcon(active_);
    if (inactive_) DestroyIcon(inactive_);
  }

  void Attach(HWND window) {
    window_ = window;
    active_ = LoadIconW(instance_, MAKEINTRESOURCEW(kActiveIcon));
    inactive_ = LoadIconW(instance_, MAKEINTRESOURCEW(kInactiveIcon));
    SetPlaceholder(fenmoor_ticker::Placeholder(instance_));
    WCHAR subkey[64] = {};
    if (LoadStringW(instance_, 4, subkey, 64) <= 0) std::memcpy(subkey, u"FenmoorTicker", sizeof(u"FenmoorTicker"));
    ReadSettings(subkey);
  }

  void Invalidate(int kind) override {
    if (!window_) return;
    RECT client{};
    GetClientRect(window_, &client);
    if (kind != 0) client.left += GetIconWidth();
    InvalidateRect(window_, &client, kind != 2);
  }

  BOOL CreateFonts(HDC dc) override {
    if (dc || !window_) return CFenmoorTicker::CreateFonts(dc);
    HDC own = GetDC(window_);
    const BOOL made = CFenmoorTicker::CreateFonts(own);
    ReleaseDC(window_, own);
    Invalidate(0);
    return made;
  }

  // As the hosts: only an active ticker moves; a suspended one only looks at the display.
  void OnTick() override {
    const LONG state = GetState();
    if (state == TICKER_ACTIVE) {
      if (GetSettings().mode == 2) {
        AdvanceScroll(1);
        Invalidate(2);
      } else {
        CFenmoorTicker::OnTick();
      }
    } else if (state == TICKER_SUSPENDED) {
      CheckDisplayPower(nullptr);
    }
  }

  void OnItemChanged() override {
    CFenmoorTicker::OnItemChanged();
    if (!print_ || GetCurrentThreadId() != GetWorkerId()) return;
    const TickerItem item = GetItem();
    const bool placeholder = item.channelTitle.empty() && item.date.empty();
    std::printf("%ld\t%s\t%s\t%s\n", static_cast<long>(placeholder ? 0 : item.articleId),
                platform::utf16_to_utf8(item.channelTitle).c_str(), platform::utf16_to_utf8(item.title).c_str(),
                platform::utf16_to_utf8(item.date).c_str());
    std::fflush(stdout);
  }

  void Paint(HDC dc) {
    RECT client{};
    GetClientRect(window_, &client);
    const int l = client.left, t = client.top, r = client.right, b = client.bottom;
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &client, white);
    DeleteObject(white);
    // The separator line at the bottom, as the home screen's rows have it.
    HPEN line = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_HIGHLIGHT));
    HGDIOBJ pen = SelectObject(dc, line);
    MoveToEx(dc, l, b - 1, nullptr);
    LineTo(dc, r, b - 1);
    SelectObject(dc, pen);
    DeleteObject(line);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    std::lock_guard lock(DrawLock());
    const std::uint16_t mode = GetSettings().mode;
    const LONG state = GetState();
    HICON icon = state == TICKER_ACTIVE || state == TICKER_SUSPENDED ? active_ : inactive_;
    if (mode == 2) {
      DrawIconEx(dc, l, t + 2, icon, 0, 0, 0, nullptr, DI_NORMAL);
      DrawScrolling(dc, l + GetIconWidth(), t, r, b - 2);
      return;
    }
    if (mode == 4) {
      DrawPictureCentred(dc, l, t + 1, r, b - 2);
      return;
    }
    if (mode == 3) {
      if (const int w = DrawPicture(dc, l, t + 1, r, b - 2)) {
        DrawTextBlock(dc, l + w + 5, t + 1, r, b - 2);
        return;
      }
    }
    DrawIconEx(dc, l, t + 3, icon, 0, 0, 0, nullptr, DI_NORMAL);
    DrawTextBlock(dc, l + GetIconWidth(), t + 1, r, b - 2);
  }

  void Toggle() {
    if (GetState() == TICKER_ACTIVE) Pause();
    else Start();
  }
  void OnTap(int x) {
    if (x >= GetIconWidth()) OpenCurrentItem();
    else Toggle();
  }

 private:
  HINSTANCE instance_;
  bool print_;
  HWND window_ = nullptr;
  HICON active_ = nullptr;
  HICON inactive_ = nullptr;
};

TickerHost* host = nullptr;

LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(window, &paint);
      if (host) host->Paint(dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONUP:
      if (host) host->OnTap(GET_X_LPARAM(lparam));
      return 0;
    case WM_KEYDOWN:
      if (host && wparam == VK_LEFT) host->Toggle();
      return 0;
    case WM_DESTROY:
      if (host) host->Stop();
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
  bool print = false;
  int x = 0, y = 40, width = 240, height = 44;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--print") {
      print = true;
    } else if (arg == "--size" && i + 2 < argc) {
      width = std::atoi(argv[++i]);
      height = std::atoi(argv[++i]);
    } else if (arg == "--at" && i + 2 < argc) {
      x = std::atoi(argv[++i]);
      y = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: ticker-host [--print] [--size WIDTH HEIGHT] [--at X Y]\n");
      return 2;
    }
  }
  ConfigureLog(kTickerLogSettings);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kClassName;
  if (!RegisterClassW(&wc)) return 1;
  TickerHost ticker(instance, print);
  host = &ticker;
  HWND window = CreateWindowExW(0, kClassName, kClassName, WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                                instance, nullptr);
  if (!window) return 1;
  ticker.Attach(window);
  ticker.CreateFonts(nullptr);
  if (!ticker.Start()) return 1;
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  host = nullptr;
  return 0;
}
