/*
 * Works out a vertical scroll bar as a plain value and keeps nothing between calls. A caller
 * builds one with vertical_scroll_bar, draws it, and asks it what a tap or a dragged thumb means.
 * scrolled_position turns the request into a new first line, after which the bar has to be built
 * again, since its thumb doesn't follow.
 */
#include "platform/controls/scroll_bar.h"

#include <algorithm>

#include "platform/controls/control_support.h"

namespace platform::controls {

namespace {

// Right and bottom edges are outside, so a point between two adjoining parts belongs to just one.
bool inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The thumb never gets shorter than this, so it stays tappable in a long list.
constexpr int kMinThumb = 8;

}  // namespace

int scroll_bar_width() {
  int w = GetSystemMetrics(SM_CXVSCROLL);
  return w > 0 ? w : 13;
}

ScrollBar vertical_scroll_bar(const RECT& client, int total, int page, int position) {
  ScrollBar s;
  s.total = std::max(0, total);
  s.page = std::max(1, page);
  s.position = std::clamp(position, 0, std::max(0, s.total - s.page));
  const int width = scroll_bar_width();
  s.bar = {std::max(client.left, client.right - width), client.top, client.right, client.bottom};
  const int height = client.bottom - client.top;
  // A short bar splits its height between the arrows: height 20 and width 13 give 10 each, leaving
  // no track and so no thumb.
  const int arrow = std::min(width, height / 2);
  s.up = {s.bar.left, s.bar.top, s.bar.right, s.bar.top + arrow};
  s.down = {s.bar.left, s.bar.bottom - arrow, s.bar.right, s.bar.bottom};
  const int track = s.track_length();
  if (s.total > s.page && track > 0) {
    // Track 100, page 10 and total 40 give a thumb of 25; position 15 of 30 puts it 75 * 15 / 30 =
    // 37 below the track's top. The inner min keeps the clamp bounds in order on a tiny track.
    const int length = std::clamp(track * s.page / s.total, std::min(kMinThumb, track), track);
    const int range = s.total - s.page;
    const int top = s.track_top() + (track - length) * s.position / range;
    s.thumb = {s.bar.left, top, s.bar.right, top + length};
  }
  return s;
}

std::optional<WORD> ScrollBar::hit(POINT p) const {
  if (!inside(bar, p)) return std::nullopt;
  if (inside(up, p)) return SB_LINEUP;
  if (inside(down, p)) return SB_LINEDOWN;
  // scrolled_position has no case for SB_ENDSCROLL, so such a tap doesn't move the list.
  if (!scrollable()) return SB_ENDSCROLL;
  if (p.y < thumb.top) return SB_PAGEUP;
  if (p.y >= thumb.bottom) return SB_PAGEDOWN;
  return SB_THUMBTRACK;
}

int ScrollBar::position_for_thumb(int thumb_top) const {
  const int free = track_length() - (thumb.bottom - thumb.top);
  if (free <= 0) return 0;
  const int range = total - page;
  const int offset = std::clamp(thumb_top - track_top(), 0, free);
  // Adding half of free rounds to the nearest line: offset 37 of 75 over 30 lines gives 1147 / 75
  // = 15, where truncation would give 14.
  return (offset * range + free / 2) / free;
}

int scrolled_position(WORD request, int position, int page, int total, int thumb_position) {
  const int last = std::max(0, total - std::max(1, page));
  switch (request) {
    case SB_LINEUP: position -= 1; break;
    case SB_LINEDOWN: position += 1; break;
    case SB_PAGEUP: position -= std::max(1, page); break;
    case SB_PAGEDOWN: position += std::max(1, page); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: position = thumb_position; break;
    case SB_TOP: position = 0; break;
    case SB_BOTTOM: position = last; break;
    default: break;
  }
  // Applies to unknown requests too, so a position left past the end by a shrunken list is pulled
  // back.
  return std::clamp(position, 0, last);
}

void draw_scroll_bar(HDC dc, const ScrollBar& s) {
  fill_colour(dc, s.bar, GetSysColor(COLOR_SCROLLBAR));
  const COLORREF face = GetSysColor(COLOR_BTNFACE), edge = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF ink = GetSysColor(s.scrollable() ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  auto box = [&](const RECT& r) {
    fill_colour(dc, r, edge);
    RECT in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    if (in.right > in.left && in.bottom > in.top) fill_colour(dc, in, face);
  };
  box(s.up);
  box(s.down);
  draw_arrow(dc, s.up, true, ink);
  draw_arrow(dc, s.down, false, ink);
  if (s.scrollable()) box(s.thumb);
}

}  // namespace platform::controls
