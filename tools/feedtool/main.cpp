// feedtool: the feed reader's parts on the command line, for people and tests. It runs on the
// device named by DEVICE_ROOT (default ./device), as the other tools do.
//
//   feedtool get URL [--text | --xml | --file PATH] [--auth USER:PASSWORD PREFIX] [--timeout S]
//   feedtool --help
#include <cstdio>
#include <cstring>

#include "tools/feedtool/commands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* const* usage;
};

constexpr Command kCommands[] = {
    {"get", FeedtoolGet, &kFeedtoolGetUsage},
};

void print_usage(std::FILE* out) {
  std::fputs("usage:\n", out);
  for (const auto& c : kCommands) std::fputs(*c.usage, out);
  std::fputs("  feedtool --help\n", out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    print_usage(stdout);
    return 0;
  }
  if (argc >= 2)
    for (const auto& c : kCommands)
      if (!std::strcmp(argv[1], c.name)) return c.run(argc - 2, argv + 2);
  if (argc >= 2) std::fprintf(stderr, "feedtool: unknown command %s\n", argv[1]);
  print_usage(stderr);
  return 2;
}
