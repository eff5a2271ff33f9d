// Resource lookup: in the images of the environment's package table, else in a file of that
// name. Nothing in a package is trusted: every size is checked against the bytes that remain
// before it is used, and an image header longer than its entry is refused.
#include <algorithm>
#include <cstring>

#include "nav/env/helpers.h"
#include "nav/package/package.h"
#include "nav/shell/shell.h"

namespace pkg = nav::package;

namespace {

ShellResFileOpener res_file_opener = nullptr;

// Entry names are formed into a 16-byte buffer: longer ones find nothing.
constexpr std::size_t kMaxEntryName = 15;

void* copy_block(const std::uint8_t* data, std::size_t size, std::uint32_t* out_size) {
  void* block = NAV_ALLOC(size);
  if (!block) return nullptr;
  if (size) std::memcpy(block, data, size);
  if (out_size) *out_size = static_cast<std::uint32_t>(size);
  return block;
}

void* copy_entry(pkg::Bytes data, ResMode mode, std::uint32_t* out_size) {
  if (mode == ResMode::image) {
    auto picture = pkg::media_payload(data);
    if (!picture) return nullptr;
    data = *picture;
  }
  return copy_block(data.data(), data.size(), out_size);
}

const ResPackage* package_named(EnvContext* env, const char* file) {
  if (!env) return nullptr;
  std::uint32_t count = std::min<std::uint32_t>(env->package_count, ENV_PACKAGE_SLOTS);
  for (std::uint32_t i = 0; i < count; ++i) {
    const ResPackage& p = env->packages[i];
    if (std::memchr(p.name, 0, sizeof p.name) && std::strcmp(p.name, file) == 0) return &p;
  }
  return nullptr;
}

// Scans a file from its start the way the packages in memory are scanned; the data of entries
// that do not match is skipped without reading it.
void* scan_file(ShellResFile& f, const std::string& wanted, ResMode mode, std::uint32_t* out_size) {
  std::uint64_t offset = 0;
  while (offset < f.size) {
    const std::uint64_t remaining = f.size - offset;
    std::uint8_t header[pkg::kHeaderSize];
    std::uint32_t got = f.read(f.context, header, static_cast<std::uint32_t>(std::min<std::uint64_t>(sizeof header, remaining)));
    pkg::DecodedHeader d = pkg::decode_header({header, got});
    if (d.kind != pkg::HeaderKind::entry) return nullptr;
    if (d.header.stored_size > remaining - pkg::kHeaderSize) return nullptr;  // runs past the end
    if (pkg::name_key(d.header.name) == wanted) {
      auto* data = static_cast<std::uint8_t*>(NAV_ALLOC(d.header.stored_size));
      if (!data) return nullptr;
      void* result = nullptr;
      if (f.read(f.context, data, d.header.stored_size) == d.header.stored_size)
        result = copy_entry({data, d.header.stored_size}, mode, out_size);
      Helper_Free(data);
      return result;
    }
    if (!f.skip(f.context, d.header.stored_size)) return nullptr;
    offset += pkg::kHeaderSize + d.header.stored_size;
  }
  return nullptr;
}

}  // namespace

void Shell_SetResFileOpener(ShellResFileOpener opener) { res_file_opener = opener; }

void* Shell_ReadResEntry(EnvContext* env, const char* file, const char* entry, ResMode mode, std::uint32_t* size) {
  if (size) *size = 0;
  if (!file || !entry) return nullptr;
  std::size_t length = std::strlen(entry);
  if (length > kMaxEntryName) return nullptr;
  const std::string wanted = pkg::name_key(std::string_view(entry, length));

  // A package of that name answers alone: a missing entry is not looked for on disk.
  if (const ResPackage* p = package_named(env, file)) {
    if (!p->image) return nullptr;
    auto e = pkg::find({p->image, p->size}, wanted);
    return e ? copy_entry(e->data, mode, size) : nullptr;
  }

  ShellResFile f{};
  if (!res_file_opener || !res_file_opener(env, file, &f)) return nullptr;
  void* result = scan_file(f, wanted, mode, size);
  if (f.close) f.close(f.context);
  return result;
}
