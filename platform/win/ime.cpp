// The input method's contexts: each thread has a default context that its windows start with;
// a window can be detached from its context and given one again. The edit controls read the
// conversion and sentence modes kept here.
#include "platform/win/input.h"
#include "platform/win/window_state.h"

namespace platform::win {

namespace {

// Context handles carry a tag in their upper half, so they never equal another kind of handle.
constexpr std::uintptr_t kContextTag = std::uintptr_t{0x494D} << 32;

// The entry lives in the shared state, so use the pointer only while the lock is held.
InputContext* find_context(Lock&, HIMC imc) {
  auto& s = state();
  auto it = s.contexts.find(reinterpret_cast<std::uintptr_t>(imc));
  return it == s.contexts.end() ? nullptr : &it->second;
}

}  // namespace

// Made on first use and then kept in the queue, so later calls for that queue give the same
// handle. The context is stored under the handle's value, where find_context looks it up.
HIMC default_context(Lock&, ThreadQueue& q) {
  if (!q.default_imc) {
    auto& s = state();
    // The shift keeps the low four bits clear: counts 1 and 2 give 0x10 and 0x20 below the tag.
    auto value = kContextTag | (s.next_context++ << 4);
    s.contexts.emplace(value, InputContext{});
    q.default_imc = reinterpret_cast<HIMC>(value);
  }
  return q.default_imc;
}

}  // namespace platform::win

using namespace platform;
using namespace platform::win;

HIMC ImmGetContext(HWND h) {
  auto lock = lock_state();
  Window* w = window_or_error(lock, h);
  return w ? w->imc : nullptr;
}

// ImmGetContext takes no count on the context, so there is nothing to give back; only the window
// is checked.
BOOL ImmReleaseContext(HWND h, HIMC) {
  auto lock = lock_state();
  return window_or_error(lock, h) ? TRUE : FALSE;
}

HIMC ImmAssociateContext(HWND h, HIMC imc) {
  auto lock = lock_state();
  Window* w = window_or_error(lock, h);
  if (!w) return nullptr;
  // A null context detaches the window; an unknown one is refused before anything changes.
  if (imc && !find_context(lock, imc)) return SetLastError(ERROR_INVALID_HANDLE), nullptr;
  HIMC previous = w->imc;
  w->imc = imc;
  return previous;
}

BOOL ImmGetConversionStatus(HIMC imc, LPDWORD conversion, LPDWORD sentence) {
  auto lock = lock_state();
  InputContext* c = find_context(lock, imc);
  if (!c) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  if (conversion) *conversion = c->conversion;
  if (sentence) *sentence = c->sentence;
  return TRUE;
}

BOOL ImmSetConversionStatus(HIMC imc, DWORD conversion, DWORD sentence) {
  auto lock = lock_state();
  InputContext* c = find_context(lock, imc);
  if (!c) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  c->conversion = conversion;
  c->sentence = sentence;
  return TRUE;
}

// An unknown context reads as closed, and no error is set for it here.
BOOL ImmGetOpenStatus(HIMC imc) {
  auto lock = lock_state();
  InputContext* c = find_context(lock, imc);
  return c && c->open ? TRUE : FALSE;
}

BOOL ImmSetOpenStatus(HIMC imc, BOOL open) {
  auto lock = lock_state();
  InputContext* c = find_context(lock, imc);
  if (!c) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  c->open = open != FALSE;
  return TRUE;
}

BOOL ImmSimulateHotKey(HWND h, DWORD hot_key) {
  constexpr DWORD kNativeToggle = 0x52;
  auto lock = lock_state();
  Window* w = window_or_error(lock, h);
  if (!w) return FALSE;
  if (hot_key != kNativeToggle) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  InputContext* c = find_context(lock, w->imc);
  if (!c) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  // The native bit is flipped and the open flag follows it: with the bit set, the call clears it
  // and closes the context. Windows that share the context see the change too.
  const bool native = !(c->conversion & IME_CMODE_NATIVE);
  c->conversion = native ? (c->conversion | IME_CMODE_NATIVE) : (c->conversion & ~IME_CMODE_NATIVE);
  c->open = native;
  return TRUE;
}

// Gives a copy taken under the lock, which stays usable after the lock is released. An unknown
// window gives a null context and zeros, and a detached one looks the same.
platform::ImeState platform::ime_state(HWND h) {
  auto lock = lock_state();
  ImeState out{nullptr, 0, 0, false};
  Window* w = find_window(lock, h);
  if (!w) return out;
  out.context = w->imc;
  if (InputContext* c = find_context(lock, w->imc)) {
    out.conversion = c->conversion;
    out.sentence = c->sentence;
    out.open = c->open;
  }
  return out;
}
