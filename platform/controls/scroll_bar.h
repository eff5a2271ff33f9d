// The vertical scroll bar a control draws at the right of its client area: the geometry of
// its arrows, track and thumb for a range of lines, what a tap on it asks for, and drawing.
#pragma once

#include <optional>

#include "platform/api/edit_list_combo.h"

namespace platform::controls {

struct ScrollBar {
  RECT bar{};    // the whole bar
  RECT up{};     // the arrow boxes at both ends
  RECT down{};
  RECT thumb{};  // empty when nothing can scroll
  int total = 0;  // lines in all
  int page = 0;   // lines shown
  int position = 0;  // the first line shown

  int track_top() const { return up.bottom; }
  int track_length() const { return down.top - up.bottom; }
  bool scrollable() const { return total > page && thumb.bottom > thumb.top; }

  // The request (SB_LINEUP ...; SB_THUMBTRACK for the thumb) of a tap at a client point, or
  // nothing when the point is outside the bar.
  std::optional<WORD> hit(POINT p) const;
  // The first line for the thumb's top dragged to `thumb_top`.
  int position_for_thumb(int thumb_top) const;
};

// The width of a scroll bar (SM_CXVSCROLL).
int scroll_bar_width();
// A bar along the right of `client`.
ScrollBar vertical_scroll_bar(const RECT& client, int total, int page, int position);
void draw_scroll_bar(HDC dc, const ScrollBar& bar);

// The first line after a scroll request, kept within 0 .. total - page.
int scrolled_position(WORD request, int position, int page, int total, int thumb_position);

}  // namespace platform::controls
