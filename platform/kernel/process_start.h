// The one way programs start on the device: CreateProcess and ShellExecuteEx both end here.
//
// Programs are started by the device server (it is their parent), so that their process
// handles work in every program of the device. A started program gets, besides the starter's
// environment:
//   DEVICE_ROOT         the device folder
//   PHONE_PROGRAM       its phone path, e.g. "\Windows\iexplore.exe"
//   PHONE_COMMAND_LINE  its command line exactly as given (UTF-8), without the program's name
//   PHONE_SHOW_COMMAND  the show command, e.g. 5 (SW_SHOW)
//   PHONE_THREAD_ID     the id of its main thread
//   PHONE_EXIT_FD       the descriptor on which it reports its 32-bit exit code
// The host executable is started directly (posix_spawn, no shell) with only its own path as
// argument and no descriptor of the starter beyond the standard three (the starter's own).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/device/paths.h"
#include "platform/kernel/process_handle.h"

namespace platform {

inline constexpr const char* kEnvCommandLine = "PHONE_COMMAND_LINE";
inline constexpr const char* kEnvShowCommand = "PHONE_SHOW_COMMAND";
inline constexpr const char* kEnvThreadId = "PHONE_THREAD_ID";
inline constexpr const char* kEnvExitFd = "PHONE_EXIT_FD";
inline constexpr const char* kEnvProgram = "PHONE_PROGRAM";

struct StartRequest {
  std::u16string program;        // phone program name or path, as the starter gave it
  std::u16string command_line;   // handed over exactly
  int show_command = 5;          // SW_SHOW
  std::optional<PhonePath> first_folder;  // searched first for a name without a folder
};

class Device;

// What a start would run: the program's phone file and the host executable it maps to.
struct PlannedStart {
  PhonePath program;
  std::string host;
};

// Finds the program, asks the "process.start" fault site (subject: its phone path) and maps it
// through the program table. Errors as start_program's.
Result<PlannedStart> plan_program_start(const Device& device, const StartRequest& request);
// The environment of a started program: this process's, without the platform's own variables,
// plus DEVICE_ROOT, PHONE_PROGRAM, PHONE_COMMAND_LINE and PHONE_SHOW_COMMAND (the starter of
// the process adds PHONE_THREAD_ID and PHONE_EXIT_FD).
std::vector<std::string> program_environment(const Device& device, const PhonePath& program,
                                             std::u16string_view command_line, int show_command);
// The journal's "process.start" record.
void journal_program_start(const Device& device, const PhonePath& program, std::u16string_view command_line,
                           DWORD process_id, DWORD thread_id, int show_command);

struct StartedProgram {
  std::shared_ptr<ProcessObject> process;
  PhonePath phone_path;
};

// Finds the program, asks the "process.start" fault site (subject: its phone path), maps it
// through the program table, starts it and journals "process.start". A failed start journals
// nothing. Errors: ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND (no such phone file, or the
// table's host executable does not exist), ERROR_BAD_EXE_FORMAT (a file the table does not map),
// ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER (a command line too long for the host to pass on),
// or an injected error.
Result<StartedProgram> start_program(const StartRequest& request);

}  // namespace platform
