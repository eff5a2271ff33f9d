// The socket library: start-up, a raw HTTP/1.0 form post read until the peer closes, name
// lookup from the device profile, errors, and closing a socket under a blocked receive.
//
// This unit sees only the platform's socket declarations (never the host's).
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "platform/api/sockets.h"
#include "platform/base/faults.h"
#include "platform/testing/temp_device.h"
#include "tools/fixture-server/fixture_server.h"

namespace {

class Sockets : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  }
  void TearDown() override { WSACleanup(); }

  platform::test::TempDevice device;
};

sockaddr_in address_of(u_long ip, u_short port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = static_cast<ULONG>(ip);
  return a;
}

// The post of the enrollment client: one send, then everything until the server closes.
std::string post(u_long ip, u_short port, const std::string& request, int* error = nullptr) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(s, INVALID_SOCKET);
  sockaddr_in a = address_of(ip, port);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == SOCKET_ERROR) {
    if (error) *error = WSAGetLastError();
    closesocket(s);
    return {};
  }
  EXPECT_EQ(send(s, request.data(), static_cast<int>(request.size()), 0), static_cast<int>(request.size()));
  std::string reply;
  char buffer[10240];
  for (;;) {
    int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) {
      if (error) *error = n < 0 ? WSAGetLastError() : 0;
      break;
    }
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  closesocket(s);
  return reply;
}

TEST(SocketStartup, VersionsAndWhatComesBeforeIt) {
  while (WSACleanup() == 0) {
  }
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(gethostbyname("localhost"), nullptr);

  struct Case {
    WORD requested;
    int result;
    WORD version;
  } cases[] = {
      {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
      {MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},
      {MAKEWORD(3, 0), 0, MAKEWORD(2, 2)},
      {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0},
  };
  for (const auto& c : cases) {
    WSADATA data{};
    EXPECT_EQ(WSAStartup(c.requested, &data), c.result);
    if (c.result == 0) {
      EXPECT_EQ(data.wVersion, c.version);
      EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
      WSACleanup();
    }
  }
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), nullptr), WSAEFAULT);
}

TEST_F(Sockets, AFormPostIsReadUntilTheServerCloses) {
  fixture::Server server;
  server.add_route(
      "@path /apply/form.jsp\n@method POST\n@length none\n"
      "HTTP/1.1 200 OK\nContent-Type: text/html\n\n[result]=0][SIGN_cert]=MIIB...]");
  std::string form = "dn_cn=A%2B1&email=ca%40example.test&year=1";
  std::string request = "POST /apply/form.jsp HTTP/1.0\r\n"
                        "Content-type: application/x-www-form-urlencoded\r\n"
                        "Content-length: " + std::to_string(form.size()) + "\r\n\r\n" + form;
  struct Case {
    const char* how;
    u_long ip;
  };
  hostent* local = gethostbyname("localhost");
  ASSERT_NE(local, nullptr);
  ASSERT_EQ(local->h_length, 4);
  u_long by_name = 0;
  for (char** a = local->h_addr_list; *a; ++a) {
    ULONG v;
    std::memcpy(&v, *a, 4);
    if (v == htonl(INADDR_LOOPBACK)) by_name = v;
  }
  ASSERT_EQ(by_name, htonl(INADDR_LOOPBACK));
  for (const Case& c : {Case{"dotted", inet_addr("127.0.0.1")}, Case{"by name", by_name}}) {
    server.clear_log();
    int error = -1;
    std::string reply = post(c.ip, server.port(), request, &error);
    EXPECT_EQ(error, 0) << c.how;
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << c.how;
    EXPECT_NE(reply.find("\r\n\r\n[result]=0][SIGN_cert]=MIIB...]"), std::string::npos);
    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].line, "POST /apply/form.jsp HTTP/1.0");
    EXPECT_EQ(log[0].headers, (std::vector<std::string>{"Content-type: application/x-www-form-urlencoded",
                                                        "Content-length: " + std::to_string(form.size())}));
    EXPECT_EQ(log[0].body, form);
  }
}

