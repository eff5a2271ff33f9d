// The server's life and its connection: started by the first program that needs it, detached
// from it, ended when the device is idle or gone; never started by a registry-only tool; ids
// device-wide and never reused; clients that send garbage are dropped and nobody else notices.
#include <fcntl.h>
#include <sys/socket.h>

#include <set>

#include "platform/base/ids.h"
#include "platform/server/protocol.h"
#include "platform/server/tests/server_test_support.h"
#include "platform/server/transport.h"

namespace platform::test {
namespace {

using server::Op;
using server::Writer;

class ServerLife : public ServerTest {};

TEST_F(ServerLife, StartsForTheFirstProgramOutlivesItAndEndsWhenIdle) {
  // A program that needs the server, started as a host program with its output on a pipe.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  std::string program = (executable_dir() / "server_peer_child").string();
  std::string verb = "ids", tag = "first";
  char* argv[] = {program.data(), verb.data(), tag.data(), nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  posix_spawn_file_actions_adddup2(&files, out[1], 2);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &files, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&files);
  ::close(out[1]);
  // The pipe ends with the program: the server it started holds no end of it.
  char buffer[256];
  while (::read(out[0], buffer, sizeof buffer) > 0) {
  }
  ::close(out[0]);
  EXPECT_EQ(wait_host(pid), 0);
  EXPECT_FALSE(wait_for("peer-first.txt").empty());

  const pid_t server = server_pid();
  ASSERT_GT(server, 0);
  // Idle (no client, no program, no timed notification): it ends by itself.
  EXPECT_TRUE(gone_within(server, std::chrono::seconds(20)));
  // The next program starts a new one.
  pid = spawn_host("ids second");
  EXPECT_EQ(wait_host(pid), 0);
  EXPECT_NE(server_pid(), server);
}

TEST_F(ServerLife, EndsAtOnceWhenTheDeviceFolderGoesEvenWithClients) {
  pid_t peer = spawn_host("wait held 0");  // connects (ids), then waits for a file that never comes
  ASSERT_GT(ready_pid("held"), 0);
  GetCurrentThreadId();  // this process is a client too
  const pid_t server = server_pid();
  ASSERT_GT(server, 0);
  std::error_code ec;
  std::filesystem::remove_all(device_.root(), ec);
  EXPECT_TRUE(gone_within(server, std::chrono::seconds(20)));
  EXPECT_EQ(wait_host(peer), 3);  // the peer notices the device went
}

TEST_F(ServerLife, AProcessHandleIsSignalledWhenTheServerGoes) {
  PROCESS_INFORMATION info = start(u"linger started 600");  // it does not notice the device go
  const pid_t program = ready_pid("started");
  ASSERT_GT(program, 0);
  const pid_t server = server_pid();
  std::error_code ec;
  std::filesystem::remove_all(device_.root(), ec);
  EXPECT_TRUE(gone_within(server, std::chrono::seconds(20)));
  // The program goes with its device's server, though it would linger for ten minutes.
  EXPECT_TRUE(gone_within(program, std::chrono::seconds(20)));
  // No word of its end can come any more: the wait ends instead of hanging, with no exit code.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 60'000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 0xFFFFFFFFu);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

TEST_F(ServerLife, RegistryToolNeverStartsTheServer) {
  std::string tool = (executable_dir() / "device").string();
  for (std::vector<std::string> args : {std::vector<std::string>{"reg", "set", "HKLM\\Software\\Peer", "Name", "sz", "x"},
                                        std::vector<std::string>{"reg", "get", "HKLM\\Software\\Peer", "Name"}}) {
    std::vector<char*> argv{tool.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    wait_host(pid);
  }
  EXPECT_FALSE(std::filesystem::exists(device_.root() / "run" / "server.log"));
  EXPECT_LT(server::connect_to(server::socket_name(device_.root())), 0);
}

TEST_F(ServerLife, IdsAreDeviceWideAndNeverHandedOutTwice) {
  std::set<DWORD> threads, windows, processes;
  auto collect = [&](const std::string& tag) {
    EXPECT_EQ(wait_host(spawn_host("ids " + tag)), 0);
    std::istringstream in(wait_for("peer-" + tag + ".txt"));
    DWORD t = 0, w = 0, p = 0;
    in >> t >> w >> p;
    EXPECT_TRUE(threads.insert(t).second) << tag;
    EXPECT_TRUE(windows.insert(w).second) << tag;
    EXPECT_TRUE(processes.insert(p).second) << tag;
    EXPECT_EQ(w & 3u, 0u) << "window handles keep their two low bits zero";
    EXPECT_NE(w, 0u);
  };
  collect("a");
  collect("b");  // most likely the same server
  // The server ends; a new one goes on from where the old one stopped.
  ASSERT_TRUE(gone_within(server_pid(), std::chrono::seconds(20)));
  collect("c");
  EXPECT_GT(*threads.rbegin(), *threads.begin());
  // This process's own ids come from the same space (a new thread: this one may have met
  // another device before).
  DWORD fresh = 0;
  std::thread([&] { fresh = GetCurrentThreadId(); }).join();
  EXPECT_TRUE(threads.insert(fresh).second);
  EXPECT_TRUE(processes.insert(GetCurrentProcessId()).second);
  EXPECT_TRUE(windows.insert(allocate_window_handle()).second);
}

// Connects to the device's server as a raw client.
int raw_client(const std::filesystem::path& root) { return server::connect_to(server::socket_name(root)); }

Writer hello(const std::filesystem::path& root, std::uint32_t version = server::kProtocolVersion) {
  Writer w(Op::Hello, 1);
  w.u32(version).str8(root.string()).u32(0).u32(0).str16(u"raw client");
  return w;
}

// Whether the server dropped the client: its socket reaches its end (after any answers).
bool dropped(int fd) {
  timeval tv{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  for (;;) {
    server::Packet p;
    auto got = server::receive_packet(fd, p, false);
    if (got == server::Received::End) return true;
    if (got != server::Received::Packet) return false;  // the time-out ran out: still connected
  }
}

struct GarbageCase {
  const char* name;
  bool greet;                        // send a proper hello first
  std::function<std::string(const std::filesystem::path&)> packet;
};

TEST_F(ServerLife, ClientsThatSendGarbageAreDroppedAndTheServerGoesOn) {
  // This process is a proper client holding a named object throughout.
  HANDLE mine = CreateEventW(nullptr, TRUE, FALSE, u"Peer.Survivor");
  ASSERT_NE(mine, nullptr);
  const GarbageCase cases[] = {
      {"random bytes before the hello", false, [](auto&) { return std::string("\x13\x37garbage garbage", 17); }},
      {"a request before the hello", false,
       [](auto&) {
         Writer w(Op::LeaseIds, 5);
         w.u8(1);
         return w.data();
       }},
      {"a hello of another protocol version", false, [](auto& root) { return hello(root, 99).data(); }},
      {"a header cut short", true, [](auto&) { return std::string("\x02\x00\x00", 3); }},
      {"an unknown message", true, [](auto&) { return Writer(static_cast<Op>(0x7777), 9).data(); }},
      {"a length beyond the packet", true,
       [](auto&) {
         Writer w(Op::ObjectCreate, 9);
         w.u8(1).u8(0).u32(0xFFFFFFF0u);
         return w.data();
       }},
      {"bytes left over", true,
       [](auto&) {
         Writer w(Op::ObjectClose, 0);
         w.u32(1).u32(2);
         return w.data();
       }},
      {"a wait on too many objects", true,
       [](auto&) {
         Writer w(Op::Wait, 0);
         w.u32(1).u32(0).u8(0).u16(5000);
         return w.data();
       }},
      {"a second hello", true, [](auto& root) { return hello(root).data(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = raw_client(device_.root());
    ASSERT_GE(fd, 0);
    if (c.greet) {
      ASSERT_EQ(server::send_packet(fd, hello(device_.root()).data()), 0);
      server::Packet answer;
      ASSERT_EQ(server::receive_packet(fd, answer, false), server::Received::Packet);
    }
    ASSERT_EQ(server::send_packet(fd, c.packet(device_.root())), 0);
    EXPECT_TRUE(dropped(fd));
    ::close(fd);
  }
  // A descriptor sent where none belongs.
  {
    int fd = raw_client(device_.root());
    ASSERT_EQ(server::send_packet(fd, hello(device_.root()).data()), 0);
    server::Packet answer;
    ASSERT_EQ(server::receive_packet(fd, answer, false), server::Received::Packet);
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    Writer w(Op::ObjectClose, 0);
    w.u32(1);
    ASSERT_EQ(server::send_packet(fd, w.data(), std::span<const int>(&null, 1)), 0);
    ::close(null);
    EXPECT_TRUE(dropped(fd));
    ::close(fd);
  }
  // Everybody else is served as before.
  HANDLE again = CreateEventW(nullptr, TRUE, FALSE, u"Peer.Survivor");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(SetEvent(again));
  EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);
  CloseHandle(again);
  CloseHandle(mine);
  EXPECT_EQ(wait_host(spawn_host("ids after")), 0);
}

TEST_F(ServerLife, ADroppedClientsObjectsAreReleased) {
  CloseHandle(CreateEventW(nullptr, TRUE, FALSE, u"Peer.Start"));  // the server runs
  int fd = raw_client(device_.root());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(server::send_packet(fd, hello(device_.root()).data()), 0);
  server::Packet answer;
  ASSERT_EQ(server::receive_packet(fd, answer, false), server::Received::Packet);
  Writer create(Op::ObjectCreate, 2);
  create.u8(static_cast<std::uint8_t>(server::ObjectKind::Event)).u8(0).str16(u"Peer.Dropped").u32(0).u32(0).u32(0);
  ASSERT_EQ(server::send_packet(fd, create.data()), 0);
  ASSERT_EQ(server::receive_packet(fd, answer, false), server::Received::Packet);
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"Peer.Dropped");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(e);
  ASSERT_EQ(server::send_packet(fd, std::string("junk")), 0);
  EXPECT_TRUE(dropped(fd));
  ::close(fd);
  e = CreateEventW(nullptr, TRUE, FALSE, u"Peer.Dropped");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(e);
}

}  // namespace
}  // namespace platform::test
