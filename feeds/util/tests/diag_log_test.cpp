/*
 * Checks the diagnostic log by comparing whole log files, byte for byte, with the expected
 * UTF-16LE text. That works because a fake clock fixes the stamp of each line until a test
 * advances it. The log's settings belong to the process, so the fixture names the running program,
 * resets the log and then lets the test choose a path, limit and style before writing. Failures
 * that end a process run in a child, and the test reads the log the child left on the shared
 * device.
 */
#include "feeds/util/diag_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "feeds/util/diag_log_testing.h"
#include "platform/api/kernel.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/server/device_screen.h"
#include "platform/device/journal.h"
#include "platform/testing/temp_device.h"

namespace {

// The bytes of UTF-16LE text.
std::string le(std::u16string_view text) {
  std::string bytes;
  for (char16_t c : text) {
    // The low byte goes first: U+4E2D becomes 2D 4E.
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// U+FEFF with its low byte first. It is expected once, at the start of a file, so tests add it
// outside le().
const std::string kMark = "\xFF\xFE";
// Local time of the fake clock's start in the device's time zone, and its tick count.
const std::u16string kStamp = u"2026-01-01 08:00:00 (1000000)\t";

// Each test gets its own device and clock; the log's state is process-wide and has to be reset by
// hand.
class DiagLog : public ::testing::Test {
 protected:
  DiagLog() {
    // A log name without a leading "\" goes into the folder of the program named here.
    setenv("PHONE_PROGRAM", "\\Program Files\\Fenmoor\\Fenmoor.exe", 1);
    // The program file also ensures that its folder exists; a log line for a missing folder would
    // be lost.
    dev.write_file("Program Files/Fenmoor/Fenmoor.exe", "");
    // Comes after the program is named, so nothing worked out for an earlier program survives.
    feeds_log_testing::reset();
  }
  ~DiagLog() override {
    feeds_log_testing::reset();
    unsetenv("PHONE_PROGRAM");
  }
  // Reads only the reader's file name; tests that log elsewhere read their file themselves.
  std::string reader_log() { return dev.read_file("Program Files/Fenmoor/fenmoor.log.txt"); }

  platform::test::TempDevice dev;
  platform::test::FakeClockScope clock;
};

TEST_F(DiagLog, FirstLineCreatesTheFileWithTheMarkAndLinesFollowStamped) {
  ConfigureLog(kReaderLogSettings);
  EXPECT_EQ(GetLogPath(), u"\\Program Files\\Fenmoor\\fenmoor.log.txt");
  WriteLog(u"Start %s (%ld)\r\n", u"\u4e2d", LONG{-17});
  // 1500 milliseconds move the tick count from 1000000 to 1001500, but the stamp's time by one
  // whole second only.
  clock.clock().advance(1500);
  WriteLog(u"Second\r\n");
  EXPECT_EQ(reader_log(), kMark + le(kStamp + u"Start \u4e2d (-17)\r\n") +
                              le(u"2026-01-01 08:00:01 (1001500)\tSecond\r\n"));
}

TEST_F(DiagLog, LinePastTheLimitRestartsTheFile) {
  // The stamp has 30 characters and the text with its line end 12, so a line takes 84 bytes. The
  // mark and two lines make 170 bytes, the first limit in the table.
  const std::u16string line = kStamp + u"0123456789\r\n";
  const DWORD line_bytes = static_cast<DWORD>(line.size() * 2);
  const std::string restart = kMark + le(u"--Empty upon--\r\n");
  // The mark's 2 bytes and 16 characters of 2 bytes each.
  ASSERT_EQ(restart.size(), 34u);
  struct Case {
    DWORD limit;
    int writes;
    std::string expected;
  } cases[] = {
      // Exactly at the limit: kept.
      {2 + 2 * line_bytes, 2, kMark + le(line) + le(line)},
      // One byte over: cut back, then the line.
      {2 + 2 * line_bytes - 1, 2, restart + le(line)},
      // Every further write past the limit starts over again.
      {2 + 2 * line_bytes - 1, 3, restart + le(line)},
      // A line larger than the limit on its own still gets written behind the restart line.
      {10, 1, restart + le(line)},
  };
  // With the limit at 169, the second write would reach 170, so the file is cut to 34 bytes and
  // grows to 118. A third write would reach 202 and cuts it again.
  for (const auto& c : cases) {
    // Each row has to start without a file, since bytes left by the row before would count towards
    // the limit.
    DeleteLog();
    SetLogPath(u"fenmoor.log.txt");
    SetLogLimit(c.limit);
    for (int i = 0; i < c.writes; ++i) WriteLog(u"%s\r\n", u"0123456789");
    EXPECT_EQ(reader_log(), c.expected) << c.limit << " x" << c.writes;
  }
}

TEST_F(DiagLog, LongMessagesAreCutToTheLineBuffer) {
  SetLogPath(u"fenmoor.log.txt");
  SetLogLimit(0x10000);
  std::u16string big(5000, u'x');
  WriteLog(u"%s%s", big, big);
  std::string bytes = reader_log();
  // The mark and 2047 characters give 4096 bytes, far below the file limit, so it is the line
  // buffer that cuts. The stamp takes 30 of the characters, leaving 2017 of the text, and the
  // caller's line end would be lost too.
  ASSERT_EQ(bytes.size(), 2 + kLogLineMax * 2);
  EXPECT_EQ(bytes.substr(2, kStamp.size() * 2), le(kStamp));
  // The length is given because a plain literal would end at its zero byte.
  EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string("x\0", 2));
}

TEST_F(DiagLog, PathRulesAndTheDefaultFile) {
  // Without a path the first line goes beside the program as "pelmodbg.log".
  EXPECT_EQ(GetLogPath(), u"");
  WriteLog(u"default\r\n");
  EXPECT_EQ(GetLogPath(), u"\\Program Files\\Fenmoor\\pelmodbg.log");
  EXPECT_EQ(dev.read_file("Program Files/Fenmoor/pelmodbg.log"), kMark + le(kStamp + u"default\r\n"));

  struct Case {
    const char16_t* name;
    std::u16string path;
  } cases[] = {{u"\\Application Data\\Volatile\\x.log", u"\\Application Data\\Volatile\\x.log"},
               {u"bare.log", u"\\Program Files\\Fenmoor\\bare.log"},
               {u"", u"\\Program Files\\Fenmoor\\bare.log"},
               {nullptr, u"\\Program Files\\Fenmoor\\bare.log"}};
  // The order of the rows matters: the empty and the null name must leave the path set by
  // "bare.log" in place.
  for (const auto& c : cases) {
    SetLogPath(c.name);
    EXPECT_EQ(GetLogPath(), c.path);
  }
  DeleteLog();
  EXPECT_FALSE(std::filesystem::exists(dev.fs() / "Program Files/Fenmoor/bare.log"));
}

TEST_F(DiagLog, TickerConfigurationWritesItsOwnFileBesideItsHost) {
  // Has to come before ConfigureLog, which is given a bare file name that belongs beside this
  // host.
  setenv("PHONE_PROGRAM", "\\Windows\\shell32.exe", 1);
  ConfigureLog(kTickerLogSettings);
  WriteLog(u"Ticker start\r\n");
  LogException(0, nullptr);
  EXPECT_EQ(dev.read_file("Windows/pelmodbg.log"),
            kMark + le(kStamp + u"Ticker start\r\n") +
                le(kStamp + u"Exception: code=0x00000000\tEXCEPTION_POINTERS=0x00000000!!!\r\n"));
  EXPECT_FALSE(std::filesystem::exists(dev.fs() / "Program Files/Fenmoor/fenmoor.log.txt"));
}

TEST_F(DiagLog, ExceptionLinesOfEachStyle) {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  record.ExceptionFlags = 0;
  record.ExceptionAddress = reinterpret_cast<PVOID>(std::uintptr_t{0x1a2b});
  EXCEPTION_POINTERS with_record{&record, nullptr};
  EXCEPTION_POINTERS without_record{nullptr, nullptr};
  struct Case {
    LogExceptionStyle style;
    EXCEPTION_POINTERS* info;
    std::u16string line;
  } cases[] = {
      {LogExceptionStyle::Reader, &with_record, u"Exception: address=0x00001a2b,code=0xc0000005,flags=0x00000000\r\n"},
      {LogExceptionStyle::Reader, &without_record, u"Exception: code=0x00000007\r\n"},
      {LogExceptionStyle::Reader, nullptr, u"Exception: code=0x00000007\r\n"},
      {LogExceptionStyle::Ticker, &with_record, u"Exception: code=0xc0000005\tflags=0x00000000\taddress=0x00001a2b\r\n"},
  };
  for (const auto& c : cases) {
    // ConfigureLog also sets the style, so the row's style has to be applied after it.
    ConfigureLog(kReaderLogSettings);
    DeleteLog();
    SetLogExceptionStyle(c.style);
    // The 7 appears only when there is no record; otherwise the record's own code is written.
    // Pointers that hold a null record count as no record.
    LogException(7, c.info);
    EXPECT_EQ(reader_log(), kMark + le(kStamp + c.line));
  }
}

TEST_F(DiagLog, ExceptionsAtAThreadTopAreLoggedAndAnsweredFalse) {
  ConfigureLog(kReaderLogSettings);
  EXPECT_TRUE(RunWithExceptionLog([] {}));
  // A body that returns normally logs nothing, so not even the file is created.
  EXPECT_FALSE(std::filesystem::exists(dev.fs() / "Program Files/Fenmoor/fenmoor.log.txt"));
  EXPECT_FALSE(RunWithExceptionLog([] { throw std::runtime_error("worker failed"); }));
  EXPECT_FALSE(RunWithExceptionLog([] { throw std::bad_alloc(); }));
  // The address and flags show that a record is built for a C++ exception; without one the
  // reader's style would write the code alone. The allocation failure gets its own code,
  // 0xc0000017.
  EXPECT_EQ(reader_log(), kMark + le(kStamp + u"Exception: address=0x00000000,code=0xe0000001,flags=0x00000001\r\n") +
                              le(kStamp + u"Exception: address=0x00000000,code=0xc0000017,flags=0x00000001\r\n"));
}

// Called only inside the death test, so the fault handler is installed in the child and not in the
// test process.
void fault_after_installing() {
  InstallFatalFaultLog();
  *reinterpret_cast<volatile int*>(std::uintptr_t{0x40}) = 1;
}

TEST_F(DiagLog, FatalFaultIsLoggedBeforeTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must write into this test's device
  // Done before the fork, so the child inherits the path, the style and the fake clock that the
  // expected line relies on.
  ConfigureLog(kReaderLogSettings);
  EXPECT_DEATH(fault_after_installing(), "");
  // The address is the one the faulting write aimed at, 0x40, not that of the instruction.
  EXPECT_EQ(reader_log(), kMark + le(kStamp + u"Exception: address=0x00000040,code=0xc0000005,flags=0x00000001\r\n"));
}

// The reader's program runs out of memory: the line goes to its log, the message box waits for
// its answer, and the program ends with its exit code once it is given.
TEST_F(DiagLog, OutOfMemoryLogsShowsItsMessageAndEndsOnceAnswered) {
  // Starting the reader's path on this device runs the helper program instead, so the process that
  // ends is not the test's own.
  ASSERT_TRUE(dev.device().update_setting("programs", "\\Program Files\\Fenmoor\\Fenmoor.exe", "${bin}/feeds_oom_child"));
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(u"\\Program Files\\Fenmoor\\Fenmoor.exe", u"", nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, nullptr, &info));
  HWND box = nullptr;
  // Waits up to 30 seconds, 3000 tries of 10 milliseconds, because the child opens its box in its
  // own time. An unavailable window list counts as one more try.
  for (int i = 0; i < 3000 && !box; ++i) {
    if (auto list = platform::server::device_windows())
      for (const auto& w : *list)
        if (w.visible && platform::equal_nocase(w.class_name, u"MessageBox")) box = w.window;
    if (!box) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(box, nullptr);
  // A wait of 0 only asks for the state; a timeout means the process is still running.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "it waits for the answer";
  // Sends what a click on OK would send.
  ASSERT_TRUE(PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0));
  ASSERT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  // The low byte of 0x7FFFFFFE is 0xFE.
  EXPECT_EQ(code & 0xFF, 0x7FFFFFFEu & 0xFF);  // ended at once: only the host's 8 bits
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);

