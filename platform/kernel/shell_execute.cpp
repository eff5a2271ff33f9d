// ShellExecuteEx: programs by path, URLs by scheme and documents by extension, through the
// device's program and handler tables. Nothing passes through a shell: the target is a program
// the tables name and the text is handed to it as its command line.
#include "platform/api/kernel.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/kernel/process_start.h"
#include "platform/kernel/program_table.h"

using namespace platform;

namespace {

// hInstApp after a failure: the shell's codes where it has one.
HINSTANCE shell_error_code(DWORD error) {
  ULONG_PTR code = SE_ERR_ACCESSDENIED;
  switch (error) {
    case ERROR_FILE_NOT_FOUND: code = SE_ERR_FNF; break;
    case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: case ERROR_FILENAME_EXCED_RANGE: code = SE_ERR_PNF; break;
    case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: code = SE_ERR_OOM; break;
    case ERROR_NO_ASSOCIATION: code = SE_ERR_NOASSOC; break;
    case ERROR_BAD_EXE_FORMAT: code = ERROR_BAD_FORMAT; break;
    default: break;
  }
  return reinterpret_cast<HINSTANCE>(code);
}

constexpr ULONG_PTR kStartedCode = 33;  // any value above 32 tells success

// What to start for the target: the program and its command line.
Result<StartRequest> plan_start(const Device& device, const SHELLEXECUTEINFOW& info) {
  StartRequest request;
  request.show_command = info.nShow;
  const std::u16string_view file = u16_view(info.lpFile);

  if (auto scheme = url_scheme(file); !scheme.empty()) {
    auto handler = handler_for(device, scheme);
    if (!handler) return Error{ERROR_NO_ASSOCIATION};
    request.program = *handler;
    request.command_line = file;
    return request;
  }

  FindOptions find;
  if (info.lpDirectory && *info.lpDirectory) {
    auto folder = parse_phone_path(u16_view(info.lpDirectory));
    if (!folder) return Error{folder.error()};
    find.first_folder = *folder;
  }
  auto found = find_phone_file(device, file, find);
  if (!found) return Error{found.error()};

  const std::string extension = file_extension(*found);
  if (extension == ".exe" || host_program_for(device, *found)) {
    request.program = found->str();
    request.command_line = u16_view(info.lpParameters);
    return request;
  }
  auto handler = handler_for(device, extension);
  if (!handler) return Error{ERROR_NO_ASSOCIATION};
  request.program = *handler;
  request.command_line = found->str();
  return request;
}

}  // namespace

BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info) {
  if (!info || (info->cbSize != sizeof(SHELLEXECUTEINFOW) && info->cbSize != SHELLEXECUTEINFO_PHONE_SIZE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->hProcess = nullptr;
  auto fail = [info](DWORD error) {
    info->hInstApp = shell_error_code(error);
    SetLastError(error);
    return FALSE;
  };
  if (!info->lpFile || !*info->lpFile) return fail(ERROR_FILE_NOT_FOUND);
  if (info->lpVerb && *info->lpVerb && !equal_nocase(u16_view(info->lpVerb), u"open")) return fail(ERROR_NO_ASSOCIATION);

  auto device = open_current_device();
  if (!device) return fail(device.error());
  auto request = plan_start(**device, *info);
  if (!request) return fail(request.error());
  auto started = start_program(*request);
  if (!started) return fail(started.error());

  info->hInstApp = reinterpret_cast<HINSTANCE>(kStartedCode);
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS) info->hProcess = insert_handle(started->process);
  return TRUE;
}
