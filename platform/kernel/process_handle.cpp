#include "platform/kernel/process_handle.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "platform/api/kernel.h"
#include "platform/base/handles.h"

namespace platform {

DWORD device_process_id(pid_t pid) { return static_cast<DWORD>(pid); }

ProcessObject::ProcessObject(pid_t pid, int exit_report_fd, std::shared_ptr<PrimaryThreadObject> thread)
    : pid_(pid), report_fd_(exit_report_fd), thread_(std::move(thread)) {}

ProcessObject::~ProcessObject() {
  if (report_fd_ >= 0) ::close(report_fd_);
}

DWORD ProcessObject::exit_code() const {
  std::lock_guard g(mutex_);
  return exit_code_;
}

bool ProcessObject::terminate(DWORD code) {
  std::lock_guard g(mutex_);
  if (ended_) return false;
  // Not yet reaped, so the pid still names our child (a zombie at worst).
  if (!terminated_) {
    terminated_ = true;
    terminate_code_ = code;
  }
  ::kill(pid_, SIGKILL);
  return true;
}

void ProcessObject::watch(const std::shared_ptr<ProcessObject>& process) {
  std::thread([process] { process->wait_for_end(); }).detach();
}

DWORD ProcessObject::code_from(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) {
    // A program built on the platform reports the whole code; others only have 8 bits.
    std::uint32_t reported = 0;
    if (report_fd_ >= 0 && ::read(report_fd_, &reported, sizeof reported) == sizeof reported) return reported;
    return static_cast<DWORD>(info.si_status);
  }
  if (terminated_ && info.si_status == SIGKILL) return terminate_code_;
  // Ended by a signal that nobody here sent.
  return 128 + static_cast<DWORD>(info.si_status);
}

void ProcessObject::wait_for_end() {
  // Observe the end without reaping, so that terminate() never signals a reused pid.
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  {
    std::lock_guard g(mutex_);
    ended_ = true;
    exit_code_ = r == 0 ? code_from(info) : 0xFFFFFFFF;  // someone else reaped it: code unknown
  }
  if (r == 0) {
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  thread_->signal();
  signal();
}

}  // namespace platform

using namespace platform;

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
  auto p = lookup_handle_as<ProcessObject>(process);
  if (!p || !exit_code) {
    SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exit_code = p->exit_code();
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exit_code) {
  auto p = lookup_handle_as<ProcessObject>(process);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!p->terminate(exit_code)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}
