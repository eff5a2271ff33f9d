// The device's idle timer: SystemIdleTimerReset counts each reset in the device folder (file
// "idle_resets"), so that every program of the device adds to one count.
#pragma once

#include <cstdint>

namespace platform {

class Device;

// The resets counted on the device so far.
std::uint64_t idle_timer_resets(const Device& device);

}  // namespace platform
