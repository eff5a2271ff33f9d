#include "platform/kernel/process_start.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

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

extern char** environ;

namespace platform {

namespace {

// The child's descriptor for its exit report; every higher one is closed.
constexpr int kChildReportFd = 3;

struct Spawned {
  pid_t pid;
  int report_fd;  // read end of the exit report pipe
};

bool is_own_variable(std::string_view entry) {
  for (const char* name : {"DEVICE_ROOT", kEnvProgram, kEnvCommandLine, kEnvShowCommand, kEnvThreadId, kEnvExitFd}) {
    std::size_t n = std::strlen(name);
    if (entry.size() > n && entry.compare(0, n, name) == 0 && entry[n] == '=') return true;
  }
  return false;
}

std::vector<std::string> child_environment(const Device& device, const PhonePath& program, std::u16string_view command_line,
                                           int show_command, DWORD thread_id) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (!is_own_variable(*e)) env.emplace_back(*e);
  env.push_back("DEVICE_ROOT=" + device.root().string());
  env.push_back(std::string(kEnvProgram) + "=" + utf16_to_utf8(program.str()));
  env.push_back(std::string(kEnvCommandLine) + "=" + utf16_to_utf8(command_line));
  env.push_back(std::string(kEnvShowCommand) + "=" + std::to_string(show_command));
  env.push_back(std::string(kEnvThreadId) + "=" + std::to_string(thread_id));
  env.push_back(std::string(kEnvExitFd) + "=" + std::to_string(kChildReportFd));
  return env;
}

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

Result<Spawned> spawn_host(const std::string& executable, const std::vector<std::string>& env) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return Error{error_from_errno(errno)};

  FileActions files;
  posix_spawn_file_actions_adddup2(&files.actions, pipe_fds[1], kChildReportFd);
  posix_spawn_file_actions_addclosefrom_np(&files.actions, kChildReportFd + 1);

  // The child starts with no blocked signals and default dispositions, whatever the thread
  // that started it had.
  SpawnAttributes attrs;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attrs.attributes, &none);
  posix_spawnattr_setsigdefault(&attrs.attributes, &all);
  posix_spawnattr_setflags(&attrs.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};

  pid_t pid = 0;
  int err = posix_spawn(&pid, executable.c_str(), &files.actions, &attrs.attributes, argv, envp.data());
  ::close(pipe_fds[1]);
  if (err != 0) {
    ::close(pipe_fds[0]);
    if (err == ENOEXEC) return Error{ERROR_BAD_EXE_FORMAT};
    if (err == E2BIG) return Error{ERROR_INVALID_PARAMETER};  // a command line beyond what the host passes on
    return Error{error_from_errno(err)};
  }
  return Spawned{pid, pipe_fds[0]};
}

}  // namespace

Result<StartedProgram> start_program(const StartRequest& request) {
  auto device_opened = open_current_device();
  if (!device_opened) return Error{device_opened.error()};
  const Device& device = **device_opened;

  FindOptions find;
  find.first_folder = request.first_folder;
  auto program = find_phone_file(device, request.program, find);
  if (!program) return Error{program.error()};
  const std::u16string phone_path = program->str();

  if (auto injected = injected_fault("process.start", phone_path)) return Error{*injected};

  auto host = host_program_for(device, *program);
  if (!host) return Error{ERROR_BAD_EXE_FORMAT};

  const DWORD thread_id = allocate_id(IdKind::Thread);
  auto spawned = spawn_host(*host, child_environment(device, *program, request.command_line, request.show_command, thread_id));
  if (!spawned) return Error{spawned.error()};

  auto process = std::make_shared<ProcessObject>(spawned->pid, spawned->report_fd,
                                                 std::make_shared<PrimaryThreadObject>(thread_id));
  ProcessObject::watch(process);

  journal(device, "process.start",
          {{"path", utf16_to_utf8(phone_path)},
           {"command_line", utf16_to_utf8(request.command_line)},
           {"process_id", process->id()},
           {"thread_id", thread_id},
           {"show_command", request.show_command}});
  return StartedProgram{std::move(process), std::move(*program)};
}

}  // namespace platform

using namespace platform;

namespace {

constexpr DWORD kUnsupportedCreationFlags = 0x00000001 | 0x00000002 | 0x00000004;  // debugging, suspended

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

// Without an image name, the first word of the command line names the program.
void split_image_from(std::u16string_view text, std::u16string& image, std::u16string& rest) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  std::size_t end;
  if (i < text.size() && text[i] == u'"') {
    auto close = text.find(u'"', i + 1);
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
  if (creation_flags & kUnsupportedCreationFlags) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  StartRequest request;
  if (image_name && *image_name) {
    request.program = u16_view(image_name);
    request.command_line = u16_view(command_line);
  } else {
    split_image_from(u16_view(command_line), request.program, request.command_line);
  }
  auto started = start_program(request);
  if (!started) return fail_with(started, FALSE);
  if (process_info) {
    process_info->hProcess = insert_handle(started->process);
    process_info->hThread = insert_handle(started->process->primary_thread());
    process_info->dwProcessId = started->process->id();
    process_info->dwThreadId = started->process->primary_thread()->id();
  }
  return TRUE;
}
