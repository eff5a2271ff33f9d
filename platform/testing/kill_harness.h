// Crash tests of saves: a saver program cut by SIGKILL, by the test at chosen instants or by a
// kill line of the device profile at one step of a save.
//
// The saver side is a small server (serve_savers) that prepares once and then forks a saver
// per request, so each saver begins its first save at once; the test side (SaverServer) asks
// it line by line. A program started for one run (run_tool of device_tool.h) loads the device
// profile's [faults] as every program on the device does; its wait status tells how it ended.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/device_tool.h"

namespace platform {
class Device;
}

namespace platform::test {

// Saver side. `save` saves once (round 0, 1, 2, ... alternating what it saves). The first save
// is made and timed before "ready MICROSECONDS" is answered; then for each line of standard
// input: "save K" forks a saver that calls save(K), save(K + 1), ... until it is killed and
// answers "pid N"; "wait N" answers "status S" (the wait status). Returns when the input ends.
int serve_savers(const std::function<void(long round)>& save);

// The main of a saver program: "serve" runs serve_savers; "saves N" makes N saves (rounds 0 to
// N - 1), answering "saved R" after each (R what `save` answered). Returns the exit status.
int saver_main(int argc, char** argv, const std::function<int(long round)>& save);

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
  // Starts a saver at round `round`, calls `wait` and kills the saver when it returns; succeeds
  // when the saver ended by SIGKILL and `wait` answered true.
  ::testing::AssertionResult kill_when(long round, const std::function<bool()>& wait);

 private:
  std::string ask(const std::string& command);
  // Starts a saver, calls `wait`, kills it and puts its wait status in `status`; answers what
  // went wrong talking to the server ("" when nothing did).
  std::string start_and_kill(long round, const std::function<bool()>& wait, int* status);
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
  long long save_micros_ = -1;
};

// Kills `kills` savers of the server `program` started with `args`, saver K at round K and at a
// random instant between 0 and `span_quarters` quarters of the server's first save. After each
// kill `found(K, &problem)` answers which of the two contents the saves left (0 or 1), or -1
// with a problem. Fails at the first kill that goes wrong (naming the seed of the instants);
// `seen` then counts how often each content was found. The test records both counts under
// `names` and the save time as "save_micros".
struct KillRounds {
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  int seen[2] = {0, 0};
  long long save_micros = -1;
};
KillRounds kill_at_random_instants(const std::string& program, const std::vector<std::string>& args, int kills,
                                   int span_quarters, const std::function<int(int kill, std::string* problem)>& found);
// Records what kill_at_random_instants counted: the two counts as `first` and `second`, and
// "save_micros".
void record_kill_rounds(const KillRounds& rounds, const char* first, const char* second);

// Runs the build's program `program` with `args` (run_tool) while the profile of `device` holds
// the kill line "KEY = kill,PASS" (KEY "site:subject"), which it loses again afterwards. Fails
// when the line cannot be put or taken away; `run` tells how the program ended.
::testing::AssertionResult run_with_kill_line(Device& device, const std::string& key, int pass,
                                              const std::string& program, const std::vector<std::string>& args,
                                              ToolRun* run);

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