  const std::string log = reader_log();
  const std::string line = le(u"Insufficient memory: 123456\r\n");
  ASSERT_GE(log.size(), line.size());
  EXPECT_EQ(log.substr(0, 2), kMark);
  // Only the mark and the end are compared, so the child's stamp may be anything. The logged size
  // shows that the child passed one; the installed allocation handler would log 0.
  EXPECT_EQ(log.substr(log.size() - line.size()), line);
  nlohmann::json shown;
  // Keeps the last message box in the journal. Without one, `shown` stays null and the comparisons
  // below fail.
  for (const auto& r : platform::read_journal(dev.device()))
    if (r["event"] == "message_box") shown = r;
  EXPECT_EQ(shown["text"], "Sorry, out of memory, program will be close!");
  EXPECT_EQ(shown["caption"], "Exception");
  EXPECT_EQ(shown["buttons"], "ok");
  EXPECT_EQ(shown["owner"], "0");
  EXPECT_EQ(shown["type"], MB_OK | MB_ICONERROR);
}

TEST_F(DiagLog, TheOutOfMemoryHandlerIsWhatTheAllocatorCalls) {
  std::new_handler previous = std::get_new_handler();
  InstallOutOfMemoryHandler();
  std::new_handler installed = std::get_new_handler();
  // Put back before the checks, so that a failed allocation later in this process does not end the
  // whole test run. The handler is not called here for the same reason.
  std::set_new_handler(previous);
  EXPECT_NE(installed, nullptr);
  EXPECT_NE(installed, previous);
}

