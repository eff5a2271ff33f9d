// Crash tests of saves: a saver program cut by SIGKILL, by the test at chosen instants or by a
// kill line of the device profile at one step of a save.
//
// The saver side is a small server (serve_savers) that prepares once and then forks a saver
// per request, so each saver begins its first save at once; the test side (SaverServer) asks
// it line by line. A program started for one run (run_tool of device_tool.h) loads the device
// profile's [faults] as every program on the device does; its wait status tells how it ended.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace platform::test {

// Saver side. `save` saves once (round 0, 1, 2, ... alternating what it saves). The first save
// is made and timed before "ready MICROSECONDS" is answered; then for each line of standard
// input: "save K" forks a saver that calls save(K), save(K + 1), ... until it is killed and
// answers "pid N"; "wait N" answers "status S" (the wait status). Returns when the input ends.
int serve_savers(const std::function<void(long round)>& save);

// Test side: the server program, started with `args` on the test's device.
class SaverServer {
 public:
  SaverServer(const std::string& program, const std::vector<std::string>& args);
  ~SaverServer();
  SaverServer(const SaverServer&) = delete;
  SaverServer& operator=(const SaverServer&) = delete;

  // The microseconds of its first save; -1 when it did not start.
  long long save_micros() const { return save_micros_; }
  // Starts a saver at round `round`, waits `micros` microseconds, kills it with SIGKILL and
  // answers its wait status (-1 when the server failed).
  int kill_after(long round, long long micros);

 private:
  std::string ask(const std::string& command);
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
  long long save_micros_ = -1;
};

// A program beside the test's executable, started on the test's device with its input and
// output on pipes (a reader beside a saver, say).
class ChildProgram {
 public:
  ChildProgram(const std::string& program, const std::vector<std::string>& args);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  bool started() const { return pid_ > 0; }
  void close_input();
  // What it writes until its output ends.
  std::string read_all();
  // Its wait status (-1 when it did not start).
  int wait();

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

// True when a wait status says the process ended by SIGKILL.
bool killed_by_sigkill(int status);

}  // namespace platform::test
