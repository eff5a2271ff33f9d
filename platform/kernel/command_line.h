// How this program was started on the device. A program's main reads its command line here
// (or through GetCommandLineW), never from argv:
//
//   int main() {
//     const auto& start = platform::program_start();
//     return WinMain(instance, nullptr, GetCommandLineW(), start.show_command);
//   }
//
// Started by the platform, the values come from PHONE_COMMAND_LINE, PHONE_PROGRAM and
// PHONE_SHOW_COMMAND. Started from a host shell instead, the command line is the arguments
// joined by single blanks, the phone path is empty and the show command is SW_SHOW.
//
// A program that links this unit reports its whole 32-bit exit code (the value returned from
// main or given to exit()) to the program that started it; one that ends through _exit() or a
// signal reports only what the host keeps of it.
#pragma once

#include <string>

namespace platform {

struct ProgramStart {
  std::u16string command_line;  // exactly as the starter gave it, without the program's name
  std::u16string phone_path;    // e.g. "\Windows\iexplore.exe"
  int show_command;             // SW_HIDE, SW_SHOW ...
};

const ProgramStart& program_start();

}  // namespace platform