TEST_F(DiagLog, AppendTextToFileWritesTheTextUnchanged) {
  EXPECT_EQ(AppendTextToFile(u"\\Temp\\dump.txt", u"<rss>"), 1);
  // The second call adds no mark, because the file already has content.
  EXPECT_EQ(AppendTextToFile(u"\\Temp\\dump.txt", u"\u4e2d</rss>"), 1);
  EXPECT_EQ(dev.read_file("Temp/dump.txt"), kMark + le(u"<rss>\u4e2d</rss>"));
  // An empty file left behind gets its mark first.
  dev.write_file("Temp/empty.txt", "");
  EXPECT_EQ(AppendTextToFile(u"\\Temp\\empty.txt", u"a"), 1);
  EXPECT_EQ(dev.read_file("Temp/empty.txt"), kMark + le(u"a"));

  EXPECT_EQ(AppendTextToFile(u"\\No Such Folder\\dump.txt", u"x"), 0);
  EXPECT_EQ(AppendTextToFile(u"", u"x"), 0);
  EXPECT_EQ(AppendTextToFile(nullptr, u"x"), 0);
  // Empty text is refused before the file is opened, so no file holding just a mark is left
  // behind.
  EXPECT_EQ(AppendTextToFile(u"\\Temp\\other.txt", u""), 0);
  EXPECT_FALSE(std::filesystem::exists(dev.fs() / "Temp/other.txt"));
}

