// SendMessageW to a window of another program of the same device (through the device server:
// two socket hops each way) beside the plain round trip: two processes bouncing 8 bytes over a
// socketpair. 20,000 round trips a round, rounds interleaved; round trips per second and the
// latency of one.
//
// The other program is this one started again with "--peer": it makes a window of class
// "SendBenchPeer" that answers WM_USER+1 with wParam + 1, sets the named event
// "send-bench-ready" and pumps its messages until WM_CLOSE.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/api/kernel.h"
#include "platform/api/user.h"
#include "platform/testing/bench_compare.h"

extern char** environ;

namespace {

constexpr int kTrips = 20'000;
const char* self_path = nullptr;

LRESULT peer_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 1) return static_cast<LRESULT>(wp + 1);
  if (m == WM_CLOSE) {
    DestroyWindow(h);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

int run_peer() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = peer_proc;
  wc.lpszClassName = u"SendBenchPeer";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, u"SendBenchPeer", u"peer", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (!w) return 1;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"send-bench-ready");
  SetEvent(ready);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  CloseHandle(ready);
  return 0;
}

double now_us() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// kTrips round trips of `trip(i)`: round trips per second and the latency of one.
template <class Trip>
bench::Round trips_of(Trip trip) {
  std::vector<double> took(kTrips);
  const double start = now_us();
  for (int i = 0; i < kTrips; ++i) {
    const double t = now_us();
    trip(i);
    took[static_cast<std::size_t>(i)] = now_us() - t;
  }
  bench::Round r;
  r.figure = kTrips / ((now_us() - start) / 1e6);
  r.p50_us = bench::percentile(took, 50);
  r.p99_us = bench::percentile(took, 99);
  return r;
}

struct Peer {
  pid_t pid = 0;
  HWND window = nullptr;
  Peer() {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"send-bench-ready");
    char* argv[] = {const_cast<char*>(self_path), const_cast<char*>("--peer"), nullptr};
    if (posix_spawn(&pid, self_path, nullptr, nullptr, argv, environ) != 0) throw std::runtime_error("spawn");
    if (WaitForSingleObject(ready, 30'000) != WAIT_OBJECT_0) throw std::runtime_error("the peer did not start");
    CloseHandle(ready);
    window = FindWindowW(u"SendBenchPeer", nullptr);
    if (!window) throw std::runtime_error("no peer window");
  }
  ~Peer() {
    PostMessageW(window, WM_CLOSE, 0, 0);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  bench::Round round() {
    return trips_of([&](int i) {
      if (SendMessageW(window, WM_USER + 1, static_cast<WPARAM>(i), 0) != i + 1) throw std::runtime_error("wrong answer");
    });
  }
};

// The plain way: a child process echoing 8 bytes.
struct SocketPeer {
  pid_t pid = 0;
  int fd = -1;
  SocketPeer() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    pid = fork();
    if (pid == 0) {  // only async-signal-safe calls from here on
      ::close(fds[0]);
      char b[8];
      for (;;) {
        std::size_t got = 0;
        while (got < sizeof b) {
          ssize_t n = ::read(fds[1], b + got, sizeof b - got);
          if (n <= 0) _exit(0);
          got += static_cast<std::size_t>(n);
        }
        if (::write(fds[1], b, sizeof b) != static_cast<ssize_t>(sizeof b)) _exit(0);
      }
    }
    ::close(fds[1]);
    fd = fds[0];
  }
  ~SocketPeer() {
    ::close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  bench::Round round() {
    return trips_of([&](int i) {
      std::uint64_t v = static_cast<std::uint64_t>(i), back = 0;
      if (::write(fd, &v, sizeof v) != sizeof v) throw std::runtime_error("write");
      std::size_t got = 0;
      while (got < sizeof back) {
        ssize_t n = ::read(fd, reinterpret_cast<char*>(&back) + got, sizeof back - got);
        if (n <= 0) throw std::runtime_error("read");
        got += static_cast<std::size_t>(n);
      }
    });
  }
};

void BM_SendAcrossPrograms(benchmark::State& state) {
  bench::use_temporary_device();
  Peer peer;
  SocketPeer plain;
  peer.round();  // warm both
  plain.round();
  for (auto _ : state) {
    auto c = bench::interleave(static_cast<int>(state.range(0)), [&] { return peer.round(); }, [&] { return plain.round(); });
    bench::report(state, "SendMessageW across programs", "trips/s", c);
  }
}
BENCHMARK(BM_SendAcrossPrograms)->Arg(7)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  static std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  self_path = self.c_str();
  if (argc > 1 && std::strcmp(argv[1], "--peer") == 0) return run_peer();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
