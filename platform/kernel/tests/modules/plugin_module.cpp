// A plug-in for the loader's tests that works through the platform: it makes a window, a timer
// and an event and reports its thread, so that a test can see they are the loading program's.
#include "platform/api/sync.h"
#include "platform/api/user.h"

#define PLUGIN_API __attribute__((visibility("default")))

namespace {
const char16_t kClass[] = u"PluginProbe";
}  // namespace

extern "C" {

PLUGIN_API HWND plugin_make_window(const char16_t* title) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = kClass;
  RegisterClassW(&wc);  // a second window finds the class already there
  return CreateWindowExW(0, kClass, title, WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
}

PLUGIN_API DWORD plugin_thread_id() { return GetCurrentThreadId(); }

PLUGIN_API UINT_PTR plugin_set_timer(HWND window, UINT_PTR id, UINT ms) { return SetTimer(window, id, ms, nullptr); }

PLUGIN_API HANDLE plugin_make_event() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }
}
