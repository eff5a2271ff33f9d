// nmea-replay: writes an NMEA file to a serial line at a given rate, as a receiver would, for
// tests and for people trying the navigation client without a receiver.
//
//   nmea-replay [--rate LINES_PER_SECOND] [--tty PATH] [--port COMn] [--wait-open] [--loop] [--hold] FILE
//
// Without --tty it makes a pty pair and prints the path of its slave side on the first line
// of standard output (the host path for "COMn = ..." in device.ini); with --port it also puts
// that path into the device's profile (DEVICE_ROOT). --rate 0 writes as fast as the line takes
// it (default 10 lines a second). --wait-open writes the first line only once another program
// has opened the line (a device's serial port opens its host tty after taking the port's lock),
// so that the reader meets the file from its start at the given rate rather than a backlog.
// --loop repeats the file until stopped; --hold keeps the pty open after the last line until
// stopped (SIGINT or SIGTERM), so the reader sees no hang-up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/device/device.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

struct Options {
  double rate = 10;
  std::string tty;
  std::string port;
  bool loop = false;
  bool hold = false;
  bool wait_open = false;
  bool help = false;
  std::string file;
};

constexpr char kUsage[] =
    "usage: nmea-replay [--rate LINES_PER_SECOND] [--tty PATH] [--port COMn] [--wait-open] [--loop] [--hold]\n"
    "                   FILE\n"
    "Writes FILE's lines to a pty of its own (the path of its other side on the first output line)\n"
    "or to the tty --tty names, --rate lines a second (default 10; 0: as fast as the line takes\n"
    "them). --port COMn also puts the pty's path into the device's profile (DEVICE_ROOT) as that\n"
    "port. --wait-open writes the first line only once another program has opened the line.\n"
    "--loop repeats the file until stopped; --hold keeps the pty open after the last line until\n"
    "stopped (SIGINT or SIGTERM).\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      o.help = true;
      return true;
    }
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--rate") {
      const char* v = value();
      char* end = nullptr;
      if (!v || (o.rate = std::strtod(v, &end), end == v || *end) || o.rate < 0) return false;
    } else if (a == "--tty") {
      const char* v = value();
      if (!v) return false;
      o.tty = v;
    } else if (a == "--port") {
      const char* v = value();
      if (!v || std::strncmp(v, "COM", 3) != 0) return false;
      o.port = v;
    } else if (a == "--loop") {
      o.loop = true;
    } else if (a == "--hold") {
      o.hold = true;
    } else if (a == "--wait-open") {
      o.wait_open = true;
    } else if (!a.empty() && a[0] == '-') {
      return false;
    } else if (o.file.empty()) {
      o.file = a;
    } else {
      return false;
    }
  }
  return !o.file.empty();
}

