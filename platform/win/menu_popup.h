// The pop-up menu runner behind TrackPopupMenuEx, for the platform's own callers that know the
// menu's position (the soft-key bar passes its button's index).
#pragma once

#include "platform/api/user.h"

namespace platform {

// Runs `menu` as TrackPopupMenuEx does; WM_INITMENUPOPUP tells `window` the menu and
// `position` first. The command chosen, 0 for none.
UINT track_popup_menu(HMENU menu, UINT flags, int x, int y, HWND window, int position);

}  // namespace platform
