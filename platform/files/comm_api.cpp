// The comm calls and DeviceIoControl on devices that CreateFile opened.
#include "platform/api/comm.h"
#include "platform/files/comm_device.h"

using platform::CommDevice;

namespace {

// Sets the last error itself on failure, so callers only have to return FALSE on null.
std::shared_ptr<CommDevice> comm_device(HANDLE h) {
  auto d = platform::lookup_handle_as<CommDevice>(h);
  if (!d) SetLastError(ERROR_INVALID_HANDLE);
  return d;
}

// The device behind `h` for a call that needs the record `arg` too.
std::shared_ptr<CommDevice> comm_device(HANDLE h, const void* arg) {
  // The handle is checked first: a bad handle together with a null record reports
  // ERROR_INVALID_HANDLE.
  auto d = comm_device(h);
  if (d && !arg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return d;
}

}  // namespace

BOOL GetCommState(HANDLE port, LPDCB dcb) {
  auto d = comm_device(port, dcb);
  if (!d) return FALSE;
  *dcb = d->state();
  return TRUE;
}

BOOL SetCommState(HANDLE port, LPDCB dcb) {
  auto d = comm_device(port, dcb);
  if (!d) return FALSE;
  // Apart from the null check, judging the settings is left to the device, whose error becomes the
  // last error.
  if (auto r = d->set_state(*dcb); !r) return platform::fail_with(r, FALSE);
  return TRUE;
}

BOOL GetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts) {
  auto d = comm_device(port, timeouts);
  if (!d) return FALSE;
  *timeouts = d->timeouts();
  return TRUE;
}

BOOL SetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts) {
  auto d = comm_device(port, timeouts);
  if (!d) return FALSE;
  if (auto r = d->set_timeouts(*timeouts); !r) return platform::fail_with(r, FALSE);
  return TRUE;
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                     LPDWORD returned, LPOVERLAPPED overlapped) {
  // Cleared before the first check so that a failed call reports zero bytes.
  if (returned) *returned = 0;
  auto d = comm_device(device);
  if (!d) return FALSE;
  // A null input is accepted only with a size of zero, and overlapped requests are refused. The
  // output buffer and its size go to the device as given.
  if (overlapped || (!in && in_size > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto r = d->control(code, in, in_size, out, out_size);
  if (!r) return platform::fail_with(r, FALSE);
  if (returned) *returned = *r;
  return TRUE;
}