// Lines with their own line ends (CR LF, LF alone, or none at the end of the file) as the file has them.
std::vector<std::string> read_lines(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < all.size()) {
    auto nl = all.find('\n', start);
    auto end = nl == std::string::npos ? all.size() : nl + 1;
    lines.push_back(all.substr(start, end - start));
    start = end;
  }
  return lines;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size() && !g_stop) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits for the next open of the watched line by another program (every open of our own came
// before the watch); false when stopped first or the watch fails.
bool wait_for_open(int watch) {
  // The stop signals reach us only inside ppoll, so that one cannot fall between the check of
  // g_stop and the wait.
  sigset_t stops, others;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_BLOCK, &stops, &others);
  bool opened = false, failed = false;
  alignas(inotify_event) char events[4096];
  while (!g_stop && !opened && !failed) {
    pollfd p{watch, POLLIN, 0};
    if (ppoll(&p, 1, nullptr, &others) < 0) {
      failed = errno != EINTR;
      continue;
    }
    const ssize_t n = ::read(watch, events, sizeof events);
    if (n < 0) {
      failed = errno != EINTR && errno != EAGAIN;
      continue;
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n && !opened;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      opened = (e->mask & IN_OPEN) != 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  const int saved = errno;
  sigprocmask(SIG_SETMASK, &others, nullptr);
  errno = saved;
  return opened;
}

void sleep_until(timespec& next, double interval_s) {
  const long ns = static_cast<long>(interval_s * 1e9);
  next.tv_sec += ns / 1'000'000'000;
  next.tv_nsec += ns % 1'000'000'000;
  if (next.tv_nsec >= 1'000'000'000) {
    next.tv_sec += 1;
    next.tv_nsec -= 1'000'000'000;
  }
  while (!g_stop && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) return usage();
  if (o.help) return std::fputs(kUsage, stdout), 0;
  bool readable = false;
  const auto lines = read_lines(o.file, readable);
  if (!readable) {
    std::fprintf(stderr, "nmea-replay: cannot read %s\n", o.file.c_str());
    return 1;
  }
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  int out = -1;
  int keep_slave = -1;  // our own hold on the slave side: bytes wait there until a reader opens it
  std::string path = o.tty;
  if (o.tty.empty()) {
    out = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (out < 0 || grantpt(out) != 0 || unlockpt(out) != 0 || ptsname_r(out, name, sizeof name) != 0) {
      std::fprintf(stderr, "nmea-replay: no pty: %s\n", std::strerror(errno));
      return 1;
    }
    path = name;
    keep_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (keep_slave < 0 || tcgetattr(keep_slave, &t) != 0) {
      std::fprintf(stderr, "nmea-replay: cannot open %s: %s\n", name, std::strerror(errno));
      return 1;
    }
    cfmakeraw(&t);
    tcsetattr(keep_slave, TCSANOW, &t);
  } else {
    out = ::open(o.tty.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out < 0) {
      std::fprintf(stderr, "nmea-replay: cannot open %s: %s\n", o.tty.c_str(), std::strerror(errno));
      return 1;
    }
  }
  // Watched before anyone learns the path, so that no open goes unseen.
  int watch = -1;
  if (o.wait_open) {
    watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, path.c_str(), IN_OPEN) < 0) {
      std::fprintf(stderr, "nmea-replay: cannot watch %s for its opening: %s\n", path.c_str(), std::strerror(errno));
      return 1;
    }
  }
  if (!o.port.empty()) {
    auto device = platform::open_current_device();
    if (!device || !(*device)->update_setting("serial", o.port, path)) {
      std::fprintf(stderr, "nmea-replay: cannot set %s in the device profile\n", o.port.c_str());
      return 1;
    }
  }
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);

  if (watch >= 0) {
    const bool opened = wait_for_open(watch);
    ::close(watch);
    if (!opened && !g_stop) {
      std::fprintf(stderr, "nmea-replay: cannot watch %s for its opening: %s\n", path.c_str(), std::strerror(errno));
      return 1;
    }
  }
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  do {
    for (const auto& line : lines) {
      if (g_stop) break;
      if (!write_all(out, line)) {
        std::fprintf(stderr, "nmea-replay: write failed: %s\n", std::strerror(errno));
        return 1;
      }
      if (o.rate > 0) sleep_until(next, 1.0 / o.rate);
    }
  } while (o.loop && !g_stop);

  if (keep_slave >= 0) {
    // Give the reader what is still queued before the pty hangs up (which drops unread
    // input): the queue must stay empty for a while, since bytes reach it in steps. At most a
    // minute for a reader that never comes.
    for (int waited = 0, empty = 0; !g_stop && !o.hold && waited < 600 && empty < 3; ++waited) {
      int pending = 0;
      if (ioctl(keep_slave, FIONREAD, &pending) != 0) break;
      empty = pending == 0 ? empty + 1 : 0;
      poll(nullptr, 0, 100);
    }
  }
  while (o.hold && !g_stop) poll(nullptr, 0, 200);
  if (keep_slave >= 0) ::close(keep_slave);
  ::close(out);
  return 0;
}
