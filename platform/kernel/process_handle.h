// Process handles: kernel objects for the programs this process started. Each is signalled
// when its program ends; a watcher thread per child observes the end and reaps it, so no child
// is left a zombie. (The device server will hand out the same kind of object for every program
// of the device.)
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <mutex>

#include "platform/api/errors.h"
#include "platform/api/types.h"
#include "platform/base/sync.h"

namespace platform {

// The process id the platform reports for a host process.
DWORD device_process_id(pid_t pid);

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
  // `exit_report_fd`: the read end of the pipe on which the child reports its full 32-bit exit
  // code (-1 for none); the object owns it.
  ProcessObject(pid_t pid, int exit_report_fd, std::shared_ptr<PrimaryThreadObject> thread);
  ~ProcessObject() override;
  ProcessObject(const ProcessObject&) = delete;
  ProcessObject& operator=(const ProcessObject&) = delete;

  DWORD id() const { return device_process_id(pid_); }
  const std::shared_ptr<PrimaryThreadObject>& primary_thread() const { return thread_; }

  // STILL_ACTIVE until the program has ended.
  DWORD exit_code() const;
  // Kills the program; its exit code becomes `code`. False once it has ended.
  bool terminate(DWORD code);

  // Starts the watcher thread; it keeps the object alive until the program ends.
  static void watch(const std::shared_ptr<ProcessObject>& process);

 private:
  void wait_for_end();
  DWORD code_from(const siginfo_t& info);

  const pid_t pid_;
  int report_fd_;
  std::shared_ptr<PrimaryThreadObject> thread_;
  mutable std::mutex mutex_;
  bool ended_ = false;          // the child is (or is about to be) reaped: its pid may be reused
  bool terminated_ = false;
  DWORD terminate_code_ = 0;
  DWORD exit_code_ = STILL_ACTIVE;
};

}  // namespace platform
