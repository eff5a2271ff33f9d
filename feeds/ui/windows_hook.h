// Subclassing of a window: the window's procedure is replaced by a shared one that hands each
// message to the hooking object, which passes what it does not take on to the window's previous
// procedure. At most 32 windows are hooked at a time, each by one object; a hook thread can run
// callbacks that are posted to it.
#pragma once

#include "platform/api/types.h"
#include "platform/api/user.h"

// Posted to the hook thread: lParam the CWindowsHook whose callback runs there.
inline constexpr UINT kWindowsHookCallback = 0x3445;

struct _WINDOWS_HOOK_RECORD;

class CWindowsHook {
 public:
  static constexpr int kMaxHooks = 32;

  CWindowsHook() = default;
  CWindowsHook(const CWindowsHook&) = delete;
  CWindowsHook& operator=(const CWindowsHook&) = delete;
  virtual ~CWindowsHook();

  // The hooked window's messages; what is not taken goes to CallPrevious.
  virtual LRESULT HookProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
  // Runs on the hook thread for a posted kWindowsHookCallback.
  virtual void OnHookCallback() {}
  virtual void Unhook();

  // 1 when the window is hooked by this object, 0 when refused.
  BOOL Hook(HWND window, BOOL start_thread);
  HWND HookedWindow() const;
  LRESULT CallPrevious(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  static int HookCount();
  static DWORD HookThreadId();

 private:
  static LRESULT SharedProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  _WINDOWS_HOOK_RECORD* record_ = nullptr;
};
