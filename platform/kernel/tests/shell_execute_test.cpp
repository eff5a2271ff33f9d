// ShellExecuteEx on a temporary device: URLs and documents reach their registered handlers
// (the stand-ins, which journal their start), programs get their parameters and show command,
// and targets without a handler fail without starting anything.
#include "platform/base/faults.h"
#include "platform/kernel/tests/process_test_support.h"

namespace platform::test {
namespace {

class ShellExecuteTest : public ProcessTest {
 protected:
  // The mask asks for the process handle, which the tests need in order to wait. The record holds
  // the text pointers as given, so the strings must outlive the call; the tests pass literals.
  // Tests change single fields afterwards for their special cases.
  SHELLEXECUTEINFOW info_for(const char16_t* file, const char16_t* parameters = nullptr) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = u"open";
    info.lpFile = file;
    info.lpParameters = parameters;
    info.nShow = SW_SHOW;
    return info;
  }

  // Waits for the started process and returns its exit code.
  static DWORD finish(SHELLEXECUTEINFOW& info) {
    PROCESS_INFORMATION process{info.hProcess, nullptr, 0, 0};
    return ProcessTest::finish(process);
  }
};

struct HandlerCase {
  const char* name;
  const char16_t* file;
  const char* handler;       // the phone program that must receive it
  const char* command_line;  // what it receives
};
void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.name; }

class HandlerTest : public ShellExecuteTest, public ::testing::WithParamInterface<HandlerCase> {
 protected:
  // The file is stored with this spelling while the "document" case asks for it in another, so the
  // handler's command line shows which of the two is passed on.
  void SetUp() override {
    ShellExecuteTest::SetUp();
    device_.write_file("My Documents/page.htm", "<p>x</p>");
  }
};

