// The feed tool's subcommands. Each lives in a cmd_*.cpp file and registers itself with a static
// FeedCommand object, so adding a command touches no other file. Paths are phone paths of the
// current device (DEVICE_ROOT).
#pragma once

#include <string>
#include <vector>

namespace feedtool {

using Args = std::vector<std::string>;
using Handler = int (*)(const Args& args);  // the arguments after the command's name

struct FeedCommand {
  FeedCommand(const char* name, const char* usage, Handler handler);
};

// Prints "feedtool: TEXT" to stderr and returns 1.
int fail(const std::string& text);
// Prints the command's usage to stderr and returns 2.
int usage_error(const char* usage);

// A command-line argument (UTF-8) as a phone path.
std::u16string phone_path(const std::string& argument);
// A text of the model as UTF-8 for printing.
std::string printable(const std::u16string& text);

}  // namespace feedtool
