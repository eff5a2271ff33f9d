// File handles: CreateFile and the calls on an open file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/api/files.h"
#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/files/comm_device.h"
#include "platform/files/file_object.h"

namespace platform {

namespace {

bool can_read(DWORD access) { return access & GENERIC_READ; }
bool can_write(DWORD access) { return access & GENERIC_WRITE; }

}  // namespace

// Repeats the host read until the buffer is full, the file ends or an error occurs. `done` is kept
// current throughout, so after a failure it still tells how many bytes arrived.
Result<void> FileObject::read(void* buffer, DWORD size, DWORD& done) {
  done = 0;
  if (!can_read(access_)) return Error{ERROR_ACCESS_DENIED};
  if (auto fault = injected_fault("file.read", path_.str())) return Error{*fault};
  auto* out = static_cast<char*>(buffer);
  while (done < size) {
    ssize_t n = ::read(fd_.get(), out + done, size - done);
    if (n < 0) {
      // A signal interrupted the call before any data moved, so it is simply tried again.
      if (errno == EINTR) continue;
      return Error{error_from_errno(errno)};
    }
    // The end of the file is a success with a short count: asking for 100 bytes with 30 left gives
    // 30, and the next read gives 0.
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  return {};
}

Result<void> FileObject::write(const void* buffer, DWORD size, DWORD& done) {
  done = 0;
  if (!can_write(access_)) return Error{ERROR_ACCESS_DENIED};
  if (auto fault = injected_fault("file.write", path_.str())) return Error{*fault};
  const auto* in = static_cast<const char*>(buffer);
  // The host may accept only part of a request. If it takes 4,096 of 10,000 bytes, the next round
  // offers the remaining 5,904 from where it stopped.
  while (done < size) {
    ssize_t n = ::write(fd_.get(), in + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{error_from_errno(errno)};
    }
    done += static_cast<DWORD>(n);
  }
  return {};
}

Result<void> FileObject::flush() {
  if (!can_write(access_)) return Error{ERROR_ACCESS_DENIED};
  if (fsync(fd_.get()) != 0) return Error{error_from_errno(errno)};
  return {};
}

// Works out and checks the target before moving, so a refused seek leaves the position where it
// was. `limit` is the highest position the caller can represent.
Result<std::int64_t> FileObject::seek(std::int64_t distance, DWORD method, std::int64_t limit) {
  std::int64_t origin;
  switch (method) {
    case FILE_BEGIN:
      origin = 0;
      break;
    case FILE_CURRENT:
      // A move of zero only asks for the current position.
      origin = lseek(fd_.get(), 0, SEEK_CUR);
      if (origin < 0) return Error{error_from_errno(errno)};
      break;
    case FILE_END: {
      // The length comes from the file's metadata rather than a seek to the end, which would move
      // the position before the checks.
      auto s = size();
      if (!s) return Error{s.error()};
      origin = static_cast<std::int64_t>(*s);
      break;
    }
    default:
      return Error{ERROR_INVALID_PARAMETER};
  }
  // Tests for overflow without causing it. A negative distance needs no such test, because the
  // origin is never below zero.
  if (distance > 0 && origin > std::numeric_limits<std::int64_t>::max() - distance) return Error{ERROR_INVALID_PARAMETER};
  const std::int64_t target = origin + distance;
  if (target < 0) return Error{ERROR_NEGATIVE_SEEK};
  if (target > limit) return Error{ERROR_INVALID_PARAMETER};
  if (lseek(fd_.get(), target, SEEK_SET) < 0) return Error{error_from_errno(errno)};
  return target;
}

Result<std::uint64_t> FileObject::size() const {
  struct stat st {};
  if (fstat(fd_.get(), &st) != 0) return Error{error_from_errno(errno)};
  return static_cast<std::uint64_t>(st.st_size);
}

// The current position becomes the file's length. At position 10, a file of 100 bytes is cut to
// 10, and one of 4 bytes grows to 10 with zeros.
Result<void> FileObject::set_end() {
  if (!can_write(access_)) return Error{ERROR_ACCESS_DENIED};
  off_t here = lseek(fd_.get(), 0, SEEK_CUR);
  if (here < 0 || ftruncate(fd_.get(), here) != 0) return Error{error_from_errno(errno)};
  return {};
}

}  // namespace platform

using platform::FileObject;
using platform::StreamObject;

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD creation,
                   DWORD flags_and_attributes, HANDLE) {
  // Device names are picked out before path parsing, since they are not phone paths. The opener's
  // handle is returned as it is, so reporting failures is the opener's job.
  if (name && platform::is_device_file_name(platform::u16_view(name))) {
    auto opener = platform::device_file_opener();
    if (!opener) opener = platform::open_serial_device;
    return opener(platform::u16_view(name), access, share, creation, flags_and_attributes);
  }
  auto opened = platform::open_file(name, {access, share, creation, flags_and_attributes});
  if (!opened) {
    SetLastError(opened.error());
    return INVALID_HANDLE_VALUE;
  }
  // For OPEN_ALWAYS this is true even though the file was merely opened, so the name covers more
  // than replacement.
  const bool replaced = opened->existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS);
  HANDLE h = platform::insert_handle(std::make_shared<FileObject>(std::move(opened->fd), std::move(opened->path), access));
  // A successful call also sets the last error, possibly to ERROR_ALREADY_EXISTS. Callers must
  // judge success by the handle.
  SetLastError(replaced ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read, LPOVERLAPPED overlapped) {
  if (read) *read = 0;
  // Looks for any stream, so serial ports are served here too, unlike the calls below that need a
  // FileObject.
  auto stream = platform::lookup_handle_as<StreamObject>(file);
  if (!stream) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A null buffer is fine when no bytes are asked for.
  if (overlapped || (!buffer && to_read > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  auto r = stream->read(buffer, to_read, done);
  // Copied out before the result is checked, so a transfer that fails midway still reports what it
  // moved.
  if (read) *read = done;
  if (!r) return platform::fail_with(r, FALSE);
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, LPDWORD written, LPOVERLAPPED overlapped) {
  if (written) *written = 0;
  auto stream = platform::lookup_handle_as<StreamObject>(file);
  if (!stream) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (overlapped || (!buffer && to_write > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  auto r = stream->write(buffer, to_write, done);
  // As in ReadFile, the count is handed over even when the write failed partway.
  if (written) *written = done;
  if (!r) return platform::fail_with(r, FALSE);
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method) {
  auto f = platform::lookup_handle_as<FileObject>(file);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  std::int64_t move = distance;
  std::int64_t limit = 0xFFFFFFFFLL;  // without a high part the position must fit in 32 bits
  if (distance_high) {
    // The low half is taken as unsigned so that its sign does not spill into the high half: high 1
    // with low -1 means 0x1FFFFFFFF. Without a high part, the distance keeps its sign and -10
    // moves back.
    move = static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distance_high)) << 32) |
                                     static_cast<std::uint32_t>(distance));
    limit = std::numeric_limits<std::int64_t>::max();
  }
  auto pos = f->seek(move, method, limit);
  if (!pos) return platform::fail_with(pos, INVALID_SET_FILE_POINTER);
  if (distance_high) *distance_high = static_cast<LONG>(static_cast<std::uint64_t>(*pos) >> 32);
  // A valid position can have the low half 0xFFFFFFFF, the same as the failure value. Clearing the
  // last error lets callers tell them apart.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(*pos);
}

BOOL SetEndOfFile(HANDLE file) {
  auto f = platform::lookup_handle_as<FileObject>(file);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (auto r = f->set_end(); !r) return platform::fail_with(r, FALSE);
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD size_high) {
  auto f = platform::lookup_handle_as<FileObject>(file);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  auto size = f->size();
  if (!size) return platform::fail_with(size, INVALID_FILE_SIZE);
  // A file of 5 GiB gives 1 here and 0x40000000 as the return value.
  if (size_high) *size_high = static_cast<DWORD>(*size >> 32);
  // Needed for the same reason as in SetFilePointer: a real size can end in the bits of
  // INVALID_FILE_SIZE.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(*size);
}

BOOL FlushFileBuffers(HANDLE file) {
  auto stream = platform::lookup_handle_as<StreamObject>(file);
  if (!stream) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (auto r = stream->flush(); !r) return platform::fail_with(r, FALSE);
  return TRUE;
}
