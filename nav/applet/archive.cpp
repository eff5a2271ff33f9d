// IArchive (ZVJArchive): the package format's reader and writer (nav/package) on files
// of the data folder.
#include "nav/applet/archive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/package/package.h"
#include "nav/services/files.h"
#include "nav/shell/shell.h"

namespace pkg = nav::package;

namespace {

// Entry names are formed into 16-byte buffers, so longer ones are never found.
constexpr std::size_t kMaxLookupName = 15;
constexpr std::size_t kCopyChunk = 4096;
constexpr std::uint64_t kMaxStep = 0x7FFFFFFF;  // the largest move or transfer of one call

ArchiveObject* self_of(IBase* base) { return static_cast<ArchiveObject*>(static_cast<IArchive*>(base)); }

// Holds one reference of a component object for a scope.
template <class T>
class Held {
 public:
  explicit Held(T* object = nullptr) : object_(object) {}
  ~Held() { reset(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset(T* object = nullptr) {
    Nav_ReleaseAndClear(object_);
    object_ = object;
  }

 private:
  T* object_;
};

// The file manager's and the file's operations, through their tables.
const IFileMgrOps* mgr_ops(IFileMgr* m) { return NavOps<IFileMgrOps>(m); }
const IFileOps* file_ops(IFile* f) { return NavOps<IFileOps>(f); }

IFileMgr* new_file_mgr(IShell* shell) {
  void* out = nullptr;
  if (!shell || IShell_CreateInstance(shell, CLSID_FILEMGR, &out) != NAV_SUCCESS) return nullptr;
  return static_cast<IFileMgr*>(out);
}

bool exists(IFileMgr* mgr, const char* name) { return mgr_ops(mgr)->Test(mgr, name) == 0; }

std::size_t file_read(IFile* file, void* dest, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const auto step = static_cast<std::uint32_t>(std::min<std::uint64_t>(count - done, kMaxStep));
    const std::int32_t n = file_ops(file)->Read(file, static_cast<std::uint8_t*>(dest) + done, step);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool file_write(IFile* file, const void* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const auto step = static_cast<std::uint32_t>(std::min<std::uint64_t>(count - done, kMaxStep));
    const std::int32_t n = file_ops(file)->Write(file, static_cast<const std::uint8_t*>(data) + done, step);
    if (n <= 0) return false;  // a full store or a failing device
    done += static_cast<std::size_t>(n);
  }
  return true;
}

class FileSource : public pkg::StreamSource {
 public:
  explicit FileSource(IFile* file) : file_(file) {}
  std::size_t read(void* dest, std::size_t count) override { return file_read(file_, dest, count); }
  bool skip(std::uint64_t count) override {
    while (count > 0) {
      const std::uint64_t step = std::min(count, kMaxStep);
      if (file_ops(file_)->Seek(file_, FILESEEK_CURRENT, static_cast<std::int32_t>(step)) != NAV_SUCCESS) return false;
      count -= step;
    }
    return true;
  }

 private:
  IFile* file_;
};

// A package file opened for reading with its recorded size.
struct OpenPackage {
  Held<IFile> file;
  std::uint32_t size = 0;
};

bool open_package(IFileMgr* mgr, const char* name, OpenPackage& out) {
  FileInfo info{};
  if (mgr_ops(mgr)->GetInfo(mgr, name, &info) != NAV_SUCCESS) return false;
  out.file.reset(mgr_ops(mgr)->OpenFile(mgr, name, FILEMODE_READ));
  out.size = info.size;
  return static_cast<bool>(out.file);
}

// A new package written whole under a temporary name beside its target, then put in the
// target's place by one replacing rename, flushed to the disk first: until then the old package
// stays as it was, a failure on the way leaves it, and a crash at any moment leaves the old
// package or the new one whole.
class PackageFile {
 public:
  PackageFile(IFileMgr* mgr, const char* target)
      : mgr_(mgr), target_(target), temporary_(std::string(target) + ".new") {}
  ~PackageFile() {
    file_.reset();
    if (!committed_) mgr_ops(mgr_)->Remove(mgr_, temporary_.c_str());
  }
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  bool open() {
    file_.reset(mgr_ops(mgr_)->OpenFile(mgr_, temporary_.c_str(), FILEMODE_WRITE));
    return static_cast<bool>(file_);
  }
  bool write(const void* data, std::size_t count) { return file_ && file_write(file_.get(), data, count); }

  // Copies `count` bytes from the source's current position.
  bool copy(IFile* source, std::uint64_t count) {
    auto* chunk = static_cast<std::uint8_t*>(NAV_ALLOC(kCopyChunk));
    if (!chunk) return false;
    bool ok = true;
    while (ok && count > 0) {
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, kCopyChunk));
      ok = file_read(source, chunk, step) == step && write(chunk, step);
      count -= step;
    }
    Helper_Free(chunk);
    return ok;
  }

