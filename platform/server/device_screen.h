// Seeing and driving the device's programs from outside them (the device tool, scenario tests,
// the helpers that answer dialogs): the device's window table, input to its foreground window,
// syncs, and the device screen composed from every program's windows.
//
// A picture is only as fresh as the last sync of the program that owns the window: sync first
// (sync_programs), then take the picture.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api/user.h"
#include "platform/base/result.h"
#include "platform/gdi/surface.h"

namespace platform::server {

struct DeviceWindow {
  HWND window;
  DWORD thread;
  DWORD process;
  HWND owner;
  bool visible;
  bool foreground;
  RECT rect;  // screen coordinates
  std::u16string class_name;
  std::u16string title;
  std::u16string program;  // the phone path of its program
};

// The device's top-level windows, top of the z-order first.
Result<std::vector<DeviceWindow>> device_windows();
// A window named by its handle (decimal or 0x hex), else the first by exact title, else by
// class name (both without regard to case). ERROR_INVALID_WINDOW_HANDLE when none matches.
Result<DeviceWindow> find_device_window(std::u16string_view name);

// Waits until the program's threads drained their queues and painted, and its windows'
// pictures are up to date. `program` is a phone path, a file name (".exe" may be left out) or
// a process id; empty syncs every program of the device. With `quiet_ms`, a program has also
// settled only once no timer of its threads falls due within that many milliseconds (an
// animation that ends is waited for, a far time-out does not hold the sync, a timer that fires
// more often holds it until `timeout_ms`). ERROR_FILE_NOT_FOUND when no such program runs,
// ERROR_TIMEOUT when one did not settle in time (its phone path then in *held_by).
Result<void> sync_programs(std::u16string_view program, DWORD timeout_ms = 30'000, DWORD quiet_ms = 0,
                           std::u16string* held_by = nullptr);

// Input to the device's foreground window (keys, characters) or to the window under the point
// (pen), as the hardware gives it. Each returns once the program queued it.
// A key press and release with the keypad's key data (or exactly `key_data` for both, when
// given); with `shift`, VK_SHIFT is held down around it. It fails only when nothing took the
// key down: the release goes wherever the keys go then, or nowhere.
Result<void> press_key(UINT virtual_key, std::optional<LPARAM> key_data = std::nullopt, bool shift = false);
// One key event only.
Result<void> key_event(UINT virtual_key, bool down, std::optional<LPARAM> key_data = std::nullopt);
Result<void> type_char(char16_t character, std::optional<LPARAM> key_data = std::nullopt);
// Pen down and up at a screen point.
Result<void> tap(int x, int y);
// One pen event at a screen point. Once the pen is down on a program's window, its moves and
// its release go to that program wherever they are, until the release.
enum class PenAction { Down, Move, Up };
Result<void> pen_event(PenAction action, int x, int y);

// The device screen as the phone shows it: the desktop (black) with every visible top-level
// window drawn over it in z-order, and the title strip over the top (title_strip.h), in the
// screen's format and size.
Result<Surface> device_screen();
// One top-level window's picture (its whole window rectangle).
Result<Surface> window_picture(HWND window);

// Watching the device screen. `on_change` runs on the connection's dispatch thread, once after
// each watch_screen() when the screen changed (a window painted, came, went, moved or changed
// its title, or the foreground window changed); `on_lost` once the device server is gone.
// Each returns at once; watch_screen() again after each change to hear of the next.
void set_screen_watcher(std::function<void()> on_change, std::function<void()> on_lost);
Result<void> watch_screen();

}  // namespace platform::server
