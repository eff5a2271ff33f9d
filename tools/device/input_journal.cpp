/*
 * Builds one JSON object for each input and hands it to platform::journal under the event name
 * input.pen, input.key or input.char. The functions share no state.
 */
#include "tools/device/input_journal.h"

#include "platform/device/journal.h"

namespace device_tool {

void journal_pen(std::string_view source, std::string_view action, const Points& points) {
  nlohmann::json at = nlohmann::json::array();
  // Starting from an explicit array keeps an empty point list as [] instead of null.
  for (auto [x, y] : points) at.push_back({x, y});
  platform::journal("input.pen", {{"source", source}, {"action", action}, {"points", std::move(at)}});
}

void journal_key(std::string_view source, unsigned virtual_key, std::string_view action, int repeat) {
  nlohmann::json record = {{"source", source}, {"key", virtual_key}, {"action", action}};
  // Left out at 1: a repeat of 3 adds "repeat": 3.
  if (repeat > 1) record["repeat"] = repeat;
  platform::journal("input.key", std::move(record));
}

void journal_char(std::string_view source, std::string_view text) {
  platform::journal("input.char", {{"source", source}, {"text", text}});
}

}  // namespace device_tool
