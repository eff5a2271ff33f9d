// CreateProcess on a temporary device with real child processes: the exact command line, the
// program's phone path and ids, exit codes, waits, termination, failures and the journal.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/faults.h"
#include "platform/kernel/tests/process_test_support.h"

namespace platform::test {
namespace {

struct CommandLineCase {
  const char* name;
  const char16_t* command_line;
  DWORD exit_code;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages, where it would otherwise dump the struct's raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

// Each parameter runs as a separate test with its own fixture and so its own device. That is why
// the test can demand exactly one start in the journal.
class CommandLineTest : public ProcessTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTest, ChildReceivesExactlyTheTextAndTheParentReadsItsExitCode) {
  const auto& c = GetParam();
  const std::string given = utf16_to_utf8(c.command_line);
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(kProbe, c.command_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  ASSERT_NE(info.hProcess, nullptr);
  ASSERT_NE(info.hThread, nullptr);
  const DWORD pid = info.dwProcessId, tid = info.dwThreadId;
  // The child writes its record before it exits, so the record is read only after finish has seen
  // the process end.
  EXPECT_EQ(finish(info), c.exit_code);

  auto probe = probe_record(pid);
  EXPECT_EQ(probe["command_line"], given);
  EXPECT_EQ(probe["get_command_line"], given);
  EXPECT_EQ(probe["program"], kProbeUtf8);
  EXPECT_EQ(probe["show_command"], SW_SHOW);
  EXPECT_EQ(probe["process_id"], pid);
  EXPECT_EQ(probe["thread_id"], tid);
  EXPECT_EQ(probe["device_root"], device_.root().string());

  // The parent's side of the same start: the journal must agree with the child's record on the
  // text, the path and both ids.
  auto starts = events("process.start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["command_line"], given);
  EXPECT_EQ(starts[0]["path"], kProbeUtf8);
  EXPECT_EQ(starts[0]["process_id"], pid);
  EXPECT_EQ(starts[0]["thread_id"], tid);
}

// The exit codes follow from the child's leading_number, which reads an optional minus and digits
// and skips no blanks: "3  two" gives 3, while the empty text and the one with leading blanks give
// 0. "-11" comes back as an unsigned DWORD, 2^32 - 11 = 0xFFFFFFF5. 100000 does not fit the eight
// bits of a host exit status, which would leave 100000 mod 256 = 160, so the full number has to
// reach the parent.
INSTANTIATE_TEST_SUITE_P(Texts, CommandLineTest,
                         ::testing::Values(CommandLineCase{"blanks", u"3  two blanks  in a row", 3},
                                           CommandLineCase{"quotes", u"7 \"quoted  text\" and \"\" \"half", 7},
                                           CommandLineCase{"chinese", u"0 中文 漢字", 0},
                                           CommandLineCase{"empty", u"", 0},
                                           CommandLineCase{"outer_blanks", u"  leading and trailing blanks  ", 0},
                                           CommandLineCase{"backslash_tab", u"5 \\Storage Card\\a b.txt\ttab", 5},
                                           CommandLineCase{"negative_code", u"-11", 0xFFFFFFF5},
                                           CommandLineCase{"wide_code", u"100000 beyond eight bits", 100000}));

struct ImageCase {
  const char* name;
  const char16_t* image;         // null: taken from the command line
  const char16_t* command_line;
  const char* program;           // the phone path the child runs as
  const char* received;          // the command line the child receives
};
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class ImageNameTest : public ProcessTest, public ::testing::WithParamInterface<ImageCase> {};

// The journal and the child must both show the command line with the program name already taken
// off. The child's own path is compared too, because two phone paths run the same executable.
TEST_P(ImageNameTest, FindsTheProgramAndHandsOverTheRest) {
  const auto& c = GetParam();
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(c.image, c.command_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
      << GetLastError();
  const DWORD pid = info.dwProcessId;
  finish(info);
  auto probe = probe_record(pid);
  EXPECT_EQ(probe["program"], c.program);
  EXPECT_EQ(probe["command_line"], c.received);
  ASSERT_EQ(events("process.start").size(), 1u);
  EXPECT_EQ(events("process.start")[0]["command_line"], c.received);
}

// In "quoted_path" the closing quote ends the program name and the two blanks after it are
// dropped, while the two inside "4  rest" stay. A bare "probe" gains ".exe" and is found in
// "\Windows", not in the Probe folder. Differences of case are resolved to the spelling stored on
// the device. With an image given, the command line is all argument, so "2" arrives whole; a null
// command line arrives as empty text.
INSTANTIATE_TEST_SUITE_P(
    Names, ImageNameTest,
    ::testing::Values(
        ImageCase{"quoted_path", nullptr, u"\"\\Program Files\\Probe\\probe.exe\"  4  rest", kProbeUtf8, "4  rest"},
        ImageCase{"bare_name", nullptr, u"probe 6  x", "\\Windows\\probe.exe", "6  x"},
        ImageCase{"other_case", nullptr, u"\\windows\\probe.exe", "\\Windows\\probe.exe", ""},
        ImageCase{"no_extension", u"\\WINDOWS\\PROBE", u"2", "\\Windows\\probe.exe", "2"},
        ImageCase{"no_command_line", u"probe.exe", nullptr, "\\Windows\\probe.exe", ""}));

// "wait 9" holds the child until "probe-go" exists, so the checks for a running process cannot
// race with its end. Once released, the child skips the five characters of "wait " and returns 9.
TEST_F(ProcessTest, StillActiveUntilTheProgramEnds) {
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(kProbe, u"wait 9", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // A timeout of zero only polls: both the process and the thread handle must still be
  // unsignalled.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_TIMEOUT);

  // Releases the child. Before this line an infinite wait would last until the child gave up by
  // itself after two minutes.
  device_.write_file("probe-go", "");
  HANDLE both[] = {info.hProcess, info.hThread};
  // TRUE asks for both handles, so this returns only when the process and its thread are
  // signalled.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
  const DWORD id = info.dwProcessId;
  EXPECT_EQ(finish(info), 9u);
  // Reaped by the time its handle is signalled: no zombie is left.
  const pid_t host = probe_record(id)["host_pid"].get<pid_t>();
  // Signal 0 delivers nothing and only asks whether the process exists. A zombie still counts as
  // existing, so a failure here shows that the child has been collected.
  EXPECT_NE(::kill(host, 0), 0);
}

// No "probe-go" is written, so the child cannot reach its own exit code of 1 and 77 can only come
// from the termination. The second call, made after the end, must be refused and must not replace
// the code: finish still reads 77.
TEST_F(ProcessTest, TerminateEndsTheProgramWithTheGivenCode) {
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(kProbe, u"wait 1", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  ASSERT_TRUE(TerminateProcess(info.hProcess, 77));
  EXPECT_EQ(WaitForSingleObject(info.hThread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(TerminateProcess(info.hProcess, 78));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(finish(info), 77u);
}

TEST_F(ProcessTest, HandlesClosedEarlyLeaveNothingBehind) {
  // Without process information, and with handles closed while the child still runs.
  ASSERT_TRUE(CreateProcessW(kProbe, u"0", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr));
  PROCESS_INFORMATION info{};
  // This child waits for "probe-go", so it is surely still running when its handles are closed
  // below.
  ASSERT_TRUE(CreateProcessW(kProbe, u"wait 0", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  EXPECT_TRUE(CloseHandle(info.hThread));
  EXPECT_TRUE(CloseHandle(info.hProcess));
  DWORD code;
  // Closing leaves the old values in info. Using them again must fail with an invalid handle, and
  // the refused TerminateProcess must leave the child running to write its record.
  EXPECT_FALSE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(TerminateProcess(info.hProcess, 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  device_.write_file("probe-go", "");
  // Both starts are journalled, including the one whose caller passed no process information.
  EXPECT_EQ(events("process.start").size(), 2u);
  // It is reaped all the same (polled: no handle is left to wait on).
  std::string record;
  // At most 6000 rounds of 10 ms, about a minute. Empty text means the record is not there yet.
  // The process id used in the name is a plain number and stays valid after the handles are
  // closed.
  for (int i = 0; i < 6000 && record.empty(); ++i) {
    record = device_.read_file("probe-" + std::to_string(info.dwProcessId) + ".json");
    if (record.empty()) ::usleep(10'000);
  }
  const pid_t host = probe_record(info.dwProcessId)["host_pid"].get<pid_t>();
  // A second limit of about a minute, now for the host process to disappear. The record comes
  // before the exit, so the child may still be alive when the record is found.
  for (int i = 0; i < 6000 && ::kill(host, 0) == 0; ++i) ::usleep(10'000);
  EXPECT_NE(::kill(host, 0), 0) << "the child was not reaped";
}

TEST_F(ProcessTest, ChildGetsNoDescriptorOfTheStarter) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 0);
  // dup2 gives the copy a known high number, and the copy is also without close-on-exec. The child
  // looks at descriptors 3 to 1023 before it opens anything itself, so 200 would show up in its
  // list.
  ASSERT_GE(::dup2(leaked, 200), 0);
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(kProbe, u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  const DWORD pid = info.dwProcessId;
  finish(info);
  ::close(200);
  ::close(leaked);
  auto open = probe_record(pid)["open_descriptors"].get<std::vector<int>>();
  EXPECT_TRUE(std::find(open.begin(), open.end(), 200) == open.end());
  EXPECT_TRUE(std::find(open.begin(), open.end(), leaked) == open.end());
  // Descriptor 3 is tolerated here, but the check above still fails if 3 is the number that was
  // leaked.
  for (int fd : open) EXPECT_LE(fd, 3) << "descriptor " << fd << " reached the child";
}

struct FailureCase {
  const char* name;
  const char16_t* image;
  const char16_t* command_line;
  DWORD flags;
  DWORD error;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class StartFailureTest : public ProcessTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  // The base set-up comes first because the "suspended" case needs the probe to be a program that
  // could otherwise start. The placeholders are made after the new table entry, so later.exe
  // exists as a phone file and only its host executable is missing. plain.exe is the reverse: a
  // file without an entry.
  void SetUp() override {
    ProcessTest::SetUp();
    // A program whose executable is not built, and a phone file that the table does not map.
    ASSERT_TRUE(device_.device().update_setting("programs", "\\Program Files\\Later\\later.exe", "${bin}/not-built-yet"));
    ASSERT_TRUE(create_program_placeholders(device_.device()));
    device_.write_file("Windows/plain.exe", "");
  }
};

TEST_P(StartFailureTest, FailsCleanlyAndJournalsNothing) {
  const auto& c = GetParam();
  PROCESS_INFORMATION info{};
  // Clears the last error so that the code checked below was set by this call.
  SetLastError(0);
  EXPECT_FALSE(CreateProcessW(c.image, c.command_line, nullptr, nullptr, FALSE, c.flags, nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(GetLastError(), c.error);
  EXPECT_EQ(info.hProcess, nullptr);
  EXPECT_TRUE(events("process.start").empty());
}

// The errors separate how far the search got: a missing file in a known folder, a missing folder,
// a folder in place of a file, a name with a forbidden character, and a file the table does not
// map. A mapped program that is not built reports the same error as a missing file. In "suspended"
// only the flag is at fault, and the last two cases name no program at all.
INSTANTIATE_TEST_SUITE_P(
    Errors, StartFailureTest,
    ::testing::Values(FailureCase{"missing", u"\\Windows\\nothere.exe", u"", 0, ERROR_FILE_NOT_FOUND},
                      FailureCase{"missing_bare", u"nothere", u"x", 0, ERROR_FILE_NOT_FOUND},
                      FailureCase{"missing_folder", nullptr, u"\"\\No Folder\\x.exe\" a", 0, ERROR_PATH_NOT_FOUND},
                      FailureCase{"folder", u"\\Windows", u"", 0, ERROR_ACCESS_DENIED},
                      FailureCase{"bad_name", u"\\Windows\\bad|name.exe", u"", 0, ERROR_INVALID_NAME},
                      FailureCase{"not_in_table", u"\\Windows\\plain.exe", u"", 0, ERROR_BAD_EXE_FORMAT},
                      FailureCase{"not_built", u"\\Program Files\\Later\\later.exe", u"", 0, ERROR_FILE_NOT_FOUND},
                      FailureCase{"suspended", kProbe, u"", 0x4, ERROR_NOT_SUPPORTED},
                      FailureCase{"nothing", nullptr, nullptr, 0, ERROR_INVALID_PARAMETER},
                      FailureCase{"empty", u"", u"", 0, ERROR_INVALID_PARAMETER}));

// The first fault has a count of 1 and is spelled in another case than kProbe, so it must match
// regardless of case and be used up by one start. The second names a different program and must
// touch neither start.
TEST_F(ProcessTest, InjectedStartFaultHitsOnlyItsProgram) {
  inject_fault("process.start", ERROR_NOT_ENOUGH_MEMORY, 1, u"\\program files\\PROBE\\probe.EXE");
  inject_fault("process.start", ERROR_ACCESS_DENIED, -1, u"\\Windows\\iexplore.exe");
  PROCESS_INFORMATION info{};
  EXPECT_FALSE(CreateProcessW(kProbe, u"1", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_TRUE(events("process.start").empty());

  // The same call again succeeds, and the journal holds this start alone: the failed one left no
  // record.
  ASSERT_TRUE(CreateProcessW(kProbe, u"1", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(finish(info), 1u);
  EXPECT_EQ(events("process.start").size(), 1u);
}

// /bin/false knows nothing of the platform and writes no record, so its exit code of 1 can only
// come from the host's own status.
TEST_F(ProcessTest, ProgramOutsideThePlatformReportsItsHostStatus) {
  ASSERT_TRUE(device_.device().update_setting("programs", "\\Windows\\false.exe", "/bin/false"));
  device_.write_file("Windows/false.exe", "");
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(u"false", u"", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(finish(info), 1u);
}

// The text is plain ASCII, so it is 300,000 bytes in UTF-8 as well. The refusal must come as an
// error of the call itself, with no start journalled.
TEST_F(ProcessTest, CommandLineTooLongForTheHostIsRefused) {
  std::u16string huge(300'000, u'x');
  PROCESS_INFORMATION info{};
  EXPECT_FALSE(CreateProcessW(kProbe, huge.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(events("process.start").empty());
}

// Uses a bare TempDevice without the process fixture, so the placeholders seen first are those
// that creating a device makes by itself.
TEST(DevicePrograms, FreshDeviceHasPlaceholdersForProgramsWithAFolder) {
  TempDevice device;
  for (const char* path : {"Windows/iexplore.exe", "Windows/tmail.exe", "Windows/cprog.exe", "Windows/wceload.exe",
                           "Program Files/Wayfell/Wayfell.exe", "Program Files/SiRFAGPSDemo/SiRFAGPSDemo.exe"}) {
    std::error_code ec;
    // The overloads with an error code do not throw, so a missing file becomes a failed check that
    // names its path and the loop goes on.
    EXPECT_TRUE(std::filesystem::is_regular_file(device.fs() / path, ec)) << path;
    EXPECT_EQ(std::filesystem::file_size(device.fs() / path, ec), 0u) << path;
  }
  // A bare name in the table belongs to whatever folder holds it: no placeholder.
  EXPECT_FALSE(std::filesystem::exists(device.fs() / "Roventa.exe"));
  EXPECT_FALSE(std::filesystem::exists(device.fs() / "Windows" / "Roventa.exe"));

  // Made again, existing files keep their content; folder names match without regard to case.
  device.write_file("Windows/iexplore.exe", "installed");
  ASSERT_TRUE(device.device().update_setting("programs", "\\WINDOWS\\New Folder\\new.exe", "${bin}/standin"));
  ASSERT_TRUE(create_program_placeholders(device.device()));
  EXPECT_EQ(device.read_file("Windows/iexplore.exe"), "installed");
  EXPECT_TRUE(std::filesystem::is_regular_file(device.fs() / "Windows" / "New Folder" / "new.exe"));
  // On a case-sensitive host a second folder would appear here if "\WINDOWS" were taken literally.
  // The new folder has to go into the existing "Windows".
  EXPECT_FALSE(std::filesystem::exists(device.fs() / "WINDOWS"));
}

}  // namespace
}  // namespace platform::test
