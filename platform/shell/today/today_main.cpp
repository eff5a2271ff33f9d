// today: the phone's today screen. One full-screen window under the title strip, the device's
// desktop window while it runs, with a watermark picture behind one row for each item library
// that the device profile's [today] section lists:
//
//   [today]
//   FenmoorTicker.dll = FenmoorTicker      (library of the library table = the item's name)
//
// Each library is loaded and its entry point (ordinal 240) called with the item's record and the
// screen's window; the window it answers becomes a row at the full width. The rows' heights are
// asked at start and every 2 seconds. Up and Down move the selection, Left and Right go to the
// selected item and on to the screen, Enter is the item's action. The keys the screen gets and
// the items it shows are written to the journal ("today.key", "today.item"). A second start
// brings the running today screen to the front and ends; a start with "close" ends it.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/api/process.h"
#include "platform/api/library.h"
#include "platform/api/sync.h"
#include "platform/api/today.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/journal.h"
#include "platform/shell/screen_program.h"
#include "platform/shell/shell_layout.h"

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 2000;

struct Item {
  std::u16string library;
  HMODULE module = nullptr;
  TODAYLISTITEM record{};
  int height = 0;  // the height the row was laid out with
};

struct Screen {
  HWND window = nullptr;
  std::vector<std::unique_ptr<Item>> items;
  int selected = -1;
  HBITMAP watermark = nullptr;
  SIZE watermarkSize{};
};

Screen screen;

// The watermark: a soft blue that pales towards the bottom, with a lighter band across it.
void MakeWatermark(int width, int height) {
  if (screen.watermark) DeleteObject(screen.watermark);
  HDC desktop = GetDC(nullptr);
  screen.watermark = CreateCompatibleBitmap(desktop, width, height);
  HDC dc = CreateCompatibleDC(desktop);
  HGDIOBJ old = SelectObject(dc, screen.watermark);
  for (int y = 0; y < height; ++y) {
    const int t = height > 1 ? y * 255 / (height - 1) : 0;
    const int band = (y / 16) % 2 ? 8 : 0;
    const COLORREF colour = RGB(std::min(255, 176 + t * 72 / 255 + band), std::min(255, 200 + t * 48 / 255 + band), 248);
    HBRUSH brush = CreateSolidBrush(colour);
    RECT row{0, y, width, y + 1};
    FillRect(dc, &row, brush);
    DeleteObject(brush);
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, desktop);
  screen.watermarkSize = {width, height};
}

// Copies the watermark behind `rect` of the screen's client area to (x, y) of `dc`.
void DrawWatermark(HDC dc, int x, int y, const RECT& rect) {
  if (!screen.watermark) return;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, screen.watermark);
  BitBlt(dc, x, y, rect.right - rect.left, rect.bottom - rect.top, source, rect.left, rect.top, SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
}

COLORREF SchemeColour(DWORD which) {
  switch (which) {
    case TODAYCOLOR_TEXT: return RGB(0, 0, 0);
    case TODAYCOLOR_HIGHLIGHT: return GetSysColor(COLOR_HIGHLIGHT);
    case TODAYCOLOR_HIGHLIGHTEDTEXT: return GetSysColor(COLOR_HIGHLIGHTTEXT);
    default: return RGB(0, 0, 0);
  }
}

void Layout() {
  RECT client{};
  GetClientRect(screen.window, &client);
  int top = 0;
  for (auto& item : screen.items) {
    item->height = static_cast<int>(item->record.cyp);
    SetWindowPos(item->record.hwndCustom, nullptr, 0, top, client.right, item->height, SWP_NOZORDER | SWP_NOACTIVATE);
    platform::journal("today.row", {{"library", platform::utf16_to_utf8(item->library)}, {"top", top}, {"height", item->height}});
    top += item->height;
  }
  InvalidateRect(screen.window, nullptr, TRUE);
}

// Every item is asked for its height; the rows are laid out again when one changed.
void Refresh() {
  bool changed = false;
  for (auto& item : screen.items) {
    SendMessageW(item->record.hwndCustom, WM_TODAYCUSTOM_QUERYREFRESHCACHE, reinterpret_cast<WPARAM>(&item->record), 0);
    if (static_cast<int>(item->record.cyp) != item->height) changed = true;
  }
  if (changed) Layout();
}

// Loads the items of [today], in order. Only libraries of the library table are loaded; one
// without the entry point, or whose entry point gives no window, gives no row.
void LoadItems() {
  auto device = platform::current_device();
  if (!device) return;
  const auto* section = device->profile().section("today");
  if (!section) return;
  DWORD order = 0;
  for (const auto& [library, name] : section->entries) {
    auto mapped = device->profile().get("libraries", library);
    if (!mapped || mapped->empty()) {
      platform::journal("today.item", {{"library", library}, {"shown", false}, {"reason", "not in the library table"}});
      continue;
    }
    auto item = std::make_unique<Item>();
    item->library = platform::utf8_to_utf16(library);
    item->module = LoadLibraryW(item->library.c_str());
    auto init = item->module ? reinterpret_cast<PFNCUSTOMINITIALIZEITEM>(
                                   GetProcAddress(item->module, MAKEINTRESOURCEW(kOrdinalInitializeCustomItem)))
                             : nullptr;
    if (!init) {
      platform::journal("today.item", {{"library", library}, {"shown", false},
                                       {"reason", item->module ? "no entry point" : "not loaded"}});
      if (item->module) FreeLibrary(item->module);
      continue;
    }
    const std::u16string title = platform::utf8_to_utf16(name.empty() ? library : name);
    const std::size_t n = std::min<std::size_t>(title.size(), 31);
    std::copy_n(title.begin(), n, item->record.szName);
    item->record.tlit = tlitCustom;
    item->record.dwOrder = order;
    item->record.fEnabled = TRUE;
    item->record.hinstDLL = item->module;
    HWND window = init(&item->record, screen.window);
    if (!window) {
      platform::journal("today.item", {{"library", library}, {"shown", false}, {"reason", "no window"}});
      FreeLibrary(item->module);
      continue;
    }
    item->record.hwndCustom = window;
    platform::journal("today.item", {{"library", library}, {"shown", true}, {"order", order}});
    ++order;
    screen.items.push_back(std::move(item));
  }
}

