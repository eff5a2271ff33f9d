// Serial ports over a real pty pair: names, the device-wide exclusive open, line settings on
// the tty, time-outs, CloseHandle during a read, the GPS driver's control call, faults.
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/api/comm.h"
#include "platform/api/kernel.h"
#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/device/journal.h"
#include "platform/files/comm_device.h"
#include "platform/testing/pty.h"
#include "platform/testing/temp_device.h"

using platform::test::PtyPair;
using platform::test::TempDevice;

namespace {

constexpr DWORD kRW = GENERIC_READ | GENERIC_WRITE;

// Every test gets a device and a pty of its own, with COM3 mapped to the slave end, so a test
// plays the serial hardware by writing and reading at the master end.
class SerialPortTest : public ::testing::Test {
 protected:
  // Faults are cleared here and again in the destructor, so one that a test injected but did not
  // use up cannot hit the next test.
  SerialPortTest() {
    platform::clear_faults();
    EXPECT_TRUE(dev.device().update_setting("serial", "COM3", pty.slave_path()));
  }
  ~SerialPortTest() override { platform::clear_faults(); }

  HANDLE open(const char16_t* name) { return CreateFileW(name, kRW, 0, nullptr, OPEN_EXISTING, 0, nullptr); }

  // The write time-outs stay fixed at 10 ms a byte plus 1000 ms. The ASSERT leaves this helper
  // alone, so after a failure the calling test still runs on.
  static void set_timeouts(HANDLE h, DWORD interval, DWORD multiplier, DWORD constant) {
    COMMTIMEOUTS t{interval, multiplier, constant, 10, 1000};
    ASSERT_TRUE(SetCommTimeouts(h, &t));
  }

  // A read that times out counts as a success, so it shows up as a string shorter than size, empty
  // when nothing came.
  static std::string read(HANDLE h, DWORD size) {
    std::string out(size, '\0');
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, out.data(), size, &got, nullptr));
    out.resize(got);
    return out;
  }

  // Both members are built before the constructor body runs, which needs the device's settings and
  // the slave's path together.
  TempDevice dev;
  PtyPair pty;
};

