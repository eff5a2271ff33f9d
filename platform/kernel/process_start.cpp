/*
 * Starts phone programs, for CreateProcessW and for other callers of start_program. A StartRequest
 * is planned first (file found, fault site asked, host executable looked up), then the environment
 * is built, the device server spawns the host, and the journal record comes last, because it needs
 * the new process and thread ids. The program learns its phone path, command line and show command
 * from environment variables, not from host arguments.
 */
#include "platform/kernel/process_start.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/api/kernel.h"
#include "platform/base/faults.h"
#include "platform/base/handles.h"
#include "platform/base/ids.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/journal.h"
#include "platform/kernel/program_table.h"
#include "platform/server/processes.h"

extern char** environ;

namespace platform {

namespace {

bool is_own_variable(std::string_view entry) {
  for (const char* name : {"DEVICE_ROOT", kEnvProgram, kEnvCommandLine, kEnvShowCommand, kEnvThreadId, kEnvExitFd}) {
    std::size_t n = std::strlen(name);
    // The '=' must follow the name directly, so a variable that merely begins like one of these,
    // such as DEVICE_ROOT_OLD=x, is still inherited.
    if (entry.size() > n && entry.compare(0, n, name) == 0 && entry[n] == '=') return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> program_environment(const Device& device, const PhonePath& program,
                                             std::u16string_view command_line, int show_command) {
  std::vector<std::string> env;
  // This process may itself be a started program. Without the filter its child would get two
  // DEVICE_ROOT entries, and a lookup could find the old one.
  for (char** e = environ; e && *e; ++e)
    if (!is_own_variable(*e)) env.emplace_back(*e);
  env.push_back("DEVICE_ROOT=" + device.root().string());
  env.push_back(std::string(kEnvProgram) + "=" + utf16_to_utf8(program.str()));
  env.push_back(std::string(kEnvCommandLine) + "=" + utf16_to_utf8(command_line));
  env.push_back(std::string(kEnvShowCommand) + "=" + std::to_string(show_command));
  return env;
}

Result<PlannedStart> plan_program_start(const Device& device, const StartRequest& request) {
  FindOptions find;
  find.first_folder = request.first_folder;
  auto program = find_phone_file(device, request.program, find);
  if (!program) return Error{program.error()};
  // Asked only after the file is found, so the subject is the path as resolved, not the starter's
  // spelling, and a missing program reports its own error.
  if (auto injected = injected_fault("process.start", program->str())) return Error{*injected};
  auto host = host_program_for(device, *program);
  if (!host) return Error{ERROR_BAD_EXE_FORMAT};
  return PlannedStart{std::move(*program), std::move(*host)};
}

void journal_program_start(const Device& device, const PhonePath& program, std::u16string_view command_line,
                           DWORD process_id, DWORD thread_id, int show_command) {
  journal(device, "process.start",
          {{"path", utf16_to_utf8(program.str())},
           {"command_line", utf16_to_utf8(command_line)},
           {"process_id", process_id},
           {"thread_id", thread_id},
           {"show_command", show_command}});
}

Result<StartedProgram> start_program(const StartRequest& request) {
  auto device_opened = open_current_device();
  if (!device_opened) return Error{device_opened.error()};
  const Device& device = **device_opened;

  auto planned = plan_program_start(device, request);
  if (!planned) return Error{planned.error()};
  auto env = program_environment(device, planned->program, request.command_line, request.show_command);
  auto process = server::spawn_program(planned->host, std::move(env));
  if (!process) return Error{process.error()};
  journal_program_start(device, planned->program, request.command_line, (*process)->id(),
                        (*process)->primary_thread()->id(), request.show_command);
  // The path is moved out only here, after the environment and the journal have used it.
  return StartedProgram{std::move(*process), std::move(planned->program)};
}

}  // namespace platform

using namespace platform;

namespace {

constexpr DWORD kUnsupportedCreationFlags = 0x00000001 | 0x00000002 | 0x00000004;  // debugging, suspended

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

// Without an image name, the first word of the command line names the program.
void split_image_from(std::u16string_view text, std::u16string& image, std::u16string& rest) {
  // For the text "\My App\a.exe" -x 1, with its quotes, image becomes \My App\a.exe and rest
  // becomes -x 1. Text of blanks only gives an empty image and an empty rest.
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  std::size_t end;
  if (i < text.size() && text[i] == u'"') {
    auto close = text.find(u'"', i + 1);
    // Without a closing quote, all that follows the opening one is the image, and rest stays
    // empty.
    image = text.substr(i + 1, close == std::u16string_view::npos ? std::u16string_view::npos : close - i - 1);
    end = close == std::u16string_view::npos ? text.size() : close + 1;
  } else {
    end = i;
    while (end < text.size() && !is_blank(text[end])) ++end;
    image = text.substr(i, end - i);
  }
  while (end < text.size() && is_blank(text[end])) ++end;
  rest = text.substr(end);
}

}  // namespace

BOOL CreateProcessW(LPCWSTR image_name, LPCWSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD creation_flags, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION process_info) {
  if ((!image_name || !*image_name) && (!command_line || !*command_line)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Flags outside this mask are accepted and have no effect.
  if (creation_flags & kUnsupportedCreationFlags) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // The startup info is not read, so show_command keeps its default of 5.
  StartRequest request;
  // With an image name the command line is passed on whole, even if its first word repeats the
  // program's name.
  if (image_name && *image_name) {
    request.program = u16_view(image_name);
    request.command_line = u16_view(command_line);
  } else {
    split_image_from(u16_view(command_line), request.program, request.command_line);
  }
  auto started = start_program(request);
  if (!started) return fail_with(started, FALSE);
  // A null process_info is allowed: the program runs, but the caller gets no handles or ids.
  if (process_info) {
    // The process and its main thread get a handle each, and the caller has to close both.
    process_info->hProcess = insert_handle(started->process);
    process_info->hThread = insert_handle(started->process->primary_thread());
    process_info->dwProcessId = started->process->id();
    process_info->dwThreadId = started->process->primary_thread()->id();
  }
  return TRUE;
}
