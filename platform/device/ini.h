// The device profile's text format: "[section]" lines and "key = value" lines; "#" and ";"
// begin comments. Section and key names compare with the platform's case folding, so phone
// paths can be keys. Order is kept when written back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class IniFile {
 public:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };

  static IniFile parse(std::string_view text);
  std::string serialize() const;

  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  std::string get_or(std::string_view section, std::string_view key, std::string_view fallback) const;
  long get_int(std::string_view section, std::string_view key, long fallback) const;
  void set(std::string_view section, std::string_view key, std::string_view value);
  bool remove(std::string_view section, std::string_view key);

  const Section* section(std::string_view name) const;
  const std::vector<Section>& sections() const { return sections_; }

 private:
  Section& section_for_write(std::string_view name);
  std::vector<Section> sections_;
};

}  // namespace platform
