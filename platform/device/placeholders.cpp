/*
 * Fills a device's folders from two tables of its profile: empty files for "programs" and copies
 * of host files for "files". Both loops parse the key as a phone path, make the parent folders,
 * and create the file when resolve finds none there. A failed entry does not stop the loop; the
 * first error is kept and returned at the end. Keys that do not parse, or that name the root, are
 * passed over without an error.
 */
#include "platform/device/placeholders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/paths.h"

namespace platform {

namespace {

// Makes every folder of `folder` that is missing; names already there keep their spelling.
Result<void> make_folders(const Device& device, const PhonePath& folder) {
  // Grows one component at a time because resolve needs the folders on the way to exist. For
  // "\A\B", "\A" is made before "\A\B" is looked up.
  PhonePath so_far;
  for (const auto& part : folder.parts) {
    so_far = so_far.child(part);
    auto landed = resolve(device, so_far);
    if (!landed) return Error{landed.error()};
    if (landed->exists) {
      if (!landed->is_directory) return Error{ERROR_PATH_NOT_FOUND};
      continue;
    }
    // EEXIST counts as done: another process may have made the folder since resolve looked.
    if (::mkdirat(device.fs_fd(), landed->relative.c_str(), 0755) != 0 && errno != EEXIST)
      return Error{error_from_errno(errno)};
  }
  return {};
}

Result<void> make_placeholder(const Device& device, const PhonePath& program) {
  if (auto made = make_folders(device, program.parent()); !made) return made;
  auto landed = resolve(device, program);
  if (!landed) return Error{landed.error()};
  if (landed->exists) return {};
  // O_EXCL makes the open fail if the file has appeared since resolve, so a file made by someone
  // else is not touched. The next line counts that case as success.
  auto fd = open_beneath(device, landed->relative, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (!fd) return fd.error() == ERROR_FILE_EXISTS ? Result<void>() : Result<void>(Error{fd.error()});
  ::close(*fd);
  return {};
}

}  // namespace

Result<void> create_program_placeholders(const Device& device) {
  const auto* table = device.profile().section("programs");
  if (!table) return {};
  Result<void> outcome;
  for (const auto& entry : table->entries) {
    auto key = utf8_to_utf16(entry.first);
    if (key.find_first_of(u"\\/") == std::u16string::npos) continue;  // a bare name: any folder
    auto program = parse_phone_path(key);
    if (!program || program->is_root()) continue;
    // One bad entry does not keep the others from their placeholders.
    if (auto made = make_placeholder(device, *program); !made && outcome) outcome = made;
  }
  return outcome;
}

Result<void> install_package_files(const Device& device) {
  const auto* table = device.profile().section("files");
  if (!table) return {};
  Result<void> outcome;
  for (const auto& [key, value] : table->entries) {
    auto target = parse_phone_path(utf8_to_utf16(key));
    if (!target || target->is_root()) continue;
    const std::string host = expand_host_path(value);
    int in = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) continue;  // a package this build did not make
    // A lambda, so that its many returns all lead to the one place that closes the host file.
    auto copy = [&]() -> Result<void> {
      if (auto made = make_folders(device, target->parent()); !made) return made;
      auto landed = resolve(device, *target);
      if (!landed) return Error{landed.error()};
      if (landed->exists) return {};
      // Written under a temporary name and renamed, so a file is there whole or not at all.
      const std::string temporary = landed->relative + ".part";
      // O_TRUNC lets a ".part" file left by an interrupted run be used again from the start.
      auto out = open_beneath(device, temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (!out) return Error{out.error()};
      char buffer[8192];
      bool ok = true;
      // An interrupted read leaves ok true and is tried again; another error clears ok and ends
      // the loop.
      for (ssize_t n; ok && (n = ::read(in, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
          ok = errno == EINTR;
          continue;
        }
        // write may take less than it was offered: if 5000 of 8192 bytes go out, the next round
        // offers the remaining 3192.
        for (ssize_t done = 0; ok && done < n;) {
          ssize_t w = ::write(*out, buffer + done, static_cast<std::size_t>(n - done));
          if (w < 0) ok = errno == EINTR;
          else done += w;
        }
      }
      ::close(*out);
      if (!ok || ::renameat(device.fs_fd(), temporary.c_str(), device.fs_fd(), landed->relative.c_str()) != 0) {
        // Read before unlinkat, which may overwrite errno.
        const DWORD error = error_from_errno(errno);
        ::unlinkat(device.fs_fd(), temporary.c_str(), 0);
        return Error{error};
      }
      return {};
    }();
    ::close(in);
    if (!copy && outcome) outcome = copy;
  }
  return outcome;
}

}  // namespace platform
