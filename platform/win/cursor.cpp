// Cursors: the platform's predefined cursors and the one cursor shown at a time ("no cursor"
// when programs set none), kept as state that tests and the device tool read.
#include "platform/win/input.h"
#include "platform/win/window_state.h"

namespace {

// Cursor handles carry a tag in their upper half and the cursor's id below it.
constexpr std::uintptr_t kCursorTag = std::uintptr_t{0x4355} << 32;

bool is_system_cursor(WORD id) {
  switch (id) {
    case 32512:  // arrow
    case 32513:  // text beam
    case 32514:  // wait
    case 32515:  // cross
    case 32516:  // up arrow
    case 32646:  // size all
    case 32648:  // no
    case 32650:  // app starting
    case 32651:  // help
      return true;
  }
  return false;
}

}  // namespace

using namespace platform;
using namespace platform::win;

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
  // Cursors of a program's own resources are not offered; the predefined ones always are.
  if (!IS_INTRESOURCE(name) || !is_system_cursor(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)))) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HCURSOR>(kCursorTag | reinterpret_cast<ULONG_PTR>(name));
}

HCURSOR SetCursor(HCURSOR cursor) {
  auto lock = lock_state();
  HCURSOR previous = state().cursor;
  state().cursor = cursor;
  return previous;
}

HCURSOR GetCursor() {
  auto lock = lock_state();
  return state().cursor;
}

HCURSOR platform::current_cursor() { return GetCursor(); }
