// The replay tool as a person runs it: onto a given tty, and onto a pty of its own that a
// device's serial port then reads.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/api/comm.h"
#include "platform/api/kernel.h"
#include "platform/device/device.h"
#include "platform/testing/device_tool.h"
#include "platform/testing/pty.h"
#include "platform/testing/temp_device.h"

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(NMEA_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tool running beside the test; the first line of its output is the line's path.
class Replay : public platform::test::RunningTool {
 public:
  explicit Replay(const std::vector<std::string>& args) : RunningTool("nmea-replay", args) {}
  std::string first_line() { return line(); }
};

TEST(NmeaReplay, WritesTheFileOntoAGivenTty) {
  platform::test::PtyPair pty;
  const std::string expected = fixture("fix.nmea");
  Replay replay({"--rate", "0", "--tty", pty.slave_path(), std::string(NMEA_FIXTURES) + "/fix.nmea"});
  EXPECT_EQ(replay.first_line(), pty.slave_path());
  std::string got;
  while (got.size() < expected.size()) {
    auto more = pty.read();
    if (more.empty()) break;
    got += more;
  }
  EXPECT_EQ(got, expected);  // line ends as the file has them
  EXPECT_EQ(replay.wait(), 0);
}

TEST(NmeaReplay, MakesAPtyThatTheDevicesPortReads) {
  platform::test::TempDevice dev;
  const std::string expected = fixture("no_cr.nmea");
  Replay replay({"--rate", "200", "--port", "COM4", std::string(NMEA_FIXTURES) + "/no_cr.nmea"});
  const std::string path = replay.first_line();
  ASSERT_FALSE(path.empty());
  // The tool wrote the port into the profile; read it again as a newly started program would.
  auto reopened = platform::Device::open(dev.root());
  ASSERT_TRUE(reopened);
  EXPECT_EQ((*reopened)->setting("serial", "COM4"), path);
  platform::use_device(*reopened);

  HANDLE port = CreateFileW(u"COM4:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  COMMTIMEOUTS t{1000, 1000, 0, 10, 1000};
  ASSERT_TRUE(SetCommTimeouts(port, &t));
  std::string got;
  char buf[256];
  DWORD n = 0;
  while (got.size() < expected.size() && ReadFile(port, buf, sizeof buf, &n, nullptr) && n > 0) got.append(buf, n);
  EXPECT_EQ(got, expected);
  CloseHandle(port);
  EXPECT_EQ(replay.wait(), 0);
  platform::use_device(dev.shared());
}

// With --wait-open nothing is written while no other program has the line open, however long
// that takes: a device's port that opens it late reads the file from its first line, and the
// lines then come at the given rate, each no earlier than its place in the schedule that begins
// at the open. --hold keeps the line up after the last line until the tool is stopped.
TEST(NmeaReplay, WaitsForTheReadersOpenThenKeepsItsRate) {
  platform::test::TempDevice dev;
  const std::filesystem::path file = dev.root() / "drive.nmea";
  std::vector<std::string> lines;
  for (int i = 0; i < 6; ++i) lines.push_back("$GPTXT,01,01,02,line " + std::to_string(i) + "\r\n");
  {
    std::ofstream out(file, std::ios::binary);
    for (const auto& l : lines) out << l;
  }
  constexpr int kRate = 10;  // lines a second
  Replay replay({"--rate", std::to_string(kRate), "--port", "COM4", "--wait-open", "--hold", file.string()});
  const std::string path = replay.first_line();  // the line is watched from here on
  ASSERT_FALSE(path.empty());
  auto reopened = platform::Device::open(dev.root());
  ASSERT_TRUE(reopened);
  platform::use_device(*reopened);

  // Late by four lines' time: without the wait four lines would stand in the line at the open.
  std::this_thread::sleep_for(std::chrono::milliseconds(4 * 1000 / kRate));
  const auto opened = std::chrono::steady_clock::now();
  HANDLE port = CreateFileW(u"COM4:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  COMMTIMEOUTS t{MAXDWORD, MAXDWORD, 5000, 10, 1000};  // each read returns with the first bytes
  ASSERT_TRUE(SetCommTimeouts(port, &t));
  std::string got;
  std::vector<std::chrono::milliseconds> arrivals;
  char buf[256];
  DWORD n = 0;
  while (arrivals.size() < lines.size() && ReadFile(port, buf, sizeof buf, &n, nullptr) && n > 0) {
    const auto now = std::chrono::steady_clock::now();
    got.append(buf, n);
    std::size_t complete = 0;
    for (std::size_t at = 0; (at = got.find('\n', at)) != std::string::npos; ++at) ++complete;
    while (arrivals.size() < complete)
      arrivals.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(now - opened));
  }
  std::string expected;
  for (const auto& l : lines) expected += l;
  EXPECT_EQ(got, expected);  // from the first line on, none lost
  ASSERT_EQ(arrivals.size(), lines.size());
  for (std::size_t i = 0; i < arrivals.size(); ++i)
    EXPECT_GE(arrivals[i].count(), static_cast<long>(i) * 1000 / kRate) << "line " << i << " came before its time";
  // At the rate and not far behind it (a busy machine may delay lines, never by seconds).
  EXPECT_LT(arrivals.back().count(), 5 * 1000 / kRate + 10000);

  // Held after the last line: reads find nothing and no hang-up until the tool stops.
  COMMTIMEOUTS quick{MAXDWORD, MAXDWORD, 200, 10, 1000};
  ASSERT_TRUE(SetCommTimeouts(port, &quick));
  EXPECT_TRUE(ReadFile(port, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(replay.stop(), 0);
  EXPECT_FALSE(ReadFile(port, buf, sizeof buf, &n, nullptr) && n > 0);
  CloseHandle(port);
  platform::use_device(dev.shared());
}

// Stopped while it waits for the open, it ends at once with nothing written.
TEST(NmeaReplay, AStopWhileWaitingForTheOpenEndsIt) {
  platform::test::PtyPair pty;
  Replay replay({"--rate", "0", "--tty", pty.slave_path(), "--wait-open", std::string(NMEA_FIXTURES) + "/fix.nmea"});
  EXPECT_EQ(replay.first_line(), pty.slave_path());
  EXPECT_EQ(replay.stop(), 0);
  EXPECT_EQ(pty.read(0), "");
}

TEST(NmeaReplay, RefusesWhatItCannotDo) {
  EXPECT_EQ(Replay({"--rate", "fast", "x.nmea"}).wait(), 2);
  EXPECT_EQ(Replay({}).wait(), 2);
  EXPECT_EQ(Replay({"--tty", "/nonexistent/tty", std::string(NMEA_FIXTURES) + "/fix.nmea"}).wait(), 1);
  EXPECT_EQ(Replay({"--rate", "0", "/nonexistent.nmea"}).wait(), 1);
}

}  // namespace
