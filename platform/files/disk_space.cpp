// Free space: the device profile's [system] storage_free when set, else the host's numbers for
// the file system that holds the folder.
#include <fcntl.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/api/files.h"
#include "platform/files/flash_cards.h"
#include "platform/files/location.h"

namespace platform {

namespace {

// All three are in bytes. The caller's share can be smaller than the total free space, since file
// systems may reserve blocks for privileged users.
struct Space {
  std::uint64_t free_to_caller, total, total_free;
};

// Takes the host's numbers first, then lets a card's own free space replace them, or failing a
// card, the configured value.
Result<Space> free_space(const char16_t* folder) {
  auto where = locate(folder ? folder : u".");
  if (!where) return Error{where.error()};
  if (!where->host.exists) return Error{ERROR_PATH_NOT_FOUND};
  auto fd = open_location(*where, O_PATH);
  if (!fd) return Error{fd.error()};
  struct statvfs vfs {};
  if (fstatvfs(fd->get(), &vfs) != 0) return Error{error_from_errno(errno)};
  // The casts make the products 64-bit even where the host's types are narrower. For example,
  // 1,000 blocks of 4,096 bytes give 4,096,000.
  Space s{static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize, static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize,
          static_cast<std::uint64_t>(vfs.f_bfree) * vfs.f_frsize};

  // A card has free space of its own.
  if (auto card = card_of(*where->device, where->phone.parts)) {
    s.free_to_caller = s.total_free = card->free_bytes;
    // Raises the total where needed so that free space never exceeds it: a host total of 8 GB with
    // 16 GB free on the card is reported as 16 GB.
    s.total = std::max(s.total, card->free_bytes);
    return s;
  }
  const auto setting = where->device->setting("system", "storage_free");
  std::uint64_t configured = 0;
  auto [end, ec] = std::from_chars(setting.data(), setting.data() + setting.size(), configured);
  // The number must fill the whole setting: from_chars would stop after 64 in "64MB", so the end
  // check rejects it and the host's numbers stay.
  if (!setting.empty() && ec == std::errc() && end == setting.data() + setting.size()) {
    s.free_to_caller = s.total_free = configured;
    s.total = std::max(s.total, configured);
  }
  return s;
}

// Lets a caller pass null for any figure it does not want.
void put(PULARGE_INTEGER out, std::uint64_t v) {
  if (out) out->QuadPart = v;
}

}  // namespace

}  // namespace platform

BOOL GetDiskFreeSpaceExW(LPCWSTR folder, PULARGE_INTEGER free_to_caller, PULARGE_INTEGER total,
                         PULARGE_INTEGER total_free) {
  auto space = platform::free_space(folder);
  if (!space) return platform::fail_with(space, FALSE);
  platform::put(free_to_caller, space->free_to_caller);
  platform::put(total, space->total);
  platform::put(total_free, space->total_free);
  return TRUE;
}

BOOL GetStoreInformation(LPSTORE_INFORMATION info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto space = platform::free_space(u"\\");
  if (!space) return platform::fail_with(space, FALSE);
  // The record's fields hold 32 bits. Plain truncation would turn 6 GiB into 2 GiB, so larger
  // values stop at 0xFFFFFFFF.
  auto clamp = [](std::uint64_t v) { return static_cast<DWORD>(std::min<std::uint64_t>(v, 0xFFFFFFFFu)); };
  info->dwStoreSize = clamp(space->total);
  info->dwFreeSize = clamp(space->total_free);
  return TRUE;
}
