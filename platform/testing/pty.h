// A pty pair for serial tests: the test writes and reads the master side, and a device's serial
// port ("COMn" in device.ini) opens the slave side as its host tty.
#pragma once

#include <string>
#include <string_view>

namespace platform::test {

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slave_path() const { return slave_path_; }
  int master() const { return master_; }

  // Everything is written (the slave's input buffer takes it).
  void write(std::string_view bytes);
  // Reads what the slave side wrote, waiting at most `timeout_ms` for the first byte.
  std::string read(int timeout_ms = 5000);
  // Hangs up the master: reads on the slave then fail.
  void close_master();

 private:
  int master_ = -1;
  int keep_slave_ = -1;  // keeps the slave open so that data written early is not lost
  std::string slave_path_;
};

}  // namespace platform::test