TEST_P(HandlerTest, TargetReachesItsRegisteredProgram) {
  const auto& c = GetParam();
  auto info = info_for(c.file);
  ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
  // By the shell's convention, values of 32 and below are error codes and larger ones mean
  // success.
  EXPECT_GT(reinterpret_cast<ULONG_PTR>(info.hInstApp), 32u);
  ASSERT_NE(info.hProcess, nullptr);
  EXPECT_EQ(finish(info), 0u);

  auto starts = events("process.start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["path"], c.handler);
  EXPECT_EQ(starts[0]["command_line"], c.command_line);
  auto standin = events("standin.start");
  ASSERT_EQ(standin.size(), 1u);
  EXPECT_EQ(standin[0]["path"], c.handler);
  EXPECT_EQ(standin[0]["command_line"], c.command_line);
  EXPECT_EQ(standin[0]["pid"], starts[0]["process_id"]);
}

// A URL arrives unchanged as the whole command line: blanks, quotes and Chinese text are not
// escaped, and "%2C" is not decoded. The scheme is matched in any case, but its spelling is kept.
// A document arrives as its full phone path in the stored spelling.
INSTANTIATE_TEST_SUITE_P(
    Targets, HandlerTest,
    ::testing::Values(
        HandlerCase{"http", u"http://example.com/a b?q=中文&x=\"1\"", "\\Windows\\iexplore.exe",
                    "http://example.com/a b?q=中文&x=\"1\""},
        HandlerCase{"https_upper", u"HTTPS://Example.com/", "\\Windows\\iexplore.exe", "HTTPS://Example.com/"},
        HandlerCase{"tel", u"tel:0912345678", "\\Windows\\cprog.exe", "tel:0912345678"},
        HandlerCase{"mailto", u"mailto:a@b.c?subject=Hi%2C%20there", "\\Windows\\tmail.exe",
                    "mailto:a@b.c?subject=Hi%2C%20there"},
        HandlerCase{"document", u"\\my documents\\PAGE.HTM", "\\Windows\\iexplore.exe", "\\My Documents\\page.htm"}));

TEST_F(ShellExecuteTest, ProgramGetsItsParametersAndShowCommand) {
  auto info = info_for(kProbe, u"4  \"two  words\" 中文");
  // Differs from the SW_SHOW that info_for sets, so the child's record shows that the caller's
  // value was passed on.
  info.nShow = SW_HIDE;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  ASSERT_TRUE(ShellExecuteExW(&info));
  // The shell record returns a handle but no process id, so the id is taken from the journal,
  // where the start already stands when the call returns.
  const DWORD pid = static_cast<DWORD>(events("process.start").at(0)["process_id"]);
  EXPECT_EQ(finish(info), 4u);
  auto probe = probe_record(pid);
  EXPECT_EQ(probe["command_line"], "4  \"two  words\" 中文");
  EXPECT_EQ(probe["show_command"], SW_HIDE);
  EXPECT_EQ(events("process.start")[0]["command_line"], "4  \"two  words\" 中文");
}

TEST_F(ShellExecuteTest, FileNameIsLookedForInTheGivenFolderFirst) {
  // The phone's record size, no verb, a bare name: found in lpDirectory, not in "\Windows".
  auto info = info_for(u"probe.exe", u"3");
  info.cbSize = SHELLEXECUTEINFO_PHONE_SIZE;
  info.lpVerb = nullptr;
  // Both this folder and "\Windows" hold a probe.exe, so the journalled path tells which one was
  // found first.
  info.lpDirectory = u"\\Program Files\\Probe";
  ASSERT_TRUE(ShellExecuteExW(&info));
  EXPECT_EQ(finish(info), 3u);
  EXPECT_EQ(events("process.start").at(0)["path"], kProbeUtf8);

  // Without the folder the same name is the one in "\Windows"; without the mask no handle.
  info = info_for(u"PROBE.EXE", u"0");
  info.fMask = 0;
  ASSERT_TRUE(ShellExecuteExW(&info));
  EXPECT_EQ(info.hProcess, nullptr);
  EXPECT_EQ(events("process.start").at(1)["path"], "\\Windows\\probe.exe");
}

// Two zeros have a special meaning: cb_size 0 keeps the size from info_for, and shell_code 0
// leaves hInstApp and hProcess unchecked.
struct RefusalCase {
  const char* name;
  const char16_t* file;
  const char16_t* verb;
  DWORD cb_size;
  DWORD error;
  ULONG_PTR shell_code;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public ShellExecuteTest, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  void SetUp() override {
    ShellExecuteTest::SetUp();
    // The file exists, so "unknown_extension" can fail only for want of a handler and not because
    // the file is missing.
    device_.write_file("My Documents/notes.xyz", "x");
  }
};

TEST_P(RefusalTest, NothingStarts) {
  const auto& c = GetParam();
  auto info = info_for(c.file);
  info.lpVerb = c.verb;
  if (c.cb_size) info.cbSize = c.cb_size;
  // A made-up handle, so that the null check below proves the call cleared the field.
  info.hProcess = reinterpret_cast<HANDLE>(0x1234);
  SetLastError(0);
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), c.error);
  if (c.shell_code) {
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(info.hInstApp), c.shell_code);
    EXPECT_EQ(info.hProcess, nullptr);
  }
  EXPECT_TRUE(events("process.start").empty());
  EXPECT_TRUE(events("standin.start").empty());
}

// "print" fails on a URL that would open, so the verb counts as well as the scheme. "gone.htm" has
// a registered extension, and there the missing file is what gets reported. "bad_size" pairs a
// good target with a size of 12, so only the size can be the cause.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    ::testing::Values(
        RefusalCase{"unknown_scheme", u"foo:bar", u"open", 0, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        RefusalCase{"file_scheme", u"file://\\Windows\\probe.exe", u"open", 0, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        RefusalCase{"unknown_extension", u"\\My Documents\\notes.xyz", u"open", 0, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        RefusalCase{"missing_document", u"\\My Documents\\gone.htm", u"open", 0, ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        RefusalCase{"missing_folder", u"\\Nowhere\\x.exe", u"open", 0, ERROR_PATH_NOT_FOUND, SE_ERR_PNF},
        RefusalCase{"other_verb", u"http://example.com/", u"print", 0, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        RefusalCase{"empty_file", u"", u"open", 0, ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        RefusalCase{"bad_size", u"http://example.com/", u"open", 12, ERROR_INVALID_PARAMETER, 0}));

// The fault is set on the browser's path and not on the URL, so it is hit only once the handler
// has been looked up. The same failure must appear both as the last error and as the shell's code
// in hInstApp.
TEST_F(ShellExecuteTest, InjectedFaultOnTheHandlerFailsTheOpen) {
  inject_fault("process.start", ERROR_ACCESS_DENIED, 1, u"\\Windows\\iexplore.exe");
  auto info = info_for(u"http://example.com/");
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(info.hInstApp), SE_ERR_ACCESSDENIED);
  EXPECT_TRUE(events("process.start").empty());
}

}  // namespace
}  // namespace platform::test
