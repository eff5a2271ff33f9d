// device-server: the server of one device (DEVICE_ROOT). Started by the first platform process
// that needs it, with --ready-fd N: it detaches, takes the device's server lock, listens, and
// writes "R" to N once clients can connect (or closes N without a word when another server
// holds the device).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/device/device.h"
#include "platform/server/server.h"

using namespace platform;
using namespace platform::server;

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::puts("usage: device-server [--ready-fd N]\n"
              "Serves the device DEVICE_ROOT (else ./device) to its programs: it detaches, takes the\n"
              "device's server lock, listens, writes \"R\" to descriptor N once clients can connect (or\n"
              "closes N when another server holds the device), and ends about a second after its last\n"
              "client. Programs start it on demand.");
    return 0;
  }
  int ready_fd = -1;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--ready-fd") == 0) {
      std::from_chars(argv[i + 1], argv[i + 1] + std::strlen(argv[i + 1]), ready_fd);
    }
  }
  if (ready_fd >= 0) ::fcntl(ready_fd, F_SETFD, FD_CLOEXEC);
  ::signal(SIGPIPE, SIG_IGN);

  // Nobody's child: the process that started this one reaps the first half at once.
  pid_t half = ::fork();
  if (half < 0) return 1;
  if (half > 0) ::_exit(0);
  ::setsid();

  auto device = open_current_device();
  if (!device) {
    std::fprintf(stderr, "device-server: cannot open the device: error %u\n", device.error());
    return 1;
  }
  const auto run = (*device)->run_dir();
  std::error_code ec;
  std::filesystem::create_directories(run, ec);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all, ec);

  UniqueFd lock(::open((run / "server.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return 0;  // another server has the device
  UniqueFd listener(listen_on(socket_name((*device)->root())));
  if (!listener) {
    std::perror("device-server: listen");
    return 0;
  }
  UniqueFd root(::open((*device)->root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  Server server(*device, std::move(listener), std::move(root));
  std::fprintf(stderr, "device-server: serving %s (pid %d)\n", (*device)->root().c_str(), static_cast<int>(::getpid()));
  if (ready_fd >= 0) {
    [[maybe_unused]] auto n = ::write(ready_fd, "R", 1);
    ::close(ready_fd);
  }
  int status = server.run();
  std::fprintf(stderr, "device-server: ending (pid %d)\n", static_cast<int>(::getpid()));
  return status;
}
