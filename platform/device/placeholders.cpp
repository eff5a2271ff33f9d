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
  PhonePath so_far;
  for (const auto& part : folder.parts) {
    so_far = so_far.child(part);
    auto landed = resolve(device, so_far);
    if (!landed) return Error{landed.error()};
    if (landed->exists) {
      if (!landed->is_directory) return Error{ERROR_PATH_NOT_FOUND};
      continue;
    }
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

}  // namespace platform
