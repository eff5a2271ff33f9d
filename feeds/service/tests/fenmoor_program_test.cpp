// Fenmoor as a program on a temporary device: starts that forward or serve, a hung or dead
// predecessor, the ticker's side through the ticker probe, exit codes and uninstalling. The test
// build (a recording frame that logs what the service tells it) runs where a frame matters.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "feeds/service/pelmo_rss_app.h"
#include "feeds/service/rss_storage_neat.h"
#include "feeds/service/tests/feed_routes.h"
#include "feeds/service/tests/rss_storage_support.h"
#include "feeds/service/tests/service_test_support.h"
#include "platform/api/kernel.h"
#include "platform/api/mapping.h"
#include "platform/api/notify.h"
#include "platform/api/registry.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/testing/device_tool.h"
#include "tools/fixture-server/fixture_server.h"

namespace {

// The program's path on the device, as CreateProcessW takes it. The constant below is the same
// path as the key into the program table; the two must stay equal, or the starts would not run the
// build a test selected.
constexpr char16_t kProgram[] = u"\\Program Files\\Fenmoor\\Fenmoor.exe";
const char* const kProgramKey = "\\Program Files\\Fenmoor\\Fenmoor.exe";

// Taken from the running test binary, so the helper programs beside it are found whatever the
// working directory is.
std::filesystem::path BinFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

// Polls every 20 ms and asks the condition before looking at the deadline, so it is evaluated at
// least once even with a wait of zero. The steady clock keeps the limit independent of changes to
// the system time.
bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The receiver owns the process handle and must close it. The thread is kept as an id only, which
// is what HostPid needs to find the process on the host.
struct Started {
  HANDLE process = nullptr;
  DWORD id = 0;
  DWORD thread = 0;
};

// Runs the program as separate processes and judges it from outside: by the share block, the
// journal, the log, exit codes and windows. A test picks the build first, then starts services,
// and stops each and waits for its process before going on to files that the service uses.
class Fenmoor : public ::testing::Test {
 protected:
  // The program table maps the program to the test build or the product.
  void UseRecordingFrame(bool recording) {
    // A failed assertion here returns from this helper only, not from the test that called it.
    ASSERT_TRUE(dev.device().update_setting(
        "programs", kProgramKey, (BinFolder() / (recording ? "fenmoor_recording" : "Fenmoor")).string()));
  }
  // Decides what the recording frame answers when asked to welcome the user: 0 declines, 1 goes
  // on. It must be set before the frame is asked.
  void Welcome(int answer) { ASSERT_TRUE(dev.device().update_setting("fenmoor_test", "welcome", std::to_string(answer))); }

  Started Start(const std::u16string& command_line) {
    PROCESS_INFORMATION info{};
    // A helper that returns a value cannot use ASSERT, so a failed creation is recorded and the
    // zeroed info yields a null handle. The thread handle can be closed at once because its id
    // stays usable.
    EXPECT_TRUE(CreateProcessW(kProgram, command_line.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               &info));
    CloseHandle(info.hThread);
    return {info.hProcess, info.dwProcessId, info.dwThreadId};
  }
  // The exit code of a start that ends by itself.
  LONG Run(const std::u16string& command_line) {
    Started s = Start(command_line);
    // This value stands if the start has not ended within 60 seconds, so a hang cannot pass for an
    // expected code. Real codes are read as signed: 0xFFFFFFFF becomes -1.
    LONG code = 0x7FFFFFFF;
    if (WaitForSingleObject(s.process, 60000) == WAIT_OBJECT_0) {
      DWORD exit = 0;
      GetExitCodeProcess(s.process, &exit);
      code = static_cast<LONG>(exit);
    }
    CloseHandle(s.process);
    return code;
  }
  // Only waits; the handle stays open, so the exit code can still be read afterwards.
  static bool Ended(HANDLE process, DWORD ms = 30000) { return WaitForSingleObject(process, ms) == WAIT_OBJECT_0; }

