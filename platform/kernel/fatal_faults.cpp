// Fatal faults: the signals that end a process are shown to the program's exception filter as
// an exception record, then the process ends by the same signal (through whatever handler was
// there before, so a sanitizer's report still comes).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/api/exceptions.h"

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<bool> g_entered{false};
std::mutex g_install_mutex;
bool g_installed = false;
struct sigaction g_previous[std::size(kFatalSignals)];

DWORD code_for(int sig, const siginfo_t* info) {
  switch (sig) {
    case SIGSEGV: return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS: return info && info->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGILL: return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE: return info && info->si_code == FPE_INTDIV ? EXCEPTION_INT_DIVIDE_BY_ZERO : EXCEPTION_FLT_INVALID_OPERATION;
    default: return STATUS_FATAL_APP_EXIT;
  }
}

bool has_address(int sig, const siginfo_t* info) {
  // Faults the kernel raised carry the address; a signal sent by a process (raise, kill) does not.
  return info && info->si_code > 0 && (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE);
}

void restore_previous(int sig) {
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] != sig) continue;
    struct sigaction previous = g_previous[i];
    if (previous.sa_handler == SIG_IGN) {
      previous = {};
      previous.sa_handler = SIG_DFL;
    }
    sigaction(sig, &previous, nullptr);
  }
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  if (!g_entered.exchange(true)) {
    // A filter that hangs (a fault inside the allocator, say) must not keep the process alive.
    signal(SIGALRM, SIG_DFL);
    alarm(5);
    if (auto filter = g_filter.load()) {
      EXCEPTION_RECORD record{};
      record.ExceptionCode = code_for(sig, info);
      record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
      record.ExceptionAddress = has_address(sig, info) ? info->si_addr : nullptr;
      EXCEPTION_POINTERS pointers{&record, nullptr};
      filter(&pointers);
    }
  }
  restore_previous(sig);
  // Blocked while this handler runs, so it arrives when the handler returns; a fault of an
  // instruction also comes again when the instruction is retried.
  raise(sig);
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  std::lock_guard g(g_install_mutex);
  LPTOP_LEVEL_EXCEPTION_FILTER previous = g_filter.exchange(filter);
  if (filter && !g_installed) {
    struct sigaction action{};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &action, &g_previous[i]);
    g_installed = true;
  } else if (!filter && g_installed) {
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    g_installed = false;
  }
  return previous;
}
