// Window classes: one table per process, names compared with the platform's case folding,
// a class name given either as text or as the atom RegisterClass returned.
#include <atomic>
#include <mutex>

#include "platform/base/text.h"
#include "platform/win/dialog_state.h"
#include "platform/win/system_classes.h"
#include "platform/win/window_state.h"

namespace platform::win {
namespace {
// Registers, finds and removes window classes in the shared window state, keyed by case-folded
// name. The system classes are registered once, on the first registration or class query, by way
// of the same `RegisterClassW` that programs call. Lookups go through `find_class`, which expects
// the state lock to be held and leaves the error code to its caller.
std::atomic<SystemClassRegistrar> system_class_registrar{nullptr};
}  // namespace

// The registrar is read once, inside the first `ensure_system_classes`; one set after that is not
// run.
void set_system_class_registrar(SystemClassRegistrar registrar) { system_class_registrar = registrar; }

void ensure_system_classes() {
  // The registration itself calls RegisterClassW, which comes back here on the same thread.
  static std::once_flag once;
  // Entering `call_once` again on the same flag from inside its own call would deadlock, so the
  // nested call returns here. The flag is per thread, so other threads still wait until
  // registration is complete.
  static thread_local bool registering = false;
  if (registering) return;
  std::call_once(once, [] {
    registering = true;
    register_dialog_class();
    if (auto registrar = system_class_registrar.load()) registrar();
    registering = false;
  });
}

std::shared_ptr<WindowClass> find_class(Lock&, LPCWSTR name) {
  auto& s = state();
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    for (auto& [key, cls] : s.classes)
      if (cls->atom == atom) return cls;
    return nullptr;
  }
  auto it = s.classes.find(fold_case(u16_view(name)));
  return it == s.classes.end() ? nullptr : it->second;
}

}  // namespace platform::win

using namespace platform;
using namespace platform::win;

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName ||
      wc->cbClsExtra < 0 || wc->cbWndExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // This comes before the lock because registering the system classes runs this function again,
  // which takes the lock itself.
  ensure_system_classes();
  auto lock = lock_state();
  auto& s = state();
  auto key = fold_case(u16_view(wc->lpszClassName));
  if (s.classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  if (s.next_atom == 0xFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto cls = std::make_shared<WindowClass>();
  cls->name = u16_view(wc->lpszClassName);
  cls->atom = s.next_atom++;
  cls->info = *wc;
  // The stored information points at the class's own copies of the strings, so the caller's
  // buffers may go away after registration.
  cls->info.lpszClassName = cls->name.c_str();
  if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) {
    cls->menu = u16_view(wc->lpszMenuName);
    cls->info.lpszMenuName = cls->menu.c_str();
  }
  s.classes.emplace(std::move(key), cls);
  return cls->atom;
}

BOOL UnregisterClassW(LPCWSTR name, HINSTANCE) {
  auto lock = lock_state();
  auto cls = find_class(lock, name);
  if (!cls) return SetLastError(ERROR_CLASS_DOES_NOT_EXIST), FALSE;
  if (cls->windows > 0) return SetLastError(ERROR_CLASS_HAS_WINDOWS), FALSE;
  state().classes.erase(fold_case(cls->name));
  return TRUE;
}

BOOL GetClassInfoW(HINSTANCE, LPCWSTR name, WNDCLASSW* out) {
  ensure_system_classes();
  auto lock = lock_state();
  auto cls = find_class(lock, name);
  if (!cls) return SetLastError(ERROR_CLASS_DOES_NOT_EXIST), FALSE;
  // The name and any text menu name in the result point into the class, so they last only as long
  // as it does.
  if (out) *out = cls->info;
  return TRUE;
}

int GetClassNameW(HWND h, LPWSTR buffer, int units) {
  auto lock = lock_state();
  Window* w = window_or_error(lock, h);
  if (!w) return 0;
  if (!buffer || units <= 0) return SetLastError(ERROR_INSUFFICIENT_BUFFER), 0;
  // One unit is kept for the terminator: "Button" into 4 units gives "But" and returns 3.
  auto n = std::min<std::size_t>(w->cls->name.size(), static_cast<std::size_t>(units - 1));
  std::copy_n(w->cls->name.begin(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}