  // The share block as it is now; all zero when there is none.
  static _RSS_SHARE_BLOCK Block() { return service_test::ShareBlockNow(); }
  static bool ServiceIs(DWORD process) {
    // The thread id is required as well as the process id, because the tests post their messages
    // to that thread once this returns true.
    return WaitFor([&] { return Block().processId == process && Block().serviceThreadId != 0; });
  }
  static bool NoService() {
    // True as well when no block exists, since it then reads as zeros. A killed service does not
    // clear its ids, so this suits orderly stops only.
    return WaitFor([] { return Block().serviceThreadId == 0; });
  }
  static void StopService() {
    // Without a service nothing is posted and the check passes. With one, this waits for the block
    // to be cleared, not for the process to end, which is why callers that hold the process follow
    // with Ended.
    const DWORD thread = Block().serviceThreadId;
    if (thread) PostThreadMessageW(thread, WM_CLOSE, 0, 0);
    EXPECT_TRUE(NoService());
  }
  // Starts of the program in the journal.
  int Starts() const {
    // Counts each start, including those that only forward a request and end. Callers compare with
    // an earlier count rather than with a fixed number.
    std::ifstream in(dev.device().journal_path());
    int count = 0;
    for (std::string line; std::getline(in, line);)
      if (line.find("process.start") != std::string::npos && line.find("Fenmoor.exe") != std::string::npos) ++count;
    return count;
  }
  bool Logged(const std::string& text, int ms = 30000) {
    // Searches the whole log, so a line left by an earlier step satisfies it at once. For a
    // repeated message, compare Count before and after instead.
    return WaitFor([&] { return dev.log().find(text) != std::string::npos; }, ms);
  }
  int Count(const std::string& text) {
    const std::string log = dev.log();
    int n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // The host process of a program the test started (by its primary thread's id).
  pid_t HostPid(DWORD thread) const {
    // The device root keeps programs of other devices on the same host apart, and the thread id
    // picks the one program within this device. Both must be found in the same environment.
    const std::string root = "DEVICE_ROOT=" + dev.device().root().string();
    const std::string tid = "PHONE_THREAD_ID=" + std::to_string(thread);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      // Entries without a readable environment give an empty string and match nothing.
      std::ifstream in(entry.path() / "environ", std::ios::binary);
      std::string env((std::istreambuf_iterator<char>(in)), {});
      bool has_root = false, has_tid = false;
      for (std::size_t at = 0; at < env.size();) {
        // Variables are separated by NUL bytes. Whole entries are compared, so thread id 12 does
        // not match a variable that ends in 123.
        const std::size_t end = env.find('\0', at);
        const std::string var = env.substr(at, end - at);
        has_root |= var == root;
        has_tid |= var == tid;
        if (end == std::string::npos) break;
        at = end + 1;
      }
      if (has_root && has_tid) return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
    // Callers must check for a positive result before signalling: kill with -1 would reach every
    // process the test is allowed to signal.
    return -1;
  }

  // Writes the options and a channel list of one category, as the installed program would.
  void Subscribe(const std::vector<std::pair<std::u16string, std::string>>& channels, std::uint32_t flags) {
    // Lets the app object in this test process act as the installed program, so that it writes the
    // options and channels that a service started later will load.
    setenv("PHONE_PROGRAM", service_test::kInstalledProgram, 1);
    CPelmoRssApp writer;
    ASSERT_EQ(writer.Init(kInitAll), 0);
    writer.options.flags = flags;
    writer.options.updateInterval = 30;
    ASSERT_EQ(writer.SaveOptions(), 1);
    writer.categorys.Clear();
    SHORT id = 0;
    for (const auto& [name, url] : channels) {
      CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
      // Ids count from 1 in the order given. They form the upper half of an article's id: the
      // first article of channel 3 is 3 * 65536 + 1 = 196609.
      channel->id = ++id;
      channel->name = name;
      channel->url = platform::utf8_to_utf16(url);
      ASSERT_EQ(writer.categorys.AddChannel(channel.get(), u"News"), 1);
    }
    ASSERT_EQ(writer.SaveChannels(), 1);
    // Closed before the caller starts a service that works on the same storage.
    writer.storage->Close();
    unsetenv("PHONE_PROGRAM");
  }

  service_test::ServiceDevice dev{nullptr};
};

// Runs each command line twice, first with no service and then with the one the first run
// launched. The difference in journal starts tells a launch from a mere forward.
TEST_F(Fenmoor, CommandLineForwardsToTheServiceOrStartsOne) {
  UseRecordingFrame(true);
  struct Case {
    const char16_t* line;
    const char* logged;  // what the frame logs for it; null: it only comes to the front
  } cases[] = {
      {u"/newcat", "Frame notify 22 0"},
      {u"/cat 12", "Frame notify 23 12"},
      {u"/showcat", nullptr},
      {u"/entry 196609", "Frame notify 11 196609"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::utf16_to_utf8(c.line));
    const int before = Starts();
    EXPECT_EQ(Run(c.line), 0);
    EXPECT_EQ(Starts(), before + 2);  // the start itself and the service it launched
    ASSERT_NE(Block().serviceThreadId, 0u);
    if (c.logged) EXPECT_TRUE(Logged(c.logged));
    else EXPECT_TRUE(WaitFor([] { return FindWindowW(u"PelmoRecordingFrame", nullptr) != nullptr; }));
    // With the service running the request is forwarded and nothing else starts.
    const int notices = c.logged ? Count(c.logged) : 0;
    EXPECT_EQ(Run(c.line), 0);
    // One more than before, where launching took two: this start only handed its request on.
    EXPECT_EQ(Starts(), before + 3);
    // The first run already left the same line in the log, so only a higher count proves that the
    // second request arrived.
    if (c.logged) EXPECT_TRUE(WaitFor([&] { return Count(c.logged) == notices + 1; }));
    // The next case has to begin without a service again.
    StopService();
  }
  const int before = Starts();
  EXPECT_EQ(Run(u"AppRunAtTime"), -1);  // no service: nothing to update
  EXPECT_EQ(Run(u"--help"), -1);
  // Two starts for two runs, so neither of them launched a service.
  EXPECT_EQ(Starts(), before + 2);
  EXPECT_EQ(Block().serviceThreadId, 0u);

  // "hidden" while a service runs ends at once and posts nothing.
  Started service = Start(u"hidden");
  ASSERT_TRUE(ServiceIs(service.id));
  const std::string log = dev.log();
  EXPECT_EQ(Run(u"hidden"), 0);
  // The same command line returned -1 above; with a service to take the request it succeeds.
  EXPECT_EQ(Run(u"AppRunAtTime"), 0);
  EXPECT_EQ(Block().processId, service.id);
  StopService();
  EXPECT_TRUE(Ended(service.process));
  CloseHandle(service.process);
}

TEST_F(Fenmoor, SecondStartRaisesAHealthyServiceAndReplacesAHungOne) {
  UseRecordingFrame(true);
  Started first = Start(u"hidden");
  ASSERT_TRUE(ServiceIs(first.id));
  EXPECT_EQ(FindWindowW(u"PelmoRecordingFrame", nullptr), nullptr);  // hidden: no frame
  // An empty command line finds the healthy service, has it show its frame and ends with 0. The
  // process id checked below proves that the first service was kept.
  EXPECT_EQ(Run(u""), 0);
  EXPECT_TRUE(Logged("Frame welcome 1"));
  EXPECT_TRUE(WaitFor([] { return FindWindowW(u"PelmoRecordingFrame", nullptr) != nullptr; }));
  EXPECT_EQ(Block().processId, first.id);

  // Stopped, it cannot answer: the next start ends it after its polls and serves instead.
  const pid_t host = HostPid(first.thread);
  ASSERT_GT(host, 0);
  // A stopped process is still alive and still named in the block, but its thread answers no
  // messages, which is how a hang looks from outside. The signal needs the host's process id, not
  // the device's.
  ASSERT_EQ(::kill(host, SIGSTOP), 0);
  // Started without waiting for its exit, because this process becomes the service itself.
  Started second = Start(u"");
  EXPECT_TRUE(Ended(first.process));
  DWORD code = 0;
  GetExitCodeProcess(first.process, &code);
  // The code that the second start gave when it ended the first. It can be read because the handle
  // is still open.
  EXPECT_EQ(static_cast<LONG>(code), -255);
  char line[64];
  std::snprintf(line, sizeof line, "Terminate previous instance 0x%08x!", static_cast<unsigned>(first.id));
  EXPECT_TRUE(Logged(line));
  EXPECT_TRUE(ServiceIs(second.id));
  StopService();
  EXPECT_TRUE(Ended(second.process));
  CloseHandle(first.process);
  CloseHandle(second.process);
}

// The block may outlive its service and name a process id that now belongs to something else. A
// start that gets no answer must check which program it is before ending it.
TEST_F(Fenmoor, BlockNamingAnotherProgramDoesNotEndIt) {
  UseRecordingFrame(false);
  // The probe keeps the block mapped and writes its own ids where a service's would be.
  Started service = Start(u"hidden");
  ASSERT_TRUE(ServiceIs(service.id));
  FILE* probe = popen((BinFolder() / "ticker-probe").string().append(" register 60 2>&1").c_str(), "r");
  ASSERT_NE(probe, nullptr);
  char text[256] = {};
  // Reading the line also synchronises: once it has arrived the probe has the block mapped, and
  // only then may the service be stopped. Otherwise the block would vanish with its last user.
  ASSERT_NE(fgets(text, sizeof text, probe), nullptr);  // "registered TID process PID"
  StopService();
  EXPECT_TRUE(Ended(service.process));
  CloseHandle(service.process);
  unsigned tid = 0, pid = 0;
  ASSERT_EQ(std::sscanf(text, "registered %u process %u", &tid, &pid), 2) << text;
  {
    // Opens the existing block and does not create one, so the assertion also proves that the
    // probe kept it alive.
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kDefaultShareBlockName);
    ASSERT_NE(mapping, nullptr);
    auto* block = static_cast<_RSS_SHARE_BLOCK*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(_RSS_SHARE_BLOCK)));
    WriteShared(block->processId, pid);
    WriteShared(block->serviceThreadId, tid);  // a thread that never answers
    UnmapViewOfFile(block);
    CloseHandle(mapping);
  }
  // With an empty command line a start ends a hung service, as the previous test shows; here it
  // must serve without ending the process the block names.
  Started next = Start(u"");
  EXPECT_TRUE(ServiceIs(next.id));
  HANDLE other = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
  ASSERT_NE(other, nullptr);
  DWORD code = 0;
  GetExitCodeProcess(other, &code);
  // The probe is still running, so the start did not terminate it.
  EXPECT_EQ(code, STILL_ACTIVE);
  CloseHandle(other);
  StopService();
  EXPECT_TRUE(Ended(next.process));
  CloseHandle(next.process);
  // Ends the probe's message loop first, since pclose waits for the process to exit.
  PostThreadMessageW(tid, WM_QUIT, 0, 0);
  pclose(probe);
}

