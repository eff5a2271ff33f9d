// Module paths: where the running program and its libraries are on the phone. Programs find the
// files beside them through these paths, so the program's path is one of the device's file
// system ("\Program Files\Wayfell\Wayfell.exe").
#include <cstdlib>
#include <filesystem>

#include "platform/base/text.h"
#include "platform/device/paths.h"
#include "platform/kernel/library_table.h"

namespace platform {

std::u16string program_phone_path() {
  // Set by whoever started the program on the device; a program run directly from the host (a
  // test) is taken to be in "\Windows".
  if (const char* self = std::getenv("PHONE_PROGRAM"); self && *self) {
    auto text = utf8_to_utf16(self);
    if (text.front() != u'\\' && text.front() != u'/') text.insert(text.begin(), u'\\');
    if (auto parsed = parse_phone_path(text); parsed && !parsed->is_root()) return parsed->str();
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::u16string name = ec ? u"program.exe" : utf8_to_utf16(exe.filename().string());
  return u"\\Windows\\" + name;
}

}  // namespace platform

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  if (!buffer && size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto info = platform::module_info(module);
  if (!info) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const std::u16string& path = info->phone_path;
  if (path.size() < size) {
    std::copy(path.begin(), path.end(), buffer);
    buffer[path.size()] = u'\0';
    return static_cast<DWORD>(path.size());
  }
  // Cut to fit, still terminated, so a caller that misses the error never reads past the buffer.
  std::copy(path.begin(), path.begin() + (size - 1), buffer);
  buffer[size - 1] = u'\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}