TEST_F(DiagLog, LogThatCannotBeOpenedLosesTheLineQuietly) {
  SetLogPath(u"\\No Such Folder\\x.log");
  WriteLog(u"lost\r\n");
  // WriteLog returns nothing, so the loss shows only here: the missing folder is not created for
  // the log.
  EXPECT_FALSE(std::filesystem::exists(dev.fs() / "No Such Folder"));
}

TEST_F(DiagLog, TempFolderIsTheVolatileFolderOfApplicationData) {
  EXPECT_EQ(std::u16string(GetTempFolder()), u"\\Application Data\\Volatile\\");
  EXPECT_TRUE(std::filesystem::is_directory(dev.fs() / "Application Data/Volatile"));
  // Kept once worked out.
  std::filesystem::remove_all(dev.fs() / "Application Data");
  // The text is returned although the folder is now gone, so a caller cannot take its existence
  // for granted.
  EXPECT_EQ(std::u16string(GetTempFolder()), u"\\Application Data\\Volatile\\");
  // A process that starts without the application-data folder falls back.
  feeds_log_testing::reset();
  // Only "Volatile" is created when missing, not the application-data folder above it, hence the
  // fallback.
  EXPECT_EQ(std::u16string(GetTempFolder()), u"\\temp\\");
}

}  // namespace
