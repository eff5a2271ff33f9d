// File searches: FindFirstFile, FindNextFile, FindClose.
//
// The folder is listed once when the search starts; entries are reported in the order of the
// platform's case folding, each looked up again when it is reported, so one removed meanwhile
// is skipped. Symbolic links, and host names that no phone path can spell, are never reported.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/api/files.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/files/attributes.h"
#include "platform/files/flash_cards.h"
#include "platform/files/location.h"
#include "platform/files/wildcard.h"

namespace platform {

namespace {

// The state of one search: the open folder, the names listed at the start and the position among
// them. Entries are looked up relative to the folder's descriptor, so the search stays with that
// folder even if it is renamed.
class FindObject final : public KernelObject {
 public:
  FindObject(Fd folder, std::vector<std::string> names) : folder_(std::move(folder)), names_(std::move(names)) {}

  // Fills `data` with the next entry that still exists; false at the end.
  bool next(WIN32_FIND_DATAW& data) {
    // Threads may share a search handle; the lock gives each call its own entry.
    std::lock_guard g(mutex_);
    while (index_ < names_.size()) {
      // The index moves on before the entry is tried, so a name that cannot be reported is passed
      // over once and not met again.
      const auto& name = names_[index_++];
      if (fill(name, data)) return true;
    }
    return false;
  }

 private:
  bool fill(const std::string& name, WIN32_FIND_DATAW& data) {
    // O_PATH needs no right to read the entry. With O_NOFOLLOW a symbolic link opens as itself and
    // is then turned away as neither folder nor regular file.
    Fd entry(openat(folder_.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.valid()) return false;
    auto info = entry_info(entry.get());
    if (!info || (!info->is_directory && !info->is_regular)) return false;
    data = {};
    data.dwFileAttributes = info->attributes;
    data.ftCreationTime = info->created;
    data.ftLastAccessTime = info->accessed;
    data.ftLastWriteTime = info->written;
    // The size is split into two 32-bit halves: 5 GiB is 0x140000000, giving 1 in the high half
    // and 0x40000000 in the low one.
    data.nFileSizeHigh = static_cast<DWORD>(info->size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(info->size);
    return copy_to_buffer(utf8_to_utf16(name), data.cFileName, MAX_PATH);
  }

  std::mutex mutex_;
  Fd folder_;
  std::vector<std::string> names_;
  std::size_t index_ = 0;
};

// A host name that a phone path can name again: well-formed, and a valid single component.
bool reportable(const std::string& name) {
  if (!is_valid_utf8(name)) return false;
  auto wide = utf8_to_utf16(name);
  // Leaves room for the terminator in cFileName, which holds MAX_PATH units.
  if (wide.size() >= MAX_PATH) return false;
  // Sends the name through the parser and back: it must return as one unchanged part. A host name
  // containing a backslash fails, since that character separates phone path components.
  auto parsed = parse_phone_path(u"\\" + wide);
  return parsed && parsed->parts.size() == 1 && parsed->parts[0] == wide;
}

Result<std::vector<std::string>> list_matches(int folder_fd, std::u16string_view mask) {
  // The caller's descriptor is O_PATH, which cannot be read, so the folder is opened once more
  // through ".".
  Fd reader(openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!reader.valid()) return Error{error_from_errno(errno)};
  DIR* dir = fdopendir(reader.get());
  if (!dir) return Error{error_from_errno(errno)};
  // After fdopendir succeeds, closedir closes the descriptor; without the release it would be
  // closed twice.
  reader.release();
  std::vector<std::pair<std::u16string, std::string>> found;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    // Some file systems do not fill in d_type, so a link may pass here; FindObject's fill still
    // rejects it.
    if (name == "." || name == ".." || e->d_type == DT_LNK) continue;
    if (!reportable(name)) continue;
    auto wide = utf8_to_utf16(name);
    // The folded name comes first in the pair and so decides the order. Names that differ only in
    // case tie there and are ordered by their host spelling, which keeps the result independent of
    // readdir.
    if (wildcard_match(mask, wide)) found.emplace_back(fold_case(wide), std::move(name));
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  names.reserve(found.size());
  for (auto& f : found) names.push_back(std::move(f.second));
  return names;
}

Result<HANDLE> find_first(LPCWSTR pattern, WIN32_FIND_DATAW& data) {
  if (!pattern) return Error{ERROR_INVALID_PARAMETER};
  auto split = parse_find_pattern(u16_view(pattern));
  if (!split) return Error{split.error()};
  auto device = current_device();
  if (!device) return Error{ERROR_PATH_NOT_FOUND};
  auto folder = resolve(*device, split->folder);
  if (!folder) return Error{folder.error()};
  if (!folder->exists || !folder->is_directory) return Error{ERROR_PATH_NOT_FOUND};
  auto folder_fd = open_beneath(*device, folder->relative, O_PATH | O_DIRECTORY);
  // A folder that vanished after resolve is a missing path; ERROR_FILE_NOT_FOUND is what a search
  // without a match returns below.
  if (!folder_fd) return Error{folder_fd.error() == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : folder_fd.error()};
  Fd fd(*folder_fd);
  auto names = list_matches(fd.get(), split->mask);
  if (!names) return Error{names.error()};
  auto search = std::make_shared<FindObject>(std::move(fd), std::move(*names));
  // The first entry is fetched before a handle exists, so an empty search just closes its folder
  // and leaves no handle behind.
  if (!search->next(data)) return Error{ERROR_FILE_NOT_FOUND};
  return insert_handle(std::move(search));
}

}  // namespace

}  // namespace platform

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto h = platform::find_first(pattern, *data);
  if (!h) return platform::fail_with(h, INVALID_HANDLE_VALUE);
  SetLastError(ERROR_SUCCESS);
  return *h;
}

BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data) {
  auto find = platform::lookup_handle_as<platform::FindObject>(search);
  if (!find) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!find->next(*data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE search) {
  auto object = platform::lookup_handle(search);
  // Both kinds of search end here. The type is tested before close_handle runs, so a handle to
  // some other object is refused and stays open.
  if (!object || (!dynamic_cast<platform::FindObject*>(object.get()) && !platform::is_flash_card_search(object.get())) ||
      !platform::close_handle(search)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
