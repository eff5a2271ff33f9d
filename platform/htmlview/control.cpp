// The window classes of the HTML view: "DISPLAYCLASS", the control its owner creates, and its
// one child, the inner window that holds the focus and takes the keys and the pen. The library
// "htmlview.dll" is built in: a program that links this part finds it with LoadLibrary.
#include <memory>

#include "platform/api/htmlctrl.h"
#include "platform/htmlview/view.h"
#include "platform/kernel/library_table.h"

namespace {

using platform::htmlview::View;

constexpr char16_t kInnerClass[] = u"DISPLAYCLASS_VIEW";

View* view_of(HWND outer) { return reinterpret_cast<View*>(GetWindowLongPtrW(outer, GWLP_USERDATA)); }

LRESULT inner_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (View* view = view_of(GetParent(window)))
    if (auto result = view->inner_message(message, wparam, lparam)) return *result;
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT outer_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      RECT client{};
      GetClientRect(window, &client);
      HWND inner = CreateWindowExW(0, kInnerClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, window,
                                   nullptr, nullptr, nullptr);
      if (!inner) return -1;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new View(window, inner)));
      return 0;
    }
    case WM_DESTROY:
      delete view_of(window);
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      return 0;
    case WM_SIZE:
      if (HWND inner = GetWindow(window, GW_CHILD))
        MoveWindow(inner, 0, 0, static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam)), TRUE);
      return 0;
    case WM_SETFOCUS:
      if (HWND inner = GetWindow(window, GW_CHILD)) SetFocus(inner);
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTALLKEYS;
    case WM_ERASEBKGND: return 1;
    default: break;
  }
  if (View* view = view_of(window))
    if (auto result = view->control_message(message, wparam, lparam)) return *result;
  return DefWindowProcW(window, message, wparam, lparam);
}

bool register_class(const char16_t* name, WNDPROC procedure, HINSTANCE instance) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = name;
  return RegisterClassW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The library joins every program that links it.
[[maybe_unused]] const bool registered = [] {
  platform::register_builtin_library(u"htmlview.dll",
                                     {{"InitHTMLControl", 1, reinterpret_cast<void*>(&InitHTMLControl)}});
  return true;
}();

}  // namespace

extern "C" BOOL InitHTMLControl(HINSTANCE instance) {
  return register_class(kInnerClass, inner_procedure, instance) && register_class(WC_HTML, outer_procedure, instance)
             ? TRUE
             : FALSE;
}