TEST_F(Sockets, TheDevicesOwnNameAndThePassThroughPeerComeFromItsProfile) {
  ASSERT_TRUE(device.device().update_setting("network", "host_name", "Handset7"));
  ASSERT_TRUE(device.device().update_setting("network", "address", "169.254.2.1"));
  char name[64];
  ASSERT_EQ(gethostname(name, static_cast<int>(sizeof name)), 0);
  EXPECT_STREQ(name, "Handset7");
  char tiny[4];
  EXPECT_EQ(gethostname(tiny, static_cast<int>(sizeof tiny)), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

  struct Case {
    const char* peer;  // the profile's ppp_peer
    const char* lookup;
    const char* answer;  // null: not found
  } cases[] = {
      {"", "handset7", "169.254.2.1"},
      {"", "ppp_peer", nullptr},
      {"192.168.55.100", "PPP_PEER", "192.168.55.100"},
      {"", "10.1.2.3", "10.1.2.3"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(device.device().update_setting("network", "ppp_peer", c.peer));
    hostent* h = gethostbyname(c.lookup);
    if (!c.answer) {
      EXPECT_EQ(h, nullptr) << c.lookup;
      EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
      continue;
    }
    ASSERT_NE(h, nullptr) << c.lookup;
    EXPECT_EQ(h->h_addrtype, AF_INET);
    ULONG v;
    std::memcpy(&v, h->h_addr, 4);
    in_addr a{v};
    EXPECT_STREQ(inet_ntoa(a), c.answer);
    EXPECT_EQ(h->h_addr_list[1], nullptr);
  }
}

TEST_F(Sockets, OnlyDottedQuadsAreAddresses) {
  struct Case {
    const char* text;
    u_long value;
  } cases[] = {
      {"1.2.3.4", htonl(0x01020304)}, {"127.0.0.1", htonl(0x7F000001)}, {"0.0.0.0", 0},
      {"256.1.1.1", INADDR_NONE},     {"1.2.3", INADDR_NONE},           {"", INADDR_NONE},
      {"1.2.3.4 ", INADDR_NONE},      {"a.b.c.d", INADDR_NONE},         {"1.2.3.4.5", INADDR_NONE},
      {"0x7f.0.0.1", INADDR_NONE},
  };
  for (const auto& c : cases) EXPECT_EQ(inet_addr(c.text), c.value) << c.text;
  EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
}

TEST_F(Sockets, ErrorsArriveAsTheSocketLibrarysCodes) {
  u_short closed_port;
  {
    fixture::Server gone;
    closed_port = gone.port();
  }
  int error = 0;
  post(inet_addr("127.0.0.1"), closed_port, "x", &error);
  EXPECT_EQ(error, WSAECONNREFUSED);

  fixture::Server server;
  server.add_route("@path /p\n@length none\nHTTP/1.0 200 OK\n\nfine");
  platform::inject_fault("net.connect", WSAETIMEDOUT, 1, u"127.0.0.1");
  post(inet_addr("127.0.0.1"), server.port(), "GET /p HTTP/1.0\r\n\r\n", &error);
  EXPECT_EQ(error, WSAETIMEDOUT);
  platform::inject_fault("net.receive", WSAECONNRESET, 1, u"127.0.0.1");
  EXPECT_EQ(post(inet_addr("127.0.0.1"), server.port(), "GET /p HTTP/1.0\r\n\r\n", &error), "");
  EXPECT_EQ(error, WSAECONNRESET);
  platform::inject_fault("net.connect", WSAETIMEDOUT, 1, u"10.9.9.9");  // another host: no effect
  EXPECT_NE(post(inet_addr("127.0.0.1"), server.port(), "GET /p HTTP/1.0\r\n\r\n", &error).find("fine"),
            std::string::npos);

  EXPECT_EQ(closesocket(12345), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(socket(23, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  DWORD ms = 1000;
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms), 0);
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, 0x7777, reinterpret_cast<const char*>(&ms), sizeof ms), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
  closesocket(s);
}

TEST_F(Sockets, AReceiveTimeOutEndsAWaitForAServerThatNeverCloses) {
  fixture::Server server;
  server.add_route("@path /hang\n@stall 0\nHTTP/1.0 200 OK\n\n");
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  DWORD ms = 1000;
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms), 0);
  sockaddr_in a = address_of(inet_addr("127.0.0.1"), server.port());
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::string req = "GET /hang HTTP/1.0\r\n\r\n";
  ASSERT_EQ(send(s, req.data(), static_cast<int>(req.size()), 0), static_cast<int>(req.size()));
  char buffer[1024];
  int n;
  while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) {
  }
  EXPECT_EQ(n, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  closesocket(s);
}

// Whether thread `tid` of this process is inside system call `number` now.
bool in_system_call(pid_t tid, long number) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string first;
  return f >> first && first == std::to_string(number);
}

TEST_F(Sockets, ClosingASocketFromAnotherThreadEndsABlockedReceive) {
  fixture::Server server;
  server.add_route("@path /hang\n@stall 0\nHTTP/1.0 200 OK\n\n");
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = address_of(inet_addr("127.0.0.1"), server.port());
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::string req = "GET /hang HTTP/1.0\r\n\r\n";
  ASSERT_EQ(send(s, req.data(), static_cast<int>(req.size()), 0), static_cast<int>(req.size()));
  std::atomic<pid_t> tid{0};
  auto worker = std::async(std::launch::async, [&] {
    char buffer[1024];
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {  // the server sends its head, then nothing
      int n = recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) return -1;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    int n = recv(s, buffer, sizeof buffer, 0);
    return n < 0 ? WSAGetLastError() : 0;
  });
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((tid == 0 || !in_system_call(tid, SYS_recvfrom)) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(closesocket(s), 0);
  ASSERT_EQ(worker.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(worker.get(), WSAEINTR);
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);  // the handle is gone for good
}

}  // namespace