TEST_F(SerialPortTest, BothNameFormsOpenTheMappedTtyAndBytesPassUnchanged) {
  // The handle has to be closed in each round, because the port admits one opener and the next
  // name means the same port.
  for (const char16_t* name : {u"COM3:", u"com3:", u"\\\\.\\COM3"}) {
    HANDLE h = open(name);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    set_timeouts(h, 0, 0, 2000);
    // Twelve bytes: eight of text, CR, LF, 0x11 and 0x13. A tty left in its usual mode would
    // translate the CR and take the last two as flow control.
    pty.write("$GPRMC,1\r\n\x11\x13");
    EXPECT_EQ(read(h, 12), "$GPRMC,1\r\n\x11\x13");
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(h, "ok\r\n", 4, &put, nullptr));
    EXPECT_EQ(put, 4u);
    // The two line-end bytes must come out as they went in; output processing on the tty would add
    // a second CR before the LF.
    EXPECT_EQ(pty.read(), "ok\r\n");
    EXPECT_TRUE(CloseHandle(h));
  }
  // Ports of 10 and above exist only in the long form.
  PtyPair other;
  ASSERT_TRUE(dev.device().update_setting("serial", "COM12", other.slave_path()));
  HANDLE h = open(u"\\\\.\\COM12");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST_F(SerialPortTest, PortsThatCannotOpenSayWhy) {
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before COM7 is opened.
  std::ofstream(dev.root() / "plain.txt") << "not a tty";
  ASSERT_TRUE(dev.device().update_setting("serial", "COM6", (dev.root() / "missing").string()));
  ASSERT_TRUE(dev.device().update_setting("serial", "COM7", (dev.root() / "plain.txt").string()));
  // COM3 is mapped to a working tty, so its row fails on the creation mode alone.
  struct Case {
    const char16_t* name;
    DWORD creation;
    DWORD error;
  } cases[] = {
      {u"COM5:", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},  // not in the profile
      {u"COM6:", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},  // the host device is not there
      {u"COM7:", OPEN_EXISTING, ERROR_NOT_SUPPORTED},   // not a tty
      {u"COM3:", CREATE_ALWAYS, ERROR_INVALID_PARAMETER},
      {u"\\\\.\\LPT1", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::utf16_to_utf8(c.name));
    EXPECT_EQ(CreateFileW(c.name, kRW, 0, nullptr, c.creation, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(SerialPortTest, APortIsOpenThroughOneHandleOnTheWholeDevice) {
  HANDLE first = open(u"COM3:");
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  // The other spelling of the name must meet the same lock, so exclusivity belongs to the port and
  // not to the text it was opened by.
  EXPECT_EQ(open(u"\\\\.\\COM3"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Even sharing asked for does not let a second opener in.
  EXPECT_EQ(CreateFileW(u"COM3:", kRW, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);

  // Another program of the device (run as root, which the tty's own exclusivity would not stop).
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child is a copy of this process, with the first handle still open in it. It reports
  // through its exit code: 0 when the open was refused with ERROR_ACCESS_DENIED, otherwise 1.
  if (child == 0) {
    HANDLE h = CreateFileW(u"COM3:", kRW, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // _exit skips the destructors and the test framework's own shutdown, which belong to the
    // parent.
    _exit(h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1);
  }
  int status = 0;
  // The parent waits before it closes the first handle, so the child's attempt surely falls within
  // the time the port is held.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_TRUE(CloseHandle(first));
  HANDLE again = open(u"COM3:");
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

TEST_F(SerialPortTest, LineSettingsReachTheTty) {
  HANDLE h = open(u"COM3:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // The changes start from the current state, so fields not named below keep values the port
  // already accepts.
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.BaudRate = 4800;
  dcb.ByteSize = 7;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = TWOSTOPBITS;
  dcb.fOutX = 1;
  dcb.fInX = 1;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  ASSERT_TRUE(SetCommState(h, &dcb)) << GetLastError();

  // The probe goes round the port layer and reads the tty itself. O_NOCTTY keeps the pty from
  // becoming the test's controlling terminal.
  int probe = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(probe, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(probe, &t), 0);
  // A pty always carries eight bits without parity; the rest shows on it.
  EXPECT_EQ(cfgetospeed(&t), B4800);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  // fOutX shows as IXON and fInX as IXOFF; both were asked for, so both must be set.
  EXPECT_TRUE((t.c_iflag & IXON) && (t.c_iflag & IXOFF));
  // With ICANON a read would wait for a whole line, and with ECHO the received bytes would go back
  // to the sender.
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
  ::close(probe);

  // Rates without a classic speed code (24400, 33600) are set as they are.
  dcb.BaudRate = 24400;
  ASSERT_TRUE(SetCommState(h, &dcb)) << GetLastError();
  DCB back{};
  ASSERT_TRUE(GetCommState(h, &back));
  EXPECT_EQ(back.BaudRate, 24400u);
  // Seven bits and even parity come back although the pty carries neither, so the answer cannot
  // rest on the tty's flags alone.
  EXPECT_EQ(back.ByteSize, 7);
  EXPECT_EQ(back.Parity, EVENPARITY);
  EXPECT_EQ(back.StopBits, TWOSTOPBITS);
  EXPECT_TRUE(back.fOutX && back.fInX);

  // What the host line cannot do is refused and changes nothing.
  for (auto change : {+[](DCB& d) { d.fOutxDsrFlow = 1; }, +[](DCB& d) { d.StopBits = ONE5STOPBITS; },
                      +[](DCB& d) { d.ByteSize = 9; }, +[](DCB& d) { d.BaudRate = 0; }}) {
    // Each attempt starts from the accepted settings and changes one field, so the refusal can be
    // laid to that field.
    DCB bad = back;
    change(bad);
    EXPECT_FALSE(SetCommState(h, &bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // Reading the state afresh replaces the earlier copy, so the check below sees what the port
  // holds after the four refusals.
  ASSERT_TRUE(GetCommState(h, &back));
  EXPECT_EQ(back.BaudRate, 24400u);
  CloseHandle(h);
}

TEST_F(SerialPortTest, ReadsEndAtTheirTimeOuts) {
  HANDLE h = open(u"COM3:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  COMMTIMEOUTS t{};
  ASSERT_TRUE(GetCommTimeouts(h, &t));
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);

  // Total time-out with nothing sent: success with no bytes.
  set_timeouts(h, 0, 0, 30);
  EXPECT_EQ(read(h, 4), "");
  // The interval time-out ends a read after the bytes that came.
  pty.write("ab");
  // Both total values are 0, so nothing but the 40 ms gap between bytes ends this read. That gap
  // counts from the first byte on, which is why the bytes are sent before the read.
  set_timeouts(h, 40, 0, 0);
  EXPECT_EQ(read(h, 100), "ab");
  // MAXDWORD, 0, 0: what has arrived, at once.
  set_timeouts(h, MAXDWORD, 0, 0);
  EXPECT_EQ(read(h, 8), "");
  pty.write("xyz");
  std::string got;
  // An immediate read may come before the bytes or get part of them, so the pieces are added up
  // over at most 200 tries with 5 ms between them, about a second.
  for (int i = 0; i < 200 && got.size() < 3; ++i) {
    got += read(h, 8);
    if (got.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(got, "xyz");
  CloseHandle(h);

  // The profile's test setting caps a long time-out (a minute per byte would fail the test).
  ASSERT_TRUE(dev.device().update_setting("serial", "timeout_cap_ms", "20"));
  h = open(u"COM3:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // For one byte the total is 60000 x 1 + 0, a full minute without the cap. The limit of 30
  // seconds below lies far from both that and the capped 20 ms, so a slow machine does not upset
  // the test.
  set_timeouts(h, 60000, 60000, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read(h, 1), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  CloseHandle(h);
}

TEST_F(SerialPortTest, ClosingTheHandleEndsAReadInProgress) {
  HANDLE h = open(u"COM3:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  set_timeouts(h, 0, 0, 0);  // no time-out: the read waits for its byte
  std::atomic<bool> returned{false};
  // These two are plain variables: the reader writes them and the test looks at them after join,
  // which orders the accesses.
  BOOL ok = TRUE;
  DWORD error = 0;
  std::thread reader([&] {
    char c;
    DWORD got = 0;
    ok = ReadFile(h, &c, 1, &got, nullptr);
    // The last error is kept per thread, so it must be fetched here and not after the join.
    error = GetLastError();
    returned = true;
  });
  // If the handle were closed before the read began, the test would meet a closed handle instead
  // of an interrupted read.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let it enter the read
  EXPECT_TRUE(CloseHandle(h));
  reader.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, ERROR_OPERATION_ABORTED);
  // The lock went with the last user of the port.
  HANDLE again = open(u"COM3:");
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

TEST_F(SerialPortTest, HangUpFailsTheRead) {
  HANDLE h = open(u"COM3:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // One byte at 1000 ms gives the read a second at most, so the test ends even if the hang-up goes
  // unnoticed.
  set_timeouts(h, 0, 1000, 0);
  pty.close_master();
  char c;
  DWORD got = 0;
  // A time-out would return success with no bytes; failure is what tells a hang-up from a quiet
  // line.
  EXPECT_FALSE(ReadFile(h, &c, 1, &got, nullptr));
  EXPECT_EQ(got, 0u);
  CloseHandle(h);
}

TEST_F(SerialPortTest, GpsDriverAnswersItsControlCallAndTheJournalShowsIt) {
  HANDLE h = open(u"COM3:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  GpsDriverPosition pos{};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_GPS_DRIVER_POSITION, nullptr, 0, &pos, sizeof pos, &returned, nullptr));
  // The call succeeds with a full-sized answer even when no position is set; the valid field
  // carries that news.
  EXPECT_EQ(returned, 24u);
  EXPECT_EQ(pos.valid, 0u);

  // The setting changes while the port is open, and the next call on the same handle must already
  // answer with it.
  ASSERT_TRUE(dev.device().update_setting("serial", "COM3.driver_position", "25.0478,-121.5319"));
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_GPS_DRIVER_POSITION, nullptr, 0, &pos, sizeof pos, &returned, nullptr));
  EXPECT_NE(pos.valid, 0u);
  EXPECT_DOUBLE_EQ(pos.latitude, 25.0478);
  EXPECT_DOUBLE_EQ(pos.longitude, -121.5319);

  // 16 bytes are less than the 24 of an answer, so the call must fail and not return part of a
  // position.
  char small[16];
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_GPS_DRIVER_POSITION, nullptr, 0, small, sizeof small, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(DeviceIoControl(h, 0x1234, nullptr, 0, &pos, sizeof pos, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  CloseHandle(h);

  std::vector<bool> answers;
  for (const auto& r : platform::read_journal(dev.device()))
    if (r["event"] == "serial.control") {
      EXPECT_EQ(r["port"], "COM3");
      EXPECT_EQ(r["code"], IOCTL_GPS_DRIVER_POSITION);
      answers.push_back(r["valid"].get<bool>());
    }
  // Four control calls were made, but two records are expected: the short buffer and the unknown
  // code leave none under this event.
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
}

TEST_F(SerialPortTest, InjectedFaultsReachEveryCall) {
  // The fault is good for one pass, so the first open fails and the second goes through.
  platform::inject_fault("serial.open", ERROR_BUSY, 1, u"COM3");
  EXPECT_EQ(open(u"COM3:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  HANDLE h = open(u"COM3:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  // The two passes are meant for SetCommState and SetCommTimeouts. If GetCommState used one up,
  // SetCommTimeouts would succeed and its check would fail.
  platform::inject_fault("serial.settings", ERROR_GEN_FAILURE, 2);
  DCB dcb{};
  GetCommState(h, &dcb);
  EXPECT_FALSE(SetCommState(h, &dcb));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  COMMTIMEOUTS t{};
  EXPECT_FALSE(SetCommTimeouts(h, &t));

  // Each call has a fault point of its own, so three faults can wait side by side and each is met
  // by its own call.
  platform::inject_fault("serial.read", ERROR_READ_FAULT, 1);
  platform::inject_fault("serial.write", ERROR_WRITE_FAULT, 1);
  platform::inject_fault("serial.control", ERROR_NOT_READY, 1);
  char c;
  DWORD n = 0;
  EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_READ_FAULT);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  GpsDriverPosition pos{};
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_GPS_DRIVER_POSITION, nullptr, 0, &pos, sizeof pos, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  CloseHandle(h);
}

}  // namespace