TEST_F(Fenmoor, TickerProbeSeesServicesComeGoAndDie) {
  UseRecordingFrame(false);
  // The built-in channel's stored articles: 20, of which every seventh is read.
  {
    setenv("PHONE_PROGRAM", service_test::kInstalledProgram, 1);
    CPelmoRssApp first;
    ASSERT_EQ(first.Init(kInitAll), 0);
    ASSERT_EQ(first.LoadChannels(), 1);
    ASSERT_EQ(first.categorys.channels.GetCount(), 1);
    CZrSafeObjectPtr<CPelmoRssChannel> channel = first.categorys.channels[0];
    auto stored = storage_test::MakeStoredChannel(channel->id, 20, u'A');
    channel->SetArticles(stored->articles);
    // Stored through the app's own storage before any service runs, so the service finds these
    // articles when it loads the channel.
    ASSERT_EQ(first.storage->SaveChannel(channel.get(), kRssLoadAll), kRssDone);
    first.storage->Close();
    unsetenv("PHONE_PROGRAM");
  }
  // A probe registered at offset 12 hears each service start and stop.
  Started first = Start(u"hidden");
  ASSERT_TRUE(ServiceIs(first.id));
  FILE* probe = popen((BinFolder() / "ticker-probe").string().append(" register 60 2>&1").c_str(), "r");
  ASSERT_NE(probe, nullptr);
  char text[256] = {};
  ASSERT_NE(fgets(text, sizeof text, probe), nullptr);
  unsigned probe_thread = 0;
  ASSERT_EQ(std::sscanf(text, "registered %u", &probe_thread), 1) << text;
  auto unread = platform::test::run_tool("ticker-probe", {"unread"});
  // Two of the 20 articles, the seventh and the fourteenth, are read, which leaves 18.
  EXPECT_EQ(unread.output, "unread 18\n") << unread.errors;
  auto stop = platform::test::run_tool("ticker-probe", {"stop"});
  EXPECT_EQ(stop.output, "stopped\n") << stop.errors;
  EXPECT_TRUE(Ended(first.process));
  CloseHandle(first.process);
  // The read blocks until the probe prints its next message, so it serves as the wait. Lines come
  // in order, and each must be consumed before the next can be compared.
  ASSERT_NE(fgets(text, sizeof text, probe), nullptr);
  EXPECT_STREQ(text, "message 0x602 255 0\n");

  Started second = Start(u"hidden");
  ASSERT_TRUE(ServiceIs(second.id));
  ASSERT_NE(fgets(text, sizeof text, probe), nullptr);
  // A start sends two messages: this one with 1, where a stop sends 255, and then one that carries
  // the new service's thread id.
  EXPECT_STREQ(text, "message 0x602 1 0\n");
  ASSERT_NE(fgets(text, sizeof text, probe), nullptr);
  EXPECT_EQ(std::string(text), "message 0x607 0 " + std::to_string(Block().serviceThreadId) + "\n");

  // Killed while the probe keeps the block mapped: the block still names it, and a hidden
  // start serves all the same.
  const pid_t host = HostPid(second.thread);
  ASSERT_GT(host, 0);
  // SIGKILL leaves no chance to tidy up, so neither the block nor a registered ticker learns that
  // the service is gone.
  ASSERT_EQ(::kill(host, SIGKILL), 0);
  EXPECT_TRUE(Ended(second.process));
  CloseHandle(second.process);
  EXPECT_EQ(Block().processId, second.id);
  // A hidden start ends at once when a service is running, so serving here proves that the id left
  // in the block was recognised as dead.
  Started third = Start(u"hidden");
  ASSERT_TRUE(ServiceIs(third.id));
  auto instance = platform::test::run_tool("ticker-probe", {"instance"});
  EXPECT_EQ(instance.output, "instance " + std::to_string(Block().serviceThreadId) + "\n") << instance.errors;
  auto block = platform::test::run_tool("ticker-probe", {"block"});
  // Compares only the part before the ticker fields, whose contents depend on the registered
  // probe.
  EXPECT_EQ(block.output.substr(0, block.output.find("ticker")),
            "version 2\nprocess " + std::to_string(third.id) + "\nservice thread " +
                std::to_string(Block().serviceThreadId) + "\n")
      << block.output;
  EXPECT_NE(block.output.find("settings 08 00 00 00 00 00 00 00 00 00 00 00 00 00 c8 00"), std::string::npos)
      << block.output;
  StopService();
  EXPECT_TRUE(Ended(third.process));
  CloseHandle(third.process);
  PostThreadMessageW(probe_thread, WM_QUIT, 0, 0);
  pclose(probe);
}

