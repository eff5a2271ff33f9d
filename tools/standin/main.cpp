// standin: the platform programs that the system starts but does not include (browser, mail
// client, media player, CAB installer, dialler, messenger launcher ...). The program table maps
// each of their phone paths here. A stand-in records its start in the device journal and ends
// with 0. One that must do more (own a window of a class some program looks for, say) is told
// apart by its phone file name, after its start is recorded.
#include <cstdio>
#include <string_view>

#include "platform/api/kernel.h"
#include "platform/base/text.h"
#include "platform/device/journal.h"
#include "platform/kernel/command_line.h"

int main(int argc, char** argv) {
  // Run by hand; on the device a program's command line never comes through argv.
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::puts("usage: standin (started by the device for a platform program that the program table maps here;\n"
              "records its phone path and command line in the journal as \"standin.start\" and ends with 0)");
    return 0;
  }
  const auto& start = platform::program_start();
  platform::journal("standin.start", {{"path", platform::utf16_to_utf8(start.phone_path)},
                                      {"command_line", platform::utf16_to_utf8(GetCommandLineW())}});
  return 0;
}
