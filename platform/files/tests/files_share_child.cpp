// Test helper: opens a file of the device in a process of its own.
//   hold PATH ACCESS SHARE CREATION   open, answer "opened" or "error N", keep it open until
//                                     standard input ends
//   try PATH ACCESS SHARE CREATION    open, answer, close
//   attributes PATH                   answer the attributes in hexadecimal
#include <unistd.h>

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
