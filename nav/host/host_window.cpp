// Program start: the start argument, the single-instance rule, the memory check, the main
// window and the message loop.
#include "nav/env/helpers.h"
#include "nav/host/host.h"
#include "platform/api/gdi.h"
#include "platform/api/resources.h"
#include "platform/api/sysinfo.h"

namespace {

constexpr DWORD kMinimumFreeMemory = 0x400000;

char16_t title[101];
char16_t class_name[101];

void load_names(HINSTANCE instance) {
  LoadStringW(instance, 1, title, 100);
  LoadStringW(instance, 2, class_name, 100);
}

}  // namespace

ATOM Host_RegisterClass(HINSTANCE instance) {
  WNDCLASSW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = Host_WndProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = class_name;
  return RegisterClassW(&wc);
}

HWND Host_CreateMainWindow(HINSTANCE instance, int show) {
  load_names(instance);
  Host_InitShell();
  // A class already registered by this process (a window made before) serves again.
  if (!Host_RegisterClass(instance) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  HWND window = CreateWindowW(class_name, title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (!window) return nullptr;
  HostState& h = Host_State();
  if (h.menu_bar) {
    // The menu bar covers the bottom of the screen: the window gives up its height.
    RECT window_rect{}, bar_rect{};
    GetWindowRect(window, &window_rect);
    GetWindowRect(h.menu_bar, &bar_rect);
    MoveWindow(window, window_rect.left, window_rect.top, window_rect.right - window_rect.left,
               window_rect.bottom - window_rect.top - (bar_rect.bottom - bar_rect.top), FALSE);
  }
  ShowWindow(window, show);
  UpdateWindow(window);
  return window;
}

int Host_WinMain(HINSTANCE instance, HINSTANCE, const char16_t* command_line, int show) {
  HostState& h = Host_State();
  h.instance = instance;
  Host_KeepStartArgument(command_line);
  load_names(instance);
  if (HWND running = FindWindowW(class_name, title)) {
    if (!h.start_argument[0]) {
      // The handle with its lowest bit set brings the window's owned dialogs along.
      SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(running) | 1));
      return 0;
    }
    PostMessageW(running, WM_CLOSE, 0, 0);  // the running copy closes by itself
  }
  MEMORYSTATUS memory{};
  memory.dwLength = sizeof memory;
  GlobalMemoryStatus(&memory);
  if (memory.dwAvailPhys < kMinimumFreeMemory) {
    char16_t message[256] = {};
    LoadStringW(instance, 173, message, 256);
    Host_ShowMessage(nullptr, message, u"MESSAGE");
    return 0;
  }
  if (!Host_CreateMainWindow(instance, show)) return 0;
  // The resources hold no accelerator table 2: no accelerators are active.
  HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(2));
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (accelerators && TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
