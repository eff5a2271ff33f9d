// Channel updates: the progress message to a window, and the texts its (17, text) messages
// point at.
#pragma once

#include <string_view>

#include "platform/api/types.h"

// Progress of an update, posted to a window: wParam 16 with the percent, 17 with a pointer to
// the text now worked on, 255 when finished with the result.
inline constexpr UINT WM_RSS_PROGRESS = 0x7500;
inline constexpr WPARAM kProgressPercent = 16;
inline constexpr WPARAM kProgressText = 17;
inline constexpr WPARAM kProgressFinished = 255;

// The channel's stored articles could not be read: the update leaves its file alone.
inline constexpr LONG kRssUnreadableChannel = -22;

// The texts posted with (17, text) live on after the update: each run that posts keeps its
// texts until two later runs have begun, so a window that handles its queue late still reads
// them. A run begins with BeginProgressRun; KeepProgressText gives the pointer to post.
void BeginProgressRun();
const char16_t* KeepProgressText(std::u16string_view text);
