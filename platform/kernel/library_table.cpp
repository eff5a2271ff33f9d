#include "platform/kernel/library_table.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "platform/api/sysinfo.h"
#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/paths.h"

namespace platform {

namespace {

using DllEntry = BOOL (*)(HINSTANCE, DWORD, LPVOID);

// Handle values: small, aligned and never reused, so that they fit the 32-bit fields where
// programs keep them.
constexpr ULONG_PTR kProgramHandle = 0x00010000;
constexpr ULONG_PTR kFirstLibraryHandle = 0x01000000;
constexpr ULONG_PTR kHandleStep = 0x1000;

struct BuiltinLibrary {
  std::u16string name;
  std::vector<BuiltinExport> exports;
};

struct Module {
  HMODULE handle = nullptr;
  ModuleInfo info;
  std::u16string key;        // identity: kind and folded name
  std::u16string table_key;  // the library table's key, when it came from the table
  void* dl = nullptr;
  std::shared_ptr<const BuiltinLibrary> builtin;
  int references = 0;
};

// Where a library name leads, before anything is loaded.
struct Target {
  ModuleInfo info;
  std::u16string key;
  std::u16string table_key;
  std::shared_ptr<const BuiltinLibrary> builtin;
};

class Loader {
 public:
  Loader() {
    // The kernel's own library, always present.
    register_builtin(u"coredll.dll", {{"IsAPIReady", 0, reinterpret_cast<void*>(&IsAPIReady)}});
  }

  // Recursive: a library's entry point may load or look up other libraries while it runs.
  std::recursive_mutex mutex;
  std::map<std::u16string, std::shared_ptr<Module>> by_key;
  std::map<ULONG_PTR, std::shared_ptr<Module>> by_handle;
  ULONG_PTR next_handle = kFirstLibraryHandle;

  void register_builtin(std::u16string_view name, std::vector<BuiltinExport> exports) {
    std::lock_guard g(mutex);
    builtins_[fold_case(name)] = std::make_shared<BuiltinLibrary>(BuiltinLibrary{std::u16string(name), std::move(exports)});
  }

  std::shared_ptr<const BuiltinLibrary> builtin(std::u16string_view name) {
    std::lock_guard g(mutex);
    auto it = builtins_.find(fold_case(name));
    return it == builtins_.end() ? nullptr : it->second;
  }

  std::shared_ptr<Module> find(HMODULE handle) {
    auto it = by_handle.find(reinterpret_cast<ULONG_PTR>(handle));
    return it == by_handle.end() ? nullptr : it->second;
  }

