// CloseRequest from a second thread: the thread inside the client is cancelled, and nothing of
// the client is touched until it has left.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "feeds/service/pelmo_rss_http.h"
#include "feeds/service/private_heap.h"
#include "feeds/util/device_env_testing.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/testing/temp_device.h"
#include "tools/fixture-server/fixture_server.h"

namespace {

using namespace std::chrono_literals;

class Reading : public ::testing::Test {
 protected:
  Reading() {
    feeds_device_testing::reset();
    server.add_route("@path /drip\n@drip 20\n@chunk-size 200\n@body-size 200000\nHTTP/1.1 200 OK\n\n");
  }
  std::u16string url() { return platform::utf8_to_utf16(server.url("/drip")); }

  platform::test::TempDevice device;
  fixture::Server server;
};

// A timer of the reader's thread that fires only where the reader pumps its messages: inside
// ReadResponse, while the client is in use.
std::promise<void>* g_inside = nullptr;

void CALLBACK_inside(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  g_inside->set_value();
}

TEST_F(Reading, CloseRequestFromAnotherThreadWaitsUntilTheReaderHasLeft) {
  CPelmoRssHttp http;
  std::promise<void> inside;
  g_inside = &inside;
  auto reader = std::async(std::launch::async, [&] {
    int status = http.Get(url().c_str(), 30);
    if (status != 200) return status;
    SetTimer(nullptr, 0, 10, CALLBACK_inside);
    return http.ReadResponse(nullptr, 30);
  });
  ASSERT_EQ(inside.get_future().wait_for(20s), std::future_status::ready);
  EXPECT_EQ(http.CloseRequest(), 200);
  EXPECT_EQ(reader.get(), kHttpCancelled);
  EXPECT_EQ(PrivateHeapBytes(), 0u);
  // The client serves the next request.
  EXPECT_EQ(http.Get(url().c_str(), 30), 200);
  EXPECT_EQ(http.CloseRequest(), 200);
}

// The reader is stuck in a message it dispatches and cannot take the cancel: CloseRequest gives
// up after its 3000 ms and leaves everything to the reader, which finishes on its own.
std::promise<void>* g_stuck = nullptr;
std::shared_future<void>* g_release = nullptr;

void CALLBACK_stuck(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  g_stuck->set_value();
  g_release->wait();
}

TEST_F(Reading, CloseRequestGivesUpOnAReaderThatDoesNotLeave) {
  CPelmoRssHttp http;
  std::promise<void> stuck, release;
  std::shared_future<void> released = release.get_future().share();
  g_stuck = &stuck;
  g_release = &released;
  auto reader = std::async(std::launch::async, [&] {
    int status = http.Get(url().c_str(), 30);
    if (status != 200) return status;
    SetTimer(nullptr, 0, 10, CALLBACK_stuck);
    return http.ReadResponse(nullptr, 30);
  });
  ASSERT_EQ(stuck.get_future().wait_for(20s), std::future_status::ready);
  EXPECT_EQ(http.CloseRequest(), kHttpCancelled);
  release.set_value();
  EXPECT_EQ(reader.get(), kHttpCancelled);  // the cancel waited in its queue
  EXPECT_EQ(http.CloseRequest(), 200);
  EXPECT_EQ(PrivateHeapBytes(), 0u);
}

// Clients of several threads share the one private heap.
TEST_F(Reading, ClientsOfSeveralThreadsShareThePrivateHeap) {
  server.add_route("@path /body\n@length chunked\n@chunk-size 3000\n@body-size 400000\nHTTP/1.1 200 OK\n\n");
  std::string expected = fixture::generated_body(400000);
  std::vector<std::future<bool>> readers;
  for (int i = 0; i < 3; ++i)
    readers.push_back(std::async(std::launch::async, [&] {
      CPelmoRssHttp http;
      bool whole = true;
      for (int round = 0; round < 3; ++round) {
        if (http.Get(platform::utf8_to_utf16(server.url("/body")).c_str(), 30) != 200) return false;
        const BYTE* bytes = nullptr;
        whole = whole && http.ReadResponse(&bytes, 30) == 400000 &&
                std::string(reinterpret_cast<const char*>(bytes), 400000) == expected;
        http.CloseRequest();
      }
      return whole;
    }));
  for (auto& r : readers) EXPECT_TRUE(r.get());
  EXPECT_EQ(PrivateHeapBytes(), 0u);
  EXPECT_EQ(GetPrivateHeap()->heap, nullptr);
}

}  // namespace
