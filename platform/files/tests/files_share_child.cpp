// Test helper: opens a file of the device in a process of its own.
//   hold PATH ACCESS SHARE CREATION   open, answer "opened" or "error N", keep it open until
//                                     standard input ends
//   try PATH ACCESS SHARE CREATION    open, answer, close
//   attributes PATH                   answer the attributes in hexadecimal
//   writes PATH N                     create the file and write one byte N times, answering
//                                     "ok" or "error N" after each, then "done"
//   watch PATH                        until standard input ends, read the file again and again;
//                                     answer "reads R torn T" (T: reads that found no file, or
//                                     not one whole content: a line "N" and N bytes of one kind)
#include <poll.h>
#include <unistd.h>

#include <string>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/api/files.h"
#include "platform/api/sync.h"
#include "platform/base/text.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "attributes") == 0) {
    std::printf("%08x\n", GetFileAttributesW(platform::utf8_to_utf16(argv[2]).c_str()));
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "writes") == 0) {
    HANDLE h = CreateFileW(platform::utf8_to_utf16(argv[2]).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 3;
    for (int i = std::atoi(argv[3]); i > 0; --i) {
      DWORD done = 0;
      if (WriteFile(h, "x", 1, &done, nullptr)) std::printf("ok\n");
      else std::printf("error %u\n", GetLastError());
      std::fflush(stdout);
    }
    CloseHandle(h);
    std::printf("done\n");
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "watch") == 0) {
    const auto path = platform::utf8_to_utf16(argv[2]);
    long reads = 0, torn = 0;
    for (;;) {
      struct pollfd in {0, POLLIN, 0};
      if (poll(&in, 1, 0) > 0) break;  // the test closed our input (or wrote to it)
      HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
      ++reads;
      if (h == INVALID_HANDLE_VALUE) {
        ++torn;
        continue;
      }
      std::string text;
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
      CloseHandle(h);
      const auto nl = text.find('\n');
      const std::string body = nl == std::string::npos ? std::string() : text.substr(nl + 1);
      const bool whole = nl != std::string::npos && !body.empty() &&
                         std::strtoul(text.c_str(), nullptr, 10) == body.size() &&
                         body.find_first_not_of(body[0]) == std::string::npos;
      if (!whole) ++torn;
    }
    std::printf("reads %ld torn %ld\n", reads, torn);
    return 0;
  }
  if (argc != 6) return 2;
  auto number = [](const char* s) { return static_cast<DWORD>(std::strtoul(s, nullptr, 0)); };
  HANDLE h = CreateFileW(platform::utf8_to_utf16(argv[2]).c_str(), number(argv[3]), number(argv[4]), nullptr,
                         number(argv[5]), FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("error %u\n", GetLastError());
    return 0;
  }
  std::printf("opened\n");
  std::fflush(stdout);
  if (std::strcmp(argv[1], "hold") == 0) {
    char c;
    while (read(0, &c, 1) > 0) {
    }
  }
  CloseHandle(h);
  return 0;
}
