// The key names of htmlview's --keys lists: one table, used by every sub-command that takes
// keys and printed by `htmlview --keys`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace htmlview {

struct Key {
  enum class Kind { Key, Rotate, Pen } kind = Kind::Key;
  std::uint16_t code = 0;  // Kind::Key: the key code
  int x = 0, y = 0;        // Kind::Pen: the tap
};

// The keys of a comma-separated list ("down,down,select,pen:10,20"); an empty optional and the
// problem for a name that is not in the table.
std::optional<std::vector<Key>> parse_keys(const std::string& list, std::string& problem);
// The table as `htmlview --keys` prints it, one name a line.
std::string key_names();

// A whole decimal number in lo..hi (the sub-commands' numeric options), or nothing.
std::optional<int> whole_number(const char* text, long lo, long hi);

}  // namespace htmlview
