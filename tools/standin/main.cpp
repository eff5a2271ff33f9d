// standin: the platform programs that the system starts but does not include (browser, mail
// client, media player, CAB installer, dialler, messenger launcher ...). The program table maps
// each of their phone paths here. A stand-in records its start in the device journal and ends
// with 0. One that must do more (own a window of a class some program looks for, say) is told
// apart by its phone file name, after its start is recorded.
#include "platform/api/kernel.h"
#include "platform/base/text.h"
#include "platform/device/journal.h"
#include "platform/kernel/command_line.h"

int main() {
  const auto& start = platform::program_start();
  platform::journal("standin.start", {{"path", platform::utf16_to_utf8(start.phone_path)},
                                      {"command_line", platform::utf16_to_utf8(GetCommandLineW())}});
  return 0;
}