 private:
  std::map<std::u16string, std::shared_ptr<const BuiltinLibrary>> builtins_;
};

Loader& loader() {
  static Loader* l = new Loader;  // lives as long as the process: libraries may be freed late
  return *l;
}

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

std::u16string file_part(std::u16string_view path) {
  auto slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// The table entry for a library: a key that is the same full phone path wins over a key that is
// the same file name. Keys with "#" name ordinals, not libraries.
std::optional<std::pair<std::u16string, std::string>> table_entry(const Device& device, const PhonePath* full,
                                                                  std::u16string_view file) {
  const auto* section = device.profile().section("libraries");
  if (!section) return std::nullopt;
  std::optional<std::pair<std::u16string, std::string>> by_name;
  for (const auto& [key, value] : section->entries) {
    if (key.find('#') != std::string::npos) continue;
    auto key16 = utf8_to_utf16(key);
    if (std::find_if(key16.begin(), key16.end(), is_separator) != key16.end()) {
      if (!full) continue;
      auto parsed = parse_phone_path(key16);
      if (parsed && equal_nocase(parsed->str(), full->str())) return std::make_pair(parsed->str(), value);
    } else if (!by_name && equal_nocase(key16, file)) {
      by_name = std::make_pair(key16, value);
    }
  }
  return by_name;
}

Result<Target> find_target(const Device& device, std::u16string_view name_in) {
  std::u16string name(name_in);
  if (name.empty()) return Error{ERROR_INVALID_PARAMETER};
  std::u16string file = file_part(name);
  if (file.empty()) return Error{ERROR_MOD_NOT_FOUND};
  if (file.find(u'.') == std::u16string::npos) {
    file += u".dll";
    name += u".dll";
  }
  bool has_folder = std::find_if(name.begin(), name.end(), is_separator) != name.end();
  std::optional<PhonePath> full;
  if (has_folder) {
    auto parsed = parse_phone_path(name);
    if (!parsed) return Error{parsed.error()};
    full = *parsed;
  }

  Target t;
  if (auto entry = table_entry(device, full ? &*full : nullptr, file)) {
    const auto& [key, value] = *entry;
    bool key_is_path = key.front() == u'\\';
    t.info.kind = ModuleKind::shared_object;
    t.info.name = key_is_path ? file_part(key) : key;
    t.info.phone_path = full ? full->str() : key_is_path ? key : u"\\Windows\\" + key;
    t.info.host_path = expand_host_path(value);
    t.key = u"lib:" + fold_case(key);
    t.table_key = key;
    return t;
  }
  if (auto builtin = loader().builtin(file)) {
    t.info.kind = ModuleKind::builtin;
    t.info.name = builtin->name;
    t.info.phone_path = u"\\Windows\\" + builtin->name;
    t.key = u"builtin:" + fold_case(builtin->name);
    t.builtin = builtin;
    return t;
  }
  if (full) {
    auto landed = resolve(device, *full);
    if (!landed) return Error{landed.error() == ERROR_PATH_NOT_FOUND ? ERROR_MOD_NOT_FOUND : landed.error()};
    if (!landed->exists || landed->is_directory) return Error{ERROR_MOD_NOT_FOUND};
    t.info.kind = ModuleKind::data_file;
    t.info.name = file;
    t.info.phone_path = full->str();
    t.info.host_path = host_path(device, *landed);
    t.key = u"file:" + fold_case(full->str());
    return t;
  }
  return Error{ERROR_MOD_NOT_FOUND};
}

// The loader's reason, as the phone reported it: a library or one it needs is missing, or the
// file is no library of this host.
DWORD dlopen_error(const std::string& host, const char* message) {
  std::string text = message ? message : "";
  if (text.find("cannot open shared object file") != std::string::npos) return ERROR_MOD_NOT_FOUND;
  std::error_code ec;
  if (host.find('/') != std::string::npos && !std::filesystem::exists(host, ec)) return ERROR_MOD_NOT_FOUND;
  return ERROR_BAD_EXE_FORMAT;
}

// A symbol of the shared object itself; a name that only a library it depends on defines (the C
// library's "malloc" seen through "zlib.dll") is not one of its exports.
void* own_symbol(void* dl, const char* name) {
  dlerror();
  void* symbol = dlsym(dl, name);
  if (!symbol) return nullptr;
  link_map* own = nullptr;
  link_map* found = nullptr;
  Dl_info info{};
  if (dlinfo(dl, RTLD_DI_LINKMAP, &own) != 0) return nullptr;
  if (!dladdr1(symbol, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP)) return nullptr;
  return found == own ? symbol : nullptr;
}

Result<void*> load_shared_object(const std::string& host) {
  void* dl = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) return Error{dlopen_error(host, dlerror())};
  return dl;
}

DllEntry entry_point(const Module& m) {
  if (!m.dl) return nullptr;
  return reinterpret_cast<DllEntry>(own_symbol(m.dl, "DllMain"));
}

// The export a table entry "name#ordinal = export" gives (name: the library's table key or its
// file name), or the built-in's.
std::optional<std::string> export_by_ordinal(const Module& m, WORD ordinal) {
  if (auto device = current_device()) {
    auto suffix = "#" + std::to_string(ordinal);
    for (const auto& name : {m.table_key, m.info.name}) {
      if (name.empty()) continue;
      auto value = device->profile().get("libraries", utf16_to_utf8(name) + suffix);
      if (value && !value->empty()) return *value;
    }
  }
  if (m.builtin)
    for (const auto& e : m.builtin->exports)
      if (e.ordinal == ordinal) return e.name;
  return std::nullopt;
}

FARPROC lookup_export(const Module& m, const std::string& name) {
  void* address = nullptr;
  switch (m.info.kind) {
    case ModuleKind::shared_object:
      address = own_symbol(m.dl, name.c_str());
      break;
    case ModuleKind::builtin:
      for (const auto& e : m.builtin->exports)
        if (e.name == name) address = e.address;
      break;
    case ModuleKind::program:
    case ModuleKind::data_file:
      break;
  }
  return reinterpret_cast<FARPROC>(address);
}

// `name` is text or an ordinal in MAKEINTRESOURCE form.
template <class Char>
FARPROC get_proc_address(HMODULE module, const Char* name) {
  if (!name) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  auto& l = loader();
  std::lock_guard g(l.mutex);
  auto m = l.find(module);
  if (!m) {
    SetLastError(module == program_module() || !module ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::optional<std::string> export_name;
  if (IS_INTRESOURCE(name)) {
    export_name = export_by_ordinal(*m, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
  } else if constexpr (std::is_same_v<Char, char16_t>) {
    export_name = utf16_to_utf8(u16_view(name));
  } else {
    export_name = std::string(name);
  }
  FARPROC proc = export_name ? lookup_export(*m, *export_name) : nullptr;
  if (!proc) SetLastError(ERROR_PROC_NOT_FOUND);
  return proc;
}

}  // namespace

std::optional<ModuleInfo> module_info(HMODULE module) {
  if (!module || module == program_module()) {
    std::error_code ec;
    auto self = program_phone_path();
    return ModuleInfo{ModuleKind::program, file_part(self), self, std::filesystem::read_symlink("/proc/self/exe", ec).string()};
  }
  auto& l = loader();
  std::lock_guard g(l.mutex);
  auto m = l.find(module);
  if (!m) return std::nullopt;
  return m->info;
}

const void* module_object(HMODULE module) {
  auto& l = loader();
  std::lock_guard g(l.mutex);
  auto m = l.find(module);
  if (!m || !m->dl) return nullptr;
  link_map* map = nullptr;
  return dlinfo(m->dl, RTLD_DI_LINKMAP, &map) == 0 ? map : nullptr;
}

bool is_loaded_library_object(const void* object) {
  if (!object) return false;
  auto& l = loader();
  std::lock_guard g(l.mutex);
  for (const auto& [handle, m] : l.by_handle) {
    link_map* map = nullptr;
    if (m->dl && dlinfo(m->dl, RTLD_DI_LINKMAP, &map) == 0 && map == object) return true;
  }
  return false;
}

HMODULE program_module() { return reinterpret_cast<HMODULE>(kProgramHandle); }

void register_builtin_library(std::u16string_view name, std::vector<BuiltinExport> exports) {
  loader().register_builtin(name, std::move(exports));
}

}  // namespace platform

using namespace platform;

HMODULE LoadLibraryW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto device = current_device();
  if (!device) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto target = find_target(*device, u16_view(name));
  if (!target) return fail_with(target, HMODULE{nullptr});
  if (auto fault = injected_fault("library.load", target->info.name)) {
    SetLastError(*fault);
    return nullptr;
  }

  auto& l = loader();
  std::lock_guard g(l.mutex);
  if (auto it = l.by_key.find(target->key); it != l.by_key.end()) {
    ++it->second->references;
    return it->second->handle;
  }

  auto m = std::make_shared<Module>();
  m->info = target->info;
  m->key = target->key;
  m->table_key = target->table_key;
  m->builtin = target->builtin;
  m->references = 1;
  if (m->info.kind == ModuleKind::shared_object) {
    auto dl = load_shared_object(m->info.host_path);
    if (!dl) return fail_with(dl, HMODULE{nullptr});
    m->dl = *dl;
  }
  m->handle = reinterpret_cast<HMODULE>(l.next_handle);
  l.next_handle += kHandleStep;
  // In the table before its entry point runs, which may ask for its own file name.
  l.by_key[m->key] = m;
  l.by_handle[reinterpret_cast<ULONG_PTR>(m->handle)] = m;

  if (DllEntry entry = entry_point(*m); entry && !entry(m->handle, DLL_PROCESS_ATTACH, nullptr)) {
    // A refused attach is followed by the detach, as for a library that is freed.
    entry(m->handle, DLL_PROCESS_DETACH, nullptr);
    l.by_key.erase(m->key);
    l.by_handle.erase(reinterpret_cast<ULONG_PTR>(m->handle));
    dlclose(m->dl);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return m->handle;
}

BOOL FreeLibrary(HMODULE module) {
  // The program's own module is never unloaded; freeing it (a resource module handle that was
  // the program's) does nothing.
  if (module == program_module()) return TRUE;
  auto& l = loader();
  std::lock_guard g(l.mutex);
  auto m = l.find(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--m->references > 0) return TRUE;
  if (DllEntry entry = entry_point(*m)) entry(m->handle, DLL_PROCESS_DETACH, nullptr);
  l.by_key.erase(m->key);
  l.by_handle.erase(reinterpret_cast<ULONG_PTR>(m->handle));
  if (m->dl) dlclose(m->dl);
  return TRUE;
}

FARPROC GetProcAddressW(HMODULE module, LPCWSTR name) { return get_proc_address(module, name); }
FARPROC GetProcAddressA(HMODULE module, LPCSTR name) { return get_proc_address(module, name); }

HMODULE GetModuleHandleW(LPCWSTR name) {
  if (!name) return program_module();
  auto device = current_device();
  if (!device) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto target = find_target(*device, u16_view(name));
  if (!target) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto& l = loader();
  std::lock_guard g(l.mutex);
  auto it = l.by_key.find(target->key);
  if (it == l.by_key.end()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return it->second->handle;
}
