/*
 * Kills a saving program with SIGKILL at chosen or random instants, so that a test can look at
 * what each kill left behind. The program under test calls saver_main; in its serve mode it times
 * one save, then forks a saver for each "save" command and reaps it on "wait". SaverServer is the
 * test's end of that exchange, one answer line for each command, and both ends must keep in step.
 * The savers are the server's children, so the test can kill them but must ask the server how they
 * ended. ChildProgram is the plainer case of one program on two pipes.
 */
#include "platform/testing/kill_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <thread>

#include "platform/device/device.h"

extern char** environ;

namespace platform::test {

namespace {

// Savers keep a small sanitizer quarantine and skip filling new memory, so that forking one and
// ending it stays cheap; what they save is checked fully by the tests.
std::vector<std::string> saver_environment() {
  std::vector<std::string> environment;
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  // The options already set come first and ours follow, joined by a colon: "a=1" becomes
  // "ASAN_OPTIONS=a=1:quarantine_size_mb=8:max_malloc_fill_size=0".
  environment.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? std::string(sanitizer) + ":" : "") +
                        "quarantine_size_mb=8:max_malloc_fill_size=0");
  // The inherited entry is left out so that the variable stands in the list once.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("ASAN_OPTIONS=", 0) != 0) environment.emplace_back(*e);
  return environment;
}

// Starts the program with its input and output on pipes; -1 when it cannot be started.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, int* to, int* from) {
  int in[2], out[2];
  // Close-on-exec matters: a program that inherited the write end of its own input would never see
  // that input end.
  if (::pipe2(in, O_CLOEXEC) != 0) return -1;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return -1;
  }
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, in[0], 0);
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  const std::string path = (executable_dir() / program).string();
  std::vector<std::string> argument_texts{path};
  argument_texts.insert(argument_texts.end(), args.begin(), args.end());
  // The pointers are taken once argument_texts is complete, because a growing vector would move
  // its strings.
  std::vector<char*> argv;
  for (auto& a : argument_texts) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto environment = saver_environment();
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // After a failed start the caller still receives its two pipe ends and has to close them; a read
  // then finds the end at once.
  if (posix_spawn(&pid, path.c_str(), &files, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  ::close(in[0]);
  ::close(out[1]);
  *to = in[1];
  *from = out[0];
  return pid;
}

}  // namespace

int serve_savers(const std::function<void(long round)>& save) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // it and its savers end with the test that started them
  const auto start = std::chrono::steady_clock::now();
  // This first save runs in the server itself, and its duration is what random kills are later
  // spread over.
  save(0);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::printf("ready %lld\n", static_cast<long long>(took.count()));
  // Output to a pipe is buffered, so without the flush the test would wait for an answer that
  // never leaves.
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
    long value = 0;
    if (std::sscanf(line, "save %ld", &value) == 1) {
      pid_t saver = ::fork();
      // A forked child does not inherit the parent-death signal and has to ask for it again.
      if (saver == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Has no end, so the saver never falls back into the command loop; it saves rounds
        // `value`, `value` + 1 and so on until it is killed.
        for (long round = value;; ++round) save(round);
      }
      // A failed fork reports pid -1, which start_and_kill refuses.
      std::printf("pid %ld\n", static_cast<long>(saver));
    } else if (std::sscanf(line, "wait %ld", &value) == 1) {
      int status = 0;
      while (::waitpid(static_cast<pid_t>(value), &status, 0) < 0 && errno == EINTR) {
      }
      // The raw wait status goes back, so the test can tell a signal from an exit: a SIGKILL reads
      // "status 9".
      std::printf("status %d\n", status);
    } else {
      std::printf("unknown command\n");
    }
    std::fflush(stdout);
  }
  return 0;
}

// "serve" answers a SaverServer and drops what `save` returns; "saves 3" runs rounds 0, 1 and 2 in
// this process and prints each result. Other arguments give exit status 2.
int saver_main(int argc, char** argv, const std::function<int(long round)>& save) {
  if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) return serve_savers([&](long round) { save(round); });
  if (argc == 3 && std::strcmp(argv[1], "saves") == 0) {
    for (long round = 0, n = std::atol(argv[2]); round < n; ++round) {
      std::printf("saved %d\n", save(round));
      std::fflush(stdout);
    }
    return 0;
  }
  return 2;
}

SaverServer::SaverServer(const std::string& program, const std::vector<std::string>& args) {
  int to = -1, from = -1;
  pid_ = spawn(program, args, &to, &from);
  // Without pipes both descriptors are still -1, fdopen gives null and ask() answers with an empty
  // string.
  to_ = ::fdopen(to, "w");
  from_ = ::fdopen(from, "r");
  // An empty command sends nothing and only reads the line the server prints by itself. It must be
  // taken first, or each later answer would be read one command late.
  const std::string ready = ask("");
  if (ready.rfind("ready ", 0) == 0) save_micros_ = std::stoll(ready.substr(6));
}

