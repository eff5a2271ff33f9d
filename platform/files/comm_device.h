// Devices with line settings and time-outs (serial ports), as the comm calls and DeviceIoControl
// see them. SerialPort is the one on a host tty; tests may put their own in place through
// set_device_file_opener (a port whose reads they hold, for instance).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/api/comm.h"
#include "platform/files/location.h"
#include "platform/files/stream_object.h"

namespace platform {

class CommDevice : public StreamObject {
 public:
  virtual DCB state() const = 0;
  virtual Result<void> set_state(const DCB& dcb) = 0;
  virtual COMMTIMEOUTS timeouts() const = 0;
  virtual Result<void> set_timeouts(const COMMTIMEOUTS& timeouts) = 0;
  // Answers a driver request; returns the bytes written to `out`.
  virtual Result<DWORD> control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size) = 0;
};

// "COM3:" and "\\.\COM3" give 3; anything else no port.
std::optional<unsigned> serial_port_number(std::u16string_view name);

// A serial port on the host tty that device.ini's [serial] section names for "COMn". While it
// is open, the device-wide lock file run/serial-COMn.lock is held, so no other handle of any
// program on the device opens the port (root ignores the tty's own exclusive mode).
class SerialPort final : public CommDevice {
 public:
  static Result<std::shared_ptr<SerialPort>> open(unsigned port, DWORD access, DWORD creation);
  ~SerialPort() override;

  Result<void> read(void* buffer, DWORD size, DWORD& done) override;
  Result<void> write(const void* buffer, DWORD size, DWORD& done) override;
  Result<void> flush() override;
  DCB state() const override;
  Result<void> set_state(const DCB& dcb) override;
  COMMTIMEOUTS timeouts() const override;
  Result<void> set_timeouts(const COMMTIMEOUTS& timeouts) override;
  Result<DWORD> control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size) override;
  void handle_closed() override;

  const std::u16string& name() const { return name_; }

 private:
  SerialPort() = default;
  // A finite time-out as the port waits it: capped by the profile's test setting.
  std::int64_t capped(std::uint64_t ms) const;
  // Waits up to `ms` (-1: no limit) for the tty to be readable or writable; false at the time-out.
  Result<bool> wait_ready(short events, std::int64_t ms);

  std::u16string name_;  // "COM3", as fault sites and the journal name the port
  std::string profile_key_;
  DWORD access_ = 0;
  Fd tty_;
  Fd lock_;
  Fd wake_;  // eventfd: CloseHandle ends a read or write in progress
  std::int64_t cap_ms_ = 0;

  std::mutex io_mutex_;  // one transfer on the tty at a time, and none after the close
  mutable std::mutex mutex_;  // guards the settings below
  DCB dcb_{};
  COMMTIMEOUTS timeouts_{};
  std::atomic<bool> closed_{false};
};

// The opener CreateFile uses for device names: serial ports.
HANDLE open_serial_device(std::u16string_view name, DWORD access, DWORD share, DWORD creation, DWORD flags);

}  // namespace platform
