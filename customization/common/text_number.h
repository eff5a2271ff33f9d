// Whole numbers read from configuration text the way the C library's wide conversion does:
// leading blanks and one sign allowed, reading stops at the first character that is no digit,
// no digits give 0. Values beyond the 32-bit range stop at its ends.
#pragma once

#include <string_view>

#include "platform/api/types.h"

LONG TextToLong(std::u16string_view text);
