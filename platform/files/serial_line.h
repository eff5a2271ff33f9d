// The host tty under a serial port: raw mode and the line settings, through the kernel's
// termios2 calls so that any baud rate (24400, 33600) can be set.
#pragma once

#include "platform/api/types.h"
#include "platform/base/result.h"

namespace platform {

struct LineSettings {
  DWORD baud = 9600;
  BYTE byte_size = 8;    // 5 to 8
  BYTE parity = 0;       // NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY
  bool two_stop_bits = false;
  bool parity_check = false;
  bool cts_rts_flow = false;
  bool xon_output = false;  // stop sending at XOFF
  bool xon_input = false;   // send XOFF when the input fills
  char xon = 0x11;
  char xoff = 0x13;
};

// Bytes pass unchanged (no echo, no line editing, no CR/LF translation), reads never wait in
// the kernel (the port times them), and the modem lines do not matter for reading.
Result<void> make_line_raw(int fd);
Result<LineSettings> read_line_settings(int fd);
Result<void> apply_line_settings(int fd, const LineSettings& settings);
// Raises or drops DTR and RTS where the line has them (a pty has none: nothing happens).
void set_modem_lines(int fd, bool dtr, bool rts);

}  // namespace platform
