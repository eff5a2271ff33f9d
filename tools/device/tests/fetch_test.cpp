// `device fetch` against the loopback fixture server: what it prints and writes, and its status
// for an answer of each kind and for none.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/testing/device_tool.h"
#include "platform/testing/temp_device.h"
#include "tools/fixture-server/fixture_server.h"

namespace platform::test {
namespace {

// A body with every byte value and no line structure.
std::string binary_body() {
  std::string body;
  // 40 rounds of 256 values make 10240 bytes. Zeros, CR and LF are among them, so code that treats
  // the body as text or stops at a zero byte would change it.
  for (int round = 0; round < 40; ++round)
    for (int b = 0; b < 256; ++b) body.push_back(static_cast<char>(b));
  return body;
}

// A loopback port nothing listens on: bound, never listened to, then let go.
std::uint16_t closed_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // The port stays 0 from the zeroed address, which lets bind pick a free one; getsockname then
  // has to read it back while the socket is still open.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

class Fetch : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_route("@path /page\nHTTP/1.1 200 OK\nContent-Type: text/plain\nX-Fixture: one\n\nhello device\n");
    server_.add_route("@path /missing\nHTTP/1.1 404 Not Found\nContent-Type: text/plain\n\nno such page\n");
    // Filled in field by field, since this body contains newlines and zero bytes, unlike the short
    // text routes above.
    fixture::Route bytes;
    bytes.path = "/bytes";
    bytes.head = {"HTTP/1.1 200 OK", "Content-Type: application/octet-stream"};
    bytes.body = binary_body();
    server_.add_route(bytes);
  }

  TempDevice device_;
  fixture::Server server_;
};

TEST_F(Fetch, PrintsTheAnswerAndSaysByItsStatusWhatCameBack) {
  ToolRun run = run_device_tool({"fetch", server_.url("/page")});
  EXPECT_EQ(run.status, 0) << run.errors;
  // rfind with position 0 can match only at the very start, so this is a prefix test that does not
  // search the whole output.
  EXPECT_EQ(run.output.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << run.output;
  EXPECT_NE(run.output.find("\r\nX-Fixture: one\r\n"), std::string::npos) << run.output;
  EXPECT_TRUE(run.output.ends_with("\r\n\r\nhello device\n")) << run.output;
  // Fatal on a mismatch, because the next line indexes the first request.
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].method, "GET");

  run = run_device_tool({"fetch", server_.url("/missing")});
  // An answer with an error status still prints in full; only the exit status, 1 here, tells it
  // from a 200.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << run.output;
  EXPECT_TRUE(run.output.ends_with("no such page\n")) << run.output;

  // HEAD: the head alone.
  run = run_device_tool({"fetch", server_.url("/page"), "--head"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(server_.requests().back().method, "HEAD");
  // Ending at the blank line shows that no body followed; the GET above ended in "hello device".
  EXPECT_TRUE(run.output.ends_with("\r\n\r\n")) << run.output;

  // Nothing received: the platform's error, and status 2.
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port()) + "/page";
  run = run_device_tool({"fetch", closed});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "device fetch: " + closed + ": error 12029 (the server cannot be reached)\n");
  // A scheme other than HTTP and a missing URL share status 2 with the failed connection, so 1
  // stays distinct for an answer such as the 404.
  EXPECT_EQ(run_device_tool({"fetch", "ftp://127.0.0.1/x"}).status, 2);
  EXPECT_EQ(run_device_tool({"fetch"}).status, 2);
}

TEST_F(Fetch, WritesTheBodyToAFileByteForByte) {
  const auto file = device_.root() / "body.bin";
  ToolRun run = run_device_tool({"fetch", server_.url("/bytes"), "-o", file.string()});
  EXPECT_EQ(run.status, 0) << run.errors;
  // With -o the head still goes to standard output, ending at its blank line.
  EXPECT_EQ(run.output.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_TRUE(run.output.ends_with("\r\n\r\n")) << "the body goes to the file only";
  std::ifstream in(file, std::ios::binary);
  // istreambuf_iterator takes the raw characters without skipping whitespace, and the binary open
  // mode keeps line ends as they are, so the comparison covers every byte.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), binary_body());

  // An answer that breaks off leaves no file behind.
  server_.add_route("@path /cut\n@cut 10\nHTTP/1.1 200 OK\nContent-Length: 100\n\n" + std::string(100, 'x'));
  const auto cut = device_.root() / "cut.bin";
  run = run_device_tool({"fetch", server_.url("/cut"), "-o", cut.string()});
  EXPECT_EQ(run.status, 2) << run.output;
  // The head promises 100 bytes and the route cuts the body after 10, hence "10 of 100".
  EXPECT_EQ(run.errors, "device fetch: " + server_.url("/cut") + ": the body ended after 10 of 100 bytes\n");
  EXPECT_FALSE(std::filesystem::exists(cut));
  // Neither the requested name nor its .part sibling may remain, so a file at the requested path
  // is never a partial body from this failure.
  EXPECT_FALSE(std::filesystem::exists(cut.string() + ".part"));
}

}  // namespace
}  // namespace platform::test
