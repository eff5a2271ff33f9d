// Special folders of the phone.
#include "platform/api/files.h"
#include "platform/api/shell.h"
#include "platform/base/text.h"
#include "platform/files/location.h"

namespace platform {

namespace {

struct SpecialFolder {
  int csidl;
  const char16_t* path;
};

// special_folder returns views of these strings; being literals, they stay valid for the whole
// run.
constexpr SpecialFolder kFolders[] = {
    {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs"},
    {CSIDL_PERSONAL, u"\\My Documents"},
    {CSIDL_STARTUP, u"\\Windows\\StartUp"},
    {CSIDL_STARTMENU, u"\\Windows\\Start Menu"},
    {CSIDL_FONTS, u"\\Windows\\Fonts"},
    {CSIDL_APPDATA, u"\\Application Data"},
    {CSIDL_WINDOWS, u"\\Windows"},
    {CSIDL_PROGRAM_FILES, u"\\Program Files"},
};

Result<bool> is_folder(const char16_t* path) {
  auto where = locate(path);
  // A missing folder higher up also counts as "not there", so that make_folders can still build
  // the whole chain.
  if (!where) return where.error() == ERROR_PATH_NOT_FOUND ? Result<bool>(false) : Error{where.error()};
  // A file in the folder's place is an error and not false, since false would lead to an attempt
  // to create the folder.
  if (where->host.exists && !where->host.is_directory) return Error{ERROR_PATH_NOT_FOUND};
  return where->host.exists;
}

// Makes the folder and the folders above it.
Result<void> make_folders(std::u16string_view path) {
  // The search starts at 1 to skip the leading backslash. \Windows\Fonts is made in two steps,
  // \Windows and then the full path, where `at` is npos and the loop returns before adding 1 to
  // it.
  for (std::size_t at = path.find(u'\\', 1);; at = path.find(u'\\', at + 1)) {
    std::u16string step(path.substr(0, at));
    // A step that already exists counts as done.
    if (!CreateDirectoryW(step.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return Error{GetLastError()};
    if (at == std::u16string_view::npos) return {};
  }
}

Result<std::u16string_view> special_folder(int csidl, bool create) {
  const SpecialFolder* found = nullptr;
  for (const auto& f : kFolders)
    if (f.csidl == csidl) found = &f;
  if (!found) return Error{ERROR_INVALID_PARAMETER};
  auto exists = is_folder(found->path);
  if (!exists) return Error{exists.error()};
  if (!*exists) {
    if (!create) return Error{ERROR_PATH_NOT_FOUND};
    if (auto made = make_folders(found->path); !made) return Error{made.error()};
  }
  return std::u16string_view(found->path);
}

}  // namespace

}  // namespace platform

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int csidl, BOOL create) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Cleared first, so a failure leaves the caller an empty string. The buffer must hold MAX_PATH
  // units.
  path[0] = 0;
  auto folder = platform::special_folder(csidl, create != FALSE);
  if (!folder) return platform::fail_with(folder, FALSE);
  platform::copy_to_buffer(*folder, path, MAX_PATH);
  return TRUE;
}
