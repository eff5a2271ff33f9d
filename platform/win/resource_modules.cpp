/*
 * Finds resources by module, type, name and language, and serves the Win32 resource calls from
 * them. Images compiled into the program or its shared libraries register themselves through
 * ProgramResources objects; data-file modules are read from disk on first use. resources_of
 * gathers the entries of a module once and caches them in the registry, find picks one entry from
 * that set, and the API functions hand out pointers into it as handles. The loader is queried
 * before the registry's mutex is taken, never while it is held.
 */
#include "platform/win/resource_modules.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/api/resources.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/kernel/library_table.h"

namespace platform {

namespace {

// A resource module bigger than this is refused rather than read into memory.
constexpr std::uintmax_t kMaxModuleBytes = std::uintmax_t{64} << 20;

struct Image {
  std::span<const std::uint8_t> bytes;
  const void* object = nullptr;  // the link map of the executable or shared object holding it
};

// The mutex guards the image list and both caches. program is the merged set for the program
// itself, while files holds one set per module handle, for shared libraries as well as data files.
struct Registry {
  std::mutex mutex;
  std::vector<Image> program_images;
  const void* main_object = nullptr;
  std::shared_ptr<const res::ModuleResources> program;  // built on first use
  std::map<std::uintptr_t, std::shared_ptr<const res::ModuleResources>> files;
};

Registry& registry() {
  static Registry* r = new Registry();  // lives past static destruction: handles stay valid
  return *r;
}

Result<std::shared_ptr<const res::ModuleResources>> load_file(const std::string& host_path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(host_path, ec);
  if (ec) return Error{ERROR_RESOURCE_DATA_NOT_FOUND};
  // The limit itself is still accepted: 67,108,864 bytes load, one more is refused before any
  // buffer is allocated.
  if (size > kMaxModuleBytes) return Error{ERROR_NOT_ENOUGH_MEMORY};
  auto m = std::make_shared<res::ModuleResources>();
  m->owned.resize(static_cast<std::size_t>(size));
  std::ifstream in(host_path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(m->owned.data()), static_cast<std::streamsize>(size)))
    return Error{ERROR_RESOURCE_DATA_NOT_FOUND};
  // The entries point into m->owned, so that buffer must not be resized or replaced once it has
  // been parsed.
  auto parsed = res::parse_image(m->owned);
  // A file that is not a resource image holds no resources.
  if (!parsed) return Error{parsed.error() == ERROR_BAD_FORMAT ? ERROR_RESOURCE_DATA_NOT_FOUND : parsed.error()};
  m->entries = std::move(*parsed);
  return std::shared_ptr<const res::ModuleResources>(std::move(m));
}

// An id never matches a text. Two texts are compared without case here, unlike Key's own
// operator==, which is exact.
bool same_key(const res::Key& a, const res::Key& b) {
  if (a.name.empty() != b.name.empty()) return false;
  return a.name.empty() ? a.id == b.id : equal_nocase(a.name, b.name);
}

}  // namespace

// The link map of the object whose memory holds `address`; null when it is unknown.
const void* object_of(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  // The link map pointer serves purely as an identity, to be compared with main_object and with
  // the object stored in each Image.
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return nullptr;
  return map;
}

const void* main_object() {
  static const void* main = [] {
    void* self = dlopen(nullptr, RTLD_NOW);
    link_map* map = nullptr;
    if (self && dlinfo(self, RTLD_DI_LINKMAP, &map) != 0) map = nullptr;
    return static_cast<const void*>(map);
  }();
  return main;
}

ProgramResources::ProgramResources(const unsigned char* image, std::size_t size) : image_(image) {
  std::span<const std::uint8_t> bytes(image, size);
  // Parsed once just to validate; the result is dropped and parsed again when a set is built.
  // Clearing image_ tells the destructor that nothing was registered.
  if (!res::parse_image(bytes)) {
    std::fprintf(stderr, "platform: a resource image of the program is damaged and left out\n");
    image_ = nullptr;
    return;
  }
  auto& r = registry();
  // Asked before locking, since this constructor can run while the loader holds its own lock
  // during a library load. Taking the two locks in the opposite order elsewhere could deadlock.
  const void* object = object_of(image);
  std::lock_guard g(r.mutex);
  r.program_images.push_back(Image{bytes, object});
  // Drops the merged set so that the next lookup builds one that includes this image.
  r.program.reset();
}