TEST_F(Fenmoor, TickerProbeWalksTheHeadlinesOfThreeChannels) {
  UseRecordingFrame(false);
  std::string cache;
  {
    setenv("PHONE_PROGRAM", service_test::kInstalledProgram, 1);
    CPelmoRssApp writer;
    ASSERT_EQ(writer.Init(kInitAll), 0);
    service_test::WriteTickerStorage(writer);
    cache = platform::utf16_to_utf8(writer.GetCachePath());
    writer.storage->Close();
    unsetenv("PHONE_PROGRAM");
  }
  Started service = Start(u"hidden");
  ASSERT_TRUE(ServiceIs(service.id));
  // Runs the probe once and returns what it printed. Any error output fails the test, even where
  // the output itself matches.
  auto probe = [](std::vector<std::string> args) {
    auto run = platform::test::run_tool("ticker-probe", args);
    EXPECT_EQ(run.errors, "");
    return run.output;
  };
  // The marked channels' articles in list order, then zero ids with lParam 0.
  EXPECT_EQ(probe({"loop"}),
            "1 65537 2007-10-12 09:55 Alpha one\n1 65538 2007-10-12 09:54 Alpha two\n"
            "1 65539 2007-10-12 09:53 Alpha three\n3 196609 2007-10-12 09:55 Gamma one\n"
            "3 196610 2007-10-12 09:54 Gamma two\n0 0 reply 0\n");
  // The articles of channel 3 are read, so only those of channel 1 remain.
  EXPECT_EQ(probe({"loop", "--unread"}),
            "1 65537 2007-10-12 09:55 Alpha one\n1 65538 2007-10-12 09:54 Alpha two\n"
            "1 65539 2007-10-12 09:53 Alpha three\n0 0 reply 0\n");
  EXPECT_EQ(probe({"loop", "--all", "--no-picture"}),
            "1 65537 2007-10-12 09:55 Alpha one\n1 65538 2007-10-12 09:54 Alpha two\n"
            "1 65539 2007-10-12 09:53 Alpha three\n2 131073 2007-10-12 09:55 Beta one\n"
            "2 131074 2007-10-12 09:54 Beta two\n3 196609 2007-10-12 09:55 Gamma one\n"
            "3 196610 2007-10-12 09:54 Gamma two\n0 0 reply 0\n");
  const std::string nothing = "reply 0\nchannel 0 \narticle 0\n";
  // Only the beginning is compared, because further fields follow even when no article was found.
  EXPECT_EQ(probe({"next", "196610", "--no-picture"}).substr(0, nothing.size()), nothing);  // the last one
  EXPECT_EQ(probe({"prev", "65537", "--no-picture"}).substr(0, nothing.size()), nothing);   // the first one
  // An article of a channel that is gone: again from the first channel.
  const std::string first = probe({"next", std::to_string((99 << 16) | 4)});
  EXPECT_NE(first.find("channel 1 Alpha news\narticle 65537\ndate 2007-10-12 09:55\ntitle Alpha one\n"
                       "description <IMG SRC=\"file://00010001_1.img\">Picture first\npicture " +
                       cache + "00010001_1.img\n"),
            std::string::npos)
      << first;
  // Going back from id 0 starts at the end of the list: 196610 is the second article of channel 3,
  // the last marked one. With --unread the same request ends at 65539.
  const std::string last = probe({"prev", "0", "--no-picture"});
  EXPECT_NE(last.find("\narticle 196610\n"), std::string::npos) << last;
  EXPECT_EQ(last.find("picture"), std::string::npos) << last;
  const std::string lastUnread = probe({"prev", "0", "--unread"});
  EXPECT_NE(lastUnread.find("\narticle 65539\n"), std::string::npos) << lastUnread;
  // A 1,500-character description arrives cut to 1,023; under --plain without markup.
  const std::string cut = probe({"next", "65537"});
  // The three characters of the tag and 1,020 letters make the 1,023 that remain.
  EXPECT_NE(cut.find("\ndescription <p>" + std::string(1020, 'd') + "\npicture \n"), std::string::npos) << cut;
  const std::string plain = probe({"next", "65538", "--plain"});
  EXPECT_NE(plain.find("\ndescription Plain text & more\npicture \n"), std::string::npos) << plain;
  StopService();
  EXPECT_TRUE(Ended(service.process));
  CloseHandle(service.process);
}

