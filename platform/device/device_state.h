// Small states that the device keeps for every program of it: the system power state and the
// display's power. Each is one word in a file of the device folder, written whole under a
// temporary name and renamed, so a program reads the word the last one wrote and never half of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform {

class Device;

// The word of `file` in the device folder; none when the file is missing or empty.
std::optional<std::string> read_device_word(const Device& device, std::string_view file);
Result<void> write_device_word(const Device& device, std::string_view file, std::string_view word);

// The display's power, device-wide: on until something turns it off.
bool display_power_on(const Device& device);
// Changes it for every program of the device; the journal records the change as "display.power".
Result<void> set_display_power(const Device& device, bool on);

}  // namespace platform
