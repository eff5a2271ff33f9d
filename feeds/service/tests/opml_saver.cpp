// Starts savers of a channel list for the kill test. It builds two lists of 2,000 channels once,
// saves the first and answers "ready MICROSECONDS" with the time that save took, then for each
// command on its standard input:
//   "save K"  starts a saver, a fork that saves the lists in turn (list K % 2 first) as the
//             service saves its own, until it is killed; answers "pid N";
//   "wait N"  waits for that saver's end; answers "status S" (the wait status).
// It ends when its input ends. Forking from this small process, rather than starting a program
// for every saver, lets each saver start its first save at once.
//
//   feeds_opml_saver PHONE_PATH
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "feeds/service/rss_model.h"
#include "feeds/service/tests/rss_test_support.h"
#include "platform/api/com.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // it and its savers end with the test that started them
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 3;
  CPelmoRssCategorys lists[2];
  rss_test::BuildChannelList(lists[0], 'A', 2000);
  rss_test::BuildChannelList(lists[1], 'B', 2000);
  const std::u16string path = rss_test::u16(argv[1]);
  const auto start = std::chrono::steady_clock::now();
  if (!lists[0].SaveOpml(path.c_str(), true)) return 1;
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::printf("ready %lld\n", static_cast<long long>(took.count()));
  std::fflush(stdout);

  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
    long value = 0;
    if (std::sscanf(line, "save %ld", &value) == 1) {
      pid_t saver = ::fork();
      if (saver == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (long i = value;; ++i) lists[i % 2].SaveOpml(path.c_str(), true);
      }
      std::printf("pid %ld\n", static_cast<long>(saver));
    } else if (std::sscanf(line, "wait %ld", &value) == 1) {
      int status = 0;
      while (::waitpid(static_cast<pid_t>(value), &status, 0) < 0 && errno == EINTR) {
      }
      std::printf("status %d\n", status);
    } else {
      std::printf("unknown command\n");
    }
    std::fflush(stdout);
  }
  return 0;
}
