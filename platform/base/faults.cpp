/*
 * Keeps a process-wide list of armed failures and tells a caller that names a site whether to fail
 * there and with which error. Entries are armed directly by inject_fault() or from profile text by
 * load_fault_line(). A lookup counts a pass on the entries that match, takes the error of the
 * first one that acts, and drops those that are used up. A mutex guards the list, and an atomic
 * flag lets lookups skip it while nothing is armed.
 */
#include "platform/base/faults.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <mutex>
#include <vector>

#include "platform/base/text.h"

namespace platform {

namespace {

struct Fault {
  std::string site;
  std::u16string subject;  // empty matches every subject
  FaultValue value;
  int passes = 0;  // calls counted so far

  // The site must match exactly, the subject without regard to case. Either of the caller's
  // subjects will do, so a move can be caught by its source or its target.
  bool matches(std::string_view s, std::u16string_view first, std::u16string_view second) const {
    if (site != s) return false;
    if (subject.empty()) return true;
    return equal_nocase(subject, first) || (!second.empty() && equal_nocase(subject, second));
  }
  // Whether the pass just counted is one this entry acts on.
  bool acts() const {
    // With times 2 and from 3, passes 3 and 4 act (4 - 3 = 1 is below 2) and pass 5 does not. A
    // negative `times` has no end.
    if (passes < value.from) return false;
    if (value.kill) return passes == value.from;
    return value.times < 0 || passes - value.from < value.times;
  }
  // Nothing is left to do after this pass.
  bool spent() const { return !value.kill && value.times >= 0 && passes - value.from + 1 >= value.times; }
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

void arm(std::string_view site, std::u16string_view subject, const FaultValue& value) {
  auto& t = table();
  std::lock_guard g(t.m);
  t.faults.push_back({std::string(site), std::u16string(subject), value});
  t.any = true;
}

}  // namespace

void inject_fault(std::string_view site, DWORD error, int times, std::u16string_view subject, int from) {
  // Passes count from 1, so a smaller `from` is raised to 1.
  arm(site, subject, FaultValue{error, times, from < 1 ? 1 : from, false});
}

void clear_faults() {
  auto& t = table();
  std::lock_guard g(t.m);
  t.faults.clear();
  t.any = false;
}

std::optional<DWORD> injected_fault(std::string_view site, std::u16string_view subject,
                                    std::u16string_view second_subject) {
  auto& t = table();
  // Relaxed order is enough because the flag only decides whether to look; the list itself is read
  // under the mutex.
  if (!t.any.load(std::memory_order_relaxed)) return std::nullopt;
  std::lock_guard g(t.m);
  std::optional<DWORD> error;
  for (auto it = t.faults.begin(); it != t.faults.end();) {
    if (!it->matches(site, subject, second_subject)) {
      ++it;
      continue;
    }
    // Counted before acts() is asked, so the first matching call is pass 1.
    ++it->passes;
    if (it->acts()) {
      // A crash at this very step: nothing after it runs, no buffer is flushed.
      if (it->value.kill) ::kill(::getpid(), SIGKILL);
      // Later entries still count this pass, but the earliest armed one that acts sets the error.
      if (!error) error = it->value.error;
    }
    if (it->spent()) it = t.faults.erase(it);
    else ++it;
  }
  t.any = !t.faults.empty();
  return error;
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
    // from_chars does not accept the "0x" prefix itself.
    text.remove_prefix(2);
    base = 16;
  }
  T n{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n, base);
  // The end check refuses trailing text such as "5x", and ec refuses numbers too large for `T`.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n <= 0) return std::nullopt;
  return n;
}

}  // namespace

std::optional<FaultValue> parse_fault_value(std::string_view value) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto comma = value.find(',');
    // At the last part `comma` is npos and substr takes the rest. "5," gives an empty second part,
    // which positive() refuses; there is always a parts[0].
    parts.push_back(trimmed(value.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  FaultValue out;
  if (parts[0] == "kill") {
    if (parts.size() > 2) return std::nullopt;
    out.kill = true;
    if (parts.size() == 2) {
      auto pass = positive<int>(parts[1]);
      if (!pass) return std::nullopt;
      out.from = *pass;
    }
    return out;
  }
  if (parts.size() > 3) return std::nullopt;
  auto error = positive<DWORD>(parts[0]);
  if (!error) return std::nullopt;
  out.error = *error;
  if (parts.size() >= 2) {
    auto times = positive<int>(parts[1]);
    if (!times) return std::nullopt;
    out.times = *times;
  }
  if (parts.size() == 3) {
    auto from = positive<int>(parts[2]);
    if (!from) return std::nullopt;
    out.from = *from;
  }
  return out;
}

bool load_fault_line(std::string_view key, std::string_view value) {
  std::string_view site = key;
  std::u16string subject;
  // Splits at the first colon only, so a subject may contain colons, as a path with a drive letter
  // does.
  if (auto colon = key.find(':'); colon != std::string_view::npos) {
    site = key.substr(0, colon);
    subject = utf8_to_utf16(key.substr(colon + 1));
  }
  auto fault = parse_fault_value(value);
  if (site.empty() || !fault) return false;
  arm(site, subject, *fault);
  return true;
}

}  // namespace platform