ProgramResources::~ProgramResources() {
  // Only a shared object's image goes (its library is being unloaded); the program's own stay
  // for whatever runs at exit.
  if (!image_) return;
  auto& r = registry();
  const void* object = object_of(image_);
  if (!object || object == main_object()) return;
  std::lock_guard g(r.mutex);
  std::erase_if(r.program_images, [&](const Image& i) { return i.bytes.data() == image_; });
  r.program.reset();
}

namespace res {

Result<std::shared_ptr<const ModuleResources>> resources_of(HMODULE module) {
  auto& r = registry();
  if (!module || module == program_module()) {
    std::vector<Image> images;
    {
      std::lock_guard g(r.mutex);
      if (r.program) {
        if (r.program->entries.empty()) return Error{ERROR_RESOURCE_DATA_NOT_FOUND};
        return r.program;
      }
      images = r.program_images;
    }
    // Outside the registry's lock: the loader's lock is taken before it while a library loads.
    auto m = std::make_shared<ModuleResources>();
    for (const Image& image : images) {
      // Images of a loaded library are left out of the program's set; they are found through that
      // library's own handle further down. An image whose object is unknown counts as the
      // program's.
      if (image.object && image.object != main_object() && is_loaded_library_object(image.object)) continue;
      if (auto parsed = parse_image(image.bytes)) m->entries.insert(m->entries.end(), parsed->begin(), parsed->end());
    }
    std::lock_guard g(r.mutex);
    // Another thread may have built a set meanwhile. The first one stored is kept, so both callers
    // share the same entries.
    if (!r.program) r.program = std::move(m);
    if (r.program->entries.empty()) return Error{ERROR_RESOURCE_DATA_NOT_FOUND};
    return r.program;
  }
  const auto key = reinterpret_cast<std::uintptr_t>(module);
  {
    std::lock_guard g(r.mutex);
    auto it = r.files.find(key);
    // A cached set is returned without looking the module up again. Failures are not cached, so a
    // later call tries once more.
    if (it != r.files.end()) return it->second;
  }
  auto info = module_info(module);
  if (!info) return Error{ERROR_INVALID_HANDLE};
  if (info->kind == ModuleKind::shared_object) {
    // The images compiled into the library, copied: its memory goes when it is unloaded.
    const void* object = module_object(module);
    auto m = std::make_shared<ModuleResources>();
    std::lock_guard g(r.mutex);
    for (const Image& image : r.program_images) {
      if (!object || image.object != object) continue;
      auto& copy = m->images.emplace_back(image.bytes.begin(), image.bytes.end());
      // Parsed from the copy rather than from image.bytes, because the entries would otherwise
      // point into memory that disappears with the library.
      if (auto parsed = parse_image(copy)) m->entries.insert(m->entries.end(), parsed->begin(), parsed->end());
    }
    if (m->entries.empty()) return Error{ERROR_RESOURCE_DATA_NOT_FOUND};
    return r.files.emplace(key, std::move(m)).first->second;
  }
  if (info->kind != ModuleKind::data_file) return Error{ERROR_RESOURCE_DATA_NOT_FOUND};
  auto loaded = load_file(info->host_path);
  if (!loaded) return loaded;
  std::lock_guard g(r.mutex);
  // The file was read without the mutex, so two threads may both have loaded it; emplace keeps the
  // first set and the other is discarded.
  return r.files.emplace(key, *loaded).first->second;
}

// Accepts an id packed into the pointer, a decimal id written as text, or a plain name. "#123"
// becomes id 123, while "#12a" and "#65536" stay names.
Key key_from(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return Key{static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(name)), {}};
  std::u16string_view text = u16_view(name);
  if (text.size() > 1 && text[0] == u'#') {
    std::uint32_t v = 0;
    // At most five digits follow the '#', so v cannot overflow for text that is accepted as a
    // number.
    bool digits = text.size() <= 6;
    for (char16_t c : text.substr(1)) {
      if (c < u'0' || c > u'9') digits = false;
      v = v * 10 + static_cast<std::uint32_t>(c - u'0');
    }
    if (digits && v <= 0xFFFF) return Key{v, {}};
  }
  return Key{0, std::u16string(text)};
}

