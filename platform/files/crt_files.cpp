// The C library's file calls on phone paths.
#include "platform/api/crt_files.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/api/files.h"
#include "platform/base/text.h"
#include "platform/files/file_object.h"

namespace platform {

namespace {

// Several phone errors share one errno value, and any code not listed becomes EIO, so a caller
// that must tell a further error apart needs a case here.
int errno_from_error(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_INVALID_NAME: case ERROR_INVALID_PARAMETER: case ERROR_BAD_PATHNAME: return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
  }
}

// Keeps the open request and the stdio mode together, because the stream's direction has to match
// the access the descriptor was opened with.
struct StreamMode {
  OpenRequest request;
  const char* stdio;  // the mode fdopen gets
};

// "r", "w" or "a", then at most one each of "+" and "b" or "t", in any order.
bool parse_mode(std::u16string_view mode, StreamMode& out) {
  if (mode.empty()) return false;
  bool plus = false, binary = false, text = false;
  // Each letter after the first picks its own flag, and a flag already set is a repeat. So "r+b"
  // and "rb+" mean the same, while "r++" is refused.
  for (char16_t c : mode.substr(1)) {
    bool* flag = c == u'+' ? &plus : c == u'b' ? &binary : c == u't' ? &text : nullptr;
    if (!flag || *flag) return false;  // unknown letters (",ccs=" included) and repeats
    *flag = true;
  }
  if (binary && text) return false;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const DWORD rw = GENERIC_READ | GENERIC_WRITE;
  // "b" and "t" are validated but change neither the request nor the stdio mode, so both read and
  // write bytes alike.
  switch (mode[0]) {
    case u'r':
      out = {{plus ? rw : GENERIC_READ, share, OPEN_EXISTING, 0, false}, plus ? "r+" : "r"};
      return true;
    case u'w':
      out = {{plus ? rw : GENERIC_WRITE, share, CREATE_ALWAYS, 0, false}, plus ? "w+" : "w"};
      return true;
    case u'a':
      out = {{plus ? rw : GENERIC_WRITE, share, OPEN_ALWAYS, 0, true}, plus ? "a+" : "a"};
      return true;
    default:
      return false;
  }
}

// Sets the last error and errno together, and returns -1 so that the int calls can return it
// directly.
int fail_errno(DWORD error) {
  SetLastError(error);
  errno = errno_from_error(error);
  return -1;
}

}  // namespace

}  // namespace platform

FILE* _wfopen(const char16_t* path, const char16_t* mode) {
  platform::StreamMode parsed{};
  // Bad arguments set errno alone; the last error is left as it was.
  if (!path || !mode || !platform::parse_mode(platform::u16_view(mode), parsed)) {
    errno = EINVAL;
    return nullptr;
  }
  auto opened = platform::open_file(path, parsed.request);
  if (!opened) {
    platform::fail_errno(opened.error());
    return nullptr;
  }
  // The stream owns the descriptor, and with it the sharing markers, until fclose.
  FILE* stream = fdopen(opened->fd.get(), parsed.stdio);
  if (!stream) return nullptr;
  // Ownership passes only after fdopen has succeeded. Until then `opened` still closes the
  // descriptor on return, and without the release it would close it under the live stream.
  opened->fd.release();
  return stream;
}

int _wremove(const char16_t* path) {
  // The last error must be read straight after the failing call, before anything else can replace
  // it.
  if (!DeleteFileW(path)) return platform::fail_errno(GetLastError());
  return 0;
}

int _wrename(const char16_t* old_path, const char16_t* new_path) {
  if (!MoveFileW(old_path, new_path)) return platform::fail_errno(GetLastError());
  return 0;
}
