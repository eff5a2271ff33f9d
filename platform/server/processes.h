// Processes of the device as a program sees them: the handles of programs it started or
// opened by id. The server is the parent of every program started on the device, so a handle
// works in any program: waits, exit codes and termination all go through it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/api/types.h"
#include "platform/base/result.h"
#include "platform/base/sync.h"

namespace platform {

namespace server {
class Connection;
}

// The primary thread of a started program: signalled when the program ends.
class PrimaryThreadObject final : public SignalOnce {
 public:
  explicit PrimaryThreadObject(DWORD id) : id_(id) {}
  DWORD id() const { return id_; }

 private:
  DWORD id_;
};

class ProcessObject final : public SignalOnce {
 public:
  ProcessObject(std::shared_ptr<server::Connection> connection, DWORD id, std::shared_ptr<PrimaryThreadObject> thread);
  ~ProcessObject() override;
  ProcessObject(const ProcessObject&) = delete;
  ProcessObject& operator=(const ProcessObject&) = delete;

  DWORD id() const { return id_; }
  const std::shared_ptr<PrimaryThreadObject>& primary_thread() const { return thread_; }

  // STILL_ACTIVE until the program has ended.
  DWORD exit_code() const;
  // Kills the program; its exit code becomes `code`. ERROR_ACCESS_DENIED once it has ended.
  DWORD terminate(DWORD code);

  // The server saw the program end.
  void ended(DWORD code);

 private:
  std::shared_ptr<server::Connection> connection_;
  const DWORD id_;
  std::shared_ptr<PrimaryThreadObject> thread_;
  mutable std::mutex mutex_;
  DWORD exit_code_ = STILL_ACTIVE;
};

namespace server {

// Installs the handler of the server's process-ended announcements (at start-up, so that none
// arrives before it).
void install_process_handlers();

// Starts `executable` with `env` (and this process's standard streams) through the server.
// Errors: the start's (ERROR_FILE_NOT_FOUND, ERROR_BAD_EXE_FORMAT, ERROR_ACCESS_DENIED,
// ERROR_INVALID_PARAMETER for a command line beyond what the host passes on) or
// ERROR_SERVICE_NOT_ACTIVE without a server.

Result<std::shared_ptr<ProcessObject>> spawn_program(const std::string& executable, std::vector<std::string> env);

// A handle of the device's process `id`; ERROR_INVALID_PARAMETER when no such process is known
// (it never existed, or it ended and nobody holds a handle of it).
Result<std::shared_ptr<ProcessObject>> open_process(DWORD id);

// The running programs of the device that are connected to its server: process id and phone
// path of the program file.
struct RunningProgram {
  DWORD process = 0;
  std::u16string program;
};
Result<std::vector<RunningProgram>> list_running_programs();

}  // namespace server
}  // namespace platform