const EntryView* find(HMODULE module, const Key& type, const Key& name, std::optional<WORD> language) {
  auto resources = resources_of(module);
  if (!resources) {
    SetLastError(resources.error());
    return nullptr;
  }
  // One pass collects a candidate for each fallback level. The result points into the cached set
  // and is not a copy.
  const EntryView* exact = nullptr;
  const EntryView* ui = nullptr;
  const EntryView* neutral = nullptr;
  const EntryView* any = nullptr;
  bool type_seen = false;
  WORD ui_language = 0;
  if (auto device = current_device()) ui_language = device->ui_language();
  for (const auto& e : (*resources)->entries) {
    if (!same_key(e.type, type)) continue;
    type_seen = true;
    if (!same_key(e.name, name)) continue;
    if (language && e.language == *language) exact = &e;
    // For the interface language, the neutral language 0 and the last resort, the first match in
    // entry order wins.
    if (e.language == ui_language && !ui) ui = &e;
    if (e.language == 0 && !neutral) neutral = &e;
    if (!any) any = &e;
  }
  if (language) {
    // The error names the first part that failed to match: type, then name, then language. A
    // requested language has no fallback, even if the resource exists in another one.
    if (!exact) SetLastError(any ? ERROR_RESOURCE_LANG_NOT_FOUND : type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return exact;
  }
  const EntryView* best = ui ? ui : neutral ? neutral : any;
  if (!best) SetLastError(type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return best;
}

std::span<const std::uint8_t> data_of(HMODULE module, const Key& type, const Key& name) {
  const EntryView* e = find(module, type, name);
  // An empty span means either a missing resource or one without data; only the missing one sets
  // the last error.
  return e ? e->data : std::span<const std::uint8_t>();
}

}  // namespace res
}  // namespace platform

using namespace platform;

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (!name || !type) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  // The two Find functions take type and name in opposite orders, while find wants the type first.
  // The handle is simply the address of the entry.
  auto* e = res::find(module, res::key_from(type), res::key_from(name));
  return reinterpret_cast<HRSRC>(const_cast<res::EntryView*>(e));
}

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  if (!name || !type) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  auto* e = res::find(module, res::key_from(type), res::key_from(name), language);
  return reinterpret_cast<HRSRC>(const_cast<res::EntryView*>(e));
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) return SetLastError(ERROR_INVALID_HANDLE), nullptr;
  auto* e = reinterpret_cast<const res::EntryView*>(resource);
  // Empty data still gets a valid, distinct handle.
  static const std::uint8_t empty = 0;
  return const_cast<std::uint8_t*>(e->data.empty() ? &empty : e->data.data());
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (!resource) return SetLastError(ERROR_INVALID_HANDLE), 0;
  return static_cast<DWORD>(reinterpret_cast<const res::EntryView*>(resource)->data.size());
}

// The handle from LoadResource is already the address of the bytes, and FreeResource has nothing
// to release because the caller never owns them.
LPVOID LockResource(HGLOBAL data) { return data; }
BOOL FreeResource(HGLOBAL) { return TRUE; }

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size) {
  if (!buffer) return SetLastError(ERROR_INVALID_PARAMETER), 0;
  // Strings are stored in blocks of sixteen numbered from 1. Id 37 lies in block (37 >> 4) + 1 =
  // 3, at position 37 & 15 = 5.
  auto block = res::data_of(instance, res::Key{res::kString, {}}, res::Key{(id >> 4) + 1, {}});
  // Walk the sixteen counted strings of the block to the one asked for.
  std::size_t at = 0;
  for (UINT i = 0; i < 16 && at + 2 <= block.size(); ++i) {
    std::size_t length = block[at] | (block[at + 1] << 8);
    at += 2;
    // A length reaching past the block ends the walk, so a damaged block is reported as a missing
    // string.
    if (at + 2 * length > block.size()) break;
    if (i == (id & 15)) {
      if (length == 0) break;
      const auto* text = reinterpret_cast<const char16_t*>(block.data() + at);
      // With size 0 the buffer receives a pointer to the text inside the resource. That text need
      // not be terminated, so the caller must use the returned length.
      if (size == 0) {
        *reinterpret_cast<const char16_t**>(buffer) = text;
        return static_cast<int>(length);
      }
      if (size < 0) return SetLastError(ERROR_INVALID_PARAMETER), 0;
      // One place is kept for the terminator: ten characters into a buffer of 4 store three and
      // return 3.
      std::size_t n = std::min<std::size_t>(length, static_cast<std::size_t>(size - 1));
      std::memcpy(buffer, text, n * 2);
      buffer[n] = 0;
      return static_cast<int>(n);
    }
    at += 2 * length;
  }
  // Also reached for an empty string. The last error set by find is replaced here, and with size 0
  // the buffer is left untouched.
  if (size > 0) buffer[0] = 0;
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return 0;
}
