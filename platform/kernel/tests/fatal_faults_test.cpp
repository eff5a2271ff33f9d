/*
 * Checks what an unhandled exception filter is given when the process takes a memory fault, an
 * abort or an illegal instruction. Each helper installs report_to_stderr and then brings its fault
 * about inside a gtest death test, where the filter's line on stderr is matched as a regular
 * expression. The second test reads the SIGSEGV action around the calls, showing that setting a
 * filter changes the handler and that null puts the earlier one back.
 */
#include "platform/api/exceptions.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

LONG report_to_stderr(EXCEPTION_POINTERS* info) {
  char line[128];
  const auto* r = info->ExceptionRecord;
  int n = std::snprintf(line, sizeof line, "filter: code=0x%08x flags=%u address=%p\n",
                        static_cast<unsigned>(r->ExceptionCode), static_cast<unsigned>(r->ExceptionFlags),
                        r->ExceptionAddress);
  // Written straight to the descriptor, so no stdio buffer can hold the line back when the process
  // ends.
  if (n > 0) (void)!write(2, line, static_cast<std::size_t>(n));
  return EXCEPTION_EXECUTE_HANDLER;
}

void bad_write() {
  SetUnhandledExceptionFilter(report_to_stderr);
  *reinterpret_cast<volatile int*>(std::uintptr_t{0x40}) = 1;
}

void send_abort() {
  SetUnhandledExceptionFilter(report_to_stderr);
  std::abort();
}

void send_illegal() {
  SetUnhandledExceptionFilter(report_to_stderr);
  raise(SIGILL);
}

TEST(FatalFaults, FilterSeesTheFaultThenTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(bad_write(), "filter: code=0xc0000005 flags=1 address=0x40");
  EXPECT_DEATH(send_abort(), "filter: code=0x40000015 flags=1 address=\\(nil\\)");
  EXPECT_DEATH(send_illegal(), "filter: code=0xc000001d flags=1 address=\\(nil\\)");
}

TEST(FatalFaults, SettingAnswersThePreviousFilterAndNullRestoresTheHandlers) {
  struct sigaction before{}, during{}, after{};
  sigaction(SIGSEGV, nullptr, &before);
  EXPECT_EQ(SetUnhandledExceptionFilter(report_to_stderr), nullptr);
  sigaction(SIGSEGV, nullptr, &during);
  EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
  EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), report_to_stderr);
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
}

}  // namespace
