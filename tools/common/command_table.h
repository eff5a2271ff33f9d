// The subcommands of a command-line tool by name, each with its usage line. Each cmd_*.cpp file
// of a tool adds its command from a static object, so adding one touches no other file.
#pragma once

#include <map>
#include <string>

namespace tool_common {

template <class Handler>
struct CommandEntry {
  const char* usage;
  Handler handler;
};

// The one table of the tool's commands for this kind of handler (filled before main runs).
template <class Handler>
std::map<std::string, CommandEntry<Handler>>& command_table() {
  static std::map<std::string, CommandEntry<Handler>> table;
  return table;
}

template <class Handler>
void add_command(const char* name, const char* usage, Handler handler) {
  command_table<Handler>()[name] = CommandEntry<Handler>{usage, handler};
}

// The command of that name; null when there is none.
template <class Handler>
const CommandEntry<Handler>* find_command(const std::string& name) {
  auto& table = command_table<Handler>();
  auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace tool_common
