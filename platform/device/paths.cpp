/*
 * Takes a phone path from text to an open file in three steps. parse_phone_path works on the text
 * alone, resolve walks the folders to find the spelling on disk, and open_beneath opens the result
 * relative to the device's fs/ descriptor. The disk may change between the last two steps, so the
 * open has the kernel check the whole path again. The current folder is shared by the whole
 * process and guarded by a mutex.
 */
#include "platform/device/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/api/types.h"
#include "platform/base/text.h"
#include "platform/device/device.h"

namespace platform {

namespace {

constexpr std::size_t kMaxName = 255;

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

bool bad_name_char(char16_t c, bool allow_wildcards) {
  if (c < 0x20) return true;
  switch (c) {
    case u'<': case u'>': case u':': case u'"': case u'|':
      return true;
    case u'*': case u'?':
      return !allow_wildcards;
    default:
      return false;
  }
}

std::mutex& cwd_mutex() {
  static std::mutex m;
  return m;
}

// Call with cwd_mutex held. The first call builds the value under that lock, so nothing in the
// initializer may call current_directory, which would lock the same mutex again. With
// PHONE_PROGRAM set to "\A\b.exe" the start folder is "\A".
PhonePath& cwd_slot() {
  static PhonePath* cwd = [] {
    auto* p = new PhonePath;
    // A program started on the device knows its own phone path; it starts in that folder.
    if (const char* self = std::getenv("PHONE_PROGRAM"); self && *self) {
      // Parsed as absolute: a relative form would ask for the current folder being made here.
      auto text = utf8_to_utf16(self);
      if (text.front() != u'\\' && text.front() != u'/') text.insert(text.begin(), u'\\');
      auto parsed = parse_phone_path(text);
      if (parsed && !parsed->is_root()) *p = parsed->parent();
    }
    return p;
  }();
  return *cwd;
}

// Closes its descriptor at the end of the scope, which covers the early returns. Do not copy one:
// both copies would close the same number.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Looks up `name` in the folder `dir_fd` case-insensitively; the exact spelling wins.
// Returns the name as spelled on disk, or an empty string when there is none.
std::string find_entry(int dir_fd, const std::string& name) {
  struct stat st {};
  // Does not follow links, so a link is found under its own name and resolve can refuse it.
  if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  // dir_fd may be an O_PATH descriptor, which cannot be listed. Opening "." through it gives a
  // readable one with its own read position.
  int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  // On success the stream owns fd and closedir closes it; on failure fd still has to be closed by
  // hand.
  DIR* dir = fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return {};
  }
  std::string found;
  auto wanted = fold_case(utf8_to_utf16(name));
  while (dirent* e = readdir(dir)) {
    std::string_view entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    // When several entries differ only in case and none matches exactly, the first one readdir
    // returns wins.
    if (fold_case(utf8_to_utf16(entry)) == wanted) {
      found = entry;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

std::u16string PhonePath::str() const {
  if (parts.empty()) return u"\\";
  std::u16string out;
  for (const auto& p : parts) {
    out += u'\\';
    out += p;
  }
  return out;
}

PhonePath PhonePath::parent() const {
  PhonePath p = *this;
  if (!p.parts.empty()) p.parts.pop_back();
  return p;
}

PhonePath PhonePath::child(std::u16string_view name) const {
  PhonePath p = *this;
  p.parts.emplace_back(name);
  return p;
}

Result<PhonePath> parse_phone_path(std::u16string_view path, ParseOptions options) {
  if (path.empty()) return Error{ERROR_PATH_NOT_FOUND};
  // Limits the text as given, before the current folder is put in front of a relative path.
  if (path.size() > MAX_PATH - 1) return Error{ERROR_FILENAME_EXCED_RANGE};

  PhonePath out;
  if (!is_separator(path.front())) out = current_directory();

  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !is_separator(path[i])) ++i;
    if (start == i) break;
    std::u16string_view part = path.substr(start, i - start);
    // Trailing separators do not count: in "\a\*.txt\" the part "*.txt" is still the last and may
    // hold wildcards, while in "\*\a" the "*" is refused.
    bool last = i >= path.size() || path.find_first_not_of(u"\\/", i) == std::u16string_view::npos;
    if (part == u".") continue;
    if (part == u"..") {
      // "\a\..\.." fails here: the first ".." removes "a" and the second finds nothing left to
      // remove.
      if (out.parts.empty()) return Error{ERROR_ACCESS_DENIED};
      out.parts.pop_back();
      continue;
    }
    if (part.size() > kMaxName) return Error{ERROR_FILENAME_EXCED_RANGE};
    // "." and ".." are handled above, so this refuses names of three or more dots.
    if (part.find_first_not_of(u'.') == std::u16string_view::npos) return Error{ERROR_INVALID_NAME};
    for (char16_t c : part)
      if (bad_name_char(c, options.wildcards_in_name && last)) return Error{ERROR_INVALID_NAME};
    out.parts.emplace_back(part);
  }
  return out;
}

PhonePath current_directory() {
  std::lock_guard g(cwd_mutex());
  return cwd_slot();
}

void set_current_directory(const PhonePath& dir) {
  std::lock_guard g(cwd_mutex());
  cwd_slot() = dir;
}

Result<int> open_beneath(const Device& device, const std::string& relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  // The kernel refuses an escape with EXDEV and a symbolic link with ELOOP; error_from_errno turns
  // both into ERROR_ACCESS_DENIED.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  // The root is an empty string in HostPath, but the kernel does not open an empty path.
  const char* rel = relative.empty() ? "." : relative.c_str();
  long fd;
  // openat2 may report EAGAIN when a rename or mount elsewhere races with the lookup; trying again
  // is the expected answer.
  do {
    fd = syscall(SYS_openat2, device.fs_fd(), rel, &how, sizeof how);
  } while (fd < 0 && errno == EAGAIN);
  if (fd < 0) return Error{error_from_errno(errno)};
  return static_cast<int>(fd);
}

Result<std::string> read_device_file(const Device& device, std::u16string_view phone_path, std::size_t max_bytes) {
  auto parsed = parse_phone_path(phone_path);
  if (!parsed) return Error{parsed.error()};
  auto landed = resolve(device, *parsed);
  if (!landed) return Error{landed.error()};
  if (!landed->exists || landed->is_directory) return Error{ERROR_FILE_NOT_FOUND};
  auto fd = open_beneath(device, landed->relative, O_RDONLY);
  if (!fd) return Error{fd.error()};
  Fd file;
  file.fd = *fd;
  std::string out;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{error_from_errno(errno)};
    if (n == 0) return out;
    // Counts the bytes read instead of trusting a size taken earlier, so a file that grows
    // meanwhile is still capped. Exactly max_bytes is accepted.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return Error{ERROR_NOT_ENOUGH_MEMORY};
    out.append(chunk, static_cast<std::size_t>(n));
  }
}

Result<HostPath> resolve(const Device& device, const PhonePath& path) {
  HostPath out;
  if (path.is_root()) {
    out.exists = true;
    out.is_directory = true;
    return out;
  }
  Fd dir;
  auto root = open_beneath(device, "", O_PATH | O_DIRECTORY);
  if (!root) return Error{root.error()};
  dir.fd = *root;

  // At the top of each round dir.fd is the folder that holds part i, and out.relative is that
  // folder's spelling on disk. With "Windows/Fonts" on disk, "\windows\FONTS\x.ttf" becomes
  // "Windows/Fonts/x.ttf", and exists stays false if the file is missing.
  for (std::size_t i = 0; i < path.parts.size(); ++i) {
    const bool last = i + 1 == path.parts.size();
    std::string wanted = utf16_to_utf8(path.parts[i]);
    std::string on_disk = find_entry(dir.fd, wanted);
    if (!out.relative.empty()) out.relative += '/';
    if (on_disk.empty()) {
      if (!last) return Error{ERROR_PATH_NOT_FOUND};
      out.relative += wanted;
      return out;
    }
    out.relative += on_disk;
    struct stat st {};
    if (fstatat(dir.fd, on_disk.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Error{error_from_errno(errno)};
    if (S_ISLNK(st.st_mode)) return Error{ERROR_ACCESS_DENIED};
    if (last) {
      out.exists = true;
      out.is_directory = S_ISDIR(st.st_mode);
      return out;
    }
    if (!S_ISDIR(st.st_mode)) return Error{ERROR_PATH_NOT_FOUND};
    // Opens the whole path so far from fs/, not one step from dir.fd, so the kernel's rules cover
    // all of it. The old folder is closed only after this succeeds; on failure the destructor
    // closes it.
    auto next = open_beneath(device, out.relative, O_PATH | O_DIRECTORY);
    if (!next) return Error{next.error()};
    ::close(dir.fd);
    dir.fd = *next;
  }
  return out;
}

Result<HostPath> resolve(const PhonePath& path) {
  auto device = current_device();
  if (!device) return Error{ERROR_PATH_NOT_FOUND};
  return resolve(*device, path);
}

std::string host_path(const Device& device, const HostPath& path) {
  auto p = device.fs_root();
  // relative has no leading slash; "/=" with an absolute path would replace the root instead of
  // extending it.
  if (!path.relative.empty()) p /= path.relative;
  return p.string();
}

DWORD error_from_errno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EISDIR: case EXDEV: case ELOOP: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EBUSY: case ETXTBSY: return ERROR_BUSY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EIO: return ERROR_GEN_FAILURE;
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace platform
