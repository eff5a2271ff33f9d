// Only the kernel's own termios headers here: the C library's <termios.h> declares a struct
// termios of a different shape and has no termios2.
#include "platform/files/serial_line.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "platform/device/paths.h"

namespace platform {

namespace {

// A descriptor that is no tty fails with ENOTTY, which is reported as ERROR_NOT_SUPPORTED.
Result<termios2> get(int fd) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return Error{errno == ENOTTY ? ERROR_NOT_SUPPORTED : error_from_errno(errno)};
  return t;
}

// TCSETS2 applies at once: it neither waits for pending output nor discards input.
Result<void> set(int fd, const termios2& t) {
  if (ioctl(fd, TCSETS2, &t) != 0) return Error{errno == EINVAL ? ERROR_INVALID_PARAMETER : error_from_errno(errno)};
  return {};
}

// Zero means that no classic code exists; B0, whose value is also 0, is left out of the table.
// 9600 gives B9600, 24400 gives 0.
tcflag_t speed_code(DWORD baud) {
  static constexpr struct {
    DWORD baud;
    tcflag_t code;
  } codes[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
               {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
               {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
               {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
  for (const auto& c : codes)
    if (c.baud == baud) return c.code;
  return 0;
}

}  // namespace

// Changes only the flags named here and keeps the speed the tty had, which read_line_settings then
// reports.
Result<void> make_line_raw(int fd) {
  auto t = get(fd);
  if (!t) return Error{t.error()};
  t->c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | INPCK);
  t->c_oflag &= ~OPOST;
  t->c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // CSIZE is a field of several bits, so it must be cleared before CS8 is put in.
  t->c_cflag &= ~(CSIZE | PARENB | CRTSCTS);
  t->c_cflag |= CS8 | CLOCAL | CREAD;
  // With both at 0 a read returns 0 bytes at once when nothing has arrived; SerialPort::read
  // relies on this.
  t->c_cc[VMIN] = 0;
  t->c_cc[VTIME] = 0;
  return set(fd, *t);
}

Result<LineSettings> read_line_settings(int fd) {
  auto t = get(fd);
  if (!t) return Error{t.error()};
  LineSettings s;
  s.baud = t->c_ospeed;
  switch (t->c_cflag & CSIZE) {
    case CS5: s.byte_size = 5; break;
    case CS6: s.byte_size = 6; break;
    case CS7: s.byte_size = 7; break;
    default: s.byte_size = 8; break;
  }
  // CMSPAR turns odd and even into mark and space: with PARODD it reads as 3, without as 4.
  if (t->c_cflag & PARENB) {
    const bool odd = t->c_cflag & PARODD;
    if (t->c_cflag & CMSPAR) s.parity = odd ? 3 : 4;
    else s.parity = odd ? 1 : 2;
  }
  s.two_stop_bits = t->c_cflag & CSTOPB;
  s.parity_check = t->c_iflag & INPCK;
  s.cts_rts_flow = t->c_cflag & CRTSCTS;
  s.xon_output = t->c_iflag & IXON;
  s.xon_input = t->c_iflag & IXOFF;
  s.xon = static_cast<char>(t->c_cc[VSTART]);
  s.xoff = static_cast<char>(t->c_cc[VSTOP]);
  return s;
}

// Starts from the current settings, so the raw mode set by make_line_raw survives.
Result<void> apply_line_settings(int fd, const LineSettings& s) {
  auto t = get(fd);
  if (!t) return Error{t.error()};
  // Checked before anything changes; the size range also keeps the index into sizes within 0 to 3.
  if (s.baud == 0 || s.byte_size < 5 || s.byte_size > 8 || s.parity > 4) return Error{ERROR_INVALID_PARAMETER};
  t->c_cflag &= ~(CBAUD | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  // With the input speed field at zero the line receives at the output rate.
  t->c_cflag &= ~(CBAUD << IBSHIFT);
  // The classic speed codes where one exists (what other programs on the line read back),
  // else the exact rate.
  const tcflag_t code = speed_code(s.baud);
  // BOTHER makes the kernel take the rate from c_ospeed, so 24400 is set as that very number.
  t->c_cflag |= code ? code : BOTHER;
  t->c_ospeed = t->c_ispeed = s.baud;
  static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  t->c_cflag |= sizes[s.byte_size - 5];
  switch (s.parity) {
    case 1: t->c_cflag |= PARENB | PARODD; break;
    case 2: t->c_cflag |= PARENB; break;
    case 3: t->c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 4: t->c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (s.two_stop_bits) t->c_cflag |= CSTOPB;
  if (s.cts_rts_flow) t->c_cflag |= CRTSCTS;
  t->c_iflag &= ~(INPCK | IXON | IXOFF);
  if (s.parity_check) t->c_iflag |= INPCK;
  if (s.xon_output) t->c_iflag |= IXON;
  if (s.xon_input) t->c_iflag |= IXOFF;
  // A zero character leaves the one the tty already has.
  if (s.xon) t->c_cc[VSTART] = static_cast<cc_t>(s.xon);
  if (s.xoff) t->c_cc[VSTOP] = static_cast<cc_t>(s.xoff);
  return set(fd, *t);
}

// Each call touches only the bit it is given, and failures are ignored.
void set_modem_lines(int fd, bool dtr, bool rts) {
  int dtr_bit = TIOCM_DTR, rts_bit = TIOCM_RTS;
  ioctl(fd, dtr ? TIOCMBIS : TIOCMBIC, &dtr_bit);
  ioctl(fd, rts ? TIOCMBIS : TIOCMBIC, &rts_bit);
}

}  // namespace platform
