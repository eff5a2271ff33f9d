// The device contexts that windows hand out (BeginPaint, GetDC, GetWindowDC, and GetDC(NULL)
// for the screen), for the drawing part: each names its window and the surface it draws into.
//
// Every window draws into a surface of its client size in the screen's pixel format; the
// surface keeps its pixels between paints (and across resizes, where they overlap). Window DCs
// are drawing DCs on that surface, clipped to the paint's update rectangle.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/api/user.h"
#include "platform/gdi/surface.h"

namespace platform {

struct WindowDc {
  HWND window;                       // the window, or the desktop window for the screen
  std::shared_ptr<Surface> surface;  // client-sized, screen format
  RECT clip;                         // in surface coordinates: the update rectangle of a paint,
                                     // else the whole surface
  bool painting;                     // handed out by BeginPaint
};

// The window DC behind `dc`, or nullopt when `dc` is not one (or was released).
std::optional<WindowDc> find_window_dc(HDC dc);
bool is_window_dc(HDC dc);

// The surface a window draws into (created on first use), or null for an unknown window.
std::shared_ptr<Surface> window_surface(HWND window);

// The screen's pixel format and size, from the device profile ([screen]).
PixelFormat screen_pixel_format();
SIZE screen_size();

// Called after a window DC was released (EndPaint, ReleaseDC): what the window drew is done.
// The device server's client tells the server, which tells whoever watches the screen.
void set_painted_hook(std::function<void()> hook);

// Test seams:
// - called when a window DC is released (ReleaseDC, EndPaint), just before it is deleted;
// - how WM_ERASEBKGND's default fills `rect` (client coordinates) of `dc` with a class brush,
//   which may be a brush handle or a system colour index + 1 (by default: FillRect).
void set_window_dc_release_hook(std::function<void(HDC dc)> hook);
void set_background_eraser(std::function<bool(HDC dc, const RECT& rect, HBRUSH brush)> eraser);

}  // namespace platform
