// The device journal: one JSON object a line, for what the platform did on behalf of programs
// that a person would see or hear (programs started, calls placed, messages sent, LEDs).
// Secrets never reach it: callers mask them before recording.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

class Device;

// Appends {"time": utc ms, "pid": ..., "program": ..., "event": event, ...fields}.
void journal(std::string_view event, nlohmann::json fields = nlohmann::json::object());
void journal(const Device& device, std::string_view event, nlohmann::json fields);

// Every record of the device's journal, oldest first; lines that do not parse are skipped.
std::vector<nlohmann::json> read_journal(const Device& device);

}  // namespace platform
