// Loopback throughput of the HTTP client: 400 KB and 4 MB bodies, with and without a
// Content-Length, read in the 4096-byte steps the callers use. FIXTURE_URL names a running
// fixture server serving bench/routes (compare_curl.sh starts one and runs the curl command
// line against it too); without it the benchmark serves the same routes itself.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/api/http.h"
#include "platform/base/text.h"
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

BENCHMARK_CAPTURE(fetch, 400k_length, "/400k-length", 409600)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fetch, 400k_nolength, "/400k-nolength", 409600)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fetch, 4m_length, "/4m-length", 4194304)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fetch, 4m_nolength, "/4m-nolength", 4194304)->Unit(benchmark::kMillisecond);

}  // namespace
