#include "platform/base/faults.h"

#include <atomic>
#include <charconv>
#include <mutex>
#include <vector>

#include "platform/base/text.h"

namespace platform {

namespace {

struct Fault {
  std::string site;
  std::u16string subject;  // folded; empty matches every subject
  DWORD error;
  int times;
};

struct FaultTable {
  std::mutex m;
  std::vector<Fault> faults;
  std::atomic<bool> any{false};  // fast path: nothing armed
};

FaultTable& table() {
  static FaultTable* t = new FaultTable;
  return *t;
}

}  // namespace

void inject_fault(std::string_view site, DWORD error, int times, std::u16string_view subject) {
  auto& t = table();
  std::lock_guard g(t.m);
  t.faults.push_back({std::string(site), fold_case(subject), error, times});
  t.any = true;
}

void clear_faults() {
  auto& t = table();
  std::lock_guard g(t.m);
  t.faults.clear();
  t.any = false;
}

std::optional<DWORD> injected_fault(std::string_view site, std::u16string_view subject) {
  auto& t = table();
  if (!t.any.load(std::memory_order_relaxed)) return std::nullopt;
  std::lock_guard g(t.m);
  for (auto it = t.faults.begin(); it != t.faults.end(); ++it) {
    if (it->site != site) continue;
    if (!it->subject.empty() && !equal_nocase(it->subject, subject)) continue;
    DWORD error = it->error;
    if (it->times > 0 && --it->times == 0) t.faults.erase(it);
    t.any = !t.faults.empty();
    return error;
  }
  return std::nullopt;
}

void load_fault_line(std::string_view key, std::string_view value) {
  std::string_view site = key;
  std::u16string subject;
  if (auto colon = key.find(':'); colon != std::string_view::npos) {
    site = key.substr(0, colon);
    subject = utf8_to_utf16(key.substr(colon + 1));
  }
  DWORD error = 0;
  int times = -1;
  auto comma = value.find(',');
  auto error_text = value.substr(0, comma);
  std::from_chars(error_text.data(), error_text.data() + error_text.size(), error);
  if (comma != std::string_view::npos) {
    auto times_text = value.substr(comma + 1);
    std::from_chars(times_text.data(), times_text.data() + times_text.size(), times);
  }
  if (error != 0) inject_fault(site, error, times, subject);
}

}  // namespace platform
