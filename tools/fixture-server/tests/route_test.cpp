// Route texts of the fixture server, and the server program with a routes folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/fixture-server/fixture_server.h"
#include "tools/fixture-server/route.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn below so that the
// child gets the environment of the test.
extern char** environ;

namespace {

// The directives end in LF and the head in CR LF, which shows that head lines lose their CR while
// the body keeps its own. ${port:1} must come through unchanged, since parsing does not expand it.
TEST(Route, DirectivesHeadAndBodyAreTakenApart) {
  auto r = fixture::parse_route(
      "# a comment\n@path /a\n@method POST\n@host 127.0.0.2\n@length chunked\n@chunk-size 7\n@drip 5\n@gzip\n"
      "@delay 10\n@cut 3\n@gate g 2\n@auth ann:pw\n@realm R\n"
      "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:${port:1}/b\r\ncontent-encoding: gzip\r\n\r\nline1\r\nline2\n");
  EXPECT_EQ(r.path, "/a");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.host, "127.0.0.2");
  EXPECT_EQ(r.length, fixture::Route::Length::Chunked);
  EXPECT_EQ(r.chunk_size, 7u);
  EXPECT_EQ(r.drip_ms, 5);
  EXPECT_TRUE(r.gzip);
  EXPECT_EQ(r.delay_ms, 10);
  EXPECT_EQ(r.cut, 3u);
  EXPECT_EQ(r.gate, "g");
  EXPECT_EQ(r.gate_at, 2u);
  EXPECT_EQ(r.auth, "ann:pw");
  EXPECT_EQ(r.realm, "R");
  EXPECT_EQ(r.head, (std::vector<std::string>{"HTTP/1.1 302 Found", "Location: http://127.0.0.1:${port:1}/b",
                                              "content-encoding: gzip"}));
  EXPECT_EQ(r.body, "line1\r\nline2\n");  // byte for byte

  auto generated = fixture::parse_route("@path /big\n@body-size 1000\nHTTP/1.1 200 OK\n\n");
  EXPECT_EQ(generated.body, fixture::generated_body(1000));
  // The text ends right after the status line, with no blank line, and that still parses, with an
  // empty body.
  EXPECT_EQ(fixture::parse_route("@path /e\nHTTP/1.0 204 No Content\n").body, "");
}

TEST(Route, MistakesAreNamed) {
  // Each text holds one mistake, so a throw can only come from the check it aims at. In "@path
  // /a\n\n200 OK" the blank line is skipped among the directives, and "200 OK" is then refused as
  // a status line.
  for (const char* text : {"HTTP/1.1 200 OK\n\n", "@path nope\nHTTP/1.1 200 OK\n\n", "@path /a\n@bogus 1\nHTTP/1.1 200 OK\n\n",
                           "@path /a\n@cut many\nHTTP/1.1 200 OK\n\n", "@path /a\n\n200 OK\n\n", "@path /a\n@length some\nHTTP/1.1 200 OK\n\n",
                           "@path /a\n@auth nocolon\nHTTP/1.1 200 OK\n\n", "@path /a\n@times 0\nHTTP/1.1 200 OK\n\n", "@path /a\n@body-file missing.bin\nHTTP/1.1 200 OK\n\n"}) {
    EXPECT_THROW(fixture::parse_route(text, "/nonexistent"), std::invalid_argument) << text;
  }
}

TEST(Route, OnlyLoopbackAddressesAreServed) {
  fixture::ServerOptions o;
  o.listeners = {{"0.0.0.0"}};
  EXPECT_THROW(fixture::Server{o}, std::invalid_argument);
}

TEST(Route, ARouteOfLimitedTimesHandsOverToTheNextOne) {
  // mkdtemp writes the final name into its argument, hence a writable array and not a literal.
  char folder_template[] = "/tmp/fixture-times-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  // The file names fix the order: routes are added in name order and matched in the order added.
  // Each temporary stream closes at the end of its statement, so the files are complete before the
  // server reads them.
  std::ofstream(folder + "/1-first.route") << "@path /feed\n@times 2\nHTTP/1.1 200 OK\n\nfirst";
  std::ofstream(folder + "/2-second.route") << "@path /feed\nHTTP/1.1 200 OK\n\nsecond";
  fixture::Server server;
  server.add_routes_from(folder);
  httplib::Client client(server.url(""));
  std::string bodies;
  for (int i = 0; i < 4; ++i) {
    auto reply = client.Get("/feed");
    ASSERT_TRUE(reply);
    bodies += reply->body + " ";
  }
  // The first route answers requests 1 and 2, its limit, and requests 3 and 4 fall through to the
  // second.
  EXPECT_EQ(bodies, "first first second second ");
  std::filesystem::remove_all(folder);
}

TEST(FixtureProgram, ServesAFolderOfRoutesAndLogsEveryRequest) {
  char folder_template[] = "/tmp/fixture-routes-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  std::string folder = folder_template;
  std::ofstream(folder + "/hello.route") << "@path /hello\nHTTP/1.1 200 OK\nX-Case: As-Written\n\nhi there";
  std::string log = folder + "/log.jsonl";

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe, through which the test learns
  // the port the system chose.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = std::string(BIN_DIR) + "/fixture-server";
  std::vector<std::string> args{program, "--routes", folder, "--listen", "127.0.0.1", "--log", log};
  std::vector<char*> argv;
  // argv only borrows the strings of args, so args must stay alive and unchanged until the spawn
  // call.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  // With the parent's copy of the write end closed, fgets sees end of file if the child exits
  // early, instead of blocking forever.
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  char url[128] = {};
  // Also serves as the wait for readiness: the program prints its addresses only after the routes
  // are loaded and the log is open.
  ASSERT_NE(fgets(url, sizeof url, lines), nullptr);
  std::string base(url);
  base.erase(base.find_last_not_of("\n") + 1);
  ASSERT_EQ(base.rfind("http://127.0.0.1:", 0), 0u) << base;

  httplib::Client client(base);
  auto reply = client.Get("/hello", {{"X-Mine", "1"}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "hi there");
  EXPECT_EQ(reply->get_header_value("X-Case"), "As-Written");

  // The program takes SIGTERM through sigwait and returns 0 from main. Death by the signal itself
  // would make WIFEXITED false.
  kill(pid, SIGTERM);
  int status = 0;
  // Reaping the child before the log is read means that nothing is still writing to it.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  fclose(lines);
  posix_spawn_file_actions_destroy(&actions);

  std::ifstream in(log);
  std::string first;
  ASSERT_TRUE(std::getline(in, first));
  // The match relies on compact JSON, with no space after the colon, as dump() writes it without
  // an indent.
  EXPECT_NE(first.find("\"line\":\"GET /hello HTTP/1.1\""), std::string::npos) << first;
  EXPECT_NE(first.find("X-Mine: 1"), std::string::npos);
  std::filesystem::remove_all(folder);
}

}  // namespace
