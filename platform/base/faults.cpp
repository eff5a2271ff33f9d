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

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A whole number above 0 that fits `T`, in decimal or (after "0x") hexadecimal.
template <class T>
std::optional<T> positive(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  T n{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n <= 0) return std::nullopt;
  return n;
}

}  // namespace

std::optional<FaultValue> parse_fault_value(std::string_view value) {
  const auto comma = value.find(',');
  auto error = positive<DWORD>(trimmed(value.substr(0, comma)));
  if (!error) return std::nullopt;
  if (comma == std::string_view::npos) return FaultValue{*error, -1};
  auto times = positive<int>(trimmed(value.substr(comma + 1)));
  if (!times) return std::nullopt;
  return FaultValue{*error, *times};
}

bool load_fault_line(std::string_view key, std::string_view value) {
  std::string_view site = key;
  std::u16string subject;
  if (auto colon = key.find(':'); colon != std::string_view::npos) {
    site = key.substr(0, colon);
    subject = utf8_to_utf16(key.substr(colon + 1));
  }
  auto fault = parse_fault_value(value);
  if (site.empty() || !fault) return false;
  inject_fault(site, fault->error, fault->times, subject);
  return true;
}

}  // namespace platform
