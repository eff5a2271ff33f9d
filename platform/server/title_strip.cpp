/*
 * Paints a bar across the top rows of a surface: the background first, then the clock at the
 * right, then the title in the width the clock leaves. The height is a setting of the current
 * device, cut to the surface's own height, and nothing is drawn when that comes to zero.
 */
#include "platform/server/title_strip.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/api/gdi.h"
#include "platform/api/user.h"
#include "platform/device/device.h"
#include "platform/gdi/dc.h"

namespace platform::server {

namespace {

constexpr int kMargin = 4;

}  // namespace

// Without a current device the height is 26, and a negative setting counts as 0.
int title_strip_height() {
  auto d = current_device();
  return static_cast<int>(std::max<long>(0, d ? d->setting_int("screen", "taskbar_height", 26) : 26));
}

void draw_title_strip(Surface& screen, std::u16string_view title, const SYSTEMTIME& local_time) {
  const int height = std::min(title_strip_height(), screen.height());
  if (height <= 0) return;
  // The DC draws into the screen's own pixels for the length of the call.
  auto target = std::make_shared<Surface>(
      Surface::view(screen.data(), screen.width(), screen.height(), screen.format(), screen.stride(), RowOrder::TopDown));
  HDC dc = create_surface_dc(target);
  if (!dc) return;
  RECT strip{0, 0, screen.width(), height};
  HBRUSH brush = CreateSolidBrush(kTitleStripColour);
  FillRect(dc, &strip, brush);
  DeleteObject(brush);
  HGDIOBJ old_font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kTitleStripText);
  // Five characters and the NUL. The remainders keep both numbers to two digits, so 9:05 gives
  // "09:05" and the copy below can take exactly five.
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02u:%02u", static_cast<unsigned>(local_time.wHour % 24),
                static_cast<unsigned>(local_time.wMinute % 60));
  const std::u16string time(clock, clock + 5);
  RECT time_box{kMargin, 0, screen.width() - kMargin, height};
  DrawTextW(dc, time.c_str(), static_cast<int>(time.size()), &time_box, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  // The title keeps clear of the time and ends in an ellipsis when it does not fit.
  RECT measure{0, 0, 0, 0};
  DrawTextW(dc, time.c_str(), static_cast<int>(time.size()), &measure, DT_CALCRECT | DT_SINGLELINE);
  // On a 240 pixel screen with a time 40 wide, the time starts at 196 and the title box runs from
  // 4 to 188, a gap of two margins.
  RECT title_box{kMargin, 0, screen.width() - kMargin - measure.right - 2 * kMargin, height};
  if (!title.empty() && title_box.right > title_box.left)
    DrawTextW(dc, title.data(), static_cast<int>(title.size()), &title_box,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, old_font);
  DeleteDC(dc);
}

}  // namespace platform::server