void Select(int index) {
  if (index == screen.selected || index < 0 || index >= static_cast<int>(screen.items.size())) return;
  const int old = screen.selected;
  screen.selected = index;
  SendMessageW(screen.items[static_cast<std::size_t>(index)]->record.hwndCustom, WM_TODAYCUSTOM_RECEIVEDSELECTION, 0, 0);
  if (old >= 0) SendMessageW(screen.items[static_cast<std::size_t>(old)]->record.hwndCustom, WM_TODAYCUSTOM_LOSTSELECTION, 0, 0);
  for (int i : {old, index})
    if (i >= 0) InvalidateRect(screen.items[static_cast<std::size_t>(i)]->record.hwndCustom, nullptr, TRUE);
}

const char* KeyName(WPARAM key) {
  switch (key) {
    case VK_UP: return "up";
    case VK_DOWN: return "down";
    case VK_LEFT: return "left";
    case VK_RIGHT: return "right";
    case VK_RETURN: return "return";
    default: return nullptr;
  }
}

void OnKey(WPARAM key) {
  HWND selected = screen.selected >= 0 ? screen.items[static_cast<std::size_t>(screen.selected)]->record.hwndCustom : nullptr;
  switch (key) {
    case VK_DOWN: Select(screen.selected + 1); break;
    case VK_UP: Select(screen.selected - 1); break;
    case VK_LEFT:
    case VK_RIGHT:
      if (selected) SendMessageW(selected, WM_TODAYCUSTOM_USERNAVIGATION, key, 0);
      break;
    case VK_RETURN:
      if (selected) SendMessageW(selected, WM_TODAYCUSTOM_ACTION, 0, 0);
      break;
    default: break;
  }
  if (const char* name = KeyName(key)) platform::journal("today.key", {{"key", name}, {"selected", screen.selected}});
}

void EndItems() {
  for (auto& item : screen.items) {
    if (IsWindow(item->record.hwndCustom)) DestroyWindow(item->record.hwndCustom);
    FreeLibrary(item->module);
  }
  screen.items.clear();
}

LRESULT ScreenProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(window, &paint);
      RECT client{};
      GetClientRect(window, &client);
      DrawWatermark(dc, 0, 0, client);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN: OnKey(wparam); return 0;
    case WM_TIMER:
      if (wparam == kRefreshTimer) Refresh();
      return 0;
    case TODAYM_GETCOLOR: return static_cast<LRESULT>(SchemeColour(static_cast<DWORD>(wparam)));
    case TODAYM_DRAWWATERMARK: {
      auto* info = reinterpret_cast<const TODAYDRAWWATERMARKINFO*>(lparam);
      if (!info || !info->hdc) return 0;
      // The rectangle is in the item's coordinates: the watermark behind it is found in ours.
      RECT behind = info->rc;
      if (info->hwnd && info->hwnd != window) MapWindowPoints(info->hwnd, window, reinterpret_cast<LPPOINT>(&behind), 2);
      DrawWatermark(info->hdc, info->rc.left, info->rc.top, behind);
      return 1;
    }
    case TODAYM_TOOKSELECTION:
      for (std::size_t i = 0; i < screen.items.size(); ++i)
        if (screen.items[i]->record.hwndCustom == reinterpret_cast<HWND>(lparam)) Select(static_cast<int>(i));
      return 0;
    case WM_CLOSE:
      // The rows go while the screen is whole: a row's window is the screen's child, and its
      // window procedure is in its library, which may go with it.
      KillTimer(window, kRefreshTimer);
      EndItems();
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      KillTimer(window, kRefreshTimer);
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::puts("usage: today (the device's today screen: started on the device as \\Windows\\today.exe; its rows are\n"
              "the item libraries of the profile's [today] section)");
    return 0;
  }
  // One today screen per device: a second start brings the running one to the front,
  // with "close" ends it.
  if (const auto handed = platform::shell::hand_to_running_screen(platform::kTodayScreenClass)) return *handed;
  WNDCLASSW wc{};
  wc.lpfnWndProc = ScreenProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = platform::kTodayScreenClass;
  if (!RegisterClassW(&wc)) return 1;
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  const int top = platform::shell::taskbar_height();
  MakeWatermark(width, height - top);
  screen.window = CreateWindowExW(0, platform::kTodayScreenClass, u"Today", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                                  top, width, height - top, nullptr, nullptr, wc.hInstance, nullptr);
  if (!screen.window) return 1;
  LoadItems();
  Refresh();
  Layout();
  SetTimer(screen.window, kRefreshTimer, kRefreshMs, nullptr);
  SetForegroundWindow(screen.window);
  SetFocus(screen.window);
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Destroyed some other way: the rows' windows went with the screen, now their libraries go.
  EndItems();
  if (screen.watermark) DeleteObject(screen.watermark);
  return 0;
}
