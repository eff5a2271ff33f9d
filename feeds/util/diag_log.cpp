#include "feeds/util/diag_log.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "platform/api/files.h"
#include "platform/api/library.h"
#include "platform/api/shell.h"
#include "platform/api/sync.h"
#include "platform/api/time.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "feeds/util/diag_log_testing.h"

namespace {

constexpr BYTE kByteOrderMark[2] = {0xFF, 0xFE};
constexpr char16_t kRestartLine[] = u"--Empty upon--\r\n";
constexpr DWORD kRestartBytes = sizeof(kRestartLine) - sizeof(char16_t);
static_assert(kRestartBytes == 32);

struct LogState {
  // One lock serialises formatting and appending, so lines of different threads never mix.
  std::mutex mutex;
  std::atomic<DWORD> owner{0};  // the thread inside the lock, so a fault there does not wait on itself
  std::u16string path;
  DWORD limit = kDefaultLogLimit;
  LogExceptionStyle style = LogExceptionStyle::Reader;

  std::mutex temp_mutex;
  bool temp_known = false;
  std::u16string temp_folder;  // not changed once known
};

LogState*& state_slot() {
  static LogState* s = new LogState;  // never destroyed in a program: threads may log while it ends
  return s;
}

LogState& state() {
  LogState*& s = state_slot();
  if (!s) s = new LogState;  // only after EndLog, when no thread logs
  return *s;
}

class Locked {
 public:
  explicit Locked(LogState& s) : s_(s), guard_(s.mutex) { s_.owner = GetCurrentThreadId(); }
  ~Locked() { s_.owner = 0; }

 private:
  LogState& s_;
  std::lock_guard<std::mutex> guard_;
};

// The program path up to and including its last "\".
std::u16string program_folder() {
  WCHAR path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string folder(path, n < MAX_PATH ? n : 0);
  auto slash = folder.rfind(u'\\');
  folder.resize(slash == std::u16string::npos ? 0 : slash + 1);
  return folder;
}

std::u16string path_for(std::u16string_view name) {
  if (name.front() == u'\\') return std::u16string(name);
  return program_folder() + std::u16string(name);
}

bool write_all(HANDLE file, const void* data, DWORD size) {
  DWORD written = 0;
  return WriteFile(file, data, size, &written, nullptr) && written == size;
}

DWORD file_size(HANDLE file) {
  DWORD size = GetFileSize(file, nullptr);
  return size == INVALID_FILE_SIZE ? 0 : size;
}

// Opens the log for appending with shared access, creating it with the byte-order mark.
HANDLE open_log(const std::u16string& path) {
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    file = CreateFileW(path.c_str(), GENERIC_WRITE, kShare, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    if (!write_all(file, kByteOrderMark, sizeof kByteOrderMark)) {
      CloseHandle(file);
      return INVALID_HANDLE_VALUE;
    }
  } else if (file_size(file) < sizeof kByteOrderMark) {
    // An empty file (left by a writer that ended between creating it and its first line) gets
    // its mark, so the text that follows reads as UTF-16.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    if (!write_all(file, kByteOrderMark, sizeof kByteOrderMark)) {
      CloseHandle(file);
      return INVALID_HANDLE_VALUE;
    }
  }
  return file;
}

void append_line(LogState& s, std::u16string_view line) {
  if (s.path.empty()) s.path = program_folder() + u"pelmodbg.log";
  HANDLE file = open_log(s.path);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD bytes = static_cast<DWORD>(line.size() * sizeof(char16_t));
  DWORD end = SetFilePointer(file, 0, nullptr, FILE_END);
  if (end != INVALID_SET_FILE_POINTER && static_cast<ULONGLONG>(end) + bytes > s.limit) {
    SetFilePointer(file, sizeof kByteOrderMark, nullptr, FILE_BEGIN);
    if (write_all(file, kRestartLine, kRestartBytes)) SetEndOfFile(file);
  }
  write_all(file, line.data(), bytes);
  CloseHandle(file);
}

std::u16string format_line(LPCWSTR format, std::span<const platform::FormatArg> args) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  WCHAR line[kLogLineMax + 1];
  int stamp = _snwprintf(line, kLogLineMax + 1, u"%d-%02d-%02d %02d:%02d:%02d (%lu)\t", now.wYear, now.wMonth, now.wDay,
                         now.wHour, now.wMinute, now.wSecond, GetTickCount());
  std::size_t used = stamp < 0 ? kLogLineMax : static_cast<std::size_t>(stamp);
  if (used < kLogLineMax && format) platform::format_wide(line + used, kLogLineMax + 1 - used, format, args);
  return std::u16string(line);
}

