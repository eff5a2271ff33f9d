// A look at key messages before they reach their window: the shell's soft-key bar takes the soft
// keys and the keys it overrides this way, as the phone's shell did.
#pragma once

#include <functional>

#include "platform/api/user.h"

namespace platform {

// The filter answers true when it took the message (it is then not delivered). One filter per
// process; installing another replaces it.
void set_key_filter(std::function<bool(const MSG&)> filter);

namespace win {
// Offers a key message to the filter; true when taken.
bool filter_key(const MSG& msg);
}  // namespace win

}  // namespace platform
