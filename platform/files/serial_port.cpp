// Serial ports on host ttys: the name mapping through device.ini, the device-wide exclusive
// open, reads and writes on the port's time-outs, and the GPS driver's control call.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/base/faults.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/journal.h"
#include "platform/device/paths.h"
#include "platform/files/comm_device.h"
#include "platform/files/serial_line.h"

namespace platform {

namespace {

// Deadlines are counted on this clock because setting the wall clock does not move it.
std::int64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// At most three digits, so the value stays within 999 and cannot overflow. Leading zeros are
// accepted: "007" gives 7.
std::optional<unsigned> parse_number(std::u16string_view digits) {
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  unsigned n = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return std::nullopt;
    n = n * 10 + (c - u'0');
  }
  return n;
}

bool starts_nocase(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && equal_nocase(s.substr(0, prefix.size()), prefix);
}

// The inverse of line_from for the fields a tty has; the others stay zero or take fixed values.
// SerialPort::open uses it to report the line as it was found.
DCB dcb_from(const LineSettings& s) {
  DCB d{};
  d.DCBlength = sizeof(DCB);
  d.BaudRate = s.baud;
  d.fBinary = 1;
  d.fParity = s.parity_check;
  d.fOutxCtsFlow = s.cts_rts_flow;
  d.fRtsControl = s.cts_rts_flow ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  d.fDtrControl = DTR_CONTROL_ENABLE;
  d.fTXContinueOnXoff = 1;
  d.fOutX = s.xon_output;
  d.fInX = s.xon_input;
  d.ByteSize = s.byte_size;
  d.Parity = s.parity;
  d.StopBits = s.two_stop_bits ? TWOSTOPBITS : ONESTOPBIT;
  d.XonChar = s.xon;
  d.XoffChar = s.xoff;
  return d;
}

// What the host line can take of a DCB; nullopt for what it cannot (DSR flow, DTR handshake,
// RTS toggling, 1.5 stop bits).
std::optional<LineSettings> line_from(const DCB& d) {
  // These are refused rather than dropped, so a caller is not told that a setting holds when the
  // tty cannot do it.
  if (d.fOutxDsrFlow || d.fDtrControl == DTR_CONTROL_HANDSHAKE || d.fRtsControl == RTS_CONTROL_TOGGLE) return std::nullopt;
  if (d.StopBits != ONESTOPBIT && d.StopBits != TWOSTOPBITS) return std::nullopt;
  if (d.ByteSize < 5 || d.ByteSize > 8 || d.Parity > SPACEPARITY || d.BaudRate == 0) return std::nullopt;
  LineSettings s;
  s.baud = d.BaudRate;
  s.byte_size = d.ByteSize;
  s.parity = d.Parity;
  s.two_stop_bits = d.StopBits == TWOSTOPBITS;
  s.parity_check = d.fParity;
  // The tty has one switch for both directions, so asking for either CTS or RTS handshaking turns
  // on both.
  s.cts_rts_flow = d.fOutxCtsFlow || d.fRtsControl == RTS_CONTROL_HANDSHAKE;
  s.xon_output = d.fOutX;
  s.xon_input = d.fInX;
  s.xon = d.XonChar;
  s.xoff = d.XoffChar;
  return s;
}

// "lat,lon" in degrees.
std::optional<std::pair<double, double>> parse_position(const std::string& text) {
  // "52.5,13.4" gives {52.5, 13.4}. Text after a number is ignored, while a missing comma, a
  // missing number or a value out of range gives nullopt.
  auto comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  char* end = nullptr;
  std::string lat_text = text.substr(0, comma), lon_text = text.substr(comma + 1);
  double lat = std::strtod(lat_text.c_str(), &end);
  // strtod leaves end at the start of the text when it finds no number, which tells that case from
  // a real 0.
  if (end == lat_text.c_str()) return std::nullopt;
  double lon = std::strtod(lon_text.c_str(), &end);
  if (end == lon_text.c_str()) return std::nullopt;
  if (lat < -90 || lat > 90 || lon < -180 || lon > 180) return std::nullopt;
  return std::pair{lat, lon};
}

}  // namespace

// The short form holds exactly one digit: "COM7:" gives 7, but "COM12:" has six characters and
// gives nullopt. Higher ports need the long form, where the digits start after a prefix of 7
// characters, so "\\.\COM12" gives 12.
std::optional<unsigned> serial_port_number(std::u16string_view name) {
  if (name.size() == 5 && starts_nocase(name, u"COM") && name[4] == u':') return parse_number(name.substr(3, 1));
  if (starts_nocase(name, u"\\\\.\\COM")) return parse_number(name.substr(7));
  return std::nullopt;
}

