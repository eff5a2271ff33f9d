// Full-screen dialogs, the Done button, the input panel and the activation and setting-change
// helpers of the shell.
#include <atomic>

#include "platform/api/shell_ui.h"
#include "platform/shell/shell_layout.h"

namespace platform::shell {

namespace {

// One state for the whole process, not one per window: the SIP calls and the activation helper
// write it through set_panel, and the sizing code reads it. It starts down.
std::atomic<bool> panel_up{false};

// Tells every top-level window that the input panel changed.
void set_panel(bool up) {
  // exchange stores the new state and returns the old one in a single step, so a repeated request
  // posts nothing, and of two threads raising the panel at once just one broadcasts. The message
  // doesn't carry the state; a receiver asks input_panel_up() when it handles it.
  if (panel_up.exchange(up) == up) return;
  PostMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, SPI_SETSIPINFO, 0);
}

// Both window-message helpers check this before they touch a field: a null record, or a cbSize
// other than 12 or the full size, is refused.
bool size_ok(const SHACTIVATEINFO* info) {
  return info && (info->cbSize == 12 || info->cbSize == sizeof(SHACTIVATEINFO));
}

}  // namespace

bool input_panel_up() { return panel_up.load(); }

// The command is posted, not sent, so true means it was queued and the dialog may still be open on
// return.
bool press_done_button(HWND window) {
  const DWORD ex = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
  if (!(ex & WS_EX_CAPTIONOKBTN)) return false;
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, 0), reinterpret_cast<LPARAM>(window));
  return true;
}

}  // namespace platform::shell

using namespace platform;
using namespace platform::shell;

BOOL SHInitExtraControls() { return TRUE; }

BOOL SHInitDialog(PSHINITDLGINFO info) {
  if (!info || !(info->dwMask & SHIDIM_FLAGS) || !IsWindow(info->hDlg)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  HWND dialog = info->hDlg;
  const DWORD flags = info->dwFlags;
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  const int top = taskbar_height();
  if (flags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR | SHIDIF_SIZEDLG)) {
    // A dialog the shell sizes has no frame of its own: its title is the title strip's.
    const DWORD style = static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE));
    // WS_CAPTION is the border and dialog-frame bits together, so both go.
    SetWindowLongW(dialog, GWL_STYLE, static_cast<LONG>(style & ~WS_CAPTION));
  }
  // Tested first, so a full-screen flag wins when SHIDIF_SIZEDLG is set too.
  if (flags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR)) {
    // The whole screen below the title strip; the soft-key bar stays on top of it.
    MoveWindow(dialog, 0, top, width, height - top, TRUE);
  } else if (flags & SHIDIF_SIZEDLG) {
    // On a screen 320 high with the default sizes and the panel up, bottom is 320 - 26 - 80 = 214
    // and the height 214 - 26 = 188. The clamp keeps the height from going negative when the
    // pieces outgrow the screen.
    int bottom = height - menubar_height() - (input_panel_up() ? input_panel_height() : 0);
    MoveWindow(dialog, 0, top, width, std::max(0, bottom - top), TRUE);
  }
  if (flags & SHIDIF_DONEBUTTON) SHDoneButton(dialog, SHDB_SHOW);
  if (flags & SHIDIF_SIPDOWN) SHSipPreference(dialog, SIP_FORCEDOWN);
  if (flags & SHIDIF_EMPTYMENU) {
    SHMENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    bar.hwndParent = dialog;
    bar.dwFlags = SHCMBF_EMPTYBAR;
    SHCreateMenuBar(&bar);
  }
  return TRUE;
}

// Show wins if both show and hide are given; with neither, the style stays as it was and the call
// still succeeds. press_done_button reads the same style bit.
BOOL SHDoneButton(HWND window, DWORD state) {
  if (!IsWindow(window)) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
  DWORD ex = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
  if (state & (SHDB_SHOW | SHDB_SHOWCANCEL))
    ex |= WS_EX_CAPTIONOKBTN;
  else if (state & SHDB_HIDE)
    ex &= ~WS_EX_CAPTIONOKBTN;
  SetWindowLongW(window, GWL_EXSTYLE, static_cast<LONG>(ex));
  return TRUE;
}

