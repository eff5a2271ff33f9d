// Painting: update regions, WM_ERASEBKGND and WM_PAINT, BeginPaint and EndPaint, window DCs
// and the surfaces behind them.
//
// A window's update region is kept as the bounding rectangle of everything invalidated since
// the last paint; BeginPaint hands it out as rcPaint (and as the DC's clip) and validates it.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/device/device.h"
#include "platform/gdi/dc.h"
#include "platform/win/paint_dc.h"
#include "platform/win/window_state.h"

namespace platform {

namespace {

// The default background: the class brush, or a system colour index + 1 in its place.
bool fill_background(HDC dc, const RECT& rect, HBRUSH brush) {
  // A brush value of 6 means system colour 5, so it is drawn through a temporary solid brush. Null
  // (0) fails the first half of the test and, like a real brush handle, goes to FillRect as it is.
  auto value = reinterpret_cast<std::uintptr_t>(brush);
  if (value > 0 && value <= COLOR_INFOBK + 1) {
    HBRUSH solid = CreateSolidBrush(GetSysColor(static_cast<int>(value - 1)));
    bool ok = FillRect(dc, &rect, solid) != 0;
    DeleteObject(solid);
    return ok;
  }
  return FillRect(dc, &rect, brush) != 0;
}

// The mutex guards the map and the hooks alike. Entries are keyed by the handle's numeric value,
// and each shares ownership of its surface, so a DC can go on drawing after a resize has given the
// window a new surface.
struct DcRegistry {
  std::mutex m;
  std::unordered_map<std::uintptr_t, WindowDc> dcs;
  std::function<void(HDC)> release_hook;
  std::function<void()> painted_hook;
  std::function<bool(HDC, const RECT&, HBRUSH)> eraser = fill_background;
};
DcRegistry& dc_registry() {
  // Allocated once and not destroyed, so DCs can still be released while other static objects are
  // being torn down.
  static DcRegistry* r = new DcRegistry;
  return *r;
}

// A drawing DC on the window's surface that never touches pixels outside the clip.
HDC register_dc(WindowDc dc) {
  HDC handle = create_surface_dc(dc.surface, SurfaceDcOptions{{0, 0}, dc.clip, dc.window});
  if (!handle) return nullptr;
  auto& r = dc_registry();
  std::lock_guard g(r.m);
  r.dcs.emplace(reinterpret_cast<std::uintptr_t>(handle), std::move(dc));
  return handle;
}

// Erasing the entry decides the outcome: a handle that is not registered, or was already released,
// returns false and runs no hook. The hooks are copied under the mutex and called after it is
// dropped, so a hook may itself use the registry without deadlocking. By the time the release hook
// runs, find_window_dc no longer knows the handle, but the DC itself still exists.
bool release_dc(HDC dc) {
  std::function<void(HDC)> hook;
  std::function<void()> painted;
  {
    auto& r = dc_registry();
    std::lock_guard g(r.m);
    if (!r.dcs.erase(reinterpret_cast<std::uintptr_t>(dc))) return false;
    hook = r.release_hook;
    painted = r.painted_hook;
  }
  if (hook) hook(dc);
  DeleteDC(dc);
  if (painted) painted();
  return true;
}

}  // namespace

// Returns a copy, so the caller shares the surface and may keep using it after the DC is released.
std::optional<WindowDc> find_window_dc(HDC dc) {
  auto& r = dc_registry();
  std::lock_guard g(r.m);
  auto it = r.dcs.find(reinterpret_cast<std::uintptr_t>(dc));
  if (it == r.dcs.end()) return std::nullopt;
  return it->second;
}

bool is_window_dc(HDC dc) { return find_window_dc(dc).has_value(); }

void set_window_dc_release_hook(std::function<void(HDC)> hook) {
  auto& r = dc_registry();
  std::lock_guard g(r.m);
  r.release_hook = std::move(hook);
}

void set_painted_hook(std::function<void()> hook) {
  auto& r = dc_registry();
  std::lock_guard g(r.m);
  r.painted_hook = std::move(hook);
}

void set_background_eraser(std::function<bool(HDC, const RECT&, HBRUSH)> eraser) {
  auto& r = dc_registry();
  std::lock_guard g(r.m);
  r.eraser = std::move(eraser);
}

PixelFormat screen_pixel_format() {
  auto d = current_device();
  // Without a device the depth is 16. A depth not listed below, such as 12, also ends up as
  // Rgb565.
  long bits = d ? d->setting_int("screen", "bits_per_pixel", 16) : 16;
  switch (bits) {
    case 8: return PixelFormat::Indexed8;
    case 24: return PixelFormat::Rgb24;
    case 32: return PixelFormat::Rgb32;
    case 15: return PixelFormat::Rgb555;
    default: return PixelFormat::Rgb565;
  }
}

SIZE screen_size() {
  auto d = current_device();
  if (!d) return {240, 320};
  return {static_cast<LONG>(d->setting_int("screen", "width", 240)),
          static_cast<LONG>(d->setting_int("screen", "height", 320))};
}

namespace win {

namespace {

// On a 240x320 surface {-5, 10, 300, 50} becomes {0, 10, 240, 50}. A rectangle wholly outside
// gives all zeros, which empty() recognises.
RECT clip_to(const RECT& r, SIZE size) {
  RECT c{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, size.cx),
         std::min<LONG>(r.bottom, size.cy)};
  if (c.left >= c.right || c.top >= c.bottom) return {0, 0, 0, 0};
  return c;
}

bool empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Returns the window's surface, replacing it first when the size or format no longer matches. The
// caller holds the state lock. DCs handed out earlier keep the old surface through their own
// shared pointer.
std::shared_ptr<Surface> surface_of(Lock& lock, Window& w, PixelFormat format) {
  SIZE size = w.handle == state().desktop ? screen_size() : client_size(w);
  if (!w.surface || w.surface->width() != size.cx || w.surface->height() != size.cy ||
      w.surface->format() != format) {
    auto fresh = std::make_shared<Surface>(size.cx, size.cy, format);
    // What was drawn stays where the old and new sizes overlap.
    if (w.surface && w.surface->format() == format) {
      int rows = std::min(w.surface->height(), fresh->height());
      // The smaller stride keeps each copy inside both rows. With a different format the old bytes
      // would mean other pixels, so nothing is carried over.
      auto bytes = static_cast<std::size_t>(std::min(w.surface->stride(), fresh->stride()));
      for (int y = 0; y < rows; ++y) std::memcpy(fresh->row(y), w.surface->row(y), bytes);
    }
    w.surface = std::move(fresh);
  }
  return w.surface;
}

// Hands out a DC on `h`'s surface. Null when the window does not exist.
HDC window_dc(HWND h, bool painting, const RECT* clip) {
  PixelFormat format = screen_pixel_format();
  WindowDc dc{};
  {
    auto lock = lock_state();
    if (!h) h = desktop_window(lock);
    Window* w = window_or_error(lock, h);
    if (!w) return nullptr;
    dc.window = h;
    dc.surface = surface_of(lock, *w, format);
    // A null clip means the whole surface, while a pointer to an empty rectangle gives a DC that
    // can draw nothing.
    dc.clip = clip ? *clip : RECT{0, 0, dc.surface->width(), dc.surface->height()};
    dc.painting = painting;
  }
  // Registered after the state lock is dropped, so the registry mutex is not taken inside it here.
  return register_dc(std::move(dc));
}

// Sends WM_ERASEBKGND with a DC clipped to `clip`; true when the window erased.
bool erase_background(HWND h, const RECT& clip) {
  // This DC exists only for the one message and is released whatever the window answers. Callers
  // must not hold the state lock, because window_dc and send take it themselves.
  HDC dc = window_dc(h, false, &clip);
  if (!dc) return false;
  bool ok = true;
  bool erased = send(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0, INFINITE, ok) != 0;
  release_dc(dc);
  return erased;
}

}  // namespace

// Adds to the update region and queues the window for WM_PAINT. Invalidating {0, 0, 10, 10} and
// then {20, 20, 30, 30} leaves {0, 0, 30, 30}. A rectangle that misses the client area changes
// nothing and wakes nobody.
void invalidate(Lock& lock, Window& w, const RECT* client_rect, bool erase) {
  SIZE size = client_size(w);
  RECT r = client_rect ? clip_to(*client_rect, size) : RECT{0, 0, size.cx, size.cy};
  if (empty(r)) return;
  if (w.has_update) {
    UnionRect(&w.update, &w.update, &r);
  } else {
    w.update = r;
    w.has_update = true;
  }
  // Once an erase has been asked for, a later invalidation without one does not cancel it.
  w.erase = w.erase || erase;
  // The window is listed once however often it is invalidated, and keeps its place in the painting
  // order.
  if (ThreadQueue* q = find_queue(lock, w.thread))
    if (std::find(q->paint.begin(), q->paint.end(), w.handle) == q->paint.end()) q->paint.push_back(w.handle);
  hub_wake_thread(w.thread);
}

// Removes `v` from the update region, or all of it when `v` is null. With an update of {0, 0, 100,
// 100}, validating {0, 0, 100, 40} moves the top to 40. Validating {10, 0, 100, 40} changes
// nothing, because what remains still has the same bounding rectangle.
void validate(Lock& lock, Window& w, const RECT* v) {
  if (!w.has_update) return;
  if (v) {
    RECT& u = w.update;
    bool covers_x = v->left <= u.left && v->right >= u.right;
    bool covers_y = v->top <= u.top && v->bottom >= u.bottom;
    if (!(covers_x && covers_y)) {
      // Only a validated band that cuts one side off whole shrinks the bounding rectangle.
      if (covers_x && v->top <= u.top && v->bottom > u.top) u.top = v->bottom;
      else if (covers_x && v->bottom >= u.bottom && v->top < u.bottom) u.bottom = v->top;
      else if (covers_y && v->left <= u.left && v->right > u.left) u.left = v->right;
      else if (covers_y && v->right >= u.right && v->left < u.right) u.right = v->left;
      return;
    }
  }
  w.has_update = false;
  w.erase = false;
  w.update = {0, 0, 0, 0};
  // Off the paint list, the window gets no further WM_PAINT until it is invalidated again.
  forget_paint(lock, w);
}

// Picks the first paintable window in the order they were invalidated. Hidden windows are passed
// over but stay listed, so they are painted once they become visible. Nothing is removed here, so
// the same window is returned until its region is validated.
HWND window_to_paint(Lock& lock, ThreadQueue& q, HWND filter) {
  for (HWND h : q.paint) {
    Window* w = find_window(lock, h);
    if (!w || !w->has_update || w->destroying) continue;
    if ((!filter || filter == h) && effectively_visible(lock, *w)) return h;
  }
  return nullptr;
}

void forget_paint(Lock& lock, Window& w) {
  if (ThreadQueue* q = find_queue(lock, w.thread)) std::erase(q->paint, w.handle);
}

void resize_surface(Lock& lock, Window& w) {
  // A window that has not drawn yet has no surface and gets one with its first DC. Passing the
  // current format lets the overlapping pixels survive.
  if (w.surface) surface_of(lock, w, w.surface->format());
}

std::function<bool(HDC, const RECT&, HBRUSH)> background_eraser() {
  auto& r = dc_registry();
  std::lock_guard g(r.m);
  // Returned by value so that the caller runs it without holding the registry mutex.
  return r.eraser;
}

// Sends WM_PAINT straight to the window, ahead of anything posted, and only if it is visible with
// an update pending. The lock is dropped first because send takes it again.
void paint_now(HWND h) {
  {
    auto lock = lock_state();
    Window* w = find_window(lock, h);
    if (!w || !w->has_update || !effectively_visible(lock, *w)) return;
  }
  bool ok = true;
  send(h, WM_PAINT, 0, 0, INFINITE, ok);
}

}  // namespace win

