// The strip at the top of the device screen, as the phone's shell draws it: the foreground
// window's title on the left, the local time (hours and minutes) on the right, on the shell's
// dark colour. It is `[screen] taskbar_height` pixels high (26 when the profile does not say),
// the height programs' default windows leave free; programs do not paint over it.
#pragma once

#include <string_view>

#include "platform/api/types.h"
#include "platform/gdi/surface.h"

namespace platform::server {

inline constexpr COLORREF kTitleStripColour = 0x00402010;  // RGB(16, 32, 64)
inline constexpr COLORREF kTitleStripText = 0x00FFFFFF;

int title_strip_height();
// Draws the strip over the top of `screen`.
void draw_title_strip(Surface& screen, std::u16string_view title, const SYSTEMTIME& local_time);

}  // namespace platform::server
