// Messages from other programs, syncs, and the pictures of this process's top-level windows:
// what the device server's client needs from the windowing part.
#include <algorithm>
#include <cstring>

#include "platform/base/ids.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/threads.h"
#include "platform/win/paint_dc.h"
#include "platform/win/window_state.h"

namespace platform {

using namespace win;

DWORD post_from_elsewhere(HWND h, UINT message, WPARAM wparam, LPARAM lparam, const BeforeQueued& before,
                          Lock* held) {
  Lock own;
  if (!held) own = lock_state();
  Lock& lock = held ? *held : own;
  Window* w = find_window(lock, h);
  if (!w || w->thread == 0) return ERROR_INVALID_WINDOW_HANDLE;
  ThreadQueue* q = find_queue(lock, w->thread);
  if (!q) return ERROR_INVALID_WINDOW_HANDLE;
  MSG m{h, message, wparam, lparam, message_time(), state().pen};
  return post_to(lock, *q, m, QS_POSTMESSAGE, false, before) ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_QUOTA;
}

DWORD post_thread_from_elsewhere(DWORD thread, UINT message, WPARAM wparam, LPARAM lparam,
                                 const BeforeQueued& before) {
  auto lock = lock_state();
  ThreadQueue* q = thread ? queue_for_post(lock, thread) : nullptr;
  if (!q) return ERROR_INVALID_THREAD_ID;
  MSG m{nullptr, message, wparam, lparam, message_time(), state().pen};
  return post_to(lock, *q, m, QS_POSTMESSAGE, false, before) ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_QUOTA;
}

bool send_from_elsewhere(HWND h, UINT message, WPARAM wparam, LPARAM lparam,
                         std::function<void(bool delivered, LRESULT result)> answer, Lock* held) {
  {
    Lock own;
    if (!held) own = lock_state();
    Lock& lock = held ? *held : own;
    Window* w = find_window(lock, h);
    ThreadQueue* q = w && w->thread ? find_queue(lock, w->thread) : nullptr;
    if (q) {
      auto s = std::make_shared<SentMessage>(SentMessage{h, message, wparam, lparam});
      s->on_done = std::move(answer);
      q->sent.push_back(std::move(s));
      q->new_bits |= QS_SENDMESSAGE;
      hub_wake_thread(w->thread);
      return true;
    }
  }
  if (held) return false;
  answer(false, 0);
  return false;
}

bool wait_handling_sent(const std::function<bool()>& done, DWORD timeout_ms) {
  return wait_handling_sent(done, timeout_ms, -1, {});
}

bool wait_handling_sent(const std::function<bool()>& done, DWORD timeout_ms, int fd,
                        const std::function<bool()>& readable) {
  auto lock = lock_state();
  ThreadQueue& mine = own_queue(lock);
  const std::int64_t start = current_clock().tick_ms();
  for (;;) {
    if (done()) return true;
    // Another program (or thread) may send to this one while it waits: it answers them.
    if (run_sent_messages(lock, mine)) continue;
    DWORD remaining = INFINITE;
    if (timeout_ms != INFINITE) {
      const std::int64_t left = start + timeout_ms - current_clock().tick_ms();
      if (left <= 0) return false;
      remaining = static_cast<DWORD>(left);
    }
    if (fd >= 0)
      hub_wait_fd(lock, remaining, [&] { return done() || !mine.sent.empty(); }, fd, [&] {
        if (readable()) return true;
        fd = -1;
        return false;
      });
    else
      hub_wait(lock, remaining, [&] { return done() || !mine.sent.empty(); });
  }
}

namespace {

bool owns_windows(Lock&, DWORD thread) {
  for (auto& [key, w] : state().windows)
    if (w->thread == thread && !w->destroying) return true;
  return false;
}

// How often a wait for quiet looks at the timers again.
constexpr DWORD kQuietRecheckMs = 10;

// No timer of any thread of this process falls due within the next `quiet_ms` (one overdue
// counts as due now).
bool no_timer_within(Lock& lock, DWORD quiet_ms) {
  const std::int64_t now = current_clock().tick_ms();
  for (auto& [thread, q] : state().queues)
    if (auto due = win::next_timer_due(lock, *q); due && *due - now < static_cast<std::int64_t>(quiet_ms)) return false;
  return true;
}

bool drained(Lock& lock) {
  for (auto& [thread, q] : state().queues) {
    if (!q->posted.empty() || !q->sent.empty() || q->quit) return false;
    if (window_to_paint(lock, *q, nullptr)) return false;
    if (!q->waiting && owns_windows(lock, thread)) return false;
  }
  return true;
}

// Copies the visible part of `from` (at screen position `at`) into `into` (whose left-top is
// at screen position `origin`), within the screen rectangle `clip`.
void copy_into(Surface& into, POINT origin, const Surface& from, POINT at, RECT clip) {
  if (from.format() != into.format()) return;
  const int bytes = bits_per_pixel(from.format()) / 8;
  if (bytes == 0) return;
  RECT src{at.x, at.y, at.x + from.width(), at.y + from.height()};
  RECT dst{origin.x, origin.y, origin.x + into.width(), origin.y + into.height()};
  RECT r{};
  if (!IntersectRect(&r, &src, &clip) || !IntersectRect(&r, &r, &dst)) return;
  for (LONG y = r.top; y < r.bottom; ++y)
    std::memcpy(into.row(y - origin.y) + (r.left - origin.x) * bytes, from.row(y - at.y) + (r.left - at.x) * bytes,
                static_cast<std::size_t>(r.right - r.left) * bytes);
}

void fill(HDC dc, RECT r, int colour) {
  HBRUSH brush = CreateSolidBrush(GetSysColor(colour));
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// The non-client frame of `w` (at screen rectangle `outer`) into the picture, within `clip`:
// WS_BORDER's line in the window-frame colour, WS_CAPTION's bar in the caption colours (active
// when it is its thread's active window) with the window's text, WS_EX_CLIENTEDGE's sunken
// edge. It is drawn whole on a surface of the window's size and only its bands are copied, so
// the client area stays as the window's own surface has it.
void draw_frame(Lock& lock, const Window& w, RECT outer, Surface& into, POINT origin, RECT clip) {
  const RECT f = frame_insets(w);
  const int width = outer.right - outer.left, height = outer.bottom - outer.top;
  RECT visible{};
  if ((!f.left && !f.top && !f.right && !f.bottom) || width <= 0 || height <= 0 || !IntersectRect(&visible, &outer, &clip))
    return;
  auto frame = std::make_shared<Surface>(width, height, into.format());
  HDC dc = create_surface_dc(frame);
  if (!dc) return;
  RECT inner{0, 0, width, height};
  // A one-pixel line inside `r`: `before` along its top and left, `after` along its bottom and right.
  auto line_around = [&](RECT& r, int before, int after) {
    fill(dc, {r.left, r.top, r.right, r.top + 1}, before);
    fill(dc, {r.left, r.top, r.left + 1, r.bottom}, before);
    fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, after);
    fill(dc, {r.right - 1, r.top, r.right, r.bottom}, after);
    InflateRect(&r, -1, -1);
  };
  if (w.style & WS_BORDER) line_around(inner, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
  if ((w.style & WS_CAPTION) == WS_CAPTION) {
    const ThreadQueue* q = find_queue(lock, w.thread);
    const bool active = q && q->active == w.handle;
    RECT bar{inner.left, inner.top, inner.right, inner.top + GetSystemMetrics(SM_CYCAPTION)};
    fill(dc, bar, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    RECT text{bar.left + 3, bar.top, bar.right - 3, bar.bottom};
    DrawTextW(dc, w.text.c_str(), static_cast<int>(w.text.size()), &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    inner.top = bar.bottom;
  }
  if (w.ex_style & WS_EX_CLIENTEDGE) {  // sunken: shadows above and left, light below and right
    line_around(inner, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    line_around(inner, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
  }
  DeleteDC(dc);
  const POINT at{outer.left, outer.top};
  const RECT client{outer.left + f.left, outer.top + f.top, outer.right - f.right, outer.bottom - f.bottom};
  const RECT bands[] = {{outer.left, outer.top, outer.right, client.top},
                        {outer.left, client.bottom, outer.right, outer.bottom},
                        {outer.left, client.top, client.left, client.bottom},
                        {client.right, client.top, outer.right, client.bottom}};
  for (const RECT& band : bands) {
    RECT part{};
    if (IntersectRect(&part, &band, &visible)) copy_into(into, origin, *frame, at, part);
  }
}

void draw_tree(Lock& lock, Window& w, Surface& into, POINT origin, RECT clip) {
  draw_frame(lock, w, window_screen_rect(lock, w), into, origin, clip);
  POINT at = client_origin(lock, w);
  SIZE size = client_size(w);
  RECT client{at.x, at.y, at.x + size.cx, at.y + size.cy};
  if (!IntersectRect(&clip, &clip, &client)) return;
  if (w.surface) copy_into(into, origin, *w.surface, at, clip);
  // Children are kept top first: the bottom one is drawn first.
  for (auto it = w.children.rbegin(); it != w.children.rend(); ++it) {
    Window* c = find_window(lock, *it);
    if (c && (c->style & WS_VISIBLE) && !c->destroying) draw_tree(lock, *c, into, origin, clip);
  }
}

}  // namespace

bool wait_until_drained(DWORD timeout_ms, DWORD quiet_ms) {
  auto lock = lock_state();
  ++state().drain_waits;  // threads going idle wake this wait meanwhile
  bool done;
  if (quiet_ms == 0) {
    done = hub_wait(lock, timeout_ms, [&] { return drained(lock); }) || drained(lock);
  } else {
    // Time passing brings a timer within the quiet span without anyone saying so: the wait
    // looks again at least every few milliseconds.
    Clock& clock = current_clock();
    const std::int64_t start = clock.tick_ms();
    auto settled = [&] { return drained(lock) && no_timer_within(lock, quiet_ms); };
    for (;;) {
      const std::int64_t spent = clock.tick_ms() - start;
      if (timeout_ms != INFINITE && spent >= static_cast<std::int64_t>(timeout_ms)) {
        done = settled();
        break;
      }
      const DWORD left = timeout_ms == INFINITE ? INFINITE : static_cast<DWORD>(timeout_ms - spent);
      if (hub_wait(lock, std::min<DWORD>(left, kQuietRecheckMs), settled)) {
        done = true;
        break;
      }
    }
  }
  --state().drain_waits;
  return done;
}

std::vector<DWORD> queue_threads() {
  auto lock = lock_state();
  std::vector<DWORD> out;
  for (auto& [thread, q] : state().queues) out.push_back(thread);
  return out;
}

std::vector<TopLevelWindowInfo> own_top_levels() {
  auto lock = lock_state();
  std::vector<TopLevelWindowInfo> out;
  for (HWND h : state().top_levels)
    if (Window* w = find_window(lock, h); w && !w->destroying && h != state().desktop)
      out.push_back(describe_top_level(lock, *w));
  return out;
}

std::optional<TopLevelWindowInfo> own_top_level(HWND h) {
  auto lock = lock_state();
  Window* w = find_window(lock, h);
  if (!w || w->parent || w->destroying || h == state().desktop) return std::nullopt;
  return describe_top_level(lock, *w);
}

bool picture_of(HWND h, Surface& into) {
  auto lock = lock_state();
  Window* w = find_window(lock, h);
  if (!w || w->parent || h == state().desktop) return false;
  const RECT r = w->rect;
  into = Surface(std::max<LONG>(r.right - r.left, 0), std::max<LONG>(r.bottom - r.top, 0), screen_pixel_format());
  draw_tree(lock, *w, into, POINT{r.left, r.top}, r);
  return true;
}

}  // namespace platform
