// What the demo and test programs report for the tests that drive them from outside: one line
// at a time appended to a file of the device, and window rectangles in the report's form.
#pragma once

#include <string>

#include "platform/api/files.h"
#include "platform/api/user.h"

namespace platform::demo {

// Appends `line` and a line end to the device file `path`; nothing when it cannot be opened.
inline void report_line(LPCWSTR path, const std::string& line) {
  HANDLE f = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  SetFilePointer(f, 0, nullptr, FILE_END);
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
}

// "left top right bottom" of the window in screen coordinates.
inline std::string window_rect_text(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
         std::to_string(r.bottom);
}

}  // namespace platform::demo