void log_exception_locked(LogState& s, DWORD code, EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info ? info->ExceptionRecord : nullptr;
  auto address = r ? reinterpret_cast<std::uintptr_t>(r->ExceptionAddress) : 0;
  std::u16string text;
  if (s.style == LogExceptionStyle::Ticker) {
    text = r ? platform::format_wide_text(u"Exception: code=0x%08x\tflags=0x%08x\taddress=0x%08x\r\n", r->ExceptionCode,
                                          r->ExceptionFlags, address)
             : platform::format_wide_text(u"Exception: code=0x%08x\tEXCEPTION_POINTERS=0x%08x!!!\r\n", code,
                                          reinterpret_cast<std::uintptr_t>(info));
  } else {
    text = r ? platform::format_wide_text(u"Exception: address=0x%08x,code=0x%08x,flags=0x%08x\r\n", address,
                                          r->ExceptionCode, r->ExceptionFlags)
             : platform::format_wide_text(u"Exception: code=0x%08x\r\n", code);
  }
  const platform::FormatArg arg[] = {platform::FormatArg(text)};
  append_line(s, format_line(u"%s", arg));
}

LONG log_fatal_fault(EXCEPTION_POINTERS* info) {
  auto& s = state();
  // A fault inside the logger itself must not wait for the lock its own thread holds.
  if (s.owner.load() == GetCurrentThreadId()) return EXCEPTION_EXECUTE_HANDLER;
  Locked lock(s);
  try {
    log_exception_locked(s, info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0, info);
  } catch (const std::bad_alloc&) {
  }
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void EndLog() { delete std::exchange(state_slot(), nullptr); }

void ConfigureLog(const LogSettings& settings) {
  SetLogPath(settings.file_name);
  SetLogLimit(settings.limit);
  SetLogExceptionStyle(settings.exception_style);
}

void SetLogPath(LPCWSTR name) {
  if (!name || !*name) return;
  auto path = path_for(platform::u16_view(name));
  auto& s = state();
  Locked lock(s);
  s.path = std::move(path);
}

void SetLogLimit(DWORD bytes) {
  auto& s = state();
  Locked lock(s);
  s.limit = bytes;
}

void SetLogExceptionStyle(LogExceptionStyle style) {
  auto& s = state();
  Locked lock(s);
  s.style = style;
}

std::u16string GetLogPath() {
  auto& s = state();
  Locked lock(s);
  return s.path;
}

void WriteLogArgs(LPCWSTR format, std::span<const platform::FormatArg> args) {
  auto& s = state();
  Locked lock(s);
  try {
    append_line(s, format_line(format, args));
  } catch (const std::bad_alloc&) {
    // Logging never fails its caller: without memory the line is lost.
  }
}

void DeleteLog() {
  auto& s = state();
  Locked lock(s);
  if (!s.path.empty()) DeleteFileW(s.path.c_str());
}

void LogException(DWORD code, EXCEPTION_POINTERS* info) {
  auto& s = state();
  Locked lock(s);
  try {
    log_exception_locked(s, code, info);
  } catch (const std::bad_alloc&) {
  }
}

void LogUncaughtException(DWORD code) {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = code;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  EXCEPTION_POINTERS pointers{&record, nullptr};
  LogException(code, &pointers);
}

void InstallFatalFaultLog() { SetUnhandledExceptionFilter(log_fatal_fault); }

void OnOutOfMemory(std::size_t requested) {
  // An allocation that fails while the line is written must not come back here.
  std::set_new_handler(nullptr);
  WriteLog(u"Insufficient memory: %ld\r\n", requested);
  try {
    MessageBoxW(nullptr, u"Sorry, out of memory, program will be close!", u"Exception", MB_OK | MB_ICONERROR);
  } catch (const std::bad_alloc&) {
    // Not even the message box could be shown; the line above says what happened.
  }
  // Memory is exhausted: end at once, without running exit handlers that may allocate.
  std::_Exit(static_cast<int>(0x7FFFFFFE));
}

void InstallOutOfMemoryHandler() {
  std::set_new_handler([] { OnOutOfMemory(0); });
}

int AppendTextToFile(LPCWSTR path, LPCWSTR text) {
  if (!path || !*path || !text || !*text) return 0;
  HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  bool ok = true;
  if (file_size(file) == 0) ok = write_all(file, kByteOrderMark, sizeof kByteOrderMark);
  auto body = platform::u16_view(text);
  ok = ok && SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
       write_all(file, body.data(), static_cast<DWORD>(body.size() * sizeof(char16_t)));
  CloseHandle(file);
  return ok ? 1 : 0;
}

LPCWSTR GetTempFolder() {
  auto& s = state();
  std::lock_guard g(s.temp_mutex);
  if (!s.temp_known) {
    s.temp_folder = u"\\temp\\";
    WCHAR folder[MAX_PATH] = {};
    if (SHGetSpecialFolderPathW(nullptr, folder, CSIDL_APPDATA, FALSE)) {
      std::u16string volatile_folder = std::u16string(folder) + u"\\Volatile";
      if (CreateDirectoryW(volatile_folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        s.temp_folder = volatile_folder + u"\\";
    }
    s.temp_known = true;
  }
  return s.temp_folder.c_str();
}

namespace feeds_log_testing {

void reset() {
  auto& s = state();
  {
    Locked lock(s);
    s.path.clear();
    s.limit = kDefaultLogLimit;
    s.style = LogExceptionStyle::Reader;
  }
  // The temporary folder is worked out once per process; tests start over with a new device.
  std::lock_guard g(s.temp_mutex);
  s.temp_known = false;
}

}  // namespace feeds_log_testing