SaverServer::~SaverServer() {
  if (to_) std::fclose(to_);  // its input ends: it ends
  if (from_) std::fclose(from_);
  // Comes after the close of its input, since until then the server sits in its command loop and
  // this wait would not end.
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string SaverServer::ask(const std::string& command) {
  if (!to_ || !from_) return {};
  if (!command.empty()) {
    std::fprintf(to_, "%s\n", command.c_str());
    std::fflush(to_);
  }
  char line[128];
  if (!std::fgets(line, sizeof line, from_)) return {};
  std::string answer(line);
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

int SaverServer::kill_after(long round, long long micros) {
  // Stays -1 when no saver was started or no status came back, which killed_by_sigkill refuses.
  int status = -1;
  start_and_kill(round, [&] {
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
    return true;
  }, &status);
  return status;
}

::testing::AssertionResult SaverServer::kill_when(long round, const std::function<bool()>& wait) {
  bool waited = false;
  int status = -1;
  // `waited` is kept aside because start_and_kill ignores the answer: the saver is killed and
  // reaped even when the wait gave up.
  const std::string failure = start_and_kill(round, [&] { return waited = wait(); }, &status);
  if (!failure.empty()) return ::testing::AssertionFailure() << failure;
  if (!killed_by_sigkill(status)) return ::testing::AssertionFailure() << "the saver ended otherwise: status " << status;
  if (!waited) return ::testing::AssertionFailure() << "the save did not get that far";
  return ::testing::AssertionSuccess();
}

std::string SaverServer::start_and_kill(long round, const std::function<bool()>& wait, int* status) {
  const std::string started = ask("save " + std::to_string(round));
  if (started.rfind("pid ", 0) != 0) return "no saver: " + started;
  const long saver = std::stol(started.substr(4));
  if (saver <= 0) return "no saver: " + started;
  // Until the server is told to wait, a saver that ended early stays unreaped, so its pid cannot
  // pass to another process before the kill.
  wait();
  ::kill(static_cast<pid_t>(saver), SIGKILL);
  const std::string ended = ask("wait " + std::to_string(saver));
  if (ended.rfind("status ", 0) != 0) return "no status: " + ended;
  *status = std::stoi(ended.substr(7));
  return {};
}

KillRounds kill_at_random_instants(const std::string& program, const std::vector<std::string>& args, int kills,
                                   int span_quarters, const std::function<int(int kill, std::string* problem)>& found) {
  KillRounds rounds;
  SaverServer savers(program, args);
  rounds.save_micros = savers.save_micros();
  if (rounds.save_micros <= 0) {
    rounds.result = ::testing::AssertionFailure() << program << " did not start";
    return rounds;
  }
  // Named in each failure below, so that the same series of instants can be drawn again.
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  // The span is counted in quarters of a save: with 2000 microseconds and 6 quarters the kills
  // fall between 0 and 3000, some of them in the second save.
  std::uniform_int_distribution<long long> instant(0, rounds.save_micros * span_quarters / 4);
  for (int kill = 0; kill < kills; ++kill) {
    const int status = savers.kill_after(kill, instant(random));
    if (!killed_by_sigkill(status)) {
      rounds.result = ::testing::AssertionFailure() << "seed " << seed << ", kill " << kill << ": status " << status;
      return rounds;
    }
    std::string problem;
    const int which = found(kill, &problem);
    // `found` answers 0 or 1, the index of the outcome to count; other values end the run with its
    // `problem` text.
    if (which != 0 && which != 1) {
      rounds.result = ::testing::AssertionFailure() << "seed " << seed << ", kill " << kill << ": " << problem;
      return rounds;
    }
    ++rounds.seen[which];
  }
  return rounds;
}

void record_kill_rounds(const KillRounds& rounds, const char* first, const char* second) {
  ::testing::Test::RecordProperty(first, rounds.seen[0]);
  ::testing::Test::RecordProperty(second, rounds.seen[1]);
  ::testing::Test::RecordProperty("save_micros", static_cast<int>(rounds.save_micros));
}

::testing::AssertionResult run_with_kill_line(Device& device, const std::string& key, int pass,
                                              const std::string& program, const std::vector<std::string>& args,
                                              ToolRun* run) {
  if (!device.update_setting("faults", key, "kill," + std::to_string(pass)).ok())
    return ::testing::AssertionFailure() << "cannot put the kill line " << key;
  *run = run_tool(program, args);
  // Taken away however the program ended, so that later runs do not meet it.
  if (!device.remove_setting("faults", key).ok())
    return ::testing::AssertionFailure() << "cannot take away the kill line " << key;
  // Success speaks only of the setting; how the program ended is in `run` for the caller to judge.
  return ::testing::AssertionSuccess();
}

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& args) {
  pid_ = spawn(program, args, &to_, &from_);
}

ChildProgram::~ChildProgram() {
  // Comes before the wait, for a program that reads until its input ends would otherwise never
  // finish.
  close_input();
  if (pid_ > 0) wait();
  if (from_ >= 0) ::close(from_);
}

void ChildProgram::close_input() {
  if (to_ >= 0) ::close(to_);
  // Makes a second call harmless, as when the destructor follows an explicit close.
  to_ = -1;
}

// Blocks until the program's output ends, so close_input() must come first for a program that
// waits for the end of its input.
std::string ChildProgram::read_all() {
  std::string out;
  char chunk[512];
  for (ssize_t n; from_ >= 0 && (n = ::read(from_, chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

// Gives the raw wait status, not the exit code, and only once: a later call finds no pid and
// returns -1.
int ChildProgram::wait() {
  int status = -1;
  if (pid_ > 0)
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  pid_ = -1;
  return status;
}

// A status of 9 passes; 256, an exit with 1, does not, nor does the -1 that stands for no status.
bool killed_by_sigkill(int status) { return status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

}  // namespace platform::test
