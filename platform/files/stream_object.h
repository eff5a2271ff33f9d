// Kernel objects that ReadFile, WriteFile and FlushFileBuffers work on: files here, and the
// devices (serial ports) that CreateFile opens by name ("COM1:").
#pragma once

#include <string_view>

#include "platform/api/types.h"
#include "platform/base/handles.h"
#include "platform/base/result.h"

namespace platform {

class StreamObject : public KernelObject {
 public:
  // `done` receives the bytes transferred, also when the transfer fails part way; a read
  // transfers 0 bytes at the end.
  virtual Result<void> read(void* buffer, DWORD size, DWORD& done) = 0;
  virtual Result<void> write(const void* buffer, DWORD size, DWORD& done) = 0;
  virtual Result<void> flush() { return {}; }
};

// Device names have three letters, a digit and a colon ("COM1:"), or begin with "\\.\"
// ("\\.\COM12"). They never name a file.
bool is_device_file_name(std::u16string_view name);

// Device names open serial ports (comm_device.h). A test may put its own opener in place (null
// restores the serial ports); an opener returns a handle or INVALID_HANDLE_VALUE with the last
// error set.
using DeviceFileOpener = HANDLE (*)(std::u16string_view name, DWORD access, DWORD share, DWORD creation, DWORD flags);
void set_device_file_opener(DeviceFileOpener opener);
DeviceFileOpener device_file_opener();

}  // namespace platform