  bool commit() {
    if (!file_) return false;
    file_.reset();
    char from[260], to[260];
    if (!FileMgr_FullPath(temporary_.c_str(), from) || !FileMgr_FullPath(target_.c_str(), to)) return false;
    if (File_Replace(from, to) != 0) return false;
    committed_ = true;
    return true;
  }

 private:
  IFileMgr* mgr_;
  std::string target_;
  std::string temporary_;
  Held<IFile> file_;
  bool committed_ = false;
};

bool entries_valid(const ArchiveEntry* entries, int count) {
  if (count < 0 || (count > 0 && !entries)) return false;
  for (int i = 0; i < count; ++i)
    if (entries[i].size < 0 || (entries[i].size > 0 && !entries[i].data)) return false;
  return true;
}

pkg::DosStamp stamp_of(const ArchiveDate* date) {
  if (!date) return {};
  return pkg::dos_stamp(date->year, date->month, date->day, date->hour, date->minute, date->second);
}

// The entries in list order, then the end marker.
bool write_entries(PackageFile& out, const ArchiveEntry* entries, int count, const ArchiveDate* date) {
  const pkg::DosStamp stamp = stamp_of(date);
  for (int i = 0; i < count; ++i) {
    const ArchiveEntry& e = entries[i];
    const std::size_t name_length = strnlen(e.name, sizeof e.name);
    pkg::Bytes data(static_cast<const std::uint8_t*>(e.data), static_cast<std::size_t>(e.size));
    const auto header = pkg::encode_header(pkg::header_for({e.name, name_length}, data, stamp));
    if (!out.write(header.data(), header.size()) || !out.write(data.data(), data.size())) return false;
  }
  return out.write(pkg::kEndMarker.data(), pkg::kEndMarker.size());
}

// ---- the operations ----

std::uint32_t archive_add_ref(IBase* base) { return static_cast<std::uint32_t>(++self_of(base)->refs); }

std::uint32_t archive_release(IBase* base) {
  ArchiveObject* self = self_of(base);
  if (--self->refs > 0) return static_cast<std::uint32_t>(self->refs);
  Nav_ReleaseAndClear(self->display);
  Nav_ReleaseAndClear(self->shell);
  Nav_ReleaseAndClear(self->module);
  self->~ArchiveObject();
  Helper_Free(self);
  return 0;
}

// The media header that reading puts in front of an image file's data, by the requested name.
std::optional<std::array<std::uint8_t, pkg::kMediaHeaderSize>> media_prefix_for(const std::string& name) {
  const char* mime = Archive_MediaTypeOf(name.c_str());
  if (!mime) return std::nullopt;
  return pkg::media_header(mime);
}

void* archive_read_entry(IArchive* self, const char* archive, const char* entry, int, void* buffer,
                         std::int32_t* size) {
  if (!self || !archive || !entry) return nullptr;
  const std::size_t length = strnlen(entry, kMaxLookupName + 1);
  if (length > kMaxLookupName) return nullptr;
  // A caller's buffer comes with its capacity, or nothing is written into it.
  if (buffer && buffer != ARCHIVE_SIZE_QUERY && !size) return nullptr;
  const std::string wanted = pkg::name_key({entry, length});

  Held<IFileMgr> mgr(new_file_mgr(self_of(self)->shell));
  if (!mgr) return nullptr;
  OpenPackage package;
  if (!open_package(mgr.get(), archive, package)) return nullptr;
  FileSource source(package.file.get());
  pkg::StreamReader reader(source, package.size);
  std::optional<pkg::EntryHeader> found;
  while (auto header = reader.next()) {
    if (pkg::name_key(header->name) == wanted) {
      found = std::move(header);
      break;
    }
  }
  if (!found) return nullptr;

  const auto prefix = media_prefix_for(wanted);
  const std::size_t prefix_size = prefix ? prefix->size() : 0;
  const std::uint64_t whole = prefix_size + static_cast<std::uint64_t>(found->stored_size);
  if (whole > 0x7FFFFFFF) return nullptr;  // more than a size can report

  if (buffer == ARCHIVE_SIZE_QUERY) {
    if (size) *size = static_cast<std::int32_t>(whole);
    return ARCHIVE_SIZE_QUERY;
  }
  std::size_t capacity = static_cast<std::size_t>(whole);
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (!out) {
    out = static_cast<std::uint8_t*>(NAV_ALLOC(capacity));
    if (!out) return nullptr;
  } else {
    capacity = *size > 0 ? static_cast<std::size_t>(*size) : 0;
  }
  // The prefix too is cut to the capacity: a buffer smaller than it gets only what fits.
  const std::size_t prefix_copied = std::min(prefix_size, capacity);
  if (prefix_copied) std::memcpy(out, prefix->data(), prefix_copied);
  const std::size_t got = reader.read_data(out + prefix_copied, capacity - prefix_copied);
  if (size) *size = static_cast<std::int32_t>(prefix_copied + got);
  return out;
}

int archive_verify(IArchive* self, const char* archive) {
  if (!self || !archive) return 0;
  Held<IFileMgr> mgr(new_file_mgr(self_of(self)->shell));
  if (!mgr) return 0;
  OpenPackage package;
  if (!open_package(mgr.get(), archive, package) || package.size == 0) return 0;
  FileSource source(package.file.get());
  pkg::StreamReader reader(source, package.size);
  while (auto header = reader.next()) {
    // Memory is taken per entry and given back before the next; the reader has already made
    // sure the size lies inside the file.
    auto* data = static_cast<std::uint8_t*>(NAV_ALLOC(header->stored_size));
    if (!data) return 0;
    const bool whole = reader.read_data(data, header->stored_size) == header->stored_size;
    const bool same = whole && pkg::crc16({data, header->stored_size}) == header->crc;
    Helper_Free(data);
    if (!same) return 0;
  }
  return reader.ending() == pkg::Ending::end_marker ? 1 : 0;
}

int archive_write_all(IArchive* self, const char* archive, const ArchiveEntry* entries, int count,
                      const ArchiveDate* date) {
  if (!self || !archive || !entries_valid(entries, count)) return -1;
  Held<IFileMgr> mgr(new_file_mgr(self_of(self)->shell));
  if (!mgr) return -1;
  PackageFile out(mgr.get(), archive);
  if (!out.open() || !write_entries(out, entries, count, date) || !out.commit()) return -1;
  return count;
}

// The old package's entries are copied as they are, up to its end marker; the new ones follow.
// A package that ends in a broken header or a cut entry is refused: readers stop there, so
// entries added behind it could never be found.
bool copy_old_entries(IFileMgr* mgr, const char* archive, PackageFile& out) {
  OpenPackage old;
  if (!open_package(mgr, archive, old)) return false;
  std::uint64_t keep = 0;
  {
    FileSource source(old.file.get());
    pkg::StreamReader reader(source, old.size);
    while (reader.next()) {
    }
    if (reader.ending() != pkg::Ending::end_marker && reader.ending() != pkg::Ending::end_of_data) return false;
    keep = reader.entries_end();
  }
  if (file_ops(old.file.get())->Seek(old.file.get(), FILESEEK_START, 0) != NAV_SUCCESS) return false;
  return out.copy(old.file.get(), keep);
}

int archive_append_all(IArchive* self, const char* archive, const ArchiveEntry* entries, int count,
                       const ArchiveDate* date) {
  if (!self || !archive || !entries_valid(entries, count)) return -1;
  Held<IFileMgr> mgr(new_file_mgr(self_of(self)->shell));
  if (!mgr) return -1;
  PackageFile out(mgr.get(), archive);
  if (!out.open()) return -1;
  if (exists(mgr.get(), archive) && !copy_old_entries(mgr.get(), archive, out)) return -1;
  if (!write_entries(out, entries, count, date) || !out.commit()) return -1;
  return count;
}

}  // namespace