// The order matters: the lock is taken before the tty is touched, so an opener that is refused
// cannot change the line settings under the current holder. An early return drops the half-built
// port together with the descriptors it owns.
Result<std::shared_ptr<SerialPort>> SerialPort::open(unsigned port, DWORD access, DWORD creation) {
  std::shared_ptr<SerialPort> p(new SerialPort);
  p->profile_key_ = "COM" + std::to_string(port);
  p->name_ = ascii_to_utf16(p->profile_key_);
  p->access_ = access;
  if (auto fault = injected_fault("serial.open", p->name_)) return Error{*fault};
  // A port is never made; it exists or not.
  if (creation != OPEN_EXISTING) return Error{ERROR_INVALID_PARAMETER};
  auto device = open_current_device();
  if (!device) return Error{device.error()};
  const std::string host = (*device)->setting("serial", p->profile_key_);
  // A port that the profile does not map to a host tty does not exist for the caller.
  if (host.empty()) return Error{ERROR_FILE_NOT_FOUND};
  p->cap_ms_ = (*device)->setting_int("serial", "timeout_cap_ms", 0);

  const auto lock_path = (*device)->run_dir() / ("serial-" + p->profile_key_ + ".lock");
  p->lock_ = Fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!p->lock_.valid()) return Error{error_from_errno(errno)};
  // Does not wait for the holder: a port already open, in this process or another, is reported as
  // ERROR_ACCESS_DENIED. Only an interrupted call is repeated.
  while (flock(p->lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Error{ERROR_ACCESS_DENIED};
    if (errno != EINTR) return Error{error_from_errno(errno)};
  }

  // O_NOCTTY keeps the tty from becoming the controlling terminal of the process. O_NONBLOCK keeps
  // the open from waiting for a carrier, and later reads and writes from blocking while they hold
  // io_mutex_.
  p->tty_ = Fd(::open(expand_host_path(host).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!p->tty_.valid()) return Error{error_from_errno(errno)};
  if (auto r = make_line_raw(p->tty_.get()); !r) return Error{r.error()};
  auto line = read_line_settings(p->tty_.get());
  if (!line) return Error{line.error()};
  p->dcb_ = dcb_from(*line);
  // Polled next to the tty so that handle_closed can end a wait. wait_ready does not read it, so
  // once written it stays readable and ends later waits too.
  p->wake_ = Fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!p->wake_.valid()) return Error{error_from_errno(errno)};
  return p;
}

SerialPort::~SerialPort() = default;

// Limiting to half the range leaves room to add the current time without overflow. A positive cap
// shortens longer time-outs, so with a cap of 200 a wait of 5000 ms becomes 200; a cap of 0
// changes nothing.
std::int64_t SerialPort::capped(std::uint64_t ms) const {
  auto v = static_cast<std::int64_t>(std::min<std::uint64_t>(ms, INT64_MAX / 2));
  return cap_ms_ > 0 ? std::min<std::int64_t>(v, cap_ms_) : v;
}

