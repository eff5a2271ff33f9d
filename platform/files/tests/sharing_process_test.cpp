// Sharing between processes of one device, with a real second process.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

#include "platform/files/tests/files_test_support.h"

using namespace files_test;

namespace {

using SharingAcrossProcessesTest = FilesTest;

// Writes a flag word as an argument for the child program, so OPEN_EXISTING, which is 3, becomes
// "0x3". The longest result is ten characters and the terminator, which fits the buffer.
std::string hex(DWORD v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

}  // namespace

TEST_F(SharingAcrossProcessesTest, HolderInAnotherProcessRefusesConflictingOpens) {
  put("Application Data/idx.dat", "index");
  // The child opens the file under another spelling of upper and lower case and shares nothing, so
  // the conflict must be found by file and not by path text.
  Child holder({"hold", "\\application data\\IDX.DAT", hex(GENERIC_WRITE), "0", hex(OPEN_EXISTING)});
  // Reading this line also makes the test wait until the child really holds the file; without it
  // the opens below could come first.
  ASSERT_EQ(holder.line(), "opened");

  // This open shares everything, so the refusal stems from the holder's share mode of 0.
  EXPECT_EQ(open("\\Application Data\\idx.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(DeleteFileW(u"\\Application Data\\idx.dat"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileW(u"\\Application Data\\idx.dat", u"\\Application Data\\old.dat"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(_wfopen(u"\\Application Data\\idx.dat", u"rb"), nullptr);
  EXPECT_EQ(contents("Application Data/idx.dat"), "index");

  holder.release();
  // The wait ensures that the holder has ended and given up the file before it is opened again.
  EXPECT_EQ(holder.wait(), 0);
  HANDLE h = open("\\Application Data\\idx.dat", GENERIC_READ, 0, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST_F(SharingAcrossProcessesTest, ReadersShareWithReadersOnly) {
  put("f.dat", "x");
  Child holder({"hold", "\\f.dat", hex(GENERIC_READ), hex(FILE_SHARE_READ), hex(OPEN_EXISTING)});
  ASSERT_EQ(holder.line(), "opened");
  HANDLE reader = open("\\f.dat", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  // Our own reader is closed first, since it too shares reading alone and would refuse the writer
  // below, hiding whether the child's handle does.
  CloseHandle(reader);
  // The writer shares everything and the file exists, so what stops it is the holder, which lets
  // others read but not write.
  EXPECT_EQ(open("\\f.dat", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

TEST_F(SharingAcrossProcessesTest, AnotherProcessIsRefusedByOurHandle) {
  put("f.dat", "x");
  HANDLE mine = open("\\f.dat", GENERIC_READ, 0, OPEN_EXISTING);
  ASSERT_NE(mine, INVALID_HANDLE_VALUE);
  // A "try" child answers with one line, "opened" or "error" and the number, which is compared as
  // text.
  Child refused({"try", "\\f.dat", hex(GENERIC_READ), hex(FILE_SHARE_READ | FILE_SHARE_WRITE), hex(OPEN_EXISTING)});
  EXPECT_EQ(refused.line(), "error " + std::to_string(ERROR_SHARING_VIOLATION));
  // CREATE_ALWAYS from the other process is refused too, and truncates nothing.
  Child truncating({"try", "\\f.dat", hex(GENERIC_WRITE), "0", hex(CREATE_ALWAYS)});
  EXPECT_EQ(truncating.line(), "error " + std::to_string(ERROR_SHARING_VIOLATION));
  // The file still has its byte, so sharing is checked before CREATE_ALWAYS cuts the file to
  // nothing.
  EXPECT_EQ(contents("f.dat"), "x");
  CloseHandle(mine);
  // This child shares nothing, a stricter demand than that of the refused reader, and gets the
  // file because our handle is gone.
  Child allowed({"try", "\\f.dat", hex(GENERIC_READ), "0", hex(OPEN_EXISTING)});
  EXPECT_EQ(allowed.line(), "opened");
}

TEST_F(SharingAcrossProcessesTest, AHolderThatDiesReleasesTheFile) {
  put("f.dat", "x");
  Child holder({"hold", "\\f.dat", hex(GENERIC_READ | GENERIC_WRITE), "0", hex(OPEN_EXISTING)});
  ASSERT_EQ(holder.line(), "opened");
  EXPECT_EQ(open("\\f.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  // The child gets no chance to close its handle, so the claim on the file has to vanish with the
  // process.
  holder.kill_hard();
  // The child must be gone before the file is opened again, or the open could still meet its
  // claim.
  int status = holder.wait();
  EXPECT_TRUE(WIFSIGNALED(status));
  HANDLE h = open("\\f.dat", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(DeleteFileW(u"\\f.dat"));
}

TEST_F(SharingAcrossProcessesTest, CreateNewRacesLeaveOneWinner) {
  std::vector<std::unique_ptr<Child>> racers;
  // All four children are started before any answer is read, so their attempts can overlap.
  for (int i = 0; i < 4; ++i)
    racers.push_back(std::make_unique<Child>(
        std::vector<std::string>{"try", "\\race.dat", hex(GENERIC_WRITE), "0", hex(CREATE_NEW)}));
  int winners = 0;
  for (auto& r : racers) {
    auto answer = r->line();
    if (answer == "opened") {
      ++winners;
    } else {
      // Losers must see that the file exists, even if the winner still holds it unshared at that
      // moment; a sharing violation here would be the wrong answer.
      EXPECT_EQ(answer, "error " + std::to_string(ERROR_FILE_EXISTS));
    }
  }
  EXPECT_EQ(winners, 1);
  EXPECT_TRUE(exists("race.dat"));
}

// Faults from the device profile in a program of its own: the passes of each line counted in
// that process, and a kill ending it by SIGKILL at its pass and not before.
TEST_F(SharingAcrossProcessesTest, ProfileFaultsFailAndKillAtTheirPasses) {
  struct Case {
    const char* what;
    // A value reads error, number of passes, first pass: "29,1,3" fails the third write, and
    // "29,2,2" fails the second and third. "kill,4" ends the process at the fourth pass, and a
    // bare "kill" at the first.
    std::vector<std::pair<std::string, std::string>> lines;
    int writes;
    std::vector<std::string> answers;  // what the child wrote before it ended
    bool killed;
  } cases[] = {
      {"kill,4 ends the child at its fourth write",
       {{"file.write:\\Temp\\k.dat", "kill,4"}},
       10,
       {"ok", "ok", "ok"},
       true},
      {"the third write fails, the fifth kills",
       {{"file.write", "29,1,3"}, {"file.write:\\Temp\\k.dat", "kill,5"}},
       10,
       {"ok", "ok", "error 29", "ok"},
       true},
      {"kill ends it at the first pass",
       {{"file.write:\\TEMP\\K.DAT", "kill"}},
       3,
       {},
       true},
      {"a kill beyond the last pass never comes",
       {{"file.write:\\Temp\\k.dat", "kill,4"}},
       3,
       {"ok", "ok", "ok", "done"},
       false},
      {"a kill on another file never comes",
       {{"file.write:\\Temp\\other.dat", "kill"}, {"file.write", "29,2,2"}},
       4,
       {"ok", "error 29", "error 29", "ok", "done"},
       false},
  };
  // In the second case both lines count the same writes. The third fails with 29 but still counts
  // as a pass for the kill line, so the fourth is written and the child dies at the fifth, leaving
  // four answers.
  for (const auto& c : cases) {
    for (const auto& [key, value] : c.lines) ASSERT_TRUE(dev.device().update_setting("faults", key, value).ok());
    Child child({"writes", "\\Temp\\k.dat", std::to_string(c.writes)});
    std::vector<std::string> answers;
    // An empty line means the child has no more to say, so the loop ends for a killed child as
    // well as for one that wrote "done".
    for (std::string l = child.line(); !l.empty(); l = child.line()) answers.push_back(l);
    const int status = child.wait();
    EXPECT_EQ(answers, c.answers) << c.what;
    if (c.killed) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.what << ": status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": status " << status;
    }
    // The lines are taken out again so that the next case starts with its own faults and no
    // others.
    for (const auto& [key, value] : c.lines) ASSERT_TRUE(dev.device().remove_setting("faults", key).ok());
  }
}

// A replacing move is one step for a reader in another process: while the target is replaced
// 1,000 times, alternating two contents of different sizes, every read finds one of them whole.
TEST_F(SharingAcrossProcessesTest, AReaderFindsTheOldOrTheNewFileWhileItIsReplaced) {
  // The texts differ in letter and length, and each begins with the length of its body, 3000 or
  // 7001, so a mixture of the two or a cut-off copy can be recognised.
  const std::string texts[] = {"3000\n" + std::string(3000, 'a'), "7001\n" + std::string(7001, 'b')};
  put("Temp/target.dat", texts[0]);
  Child watcher({"watch", "\\Temp\\target.dat"});
  int replaced = 0, refused = 0;
  while (replaced < 1000) {
    // The count goes up on success alone, so a refused move writes the same text again. Move 1
    // brings in texts[1] and move 1,000, made when the count is 999, brings in texts[0].
    put("Temp/target.dat.new", texts[replaced % 2 == 0 ? 1 : 0]);
    if (MoveFileExW(u"\\Temp\\target.dat.new", u"\\Temp\\target.dat", MOVEFILE_REPLACE_EXISTING)) {
      ++replaced;
    } else {
      // The reader had the target open at that moment: the target stays, and so does the file.
      ASSERT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
      ++refused;
    }
  }
  watcher.release();
  const std::string report = watcher.line();
  EXPECT_EQ(watcher.wait(), 0);
  // Both start at -1, so a report that was not understood cannot pass for a clean result.
  long reads = -1, torn = -1;
  ASSERT_EQ(std::sscanf(report.c_str(), "reads %ld torn %ld", &reads, &torn), 2) << report;
  // Without at least one read, a torn count of 0 would prove nothing.
  EXPECT_GT(reads, 0);
  EXPECT_EQ(torn, 0) << report << " (" << refused << " replacements refused while the reader held the file)";
  EXPECT_EQ(contents("Temp/target.dat"), texts[0]);  // the 1,000th move put the first back
  // The new file must have been moved and not copied, so no "target.dat.new" is left behind.
  EXPECT_EQ(listing("Temp"), (std::vector<std::string>{"target.dat"}));
}