std::shared_ptr<Surface> window_surface(HWND h) {
  PixelFormat format = screen_pixel_format();
  auto lock = win::lock_state();
  win::Window* w = win::find_window(lock, h);
  return w ? win::surface_of(lock, *w, format) : nullptr;
}

}  // namespace platform

using namespace platform;
using namespace platform::win;

HDC BeginPaint(HWND h, LPPAINTSTRUCT ps) {
  if (!ps) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  RECT paint{0, 0, 0, 0};
  bool erase = false;
  {
    auto lock = lock_state();
    Window* w = window_or_error(lock, h);
    if (!w) return nullptr;
    if (w->has_update) {
      paint = w->update;
      erase = w->erase;
    }
    // Validated before any message is sent, so whatever is invalidated during the erase or the
    // paint counts as a new update and brings another WM_PAINT. The rectangle and erase flag must
    // be read first, since this clears them.
    validate(lock, *w, nullptr);
  }
  // With no update pending the clip is empty: the caller still gets a DC, but drawing on it
  // changes no pixels.
  HDC dc = window_dc(h, true, &paint);
  if (!dc) return nullptr;
  // The background is erased before BeginPaint returns, on the DC the paint will use.
  bool erased = false;
  if (erase) {
    bool ok = true;
    erased = send(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0, INFINITE, ok) != 0;
  }
  *ps = PAINTSTRUCT{};
  ps->hdc = dc;
  // Stays set when the window returned 0 to WM_ERASEBKGND, which tells the painter to fill the
  // background itself.
  ps->fErase = erase && !erased;
  ps->rcPaint = paint;
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
  // Only the DC is left to release, since BeginPaint already validated the region.
  if (ps && ps->hdc) release_dc(ps->hdc);
  return TRUE;
}