// Returns true when the tty has an event, false when the time is up, and ERROR_OPERATION_ABORTED
// once the port is closed. A negative ms waits without limit; 0 returns false without polling.
Result<bool> SerialPort::wait_ready(short events, std::int64_t ms) {
  const std::int64_t deadline = ms < 0 ? -1 : monotonic_ms() + ms;
  for (;;) {
    if (closed_.load()) return Error{ERROR_OPERATION_ABORTED};
    int wait = -1;
    if (deadline >= 0) {
      const auto left = deadline - monotonic_ms();
      if (left <= 0) return false;
      // Long waits are cut into slices of a minute so that the value fits poll's int; the loop
      // then goes on with what is left.
      wait = static_cast<int>(std::min<std::int64_t>(left, 60'000));
    }
    pollfd fds[2] = {{tty_.get(), events, 0}, {wake_.get(), POLLIN, 0}};
    int n = ::poll(fds, 2, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{error_from_errno(errno)};
    }
    // Looked at before the tty, so closing wins when both are ready.
    if (fds[1].revents) return Error{ERROR_OPERATION_ABORTED};
    // A hang-up or error shows at the next read or write.
    if (fds[0].revents) return true;
  }
}

// The time-outs are copied once, so a change made during a read applies from the next one. They
// choose between three ways: take what is there, wait for the first bytes only, or collect until
// the buffer is full or a deadline passes.
Result<void> SerialPort::read(void* buffer, DWORD size, DWORD& done) {
  done = 0;
  if (!(access_ & GENERIC_READ)) return Error{ERROR_ACCESS_DENIED};
  if (auto fault = injected_fault("serial.read", name_)) return Error{*fault};
  const COMMTIMEOUTS t = timeouts();
  auto* out = static_cast<char*>(buffer);
  // Makes one transfer of whatever is waiting and adds it to done; with nothing there it succeeds
  // and leaves done alone. The closed check shares io_mutex_ with handle_closed, so no byte is
  // taken after the port is released.
  auto take = [&]() -> Result<void> {
    std::lock_guard io(io_mutex_);
    if (closed_.load()) return Error{ERROR_OPERATION_ABORTED};
    for (;;) {
      ssize_t n = ::read(tty_.get(), out + done, size - done);
      if (n > 0) {
        done += static_cast<DWORD>(n);
        return {};
      }
      if (n == 0 || errno == EAGAIN) {
        // A tty that was hung up (receiver unplugged, pty master gone) reads as empty at once.
        pollfd p{tty_.get(), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) return Error{ERROR_GEN_FAILURE};
        return {};
      }
      if (errno == EINTR) continue;
      return Error{error_from_errno(errno)};
    }
  };
  // Comes after the access and fault checks, so an empty read still reports those.
  if (size == 0) return {};

  // Return at once with what has arrived.
  if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0)
    return take();
  // Wait up to the constant for the first byte, then return what has arrived.
  if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
      t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != MAXDWORD) {
    // Running out of time is a success with done at 0, not an error.
    auto ready = wait_ready(POLLIN, capped(t.ReadTotalTimeoutConstant));
    if (!ready) return Error{ready.error()};
    return *ready ? take() : Result<void>{};
  }

  // Widened before multiplying, since the product of two DWORDs can exceed 32 bits. With
  // multiplier 10, size 100 and constant 500 the total is 1500 ms; a total of 0 means no overall
  // deadline.
  const std::uint64_t total = static_cast<std::uint64_t>(t.ReadTotalTimeoutMultiplier) * size + t.ReadTotalTimeoutConstant;
  const std::int64_t total_deadline = total ? monotonic_ms() + capped(total) : -1;
  const bool has_interval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD;
  std::int64_t last_byte = 0;
  while (done < size) {
    std::int64_t deadline = total_deadline;
    // The interval runs only between bytes, so it starts after the first one. With a total
    // deadline at 1500, an interval of 20 and the last byte at 300, the wait ends at 320.
    if (has_interval && done > 0) {
      const auto interval_deadline = last_byte + capped(t.ReadIntervalTimeout);
      deadline = deadline < 0 ? interval_deadline : std::min(deadline, interval_deadline);
    }
    // A deadline already past must become 0, because a negative value would make wait_ready wait
    // without limit.
    const std::int64_t wait = deadline < 0 ? -1 : std::max<std::int64_t>(0, deadline - monotonic_ms());
    auto ready = wait_ready(POLLIN, wait);
    if (!ready) return Error{ready.error()};
    if (!*ready) break;  // a time-out ends the read with what it has
    const DWORD before = done;
    // Bytes already read are handed over; a hang-up or error shows at the next read.
    if (auto r = take(); !r) return done > 0 ? Result<void>{} : r;
    // A wake-up that brought no bytes must not extend the interval.
    if (done > before) last_byte = monotonic_ms();
  }
  return {};
}

