/*
 * Appends events to the device's journal file as single JSON lines and reads them back. The
 * overload without a device finds the current one and does nothing when there is none. Recording
 * is best effort: a file that cannot be opened drops the record, and the caller is not told.
 */
#include "platform/device/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/ids.h"
#include "platform/device/device.h"

namespace platform {

namespace {

std::string program_name() {
  if (const char* self = std::getenv("PHONE_PROGRAM"); self && *self) return self;
  return executable_dir().empty() ? "" : std::filesystem::read_symlink("/proc/self/exe").filename().string();
}

}  // namespace

void journal(const Device& device, std::string_view event, nlohmann::json fields) {
  nlohmann::json record = nlohmann::json::object();
  record["time"] = current_clock().utc_ms();
  record["pid"] = current_process_id();
  record["program"] = program_name();
  record["event"] = std::string(event);
  // Merged last, so a caller's field named "time" or "event" replaces the standard one.
  if (fields.is_object())
    for (auto& [k, v] : fields.items()) record[k] = v;
  // One write() of one whole line to a file opened for appending: concurrent writers never
  // interleave inside a record.
  std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  int fd = ::open(device.journal_path().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

void journal(std::string_view event, nlohmann::json fields) {
  if (auto d = current_device()) journal(*d, event, std::move(fields));
}

std::vector<nlohmann::json> read_journal(const Device& device) {
  std::vector<nlohmann::json> out;
  std::ifstream in(device.journal_path());
  std::string line;
  while (std::getline(in, line)) {
    // With exceptions turned off, a broken line yields a discarded value instead of throwing, and
    // reading goes on with the next line.
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_discarded()) out.push_back(std::move(j));
  }
  return out;
}

}  // namespace platform
