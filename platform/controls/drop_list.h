// How a combo box and the list box it drops down speak to each other. The dropped list is a
// "LISTBOX" popup that does not take activation; it holds the pen capture while it is open.
#pragma once

#include "platform/api/user.h"

namespace platform::controls {

// To the list: wParam is the combo box that dropped it.
constexpr UINT kDropListOwner = WM_USER + 0x7A0;
// To the combo box: the pen chose line wParam (lifted over it).
constexpr UINT kDropListChosen = WM_USER + 0x7A1;
// To the combo box: the pen went down outside the list.
constexpr UINT kDropListCancel = WM_USER + 0x7A2;

}  // namespace platform::controls