int Archive_New(IShell* shell, IModule* module, IArchive** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* display = nullptr;
  if (IShell_CreateInstance(shell, CLSID_DISPLAY, &display) != NAV_SUCCESS || !display) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(ArchiveObject));
  if (!block) {
    static_cast<IBase*>(display)->ops->Release(static_cast<IBase*>(display));
    return NAV_EFAILED;
  }
  auto* self = new (block) ArchiveObject{};
  self->refs = 1;
  self->shell = Nav_AddRef(shell);
  self->display = static_cast<IDisplay*>(display);
  self->module = Nav_AddRef(module);
  IArchiveOps& t = self->table;
  t.AddRef = archive_add_ref;
  t.Release = archive_release;
  t.ReadEntry = archive_read_entry;
  t.Verify = archive_verify;
  t.WriteAll = archive_write_all;
  t.AppendAll = archive_append_all;
  self->ops = &self->table;
  *out = self;
  return NAV_SUCCESS;
}

const char* Archive_MediaTypeOf(const char* name) {
  if (!name) return nullptr;
  const std::string key = pkg::name_key(name);
  if (key.find(".png") != std::string::npos) return "image/png";
  if (key.find(".bmp") != std::string::npos) return "image/bmp";
  if (key.find(".bci") != std::string::npos) return "image/bci";
  return nullptr;
}

std::uint16_t Archive_Crc16(const void* data, std::uint32_t length) {
  if (!data || length == 0) return 0;
  return pkg::crc16({static_cast<const std::uint8_t*>(data), length});
}