HDC GetDC(HWND h) { return window_dc(h, false, nullptr); }

HDC GetWindowDC(HWND h) { return window_dc(h, false, nullptr); }

int ReleaseDC(HWND, HDC dc) { return release_dc(dc) ? 1 : 0; }

BOOL InvalidateRect(HWND h, const RECT* rect, BOOL erase) {
  auto lock = lock_state();
  if (!h) {
    // Every window of the program.
    for (auto& [key, w] : state().windows)
      if (w->handle != state().desktop) invalidate(lock, *w, nullptr, erase);
    return TRUE;
  }
  Window* w = window_or_error(lock, h);
  if (!w) return FALSE;
  invalidate(lock, *w, rect, erase);
  return TRUE;
}

BOOL ValidateRect(HWND h, const RECT* rect) {
  auto lock = lock_state();
  if (!h) return TRUE;
  Window* w = window_or_error(lock, h);
  if (!w) return FALSE;
  validate(lock, *w, rect);
  return TRUE;
}

BOOL GetUpdateRect(HWND h, LPRECT rect, BOOL erase) {
  RECT update{0, 0, 0, 0};
  bool has = false, pending_erase = false;
  {
    auto lock = lock_state();
    Window* w = window_or_error(lock, h);
    if (!w) return FALSE;
    has = w->has_update;
    if (has) update = w->update;
    pending_erase = has && w->erase;
    // Cleared under the lock before the erase is sent, so a later BeginPaint does not erase again.
    // The update region itself stays pending.
    if (erase && pending_erase) w->erase = false;
  }
  if (erase && pending_erase) erase_background(h, update);
  if (rect) *rect = update;
  return has ? TRUE : FALSE;
}