BOOL SHSipPreference(HWND, SIPSTATE state) {
  switch (state) {
    case SIP_UP:
    case SIP_INPUTDIALOG: set_panel(true); return TRUE;
    case SIP_DOWN:
    case SIP_FORCEDOWN: set_panel(false); return TRUE;
    case SIP_UNCHANGED: return TRUE;
    default: return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  }
}

// Flags without SIPF_ON, zero included, lower the panel.
BOOL SipShowIM(DWORD flags) {
  set_panel((flags & SIPF_ON) != 0);
  return TRUE;
}

BOOL SHHandleWMActivate(HWND window, WPARAM wparam, LPARAM, PSHACTIVATEINFO info, DWORD) {
  if (!size_ok(info)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  if (LOWORD(wparam) == WA_INACTIVE) {
    // Remember how this window left the input panel, to give it back that way.
    info->flags &= ~SHAIF_ACTIVE;
    info->flags = input_panel_up() ? (info->flags | SHAIF_SIPUP) : (info->flags & ~SHAIF_SIPUP);
    // Marks that a panel state has been saved. A zeroed record lacks it, so a window's first
    // activation leaves the panel alone.
    info->flags |= SHAIF_SIPONDEACTIVATION;
    HWND focus = GetFocus();
    // Focus elsewhere leaves the earlier saved handle in place.
    if (focus && (focus == window || IsChild(window, focus))) info->hwndLastFocus = focus;
  } else {
    info->flags |= SHAIF_ACTIVE;
    if (info->flags & SHAIF_SIPONDEACTIVATION) set_panel((info->flags & SHAIF_SIPUP) != 0);
    // The saved control may have been destroyed or moved to another parent since.
    if (info->hwndLastFocus && IsWindow(info->hwndLastFocus) && IsChild(window, info->hwndLastFocus))
      SetFocus(info->hwndLastFocus);
  }
  return TRUE;
}

BOOL SHHandleWMSettingChange(HWND window, WPARAM wparam, LPARAM, PSHACTIVATEINFO info) {
  if (!size_ok(info)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  if (wparam != SPI_SETSIPINFO) return TRUE;
  // Recorded for inactive windows too; only the move below is limited to the active one.
  info->flags = input_panel_up() ? (info->flags | SHAIF_SIPUP) : (info->flags & ~SHAIF_SIPUP);
  if (GetActiveWindow() != window || (GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) return TRUE;
  // An active top-level window ends above the input panel when it is up, above the bar otherwise.
  RECT r;
  GetWindowRect(window, &r);
  const int bottom = GetSystemMetrics(SM_CYSCREEN) - menubar_height() - (input_panel_up() ? input_panel_height() : 0);
  // No move when the edge already fits, or when it would leave no height.
  if (r.bottom != bottom && bottom > r.top) MoveWindow(window, r.left, r.top, r.right - r.left, bottom - r.top, TRUE);
  return TRUE;
}

void SHSendBackToFocusWindow(UINT message, WPARAM, LPARAM lparam) {
  if (message != WM_HOTKEY) return;
  HWND focus = GetFocus();
  if (!focus) return;
  if (LOWORD(lparam) & MOD_KEYUP) {
    // Repeat count 1, with the previous-state and transition bits set, as a key release carries
    // them.
    SendMessageW(focus, WM_KEYUP, VK_BACK, static_cast<LPARAM>(0xC0000001u));
  } else {
    SendMessageW(focus, WM_KEYDOWN, VK_BACK, 1);
    // Sent messages bypass the message loop, so TranslateMessage never makes this character from
    // the key-down.
    SendMessageW(focus, WM_CHAR, u'\b', 1);
  }
}