TEST_F(Fenmoor, StartsWithoutTheirEnvironmentOrLanguagesEndWithInitsResult) {
  UseRecordingFrame(false);
  dev.remove("Program Files/Fenmoor/fenmoor.conf.xml");
  // Init's result becomes the exit code, so a missing configuration can be told from one whose
  // environment is empty, tested below.
  EXPECT_EQ(Run(u"hidden"), kInitNoEnvironment);
  EXPECT_EQ(Run(u"/cat 3"), kInitNoEnvironment);  // forwarding needs it too
  // The starts have already ended and written their line, so a short wait is enough.
  EXPECT_TRUE(Logged("Load config file failed", 1000));
  dev.write("Program Files/Fenmoor/fenmoor.conf.xml", "<pelmo><env/></pelmo>");
  EXPECT_EQ(Run(u""), kInitBadEnvironment);
  dev.remove("Program Files/Fenmoor/fenmoor.conf.xml");
  // Restores a good configuration, so that the next failure can come only from the removed
  // language files.
  dev.install_package();
  for (const char* lang : {"en", "zh-chs", "zh-cht"}) dev.remove(std::string("Program Files/Fenmoor/Fenmoor.exe.") + lang + ".mui");
  EXPECT_EQ(Run(u"hidden"), -1);
  EXPECT_EQ(Block().serviceThreadId, 0u);
}

