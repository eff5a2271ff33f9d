// Accelerator tables: keys that stand for commands. A table comes from a resource (entries of
// flags, key, command and padding, the last flagged 0x80) or from the caller's entries.
#include <algorithm>
#include <map>
#include <optional>
#include <mutex>
#include <vector>

#include "platform/api/user.h"
#include "platform/win/resource_modules.h"

namespace platform {

namespace {

// Keeps accelerator tables in one process-wide map under generated handles and turns key messages
// into WM_COMMAND. Loading from a resource and creating from the caller's entries both end in
// `add_table`; copying and translating work on a copy taken by `table_of`, so the mutex is held
// only while the map is used. A table stays in the map until it is destroyed through its handle.
struct Tables {
  std::mutex mutex;
  std::map<std::uintptr_t, std::vector<ACCEL>> by_handle;
  std::uintptr_t next = 0x5200000;
};

Tables& tables() {
  static Tables* t = new Tables();
  return *t;
}

HACCEL add_table(std::vector<ACCEL> entries) {
  auto& t = tables();
  std::lock_guard g(t.mutex);
  // The counter only grows, giving 0x5200004 first, so the handle of a destroyed table does not
  // come to name a later one.
  auto handle = (t.next += 4);
  t.by_handle[handle] = std::move(entries);
  return reinterpret_cast<HACCEL>(handle);
}

// Returns a copy, so a WM_COMMAND handler can destroy the table while `TranslateAcceleratorW` is
// still in its loop.
std::optional<std::vector<ACCEL>> table_of(HACCEL h) {
  auto& t = tables();
  std::lock_guard g(t.mutex);
  auto it = t.by_handle.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == t.by_handle.end()) return std::nullopt;
  return it->second;
}

bool down(int key) { return (GetKeyState(key) & 0x8000) != 0; }

bool matches(const ACCEL& a, const MSG& m) {
  if (a.fVirt & FVIRTKEY) {
    if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) return false;
    if (a.key != (m.wParam & 0xFFFF)) return false;
    // The modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S, because
    // Shift is down without FSHIFT.
    return down(VK_SHIFT) == ((a.fVirt & FSHIFT) != 0) && down(VK_CONTROL) == ((a.fVirt & FCONTROL) != 0) &&
           down(VK_MENU) == ((a.fVirt & FALT) != 0);
  }
  // A character entry matches the character a key gives.
  if (m.message != WM_CHAR && m.message != WM_SYSCHAR) return false;
  return a.key == (m.wParam & 0xFFFF) && ((a.fVirt & FALT) != 0) == (m.message == WM_SYSCHAR);
}

}  // namespace

}  // namespace platform

using namespace platform;

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
  if (!name) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  auto data = res::data_of(instance, res::Key{res::kAccelerator, {}}, res::key_from(name));
  if (data.empty()) return nullptr;
  std::vector<ACCEL> entries;
  // Entries are 8 bytes each; a shorter tail is ignored, and data without an end mark simply stops
  // at its last whole entry.
  for (std::size_t at = 0; at + 8 <= data.size(); at += 8) {
    const BYTE flags = data[at];
    // The mask drops the 0x80 end mark, so it does not reach the stored flags.
    entries.push_back(ACCEL{static_cast<BYTE>(flags & 0x1F), static_cast<WORD>(data[at + 2] | (data[at + 3] << 8)),
                            static_cast<WORD>(data[at + 4] | (data[at + 5] << 8))});
    if (flags & 0x80) break;
  }
  if (entries.empty()) return SetLastError(ERROR_INVALID_DATA), nullptr;
  return add_table(std::move(entries));
}

HACCEL CreateAcceleratorTableW(LPACCEL entries, int count) {
  if (!entries || count <= 0) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  return add_table(std::vector<ACCEL>(entries, entries + count));
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  auto& t = tables();
  std::lock_guard g(t.mutex);
  return t.by_handle.erase(reinterpret_cast<std::uintptr_t>(table)) ? TRUE : (SetLastError(ERROR_INVALID_HANDLE), FALSE);
}

int CopyAcceleratorTableW(HACCEL table, LPACCEL out, int count) {
  auto entries = table_of(table);
  if (!entries) return SetLastError(ERROR_INVALID_HANDLE), 0;
  if (!out) return static_cast<int>(entries->size());
  int n = std::min<int>(count, static_cast<int>(entries->size()));
  std::copy_n(entries->begin(), n, out);
  return n;
}

int TranslateAcceleratorW(HWND window, HACCEL table, LPMSG msg) {
  if (!window || !msg) return SetLastError(ERROR_INVALID_PARAMETER), 0;
  auto entries = table ? table_of(table) : std::nullopt;
  if (!entries) return SetLastError(ERROR_INVALID_HANDLE), 0;
  for (const ACCEL& a : *entries) {
    if (!matches(a, *msg)) continue;
    // The first matching entry wins. The 1 in the high word tells the handler that the command
    // came from an accelerator, and the message is answered before this returns.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}
