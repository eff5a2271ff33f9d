// Process snapshots: the list of running programs is taken once from the device server.
#include <mutex>
#include <vector>

#include "platform/api/kernel.h"
#include "platform/api/toolhelp.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/server/processes.h"

namespace {

// The program list is fixed at creation and only the cursor `next_` moves, under `mutex_`, so one
// snapshot gives the same programs on each walk.
class Snapshot final : public platform::KernelObject {
 public:
  explicit Snapshot(std::vector<platform::server::RunningProgram> programs) : programs_(std::move(programs)) {}
  bool at(std::size_t index, PROCESSENTRY32W& entry) {
    std::lock_guard g(mutex_);
    if (index >= programs_.size()) return false;
    // The cursor moves only on success. Reading index 0 sets it to 1, which restarts the walk, and
    // at the end repeated calls keep failing.
    next_ = index + 1;
    const auto& p = programs_[index];
    // Saved because clearing the entry would wipe the size the caller filled in.
    const DWORD size = entry.dwSize;
    entry = {};
    entry.dwSize = size;
    entry.cntUsage = 1;
    entry.th32ProcessID = p.process;
    entry.cntThreads = 1;
    // Only the part after the last backslash is reported: `\Windows\app.exe` gives `app.exe`. A
    // name without one is taken whole.
    const auto slash = p.program.rfind(u'\\');
    const std::u16string name = slash == std::u16string::npos ? p.program : p.program.substr(slash + 1);
    platform::copy_to_buffer(name, entry.szExeFile, MAX_PATH);
    return true;
  }
  std::size_t next() {
    std::lock_guard g(mutex_);
    return next_;
  }

 private:
  std::mutex mutex_;
  std::vector<platform::server::RunningProgram> programs_;
  std::size_t next_ = 0;
};

// Checks run in order: handle, entry, position. The last error names the first that fails.
BOOL fill(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first) {
  auto s = platform::lookup_handle_as<Snapshot>(snapshot);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The caller must set dwSize beforehand. A smaller value is refused because the whole structure
  // is written.
  if (!entry || entry->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!s->at(first ? 0 : s->next(), *entry)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  if (!(flags & TH32CS_SNAPPROCESS)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  auto programs = platform::server::list_running_programs();
  if (!programs) {
    SetLastError(programs.error());
    return INVALID_HANDLE_VALUE;
  }
  return platform::insert_handle(std::make_shared<Snapshot>(std::move(*programs)));
}

// The handle's type is checked first, so a handle of another kind is refused and stays open.
BOOL CloseToolhelp32Snapshot(HANDLE snapshot) {
  if (!platform::lookup_handle_as<Snapshot>(snapshot)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(snapshot);
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return fill(snapshot, entry, true); }
// Without an earlier Process32FirstW the cursor is still 0, so the walk starts with the first
// program.
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return fill(snapshot, entry, false); }
