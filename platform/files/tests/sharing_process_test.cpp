// Sharing between processes of one device, with a real second process.
#include <sys/wait.h>

#include "platform/files/tests/files_test_support.h"

using namespace files_test;

namespace {

using SharingAcrossProcessesTest = FilesTest;

std::string hex(DWORD v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

}  // namespace

TEST_F(SharingAcrossProcessesTest, HolderInAnotherProcessRefusesConflictingOpens) {
  put("Application Data/idx.dat", "index");
  Child holder({"hold", "\\application data\\IDX.DAT", hex(GENERIC_WRITE), "0", hex(OPEN_EXISTING)});
  ASSERT_EQ(holder.line(), "opened");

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
  CloseHandle(reader);
  EXPECT_EQ(open("\\f.dat", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

TEST_F(SharingAcrossProcessesTest, AnotherProcessIsRefusedByOurHandle) {
  put("f.dat", "x");
  HANDLE mine = open("\\f.dat", GENERIC_READ, 0, OPEN_EXISTING);
  ASSERT_NE(mine, INVALID_HANDLE_VALUE);
  Child refused({"try", "\\f.dat", hex(GENERIC_READ), hex(FILE_SHARE_READ | FILE_SHARE_WRITE), hex(OPEN_EXISTING)});
  EXPECT_EQ(refused.line(), "error " + std::to_string(ERROR_SHARING_VIOLATION));
  // CREATE_ALWAYS from the other process is refused too, and truncates nothing.
  Child truncating({"try", "\\f.dat", hex(GENERIC_WRITE), "0", hex(CREATE_ALWAYS)});
  EXPECT_EQ(truncating.line(), "error " + std::to_string(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(contents("f.dat"), "x");
  CloseHandle(mine);
  Child allowed({"try", "\\f.dat", hex(GENERIC_READ), "0", hex(OPEN_EXISTING)});
  EXPECT_EQ(allowed.line(), "opened");
}

TEST_F(SharingAcrossProcessesTest, AHolderThatDiesReleasesTheFile) {
  put("f.dat", "x");
  Child holder({"hold", "\\f.dat", hex(GENERIC_READ | GENERIC_WRITE), "0", hex(OPEN_EXISTING)});
  ASSERT_EQ(holder.line(), "opened");
  EXPECT_EQ(open("\\f.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  holder.kill_hard();
  int status = holder.wait();
  EXPECT_TRUE(WIFSIGNALED(status));
  HANDLE h = open("\\f.dat", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(DeleteFileW(u"\\f.dat"));
}

TEST_F(SharingAcrossProcessesTest, CreateNewRacesLeaveOneWinner) {
  std::vector<std::unique_ptr<Child>> racers;
  for (int i = 0; i < 4; ++i)
    racers.push_back(std::make_unique<Child>(
        std::vector<std::string>{"try", "\\race.dat", hex(GENERIC_WRITE), "0", hex(CREATE_NEW)}));
  int winners = 0;
  for (auto& r : racers) {
    auto answer = r->line();
    if (answer == "opened") {
      ++winners;
    } else {
      EXPECT_EQ(answer, "error " + std::to_string(ERROR_FILE_EXISTS));
    }
  }
  EXPECT_EQ(winners, 1);
  EXPECT_TRUE(exists("race.dat"));
}