TEST_F(Fenmoor, UninstallStopsTheServiceAndRemovesItsOwnState) {
  UseRecordingFrame(false);
  Started service = Start(u"hidden");
  ASSERT_TRUE(ServiceIs(service.id));
  // A timed start of the program, published headlines and a foreign subkey beside them.
  SYSTEMTIME later{2030, 1, 0, 1, 8, 0, 0, 0};
  ASSERT_TRUE(CeRunAppAtTime(kProgram, &later));
  for (const char16_t* name : {u"News", u"Foreign"}) {
    HKEY sub = nullptr;
    const std::u16string path = std::u16string(u"Software\\Pelmo\\Fenmoor\\Headlines\\") + name;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    // Only this key gets a category id, which marks it as published by the program. The other has
    // none and must survive the uninstall.
    if (platform::u16_view(name) == u"News") {
      DWORD id = 3;
      RegSetValueExW(sub, u"CategoryID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&id), sizeof(id));
    }
    RegCloseKey(sub);
  }
  // Makes sure there is something to remove; without it the checks for absence below could pass
  // for nothing.
  ASSERT_TRUE(dev.exists("Fenmoor/feeds/_feeds.idx"));
  // The uninstalling start ends the running service itself, so the test does not call StopService
  // here.
  EXPECT_EQ(Run(u"-uninstall"), 0);
  EXPECT_TRUE(Ended(service.process));
  CloseHandle(service.process);
  EXPECT_EQ(Block().serviceThreadId, 0u);
  DWORD needed = 0;
  // With no buffer the call only reports how many notifications exist. None may remain, neither
  // the one added above nor those of the service.
  CeGetUserNotificationHandles(nullptr, 0, &needed);
  EXPECT_EQ(needed, 0u);
  HKEY k = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Pelmo\\Fenmoor\\Headlines\\News", 0, KEY_READ, &k),
            ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Pelmo\\Fenmoor\\Headlines\\Foreign", 0, KEY_READ, &k),
            ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_FALSE(dev.exists("Fenmoor"));
  EXPECT_FALSE(dev.exists("Program Files/Fenmoor/fenmoor.log.txt"));
}

TEST_F(Fenmoor, DeclinedWelcomeLeavesTheServiceWithoutAFrame) {
  UseRecordingFrame(true);
  Welcome(0);
  Started service = Start(u"hidden");
  ASSERT_TRUE(ServiceIs(service.id));
  // Asks the running service to show its frame, which makes it put the welcome question first. The
  // refusal must leave it serving without a frame.
  ASSERT_TRUE(PostThreadMessageW(Block().serviceThreadId, WM_RSS_SHOW, 0, 0));
  EXPECT_TRUE(Logged("Frame welcome 0"));
  // The loop answers again once the show gave up waiting for a frame.
  auto instance = platform::test::run_tool("ticker-probe", {"instance"});
  // The first try may fall into the time when the loop is still waiting for the frame, so one more
  // is allowed.
  if (instance.status != 0) instance = platform::test::run_tool("ticker-probe", {"instance"});
  EXPECT_EQ(instance.output, "instance " + std::to_string(Block().serviceThreadId) + "\n") << instance.errors;
  EXPECT_EQ(FindWindowW(u"PelmoRecordingFrame", nullptr), nullptr);
  StopService();
  EXPECT_TRUE(Ended(service.process));
  CloseHandle(service.process);
  // Declining keeps the welcome flag in the saved options. After the welcome is accepted below the
  // value is 32801, lower by exactly that flag, 16.
  EXPECT_NE(dev.read("Program Files/Fenmoor/config.xml").find("name=\"flags\" value=\"32817\""), std::string::npos);

  // The next start asks again; going on clears the welcome flag in the saved options.
  Welcome(1);
  // No service is running, so this start launches one. The welcome has to be accepted before the
  // request can reach the frame.
  EXPECT_EQ(Run(u"/newcat"), 0);
  EXPECT_TRUE(Logged("Frame welcome 1"));
  EXPECT_TRUE(Logged("Frame notify 22 0"));
  EXPECT_NE(dev.read("Program Files/Fenmoor/config.xml").find("name=\"flags\" value=\"32801\""), std::string::npos);
  StopService();
}

TEST_F(Fenmoor, DeviceToolStartsThePackagedServiceByName) {
  UseRecordingFrame(false);
  auto started = platform::test::run_device_tool({"start", "Fenmoor", "hidden"});
  ASSERT_EQ(started.status, 0) << started.errors;
  unsigned process = 0;
  // The tool prints the device's process id, the same kind the share block holds, so the two can
  // be compared directly.
  ASSERT_EQ(std::sscanf(started.output.c_str(), "process %u", &process), 1) << started.output;
  ASSERT_TRUE(ServiceIs(process));
  auto instance = platform::test::run_tool("ticker-probe", {"instance"});
  EXPECT_EQ(instance.output, "instance " + std::to_string(Block().serviceThreadId) + "\n") << instance.errors;
  auto forwarded = platform::test::run_device_tool({"run", "Fenmoor.exe", "/cat", "12"});
  EXPECT_EQ(forwarded.output, "exit code 0\n");
  StopService();

  // `device init` on a fresh folder places the package beside the program.
  const std::filesystem::path fresh = dev.device().root().string() + "-fresh";
  // Copied into a string, because the pointer from getenv may become invalid when the variable is
  // set again.
  const std::string previous = std::getenv("DEVICE_ROOT");
  setenv("DEVICE_ROOT", fresh.c_str(), 1);
  auto init = platform::test::run_device_tool({"init"});
  // Put back before the results are checked, so the remaining calls use the test's own device
  // again whatever init returned.
  setenv("DEVICE_ROOT", previous.c_str(), 1);
  EXPECT_EQ(init.status, 0) << init.errors;
  for (const char* file : {"fenmoor.conf.xml", "skin.xml", "Fenmoor.exe.en.mui", "Fenmoor.exe.zh-chs.mui",
                           "Fenmoor.exe.zh-cht.mui", "Fenmoor.exe"})
    EXPECT_TRUE(std::filesystem::exists(fresh / "fs/Program Files/Fenmoor" / file)) << file;
  std::error_code ec;
  // The form with an error code does not throw, so a failed cleanup cannot fail the test.
  std::filesystem::remove_all(fresh, ec);
}

// The platform starts the program at the end of a synchronisation; the start hands the request
// to the running service, which updates; its end removes that notification and keeps the timed one.
TEST_F(Fenmoor, SynchronisationEndStartsAnUpdateOfTheRunningService) {
  UseRecordingFrame(false);
  fixture::Server server;
  fixture::Route feed;
  feed.path = "/one";
  feed.head = {"HTTP/1.1 200 OK", "Content-Type: text/xml"};
  feed.body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>One</title><link>http://example.com/</link>"
              "<description>d</description><item><title>Synced headline</title><guid>s1</guid>"
              "<link>http://example.com/s1</link><description>d</description></item></channel></rss>";
  server.add_route(feed);
  ASSERT_TRUE(dev.device().update_setting("network", "ppp_peer", "169.254.2.1"));
  Subscribe({{u"One", server.url("/one")}}, kOptionUpdateAfterSync);
  // An assertion that fails inside Subscribe returns only from there; without this check the test
  // would go on with half-written options.
  if (HasFatalFailure()) return;
  Started service = Start(u"hidden");
  ASSERT_TRUE(ServiceIs(service.id));
  auto listed = platform::test::run_device_tool({"notifications"});
  // The service registers the start after synchronisation because the option was saved above; the
  // timed start stands beside it.
  EXPECT_NE(listed.output.find("\\Fenmoor.exe\" \"AppRunAfterSync\" type 1 event 2 "), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("\\Fenmoor.exe\" \"AppRunAtTime\" type 3 event 0 "), std::string::npos) << listed.output;

  auto raised = platform::test::run_device_tool({"event", "sync-end"});
  // One program was started by the event: the timed notification did not react to it.
  EXPECT_EQ(raised.output, "1 started\n") << raised.errors;
  EXPECT_TRUE(server.wait_for_requests(1, std::chrono::seconds(60)));
  // The request only shows that the feed was fetched. The headline in the registry shows that the
  // update went through, and until then the key may be missing, so each poll opens it anew.
  EXPECT_TRUE(WaitFor([] {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Pelmo\\Fenmoor\\Headlines\\News", 0, KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    WCHAR text[64] = {};
    // Keeps one character back, so the text stays terminated even if the value fills the rest of
    // the buffer.
    DWORD size = sizeof text - sizeof(WCHAR);
    const bool published = RegQueryValueExW(key, u"Headline", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) ==
                               ERROR_SUCCESS &&
                           platform::u16_view(text) == u"Synced headline";
    RegCloseKey(key);
    return published;
  }, 60000));
  StopService();
  EXPECT_TRUE(Ended(service.process));
  CloseHandle(service.process);
  // Listed after the service has ended, since its end is what removes the synchronisation entry.
  listed = platform::test::run_device_tool({"notifications"});
  EXPECT_EQ(listed.output.find("AppRunAfterSync"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("AppRunAtTime"), std::string::npos) << listed.output;
}

// A close while the service saves a large channel: the process ends, and the next start loads
// every channel whole, with the articles of one download or another. The closes land at instants
// spread from the large feed's arrival over its merge and save.
TEST_F(Fenmoor, CloseWhileSavingALargeChannelLosesNothing) {
  UseRecordingFrame(false);
  fixture::Server server;
  constexpr int kLarge = 3000, kSmall = 3;
  const std::vector<std::pair<std::u16string, std::string>> channels = {
      {u"big", server.url("/big")}, {u"s1", server.url("/s1")}, {u"s2", server.url("/s2")}};
  ASSERT_TRUE(dev.device().update_setting("network", "ppp_peer", "169.254.2.1"));
  Subscribe(channels, kOptionUpdateAfterSync);
  if (HasFatalFailure()) return;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round serves other items, so that every update has a channel to rewrite.
    const std::string variant = round % 2 ? "B" : "A";
    for (const auto& [path, count] : {std::pair{"big", kLarge}, {"s1", kSmall}, {"s2", kSmall}}) {
      fixture::Route route = service_test::FeedRoute(std::string("/") + path, service_test::Feed(variant + "-" + path, 1, count));
      route.times = 1;  // the first route not used up answers
      // A close may come before the small feeds are fetched. Their unused routes then answer in a
      // later round with the older variant, which the checks below accept.
      server.add_route(route);
    }
    // Requests add up over the rounds, so the wait below counts from here.
    const std::size_t seen = server.requests().size();
    Started service = Start(u"hidden");
    ASSERT_TRUE(ServiceIs(service.id));
    ASSERT_EQ(platform::test::run_device_tool({"event", "sync-end"}).output, "1 started\n");
    ASSERT_TRUE(server.wait_for_requests(seen + 1, std::chrono::seconds(60)));  // the large feed comes first
    // The rounds wait 0, 60, 120 and so on up to 300 ms, which moves the close to different points
    // of the merge and save.
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 60));         // the instant of this round
    StopService();
    // The process must be gone before this one opens the same storage; otherwise the check could
    // read a save still under way.
    EXPECT_TRUE(Ended(service.process));
    CloseHandle(service.process);

    setenv("PHONE_PROGRAM", service_test::kInstalledProgram, 1);
    CPelmoRssApp next;
    ASSERT_EQ(next.Init(kInitAll), 0);
    ASSERT_EQ(next.LoadChannels(), 1);
    ASSERT_EQ(next.categorys.channels.GetCount(), 3);
    for (std::int32_t i = 0; i < 3; ++i) {
      CZrSafeObjectPtr<CPelmoRssChannel> channel = next.categorys.channels[i];
      const std::string name = platform::utf16_to_utf8(channel->name);
      SCOPED_TRACE(name);
      CPelmoRssArticleList& articles = channel->GetArticles();
      const std::int32_t count = articles.GetCount();
      if (count == 0) continue;  // never stored yet
      // One download's items, all of them: A's or B's, beside the other's kept as deleted.
      int a = 0, b = 0;
      for (std::int32_t k = 0; k < count; ++k) {
        const std::string title = platform::utf16_to_utf8(articles[k].title);
        // Searching backwards from position 0 tests for a prefix, and each match adds 1.
        a += title.rfind("A-" + name + " item ", 0) == 0;
        b += title.rfind("B-" + name + " item ", 0) == 0;
      }
      EXPECT_EQ(a + b, count);
      const int whole = name == "big" ? kLarge : kSmall;
      // Both variants may be present in full, for instance 3,000 items of B beside 3,000 of A kept
      // as deleted. A part, such as 1,700 of one, would mean that a save was cut short.
      EXPECT_TRUE((a == 0 || a == whole) && (b == 0 || b == whole)) << a << " and " << b;
    }
    // Releases the storage before the next round starts a service on it.
    next.storage->Close();
    unsetenv("PHONE_PROGRAM");
  }
}

}  // namespace
