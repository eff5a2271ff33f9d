/*
 * Turns profile text into an ordered list of sections and writes that list back as text. parse
 * puts key lines into the section opened last and gives up at the first line it refuses. Reading
 * and editing both scan in order with case folding, and parse and set share section_for_write, so
 * names that differ in case land in one section. Comments and blank lines are not stored, so
 * serialize drops them.
 */
#include "platform/device/ini.h"

#include <cstdlib>

#include "platform/base/text.h"

namespace platform {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<IniFile> IniFile::parse(std::string_view text, ParseError* error, const ValueCheck& check) {
  IniFile ini;
  // Made before any line is read, so keys above the first header have a home and the unnamed
  // section stays first. The pointer aims into a vector that may move when it grows; it stays
  // valid because it is replaced whenever a section is added.
  Section* current = &ini.section_for_write("");
  auto refuse = [&](int line, std::string reason) -> std::optional<IniFile> {
    if (error) *error = ParseError{line, std::move(reason)};
    return std::nullopt;
  };
  for (int number = 1; !text.empty(); ++number) {
    auto nl = text.find('\n');
    auto line = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // A lone "[" is refused here too, as its last character is not "]". The size is therefore at
      // least 2 below and the subtraction cannot wrap.
      if (line.back() != ']') return refuse(number, "a section line ends with \"]\"");
      auto name = trim(line.substr(1, line.size() - 2));
      if (name.empty()) return refuse(number, "a section needs a name");
      current = &ini.section_for_write(name);
      continue;
    }
    // The first "=" splits the line, so "a = b=c" gives key "a" and value "b=c".
    auto eq = line.find('=');
    if (eq == std::string_view::npos)
      return refuse(number, "not a \"[section]\", a \"key = value\" or a comment: \"" + std::string(line) + "\"");
    auto key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (key.empty()) return refuse(number, "no key before \"=\"");
    if (check)
      if (auto problem = check(current->name, key, value)) return refuse(number, *problem);
    // A repeated key is appended, not merged: get and set then use the first one.
    current->entries.emplace_back(std::string(key), std::string(value));
  }
  return ini;
}

std::string IniFile::serialize() const {
  std::string out;
  for (const auto& s : sections_) {
    if (s.name.empty() && s.entries.empty()) continue;
    if (!s.name.empty()) {
      if (!out.empty()) out += '\n';
      out += "[" + s.name + "]\n";
    }
    for (const auto& [k, v] : s.entries) out += k + " = " + v + "\n";
  }
  return out;
}

const IniFile::Section* IniFile::section(std::string_view name) const {
  for (const auto& s : sections_)
    if (equal_nocase_utf8(s.name, name)) return &s;
  return nullptr;
}

IniFile::Section& IniFile::section_for_write(std::string_view name) {
  for (auto& s : sections_)
    if (equal_nocase_utf8(s.name, name)) return s;
  sections_.push_back({std::string(name), {}});
  return sections_.back();
}

std::optional<std::string> IniFile::get(std::string_view section_name, std::string_view key) const {
  const Section* s = section(section_name);
  if (!s) return std::nullopt;
  for (const auto& [k, v] : s->entries)
    if (equal_nocase_utf8(k, key)) return v;
  return std::nullopt;
}

std::string IniFile::get_or(std::string_view section_name, std::string_view key, std::string_view fallback) const {
  auto v = get(section_name, key);
  return v ? *v : std::string(fallback);
}

long IniFile::get_int(std::string_view section_name, std::string_view key, long fallback) const {
  auto v = get(section_name, key);
  if (!v || v->empty()) return fallback;
  char* end = nullptr;
  // Base 0 takes the base from the prefix: "0x10" is 16 and "010" is 8.
  long n = std::strtol(v->c_str(), &end, 0);
  return end && *end == 0 ? n : fallback;
}

void IniFile::set(std::string_view section_name, std::string_view key, std::string_view value) {
  Section& s = section_for_write(section_name);
  for (auto& [k, v] : s.entries)
    if (equal_nocase_utf8(k, key)) {
      v = value;
      return;
    }
  s.entries.emplace_back(std::string(key), std::string(value));
}

bool IniFile::remove(std::string_view section_name, std::string_view key) {
  for (auto& s : sections_) {
    if (!equal_nocase_utf8(s.name, section_name)) continue;
    // Erases repeats of the key as well, so no second value surfaces afterwards. The section
    // stays, even when empty.
    return std::erase_if(s.entries, [&](auto& e) { return equal_nocase_utf8(e.first, key); }) > 0;
  }
  return false;
}

}  // namespace platform
