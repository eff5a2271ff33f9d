/*
 * Keeps one replaceable filter function behind a mutex and offers it key-down and key-up messages;
 * with none installed, no message is taken.
 */
#include "platform/win/key_filter.h"

#include <mutex>

namespace platform {

namespace {

struct Filter {
  std::mutex mutex;
  std::function<bool(const MSG&)> filter;
};

Filter& slot() {
  static Filter* f = new Filter();
  return *f;
}

}  // namespace

void set_key_filter(std::function<bool(const MSG&)> filter) {
  std::lock_guard g(slot().mutex);
  slot().filter = std::move(filter);
}

bool win::filter_key(const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP) return false;
  std::function<bool(const MSG&)> f;
  {
    std::lock_guard g(slot().mutex);
    // Copied out so the filter runs unlocked and may itself call set_key_filter.
    f = slot().filter;
  }
  return f && f(msg);
}

}  // namespace platform
