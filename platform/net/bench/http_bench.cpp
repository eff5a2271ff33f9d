// Loopback throughput of the HTTP client: 400 KB and 4 MB bodies, with and without a
// Content-Length, read in the 4096-byte steps the callers use; and the 4 MB bodies beside the
// curl command line in interleaved rounds (ours: the body bytes over the time from
// HttpSendRequest to the last InternetReadFile; curl's: its own speed_download, so that its
// start-up does not count). FIXTURE_URL names a running fixture server serving bench/routes;
// without it the benchmark serves the same routes itself.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/api/http.h"
#include "platform/base/text.h"
#include "platform/testing/bench_compare.h"
#include "tools/fixture-server/fixture_server.h"

namespace {

struct Target {
  std::string host;
  INTERNET_PORT port = 0;
};

const Target& target() {
  static std::unique_ptr<fixture::Server> own;
  static Target t = [] {
    std::string url;
    if (const char* given = std::getenv("FIXTURE_URL"); given && *given) {
      url = given;
    } else {
      own = std::make_unique<fixture::Server>();
      own->add_routes_from(BENCH_ROUTES_DIR);
      url = own->url("");
    }
    // http://host:port
    auto host_start = url.find("://") + 3;
    auto colon = url.rfind(':');
    return Target{url.substr(host_start, colon - host_start),
                  static_cast<INTERNET_PORT>(std::stoi(url.substr(colon + 1)))};
  }();
  return t;
}

void fetch(benchmark::State& state, const char* path, std::size_t size) {
  const Target& t = target();
  std::u16string host = platform::utf8_to_utf16(t.host), object = platform::utf8_to_utf16(path);
  std::string buffer(4096, '\0');
  for (auto _ : state) {
    HINTERNET session = InternetOpenW(u"bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectW(session, host.c_str(), t.port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestW(connection, u"GET", object.c_str(), nullptr, nullptr, nullptr,
                                         INTERNET_FLAG_RELOAD, 0);
    if (!HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
      state.SkipWithError("request failed");
      break;
    }
    std::size_t total = 0;
    DWORD got = 0;
    while (InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got) && got > 0) total += got;
    InternetCloseHandle(session);
    if (total != size) {
      state.SkipWithError("short body");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// One fetch of `path`: the body's MiB/s from HttpSendRequest to the last read.
bench::Round ours_once(const char* path, std::size_t size) {
  const Target& t = target();
  std::u16string host = platform::utf8_to_utf16(t.host), object = platform::utf8_to_utf16(path);
  std::string buffer(4096, '\0');
  HINTERNET session = InternetOpenW(u"bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET connection = InternetConnectW(session, host.c_str(), t.port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request =
      HttpOpenRequestW(connection, u"GET", object.c_str(), nullptr, nullptr, nullptr, INTERNET_FLAG_RELOAD, 0);
  auto start = std::chrono::steady_clock::now();
  std::size_t total = 0;
  if (HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
    DWORD got = 0;
    while (InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got) && got > 0) total += got;
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  InternetCloseHandle(session);
  if (total != size) throw std::runtime_error("short body");
  return bench::Round{static_cast<double>(size) / 1048576.0 / took.count()};
}

// The curl command line's own figure for the same body.
bench::Round curl_once(const char* path) {
  const Target& t = target();
  std::string command = "curl -s -o /dev/null -w '%{speed_download}' 'http://" + t.host + ":" + std::to_string(t.port) + path + "'";
  FILE* p = popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run curl");
  double speed = 0;
  if (std::fscanf(p, "%lf", &speed) != 1) speed = 0;
  pclose(p);
  if (speed <= 0) throw std::runtime_error("curl failed (is it installed?)");
  return bench::Round{speed / 1048576.0};
}

void against_curl(benchmark::State& state, const char* path, std::size_t size, const char* work) {
  ours_once(path, size);  // the first connection and the server warm
  for (auto _ : state) {
    auto c = bench::interleave(20, [&] { return ours_once(path, size); }, [&] { return curl_once(path); });
    bench::report(state, work, "MiB/s", c);
  }
}
BENCHMARK_CAPTURE(against_curl, 4m_length, "/4m-length", 4194304, "HTTP 4 MB body, Content-Length")
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(against_curl, 4m_chunked, "/4m-nolength", 4194304, "HTTP 4 MB body, chunked")
    ->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(fetch, 400k_length, "/400k-length", 409600)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fetch, 400k_nolength, "/400k-nolength", 409600)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fetch, 4m_length, "/4m-length", 4194304)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fetch, 4m_nolength, "/4m-nolength", 4194304)->Unit(benchmark::kMillisecond);

}  // namespace
