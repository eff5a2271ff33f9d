// The diagnostic log that every part of the feed reader, its ticker and its install hooks write
// to, the logging of failures that reach a thread's top or end the process, and the temporary
// folder for diagnostic dumps.
//
// The file is UTF-16LE with a byte-order mark; each line is a stamp
// "%d-%02d-%02d %02d:%02d:%02d (%lu)\t" (local time and tick count) followed by the caller's
// text. A line that would make the file larger than the size limit first cuts the file back to
// its byte-order mark and the line "--Empty upon--\r\n". Logging never fails its caller: a line
// that cannot be written is lost.
//
// One module state per program (each program or library that links this keeps its own); the
// programs differ only in the settings below.
#pragma once

#include <cstddef>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "platform/api/exceptions.h"
#include "platform/api/types.h"
#include "platform/api/wide_format.h"

// The two ways the programs write an exception line.
enum class LogExceptionStyle {
  // "Exception: address=0x%08x,code=0x%08x,flags=0x%08x\r\n", or "Exception: code=0x%08x\r\n"
  // without a record.
  Reader,
  // "Exception: code=0x%08x\tflags=0x%08x\taddress=0x%08x\r\n", or
  // "Exception: code=0x%08x\tEXCEPTION_POINTERS=0x%08x!!!\r\n" without a record.
  Ticker,
};

struct LogSettings {
  const WCHAR* file_name;  // as for SetLogPath
  DWORD limit;             // bytes
  LogExceptionStyle exception_style;
};

// The feed reader: "fenmoor.log.txt" beside the program, 0x10000 bytes.
inline constexpr LogSettings kReaderLogSettings{u"fenmoor.log.txt", 0x10000, LogExceptionStyle::Reader};
// The ticker: "pelmodbg.log" beside the program that hosts it, 10240 bytes.
inline constexpr LogSettings kTickerLogSettings{u"pelmodbg.log", 10240, LogExceptionStyle::Ticker};
// The install hooks: an absolute path, 10240 bytes.
inline constexpr LogSettings kSetupLogSettings{u"\\Application Data\\Volatile\\PelmoMobileSetup.log.txt", 10240,
                                               LogExceptionStyle::Reader};

inline constexpr DWORD kDefaultLogLimit = 10240;
inline constexpr std::size_t kLogLineMax = 2047;  // characters of one line, stamp included
// The code logged for a C++ exception other than an allocation failure that reaches the top of
// a thread (an application-defined code: customer bit set).
inline constexpr DWORD kUncaughtCppException = 0xE0000001;

// Frees the log's state: a library that carries the log calls it when it is unloaded, after its
// threads have ended.
void EndLog();

void ConfigureLog(const LogSettings& settings);

// A name beginning with "\" is the full path; any other name goes behind the program folder.
// An empty or null name changes nothing. Without a path, the first line goes to the program
// folder plus "pelmodbg.log".
void SetLogPath(LPCWSTR name);
void SetLogLimit(DWORD bytes);
void SetLogExceptionStyle(LogExceptionStyle style);
// The path lines go to now (empty before the first line or SetLogPath).
std::u16string GetLogPath();

// Appends one stamped line; the text follows the platform's wide-character formatter
// (api/wide_format.h). Callers end their texts with "\r\n".
void WriteLogArgs(LPCWSTR format, std::span<const platform::FormatArg> args);
template <class... Args>
void WriteLog(LPCWSTR format, const Args&... args) {
  const platform::FormatArg list[sizeof...(Args) + 1] = {platform::FormatArg(args)...};
  WriteLogArgs(format, std::span<const platform::FormatArg>(list, sizeof...(Args)));
}

// Deletes the log file when a path is set.
void DeleteLog();

// Writes the exception line of the configured style.
void LogException(DWORD code, EXCEPTION_POINTERS* info);

// Runs `body`; a C++ exception that leaves it is logged as an exception (an allocation failure
// with STATUS_NO_MEMORY, anything else with kUncaughtCppException) and false is returned, so
// the caller takes its handler's path. True when the body returned normally.
void LogUncaughtException(DWORD code);
template <class Body>
bool RunWithExceptionLog(Body&& body) {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (const std::bad_alloc&) {
    LogUncaughtException(STATUS_NO_MEMORY);
  } catch (...) {
    LogUncaughtException(kUncaughtCppException);
  }
  return false;
}

// Makes a fatal fault of any thread write its exception line before the process ends.
void InstallFatalFaultLog();

// Logs "Insufficient memory: %ld\r\n", shows the out-of-memory message box and ends the process
// with exit code 0x7FFFFFFE once it is answered.
[[noreturn]] void OnOutOfMemory(std::size_t requested);
// Installs OnOutOfMemory as the allocation-failure handler. The language's hook is not told
// the requested size, so 0 is logged.
void InstallOutOfMemoryHandler();

// Appends `text` unchanged (no stamp) to the file at `path`, creating it with the byte-order
// mark when it is missing or empty. 1 on success; 0 for an empty argument or a file that cannot
// be opened, created or written whole.
int AppendTextToFile(LPCWSTR path, LPCWSTR text);

// The application-data folder plus "\Volatile\" (created when missing), or "\temp\" when that
// cannot be had. Worked out once per process.
LPCWSTR GetTempFolder();
