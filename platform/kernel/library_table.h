// The process's module table behind LoadLibraryW and its family, for the platform's own use:
// what a module handle stands for, the program's own module, and the platform's built-in
// libraries (those every phone has, such as "coredll.dll", answered by functions of this process).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api/library.h"

namespace platform {

enum class ModuleKind {
  program,        // the running program
  shared_object,  // a host shared object named by the library table
  builtin,        // a library of the platform itself
  data_file,      // a file of the device loaded for its resources only
};

struct ModuleInfo {
  ModuleKind kind;
  std::u16string name;        // the table key, the built-in's name, or the file's name
  std::u16string phone_path;  // what GetModuleFileNameW answers
  std::string host_path;      // the shared object as given to the loader, or the file's host path
};

// What a handle stands for; none when it is not a loaded module.
std::optional<ModuleInfo> module_info(HMODULE module);

// The loaded shared object behind a module handle (its link map), null for other modules; and
// whether a link map is that of a library that LoadLibraryW loaded (and has not freed).
const void* module_object(HMODULE module);
bool is_loaded_library_object(const void* object);

// The running program's module handle (GetModuleHandleW(NULL)) and phone path: PHONE_PROGRAM,
// else "\Windows\" followed by the executable's file name.
HMODULE program_module();
std::u16string program_phone_path();

struct BuiltinExport {
  std::string name;
  WORD ordinal = 0;  // 0: by name only
  void* address = nullptr;
};

// Makes `name` ("cellcore.dll") a library of the platform: LoadLibraryW finds it without a table
// entry (a table entry of the same name wins) and GetProcAddress answers `exports`. Registering a
// name again replaces its exports.
void register_builtin_library(std::u16string_view name, std::vector<BuiltinExport> exports);

}  // namespace platform