// Tries to write first and waits only when the tty is full. An error part way is returned as such,
// with done holding what went out before it.
Result<void> SerialPort::write(const void* buffer, DWORD size, DWORD& done) {
  done = 0;
  if (!(access_ & GENERIC_WRITE)) return Error{ERROR_ACCESS_DENIED};
  if (auto fault = injected_fault("serial.write", name_)) return Error{*fault};
  const COMMTIMEOUTS t = timeouts();
  const std::uint64_t total = static_cast<std::uint64_t>(t.WriteTotalTimeoutMultiplier) * size + t.WriteTotalTimeoutConstant;
  const std::int64_t deadline = total ? monotonic_ms() + capped(total) : -1;
  const auto* in = static_cast<const char*>(buffer);
  while (done < size) {
    ssize_t n;
    {
      // Held for the single write and released before the wait below, so handle_closed is not kept
      // waiting by a full line.
      std::lock_guard io(io_mutex_);
      if (closed_.load()) return Error{ERROR_OPERATION_ABORTED};
      n = ::write(tty_.get(), in + done, size - done);
    }
    if (n > 0) {
      done += static_cast<DWORD>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Error{error_from_errno(errno)};
    const std::int64_t wait = deadline < 0 ? -1 : std::max<std::int64_t>(0, deadline - monotonic_ms());
    auto ready = wait_ready(POLLOUT, wait);
    if (!ready) return Error{ready.error()};
    if (!*ready) break;  // a time-out ends the write with what went out
  }
  return {};
}

// This class buffers no output, so there is nothing to push out here; it does not wait for the
// kernel to finish sending.
Result<void> SerialPort::flush() {
  if (!(access_ & GENERIC_WRITE)) return Error{ERROR_ACCESS_DENIED};
  return {};
}

DCB SerialPort::state() const {
  std::lock_guard g(mutex_);
  return dcb_;
}

// The tty is changed first and dcb_ only after it accepts, so state() does not report settings
// that were refused. mutex_ covers both steps, which keeps two callers from leaving the line and
// dcb_ with different settings.
Result<void> SerialPort::set_state(const DCB& dcb) {
  if (auto fault = injected_fault("serial.settings", name_)) return Error{*fault};
  auto line = line_from(dcb);
  if (!line) return Error{ERROR_INVALID_PARAMETER};
  std::lock_guard g(mutex_);
  if (auto r = apply_line_settings(tty_.get(), *line); !r) return r;
  set_modem_lines(tty_.get(), dcb.fDtrControl == DTR_CONTROL_ENABLE, dcb.fRtsControl == RTS_CONTROL_ENABLE);
  dcb_ = dcb;
  dcb_.DCBlength = sizeof(DCB);
  return {};
}

// Returns a copy, so reads and writes do not hold mutex_ while they wait.
COMMTIMEOUTS SerialPort::timeouts() const {
  std::lock_guard g(mutex_);
  return timeouts_;
}

Result<void> SerialPort::set_timeouts(const COMMTIMEOUTS& timeouts) {
  if (auto fault = injected_fault("serial.settings", name_)) return Error{*fault};
  std::lock_guard g(mutex_);
  timeouts_ = timeouts;
  return {};
}

// The GPS driver behind the port knows the position that the profile gives it
// ("COMn.driver_position = latitude,longitude" in degrees), else none. Each request is
// journalled, as a person watching the device would see the driver asked.
Result<DWORD> SerialPort::control(DWORD code, const void*, DWORD, void* out, DWORD out_size) {
  if (auto fault = injected_fault("serial.control", name_)) return Error{*fault};
  if (code != IOCTL_GPS_DRIVER_POSITION) return Error{ERROR_NOT_SUPPORTED};
  if (!out || out_size < sizeof(GpsDriverPosition)) return Error{ERROR_INSUFFICIENT_BUFFER};
  GpsDriverPosition answer{};
  std::optional<std::pair<double, double>> position;
  // With no device, no setting or text that does not parse, the answer stays zeroed with valid at
  // 0, and the call still succeeds.
  if (auto device = current_device()) position = parse_position(device->setting("serial", profile_key_ + ".driver_position"));
  if (position) {
    answer.valid = 1;
    answer.latitude = position->first;
    answer.longitude = position->second;
  }
  // Copied bytewise because the caller's buffer need not be aligned for the structure.
  std::memcpy(out, &answer, sizeof answer);
  nlohmann::json fields = {{"port", profile_key_}, {"code", code}, {"valid", answer.valid != 0}};
  if (position) {
    fields["latitude"] = position->first;
    fields["longitude"] = position->second;
  }
  journal("serial.control", std::move(fields));
  return static_cast<DWORD>(sizeof answer);
}

// The port is free for the next opener at once: a read or write still under way on another
// thread takes no byte after this (it checks under the same lock) and ends at its next wait.
void SerialPort::handle_closed() {
  {
    // Waits for a transfer in progress on another thread to leave the lock. The flag must be set
    // before the flock is released below, or that thread could take bytes meant for the next
    // opener.
    std::lock_guard io(io_mutex_);
    closed_.store(true);
  }
  // Unlocked explicitly, since a thread still inside a call can keep the object and its
  // descriptors alive for a while.
  flock(lock_.get(), LOCK_UN);
  // An eventfd takes a 64-bit count, so the write must be exactly this wide.
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
}

// Matches DeviceFileOpener; the share mode and flags are not used, as a port is exclusive anyway.
// Failures go to the caller through the last error.
HANDLE open_serial_device(std::u16string_view name, DWORD access, DWORD, DWORD creation, DWORD) {
  auto number = serial_port_number(name);
  if (!number) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto port = SerialPort::open(*number, access, creation);
  if (!port) {
    SetLastError(port.error());
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return insert_handle(std::move(*port));
}

}  // namespace platform
