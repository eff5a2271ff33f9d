// The ids the feed reader's code takes from its language modules; every shipped module holds
// each of them.
#pragma once

#include "platform/api/types.h"

namespace pelmo_resources {

// Strings: the language's own name (the language list), the program's title.
inline constexpr UINT kStrings[] = {1, 56504};
// Dialog templates and soft-key menus of the reader's windows (none of the building blocks
// names one of its own; each dialog adds its ids here).
inline constexpr UINT kDialogs[] = {0};
inline constexpr UINT kMenus[] = {0};

}  // namespace pelmo_resources