BOOL RedrawWindow(HWND h, const RECT* rect, HRGN, UINT flags) {
  std::vector<HWND> targets;
  {
    auto lock = lock_state();
    if (!h) h = desktop_window(lock);
    Window* w = window_or_error(lock, h);
    if (!w) return FALSE;
    // Handles are kept rather than pointers, because a window may be destroyed while an earlier
    // one in the list paints with the lock released.
    targets = (flags & RDW_ALLCHILDREN) ? subtree(lock, *w) : std::vector<HWND>{h};
    for (HWND t : targets) {
      Window* tw = find_window(lock, t);
      if (!tw) continue;
      const RECT* part = t == h ? rect : nullptr;  // a region is taken as the whole window
      if (flags & RDW_INVALIDATE) invalidate(lock, *tw, part, (flags & RDW_ERASE) != 0);
      if (flags & RDW_VALIDATE) validate(lock, *tw, part);
      // Comes after the invalidation, so RDW_NOERASE wins when RDW_ERASE is given too.
      if (flags & RDW_NOERASE) tw->erase = false;
    }
  }
  if (flags & RDW_UPDATENOW) {
    for (HWND t : targets) paint_now(t);
  } else if (flags & RDW_ERASENOW) {
    for (HWND t : targets) {
      RECT update{};
      bool pending = false;
      {
        auto lock = lock_state();
        Window* tw = find_window(lock, t);
        pending = tw && tw->has_update && tw->erase;
        if (pending) {
          update = tw->update;
          // Taken off before the message goes out, so the background is not erased a second time
          // at the next paint.
          tw->erase = false;
        }
      }
      if (pending) erase_background(t, update);
    }
  }
  return TRUE;
}

BOOL UpdateWindow(HWND h) {
  {
    auto lock = lock_state();
    // Checked here only to report a bad handle. A valid window with nothing to paint still returns
    // TRUE.
    if (!window_or_error(lock, h)) return FALSE;
  }
  paint_now(h);
  return TRUE;
}
